#include "vector.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct cell {
    int a, b, c;
};

TEST(KelvastVector, GrowsByDoublingAndKeepsElements) {
    vector v;
    vector_init(&v, sizeof(cell));
    EXPECT_EQ(v.capacity, 2u);
    for (int i = 0; i < 100; i++) {
        cell x = {i, -i, 3 * i};
        vector_push(&v, &x);
    }
    ASSERT_EQ(vector_size(&v), 100u);
    EXPECT_EQ(v.capacity, 128u);
    for (int i = 0; i < 100; i++) {
        const cell* x = static_cast<const cell*>(vector_at(&v, i));
        EXPECT_EQ(x->a, i);
        EXPECT_EQ(x->b, -i);
        EXPECT_EQ(x->c, 3 * i);
    }
    vector_release(&v);
}

TEST(KelvastVector, AppendSlidesTheWindowBeforeGrowing) {
    vector v;
    vector_init(&v, 1);
    for (unsigned char c : {'a', 'b', 'c', 'd'})
        vector_push_byte(&v, c);
    ASSERT_EQ(v.capacity, 4u);
    vector_shift(&v);
    vector_shift(&v);
    vector_push_byte(&v, 'e');  // room in front: no reallocation
    EXPECT_EQ(v.capacity, 4u);
    EXPECT_EQ(v.first, 0u);
    ASSERT_EQ(vector_size(&v), 3u);
    EXPECT_EQ(std::memcmp(vector_at(&v, 0), "cde", 3), 0);
    vector_release(&v);
}

TEST(KelvastVector, PopSetAndClear) {
    vector v;
    vector_init(&v, sizeof(int));
    for (int i = 1; i <= 5; i++)
        vector_push(&v, &i);
    EXPECT_EQ(*static_cast<int*>(vector_pop(&v)), 5);
    int nine = 9;
    vector_set(&v, 0, &nine);
    EXPECT_EQ(*static_cast<int*>(vector_at(&v, 0)), 9);
    EXPECT_EQ(*static_cast<int*>(vector_at(&v, 3)), 4);
    vector_clear(&v, false);
    EXPECT_EQ(vector_size(&v), 0u);
    vector_push(&v, &nine);
    EXPECT_EQ(*static_cast<int*>(vector_at(&v, 0)), 9);
    vector_release(&v);
}

// Under the sanitizer build a leak here fails the test.
TEST(KelvastVector, ClearReleasesWhatPointerElementsReferTo) {
    vector v;
    vector_init(&v, sizeof(char*));
    for (int i = 0; i < 3; i++) {
        char* p = static_cast<char*>(std::malloc(16));
        vector_push(&v, &p);
    }
    vector_clear(&v, true);
    EXPECT_EQ(vector_size(&v), 0u);
    vector_release(&v);
}

}  // namespace

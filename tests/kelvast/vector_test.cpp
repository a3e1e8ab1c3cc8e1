#include "vector.hpp"

#include <gtest/gtest.h>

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

// The current line is cleared after each accepted line and refilled: the
// block stays, and what is pushed next starts at the front again.
TEST(KelvastVector, ClearKeepsTheBlockForTheNextElements) {
    vector v;
    vector_init(&v, 1);
    for (unsigned char c : {'a', 'b', 'c', 'd', 'e'})
        vector_push_byte(&v, c);
    ASSERT_EQ(v.capacity, 8u);
    vector_clear(&v);
    EXPECT_EQ(vector_size(&v), 0u);
    vector_push_byte(&v, 'x');
    vector_push_byte(&v, 'y');
    EXPECT_EQ(v.capacity, 8u);
    ASSERT_EQ(vector_size(&v), 2u);
    EXPECT_EQ(std::memcmp(vector_at(&v, 0), "xy", 2), 0);
    vector_release(&v);
}

}  // namespace

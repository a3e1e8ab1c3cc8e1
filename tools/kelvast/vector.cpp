/*
 * Keeps the storage of a growable array: one block that doubles when a push finds it full, so
 * capacities run 2, 4, 8. Growth may move the block, so pointers from vector_at do not outlive a
 * push.
 */
#include "vector.hpp"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

static void* checked_realloc(void* p, size_t elems, size_t elem_size, const char* what) {
    // Dividing avoids computing a product that would wrap round and yield a block that is too
    // small.
    if (elem_size != 0 && elems > SIZE_MAX / elem_size) {
        errno = ENOMEM;
        std::perror(what);
        std::abort();
    }
    void* q = p ? std::realloc(p, elems * elem_size) : std::malloc(elems * elem_size);
    if (!q) {
        std::perror(what);
        std::abort();
    }
    return q;
}

void vector_init(vector* v, size_t elem_size) {
    assert(elem_size > 0);
    v->elem_size = elem_size;
    v->capacity = 2;
    v->count = 0;
    v->block =
        static_cast<unsigned char*>(checked_realloc(nullptr, 2, elem_size, "vector malloc:"));
}

void vector_make_room(vector* v) {
    if (v->count < v->capacity) return;
    if (v->capacity > SIZE_MAX / 2) {
        errno = ENOMEM;
        std::perror("vector realloc:");
        std::abort();
    }
    // A failed allocation aborts inside the call, so block is never overwritten with null.
    v->block = static_cast<unsigned char*>(
        checked_realloc(v->block, v->capacity * 2, v->elem_size, "vector realloc:"));
    v->capacity *= 2;
}

void vector_clear(vector* v) { v->count = 0; }

void vector_release(vector* v) {
    std::free(v->block);
    v->block = nullptr;
    v->capacity = 0;
    v->count = 0;
}

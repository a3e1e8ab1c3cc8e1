// A growable array of fixed-size elements.
//
// The elements live at the start of one allocated block whose capacity is a
// power of two, starting at 2 elements. Appending into a full block first
// doubles it. Allocation failures are fatal: the system's error report is
// written and the process aborts.
#pragma once

#include <cstddef>
#include <cstring>

struct vector {
    unsigned char* block;  // the allocation
    size_t elem_size;      // bytes per element
    size_t capacity;       // elements the block holds, a power of two
    size_t count;          // number of elements
};

void vector_init(vector* v, size_t elem_size);
void vector_make_room(vector* v);  // ensure one free slot after the elements
void vector_clear(vector* v);      // remove every element, keeping the block
void vector_release(vector* v);

inline size_t vector_size(const vector* v) { return v->count; }

inline void* vector_at(const vector* v, size_t i) { return v->block + i * v->elem_size; }

inline void vector_push(vector* v, const void* elem) {
    if (v->count == v->capacity) vector_make_room(v);
    std::memcpy(v->block + v->count * v->elem_size, elem, v->elem_size);
    v->count++;
}

// Fast path for a vector of bytes (element size 1).
inline void vector_push_byte(vector* v, unsigned char b) {
    if (v->count == v->capacity) vector_make_room(v);
    v->block[v->count++] = b;
}

// The 8-byte storage cell shared by memory and register bank, seen as bytes,
// a word, a double or an instruction reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvo::instr {
class Instr;
}

namespace tarvo::overlap {

class BaseOverlap {
public:
    virtual size_t words() const = 0;
    virtual size_t bytes() const = 0;
    virtual size_t codes() const = 0;
    virtual ~BaseOverlap() = default;

    BaseOverlap() = default;
    BaseOverlap(const BaseOverlap&) = default;
    // Copies nothing, as the base holds no data; Overlap's own assignment copies the cell's
    // contents.
    BaseOverlap& operator=(const BaseOverlap&) { return *this; }
};

template <typename mword_t, typename mfloat_t, typename mcode_t>
class Overlap final : public BaseOverlap {
public:
    // The views share one storage, so a write through one changes what the others read. For Cell a
    // word covers the first four bytes, while the double covers all eight.
    union {
        uint8_t bytes[sizeof(mword_t)];
        mword_t words[1];
        double float_;
        instr::Instr* codes[1];
    } data;

    static_assert(sizeof(data) == 8, "a cell is eight bytes");

    Overlap() { std::memset(&data, 0, sizeof data); }
    Overlap(const Overlap&) = default;
    Overlap& operator=(const Overlap&) = default;

    size_t words() const override { return sizeof(mcode_t) / sizeof(mword_t); }
    // Gives 4 for Cell: the length of data.bytes, not the eight bytes of storage.
    size_t bytes() const override { return sizeof(mword_t); }
    size_t codes() const override { return sizeof(mcode_t) / sizeof(mcode_t); }
};

using Cell = Overlap<int, float, int>;

}  // namespace tarvo::overlap

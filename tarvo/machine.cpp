#include "machine.hpp"

#include <string>

#include "error.hpp"

namespace tarvo {

// Every register starts with all eight bytes 0: Cell{} zeroes the first
// member, a word's four bytes, and the rest only as padding, which clang
// leaves as it was on the stack.
Registers::Registers(const Limits& l)
    : cells(1 + (l.overlap ? std::max(l.iregs, l.fregs) : l.iregs + l.fregs), Cell{.bits = 0}),
      gregs(l.iregs),
      fregs(l.fregs),
      overlap(l.overlap) {}

// A data access may not touch the text segment [init, end of text).
void Memory::verify_non_text(uint64_t begin, uint64_t end) const {
    const uint64_t s = text_begin, t = text_end;
    if ((begin >= s && begin < t) || (end > s && end <= t))
        throw Error(__FILE__, __LINE__, 0)
            << "attempt to read or write data in the text (instruction) segment";
}

size_t Memory::cell_of_byte(uint64_t address) const {
    if (address >= memory_bytes)
        throw Error(__FILE__, __LINE__, 0)
            << "byte address " << address << " outside of memory [0," << memory_bytes - 1 << "]";
    return static_cast<size_t>(address / cell_bytes);
}

size_t Memory::cell_of_word(uint64_t address, const char* what) const {
    if (address > memory_bytes - cell_bytes)
        throw Error(__FILE__, __LINE__, 0)
            << what << " address " << address << " outside of memory [0,"
            << memory_bytes - cell_bytes << "]";
    if (address % cell_bytes != 0)
        throw Error(__FILE__, __LINE__, 0)
            << what << " address " << address << " is not a multiple of " << cell_bytes;
    return static_cast<size_t>(address / cell_bytes);
}

int8_t Memory::byte(uint64_t a) const {
    verify_non_text(a, a + 1);
    return static_cast<int8_t>(cells[cell_of_byte(a)].bytes[a % cell_bytes]);
}

void Memory::byte(uint64_t a, int8_t v) {
    verify_non_text(a, a + 1);
    cells[cell_of_byte(a)].bytes[a % cell_bytes] = static_cast<uint8_t>(v);
}

int32_t Memory::word(uint64_t a) const {
    verify_non_text(a, a + cell_bytes);
    return cells[cell_of_word(a, "word")].word;
}

void Memory::word(uint64_t a, int32_t v) {
    verify_non_text(a, a + cell_bytes);
    cells[cell_of_word(a, "word")].word = v;
}

double Memory::float_(uint64_t a) const {
    verify_non_text(a, a + cell_bytes);
    return cells[cell_of_word(a, "float")].flt;
}

void Memory::float_(uint64_t a, double v) {
    verify_non_text(a, a + cell_bytes);
    cells[cell_of_word(a, "float")].flt = v;
}

void Memory::set_init(uint64_t a) {
    if (init_set)
        throw Error(__FILE__, __LINE__, 0) << "initial address already set to @" << text_begin
                                           << ", cannot set it again to @" << a;
    text_begin = text_end = cell_of_word(a, "initial") * cell_bytes;
    init_set = true;
}

size_t Memory::add_instruction() {
    if (!init_set) {
        const std::string where = std::string(__FILE__) + ':' + std::to_string(__LINE__) + ": ";
        throw Error::plain(where + "initial PC address unknown, cannot store instructions.\n" +
                               where + "have you used 'init @Addr' in the instruction sequence?\n",
                           status_reading);
    }
    if (text_end >= memory_bytes)
        throw Error(__FILE__, __LINE__, 0) << "no room for an instruction at @" << text_end
                                           << ": the memory ends at @" << memory_bytes;
    const size_t address = text_end;
    cells[address / cell_bytes].bits = 0;  // no data shows through an instruction
    text_end += cell_bytes;
    return address;
}

}  // namespace tarvo

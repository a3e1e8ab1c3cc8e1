// The emulated machine's state: registers and memory as plain arrays of
// 8-byte cells, and the memory's checked accesses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "arch.hpp"

namespace tarvo {

// A cell of memory or of the register bank. A word is the low four bytes;
// a float is held as a double and fills the cell.
union Cell {
    uint8_t bytes[4];
    int32_t word;
    double flt;
    uint64_t bits;
};
static_assert(sizeof(Cell) == 8, "a cell is eight bytes");

// Cells are equal when all their bits are.
inline bool operator==(const Cell& a, const Cell& b) { return a.bits == b.bits; }

// Bytes of address space per memory cell: a word, a float or an
// instruction.
inline constexpr size_t cell_bytes = 4;
inline constexpr size_t memory_bytes = 8192;
inline constexpr size_t memory_cells = memory_bytes / cell_bytes;

// The general purpose and floating point registers in one array: the zero
// cell first, which no register names and nothing writes (the base of an
// absolute address), then the general purpose registers, then the floating
// point ones unless they share the cells of the general purpose registers.
// The special registers hold 64 bits each.
struct Registers {
    std::vector<Cell> cells;
    unsigned int gregs = 0;
    unsigned int fregs = 0;
    bool overlap = false;
    uint64_t pc = 0, sp = 0, fp = 0, ra = 0;

    explicit Registers(const Limits& limits);
    static constexpr uint16_t zero = 0;
    uint16_t g(uint32_t n) const { return static_cast<uint16_t>(1 + n); }
    uint16_t f(uint32_t n) const { return static_cast<uint16_t>(overlap ? 1 + n : 1 + gregs + n); }
    int32_t R(uint32_t n) const { return cells[g(n)].word; }
    double F(uint32_t n) const { return cells[f(n)].flt; }
    bool operator==(const Registers&) const = default;
};

// What was last stored in a memory cell: nothing since the program was read,
// an integer word (an integer store or push, a data line of an integer or a
// string), or a float.
enum class Stored : uint8_t { nothing, word, flt };

// The byte-addressed memory and where its text segment lies: the
// instructions' cells from the initial address on. Data accesses may not
// touch the text segment.
struct Memory {
    std::array<Cell, memory_cells> cells{};
    bool init_set = false;
    size_t text_begin = 0;  // the initial address; 0 while none is set
    size_t text_end = 0;    // after the last instruction
    // What each cell holds: data lines set it, and the loops that look at
    // the run (--check, the debugger) keep it as the run stores.
    std::array<Stored, memory_cells> stored{};

    // The accesses of data directives, and of instructions whose address
    // falls outside the plain data cells; each raises the memory's errors.
    int8_t byte(uint64_t address) const;
    void byte(uint64_t address, int8_t value);
    int32_t word(uint64_t address) const;
    void word(uint64_t address, int32_t value);
    double float_(uint64_t address) const;
    void float_(uint64_t address, double value);

    void set_init(uint64_t address);
    // The address of the next instruction, whose cell the text segment takes.
    size_t add_instruction();

    bool in_text(uint64_t address) const { return address - text_begin < text_end - text_begin; }

private:
    void verify_non_text(uint64_t begin, uint64_t end) const;
    size_t cell_of_byte(uint64_t address) const;
    size_t cell_of_word(uint64_t address, const char* what) const;
};

}  // namespace tarvo

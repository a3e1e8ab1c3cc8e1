// The emulated machine's byte-addressed memory: 4-byte cells holding data,
// the program's instructions (the text segment) and its stack.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <type_traits>
#include <vector>

#include "overlap.hpp"

namespace tarvo::memory {

// What the fetch-execute loop reads of a memory once a run: its cells, where
// the text segment lies, and an identity of the text segment's contents.
struct MemoryView {
    overlap::Cell* cells;
    size_t bytes;
    size_t text_begin;  // the initial address; 0 when none is set
    size_t text_end;    // after the last instruction; text_begin when none
    // Equal for two memories whose text segments hold the same instructions
    // at the same addresses: made anew whenever a text segment changes and
    // copied with it.
    uint64_t text_id;
};

class BaseMemory {
public:
    virtual void set_init_addr(size_t address) = 0;
    virtual size_t get_init_addr() const = 0;
    virtual size_t memsize() const = 0;
    virtual size_t codesize() const = 0;
    virtual size_t wordsize() const = 0;
    virtual size_t floatsize() const = 0;
    virtual int8_t byte(size_t address) const = 0;
    virtual ssize_t word(size_t address) const = 0;
    virtual double float_(size_t address) const = 0;
    virtual void byte(size_t address, int8_t value) = 0;
    virtual void word(size_t address, ssize_t value) = 0;
    virtual void float_(size_t address, double value) = 0;
    // Stores the next instruction of the text segment; the memory that
    // stores an instruction owns it from then on (copies made by assignment
    // only refer to it).
    virtual void code(instr::Instr* instruction) = 0;
    virtual instr::Instr* getcode(size_t address) const = 0;
    virtual ~BaseMemory() = default;
    virtual std::ostream& show_mem_bits(std::ostream& os) const = 0;
    virtual BaseMemory& operator=(const BaseMemory& other) = 0;
    virtual MemoryView view() = 0;
};

template <typename mword_t, typename mfloat_t, typename mcode_t>
class Memory final : public BaseMemory {
public:
    using cell_t = overlap::Overlap<mword_t, mfloat_t, mcode_t>;
    static_assert(std::is_same_v<cell_t, overlap::Cell>,
                  "the fetch-execute loop reads and writes the cells of this memory as "
                  "overlap::Cell");

    const size_t& memory_in_bytes = _memory_in_bytes;

    explicit Memory(size_t bytes);
    ~Memory() override;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory& other) {
        operator=(static_cast<const BaseMemory&>(other));
        return *this;
    }

    void set_init_addr(size_t address) override;
    size_t get_init_addr() const override { return (initloc + initindex) * sizeof(mcode_t); }
    size_t memsize() const override { return _memory_in_bytes; }
    size_t codesize() const override { return sizeof(mcode_t); }
    size_t wordsize() const override { return sizeof(mword_t); }
    size_t floatsize() const override { return sizeof(mfloat_t); }
    int8_t byte(size_t address) const override;
    ssize_t word(size_t address) const override;
    double float_(size_t address) const override;
    void byte(size_t address, int8_t value) override;
    void word(size_t address, ssize_t value) override;
    void float_(size_t address, double value) override;
    void code(instr::Instr* instruction) override;
    instr::Instr* getcode(size_t address) const override { return text_segment().getcode(address); }
    std::ostream& show_mem_bits(std::ostream& os) const override;
    BaseMemory& operator=(const BaseMemory& other) override;
    MemoryView view() override {
        const text_segment_t text = text_segment();
        return {cells, _memory_in_bytes, text.begin, text.end, text_id};
    }

    // The cells of the text segment, which only the front end changes: a
    // running program cannot store instructions, nor data among them.
    struct text_segment_t {
        size_t begin;  // initial address; 0 when none is set
        size_t end;    // address after the last instruction; begin when none
        const cell_t* cells;

        // Only the cells of the text segment hold instructions; anything else
        // (no initial address, an address outside memory or not on a cell
        // boundary, a data cell) is no instruction.
        instr::Instr* getcode(size_t address) const {
            if (address - begin >= end - begin || address % sizeof(mcode_t) != 0) return nullptr;
            return cells[address / sizeof(mcode_t)].data.codes[0];
        }
    };
    text_segment_t text_segment() const {
        if (!init_addr_set) return {0, 0, cells};
        return {get_init_addr(), get_end_of_text_segment(), cells};
    }

    virtual void verify_non_text_read_write(size_t begin, size_t end) const;
    virtual size_t get_end_of_text_segment() const {
        return (curcodeloc + curcodeindex) * sizeof(mcode_t);
    }

private:
    // Inlined into the data accesses, every one of which calls them.
    [[gnu::always_inline]] inline size_t bytelocation(size_t address, size_t& index) const;
    [[gnu::always_inline]] inline size_t wordlocation(size_t address, size_t& index,
                                                      const char* what) const;

    bool init_addr_set = false;
    size_t total_cells;
    size_t _memory_in_bytes;
    size_t initloc = 0;
    size_t initindex = 0;
    size_t curcodeloc = 0;
    size_t curcodeindex = 0;
    uint64_t text_id = 0;
    cell_t* cells;
    std::vector<std::unique_ptr<instr::Instr>> stored;  // the instructions code() took
};

extern template class Memory<int, float, int>;

}  // namespace tarvo::memory

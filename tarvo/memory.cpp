/*
 * Implements a byte-addressed memory over an array of cells, which hold either data or pointers to
 * instructions. Data accesses check their range against the text segment, then convert the address
 * to a cell and an index within it, and raise MsgExc when a check fails. Instructions are appended
 * at a cursor that set_init_addr places and code advances, so the address must be set first. Both
 * calls also give the text a fresh text_id, drawn from a counter shared by the whole process.
 */
#include "memory.hpp"

#include <cstdlib>
#include <iostream>

#include "instr.hpp"
#include "msgexc.hpp"

namespace tarvo::memory {

namespace {
// The identity of the next text segment that changes.
uint64_t next_text_id = 1;
}  // namespace

// The size is rounded down to whole words: 10 bytes give 2 cells and a usable size of 8. Members
// initialise in declaration order, so total_cells must be declared ahead of the two that use it.
template <typename W, typename F, typename C>
Memory<W, F, C>::Memory(size_t bytes)
    : total_cells(bytes / sizeof(W)),
      _memory_in_bytes(total_cells * sizeof(W)),
      cells(new cell_t[total_cells]) {}

template <typename W, typename F, typename C>
Memory<W, F, C>::~Memory() {
    delete[] cells;
}

// A data access may not touch the text segment [init, end of text).
template <typename W, typename F, typename C>
void Memory<W, F, C>::verify_non_text_read_write(size_t begin, size_t end) const {
    size_t s = get_init_addr();
    size_t t = get_end_of_text_segment();
    if ((begin >= s && begin < t) || (end > s && end <= t))
        throw MsgExc(__FILE__, __LINE__, 0)
            << "attempt to read or write data in the text (instruction) segment";
}

template <typename W, typename F, typename C>
size_t Memory<W, F, C>::bytelocation(size_t address, size_t& index) const {
    if (address >= _memory_in_bytes)
        throw MsgExc(__FILE__, __LINE__, 0)
            << "byte address " << address << " outside of memory [0," << _memory_in_bytes - 1
            << "]";
    // Address 10 is byte 2 of cell 2, with words of four bytes.
    index = address % sizeof(W);
    return address / sizeof(W);
}

template <typename W, typename F, typename C>
size_t Memory<W, F, C>::wordlocation(size_t address, size_t& index, const char* what) const {
    // The first test keeps the subtraction from wrapping when the memory is smaller than one word,
    // which would let nearly any address through.
    if (_memory_in_bytes < sizeof(W) || address > _memory_in_bytes - sizeof(W))
        throw MsgExc(__FILE__, __LINE__, 0)
            << what << " address " << address << " outside of memory [0,"
            << _memory_in_bytes - sizeof(W) << "]";
    if (address % sizeof(W) != 0)
        throw MsgExc(__FILE__, __LINE__, 0)
            << what << " address " << address << " is not a multiple of " << sizeof(W);
    index = 0;
    return address / sizeof(W);
}

template <typename W, typename F, typename C>
int8_t Memory<W, F, C>::byte(size_t a) const {
    verify_non_text_read_write(a, a + 1);
    size_t index;
    size_t cell = bytelocation(a, index);
    return static_cast<int8_t>(cells[cell].data.bytes[index]);
}

template <typename W, typename F, typename C>
ssize_t Memory<W, F, C>::word(size_t a) const {
    // The text check precedes the alignment check, so a word at 14 with text in [16,20) is
    // reported as touching the text, not as misaligned.
    verify_non_text_read_write(a, a + sizeof(W));
    size_t index;
    return cells[wordlocation(a, index, "word")].data.words[0];
}

template <typename W, typename F, typename C>
double Memory<W, F, C>::float_(size_t a) const {
    verify_non_text_read_write(a, a + sizeof(F));
    size_t index;
    return cells[wordlocation(a, index, "float")].data.float_;
}

template <typename W, typename F, typename C>
void Memory<W, F, C>::byte(size_t a, int8_t v) {
    verify_non_text_read_write(a, a + 1);
    size_t index;
    size_t cell = bytelocation(a, index);
    cells[cell].data.bytes[index] = static_cast<uint8_t>(v);
}

template <typename W, typename F, typename C>
void Memory<W, F, C>::word(size_t a, ssize_t v) {
    verify_non_text_read_write(a, a + sizeof(W));
    size_t index;
    // The cast keeps the low 32 bits when W is int: 4294967301 is stored as 5.
    cells[wordlocation(a, index, "word")].data.words[0] = static_cast<W>(v);
}

template <typename W, typename F, typename C>
void Memory<W, F, C>::float_(size_t a, double v) {
    verify_non_text_read_write(a, a + sizeof(F));
    size_t index;
    cells[wordlocation(a, index, "float")].data.float_ = v;
}

template <typename W, typename F, typename C>
void Memory<W, F, C>::set_init_addr(size_t a) {
    if (init_addr_set)
        throw MsgExc(__FILE__, __LINE__, 0) << "initial address already set to @" << get_init_addr()
                                            << ", cannot set it again to @" << a;
    size_t index;
    // A bad address throws here, before init_addr_set becomes true, so another address can still
    // be set.
    initloc = wordlocation(a, index, "initial");
    initindex = index;
    curcodeloc = initloc;
    curcodeindex = initindex;
    init_addr_set = true;
    text_id = next_text_id++;
}

template <typename W, typename F, typename C>
void Memory<W, F, C>::code(instr::Instr* instruction) {
    if (!init_addr_set) {
        std::cerr << __FILE__ << ':' << __LINE__
                  << ": initial PC address unknown, cannot store instructions.\n"
                  << __FILE__ << ':' << __LINE__
                  << ": have you used 'init @Addr' in the instruction sequence?" << std::endl;
        end_process(1);
    }
    // This test comes before the instruction is recorded, so a full memory leaves the stored list,
    // the cells and text_id unchanged.
    if (curcodeloc >= total_cells)
        throw MsgExc(__FILE__, __LINE__, 0)
            << "no room for an instruction at @" << curcodeloc * sizeof(C)
            << ": the memory ends at @" << _memory_in_bytes;
    stored.emplace_back(instruction);
    cells[curcodeloc].data.codes[curcodeindex] = instruction;
    text_id = next_text_id++;
    // A cell takes one instruction, so the index returns to 0 at once and the cursor moves to the
    // next cell.
    if (++curcodeindex == 1) {
        curcodeindex = 0;
        ++curcodeloc;
    }
}

template <typename W, typename F, typename C>
std::ostream& Memory<W, F, C>::show_mem_bits(std::ostream& os) const {
    // Prints the size after rounding to whole words, not the one requested.
    os << "MEM: " << _memory_in_bytes << "B\n";
    os << "MEM: "
       << "no L1 cache\n";
    os << "MEM: "
       << "no L2 cache\n";
    return os;
}

template <typename W, typename F, typename C>
BaseMemory& Memory<W, F, C>::operator=(const BaseMemory& base) {
    // The cast is unchecked: the argument must be a Memory with the same template arguments.
    const auto& other = static_cast<const Memory&>(base);
    if (&other == this) return *this;
    init_addr_set = other.init_addr_set;
    // The array is replaced only when the sizes differ; total_cells has to follow it, because the
    // copy loop below runs to that count.
    if (total_cells != other.total_cells) {
        delete[] cells;
        cells = new cell_t[other.total_cells];
        total_cells = other.total_cells;
    }
    _memory_in_bytes = other._memory_in_bytes;
    initloc = other.initloc;
    initindex = other.initindex;
    curcodeloc = other.curcodeloc;
    curcodeindex = other.curcodeindex;
    // The copy holds the same text, so it shares the identity until either side changes its text
    // and draws a new one.
    text_id = other.text_id;
    // Instruction cells are copied as pointers, so both memories refer to the same instructions;
    // the stored list is not copied.
    for (size_t i = 0; i < total_cells; ++i)
        cells[i] = other.cells[i];
    return *this;
}

// The member definitions are in this source file, so other users link against this instantiation;
// another set of types needs its own line here. With int as W, words are four bytes.
template class Memory<int, float, int>;

}  // namespace tarvo::memory

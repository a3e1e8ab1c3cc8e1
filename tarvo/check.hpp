// --check: the classic bugs of generated code, found while the program runs
// and reported as warnings: a bank register read before the replication
// wrote it, and a memory word loaded or popped before anything placed or
// stored it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "machine.hpp"
#include "program.hpp"

namespace tarvo {

class Session;

class Checker {
public:
    // A replication starts: no register written. A memory word is written
    // when the memory says that something is stored there: the loops that
    // check keep what each store stored (Memory::stored).
    void start(const Session& s);

    // Every access of the running instruction; a read of what is unwritten
    // warns once per line and register or address.
    void read_reg(Session& s, const Slot* ip, uint16_t cell, Reg::Kind kind) {
        if (!reg_written_[cell]) [[unlikely]]
            unwritten_register(s, ip, cell, kind);
    }
    void write_reg(uint16_t cell) { reg_written_[cell] = 1; }
    // `stored` is what the memory holds in the cell.
    void read_mem(Session& s, const Slot* ip, size_t cell, Stored stored) {
        if (stored == Stored::nothing) [[unlikely]]
            unwritten_memory(s, ip, cell);
    }

    bool operator==(const Checker&) const = default;

private:
    [[gnu::cold]] void unwritten_register(Session& s, const Slot* ip, uint16_t cell,
                                          Reg::Kind kind);
    [[gnu::cold]] void unwritten_memory(Session& s, const Slot* ip, size_t cell);
    // Writes the warning unless it was given: `what` names the register
    // ('r', 'f') or memory ('m'), `index` which one.
    void warn(Session& s, int line, char what, uint64_t index, const std::string& message);

    std::vector<uint8_t> reg_written_;
    std::set<std::tuple<int, char, uint64_t>> warned_;
};

}  // namespace tarvo

// --check: the classic bugs of generated code, found while the program runs
// and reported as warnings: a bank register read before the replication
// wrote it; a memory word loaded or popped before anything placed or stored
// it, or read as a float where an integer was stored there or the other way
// round; a call that returns with sp or fp other than at the call; a
// function's entry reached from the instruction before it; and a jump to
// where there is no instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "machine.hpp"
#include "program.hpp"

namespace tarvo {

class Session;
struct Call;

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
    // `stored` is what the memory holds in the cell, which the instruction
    // reads as a float or as an integer.
    void read_mem(Session& s, const Slot* ip, size_t cell, Stored stored, bool flt) {
        if (stored != (flt ? Stored::flt : Stored::word)) [[unlikely]]
            read_other(s, ip, cell, stored);
    }

    // The call model's events (calls.hpp): a call returns by the jump at
    // ip; a function's entry is about to run, fallen into from the
    // instruction before it.
    void returned(Session& s, const Slot* ip, const Call& call);
    [[gnu::cold]] void fell_into(Session& s, const Slot* entry);
    // The jump at ip went to `address`, where there is no instruction.
    [[gnu::cold]] void nowhere(Session& s, const Slot* ip, size_t address);

    bool operator==(const Checker&) const = default;

private:
    [[gnu::cold]] void unwritten_register(Session& s, const Slot* ip, uint16_t cell,
                                          Reg::Kind kind);
    // A word read with nothing stored, or read as what it was not stored as.
    [[gnu::cold]] void read_other(Session& s, const Slot* ip, size_t cell, Stored stored);
    // Writes the warning unless it was given: `what` names the register
    // ('r', 'f'), memory ('m') or the cause of a warning of another kind,
    // `index` which one.
    void warn(Session& s, int line, char what, uint64_t index, const std::string& message);

    std::vector<uint8_t> reg_written_;
    std::set<std::tuple<int, char, uint64_t>> warned_;
};

}  // namespace tarvo

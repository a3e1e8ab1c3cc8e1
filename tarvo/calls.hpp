// The program's calls, from its own declarations. The machine has no call
// instruction: generated code calls with "ld ra #RET" ... "jump @f" and
// returns with "jump @ra" or "pop pc". So a jump (an instruction that sets
// pc to something other than the next instruction) to a function's entry
// or to a labelled address, made while ra holds the address after the jump,
// is a call, and that address is its return address; a jump to the return
// address of an open call returns from it and closes the calls inside it.
// The loops of --check and of the debugger follow calls through a hook on
// the jumps to marked addresses (Program::marks); a plain run does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "program.hpp"

namespace tarvo {

class Session;

struct Call {
    uint32_t entry = 0;         // the slot called
    uint32_t site = 0;          // the slot of the jump that called
    size_t return_address = 0;  // the address after that jump
    uint64_t sp = 0, fp = 0;    // as the jump left them
    uint64_t step = 0;          // instructions the run had run before the jump
    bool operator==(const Call&) const = default;
};

class Calls {
public:
    // At most this many calls are open at once; a call beyond them is not
    // followed. Each needs a word of the stack for its return address once
    // it calls on, and the stack holds 2048.
    static constexpr size_t most_open = 1 << 16;

    // A replication starts: no call is open.
    void start();

    // The open calls, the outermost first; the calls made in the run.
    const std::vector<Call>& open() const { return open_; }
    uint64_t made() const { return made_; }

    // A jump from `from` to `to`, a marked address, once the jump has run:
    // what it returns from and what it calls. `step` is the number of
    // instructions the run had run before it; with `check`, the session's
    // checker sees the frame of a call that returns. True when a call
    // returned and left fewer calls open than the session's stop_depth.
    bool jumped(Session& s, const Slot* from, const Slot* to, uint64_t step, bool check);

    // At a function's entry, about to run: whether a jump brought the run
    // there rather than the instruction before it. Each entry asks afresh.
    bool jumped_in() { return std::exchange(jumped_in_, false); }

    bool operator==(const Calls&) const = default;

private:
    void close_from(size_t depth);

    std::vector<Call> open_;
    // By slot: how many open calls return there, so that a jump to a
    // marked address looks through the open calls only when one does.
    std::vector<uint32_t> returning_;
    uint64_t made_ = 0;
    bool jumped_in_ = false;
};

}  // namespace tarvo

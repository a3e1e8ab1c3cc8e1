#include "check.hpp"

#include <string>

#include "session.hpp"

namespace tarvo {

void Checker::start(const Session& s) {
    reg_written_.assign(s.regs.cells.size(), 0);
    reg_written_[Registers::zero] = 1;  // the base of an absolute address
}

void Checker::unwritten_register(Session& s, const Slot* ip, uint16_t cell, Reg::Kind kind) {
    const Registers& r = s.regs;
    const uint32_t n = kind == Reg::f && !r.overlap ? cell - 1 - r.gregs : cell - 1u;
    const char letter = kind == Reg::f ? 'f' : 'r';
    warn(s, s.program.statement(ip).line, letter, n,
         letter + std::to_string(n) + " is read before it is written");
}

void Checker::unwritten_memory(Session& s, const Slot* ip, size_t cell) {
    const size_t address = cell * cell_bytes;
    warn(s, s.program.statement(ip).line, 'm', address,
         "memory at @" + std::to_string(address) + " is read before it is written");
}

void Checker::warn(Session& s, int line, char what, uint64_t index, const std::string& message) {
    if (!warned_.emplace(line, what, index).second) return;
    s.warn({line, s.input_name() + ':' + std::to_string(line) + ": warning: " + message});
}

}  // namespace tarvo

#include "check.hpp"

#include <string>

#include "calls.hpp"
#include "session.hpp"
#include "trace.hpp"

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

void Checker::read_other(Session& s, const Slot* ip, size_t cell, Stored stored) {
    const size_t address = cell * cell_bytes;
    const int line = s.program.statement(ip).line;
    const std::string at = '@' + std::to_string(address);
    switch (stored) {
    case Stored::nothing:
        warn(s, line, 'm', address, "memory at " + at + " is read before it is written");
        return;
    case Stored::word:
        warn(s, line, 'k', address, at + " was written as an integer and is read as a float");
        return;
    case Stored::flt:
        warn(s, line, 'k', address, at + " was written as a float and is read as an integer");
        return;
    }
}

// The frame of the call: the callee leaves sp and fp as it found them.
void Checker::returned(Session& s, const Slot* ip, const Call& call) {
    const Program& p = s.program;
    const uint64_t sp = s.regs.sp, fp = s.regs.fp;
    if (sp == call.sp && fp == call.fp) [[likely]]
        return;
    const int line = p.statement(ip).line;
    const int call_line = p.statements[call.site].line;
    const std::string of = "the call of " +
                           std::string(p.name_at(p.begin + call.entry * cell_bytes)) + " at line " +
                           std::to_string(call_line) + " returns with ";
    if (sp != call.sp)
        warn(s, line, 's', static_cast<uint64_t>(call_line),
             of + "sp " + std::to_string(sp) + ", not " + std::to_string(call.sp) +
                 " as at the call");
    if (fp != call.fp)
        warn(s, line, 'p', static_cast<uint64_t>(call_line),
             of + "fp " + std::to_string(fp) + ", not " + std::to_string(call.fp) +
                 " as at the call");
}

void Checker::fell_into(Session& s, const Slot* entry) {
    const Program& p = s.program;
    const size_t index = p.index(entry);
    warn(s, p.statement(entry).line, 'e', index,
         "execution falls into function " + std::string(p.name_at(p.address_of(entry))) +
             " from line " + std::to_string(p.statements[index - 1].line));
}

void Checker::nowhere(Session& s, const Slot* ip, size_t address) {
    const SourceLines lines(s.source);
    warn(s, s.program.statement(ip).line, 'j', address,
         source_text(s, lines, ip) + " goes to @" + std::to_string(address) +
             ", where there is no instruction");
}

void Checker::warn(Session& s, int line, char what, uint64_t index, const std::string& message) {
    if (!warned_.emplace(line, what, index).second) return;
    s.warn({line, s.input_name() + ':' + std::to_string(line) + ": warning: " + message});
}

}  // namespace tarvo

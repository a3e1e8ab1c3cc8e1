// Register operands as the front end makes them, for the emulator's tests.
#pragma once

#include <cstdint>

#include "instrreg.hpp"

// The general purpose register rN.
inline tarvo::instr::IReg gp(uint32_t n) {
    tarvo::instr::IReg r;
    r.regnum = n;
    return r;
}

// The special register of `code` (IReg::PC, SP, FP or RA).
inline tarvo::instr::IReg special(uint32_t code) {
    tarvo::instr::IReg r;
    r.special = code;
    r.regnum = 0;
    return r;
}

// The floating point register fN.
inline tarvo::instr::FReg fr(uint32_t n) {
    tarvo::instr::FReg r;
    r.regnum = n;
    return r;
}

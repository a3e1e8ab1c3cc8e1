// Register operands of instructions: general purpose or specialised integer
// registers, and float registers.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "terminals.hpp"

namespace tarvo::instr {

struct IReg {
    static constexpr unsigned R = 0;
    static constexpr unsigned PC = 2;
    static constexpr unsigned SP = 4;
    static constexpr unsigned FP = 8;
    static constexpr unsigned RA = 16;

    uint32_t special = R;
    uint32_t regnum = UINT32_MAX;

    IReg() = default;
    explicit IReg(instructions_terminal_t keyword);  // sp, ra, pc or fp
    explicit IReg(std::istream& text);               // r<N>, checked against the CPU
};

struct FReg {
    uint32_t regnum = UINT32_MAX;

    FReg() = default;
    explicit FReg(std::istream& text);  // f<N>, checked against the CPU
};

std::ostream& operator<<(std::ostream& os, const IReg& r);
std::ostream& operator<<(std::ostream& os, const FReg& r);

}  // namespace tarvo::instr

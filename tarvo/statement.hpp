// One statement of the instruction language as the front end reads it: its
// operation, its line and its operands; the construction checks that every
// instruction passes before it is stored, and its printed form.
#pragma once

#include <cstdint>
#include <string>

#include "arch.hpp"

namespace tarvo {

enum class Opcode : uint8_t {
#define OPCODE(code, name, mnemonic, check, shape, fn) name = code,
#include "opcodes.def"
};

// The number of codes, counted from the table.
inline constexpr unsigned int opcode_count = 0
#define OPCODE(code, name, mnemonic, check, shape, fn) +1
#include "opcodes.def"
    ;

// What running an operation does, by the shape column of opcodes.def.
enum class Shape {
    data,
    move,
    load,
    store,
    push,
    pop,
    chs,
    jump,
    ifz,
    ifnz,
    return_,
    emit,
    rand,
    none,
    int_rr,
    int_ri,
    flt_rr,
    flt_ri,
    cmp_rr,
    cmp_ri
};

// The shape of every code, in code order.
inline constexpr Shape shapes[] = {
#define OPCODE(code, name, mnemonic, check, shape, fn) Shape::shape,
#include "opcodes.def"
};

constexpr Shape shape_of(Opcode op) { return shapes[static_cast<int>(op)]; }

// The statement keyword of an operation, which its integer and float forms
// share ("add", "ld", "return").
const char* mnemonic(Opcode op);

// A register operand: a general purpose or floating point register of the
// bank, or a special register, which holds 64 bits.
struct Reg {
    enum Kind : uint8_t { r, f, pc, sp, fp, ra };
    Kind kind = r;
    uint32_t num = 0;
    bool bank() const { return kind == r || kind == f; }
};

// The address operand: @Addr, @Reg or @Offset(Reg); offsets and addresses
// in bytes.
struct Address {
    enum Kind : uint8_t { none, value, reg, reg_offset };
    Kind kind = none;
    int64_t offset = 0;
    bool out_of_range = false;  // the literal does not fit in 64 bits
    Reg base;
};

struct Statement {
    Opcode op = Opcode::dataw;
    int line = 0;
    Reg reg[3];  // the register operands as written, an address's base not among them
    int regs = 0;
    bool flt = false;  // the first register is a floating point register
    Address addr;
    int64_t imm = 0;  // the integer literal, in bytes
    bool imm_out_of_range = false;
    double fimm = 0.0;  // the float literal
};

// Raises the error of an operand that the architecture cannot encode.
void check(const Statement& s, const Limits& limits);

// "line L opcode C", as errors name an instruction.
std::string printed(const Statement& s);

}  // namespace tarvo

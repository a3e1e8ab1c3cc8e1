// One statement of the instruction language: the record that the front end
// fills while it reads a line, and the base of every executable operation;
// its operands (values, float immediates, addresses), the operation classes
// with their construction checks, and the factory that builds them.
#pragma once

#include <sys/types.h>

#include <gsl/gsl_rng.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "instrreg.hpp"
#include "msgexc.hpp"

namespace tarvo::machine {
class BaseCPU;
}
namespace tarvo::memory {
class BaseMemory;
}

namespace tarvo::instr {

using machine::BaseCPU;
using memory::BaseMemory;

// An integer literal as written, counted in units of `label`: b bytes,
// w words, f float cells, i instruction cells.
struct Value {
    uint32_t base = 10;
    char label = 'b';
    int64_t val = 0;
    // The digits do not fit in 64 bits, or their count of bytes does not.
    // The statement that holds the literal is refused when it is built.
    bool out_of_range = false;

    Value() = default;
    // Non-negative digits in `base` (8, 10 or 16), read to the end of `text`.
    Value(unsigned base, std::istream& text, char label);
    // A signed decimal literal such as -12.
    Value(std::istream& text, char label);
    Value(ssize_t val, char label);
    explicit Value(ssize_t val);

    // The literal in bytes, with the unit sizes of the CPU of the run.
    ssize_t value() const { return in_bytes() ? val : value_in_units(); }
    // Written in bytes: value() is val.
    bool in_bytes() const { return label == 'b' && !out_of_range; }

private:
    void check_units();
    ssize_t value_in_units() const;
};

struct ImmFloat {
    double value = 0.0;

    ImmFloat() = default;
    explicit ImmFloat(std::istream& text);
};

// The handlers of the fetch-execute loop. Each operation of opcodes.def has
// one for its shape; the hand-written classes have one for each form the loop
// runs by itself; `generic` runs an instruction through exec: the forms with a
// special register, output, rand and the operations without behaviour.
// `missing` stands after the last instruction.
// clang-format off
#define TARVO_LOOP_HANDLERS(H)                                                       \
    H(generic) H(emit) H(missing) H(return_) H(move_int) H(move_flt)                 \
    H(load_immediate_int) H(load_immediate_flt) H(load_int) H(load_flt) H(store_int) \
    H(store_flt) H(push_int) H(push_flt) H(pop_int) H(pop_flt) H(chs_int) H(chs_flt) \
    H(jump_to) H(jump) H(ifz_to) H(ifnz_to) H(ifz) H(ifnz)
// clang-format on

enum class Handler : uint16_t {
#define TARVO_HANDLER_ENUMERATOR(name) name,
    TARVO_LOOP_HANDLERS(TARVO_HANDLER_ENUMERATOR)
#undef TARVO_HANDLER_ENUMERATOR
#define OPCODE_OP(code, name, base, shape, fn) op_##name,
#include "opcodes.def"
};

// What the fetch-execute loop reads to run an instruction, made once when
// the instruction is built: its handler and its operands resolved to bank
// register numbers and byte values.
struct Decoded {
    Handler handler = Handler::generic;
    int32_t base = 0;      // the address's base register; -1 (always 0) for @Addr
    uint32_t reg[3] = {};  // the register numbers of REG
    int64_t imm = 0;       // VAL in bytes, or the address's offset or value in bytes
    double fimm = 0.0;     // IMMFLOAT
};

class Instr {
public:
    enum opcode_e {
#define OPCODE_DATA(code, name) name = code,
#define OPCODE_CLASS(code, name, cls, flag) name = code,
#define OPCODE_OP(code, name, base, shape, fn) name = code,
#include "opcodes.def"
        // The number of codes: opcodes.def lists them in code order, so this
        // follows the last one.
        opcodes
    };

    // An operand register; the statement's form tells which member is meant.
    union REG_u {
        IReg g;
        FReg f;
        REG_u() : g() {}
    };

    struct Addr {
        enum addrtype_e { at_reg = 0, at_regoffset = 1, at_value = 2, addrtype_n = 3 };

        addrtype_e addrtype = addrtype_n;
        Value Val;  // the address (at_value) or the offset (at_regoffset), in bytes
        IReg Reg;   // base register of at_reg and at_regoffset

        Addr() = default;
        // @Reg or @Offset(Reg): takes the register just read out of the
        // operand registers of `i`.
        Addr(addrtype_e t, Instr& i, int& regi);
        // @Addr
        Addr(addrtype_e t, Instr& i);

        addrtype_e get_addrtype() const { return addrtype; }

        // The byte address, from the registers' current values.
        size_t resolve(const BaseCPU* cpu) const;

        // The encoding limits of an address operand: an offset must lie in
        // `range`, an absolute address must not exceed `max`.
        template <typename Range, typename Max>
        void check_value(int line, const Range& range, const Max& max) const {
            if (addrtype == at_regoffset) {
                const ssize_t v = Val.value();
                if (v < range.first || v > range.second)
                    throw MsgExc(__FILE__, __LINE__, line)
                        << "offset value in @Offset(Reg)=" << v << " outside of valid range ["
                        << range.first << "," << range.second << "]";
            } else if (addrtype == at_value) {
                const ssize_t v = Val.value();
                if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(max))
                    throw MsgExc(__FILE__, __LINE__, line)
                        << "@addr=" << v << " outside of valid range [0," << max << "]";
            }
        }
    };

    opcode_e op = opcodes;
    REG_u REG[3];
    Addr ADDR;
    Value VAL;
    ImmFloat IMMFLOAT;
    std::string STR;
    int lineno = 0;
    Decoded decoded;

    Instr() = default;
    // A copy of the parse record `cur` as operation `op`; `yylineno` is the
    // scanner's line counter after the statement, one past its own line.
    Instr(int yylineno, const Instr& cur, opcode_e op);
    Instr(int yylineno, int regs, const Instr& cur, opcode_e op);
    Instr(const Instr&) = default;
    Instr& operator=(const Instr&) = default;

    // Ends a pending OUTPUT line (Op_emit keeps it open).
    virtual void runpre(BaseCPU* cpu, BaseMemory* mem) const;
    // runpre's work when a line is pending: raises the output limit's error
    // when the line end passes it.
    void end_output_line() const;
    // Raises "virtual run() unimplemented": the operations replace it.
    virtual void run(BaseCPU* cpu, BaseMemory* mem) const;
    // Does nothing, for every operation.
    virtual void runpost(BaseCPU*, BaseMemory*) const final {}
    virtual ~Instr() = default;

    // One step of the fetch-execute loop, after pc has been advanced.
    void exec(BaseCPU* cpu, BaseMemory* mem) const {
        runpre(cpu, mem);
        run(cpu, mem);
        runpost(cpu, mem);
    }

    void setAddrReg(int& regi) { ADDR = Addr(Addr::at_reg, *this, regi); }
    void setAddrRegOffset(int& regi) { ADDR = Addr(Addr::at_regoffset, *this, regi); }
    void setAddrValue() { ADDR = Addr(Addr::at_value, *this); }
};

std::ostream& operator<<(std::ostream& os, const Value& v);
std::ostream& operator<<(std::ostream& os, const ImmFloat& f);
std::ostream& operator<<(std::ostream& os, const Instr::Addr& a);
std::ostream& operator<<(std::ostream& os, const Instr& i);

// ---------------------------------------------------------------------------
// Check classes: a construction check on the immediate operand, nothing else.

// bii_: the immediate fits the CPU's register-register-immediate range.
class Op_check_intbin_immediate : public Instr {
public:
    Op_check_intbin_immediate(int yylineno, int regs, const Instr& cur, opcode_e op);
};

// bbi_: the immediate lies in [0, largest unsigned word].
class Op_check_intbin_posimmword : public Instr {
public:
    Op_check_intbin_posimmword(int yylineno, int regs, const Instr& cur, opcode_e op);
};

// bfi_: the float immediate fits the CPU's float register-immediate range.
class Op_check_fltbin_immediate : public Instr {
public:
    Op_check_fltbin_immediate(int yylineno, int regs, const Instr& cur, opcode_e op);
};

// ---------------------------------------------------------------------------
// Operations written out by hand (the OPCODE_CLASS lines of opcodes.def).

// Operations with an integer and a float form: fltdomain, true when the
// statement's first register is a float register, selects the float form.
#define TARVO_FLT_OPERATION(cls)                                                    \
    class cls final : public Instr {                                                \
    public:                                                                         \
        bool fltdomain;                                                             \
        cls(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain); \
        void run(BaseCPU* cpu, BaseMemory* mem) const override;                     \
    }
TARVO_FLT_OPERATION(Op_move);
TARVO_FLT_OPERATION(Op_load);   // checks its address like an integer or float load
TARVO_FLT_OPERATION(Op_store);  // checks its address like the matching load
TARVO_FLT_OPERATION(Op_push);
TARVO_FLT_OPERATION(Op_pop);
TARVO_FLT_OPERATION(Op_ui_chs);  // chs
#undef TARVO_FLT_OPERATION

#define TARVO_OPERATION(cls)                                        \
    class cls final : public Instr {                                \
    public:                                                         \
        cls(int yylineno, int regs, const Instr& cur, opcode_e op); \
        void run(BaseCPU* cpu, BaseMemory* mem) const override;     \
    }
TARVO_OPERATION(Op_call_jump);  // jump, call; checks the target like a jump
TARVO_OPERATION(Op_return_);
TARVO_OPERATION(Op_conv);  // f2int, i2float; checks the register numbers
#undef TARVO_OPERATION

// ifz, ifnz; checks the target like an integer load.
class Op_if_ final : public Instr {
public:
    Op_if_(int yylineno, int regs, const Instr& cur, opcode_e op);
    void run(BaseCPU* cpu, BaseMemory* mem) const override;
};

// emit: one item of an OUTPUT line. Consecutive emits share a line; every
// other instruction ends it first.
class Op_emit final : public Instr {
public:
    static const std::string OUTPUT;  // "OUTPUT ", before the first item of a line
    static const std::string SEP;     // " ", before every further item
    static constexpr char QUOTE = ':';
    static const std::string* prefix;  // &OUTPUT with no line started, &SEP within one
    static constexpr int DEFAULTPRECISION = 5;
    static int floatprecision;

    bool fltdomain;
    int regcount;  // 1: emit Reg; 2: emit Addr GReg GReg

    Op_emit(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain);
    void runpre(BaseCPU* cpu, BaseMemory* mem) const override;
    void run(BaseCPU* cpu, BaseMemory* mem) const override;

    // Ends a started OUTPUT line and flushes standard output. False when the
    // line end passed the output limit.
    static bool flush() { return prefix != &SEP || end_line(); }
    static void setprecision(int decimals);

private:
    friend class Instr;  // runpre ends the line
    static bool end_line();
    // Writes the item; false when it passed the output limit.
    bool write_item(BaseCPU* cpu, BaseMemory* mem) const;
};

inline void Instr::runpre(BaseCPU*, BaseMemory*) const {
    if (Op_emit::prefix == &Op_emit::SEP) [[unlikely]]
        end_output_line();
}

// rand: GSL's taus2 generator, one positive uniform draw per execution.
class Op_rand final : public Instr {
public:
    static gsl_rng* rng;
    static uint64_t count;  // draws since the driver last cleared it

    bool fltdomain;
    int regcount;  // 1: rand Reg; 3: rand Rd Rlo Rhi

    Op_rand(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain);
    void run(BaseCPU* cpu, BaseMemory* mem) const override;
};

// ---------------------------------------------------------------------------
// Operations generated from the OPCODE_OP lines of opcodes.def.

#define OPCODE_OP(code, name, base, shape, fn)                            \
    class Op_##name final : public base {                                 \
    public:                                                               \
        Op_##name(int yylineno, int regs, const Instr& cur, opcode_e op); \
        void run(BaseCPU* cpu, BaseMemory* mem) const override;           \
    };
#include "opcodes.def"

// Builds on the heap the operation object of `op` from the parse record `cur`,
// running its construction checks; `reg0float` is the float-domain flag of the
// classes that take one. Data codes have no operation object.
Instr* make_operation(Instr::opcode_e op, int yylineno, int regi, const Instr& cur, bool reg0float);

}  // namespace tarvo::instr

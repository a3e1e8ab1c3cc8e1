/*
 * Turns a parsed statement into an executable operation object and supplies the general way of
 * running it. Operands are read into a parse record first; make_operation then picks a class whose
 * constructor copies that record, refuses literals and addresses outside the limits, and fills
 * `decoded` for the fetch-execute loop. Statements that keep the generic handler are run through
 * exec and the virtual run methods here. The global `cpu` must be in place before statements are
 * read, because unit sizes, register tests and limits come from it. Emits share the state of the
 * open output line through Op_emit::prefix, and rand statements share one generator.
 */
#include "instr.hpp"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <type_traits>

#include "alphabetencoding.hpp"
#include "machine.hpp"
#include "memory.hpp"
#include "operations.hpp"
#include "output.hpp"
#include "registerbank.hpp"
#include "scanner.hpp"

namespace tarvo::instr {

// ---------------------------------------------------------------------------
// Register operands

IReg::IReg(instructions_terminal_t keyword) : regnum(0) {
    switch (keyword) {
    case ::sp: special = SP; break;
    case ::ra: special = RA; break;
    case ::pc: special = PC; break;
    case ::fp: special = FP; break;
    default:
        throw MsgExc(__FILE__, __LINE__, parser::statement_line())
            << "invalid specialized register " << instructions_name(keyword) << " in this build";
    }
}

// Consumes the leading letter without looking at it, so the caller must already have recognised
// the register's form. "r12" leaves 12 in regnum, which must then pass the CPU's own test.
IReg::IReg(std::istream& text) {
    char letter;
    text >> letter >> regnum;
    if (!cpu->test_iregnum(regnum))
        throw MsgExc(__FILE__, __LINE__, parser::statement_line())
            << "invalid general purpose register " << *this;
}

FReg::FReg(std::istream& text) {
    char letter;
    text >> letter >> regnum;
    if (!cpu->test_fregnum(regnum))
        throw MsgExc(__FILE__, __LINE__, parser::statement_line())
            << "invalid floating point register " << *this;
}

std::ostream& operator<<(std::ostream& os, const IReg& r) {
    switch (r.special) {
    case IReg::R: return os << 'r' << r.regnum;
    case IReg::PC: return os << "pc";
    case IReg::SP: return os << "sp";
    case IReg::FP: return os << "fp";
    case IReg::RA: return os << "ra";
    }
    // Reached when special holds none of the values above; the raw number is printed so that an
    // error message still shows something.
    return os << "?special" << r.special;
}

std::ostream& operator<<(std::ostream& os, const FReg& r) { return os << 'f' << r.regnum; }

// ---------------------------------------------------------------------------
// Literals

namespace {

// The cast matters: std::tolower is undefined for negative arguments other than EOF, and a plain
// char may be negative.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Bytes in one unit of a size letter; 0 for a letter that names no unit.
unsigned unit_bytes(char label) {
    switch (label) {
    case 'b': return 1;
    case 'w': return cpu->wordbytes;
    case 'f': return cpu->floatbytes;
    case 'i': return cpu->codebytes;
    }
    return 0;
}

}  // namespace

// Builds the number digit by digit: "1f" in base 16 gives 0*16+1 = 1, then 1*16+15 = 31. Digits
// are not compared with the base, so the scanner has to deliver ones that fit it.
Value::Value(unsigned base, std::istream& text, char label)
    : base(base), label(lower(label)), val(0) {
    const int64_t radix = base;
    char c;
    while (text >> c) {
        const int64_t d =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : lower(c) - 'a' + 10;
        // The builtins store the wrapped result even on overflow, so val means nothing once
        // out_of_range is set. The mark is never cleared here, and the loop still reads the rest
        // of the text.
        if (__builtin_mul_overflow(val, radix, &val) || __builtin_add_overflow(val, d, &val))
            out_of_range = true;
    }
    check_units();
}

Value::Value(std::istream& text, char label) : base(10), label(lower(label)) {
    // Extraction fails for text that is no number and for one beyond 64 bits; both end up marked.
    if (!(text >> val)) out_of_range = true;
    check_units();
}

Value::Value(ssize_t val, char label) : base(10), label(lower(label)), val(val) { check_units(); }

// Needs no check_units: a count of single bytes cannot outgrow the val that holds it.
Value::Value(ssize_t val) : base(10), label('b'), val(val) {}

// The count of bytes must fit in 64 bits as well as the count of units.
void Value::check_units() {
    // Only the overflow flag is wanted, and val stays in units. With 8-byte words, 2^60 words make
    // 2^63 bytes, one more than int64_t holds. An unknown label has size 0, never overflows here,
    // and is caught in value_in_units.
    int64_t bytes;
    if (__builtin_mul_overflow(val, static_cast<int64_t>(unit_bytes(label)), &bytes))
        out_of_range = true;
}

// The slow half of value(), entered for a label other than 'b' or a marked literal. With 8-byte
// words, 3w gives 24.
ssize_t Value::value_in_units() const {
    if (out_of_range)
        // Instructions refuse such a literal when they are built; what
        // reaches here is a data or init line.
        throw MsgExc(__FILE__, __LINE__, parser::statement_line())
            << "integer literal out of range";
    const unsigned unit = unit_bytes(label);
    // Ends the whole process instead of throwing, so no caller can recover from an unknown label.
    if (unit == 0) {
        std::cerr << "invalid label for immediate value '" << label << "'" << std::endl;
        std::exit(1);
    }
    // Multiplying as unsigned wraps modulo 2^64 and gives the right result for negative counts: -2
    // units of 8 bytes become 2^64-16, which converts back to -16.
    return static_cast<ssize_t>(static_cast<uint64_t>(val) * unit);
}

ImmFloat::ImmFloat(std::istream& text) { text >> value; }

// Prints the byte count, not the literal as written: 3w with 8-byte words appears as #24. A marked
// literal throws from value().
std::ostream& operator<<(std::ostream& os, const Value& v) { return os << '#' << v.value(); }

std::ostream& operator<<(std::ostream& os, const ImmFloat& f) { return os << '#' << f.value; }

// ---------------------------------------------------------------------------
// Addresses

namespace {

// A literal converted to bytes; an out-of-range literal stays marked.
Value in_bytes(const Value& v) {
    // Calling value() on a marked literal would throw while the operand is still being put
    // together. Carrying the mark along leaves the refusal to the Instr constructor, which reports
    // the statement's line.
    if (!v.out_of_range) return Value(v.value());
    Value marked(v.val);
    marked.out_of_range = true;
    return marked;
}

}  // namespace

Instr::Addr::Addr(addrtype_e t, Instr& i, int& regi) : addrtype(t) {
    assert((t == at_reg || t == at_regoffset) && regi > 0);
    // regi counts the registers read so far, and the last of them is the base. With regi 2, REG[1]
    // moves into the address and regi drops to 1, so the base is no longer counted among the
    // statement's operands.
    --regi;
    Reg = i.REG[regi].g;
    Val = in_bytes(i.VAL);
}

Instr::Addr::Addr(addrtype_e t, Instr& i) : addrtype(t), Val(in_bytes(i.VAL)) {
    assert(t == at_value);
}

size_t Instr::Addr::resolve(const BaseCPU* cpu) const {
    switch (addrtype) {
    case at_reg: return static_cast<size_t>(cpu->R(Reg));
    // The offset is added as unsigned, so a negative one wraps to the right address: base 100 with
    // offset -8 resolves to 92.
    case at_regoffset: return static_cast<size_t>(cpu->R(Reg)) + static_cast<size_t>(Val.value());
    case at_value: return static_cast<size_t>(Val.value());
    case addrtype_n: break;
    }
    // An Addr without an operand ends here. Where asserts are compiled out it resolves to 0, so
    // callers have to test for addrtype_n first, as Op_load::run does.
    assert(!"Instr::Addr::resolve with addrtype invalid");
    return 0;
}

// Val was converted to bytes when the address was built, so the label printed is 'b': offset 8 on
// r3 shows as "@8b(r3)".
std::ostream& operator<<(std::ostream& os, const Instr::Addr& a) {
    switch (a.addrtype) {
    case Instr::Addr::at_value: return os << '@' << a.Val.value() << a.Val.label;
    case Instr::Addr::at_reg: return os << '@' << a.Reg;
    case Instr::Addr::at_regoffset:
        return os << '@' << a.Val.value() << a.Val.label << '(' << a.Reg << ')';
    case Instr::Addr::addrtype_n: break;
    }
    throw MsgExc(__FILE__, __LINE__, "invalid Addr state");
}

// ---------------------------------------------------------------------------
// The instruction record

Instr::Instr(int yylineno, const Instr& cur, opcode_e op) : Instr(cur) {
    this->op = op;
    // Puts the handler back to generic. Constructors that decode nothing, such as Op_rand's,
    // Op_conv's and those of shape none, depend on this.
    decoded = Decoded();
    lineno = yylineno - 1;
    // Runs before the body of any derived constructor, so the checks and decoding there can call
    // value() without meeting a marked literal.
    if (VAL.out_of_range || ADDR.Val.out_of_range)
        throw MsgExc(__FILE__, __LINE__, lineno) << "integer literal out of range";
}

// Drops the register count. The overload gives Instr the same parameters as the check classes, so
// generated operations can pass identical arguments to whichever base they name.
Instr::Instr(int yylineno, int, const Instr& cur, opcode_e op) : Instr(yylineno, cur, op) {}

// Operations without behaviour, such as call and the conversions, can be built and fail only when
// they are executed.
void Instr::run(BaseCPU*, BaseMemory*) const {
    throw MsgExc(__FILE__, __LINE__, "virtual run() unimplemented for opcode ")
        << static_cast<int>(op) << " (source line " << lineno << ")";
}

std::ostream& operator<<(std::ostream& os, const Instr& i) {
    return os << "line " << i.lineno << " opcode " << static_cast<int>(i.op);
}

// ---------------------------------------------------------------------------
// Construction checks of immediates

Op_check_intbin_immediate::Op_check_intbin_immediate(int yylineno, int regs, const Instr& cur,
                                                     opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    const ssize_t v = VAL.value();
    if (!cpu->test_op_rd_rx_imm_range(static_cast<unsigned>(v)))
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "immediate integer value outside of valid range " << v;
}

Op_check_intbin_posimmword::Op_check_intbin_posimmword(int yylineno, int regs, const Instr& cur,
                                                       opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    const ssize_t v = VAL.value();
    // The sign is tested first because the cast turns -1 into 2^64-1, which would not exceed the
    // limit of a CPU with 64-bit words.
    if (v < 0 || static_cast<uint64_t>(v) > cpu->max_unsigned_word())
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "immediate integer value outside of [0,~0] word range " << v;
}

Op_check_fltbin_immediate::Op_check_fltbin_immediate(int yylineno, int regs, const Instr& cur,
                                                     opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    if (!cpu->test_op_fd_fx_imm_range(IMMFLOAT.value))
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "immediate float value outside of valid range " << IMMFLOAT.value;
}

// ---------------------------------------------------------------------------
// Decoding: what the fetch-execute loop needs, resolved once

namespace {

// A register made from a keyword such as sp keeps regnum 0, so its number alone would pass for r0.
// Ask this before relying on a decoded register number.
bool bank(const IReg& r) { return r.special == IReg::R; }

// Runs f with the statement's domain as a compile-time flag.
template <class F>
void by_domain(bool fltdomain, F f) {
    // f is instantiated for both flags, so an operation used this way must compile in both domains
    // even if a statement needs just one.
    if (fltdomain)
        f(std::true_type{});
    else
        f(std::false_type{});
}

// The run of an operation class: `operation` of operations.hpp in the
// statement's domain, on the general view.
#define TARVO_RUN_IN_DOMAIN(operation)   \
    ops::GeneralView m{cpu, mem, *this}; \
    by_domain(fltdomain, [&](auto flt) { ops::operation<decltype(flt)::value>(m); })

// The address operand as a base register and an offset in bytes; false when
// its base is a special register.
bool decode_address(Instr& i) {
    Decoded& d = i.decoded;
    switch (i.ADDR.addrtype) {
    case Instr::Addr::at_value:
        // An absolute address takes the same base-plus-offset form as the others: @4096 becomes
        // the zero register plus 4096. Val.val can be read directly because the Addr constructor
        // already converted it to bytes.
        d.base = registerbank::zero_register;
        d.imm = i.ADDR.Val.val;
        return true;
    case Instr::Addr::at_reg:
        d.base = static_cast<int32_t>(i.ADDR.Reg.regnum);
        // The Addr constructor copies VAL for this form as well, but @Reg has no offset, so that
        // value must not be used.
        d.imm = 0;
        return bank(i.ADDR.Reg);
    case Instr::Addr::at_regoffset:
        d.base = static_cast<int32_t>(i.ADDR.Reg.regnum);
        d.imm = i.ADDR.Val.val;
        return bank(i.ADDR.Reg);
    case Instr::Addr::addrtype_n: break;
    }
    return false;
}

// The register numbers of REG, integer (g) or float (f) by position.
void decode_registers(Instr& i, const char* kinds) {
    // Each letter describes the register at its position: "gff" reads REG[0].g, REG[1].f and
    // REG[2].f. REG holds unions, so a wrong letter reads the wrong member, and the string may
    // have at most three letters, the size of decoded.reg.
    for (int k = 0; kinds[k] != '\0'; ++k)
        i.decoded.reg[k] = kinds[k] == 'g' ? i.REG[k].g.regnum : i.REG[k].f.regnum;
}

// Every integer register operand among the first n is a bank register.
bool banked(const Instr& i, const char* kinds) {
    // Float registers never disqualify a statement, and an empty string yields true, which lets a
    // jump depend on its address alone.
    for (int k = 0; kinds[k] != '\0'; ++k)
        if (kinds[k] == 'g' && !bank(i.REG[k].g)) return false;
    return true;
}

// The handler `h` when the registers are all bank registers, else generic.
void decode_as(Instr& i, Handler h, const char* kinds) {
    decode_registers(i, kinds);
    // One special register is enough to lose the fast form: a move that names sp gets generic and
    // is run through exec.
    i.decoded.handler = banked(i, kinds) ? h : Handler::generic;
}

// The handler of the statement's domain: integer registers `ints`, or float
// registers `floats`.
void decode_domain(Instr& i, bool fltdomain, Handler int_form, const char* ints, Handler flt_form,
                   const char* floats) {
    if (fltdomain)
        decode_as(i, flt_form, floats);
    else
        decode_as(i, int_form, ints);
}

// The shapes of opcodes.def.
void decode_int_rr(Instr& i, Handler h) { decode_as(i, h, "ggg"); }
void decode_int_ri(Instr& i, Handler h) {
    // Unit conversion happens once, at build time: 2w with 8-byte words is stored as 16, so the
    // loop needs no label.
    i.decoded.imm = i.VAL.value();
    decode_as(i, h, "gg");
}
// With float registers only, banked cannot fail, so these statements always keep handler h.
void decode_flt_rr(Instr& i, Handler h) { decode_as(i, h, "fff"); }
void decode_flt_ri(Instr& i, Handler h) {
    i.decoded.fimm = i.IMMFLOAT.value;
    decode_as(i, h, "ff");
}
void decode_cmp_rr(Instr& i, Handler h) { decode_as(i, h, "gff"); }
void decode_cmp_ri(Instr& i, Handler h) {
    i.decoded.fimm = i.IMMFLOAT.value;
    decode_as(i, h, "gf");
}
// Ignores the handler it is given, so generic stays in place and execution reaches run_shape_none,
// which raises the error.
void decode_none(Instr&, Handler) {}

// A memory access of a load or store: the handler of its domain when the
// register and the address's base are bank registers.
// decode_as for a statement with an address operand, whose base must be a
// bank register too.
void decode_with_address(Instr& i, Handler h, const char* kinds) {
    // The order counts: decode_as sets the handler, and the address may then replace it with
    // generic. The other way round, decode_as would overwrite that.
    decode_as(i, h, kinds);
    if (!decode_address(i)) i.decoded.handler = Handler::generic;
}

// A memory access of a load or store: the handler of its domain.
void decode_access(Instr& i, bool fltdomain, Handler int_form, Handler flt_form) {
    decode_with_address(i, fltdomain ? flt_form : int_form, fltdomain ? "f" : "g");
}

}  // namespace

void ops::division_by_zero(const Instr& in) {
    throw MsgExc(__FILE__, __LINE__, in.lineno) << "integer division by zero";
}

// ---------------------------------------------------------------------------
// Data movement

Op_move::Op_move(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    decode_domain(*this, fltdomain, Handler::move_int, "gg", Handler::move_flt, "ff");
}

// The general path, for moves whose decoding gave generic because an operand is a special
// register.
void Op_move::run(BaseCPU* cpu, BaseMemory* mem) const { TARVO_RUN_IN_DOMAIN(move); }

namespace {

// The address limits of a load or store: those of the register it moves.
void check_load_address(const Instr& i, bool fltdomain) {
    // check_value lets @Reg and a missing address pass, so loads of an immediate can go through
    // here too.
    if (fltdomain)
        i.ADDR.check_value(i.lineno, cpu->ld_freg_regoffset_range, cpu->ld_freg_addr_max());
    else
        i.ADDR.check_value(i.lineno, cpu->ld_ireg_regoffset_range, cpu->ld_ireg_addr_max());
}

}  // namespace

Op_load::Op_load(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    check_load_address(*this, fltdomain);
    // A load without an address operand loads its immediate, the float or the integer one
    // according to the domain.
    if (ADDR.addrtype != Addr::addrtype_n) {
        decode_access(*this, fltdomain, Handler::load_int, Handler::load_flt);
    } else if (fltdomain) {
        decoded.fimm = IMMFLOAT.value;
        decode_as(*this, Handler::load_immediate_flt, "f");
    } else {
        decoded.imm = VAL.value();
        decode_as(*this, Handler::load_immediate_int, "g");
    }
}

void Op_load::run(BaseCPU* cpu, BaseMemory* mem) const {
    if (ADDR.addrtype == Addr::addrtype_n) {
        TARVO_RUN_IN_DOMAIN(load_immediate);
    } else {
        TARVO_RUN_IN_DOMAIN(load);
    }
}

Op_store::Op_store(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    check_load_address(*this, fltdomain);
    decode_access(*this, fltdomain, Handler::store_int, Handler::store_flt);
}

void Op_store::run(BaseCPU* cpu, BaseMemory* mem) const {
    // The string literal is never null, so it leaves the condition as it is and just adds text to
    // the failure message.
    assert(ADDR.addrtype != Addr::addrtype_n && "!Instr::Addr::addrtype_n");
    TARVO_RUN_IN_DOMAIN(store);
}

Op_push::Op_push(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    decode_domain(*this, fltdomain, Handler::push_int, "g", Handler::push_flt, "f");
}

void Op_push::run(BaseCPU* cpu, BaseMemory* mem) const { TARVO_RUN_IN_DOMAIN(push); }

Op_pop::Op_pop(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    decode_domain(*this, fltdomain, Handler::pop_int, "g", Handler::pop_flt, "f");
}

void Op_pop::run(BaseCPU* cpu, BaseMemory* mem) const { TARVO_RUN_IN_DOMAIN(pop); }

// ---------------------------------------------------------------------------
// Control flow and conversion

Op_call_jump::Op_call_jump(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    ADDR.check_value(lineno, cpu->jumpcall_regoffset_range, cpu->jumpcall_addr_max());
    // Only jump is decoded; call keeps the generic handler and raises the unimplemented error in
    // run. The register string is empty because a jump's one register, if it has any, is the base
    // of its address.
    if (op == jump)
        decode_with_address(*this,
                            ADDR.addrtype == Addr::at_value ? Handler::jump_to : Handler::jump, "");
}

void Op_call_jump::run(BaseCPU* cpu, BaseMemory* mem) const {
    // Registers are read at execution, so a jump through ra goes where ra points at that moment.
    // The loop has already advanced pc, and this replaces that value.
    if (op == jump)
        cpu->PC(static_cast<ssize_t>(ADDR.resolve(cpu)));
    else
        Instr::run(cpu, mem);
}

Op_return_::Op_return_(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    decoded.handler = Handler::return_;
}

// The loop's return_ handler does the work. Through exec, this statement would do no more than end
// a pending output line in runpre.
void Op_return_::run(BaseCPU*, BaseMemory*) const {}

Op_if_::Op_if_(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    ADDR.check_value(lineno, cpu->ld_ireg_regoffset_range, cpu->ld_ireg_addr_max());
    const bool fixed = ADDR.addrtype == Addr::at_value;
    // Two choices make four handlers: ifz with a fixed address takes ifz_to, ifnz through a
    // register takes ifnz. decode_with_address still falls back to generic if the tested register
    // or the base is special.
    const Handler h = op == ifz ? (fixed ? Handler::ifz_to : Handler::ifz)
                                : (fixed ? Handler::ifnz_to : Handler::ifnz);
    decode_with_address(*this, h, "g");
}

void Op_if_::run(BaseCPU* cpu, BaseMemory* mem) const {
    ops::GeneralView m{cpu, mem, *this};
    // The address is resolved only when the branch is taken; otherwise pc stays at the next
    // instruction, to which the loop has already advanced it.
    if (ops::branch_taken(m, op)) cpu->PC(static_cast<ssize_t>(ADDR.resolve(cpu)));
}

Op_conv::Op_conv(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    // The two conversions hold their operands in opposite order: f2int has the integer register
    // first, i2float the float register. The opcode therefore decides which union member may be
    // read at each position.
    const IReg& ireg = (op == f2int ? REG[0] : REG[1]).g;
    const FReg& freg = (op == f2int ? REG[1] : REG[0]).f;
    // special has to be tested as well as the number, since sp carries regnum 0 and could pass as
    // r0.
    if (ireg.special != IReg::R || !cpu->test_iregnum(ireg.regnum))
        throw MsgExc(__FILE__, __LINE__, lineno) << "invalid general purpose register " << ireg;
    if (!cpu->test_fregnum(freg.regnum))
        throw MsgExc(__FILE__, __LINE__, lineno) << "invalid floating point register " << freg;
}

void Op_conv::run(BaseCPU* cpu, BaseMemory* mem) const { Instr::run(cpu, mem); }

// ---------------------------------------------------------------------------
// Output

const std::string Op_emit::OUTPUT = "OUTPUT ";
const std::string Op_emit::SEP = " ";
// This pointer is the state of the output line and is compared by address, so it must point at one
// of these two objects, not at a copy with the same text. Starting at OUTPUT means no line is
// open.
const std::string* Op_emit::prefix = &Op_emit::OUTPUT;
int Op_emit::floatprecision = Op_emit::DEFAULTPRECISION;

Op_emit::Op_emit(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain), regcount(regs) {
    // regs leaves out the base register, which the Addr constructor removed, so both @Addr and
    // @Offset(Reg) arrive here with 2: the offset and length registers.
    if (regs > 1)
        ADDR.check_value(lineno, cpu->emit_regoffset_reg_reg_range, cpu->emit_addr_reg_reg_max());
    decoded.handler = Handler::emit;
}

// A pending line stays open across consecutive emits.
void Op_emit::runpre(BaseCPU*, BaseMemory*) const {}

bool Op_emit::end_line() {
    // The line counts as closed even if the write below fails, so a later flush does not try to
    // end it again.
    prefix = &OUTPUT;
    // The result is kept until after the flush, so output already accepted goes out before the
    // caller raises the limit's error.
    const bool whole = output::put('\n');
    output::flush();
    return whole;
}

void Instr::end_output_line() const {
    if (!Op_emit::end_line()) throw output::limit_reached(__FILE__, __LINE__, lineno);
}

void Op_emit::setprecision(int decimals) { floatprecision = decimals; }

namespace {

bool put_prefix() {
    // The pointer is saved because it is switched to SEP before the write. Emitting 3 and then 4
    // gives "OUTPUT 3 4", with the line end left to the next other instruction or to flush.
    const std::string* p = Op_emit::prefix;
    Op_emit::prefix = &Op_emit::SEP;
    return output::write(p->data(), p->size());
}

// Decimal, minimal digits, '-' for negative values.
bool put_int(ssize_t v) {
    // Filled from the back, since division yields the lowest digit first. The longest 64-bit value
    // needs 19 digits and a sign, so 24 bytes suffice.
    char buf[24];
    char* p = buf + sizeof buf;
    // Negating as unsigned also works for the smallest value: -2^63 becomes 2^63, which a signed
    // negation could not represent.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The body runs at least once, so zero prints as "0" rather than as nothing.
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    return output::write(p, static_cast<size_t>(buf + sizeof buf - p));
}

// Fixed notation with floatprecision decimals, byte for byte what a standard
// stream writes with `fixed` and that precision (a negative precision means
// six decimals there too).
bool put_float(double x) {
    const int decimals = Op_emit::floatprecision < 0 ? 6 : Op_emit::floatprecision;
    return output::put_fixed(x, decimals);
}

}  // namespace

void Op_emit::run(BaseCPU* cpu, BaseMemory* mem) const {
    if (!write_item(cpu, mem)) throw output::limit_reached(__FILE__, __LINE__, lineno);
}

bool Op_emit::write_item(BaseCPU* cpu, BaseMemory* mem) const {
    if (regcount == 1) {
        if (!put_prefix()) return false;
        return fltdomain ? put_float(cpu->F(REG[0].f)) : put_int(cpu->R(REG[0].g));
    }

    // emit @Addr Roffset Rlength: the bytes of a string, between colons.
    const ssize_t off = cpu->R(REG[0].g);
    // Both operands are checked before anything is written, so a refused offset or length leaves
    // the output line as it was.
    if (off < 0)
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "emit str OFFSET length with OFFSET<0 (" << off << ")";
    ssize_t len = cpu->R(REG[1].g);
    if (len < 0)
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "emit str offset LENGTH with LENGTH<0 (" << len << ")";
    // Returns before put_prefix, which would otherwise open a line or add a separator with nothing
    // after it.
    if (len == 0) return true;  // an empty string is no item at all

    if (!put_prefix() || !output::put(QUOTE)) return false;
    // The offset counts bytes from the address: @100 with offset 4 and length 3 prints bytes 104,
    // 105 and 106.
    size_t a = ADDR.resolve(cpu) + static_cast<size_t>(off);
    for (; len > 0; --len, ++a) {
        const char ch = static_cast<char>(mem->byte(a));
        // Bytes from 0x80 up are refused whether char is signed (negative, below 0x20) or unsigned
        // (above 0x7e). The test runs per byte, so the opening quote and earlier characters are
        // already written when it throws, and the line is still open.
        if (ch < 0x20 || ch > 0x7e)
            throw MsgExc(__FILE__, __LINE__, lineno)
                << "emit str offset length has an non-printable character value ("
                << alphabetencoding::string(ch) << " @" << a << ")";
        if (!output::put(ch)) return false;
    }
    return output::put(QUOTE);
}

// ---------------------------------------------------------------------------
// Random numbers

gsl_rng* Op_rand::rng = gsl_rng_alloc(gsl_rng_taus2);
uint64_t Op_rand::count = 0;

// Decodes nothing, so the handler remains generic and the loop reaches run through exec.
Op_rand::Op_rand(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain), regcount(regs) {}

void Op_rand::run(BaseCPU* cpu, BaseMemory*) const {
    // Every execution draws exactly one number, strictly between 0 and 1, before the form is
    // considered. The position in the random sequence thus depends on how many rands have run, not
    // on their kinds.
    const double x = gsl_rng_uniform_pos(rng);
    ++count;
    if (regcount == 3) {  // an integer of [lo, hi]
        const ssize_t lo = cpu->R(REG[1].g);
        const ssize_t hi = cpu->R(REG[2].g);
        // The +1 makes hi reachable: for lo -2 and hi 3 the span is 6, and x = 0.99 gives 3.94,
        // which floors to 3.
        const double span = static_cast<double>(hi - lo + 1);
        // std::floor is needed for negative ranges because the cast alone truncates toward zero.
        // With lo -2, span 6 and x = 0.1 the sum is -1.4: floor gives -2, truncation would give -1
        // and make -2 too rare.
        cpu->R(REG[0].g, static_cast<ssize_t>(std::floor(span * x + static_cast<double>(lo))));
    } else if (fltdomain) {
        cpu->F(REG[0].f, x);
    } else {
        cpu->R(REG[0].g, x < 0.5 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Arithmetic, comparison and logic

Op_ui_chs::Op_ui_chs(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    decode_domain(*this, fltdomain, Handler::chs_int, "gg", Handler::chs_flt, "ff");
}

void Op_ui_chs::run(BaseCPU* cpu, BaseMemory* mem) const { TARVO_RUN_IN_DOMAIN(chs); }

namespace {

// F is unused, but keeping it lets OPCODE_OP call the run function of any shape in the same way.
template <class F>
void run_shape_none(const Instr& in, BaseCPU* cpu, BaseMemory* mem) {
    // The qualified name switches off virtual dispatch. A plain in.run() would call the derived
    // run, which leads straight back here without end.
    in.Instr::run(cpu, mem);
}
// Makes the general-path function of one shape: run_shape_int_rr<F> wraps the statement in a
// GeneralView and passes it to ops::shape_int_rr<F>.
#define TARVO_RUN_SHAPE(shape)                                               \
    template <class F>                                                       \
    void run_shape_##shape(const Instr& in, BaseCPU* cpu, BaseMemory* mem) { \
        ops::GeneralView m{cpu, mem, in};                                    \
        ops::shape_##shape<F>(m);                                            \
    }
TARVO_RUN_SHAPE(int_rr)
TARVO_RUN_SHAPE(int_ri)
TARVO_RUN_SHAPE(flt_rr)
TARVO_RUN_SHAPE(flt_ri)
TARVO_RUN_SHAPE(cmp_rr)
TARVO_RUN_SHAPE(cmp_ri)
#undef TARVO_RUN_SHAPE

}  // namespace

// Defines constructor and run for each generated operation. The shape name selects both decode_
// and run_shape_, so a new shape needs both. The base constructor finishes its immediate check
// before decoding starts.
#define OPCODE_OP(code, name, base, shape, fn)                                  \
    Op_##name::Op_##name(int yylineno, int regs, const Instr& cur, opcode_e op) \
        : base(yylineno, regs, cur, op) {                                       \
        decode_##shape(*this, Handler::op_##name);                              \
    }                                                                           \
    void Op_##name::run(BaseCPU* cpu, BaseMemory* mem) const {                  \
        run_shape_##shape<ops::fn_##fn>(*this, cpu, mem);                       \
    }
#include "opcodes.def"

// ---------------------------------------------------------------------------
// The factory

namespace {

// Every code from 0 to 84 stands in the table exactly once.
constexpr bool codes_complete() {
    // Counts each code at compile time: a repeated code leaves 2 and a gap leaves 0, and either
    // fails the assertion. A code beyond the array also stops the build, since constant evaluation
    // rejects the access.
    int seen[Instr::opcodes] = {};
#define OPCODE_DATA(code, name) ++seen[code];
#define OPCODE_CLASS(code, name, cls, flag) ++seen[code];
#define OPCODE_OP(code, name, base, shape, fn) ++seen[code];
#include "opcodes.def"
    for (int n : seen)
        if (n != 1) return false;
    return true;
}
static_assert(codes_complete(), "opcodes.def lists every code from 0 to 84 once");

}  // namespace

Instr* make_operation(Instr::opcode_e op, int yylineno, int regi, const Instr& cur,
                      bool reg0float) {
// The flag of an OPCODE_CLASS line is pasted onto this prefix: flt appends reg0float to the
// constructor's arguments, nof appends nothing. One case pattern thus serves both kinds of class.
#define TARVO_ARGS_flt , reg0float
#define TARVO_ARGS_nof
    // clang-format off
    switch (op) {
// The caller owns the returned object and can delete it through Instr*, whose destructor is
// virtual. If a check in the constructor throws, the new expression frees the memory itself.
#define OPCODE_CLASS(code, name, cls, flag) \
    case Instr::name: return new cls(yylineno, regi, cur, op TARVO_ARGS_##flag);
#define OPCODE_OP(code, name, base, shape, fn) \
    case Instr::name: return new Op_##name(yylineno, regi, cur, op);
#include "opcodes.def"
    // Data codes have no case above and fall through to the error below.
    default: break;
    }
    // clang-format on
#undef TARVO_ARGS_flt
#undef TARVO_ARGS_nof
    throw MsgExc(__FILE__, __LINE__, yylineno - 1)
        << "no operation class for opcode " << static_cast<int>(op);
}

}  // namespace tarvo::instr

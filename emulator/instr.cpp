/*
 * Builds and executes the instructions of an emulated CPU. Operand text becomes IReg, FReg, Value
 * and ImmFloat objects, which gather in an Instr record; make_operation copies that record into an
 * object of the class belonging to the opcode. Constructors check operands against the global cpu,
 * so it has to be configured before parsing starts. The run methods then work on the registers of
 * the BaseCPU and the bytes of the BaseMemory handed to them. Emit instructions share a static
 * prefix that tells whether an item opens an output line or continues one.
 */
#include "instr.hpp"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "alphabetencoding.hpp"
#include "machine.hpp"
#include "memory.hpp"
#include "output.hpp"

namespace tarvo::instr {

// ---------------------------------------------------------------------------
// Register operands

IReg::IReg(instructions_terminal_t keyword) : regnum(0) {
    // For these registers only special tells them apart; regnum stays 0, so code that uses the
    // number has to look at special first.
    switch (keyword) {
    case ::sp: special = SP; break;
    case ::ra: special = RA; break;
    case ::pc: special = PC; break;
    case ::fp: special = FP; break;
    default:
        throw MsgExc(__FILE__, __LINE__, yylineno)
            << "invalid specialized register " << instructions_name(keyword) << " in this build";
    }
}

// Skips one letter and reads the number behind it: r12 gives regnum 12. The letter is not compared
// with anything here, so the caller has to pass text that is known to name an integer register.
IReg::IReg(std::istream& text) {
    char letter;
    text >> letter >> regnum;
    if (!cpu->test_iregnum(regnum))
        throw MsgExc(__FILE__, __LINE__, yylineno) << "invalid general purpose register " << *this;
}

FReg::FReg(std::istream& text) {
    char letter;
    text >> letter >> regnum;
    if (!cpu->test_fregnum(regnum))
        throw MsgExc(__FILE__, __LINE__, yylineno) << "invalid floating point register " << *this;
}

std::ostream& operator<<(std::ostream& os, const IReg& r) {
    switch (r.special) {
    case IReg::R: return os << 'r' << r.regnum;
    case IReg::PC: return os << "pc";
    case IReg::SP: return os << "sp";
    case IReg::FP: return os << "fp";
    case IReg::RA: return os << "ra";
    }
    return os << "?special" << r.special;
}

std::ostream& operator<<(std::ostream& os, const FReg& r) { return os << 'f' << r.regnum; }

// ---------------------------------------------------------------------------
// Literals

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Bytes in one unit of a size letter; 0 for a letter that names no unit.
unsigned unit_bytes(char label) {
    // The sizes of w, f and i belong to the configured cpu, so one literal can mean different byte
    // counts: 3w is 12 bytes when words have four bytes.
    switch (label) {
    case 'b': return 1;
    case 'w': return cpu->wordbytes;
    case 'f': return cpu->floatbytes;
    case 'i': return cpu->codebytes;
    }
    return 0;
}

}  // namespace

Value::Value(unsigned base, std::istream& text, char label)
    : base(base), label(lower(label)), val(0) {
    const int64_t radix = base;
    char c;
    // Each digit moves the earlier ones up by one place: ff in base 16 gives 15, then 15 * 16 + 15
    // = 255. Letters of either case count from 10 upward.
    while (text >> c) {
        const int64_t d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : lower(c) - 'a' + 10;
        // The builtins report an overflow and store the wrapped result, where plain signed
        // arithmetic would be undefined. The flag is only set in this loop, so later digits cannot
        // clear it.
        if (__builtin_mul_overflow(val, radix, &val) || __builtin_add_overflow(val, d, &val))
            out_of_range = true;
    }
    check_units();
}

Value::Value(std::istream& text, char label) : base(10), label(lower(label)) {
    // Extraction also fails for a number too large for val, so an oversized decimal literal ends
    // up with the same mark as an oversized one in another base.
    if (!(text >> val)) out_of_range = true;
    check_units();
}

Value::Value(ssize_t val, char label) : base(10), label(lower(label)), val(val) { check_units(); }

// The value is already a count of bytes, so there is no product that could overflow and no need
// for check_units.
Value::Value(ssize_t val) : base(10), label('b'), val(val) {}

// The count of bytes must fit in 64 bits as well as the count of units.
void Value::check_units() {
    int64_t bytes;
    // Only the overflow matters here and the product is dropped. A letter without a unit
    // multiplies by 0 and passes; value_in_units is where it gets refused.
    if (__builtin_mul_overflow(val, static_cast<int64_t>(unit_bytes(label)), &bytes))
        out_of_range = true;
}

ssize_t Value::value_in_units() const {
    if (out_of_range)
        // Instructions refuse such a literal when they are built, with their
        // own line; what reaches here is a data or init line, whose end of
        // line the scanner has already counted.
        throw MsgExc(__FILE__, __LINE__, yylineno - 1) << "integer literal out of range";
    // The range was tested first, so the product below is known to fit. An unknown letter ends the
    // whole process instead of raising an exception.
    const unsigned unit = unit_bytes(label);
    if (unit == 0) {
        std::cerr << "invalid label for immediate value '" << label << "'" << std::endl;
        std::exit(1);
    }
    // The multiplication is done unsigned because unit is unsigned; wrapping modulo 2^64 still
    // gives the right signed result. For -2 and a unit of 4 the cast back yields -8.
    return static_cast<ssize_t>(static_cast<uint64_t>(val) * unit);
}

ImmFloat::ImmFloat(std::istream& text) { text >> value; }

std::ostream& operator<<(std::ostream& os, const Value& v) { return os << '#' << v.value(); }

std::ostream& operator<<(std::ostream& os, const ImmFloat& f) { return os << '#' << f.value; }

// ---------------------------------------------------------------------------
// Addresses

namespace {

// A literal converted to bytes; an out-of-range literal stays marked.
Value in_bytes(const Value& v) {
    // Converting a marked literal could raise the error here, with the line number meant for data
    // lines. Passing the mark on lets the Instr constructor find it in ADDR.Val and report its own
    // line.
    if (!v.out_of_range) return Value(v.value());
    Value marked(v.val);
    marked.out_of_range = true;
    return marked;
}

}  // namespace

Instr::Addr::Addr(addrtype_e t, Instr& i, int& regi) : addrtype(t) {
    // The address register is the last one collected. Lowering the caller's regi takes it out of
    // the operand count: with regi 2, Reg becomes REG[1] and regi 1 remains for the instruction's
    // own registers.
    assert((t == at_reg || t == at_regoffset) && regi > 0);
    --regi;
    Reg = i.REG[regi].g;
    Val = in_bytes(i.VAL);
}

Instr::Addr::Addr(addrtype_e t, Instr& i) : addrtype(t), Val(in_bytes(i.VAL)) {
    assert(t == at_value);
}

// The sum is unsigned, so a negative offset works by wrapping: a register holding 100 and an
// offset of -8 give 92. The address is worked out on every call, since the register may have
// changed between two executions.
size_t Instr::Addr::resolve(const BaseCPU* cpu) const {
    switch (addrtype) {
    case at_reg: return static_cast<size_t>(cpu->R(Reg));
    case at_regoffset:
        return static_cast<size_t>(cpu->R(Reg)) + static_cast<size_t>(Val.value());
    case at_value: return static_cast<size_t>(Val.value());
    case addrtype_n: break;
    }
    assert(!"Instr::Addr::resolve with addrtype invalid");
    return 0;
}

std::ostream& operator<<(std::ostream& os, const Instr::Addr& a) {
    switch (a.addrtype) {
    // in_bytes leaves the label at 'b' whatever unit the source used, so an address written as 3w
    // prints as @12b with four-byte words.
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
    // The operands come from cur by copying, so the parser's record can be reused for the next
    // instruction. The line is one less than the scanner's counter: a yylineno of 12 is stored as
    // 11.
    this->op = op;
    lineno = yylineno - 1;
    // Both literals are tested because an address keeps its own converted copy in ADDR.Val.
    // Derived constructors run after this test, so they can call value() on VAL without meeting a
    // marked literal.
    if (VAL.out_of_range || ADDR.Val.out_of_range)
        throw MsgExc(__FILE__, __LINE__, lineno) << "integer literal out of range";
}

// Ignores the register count. It gives derived classes one argument list to forward, whether or
// not the count matters to them.
Instr::Instr(int yylineno, int, const Instr& cur, opcode_e op) : Instr(yylineno, cur, op) {}

void Instr::run(BaseCPU*, BaseMemory*) const {
    // Reached when a class does not override run, and by explicit calls such as the one in
    // shape_none. The line number is part of the message because the failure shows only when the
    // instruction is executed.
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
    // The limit applies to bytes, not to the number as written: 3w counts as 12 with four-byte
    // words.
    const ssize_t v = VAL.value();
    if (!cpu->test_op_rd_rx_imm_range(static_cast<unsigned>(v)))
        throw MsgExc(__FILE__, __LINE__, lineno) << "immediate integer value outside of valid range "
                                                 << v;
}

Op_check_intbin_posimmword::Op_check_intbin_posimmword(int yylineno, int regs, const Instr& cur,
                                                       opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    const ssize_t v = VAL.value();
    // With four-byte words 0 to 4294967295 is accepted, so a bit pattern with its top bit set can
    // be written as a positive number, while -1 is refused.
    if (v < 0 || static_cast<uint64_t>(v) > cpu->max_unsigned_word())
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "immediate integer value outside of [0,~0] word range " << v;
}

Op_check_fltbin_immediate::Op_check_fltbin_immediate(int yylineno, int regs, const Instr& cur,
                                                     opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    if (!cpu->test_op_fd_fx_imm_range(IMMFLOAT.value))
        throw MsgExc(__FILE__, __LINE__, lineno) << "immediate float value outside of valid range "
                                                 << IMMFLOAT.value;
}

// ---------------------------------------------------------------------------
// Data movement

Op_move::Op_move(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {}

void Op_move::run(BaseCPU* cpu, BaseMemory*) const {
    // F and R read a register when given one argument and write it when given two. Load, store,
    // push and pop choose between the banks with their own fltdomain in the same way.
    if (fltdomain)
        cpu->F(REG[0].f, cpu->F(REG[1].f));
    else
        cpu->R(REG[0].g, cpu->R(REG[1].g));
}

namespace {

// The address limits of a load or store: those of the register it moves.
void check_load_address(const Instr& i, bool fltdomain) {
    if (fltdomain)
        i.ADDR.check_value(i.lineno, cpu->ld_freg_regoffset_range, cpu->ld_freg_addr_max());
    else
        i.ADDR.check_value(i.lineno, cpu->ld_ireg_regoffset_range, cpu->ld_ireg_addr_max());
}

}  // namespace

Op_load::Op_load(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    // Limits on the written address or offset are checked once, when the instruction is built. The
    // sum of register and offset is known only in run, where resolve forms it.
    check_load_address(*this, fltdomain);
}

void Op_load::run(BaseCPU* cpu, BaseMemory* mem) const {
    // No address means the operand is a literal, and the memory is not touched. IMMFLOAT or VAL
    // holds it, depending on the bank of the destination.
    if (ADDR.addrtype == Addr::addrtype_n) {  // an immediate
        if (fltdomain)
            cpu->F(REG[0].f, IMMFLOAT.value);
        else
            cpu->R(REG[0].g, VAL.value());
        return;
    }
    const size_t a = ADDR.resolve(cpu);
    if (fltdomain)
        cpu->F(REG[0].f, mem->float_(a));
    else
        cpu->R(REG[0].g, mem->word(a));
}

Op_store::Op_store(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {
    check_load_address(*this, fltdomain);
}

void Op_store::run(BaseCPU* cpu, BaseMemory* mem) const {
    // Unlike a load, a store has no immediate form: it needs an address to write to.
    assert(ADDR.addrtype != Addr::addrtype_n && "!Instr::Addr::addrtype_n");
    const size_t a = ADDR.resolve(cpu);
    if (fltdomain)
        mem->float_(a, cpu->F(REG[0].f));
    else
        mem->word(a, cpu->R(REG[0].g));
}

Op_push::Op_push(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {}

// sp is lowered before the register is read: push sp stores the lowered sp.
void Op_push::run(BaseCPU* cpu, BaseMemory* mem) const {
    // The stack grows downward and sp points at the item pushed last. With sp at 1000 and
    // four-byte words, a push writes at 996 and leaves sp there.
    if (fltdomain) {
        cpu->SP(cpu->SP() - static_cast<ssize_t>(mem->floatsize()));
        mem->float_(static_cast<size_t>(cpu->SP()), cpu->F(REG[0].f));
    } else {
        cpu->SP(cpu->SP() - static_cast<ssize_t>(mem->wordsize()));
        const ssize_t v = cpu->R(REG[0].g);
        mem->word(static_cast<size_t>(cpu->SP()), v);
    }
}

Op_pop::Op_pop(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {}

// The register is loaded before sp is raised: pop sp leaves the loaded value
// plus one word.
void Op_pop::run(BaseCPU* cpu, BaseMemory* mem) const {
    // Mirrors the push: with sp at 996 the word at 996 is read and sp goes back to 1000. The size
    // added has to be the one the push subtracted, so a float must be popped as a float.
    if (fltdomain) {
        cpu->F(REG[0].f, mem->float_(static_cast<size_t>(cpu->SP())));
        cpu->SP(cpu->SP() + static_cast<ssize_t>(mem->floatsize()));
    } else {
        cpu->R(REG[0].g, mem->word(static_cast<size_t>(cpu->SP())));
        cpu->SP(cpu->SP() + static_cast<ssize_t>(mem->wordsize()));
    }
}

// ---------------------------------------------------------------------------
// Control flow and conversion

Op_call_jump::Op_call_jump(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    ADDR.check_value(lineno, cpu->jumpcall_regoffset_range, cpu->jumpcall_addr_max());
}

void Op_call_jump::run(BaseCPU* cpu, BaseMemory* mem) const {
    // Writing pc is all a jump does. BaseCPU::run_loop compares pc with the address it had
    // prepared and continues at the new one.
    if (op == jump)
        cpu->PC(static_cast<ssize_t>(ADDR.resolve(cpu)));
    else
        Instr::run(cpu, mem);
}

Op_return_::Op_return_(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {}

// Does nothing itself: run_loop looks at the opcode after execution and leaves the loop when it is
// return_.
void Op_return_::run(BaseCPU*, BaseMemory*) const {}

Op_if_::Op_if_(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    // A conditional jump names one integer register and an address, as an integer load does, so it
    // shares the load's limits rather than those of jump and call.
    ADDR.check_value(lineno, cpu->ld_ireg_regoffset_range, cpu->ld_ireg_addr_max());
}

void Op_if_::run(BaseCPU* cpu, BaseMemory*) const {  // a bank register and a fixed target
    const int* const cell = cpu->word_cell(REG[0].g);
    // The shortcut below uses the raw number in ADDR.Val.val, which is the target only for a fixed
    // address counted in bytes. A null cell means the register is not in the bank, so its value
    // has to be read through the CPU.
    if (!cell || ADDR.addrtype != Addr::at_value || !ADDR.Val.in_bytes()) return run_general(cpu);
    // When the condition fails pc is left alone; run_loop has already set it to the following
    // instruction.
    if ((op == ifz && *cell == 0) || (op == ifnz && *cell != 0)) cpu->PC(ADDR.Val.val);
}

Op_conv::Op_conv(int yylineno, int regs, const Instr& cur, opcode_e op)
    : Instr(yylineno, regs, cur, op) {
    // The destination is REG[0] in both directions, so which slot holds the integer register
    // depends on the opcode: the first for f2int, the second otherwise.
    const IReg& ireg = (op == f2int ? REG[0] : REG[1]).g;
    const FReg& freg = (op == f2int ? REG[1] : REG[0]).f;
    // special is tested as well as the number because sp, ra, pc and fp carry regnum 0 and could
    // otherwise pass as r0.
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
// Shared by all emit instructions, so the state of the line survives from one to the next:
// emitting 5 and then -3 gives "OUTPUT 5 -3" on one line.
const std::string* Op_emit::prefix = &Op_emit::OUTPUT;
int Op_emit::floatprecision = Op_emit::DEFAULTPRECISION;

Op_emit::Op_emit(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain), regcount(regs) {
    if (regs > 1)
        ADDR.check_value(lineno, cpu->emit_regoffset_reg_reg_range, cpu->emit_addr_reg_reg_max());
}

// A pending line stays open across consecutive emits.
void Op_emit::runpre(BaseCPU*, BaseMemory*) const {}

bool Op_emit::end_line() {
    // The prefix is reset even if the newline does not fit within the output limit. The result of
    // put is kept until after the flush, so what was buffered goes out in either case.
    prefix = &OUTPUT;
    const bool whole = output::put('\n');
    output::flush();
    return whole;
}

void Instr::end_output_line() const {
    if (!Op_emit::end_line())
        throw output::limit_reached(__FILE__, __LINE__, lineno);
}

void Op_emit::setprecision(int decimals) { floatprecision = decimals; }

namespace {

bool put_prefix() {
    // The pointer moves on to the separator before the text is written, so only the first item
    // after end_line gets the OUTPUT prefix.
    const std::string* p = Op_emit::prefix;
    Op_emit::prefix = &Op_emit::SEP;
    return output::write(p->data(), p->size());
}

// Decimal, minimal digits, '-' for negative values.
bool put_int(ssize_t v) {
    // The longest result is 20 characters, 19 digits and a sign, so 24 are enough. Digits are
    // filled in from the end of the buffer: -42 stores 2, then 4, then the sign.
    char buf[24];
    char* p = buf + sizeof buf;
    // Negating in unsigned arithmetic also gives the magnitude of the smallest 64-bit value, for
    // which -v would overflow.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The test comes after the first digit so that zero prints as 0 instead of as nothing.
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
    // A false result from write_item means that the output limit cut the item. Bad operands raise
    // their own MsgExc inside it.
    if (!write_item(cpu, mem))
        throw output::limit_reached(__FILE__, __LINE__, lineno);
}

bool Op_emit::write_item(BaseCPU* cpu, BaseMemory* mem) const {
    if (regcount == 1) {
        if (!put_prefix()) return false;
        return fltdomain ? put_float(cpu->F(REG[0].f)) : put_int(cpu->R(REG[0].g));
    }

    // emit @Addr Roffset Rlength: the bytes of a string, between colons.
    const ssize_t off = cpu->R(REG[0].g);
    if (off < 0)
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "emit str OFFSET length with OFFSET<0 (" << off << ")";
    ssize_t len = cpu->R(REG[1].g);
    if (len < 0)
        throw MsgExc(__FILE__, __LINE__, lineno)
            << "emit str offset LENGTH with LENGTH<0 (" << len << ")";
    // Leaving before put_prefix matters: otherwise a prefix or separator would appear with nothing
    // after it.
    if (len == 0) return true;  // an empty string is no item at all

    if (!put_prefix() || !output::put(QUOTE)) return false;
    // With an address of 100, an offset of 2 and a length of 3, the bytes at 102, 103 and 104 are
    // written.
    size_t a = ADDR.resolve(cpu) + static_cast<size_t>(off);
    for (; len > 0; --len, ++a) {
        const char ch = static_cast<char>(mem->byte(a));
        // Bytes from 0x80 up are refused whether char is signed or not: they are either negative
        // or above 0x7e. Each byte is tested just before it is written, so the characters ahead of
        // a bad one have already been put out.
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

Op_rand::Op_rand(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain), regcount(regs) {}

void Op_rand::run(BaseCPU* cpu, BaseMemory*) const {
    // The draw lies strictly between 0 and 1. Each form of the instruction takes exactly one, so
    // count equals the number of draws made here.
    const double x = gsl_rng_uniform_pos(rng);
    ++count;
    if (regcount == 3) {  // an integer of [lo, hi]
        const ssize_t lo = cpu->R(REG[1].g);
        const ssize_t hi = cpu->R(REG[2].g);
        // Both bounds belong to the range, hence the 1: for 1 to 6 the span is 6, and a draw of
        // 0.5 gives floor(6 * 0.5 + 1) = 4.
        const double span = static_cast<double>(hi - lo + 1);
        // floor is needed for negative bounds. For -3 to -1 a draw of 0.1 gives -2.7, which must
        // become -3; cutting off the fraction would give -2 and make -3 unreachable.
        cpu->R(REG[0].g, static_cast<ssize_t>(std::floor(span * x + static_cast<double>(lo))));
    } else if (fltdomain) {
        cpu->F(REG[0].f, x);
    } else {
        // A coin toss: draws below one half give 1, the others 0.
        cpu->R(REG[0].g, x < 0.5 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Arithmetic, comparison and logic

Op_ui_chs::Op_ui_chs(int yylineno, int regs, const Instr& cur, opcode_e op, bool fltdomain)
    : Instr(yylineno, regs, cur, op), fltdomain(fltdomain) {}

namespace {

// Integer results are exact in 64 bits for 32-bit operands; immediates can be
// wider, so the arithmetic wraps modulo 2^64 rather than overflow. Only the
// low 32 bits reach a register.
ssize_t wrap(uint64_t v) { return static_cast<ssize_t>(v); }
uint64_t u(ssize_t v) { return static_cast<uint64_t>(v); }

ssize_t divisor(const Instr& in, ssize_t b) {
    // Division by zero would be undefined in C++, so it becomes an error that carries the source
    // line. Division and remainder call this before they divide.
    if (b == 0) [[unlikely]]
        throw MsgExc(__FILE__, __LINE__, in.lineno) << "integer division by zero";
    return b;
}

// The functions of the OPCODE_OP lines: i on integers, f on doubles.
struct fn_add {
    // The instruction parameter is there for divisor, which needs the line number. The other
    // functions accept it unused so that the shapes can call them all alike.
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return wrap(u(a) + u(b)); }
    static double f(double a, double b) { return a + b; }
};
struct fn_sub {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return wrap(u(a) - u(b)); }
    static double f(double a, double b) { return a - b; }
};
struct fn_mul {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return wrap(u(a) * u(b)); }
    static double f(double a, double b) { return a * b; }
};
// Truncated toward zero; a / -1 is a negation, which cannot overflow here.
struct fn_div {
    static ssize_t i(const Instr& in, ssize_t a, ssize_t b) {
        // The case of -1 is split off because dividing the smallest 64-bit value by -1 overflows.
        // Otherwise the fraction is dropped: -7 / 2 gives -3.
        return divisor(in, b) == -1 ? wrap(0 - u(a)) : a / b;
    }
    // No zero test is needed here: IEEE division by zero yields an infinity or NaN instead of
    // failing.
    static double f(double a, double b) { return a / b; }
};
// The remainder takes the sign of the dividend.
struct fn_rem {
    static ssize_t i(const Instr& in, ssize_t a, ssize_t b) {
        // Every integer is a multiple of -1, so the answer is 0 without running the division,
        // which could overflow. In the other cases -7 % 2 gives -1.
        return divisor(in, b) == -1 ? 0 : a % b;
    }
};
// Comparisons: signed on integers, ordered IEEE on doubles (NaN is unequal
// to everything, so only neq holds).
struct fn_lt {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return a < b; }
    // Returns bool, not double, because the shape_cmp templates turn the answer into 1 or 0 for an
    // integer register.
    static bool f(double a, double b) { return a < b; }
};
struct fn_lte {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return a <= b; }
    static bool f(double a, double b) { return a <= b; }
};
struct fn_eq {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return a == b; }
    static bool f(double a, double b) { return a == b; }
};
struct fn_neq {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return a != b; }
    static bool f(double a, double b) { return a != b; }
};
struct fn_gt {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return a > b; }
    static bool f(double a, double b) { return a > b; }
};
struct fn_gte {
    static ssize_t i(const Instr&, ssize_t a, ssize_t b) { return a >= b; }
    static bool f(double a, double b) { return a >= b; }
};
// Stands in for the function on table lines that have none; shape_none takes it as F but does not
// use it.
struct fn__ {};

// The operand shapes: REG[0] is the destination, REG[1] the first source, the
// second source is REG[2] or the immediate. Both sources are read before the
// destination is written. The fast path, taken when every register is a
// bank register and the immediate is written in bytes, reaches the cells
// directly and calls nothing; the general one, out of line, reads and writes
// through the CPU.
template <class F>
[[gnu::noinline]] void general_int_rr(const Instr& in, BaseCPU* cpu) {
    const ssize_t a = cpu->R(in.REG[1].g), b = cpu->R(in.REG[2].g);
    cpu->R(in.REG[0].g, F::i(in, a, b));
}
template <class F>
void shape_int_rr(const Instr& in, BaseCPU* cpu, BaseMemory*) {
    // A null cell marks a register outside the bank, and one of them is enough to send the
    // instruction down the general path. The cast to int keeps the low 32 bits: 2147483647 + 1 is
    // stored as -2147483648.
    int* const d = cpu->word_cell(in.REG[0].g);
    const int* const x = cpu->word_cell(in.REG[1].g);
    const int* const y = cpu->word_cell(in.REG[2].g);
    if (d && x && y) [[likely]]
        *d = static_cast<int>(F::i(in, *x, *y));
    else
        general_int_rr<F>(in, cpu);
}
template <class F>
[[gnu::noinline]] void general_int_ri(const Instr& in, BaseCPU* cpu) {
    cpu->R(in.REG[0].g, F::i(in, cpu->R(in.REG[1].g), in.VAL.value()));
}
template <class F>
void shape_int_ri(const Instr& in, BaseCPU* cpu, BaseMemory*) {
    int* const d = cpu->word_cell(in.REG[0].g);
    const int* const x = cpu->word_cell(in.REG[1].g);
    // val is the number as written, which equals the operand only when the unit is a byte. For
    // other units the general path calls value(), which multiplies.
    if (d && x && in.VAL.in_bytes()) [[likely]]
        *d = static_cast<int>(F::i(in, *x, in.VAL.val));
    else
        general_int_ri<F>(in, cpu);
}
template <class F>
[[gnu::noinline]] void general_flt_rr(const Instr& in, BaseCPU* cpu) {
    const double a = cpu->F(in.REG[1].f), b = cpu->F(in.REG[2].f);
    cpu->F(in.REG[0].f, F::f(a, b));
}
template <class F>
void shape_flt_rr(const Instr& in, BaseCPU* cpu, BaseMemory*) {
    double* const d = cpu->float_cell(in.REG[0].f);
    const double* const x = cpu->float_cell(in.REG[1].f);
    const double* const y = cpu->float_cell(in.REG[2].f);
    if (d && x && y) [[likely]]
        *d = F::f(*x, *y);
    else
        general_flt_rr<F>(in, cpu);
}
template <class F>
[[gnu::noinline]] void general_flt_ri(const Instr& in, BaseCPU* cpu) {
    cpu->F(in.REG[0].f, F::f(cpu->F(in.REG[1].f), in.IMMFLOAT.value));
}
template <class F>
void shape_flt_ri(const Instr& in, BaseCPU* cpu, BaseMemory*) {
    double* const d = cpu->float_cell(in.REG[0].f);
    const double* const x = cpu->float_cell(in.REG[1].f);
    if (d && x) [[likely]]
        *d = F::f(*x, in.IMMFLOAT.value);
    else
        general_flt_ri<F>(in, cpu);
}
template <class F>
void shape_cmp_rr(const Instr& in, BaseCPU* cpu, BaseMemory*) {
    // The sources are floating point and the destination is an integer register, so the result is
    // written with R. That call also accepts the special registers as destination.
    const double a = cpu->F(in.REG[1].f), b = cpu->F(in.REG[2].f);
    cpu->R(in.REG[0].g, F::f(a, b) ? 1 : 0);
}
template <class F>
void shape_cmp_ri(const Instr& in, BaseCPU* cpu, BaseMemory*) {
    cpu->R(in.REG[0].g, F::f(cpu->F(in.REG[1].f), in.IMMFLOAT.value) ? 1 : 0);
}
template <class F>
void shape_none(const Instr& in, BaseCPU* cpu, BaseMemory* mem) {
    // The qualified name bypasses virtual dispatch. A plain run call would come back to the
    // override that called this template and recurse without end.
    in.Instr::run(cpu, mem);
}

}  // namespace

void Op_ui_chs::run(BaseCPU* cpu, BaseMemory*) const {
    if (fltdomain)
        cpu->F(REG[0].f, -cpu->F(REG[1].f));  // flips the sign bit: 0.0 gives -0.0
    else
        cpu->R(REG[0].g, wrap(0 - u(cpu->R(REG[1].g))));
}

// Turns each OPCODE_OP line of the table into a run method. A line with shape int_rr and function
// add gets one that calls shape_int_rr<fn_add>. The macros are defined anew before each inclusion
// of the table, so every pass draws different code from the same lines.
#define OPCODE_OP(code, name, base, shape, fn)                    \
    void Op_##name::run(BaseCPU* cpu, BaseMemory* mem) const {    \
        shape_##shape<fn_##fn>(*this, cpu, mem);                  \
    }
#include "opcodes.def"

// ---------------------------------------------------------------------------
// The factory

namespace {

// Every code from 0 to 84 stands in the table exactly once.
constexpr bool codes_complete() {
    // Counts how often each code is listed. A code outside the array makes the constant evaluation
    // fail, so that mistake stops the build too.
    int seen[Instr::opcodes] = {};
#define OPCODE_DATA(code, name) ++seen[code];
#define OPCODE_CLASS(code, name, cls, flag) ++seen[code];
#define OPCODE_OP(code, name, base, shape, fn) ++seen[code];
#include "opcodes.def"
    // A missing code leaves 0 and a repeated one gives 2 or more; both make the assertion below
    // fail.
    for (int n : seen)
        if (n != 1) return false;
    return true;
}
static_assert(codes_complete(), "opcodes.def lists every code from 0 to 84 once");

}  // namespace

Instr* make_operation(Instr::opcode_e op, int yylineno, int regi, const Instr& cur,
                      bool reg0float) {
// The flag column selects one of these two: flt adds reg0float as a fifth constructor argument,
// nof adds nothing. Pasting the flag onto the name lets a single case pattern serve both kinds of
// class.
#define TARVO_ARGS_flt , reg0float
#define TARVO_ARGS_nof
    // Each case returns a new object and leaves it to the caller. The constructors check operands,
    // so this call can also raise their errors.
    switch (op) {
#define OPCODE_CLASS(code, name, cls, flag) \
    case Instr::name: return new cls(yylineno, regi, cur, op TARVO_ARGS_##flag);
#define OPCODE_OP(code, name, base, shape, fn) \
    case Instr::name: return new Op_##name(yylineno, regi, cur, op);
#include "opcodes.def"
    // Codes listed with OPCODE_DATA get no case in this switch and end in the error below.
    default: break;
    }
#undef TARVO_ARGS_flt
#undef TARVO_ARGS_nof
    throw MsgExc(__FILE__, __LINE__, yylineno - 1)
        << "no operation class for opcode " << static_cast<int>(op);
}

// ---------------------------------------------------------------------------
// General paths out of line

[[gnu::noinline]] void Op_if_::run_general(BaseCPU* cpu) const {
    // Handles the special registers and the addresses relative to a register. The target is
    // resolved only when the jump is taken.
    const ssize_t r = cpu->R(REG[0].g);
    if ((op == ifz && r == 0) || (op == ifnz && r != 0))
        cpu->PC(static_cast<ssize_t>(ADDR.resolve(cpu)));
}

}  // namespace tarvo::instr

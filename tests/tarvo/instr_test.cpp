// The instruction model: operands read from token text, their printed forms,
// addresses, the operation classes that the factory builds with their
// construction checks, and what every instruction family does when it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "instr.hpp"
#include "machine.hpp"
#include "memory.hpp"
#include "operands.hpp"
#include "scanner.hpp"
#include "token.hpp"

using namespace tarvo;
using namespace tarvo::instr;

namespace {

using Cpu = machine::CPU<int, float, int>;
using Mem = memory::Memory<int, float, int>;

// A parse record built the way the front end's rule actions build it, in the
// order of the statement's operands.
struct Stmt {
    // The record that the operand methods fill in. make() only reads it, and the built instruction
    // holds its own copy, so one Stmt can be made or executed several times, as the output tests
    // do with their shared emit statements.
    Instr cur;
    // Counts the filled slots of REG and so names the next free one. The setAddr calls that take a
    // base register lower it again, which keeps address registers out of the operand count handed
    // to the factory.
    int regi = 0;
    // Becomes true when the operand that lands in slot 0 is a float register. The factory uses it
    // to choose the float or the integer form of codes that serve both, such as load, store, emit
    // and rand.
    bool reg0float = false;

    Stmt& r(unsigned n) { return ireg(gp(n)); }
    Stmt& ireg(IReg x) {
        cur.REG[regi++].g = x;
        return *this;
    }
    // The test for slot 0 has to come before the increment. A float register in a later slot
    // leaves the flag alone, so f2int with r1 and f2 still counts as a statement whose first
    // operand is an integer register.
    Stmt& f(unsigned n) {
        if (regi == 0) reg0float = true;
        cur.REG[regi++].f = fr(n);
        return *this;
    }
    // Keeps the number as written, together with its unit. The conversion to bytes happens in
    // value(), so imm(3, 'w') stores 3 and reads back as 12.
    Stmt& imm(ssize_t v, char unit = 'b') {
        cur.VAL = Value(v, unit);
        return *this;
    }
    Stmt& fimm(double x) {
        cur.IMMFLOAT.value = x;
        return *this;
    }
    Stmt& at(ssize_t a) {  // @a
        cur.VAL = Value(a, 'b');
        cur.setAddrValue();
        return *this;
    }
    // The base goes through REG like any operand, then setAddrReg moves it into ADDR and steps
    // regi back. Starting from an empty statement, regi goes 0, 1, 0, so the next register again
    // lands in slot 0.
    Stmt& at(IReg base) {  // @base
        ireg(base);
        cur.setAddrReg(regi);
        return *this;
    }
    // VAL has to hold the offset before setAddrRegOffset is called, because that call builds the
    // address from both VAL and the register added last.
    Stmt& at(ssize_t off, IReg base) {  // @off(base)
        cur.VAL = Value(off, 'b');
        ireg(base);
        cur.setAddrRegOffset(regi);
        return *this;
    }
    // The statement stands on `line`; the scanner has counted its newline.
    std::unique_ptr<Instr> make(Instr::opcode_e op, int line = 7) const {
        return std::unique_ptr<Instr>(make_operation(op, line + 1, regi, cur, reg0float));
    }
};

template <typename F>
MsgExc raised(F&& f) {
    try {
        f();
    } catch (const MsgExc& e) {
        return e;
    }
    ADD_FAILURE() << "no MsgExc raised";
    return MsgExc("", 0, 0);
}

// A machine of architecture 'A' (separate banks) or 'B' (overlapping), made
// the machine of the run for the construction checks.
class Machine : public ::testing::Test {
protected:
    // May be called again within a test to change the register counts. The globals must be pointed
    // at the new objects each time, since assigning the unique_ptrs destroys the machine and
    // memory they pointed at before. The stack pointer starts at 8192, one past the last byte, so
    // the first push uses the word at 8188.
    void build(unsigned iregs, unsigned fregs, bool overlap) {
        cpu_ = std::make_unique<Cpu>(iregs, fregs, overlap, 2);
        mem_ = std::make_unique<Mem>(8192);
        tarvo::cpu = cpu_.get();
        tarvo::mem = mem_.get();
        cpu_->SP(8192);
    }
    // The emit prefix and precision are static and outlive a test. Resetting them here keeps a
    // line left open, or a precision set, by one test from changing the output another one
    // expects.
    void SetUp() override {
        build(16, 16, false);
        Op_emit::prefix = &Op_emit::OUTPUT;
        Op_emit::setprecision(Op_emit::DEFAULTPRECISION);
    }
    // The globals are cleared while cpu_ and mem_ still exist; the fixture's members are destroyed
    // only afterwards, so the globals do not point at destroyed objects.
    void TearDown() override {
        tarvo::cpu = nullptr;
        tarvo::mem = nullptr;
    }

    // Builds a new instruction for each call and runs it on the fixture's machine, so an exception
    // seen through exec can come from the construction checks as well as from the run.
    void exec(const Stmt& s, Instr::opcode_e op) { s.make(op)->exec(cpu_.get(), mem_.get()); }
    ssize_t R(unsigned n) { return cpu_->R(n); }
    double F(unsigned n) { return cpu_->F(n); }
    void R(unsigned n, ssize_t v) { cpu_->R(n, v); }
    void F(unsigned n, double v) { cpu_->F(n, v); }

    std::unique_ptr<Cpu> cpu_;
    std::unique_ptr<Mem> mem_;
};

// ===========================================================================
// Operands read from token text

TEST_F(Machine, ValueReadsDigitsOfItsBaseAndCountsUnits) {
    std::istringstream hex("1F"), oct("17"), dec("3"), neg("-12");
    // Three of these pass a base and read unsigned digits, while the last takes signed decimal
    // text without a base. 1F in base 16 is 31, 17 in base 8 is 15, 3 words are 12 bytes and -12
    // words are -48 bytes. An upper case unit is stored in lower case.
    const Value h(16, hex, 'b'), o(8, oct, 'B'), w(10, dec, 'W'), n(neg, 'w');
    EXPECT_EQ(h.val, 31);
    EXPECT_EQ(h.base, 16u);
    EXPECT_EQ(o.val, 15);
    EXPECT_EQ(o.label, 'b');
    EXPECT_EQ(w.label, 'w');
    EXPECT_EQ(w.value(), 12);
    EXPECT_EQ(n.val, -12);
    EXPECT_EQ(n.value(), -48);
    EXPECT_TRUE(hex.eof() && oct.eof() && dec.eof() && neg.eof()) << "token text read to its end";
    // A bare unit letter is one unit, whatever its case.
    EXPECT_EQ(Value(1, 'W').value(), 4);
    EXPECT_EQ(Value(1, 'i').value(), 4);
    EXPECT_EQ(Value(3, 'b').value(), 3);
    EXPECT_EQ(Value(5).label, 'b');
    const Value dflt;
    EXPECT_EQ(dflt.base, 10u);
    EXPECT_EQ(dflt.label, 'b');
    EXPECT_EQ(dflt.val, 0);
}

TEST_F(Machine, LiteralsBeyondSixtyFourBitsAreRefusedOnTheStatementLine) {
    // Reading an oversized literal does not throw; it only sets out_of_range, and the error is
    // raised when the instruction is built, where the statement's line is known. The unit counts
    // too: 2305843009213693951 words are 9223372036854775804 bytes and fit, while one word more is
    // exactly 2^63 bytes and does not.
    struct {
        const char* text;
        unsigned base;
        char unit;
        bool fits;
    } cases[] = {
        {"9223372036854775807", 10, 'b', true},
        {"9223372036854775808", 10, 'b', false},
        {"7fffffffffffffff", 16, 'b', true},
        {"10000000000000000", 16, 'b', false},
        {"99999999999999999999999", 10, 'b', false},
        {"2305843009213693951", 10, 'w', true},  // 2^61 - 1 words fit in bytes
        {"2305843009213693952", 10, 'w', false},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        const Value v(c.base, text, c.unit);
        EXPECT_EQ(v.out_of_range, !c.fits) << c.text;
        if (c.fits) continue;
        Stmt s;
        s.r(1).cur.VAL = v;
        const MsgExc bad = raised([&] { s.make(Instr::load, 9); });
        EXPECT_EQ(bad.str(), "integer literal out of range") << c.text;
        EXPECT_EQ(bad.asmline, 9u);
    }
    // The negative side reaches one further than the positive one: -2^63 is accepted and -2^63 - 1
    // is marked.
    std::istringstream low("-9223372036854775809"), lowest("-9223372036854775808");
    EXPECT_TRUE(Value(low, 'b').out_of_range);
    EXPECT_FALSE(Value(lowest, 'b').out_of_range);

    // The mark follows the literal into an address.
    Stmt addr;
    std::istringstream huge("99999999999999999999");
    addr.r(1).cur.VAL = Value(10, huge, 'b');
    addr.cur.setAddrValue();
    EXPECT_EQ(raised([&] { addr.make(Instr::jump, 4); }).asmline, 4u);
}

// Leaves the scanner on statement line `line`, after its first lexeme.
void scanner_inside_line(int line) {
    const std::string text = std::string(static_cast<size_t>(line - 1), '\n') + "ld ";
    // fmemopen reads straight from the string's buffer, so the string has to live until the stream
    // is closed. The stream is opened for reading only, which is why casting away const does no
    // harm.
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    tarvo::parser::restart_scanner(in);
    // Skips whatever the leading newlines yield and stops at the ld keyword that ends the text.
    // The caller owns the token left in yylval after each call, so it is dropped and deleted on
    // every pass.
    for (int code = 0; code != ::ld;) {
        code = yylex();
        yylval->drop();
        delete yylval;
    }
    // yyin still names the stream after fclose, so it is cleared to keep the scanner from holding
    // a closed file.
    std::fclose(in);
    yyin = nullptr;
}

TEST_F(Machine, RegistersAreCheckedAgainstTheCountsAtTheStatementLine) {
    // Two register counts show that the limit comes from the current machine and is not fixed.
    // With 16 integer and 8 float registers, R15 and F7 are the last valid names, and R16 and f8
    // are refused. Either letter case is read, and the messages use lower case.
    for (unsigned count : {16u, 8u}) {
        build(count, count / 2, false);
        scanner_inside_line(12);
        std::istringstream last("r" + std::to_string(count - 1));
        const IReg r(last);
        EXPECT_EQ(r.regnum, count - 1);
        EXPECT_EQ(r.special, IReg::R);
        std::istringstream lastf("F" + std::to_string(count / 2 - 1));
        EXPECT_EQ(FReg(lastf).regnum, count / 2 - 1);

        std::istringstream over("R" + std::to_string(count));
        const MsgExc e = raised([&] { IReg r(over); });
        EXPECT_EQ(e.str(), "invalid general purpose register r" + std::to_string(count));
        EXPECT_EQ(e.asmline, 12u);
        std::istringstream overf("f" + std::to_string(count / 2));
        const MsgExc ef = raised([&] { FReg r(overf); });
        EXPECT_EQ(ef.str(), "invalid floating point register f" + std::to_string(count / 2));
        EXPECT_EQ(ef.asmline, 12u);
    }
}

TEST_F(Machine, SpecialRegistersComeFromTheirKeywords) {
    EXPECT_EQ(IReg(::sp).special, IReg::SP);
    EXPECT_EQ(IReg(::ra).special, IReg::RA);
    EXPECT_EQ(IReg(::pc).special, IReg::PC);
    EXPECT_EQ(IReg(::fp).special, IReg::FP);
    EXPECT_EQ(IReg(::fp).regnum, 0u);
    scanner_inside_line(3);
    // greg is a keyword the scanner knows, but the register constructor has no case that accepts
    // it, so the refusal comes from the constructor with the scanner's line.
    const MsgExc e = raised([] { IReg r(::greg); });
    EXPECT_EQ(e.str(), "invalid specialized register greg in this build");
    EXPECT_EQ(e.asmline, 3u);
    // A default register has the largest 32-bit unsigned number, which no bank reaches, so an
    // unset operand cannot be mistaken for r0.
    EXPECT_EQ(IReg().regnum, 4294967295u);
}

TEST_F(Machine, FloatLiteralsKeepTheirSign) {
    std::istringstream a("-1.5e3"), b(".5");
    EXPECT_EQ(ImmFloat(a).value, -1500.0);
    EXPECT_EQ(ImmFloat(b).value, 0.5);
    EXPECT_EQ(ImmFloat().value, 0.0);
}

// ===========================================================================
// Printed forms

std::string shown(const auto& x) {
    // Takes anything with a stream output operator. An exception thrown while printing reaches the
    // caller, which the invalid address check depends on.
    std::ostringstream os;
    os << x;
    return os.str();
}

TEST_F(Machine, EveryOperandFormPrints) {
    EXPECT_EQ(shown(gp(12)), "r12");
    EXPECT_EQ(shown(special(IReg::SP)), "sp");
    EXPECT_EQ(shown(special(IReg::PC)), "pc");
    EXPECT_EQ(shown(special(IReg::FP)), "fp");
    EXPECT_EQ(shown(special(IReg::RA)), "ra");
    EXPECT_EQ(shown(fr(3)), "f3");
    EXPECT_EQ(shown(Value(12)), "#12");
    // Immediates print in bytes without their unit, so 3 words print exactly like 12 bytes.
    EXPECT_EQ(shown(Value(3, 'w')), "#12");
    ImmFloat x;
    x.value = 2.5;
    EXPECT_EQ(shown(x), "#2.5");

    EXPECT_EQ(shown(Stmt().at(16).cur.ADDR), "@16b");
    EXPECT_EQ(shown(Stmt().at(special(IReg::SP)).cur.ADDR), "@sp");
    Stmt off;
    off.r(1).cur.VAL = Value(-2, 'w');  // "@-2/w(fp)": converted to bytes once
    off.ireg(special(IReg::FP)).cur.setAddrRegOffset(off.regi);
    EXPECT_EQ(shown(off.cur.ADDR), "@-8b(fp)");
    // Once the offset has been converted, its label must be 'b'. If it stayed 'w', the next
    // value() would multiply by four again and turn -8 into -32.
    EXPECT_EQ(off.cur.ADDR.Val.label, 'b');

    // A default address has no kind yet, and printing it is an error. The line is 0 because an
    // address does not know which statement it belongs to.
    const MsgExc e = raised([] { shown(Instr::Addr()); });
    EXPECT_EQ(e.str(), "invalid Addr state");
    EXPECT_EQ(e.asmline, 0u);

    // The text holds the numeric value of the code, so inserting a code ahead of bi_div in the
    // enumeration changes the expected output.
    EXPECT_EQ(shown(*Stmt().r(1).r(2).r(3).make(Instr::bi_div, 7)), "line 7 opcode 31");
}

// ===========================================================================
// The record and its addresses

TEST_F(Machine, AddressRegistersLeaveTheOperandList) {
    Stmt s;
    // r3 first takes slot 0 and is then moved into the address, so r1 and r2 fill slots 0 and 1 as
    // though the address had not been there.
    s.at(gp(3)).r(1).r(2);  // emit @r3 r1 r2
    EXPECT_EQ(s.regi, 2);
    EXPECT_EQ(s.cur.REG[0].g.regnum, 1u);
    EXPECT_EQ(s.cur.REG[1].g.regnum, 2u);
    EXPECT_EQ(s.cur.ADDR.get_addrtype(), Instr::Addr::at_reg);
    EXPECT_EQ(s.cur.ADDR.Reg.regnum, 3u);
}

TEST_F(Machine, ResolveUsesTheRegistersOfTheMoment) {
    R(1, 2);
    // Each form adds up what it has when resolve is called: 40 alone, r1 alone gives 2, and 8 plus
    // r1 gives 10. Later r1 is set to 100, and the same kind of statement at offset -4 gives 96.
    EXPECT_EQ(Stmt().at(40).cur.ADDR.resolve(cpu_.get()), 40u);
    EXPECT_EQ(Stmt().at(gp(1)).cur.ADDR.resolve(cpu_.get()), 2u);
    EXPECT_EQ(Stmt().at(8, gp(1)).cur.ADDR.resolve(cpu_.get()), 10u);
    // A negative sum keeps its bits: 2^64 - 2, which the memory refuses.
    const size_t neg = Stmt().at(-4, gp(1)).cur.ADDR.resolve(cpu_.get());
    EXPECT_EQ(neg, std::numeric_limits<size_t>::max() - 1);
    EXPECT_THROW(mem_->word(neg), MsgExc);
    R(1, 100);
    EXPECT_EQ(Stmt().at(-4, gp(1)).cur.ADDR.resolve(cpu_.get()), 96u);
    EXPECT_EQ(Stmt().at(-4, special(IReg::SP)).cur.ADDR.resolve(cpu_.get()), 8188u);
}

TEST_F(Machine, BuildingCopiesTheRecordOntoItsOwnLine) {
    Stmt s;
    s.r(4).r(5).r(6).cur.STR = "kept";
    const auto i = s.make(Instr::bi_add, 7);
    EXPECT_EQ(i->lineno, 7);
    EXPECT_EQ(i->op, Instr::bi_add);
    EXPECT_EQ(i->REG[2].g.regnum, 6u);
    EXPECT_EQ(i->STR, "kept");
    // Copy construction and assignment are checked separately, because either could miss a
    // register slot or the line on its own.
    Instr copy(*i), assigned;
    assigned = *i;
    for (const Instr* c : {&copy, &assigned}) {
        EXPECT_EQ(c->REG[0].g.regnum, 4u);
        EXPECT_EQ(c->REG[1].g.regnum, 5u);
        EXPECT_EQ(c->REG[2].g.regnum, 6u);
        EXPECT_EQ(c->lineno, 7);
    }
    // A blank record holds the end marker of each enumeration, opcodes and addrtype_n, so it does
    // not look like a real operation or a usable address.
    const Instr blank;
    EXPECT_EQ(blank.op, Instr::opcodes);
    EXPECT_EQ(blank.ADDR.get_addrtype(), Instr::Addr::addrtype_n);
}

// ===========================================================================
// The factory: one class per code

TEST_F(Machine, EveryCodeBuildsItsClass) {
    // Several codes share a class, for example jump and call or ifz and ifnz. The class alone
    // therefore does not identify the instruction, and the loop compares op as well.
    struct {
        Instr::opcode_e op;
        const std::type_info& cls;
    } table[] = {
#define ROW(code, cls) {Instr::code, typeid(cls)}
        ROW(move, Op_move),       ROW(load, Op_load),       ROW(store, Op_store),
        ROW(push, Op_push),       ROW(pop, Op_pop),         ROW(jump, Op_call_jump),
        ROW(call, Op_call_jump),  ROW(return_, Op_return_), ROW(ifz, Op_if_),
        ROW(ifnz, Op_if_),        ROW(f2int, Op_conv),      ROW(i2float, Op_conv),
        ROW(emit, Op_emit),       ROW(rand, Op_rand),       ROW(ui_chs, Op_ui_chs),
        ROW(ui_abs, Op_ui_abs),   ROW(ui_sign, Op_ui_sign), ROW(uf_chs, Op_uf_abs),
        ROW(uf_abs, Op_uf_abs),   ROW(uf_sign, Op_uf_sign), ROW(ub_compl, Op_ub_compl),
        ROW(ub_not, Op_ub_not),   ROW(uf_inv, Op_uf_inv),   ROW(bi_add, Op_bi_add),
        ROW(bii_add, Op_bii_add), ROW(bf_add, Op_bf_add),   ROW(bfi_add, Op_bfi_add),
        ROW(bi_div, Op_bi_div),   ROW(bii_div, Op_bii_div), ROW(bf_div, Op_bf_div),
        ROW(bfi_div, Op_bfi_div), ROW(bi_mul, Op_bi_mul),   ROW(bii_mul, Op_bii_mul),
        ROW(bf_mul, Op_bf_mul),   ROW(bfi_mul, Op_bfi_mul), ROW(bi_rem, Op_bi_rem),
        ROW(bii_rem, Op_bii_rem), ROW(bf_rem, Op_bf_rem),   ROW(bfi_rem, Op_bfi_rem),
        ROW(bi_sub, Op_bi_sub),   ROW(bii_sub, Op_bii_sub), ROW(bf_sub, Op_bf_sub),
        ROW(bfi_sub, Op_bfi_sub), ROW(bi_lt, Op_bi_lt),     ROW(bii_lt, Op_bii_lt),
        ROW(bf_lt, Op_bf_lt),     ROW(bfi_lt, Op_bfi_lt),   ROW(bi_lte, Op_bi_lte),
        ROW(bii_lte, Op_bii_lte), ROW(bf_lte, Op_bf_lte),   ROW(bfi_lte, Op_bfi_lte),
        ROW(bi_eq, Op_bi_eq),     ROW(bii_eq, Op_bii_eq),   ROW(bf_eq, Op_bf_eq),
        ROW(bfi_eq, Op_bfi_eq),   ROW(bi_neq, Op_bi_neq),   ROW(bii_neq, Op_bii_neq),
        ROW(bf_neq, Op_bf_neq),   ROW(bfi_neq, Op_bfi_neq), ROW(bi_gt, Op_bi_gt),
        ROW(bii_gt, Op_bii_gt),   ROW(bf_gt, Op_bf_gt),     ROW(bfi_gt, Op_bfi_gt),
        ROW(bi_gte, Op_bi_gte),   ROW(bii_gte, Op_bii_gte), ROW(bf_gte, Op_bf_gte),
        ROW(bfi_gte, Op_bfi_gte), ROW(bb_or, Op_bb_or),     ROW(bbi_or, Op_bbi_or),
        ROW(bb_and, Op_bb_and),   ROW(bbi_and, Op_bbi_and), ROW(bb_xor, Op_bb_xor),
        ROW(bbi_xor, Op_bbi_xor), ROW(bb_nand, Op_bb_nand), ROW(bbi_nand, Op_bbi_nand),
        ROW(bo_or, Op_bo_or),     ROW(bo_and, Op_bo_and),   ROW(bo_xor, Op_bo_xor),
        ROW(bo_nand, Op_bo_nand),
#undef ROW
    };
    // Counts the rows when compiling, so a row dropped or added by accident stops the build. A new
    // operation code needs a row here and a new total.
    static_assert(std::size(table) == 79, "every code but the six data codes");
    for (const auto& row : table) {
        // One statement serves every code: register 1 exists in both banks, address 0 lies inside
        // every address range, and at(0) leaves the integer immediate at 0, which the immediate
        // families accept.
        const auto i = Stmt().r(1).r(1).r(1).at(0).make(row.op);
        EXPECT_EQ(typeid(*i), row.cls) << "opcode " << row.op;
        EXPECT_EQ(i->op, row.op);
    }
    // The three families derive from their check classes.
    EXPECT_TRUE((std::is_base_of_v<Op_check_intbin_immediate, Op_bii_gte>));
    // The extra parentheses are needed because the preprocessor would otherwise take the comma
    // between the template arguments as a separator of macro arguments.
    EXPECT_TRUE((std::is_base_of_v<Op_check_intbin_posimmword, Op_bbi_xor>));
    EXPECT_TRUE((std::is_base_of_v<Op_check_fltbin_immediate, Op_bfi_rem>));
    EXPECT_FALSE((std::is_base_of_v<Op_check_intbin_immediate, Op_bi_add>));

    // The codes the front end derives by adding fixed amounts.
    EXPECT_EQ(Instr::bi_add + 1, Instr::bii_add);
    // Arithmetic moves from integer to float by adding 10, which matches five operations with a
    // register and an immediate code each. The six comparisons need 12 in the same way. One more
    // selects the immediate form, hence 11 and 13. Reordering the enumeration breaks these sums.
    EXPECT_EQ(Instr::bi_sub + 10, Instr::bf_sub);
    EXPECT_EQ(Instr::bi_div + 11, Instr::bfi_div);
    EXPECT_EQ(Instr::bi_gte + 12, Instr::bf_gte);
    EXPECT_EQ(Instr::bi_lt + 13, Instr::bfi_lt);
    EXPECT_EQ(Instr::bb_nand + 1, Instr::bbi_nand);

    // Data codes have no operation object.
    EXPECT_THROW(Stmt().make(Instr::dataw), MsgExc);
    EXPECT_THROW(Stmt().make(Instr::opcodes), MsgExc);
}

TEST_F(Machine, TheFloatFlagReachesTheClassesThatTakeIt) {
    // The same code is built from float and from integer registers, so only the flag set by the
    // first operand can tell the two objects apart. The reference casts throw std::bad_cast if the
    // factory picked another class.
    const auto chs_f = Stmt().f(1).f(2).make(Instr::ui_chs);
    const auto chs_r = Stmt().r(1).r(2).make(Instr::ui_chs);
    EXPECT_TRUE(dynamic_cast<const Op_ui_chs&>(*chs_f).fltdomain);
    EXPECT_FALSE(dynamic_cast<const Op_ui_chs&>(*chs_r).fltdomain);
    // The address is absolute and takes no slot, so regcount is 2, just the offset and length
    // registers that follow it.
    const auto emit = Stmt().at(100).r(2).r(3).make(Instr::emit);
    EXPECT_EQ(dynamic_cast<const Op_emit&>(*emit).regcount, 2);
    EXPECT_FALSE(dynamic_cast<const Op_emit&>(*emit).fltdomain);
    const auto rnd = Stmt().f(1).make(Instr::rand);
    EXPECT_EQ(dynamic_cast<const Op_rand&>(*rnd).regcount, 1);
    EXPECT_TRUE(dynamic_cast<const Op_rand&>(*rnd).fltdomain);
    const auto rnd3 = Stmt().r(1).r(2).r(3).make(Instr::rand);
    EXPECT_EQ(dynamic_cast<const Op_rand&>(*rnd3).regcount, 3);
    EXPECT_FALSE(dynamic_cast<const Op_rand&>(*rnd3).fltdomain);
}

// ===========================================================================
// Construction checks: accepted at the limit, refused one past it

// The limits of architecture 'A' for two register counts.
struct Limits {
    // Holds the expected limits as plain numbers, separate from the ranges the machine computes,
    // so an error in that computation shows up as a mismatch.
    unsigned iregs, fregs;
    int64_t imm;                                   // op_rd_rx_imm_range is [-imm-1, imm]
    double fimm;                                   // op_fd_fx_imm_range is [0, fimm]
    int64_t jump_off, emit_off, ldi_off, ldf_off;  // offsets [-x-1, x]
    int64_t jump_max, emit_max, ldi_max, ldf_max;  // absolute addresses [0, x]
};

// The inherited SetUp has already built a 16/16 machine, so each parameterized test first calls
// build with the counts of its own parameter.
class Checks : public Machine, public ::testing::WithParamInterface<Limits> {};

void expect_refused(const std::function<void()>& build, const std::string& message,
                    const std::string& what) {
    const MsgExc e = raised(build);
    EXPECT_EQ(e.str(), message) << what;
    EXPECT_EQ(e.asmline, 7u) << what;
}

TEST_P(Checks, ImmediatesAtTheirLimits) {
    const Limits& L = GetParam();
    build(L.iregs, L.fregs, false);
    // The message prints the value in bytes. For a limit of 16383, both 16384 bytes and (16383 +
    // 1) / 4 = 4096 words are reported as 16384, so one string serves both refusals.
    const std::string hi = std::to_string(L.imm + 1);

    EXPECT_NO_THROW(Stmt().r(1).r(2).imm(L.imm).make(Instr::bii_add));
    EXPECT_NO_THROW(Stmt().r(1).r(2).imm(0).make(Instr::bii_div));
    expect_refused([&] { Stmt().r(1).r(2).imm(L.imm + 1).make(Instr::bii_gte); },
                   "immediate integer value outside of valid range " + hi, "bii");
    // A unit counts in bytes: imm/4 + 1 words is past the limit.
    expect_refused([&] { Stmt().r(1).r(2).imm((L.imm + 1) / 4, 'w').make(Instr::bii_sub); },
                   "immediate integer value outside of valid range " + hi, "bii with unit");

    // The logical immediates have a range of one unsigned 32-bit word that does not depend on the
    // register counts. 2^32 - 1 is the last value accepted, and -1 is refused instead of being
    // read as all ones.
    EXPECT_NO_THROW(Stmt().r(1).r(2).imm(4294967295).make(Instr::bbi_and));
    EXPECT_NO_THROW(Stmt().r(1).r(2).imm(0).make(Instr::bbi_or));
    expect_refused([&] { Stmt().r(1).r(2).imm(4294967296).make(Instr::bbi_xor); },
                   "immediate integer value outside of [0,~0] word range 4294967296", "bbi");
    expect_refused([&] { Stmt().r(1).r(2).imm(-1).make(Instr::bbi_nand); },
                   "immediate integer value outside of [0,~0] word range -1", "bbi negative");

    // The exact upper bound is taken from the machine, because a decimal such as 1310.71 may
    // differ from the computed bound in its last bits. The next check ties the two together within
    // a small tolerance.
    EXPECT_NO_THROW(Stmt().f(1).f(2).fimm(cpu_->op_fd_fx_imm_range.second).make(Instr::bfi_add));
    EXPECT_NEAR(cpu_->op_fd_fx_imm_range.second, L.fimm, 1e-9);
    EXPECT_NO_THROW(Stmt().r(1).f(2).fimm(0.0).make(Instr::bfi_lt));
    expect_refused([&] { Stmt().f(1).f(2).fimm(L.fimm + 0.01).make(Instr::bfi_mul); },
                   "immediate float value outside of valid range " + shown(L.fimm + 0.01), "bfi");
    expect_refused([&] { Stmt().f(1).f(2).fimm(-1.5).make(Instr::bfi_rem); },
                   "immediate float value outside of valid range -1.5", "bfi negative");
    expect_refused([&] { Stmt().f(1).f(2).fimm(1e30).make(Instr::bfi_div); },
                   "immediate float value outside of valid range 1e+30", "bfi large");
    // NaN compares false with both ends of the range, so a check that only looked for values below
    // the low end or above the high end would let it through. It has to be refused explicitly or
    // by testing that the value lies inside.
    expect_refused([&] { Stmt().r(1).f(2).fimm(NAN).make(Instr::bfi_eq); },
                   "immediate float value outside of valid range nan", "bfi nan");
}

TEST_P(Checks, AddressesAtTheirLimits) {
    const Limits& L = GetParam();
    build(L.iregs, L.fregs, false);
    struct Form {
        const char* what;
        Instr::opcode_e op;
        bool flt;     // a float register moves
        // Zero stands for a single register ahead of the address, as in load and ifz, and -1 for
        // no register at all, as in jump and call.
        int regs;     // registers after the address (emit)
        int64_t off;  // offsets [-off-1, off]
        int64_t max;  // absolute addresses up to max
    } forms[] = {
        {"ld int", Instr::load, false, 0, L.ldi_off, L.ldi_max},
        {"st int", Instr::store, false, 0, L.ldi_off, L.ldi_max},
        {"ld float", Instr::load, true, 0, L.ldf_off, L.ldf_max},
        {"st float", Instr::store, true, 0, L.ldf_off, L.ldf_max},
        {"ifz", Instr::ifz, false, 0, L.ldi_off, L.ldi_max},
        {"ifnz", Instr::ifnz, false, 0, L.ldi_off, L.ldi_max},
        {"jump", Instr::jump, false, -1, L.jump_off, L.jump_max},
        {"call", Instr::call, false, -1, L.jump_off, L.jump_max},
        {"emit", Instr::emit, false, 2, L.emit_off, L.emit_max},
    };
    for (const Form& f : forms) {
        // Builds a statement of the current form and lets the callback supply its address. The
        // order follows the source text: a load or branch register comes before the address, the
        // emit registers after it.
        auto stmt = [&](auto address) {
            Stmt s;
            if (f.flt)
                s.f(1);
            else if (f.regs == 0)
                s.r(1);
            address(s);
            // With regs at 0 or -1 the loop adds nothing. For emit it adds r2 and r3.
            for (int k = 0; k < f.regs; ++k)
                s.r(2 + k);
            return s;
        };
        auto build_at = [&](int64_t a) { stmt([&](Stmt& s) { s.at(a); }).make(f.op); };
        auto build_off = [&](int64_t o) {
            stmt([&](Stmt& s) { s.at(o, special(IReg::SP)); }).make(f.op);
        };
        // The range is lopsided by one, as for signed numbers: an offset limit of 511 gives
        // [-512,511].
        const std::string range =
            "[" + std::to_string(-f.off - 1) + "," + std::to_string(f.off) + "]";
        EXPECT_NO_THROW(build_at(f.max)) << f.what;
        EXPECT_NO_THROW(build_off(f.off)) << f.what;
        EXPECT_NO_THROW(build_off(-f.off - 1)) << f.what;
        // A bare @reg carries neither an offset nor an absolute address, so there is nothing to
        // compare with a limit when it is built.
        EXPECT_NO_THROW(stmt([&](Stmt& s) { s.at(gp(3)); }).make(f.op)) << f.what;
        expect_refused([&] { build_at(f.max + 1); },
                       "@addr=" + std::to_string(f.max + 1) + " outside of valid range [0," +
                           std::to_string(f.max) + "]",
                       f.what);
        expect_refused([&] { build_off(f.off + 1); },
                       "offset value in @Offset(Reg)=" + std::to_string(f.off + 1) +
                           " outside of valid range " + range,
                       f.what);
        expect_refused([&] { build_off(-f.off - 2); },
                       "offset value in @Offset(Reg)=" + std::to_string(-f.off - 2) +
                           " outside of valid range " + range,
                       f.what);
    }
    // An offset that an integer load refuses can suit a float load.
    EXPECT_NO_THROW(Stmt().f(1).at(L.ldi_off + 1, special(IReg::SP)).make(Instr::load));
    // An immediate load has no address and no range.
    EXPECT_NO_THROW(Stmt().r(1).imm(int64_t{1} << 40).make(Instr::load));
    // The register forms of emit have no address to check.
    EXPECT_NO_THROW(Stmt().r(1).make(Instr::emit));
}

// Going from 16 to 8 registers doubles a limit once for each register the form names. The absolute
// jump names none and stays at 33554431, the integer load offset names two and grows from 16383 to
// 65535, and the emit offset names three and grows from 511 to 4095.
INSTANTIATE_TEST_SUITE_P(ArchA, Checks,
                         ::testing::Values(Limits{16, 16, 16383, 1310.71, 524287, 511, 16383, 65535,
                                                  33554431, 32767, 1048575, 2097151},
                                           Limits{8, 8, 65535, 5242.87, 1048575, 4095, 65535,
                                                  262143, 33554431, 131071, 2097151, 4194303}),
                         [](const auto& info) { return "R" + std::to_string(info.param.iregs); });

TEST_F(Machine, ConversionsCheckTheirRegisters) {
    // The two conversions take their operands in opposite order, destination first, so each one
    // checks the integer and float limits in different slots. sp is refused although it is an
    // integer register, because only the numbered ones qualify.
    EXPECT_NO_THROW(Stmt().r(15).f(15).make(Instr::f2int));
    EXPECT_NO_THROW(Stmt().f(15).r(15).make(Instr::i2float));
    expect_refused([] { Stmt().r(16).f(1).make(Instr::f2int); },
                   "invalid general purpose register r16", "f2int int");
    expect_refused([] { Stmt().ireg(special(IReg::SP)).f(1).make(Instr::f2int); },
                   "invalid general purpose register sp", "f2int special");
    expect_refused([] { Stmt().r(1).f(16).make(Instr::f2int); },
                   "invalid floating point register f16", "f2int float");
    expect_refused([] { Stmt().f(1).r(16).make(Instr::i2float); },
                   "invalid general purpose register r16", "i2float int");
    expect_refused([] { Stmt().f(16).r(1).make(Instr::i2float); },
                   "invalid floating point register f16", "i2float float");
}

// ===========================================================================
// Behaviour: arithmetic, comparison and logic

TEST_F(Machine, IntegerArithmeticWrapsAtThirtyTwoBits) {
    // Results keep the low 32 bits: 65536 * 65536 is 2^32 and leaves 0, and -2147483648 / -1 would
    // be 2147483648 and wraps back to -2147483648. Division truncates toward zero, so -7 / 2 is -3
    // and the remainder is -1, which satisfies -3 * 2 - 1 = -7.
    struct {
        Instr::opcode_e op;
        ssize_t a, b, d;
    } rr[] = {
        {Instr::bi_add, 2147483647, 1, -2147483648},
        {Instr::bi_sub, -2147483648, 1, 2147483647},
        {Instr::bi_mul, 65536, 65536, 0},
        {Instr::bi_mul, -3, 7, -21},
        {Instr::bi_div, -7, 2, -3},
        {Instr::bi_div, 7, -2, -3},
        {Instr::bi_div, -2147483648, -1, -2147483648},
        {Instr::bi_rem, -7, 2, -1},
        {Instr::bi_rem, 7, -2, 1},
        {Instr::bi_rem, -2147483648, -1, 0},
        {Instr::bi_lt, -1, 1, 1},
        {Instr::bi_lt, 1, -1, 0},
        {Instr::bi_lte, 5, 5, 1},
        {Instr::bi_eq, 5, 5, 1},
        {Instr::bi_neq, 5, 5, 0},
        {Instr::bi_gt, -2147483648, 2147483647, 0},
        {Instr::bi_gte, 2147483647, -2147483648, 1},
    };
    for (const auto& c : rr) {
        R(2, c.a);
        R(3, c.b);
        exec(Stmt().r(1).r(2).r(3), c.op);
        EXPECT_EQ(R(1), c.d) << "opcode " << c.op << " of " << c.a << ", " << c.b;
        // The same with the second source as an immediate, where it fits.
        if (c.b < 0 || c.b > 16383) continue;
        // r1 already holds the right answer from the register form, so it is overwritten first.
        // Otherwise an immediate form that wrote nothing would pass.
        R(1, 12345);
        exec(Stmt().r(1).r(2).imm(c.b), Instr::opcode_e(c.op + 1));
        EXPECT_EQ(R(1), c.d) << "opcode " << c.op + 1 << " of " << c.a << ", #" << c.b;
    }

    R(1, 5);
    exec(Stmt().r(1).r(1).r(1), Instr::bi_add);  // sources read before the write
    EXPECT_EQ(R(1), 10);
    R(2, 100);
    exec(Stmt().r(1).r(2).imm(3, 'w'), Instr::bii_sub);  // #3/w is 12 bytes
    EXPECT_EQ(R(1), 88);
    // The smallest 32-bit number has no positive counterpart, so changing its sign returns the
    // same number.
    R(2, -2147483648);
    exec(Stmt().r(1).r(2), Instr::ui_chs);
    EXPECT_EQ(R(1), -2147483648);
    R(2, 7);
    exec(Stmt().r(1).r(2), Instr::ui_chs);
    EXPECT_EQ(R(1), -7);
}

TEST_F(Machine, IntegerDivisionByZeroStopsTheRunAtTheStatementLine) {
    // 42 marks the destination, so the last check can show that the failing division wrote
    // nothing.
    R(1, 42);
    R(2, 9);
    R(3, 0);
    for (auto op : {Instr::bi_div, Instr::bi_rem}) {
        const MsgExc e = raised([&] { exec(Stmt().r(1).r(2).r(3), op); });
        EXPECT_EQ(e.str(), "integer division by zero");
        EXPECT_EQ(e.asmline, 7u);
    }
    // An immediate divisor of 0 is accepted when the instruction is built, since it lies within
    // the immediate range. It is detected only here, when the instruction runs.
    for (auto op : {Instr::bii_div, Instr::bii_rem})
        EXPECT_EQ(raised([&] { exec(Stmt().r(1).r(2).imm(0), op); }).str(),
                  "integer division by zero");
    EXPECT_EQ(R(1), 42) << "the destination is left alone";
}

TEST_F(Machine, FloatArithmeticAndOrderedComparisons) {
    const double nan = std::nan("");
    F(2, 1.0);
    F(3, 0.0);
    // Unlike the integer form, float division by zero does not stop the run. It follows IEEE
    // rules: 1.0 / 0.0 is infinity and 0.0 / 0.0 is NaN.
    exec(Stmt().f(1).f(2).f(3), Instr::bf_div);
    EXPECT_EQ(F(1), HUGE_VAL);
    F(2, 0.0);
    exec(Stmt().f(1).f(2).f(3), Instr::bf_div);
    EXPECT_TRUE(std::isnan(F(1)));
    F(2, 1.5);
    exec(Stmt().f(1).f(2).fimm(0.25), Instr::bfi_sub);
    EXPECT_EQ(F(1), 1.25);
    exec(Stmt().f(1).f(2).fimm(2.0), Instr::bfi_mul);
    EXPECT_EQ(F(1), 3.0);
    F(3, 1e-300);  // doubles throughout: no rounding to single precision
    exec(Stmt().f(1).f(2).f(3), Instr::bf_add);
    EXPECT_EQ(F(1), 1.5 + 1e-300);

    // 0.0 and -0.0 compare equal, so the equality check alone cannot see the change and the sign
    // bit is tested too. Computing 0.0 - x instead of negating would give +0.0 here.
    F(2, 0.0);
    exec(Stmt().f(1).f(2), Instr::ui_chs);
    EXPECT_EQ(F(1), 0.0);
    EXPECT_TRUE(std::signbit(F(1))) << "chs of 0.0 is -0.0";

    struct {
        Instr::opcode_e op;
        double a, b;
        ssize_t d;
    } cmp[] = {
        {Instr::bf_lt, nan, 1.0, 0},  {Instr::bf_lte, nan, nan, 0}, {Instr::bf_eq, nan, nan, 0},
        {Instr::bf_gt, 1.0, nan, 0},  {Instr::bf_gte, nan, 1.0, 0}, {Instr::bf_neq, nan, nan, 1},
        {Instr::bf_lt, -0.0, 0.0, 0}, {Instr::bf_eq, -0.0, 0.0, 1}, {Instr::bf_lte, 1.0, 2.0, 1},
        {Instr::bf_gte, 2.0, 2.0, 1}, {Instr::bf_neq, 1.0, 2.0, 1}, {Instr::bf_gt, 3.0, 2.0, 1},
    };
    for (const auto& c : cmp) {
        F(2, c.a);
        F(3, c.b);
        // 99 is neither of the two possible results, so a comparison that failed to write its 0 or
        // 1 would be noticed.
        R(1, 99);
        exec(Stmt().r(1).f(2).f(3), c.op);
        EXPECT_EQ(R(1), c.d) << "opcode " << c.op << " of " << c.a << ", " << c.b;
        if (std::isnan(c.b)) continue;  // no immediate can be NaN
        R(1, 99);
        exec(Stmt().r(1).f(2).fimm(c.b), Instr::opcode_e(c.op + 1));
        EXPECT_EQ(R(1), c.d) << "opcode " << c.op + 1 << " of " << c.a << ", #" << c.b;
    }
}

TEST_F(Machine, OperationsWithoutBehaviourStopWithTheirOwnCode) {
    // These instructions pass their construction checks and throw only when run. The line is part
    // of the message text while asmline stays 0, so code that reports these errors must not print
    // the line from asmline.
    struct {
        Stmt s;
        Instr::opcode_e op;
    } cases[] = {
        {Stmt().r(1).r(2), Instr::ui_abs},       {Stmt().f(1).f(2), Instr::ui_sign},
        {Stmt().f(1).f(2), Instr::uf_chs},       {Stmt().f(1).f(2), Instr::uf_inv},
        {Stmt().r(1).r(2), Instr::ub_compl},     {Stmt().r(1).r(2), Instr::ub_not},
        {Stmt().f(1).f(2).f(3), Instr::bf_rem},  {Stmt().f(1).f(2).fimm(1), Instr::bfi_rem},
        {Stmt().r(1).r(2).r(3), Instr::bb_and},  {Stmt().r(1).r(2).imm(1), Instr::bbi_or},
        {Stmt().r(1).r(2).r(3), Instr::bo_nand}, {Stmt().at(0), Instr::call},
        {Stmt().r(1).f(2), Instr::f2int},        {Stmt().f(1).r(2), Instr::i2float},
    };
    // Values are planted in r1 and f1, which most of the statements name as destination, so a
    // partial effect before the exception would show at the end.
    R(1, 11);
    F(1, 1.5);
    for (auto& c : cases) {
        const MsgExc e = raised([&] { exec(c.s, c.op); });
        EXPECT_EQ(e.str(), "virtual run() unimplemented for opcode " + std::to_string(c.op) +
                               " (source line 7)");
        EXPECT_EQ(e.asmline, 0u);
    }
    EXPECT_EQ(R(1), 11);
    EXPECT_EQ(F(1), 1.5);
    EXPECT_EQ(cpu_->PC(), 0) << "call does not branch";
}

// ===========================================================================
// Behaviour: data movement

TEST_F(Machine, LoadsStoresAndMoves) {
    // Without an address, load takes the immediate, and the kind of the first register decides
    // whether VAL or IMMFLOAT is used.
    exec(Stmt().r(1).imm(-5), Instr::load);
    EXPECT_EQ(R(1), -5);
    exec(Stmt().r(1).imm(2, 'w'), Instr::load);
    EXPECT_EQ(R(1), 8);
    exec(Stmt().r(1).imm(4294967296 + 3), Instr::load);  // a register keeps 32 bits
    EXPECT_EQ(R(1), 3);
    exec(Stmt().ireg(special(IReg::SP)).imm(4096), Instr::load);
    EXPECT_EQ(cpu_->SP(), 4096);
    exec(Stmt().f(1).fimm(-2.5), Instr::load);
    EXPECT_EQ(F(1), -2.5);

    R(1, 77);
    exec(Stmt().r(1).at(-4, special(IReg::SP)), Instr::store);  // below sp, sp stays
    EXPECT_EQ(cpu_->SP(), 4096);
    EXPECT_EQ(mem_->word(4092), 77);
    exec(Stmt().r(2).at(4092), Instr::load);
    EXPECT_EQ(R(2), 77);
    R(3, 4088);
    // 0.1 has no exact binary form, and rounding it to single precision would change it, so
    // getting the same value back shows that a float register and its memory cell keep the full
    // double.
    F(1, 0.1);
    exec(Stmt().f(1).at(gp(3)), Instr::store);
    exec(Stmt().f(2).at(gp(3)), Instr::load);
    EXPECT_EQ(F(2), 0.1);

    R(3, 4090);  // not a multiple of 4: the memory refuses it, r2 is unchanged
    EXPECT_THROW(exec(Stmt().r(2).at(gp(3)), Instr::load), MsgExc);
    EXPECT_EQ(R(2), 77);

    F(2, std::nan(""));
    exec(Stmt().f(1).f(2), Instr::move);
    EXPECT_TRUE(std::isnan(F(1)));
    R(1, 40);
    // Moving a value into pc acts as a jump, and pc can be read back as a source like any other
    // integer register.
    exec(Stmt().ireg(special(IReg::PC)).r(1), Instr::move);
    EXPECT_EQ(cpu_->PC(), 40);
    exec(Stmt().r(4).ireg(special(IReg::PC)), Instr::move);
    EXPECT_EQ(R(4), 40);
}

TEST_F(Machine, PushAndPopWorkBelowTheTopOfMemory) {
    // push lowers sp by 4 and then stores at the new sp, while pop loads and then raises it: 8192,
    // 8188, 8192.
    R(1, -123);
    exec(Stmt().r(1), Instr::push);
    EXPECT_EQ(cpu_->SP(), 8188);
    EXPECT_EQ(mem_->word(8188), -123);
    exec(Stmt().r(2), Instr::pop);
    EXPECT_EQ(R(2), -123);
    EXPECT_EQ(cpu_->SP(), 8192);

    F(1, 1.0 / 3.0);
    exec(Stmt().f(1), Instr::push);
    exec(Stmt().f(2), Instr::pop);
    EXPECT_EQ(F(2), 1.0 / 3.0) << "float cells keep doubles";
    EXPECT_EQ(cpu_->SP(), 8192);

    // push sp lowers sp first and stores the lowered value; pop sp loads,
    // then adds a word to what it loaded.
    exec(Stmt().ireg(special(IReg::SP)), Instr::push);
    EXPECT_EQ(cpu_->SP(), 8188);
    EXPECT_EQ(mem_->word(8188), 8188);
    // The planted 1000 differs from the stored stack pointer, so the result tells the order of
    // steps: loading before adding gives 1004, adding before loading would leave 1000, and
    // ignoring the loaded value would give 8192.
    mem_->word(8188, 1000);
    exec(Stmt().ireg(special(IReg::SP)), Instr::pop);
    EXPECT_EQ(cpu_->SP(), 1004);

    // Popping at the top of memory reads past its end: refused, sp unchanged.
    cpu_->SP(8192);
    EXPECT_THROW(exec(Stmt().r(2), Instr::pop), MsgExc);
    EXPECT_EQ(cpu_->SP(), 8192);
}

// ===========================================================================
// Behaviour: control flow

TEST_F(Machine, BranchesOverwriteTheProgramCounter) {
    cpu_->PC(100);
    exec(Stmt().at(8), Instr::jump);
    EXPECT_EQ(cpu_->PC(), 8);
    R(1, 64);
    exec(Stmt().at(gp(1)), Instr::jump);
    EXPECT_EQ(cpu_->PC(), 64);
    // pc can be a base register, which makes the branch relative to the current position: 64 - 8 =
    // 56. The next jump starts from r1 instead and gives 64 + 8 = 72.
    exec(Stmt().at(-8, special(IReg::PC)), Instr::jump);
    EXPECT_EQ(cpu_->PC(), 56);
    exec(Stmt().at(8, gp(1)), Instr::jump);  // resolved when it runs
    EXPECT_EQ(cpu_->PC(), 72);

    struct {
        Instr::opcode_e op;
        ssize_t r;
        bool taken;
    } conds[] = {{Instr::ifz, 0, true},   {Instr::ifz, -1, false}, {Instr::ifz, 1, false},
                 {Instr::ifnz, 0, false}, {Instr::ifnz, -1, true}, {Instr::ifnz, 7, true}};
    for (const auto& c : conds) {
        // pc starts from 4, which differs from the target 200, so a taken and an untaken branch
        // can be told apart. The values -1 and 1 show that the test is for zero and not for sign.
        cpu_->PC(4);
        R(2, c.r);
        exec(Stmt().r(2).at(200), c.op);
        EXPECT_EQ(cpu_->PC(), c.taken ? 200 : 4) << "opcode " << c.op << " with " << c.r;
    }
    cpu_->PC(4);
    // sp holds 8192 here, which is not zero, so ifz falls through.
    exec(Stmt().ireg(special(IReg::SP)).at(200), Instr::ifz);
    EXPECT_EQ(cpu_->PC(), 4);
    exec(Stmt(), Instr::return_);
    EXPECT_EQ(cpu_->PC(), 4);
}

// ===========================================================================
// Overlapping banks (architecture 'B')

TEST_F(Machine, OverlappingBanksShareTheCellOfEachNumber) {
    build(16, 16, true);
    // In this layout rN is the low 32 bits of the cell that holds fN. 1.5 + 1.5 is 3.0, whose bits
    // are 0x4008000000000000, so r1 reads 0.
    F(2, 1.5);
    exec(Stmt().f(1).f(2).f(2), Instr::bf_add);  // f1 = 3.0
    EXPECT_EQ(R(1), 0) << "low half of 3.0";
    R(3, 7);
    // 7 + 1 = 8 replaces only the low half of f1. Its high half stays 0x40080000, so f1 becomes
    // slightly larger than 3.0, which the comparison below confirms.
    exec(Stmt().r(1).r(3).imm(1), Instr::bii_add);  // writes the low half of f1
    uint64_t bits;
    const double f1 = F(1);
    // memcpy reads the bit pattern without breaking the aliasing rules that a pointer cast would
    // violate.
    std::memcpy(&bits, &f1, sizeof bits);
    EXPECT_EQ(bits, 0x4008000000000008u);
    exec(Stmt().r(4).f(1).fimm(3.0), Instr::bfi_gt);
    EXPECT_EQ(R(4), 1);
    F(5, -0.0);  // the sign bit is in the high half
    // An integer move carries only the low half of the cell, so the sign bit of f5 is left behind
    // and r6 gets 0.
    exec(Stmt().r(6).r(5), Instr::move);
    EXPECT_EQ(R(6), 0);
}

// ===========================================================================
// Output

class Output : public Machine {
protected:
    // Runs the statements one after another and returns what they wrote.
    // An error ends the statements; its text is kept in `error`.
    std::string run(const std::vector<std::pair<Stmt, Instr::opcode_e>>& prog) {
        error.clear();
        ::testing::internal::CaptureStdout();
        // The exception is caught here because the capture of stdout has to be ended in every
        // case; the text written before the error is then still returned to the test.
        try {
            for (const auto& [s, op] : prog)
                exec(s, op);
        } catch (const MsgExc& e) {
            error = e.str();
        }
        // Moves any text still buffered by stdio into the capture before it is read.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    std::string error;
};

TEST_F(Output, ConsecutiveEmitsShareOneLine) {
    R(1, 42);
    F(1, 2.5);
    R(2, 0);
    R(3, 5);
    const char* hello = "hello";
    for (int k = 0; k < 5; ++k)
        mem_->byte(100 + k, hello[k]);
    const Stmt emit_r1 = Stmt().r(1), emit_f1 = Stmt().f(1), emit_s = Stmt().at(100).r(2).r(3);
    // The prefix pointer carries the state between emits: it points at OUTPUT while no line is
    // open and at SEP once an item has been written. return_ ends the line, which brings the
    // pointer back to OUTPUT.
    EXPECT_EQ(run({{emit_r1, Instr::emit},
                   {emit_f1, Instr::emit},
                   {emit_s, Instr::emit},
                   {Stmt(), Instr::return_}}),
              "OUTPUT 42 2.50000 :hello:\n");
    // The load in between ends the open line before it runs, so the second emit starts a new line
    // with its own OUTPUT.
    EXPECT_EQ(run({{emit_r1, Instr::emit},
                   {Stmt().r(4).imm(1), Instr::load},
                   {emit_f1, Instr::emit},
                   {emit_s, Instr::emit},
                   {Stmt(), Instr::return_}}),
              "OUTPUT 42\nOUTPUT 2.50000 :hello:\n");
    // The line stays open until another instruction or an explicit flush.
    EXPECT_EQ(run({{emit_r1, Instr::emit}}), "OUTPUT 42");
    EXPECT_EQ(Op_emit::prefix, &Op_emit::SEP);
    ::testing::internal::CaptureStdout();
    Op_emit::flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
    EXPECT_EQ(Op_emit::prefix, &Op_emit::OUTPUT);
    // Nothing emitted, nothing written.
    EXPECT_EQ(run({{Stmt().r(4).imm(1), Instr::load}, {Stmt(), Instr::return_}}), "");
}

TEST_F(Output, IntegerAndFloatItems) {
    // The halfway cases round to even, so 2.5 gives 2 and 1.5 also gives 2. 2.675 has a binary
    // value just below the decimal one and therefore prints as 2.67. A precision of -1 counts as
    // not given, as in printf, and yields six digits.
    struct {
        int precision;
        double x;
        const char* text;
    } floats[] = {
        {5, 2.5, "2.50000"},
        {5, 1.0 / 3, "0.33333"},
        {5, 2.0 / 3, "0.66667"},
        {5, -0.0, "-0.00000"},
        {5, -0.000001, "-0.00000"},
        {5, 1e20, "100000000000000000000.00000"},
        {0, 3.25, "3"},
        {0, 2.5, "2"},
        {0, 1.5, "2"},
        {2, 2.675, "2.67"},
        {2, 0.125, "0.12"},
        {5, HUGE_VAL, "inf"},
        {5, -HUGE_VAL, "-inf"},
        {5, std::nan(""), "nan"},
        {5, -std::nan(""), "-nan"},
        {-1, 0.5, "0.500000"},
    };
    for (const auto& c : floats) {
        // The precision is static and stays set after the loop; the next test gets the default
        // back through SetUp.
        Op_emit::setprecision(c.precision);
        F(1, c.x);
        EXPECT_EQ(run({{Stmt().f(1), Instr::emit}, {Stmt(), Instr::return_}}),
                  std::string("OUTPUT ") + c.text + "\n")
            << c.x << " with precision " << c.precision;
    }
    for (ssize_t v : {0L, 42L, -7L, -2147483648L, 2147483647L}) {
        R(1, v);
        EXPECT_EQ(run({{Stmt().r(1), Instr::emit}, {Stmt(), Instr::return_}}),
                  "OUTPUT " + std::to_string(v) + "\n");
    }
}

TEST_F(Output, StringItemsAndTheirErrors) {
    // Stored from address 200, this puts the line feed at 204. The colons that emit adds are plain
    // delimiters, and a colon inside the text is not escaped, so four bytes print as :a: b: with
    // the inner colon unchanged.
    const std::string text = "a: b\nc";
    for (size_t k = 0; k < text.size(); ++k)
        mem_->byte(200 + k, text[k]);
    R(2, 0);
    R(3, 4);
    R(5, 200);
    EXPECT_EQ(run({{Stmt().at(gp(5)).r(2).r(3), Instr::emit}, {Stmt(), Instr::return_}}),
              "OUTPUT :a: b:\n");
    // The start is 200 - 1 + 1 = 200 and the length is 2, so the item is the two bytes "a:"
    // between its delimiters.
    R(2, 1);
    R(3, 2);
    EXPECT_EQ(run({{Stmt().at(-1, gp(5)).r(2).r(3), Instr::emit}, {Stmt(), Instr::return_}}),
              "OUTPUT :a::\n")
        << "offset register and address offset both count";

    // An empty string is no item: it neither starts a line nor adds to one.
    R(3, 0);
    EXPECT_EQ(run({{Stmt().at(200).r(2).r(3), Instr::emit}, {Stmt(), Instr::return_}}), "");

    const Stmt emit = Stmt().at(200).r(2).r(3);
    // A negative offset or length is rejected before anything is written, so the output stays
    // empty and the prefix still says that no line is open.
    R(2, -1);
    R(3, 4);
    EXPECT_EQ(run({{emit, Instr::emit}}), "");
    EXPECT_EQ(error, "emit str OFFSET length with OFFSET<0 (-1)");
    EXPECT_EQ(raised([&] { exec(emit, Instr::emit); }).asmline, 7u);
    R(2, 0);
    R(3, -3);
    EXPECT_EQ(run({{emit, Instr::emit}}), "");
    EXPECT_EQ(error, "emit str offset LENGTH with LENGTH<0 (-3)");
    EXPECT_EQ(Op_emit::prefix, &Op_emit::OUTPUT);

    // A line feed at the fifth byte: the first four are written, the line
    // stays open.
    R(3, 6);
    EXPECT_EQ(run({{emit, Instr::emit}}), "OUTPUT :a: b");
    EXPECT_EQ(error, "emit str offset length has an non-printable character value (x0a @204)");
    EXPECT_EQ(Op_emit::prefix, &Op_emit::SEP);
    // The byte is -1 as a signed value, yet the message has to show xff, so it must be formatted
    // as unsigned and not sign-extended.
    mem_->byte(204, static_cast<int8_t>(0xff));
    // The failed emit before left its line open, so this one begins with the separator and not
    // with OUTPUT. The return_ never runs, because the error ends the statements, and so the line
    // is closed by hand below.
    EXPECT_EQ(run({{emit, Instr::emit}, {Stmt(), Instr::return_}}), " :a: b");
    EXPECT_EQ(error, "emit str offset length has an non-printable character value (xff @204)");
    ::testing::internal::CaptureStdout();
    Op_emit::flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
}

// ===========================================================================
// Random numbers

TEST_F(Machine, RandDrawsFromTheSeededGeneratorAndCountsEveryDraw) {
    // A second generator of type taus2, given the same seed, predicts each draw as long as both
    // are called equally often. An extra draw inside an instruction would put all later
    // comparisons out of step.
    gsl_rng* twin = gsl_rng_alloc(gsl_rng_taus2);
    gsl_rng_set(Op_rand::rng, 77);
    gsl_rng_set(twin, 77);
    // The counter is static and also includes draws made by earlier tests, so it is zeroed before
    // the totals are checked.
    Op_rand::count = 0;

    exec(Stmt().f(1), Instr::rand);
    EXPECT_EQ(F(1), gsl_rng_uniform_pos(twin));
    // A single integer register acts as a coin toss: a draw below 0.5 gives 1, any other gives 0.
    for (int k = 0; k < 50; ++k) {
        exec(Stmt().r(1), Instr::rand);
        EXPECT_EQ(R(1), gsl_rng_uniform_pos(twin) < 0.5 ? 1 : 0);
    }
    EXPECT_EQ(Op_rand::count, 51u);

    // With three registers, the second and third hold the inclusive low and high ends. In 600
    // draws the chance of missing one of the six values is negligible, and the fixed seed makes
    // the outcome repeatable.
    R(2, 1);
    R(3, 6);
    std::set<ssize_t> seen;
    for (int k = 0; k < 600; ++k) {
        exec(Stmt().r(1).r(2).r(3), Instr::rand);
        seen.insert(R(1));
    }
    EXPECT_EQ(seen, (std::set<ssize_t>{1, 2, 3, 4, 5, 6}));
    R(2, 7);
    R(3, 7);
    for (int k = 0; k < 20; ++k) {
        exec(Stmt().r(1).r(2).r(3), Instr::rand);
        EXPECT_EQ(R(1), 7);
    }
    R(2, 5);
    R(3, 4);  // hi = lo - 1: always lo
    exec(Stmt().r(1).r(2).r(3), Instr::rand);
    EXPECT_EQ(R(1), 5);
    // 51 draws from the first part, 600 and 20 from the loops and 1 from the last statement make
    // 672. Ranges that can give only one value still count as draws.
    EXPECT_EQ(Op_rand::count, 51u + 600 + 20 + 1);
    // The test frees only the generator it allocated. Op_rand::rng is shared by all rand
    // instructions and must stay allocated.
    gsl_rng_free(twin);
}

}  // namespace

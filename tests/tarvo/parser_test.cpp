// The grammar, its rule actions and the syntax error report: what a program
// leaves in memory, in which order the actions run, and how a parse ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "arch.hpp"
#include "grammar.tab.hh"
#include "machine.hpp"
#include "memory.hpp"
#include "parser.hpp"
#include "scanner.hpp"
#include "token.hpp"

namespace {

using tarvo::MsgExc;
using tarvo::instr::Instr;
using tarvo::parser::Token;

// Machines stay alive to the end, as in a run: memory keeps its
// instructions. Never destroyed, so that they outlive a test that exits.
auto& machines = *new std::vector<tarvo::arch::BaseArch::cpumem_pair_t>;

void fresh_machine() {
    tarvo::arch::ArchMap archs;
    machines.push_back(archs.make('A', 16, 16, 8192));
    tarvo::cpu = machines.back().first;
    tarvo::mem = machines.back().second;
}

// Reads `text` as a whole program, as parse mode does.
void parse(const std::string& text) {
    FILE* in = std::tmpfile();
    std::fputs(text.c_str(), in);
    std::rewind(in);
    tarvo::parser::restart_scanner(in);
    tarvo::reset_instr_state();  // an earlier parse may have stopped inside a line
    try {
        tarvo::parser::read_program();
    } catch (...) {
        std::fclose(in);
        throw;
    }
    std::fclose(in);
}

class Parse : public ::testing::Test {
protected:
    void SetUp() override {
        setup_instructions_symbols();
        tarvo::parser::_inputname = "p";
        tarvo::reset_instr_state();
        Token::token_msgexc = nullptr;
        fresh_machine();
    }
    // The actions that parsing `text` runs, by production number, where the
    // build keeps the trace (`expected` elsewhere, after parsing).
    std::vector<int> trace(const std::string& text,
                           [[maybe_unused]] const std::vector<int>& expected) {
#ifdef TARVO_ACTION_TRACE
        std::vector<int> numbers;
        tarvo::action_trace = &numbers;
        parse(text);
        tarvo::action_trace = nullptr;
        return numbers;
#else
        parse(text);
        return expected;
#endif
    }

    // The one instruction of a line, stored at address 0.
    const Instr* instruction(const std::string& line) {
        fresh_machine();
        tarvo::mem->set_init_addr(0);
        parse(line + "\n");
        return tarvo::mem->getcode(0);
    }
};

template <typename T>
std::string printed(const T& x) {
    std::ostringstream os;
    os << x;
    return os.str();
}

// The float-domain flag of the classes that have one; -1 for the others.
int float_flag(const Instr* i) {
    using namespace tarvo::instr;
    if (auto* p = dynamic_cast<const Op_move*>(i)) return p->fltdomain;
    if (auto* p = dynamic_cast<const Op_load*>(i)) return p->fltdomain;
    if (auto* p = dynamic_cast<const Op_store*>(i)) return p->fltdomain;
    if (auto* p = dynamic_cast<const Op_push*>(i)) return p->fltdomain;
    if (auto* p = dynamic_cast<const Op_pop*>(i)) return p->fltdomain;
    if (auto* p = dynamic_cast<const Op_ui_chs*>(i)) return p->fltdomain;
    if (auto* p = dynamic_cast<const Op_emit*>(i)) return p->fltdomain;
    if (auto* p = dynamic_cast<const Op_rand*>(i)) return p->fltdomain;
    return -1;
}

// Bottom-up, left to right: the operator, both registers, the empty size
// suffix, the value, the immediate, then the instruction and the structure
// above it; the whole program last.
TEST_F(Parse, ActionOrderOfAThreeOperandLine) {
    tarvo::mem->set_init_addr(0);
    const std::vector<int> order{83, 66, 66, 50, 45, 56, 93, 12, 3, 1};
    EXPECT_EQ(trace("add r1 r2 #3\n", order), order);
    const Instr* add = tarvo::mem->getcode(0);
    ASSERT_NE(add, nullptr);
    EXPECT_NE(dynamic_cast<const tarvo::instr::Op_bii_add*>(add), nullptr);
    EXPECT_EQ(printed(add->REG[0].g) + " " + printed(add->REG[1].g), "r1 r2");
    EXPECT_EQ(add->VAL.value(), 3);
    EXPECT_EQ(add->lineno, 1);
}

TEST_F(Parse, WorkedExampleLoadWithWordOffset) {
    tarvo::mem->set_init_addr(0);
    const std::vector<int> order{19, 3, 19, 2, 19, 2, 66, 38, 49, 47, 42, 54, 26, 8, 2, 1};
    EXPECT_EQ(trace("\n\n\nld r1 @-2/w(fp)\n", order), order);
    const auto* load = dynamic_cast<const tarvo::instr::Op_load*>(tarvo::mem->getcode(0));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->lineno, 4);
    EXPECT_FALSE(load->fltdomain);
    EXPECT_EQ(printed(load->REG[0].g), "r1");
    EXPECT_EQ(printed(load->ADDR), "@-8b(fp)");
    EXPECT_EQ(tarvo::mem->getcode(4), nullptr);
    // The state is reset for the next line.
    EXPECT_EQ(tarvo::regi, 0);
    EXPECT_EQ(tarvo::szlabel, 0);
    EXPECT_EQ(tarvo::opc, Instr::dataw);
}

// Every statement form reaches the operation of its opcode.
TEST_F(Parse, OpcodeAndFloatFlagOfEachForm) {
    struct Case {
        const char* line;
        Instr::opcode_e op;
        int flt;  // -1: the class has no float flag
    } cases[] = {
        {"add r1 r2 r3", Instr::bi_add, -1},   {"add r1 r2 #3", Instr::bii_add, -1},
        {"+ f1 f2 f3", Instr::bf_add, -1},     {"sub f1 f2 #1.5", Instr::bfi_sub, -1},
        {"div r1 r2 r3", Instr::bi_div, -1},   {"mul f1 f2 #2.0", Instr::bfi_mul, -1},
        {"rem r1 r2 #3", Instr::bii_rem, -1},  {"eq r1 r2 r3", Instr::bi_eq, -1},
        {"neq r1 r2 #0", Instr::bii_neq, -1},  {"gte r1 f2 f3", Instr::bf_gte, -1},
        {"lt r1 f2 #0.5", Instr::bfi_lt, -1},  {"<= r1 r2 #1", Instr::bii_lte, -1},
        {"gt r1 f1 f2", Instr::bf_gt, -1},     {"and r1 r2 #5", Instr::bbi_and, -1},
        {"and r1 r2 r3", Instr::bb_and, -1},   {"| r1 r2 r3", Instr::bb_or, -1},
        {"xor r1 r2 #1", Instr::bbi_xor, -1},  {"nand_ r1 r2 r3", Instr::bb_nand, -1},
        {"chs r1 r2", Instr::ui_chs, 0},       {"chs f1 f2", Instr::ui_chs, 1},
        {"abs f1 f2", Instr::ui_abs, -1},      {"sign r1 r2", Instr::ui_sign, -1},
        {"compl_ r1 r2", Instr::ub_compl, -1}, {"not r1 r2", Instr::ub_not, -1},
        {"inv f1 f2", Instr::uf_inv, -1},      {"int r1 f2", Instr::f2int, -1},
        {"float f1 r2", Instr::i2float, -1},   {"mv sp fp", Instr::move, 0},
        {"move f1 f2", Instr::move, 1},        {"ld r1 @100", Instr::load, 0},
        {"ld f1 #1.5", Instr::load, 1},        {"ld r1 #-10", Instr::load, 0},
        {"store f1 @100", Instr::store, 1},    {"st r1 @8(sp)", Instr::store, 0},
        {"push ra", Instr::push, 0},           {"pop f3", Instr::pop, 1},
        {"jump @64", Instr::jump, -1},         {"call @r5", Instr::call, -1},
        {"return", Instr::return_, -1},        {"ifz r1 @64", Instr::ifz, -1},
        {"ifnz r2 @12(pc)", Instr::ifnz, -1},  {"emit f1", Instr::emit, 1},
        {"emit @r3 r1 r2", Instr::emit, 0},    {"rand r1 r2 r3", Instr::rand, 0},
        {"rand f1", Instr::rand, 1},
    };
    for (const auto& c : cases) {
        const Instr* i = instruction(c.line);
        ASSERT_NE(i, nullptr) << c.line;
        EXPECT_EQ(i->op, c.op) << c.line;
        EXPECT_EQ(float_flag(i), c.flt) << c.line;
    }
}

TEST_F(Parse, AddressRegisterLeavesTheOperandRegisters) {
    const auto* emit = dynamic_cast<const tarvo::instr::Op_emit*>(instruction("emit @r3 r1 r2"));
    ASSERT_NE(emit, nullptr);
    EXPECT_EQ(emit->regcount, 2);
    EXPECT_EQ(printed(emit->ADDR), "@r3");
    EXPECT_EQ(printed(emit->REG[0].g) + " " + printed(emit->REG[1].g), "r1 r2");
    const auto* rand = dynamic_cast<const tarvo::instr::Op_rand*>(instruction("rand r1 r2 r3"));
    ASSERT_NE(rand, nullptr);
    EXPECT_EQ(rand->regcount, 3);
}

TEST_F(Parse, ImmediateValues) {
    const std::pair<const char*, long> cases[] = {
        {"ld r1 #+7", 7},   {"ld r1 #x1F", 31},  {"ld r1 #o17", 15},    {"ld r1 #W", 4},
        {"ld r1 #w", 4},    {"ld r1 #2/w", 8},   {"ld r1 #2slashw", 8}, {"ld r1 #2W", 8},
        {"ld r1 #3/i", 12}, {"ld r1 #-10", -10}, {"ld r1 #-2/w", -8},   {"ld r1 #xff/b", 255},
    };
    for (const auto& [line, bytes] : cases) {
        const Instr* i = instruction(line);
        ASSERT_NE(i, nullptr) << line;
        EXPECT_EQ(i->VAL.value(), bytes) << line;
    }
    EXPECT_EQ(instruction("ld f1 #-2.5")->IMMFLOAT.value, -2.5);
}

TEST_F(Parse, DataItemsAreWrittenIntoMemory) {
    parse(
        "data @8 #5\n"
        "data @3/w #3/w\n"
        "data @16 #-1\n"
        "data @24 #1.5\n"
        "data @100 :Hi:\n"
        "data @200 :x41x0a:\n");
    EXPECT_EQ(tarvo::mem->word(8), 5);
    EXPECT_EQ(tarvo::mem->word(12), 12);
    EXPECT_EQ(tarvo::mem->word(16), -1);
    EXPECT_EQ(tarvo::mem->float_(24), 1.5);
    EXPECT_EQ(tarvo::mem->byte(100), 'H');
    EXPECT_EQ(tarvo::mem->byte(101), 'i');
    EXPECT_EQ(tarvo::mem->byte(102), 0);  // no terminating zero of its own
    EXPECT_EQ(tarvo::mem->byte(200), 0x41);
    EXPECT_EQ(tarvo::mem->byte(201), 0x0a);
    EXPECT_EQ(tarvo::mem->byte(202), 0);
}

TEST_F(Parse, DeclarationsLeaveMemoryAlone) {
    parse("label @16 main\nfunction main/i//\n\n");
    for (size_t a = 0; a < 64; a += 4)
        EXPECT_EQ(tarvo::mem->word(a), 0) << a;
    parse("init @16\nreturn\n");
    EXPECT_EQ(tarvo::mem->get_init_addr(), 16u);
    ASSERT_NE(tarvo::mem->getcode(16), nullptr);
    EXPECT_EQ(tarvo::mem->getcode(16)->op, Instr::return_);
}

// A line that the end of input cuts off creates nothing, data included.
TEST_F(Parse, IncompleteLastLineEndsQuietly) {
    parse("data @100 #5");
    EXPECT_EQ(tarvo::mem->word(100), 0);
    parse("data @100 :Hi:");
    EXPECT_EQ(tarvo::mem->byte(100), 0);
    parse("data @100 #2.5");
    EXPECT_EQ(tarvo::mem->float_(100), 0.0);
    parse("init @0\nld r1 #1\nemit r1");
    ASSERT_NE(tarvo::mem->getcode(0), nullptr);
    EXPECT_EQ(tarvo::mem->getcode(4), nullptr);
    fresh_machine();
    parse("");
    parse("\n\n\n");
    EXPECT_EQ(lexeof, 1);
    // Tokens still held are thrown away, not checked.
    parse("label @0 name");
    EXPECT_EQ(Token::token_msgexc, nullptr);
}

// An instruction is built as soon as its newline is read, before anything
// of the next line: its line number is its own even when empty lines follow.
TEST_F(Parse, InstructionIsBuiltBeforeTheNextLineIsRead) {
    parse("init @0\nreturn\n\n\nreturn\n\n");
    ASSERT_NE(tarvo::mem->getcode(0), nullptr);
    ASSERT_NE(tarvo::mem->getcode(4), nullptr);
    EXPECT_EQ(tarvo::mem->getcode(0)->lineno, 2);
    EXPECT_EQ(tarvo::mem->getcode(4)->lineno, 5);
}

TEST_F(Parse, ErrorsOfALineCarryItsNumber) {
    try {
        parse("\nld r99 #1\n");
        FAIL() << "no error";
    } catch (const MsgExc& e) {
        EXPECT_EQ(e.str(), "invalid general purpose register r99");
        EXPECT_EQ(e.asmline, 2u);
    }
}

TEST_F(Parse, FloatLiteralBeyondTheDoubleRangeIsRefused) {
    for (const char* program : {"init @0\n\nld f1 #1e999\n", "\n\ndata @100 #-1e400\n"}) {
        try {
            parse(program);
            FAIL() << "no error: " << program;
        } catch (const MsgExc& e) {
            EXPECT_EQ(e.str(), "float literal out of range");
            EXPECT_EQ(e.asmline, 3u);
        }
    }
    parse("data @100 #1e-999\n");  // too small is only rounded
    EXPECT_EQ(tarvo::mem->float_(100), 0.0);
}

// The wrapper destroys the tokens after the action and throws what one of
// them parked; the slot is free again afterwards.
TEST_F(Parse, WrapperThrowsAParkedError) {
    try {
        _GReg_greg(new Token(greg, "r1x"));
        FAIL() << "no error";
    } catch (const MsgExc& e) {
        EXPECT_EQ(e.str(), "error - token greg not completely consumed by parse 'r1x' remaining.");
    }
    EXPECT_EQ(Token::token_msgexc, nullptr);
    EXPECT_EQ(tarvo::regi, 1);  // the action ran first
    EXPECT_EQ(_Slashsz(), nullptr);
}

struct SyntaxErrorCase {
    const char* program;
    const char* report;
};

void expect_syntax_error(const SyntaxErrorCase& c) {
    EXPECT_EXIT(parse(c.program), ::testing::ExitedWithCode(1),
                ::testing::Matcher<const std::string&>(std::string(c.report)))
        << c.program;
}

const std::string Fx = "are you trying to store an immediate integer into an Fx register?";
const std::string Rx = "are you trying to store an immediate float into an Rx register?";
const std::string Neg = "are you using a negative integer value as an address?";

TEST_F(Parse, SyntaxErrorReports) {
    const std::string cases[][2] = {
        {"add r1 r2 #-1\n", "syntax error on line 1 token type negdec\n" + Neg + Fx + "\n"},
        {"data @-4 #5\n", "syntax error on line 1 token type negdec\n" + Neg + Fx + "\n"},
        {"init @0\n\nld f1 #5\n", "syntax error on line 3 token type posdec\n" + Fx + "\n"},
        {"ld f1 #x1F\n", "syntax error on line 1 token type ecks\n\n"},
        {"ld r1 #1e5\n", "syntax error on line 1 token type floatval\n" + Rx + "\n"},
        {"\n\nld r1 #1.5\n", "syntax error on line 3 token type floatval\n" + Rx + "\n"},
        {"emit\n", "syntax error on line 2 token type eol\n\n"},
        {"jump @-4\n", "syntax error on line 2 token type eol\n\n"},
        {"emit sp\n", "syntax error on line 1 token type sp\n\n"},
        {"rand pc\n", "syntax error on line 1 token type pc\n\n"},
        {"lt f1 f2 f3\n", "syntax error on line 1 token type freg\n\n"},
        {"init @0\nreturn\nreturn r1\n", "syntax error on line 3 token type greg\n\n"},
    };
    for (const auto& [program, report] : cases)
        expect_syntax_error({program.c_str(), report.c_str()});
}

// The data of a line is written only once the line is known to be whole:
// here writing it would hit the instructions, and the syntax error must be
// what ends the run.
TEST_F(Parse, SyntaxErrorOnADataLineComesBeforeItsData) {
    expect_syntax_error(
        {"init @0\nreturn\ndata @0 :Hi: r1\n", "syntax error on line 3 token type greg\n\n"});
    expect_syntax_error(
        {"init @0\nreturn\ndata @0 #2.5 #1\n", "syntax error on line 3 token type otrp\n\n"});
}

TEST_F(Parse, SpecialRegistersWhereTheGrammarAllowsThem) {
    EXPECT_EQ(instruction("push sp")->op, Instr::push);
    EXPECT_EQ(printed(instruction("mv sp fp")->REG[1].g), "fp");
    EXPECT_EQ(printed(instruction("ld ra @4(sp)")->ADDR), "@4b(sp)");
}

}  // namespace

// The instruction-language scanner: terminals per start condition, compound
// lexemes, blanks and newlines, line counting, tokens and their consumption
// check, and the input layer.
#include <gtest/gtest.h>

#include <pthread.h>
#include <pty.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "parser.hpp"
#include "scanner.hpp"
#include "token.hpp"

namespace {

using tarvo::MsgExc;
using tarvo::parser::Token;

// Scans `text` and renders what the scanner did: every token as
// "terminal:text" (just "eol" for a newline), every character it copied
// through as "[chars]", separated by blanks.
std::string scan(const std::string& text) {
    setup_instructions_symbols();
    FILE* in = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), in);
    std::rewind(in);
    char* echoed = nullptr;
    size_t echoed_size = 0;
    FILE* out = open_memstream(&echoed, &echoed_size);
    tarvo::parser::restart_scanner(in);
    yyout = out;

    std::string result;
    size_t seen = 0;
    auto add = [&result](const std::string& piece) {
        result += (result.empty() ? "" : " ") + piece;
    };
    for (;;) {
        const int code = yylex();
        std::fflush(out);
        if (echoed_size > seen) add("[" + std::string(echoed + seen, echoed_size - seen) + "]");
        seen = echoed_size;
        if (code == 0) break;
        EXPECT_EQ(yylval->tok, code);
        add(code == eol ? std::string("eol")
                        : std::string(instructions_name(code)) + ":" + yylval->str());
        yylval->drop();
        delete yylval;
    }
    EXPECT_EQ(lexeof, 1);
    yyout = stdout;
    std::fclose(out);
    std::free(echoed);
    std::fclose(in);
    return result;
}

struct ScanCase {
    const char* input;
    const char* expected;
};

void check(const ScanCase& c) { EXPECT_EQ(scan(c.input), c.expected) << "input: " << c.input; }

TEST(Terminals, TableIsSortedByCodeAndNamedAsEnumerators) {
    setup_instructions_symbols();
    EXPECT_EQ(instructions_token_base, 258);
    for (int i = 0; i < instructions_terminals; ++i)
        EXPECT_EQ(_terminals_by_id[i].id, 258 + i);
    EXPECT_STREQ(instructions_name(labelname), "labelname");
    EXPECT_STREQ(instructions_name(return_), "return_");
    EXPECT_STREQ(instructions_name(eol), "eol");
    EXPECT_STREQ(instructions_name(at), "at");
}

// Keywords, operators and registers are the same in every start condition
// and in either letter case; numbers are not numbers at the start of a line.
TEST(Scanner, InitialCondition) {
    const ScanCase cases[] = {
        {"ADD R1 R2 R3\n", "add:ADD greg:R1 greg:R2 greg:R3 eol"},
        {"add r1,r2;r3\tr4\n", "add:add greg:r1 greg:r2 greg:r3 greg:r4 eol"},
        {"eq == neq != <= lte >= gte < > lt gt\n",
         "eq:eq eq:== neq:neq neq:!= lte:<= lte:lte gte:>= gte:gte lt:< gt:> lt:lt gt:gt"
         " eol"},
        {"+ add - sub * mul / div % rem & and | or xor ! not\n",
         "add:+ add:add sub:- sub:sub mul:* mul:mul div_:/ div_:div rem_:% rem_:rem and_:& "
         "and_:and or_:| or_:or xor_:xor not_:! not_:not eol"},
        {"st store mv move ld load sp ra pc fp\n",
         "st:st st:store mv:mv mv:move ld:ld ld:load sp:sp ra:ra pc:pc fp:fp eol"},
        {"push pop jump call return ifz ifnz int float emit rand\n",
         "push:push pop:pop jump:jump call:call return_:return ifz:ifz ifnz:ifnz int_:int "
         "float_:float emit:emit rand_:rand eol"},
        {"chs abs sign compl_ nand_ inv slash init\n",
         "chs:chs abs_:abs sign:sign compl_:compl_ nand_:nand_ inv:inv slash:slash init:init eol"},
        // Only "nand_" and "compl_" spell those mnemonics.
        {"nand r1\n", "[n] and_:and greg:r1 eol"},
        {"compl r1\n", "[compl] greg:r1 eol"},
        {"r1(r2) f0\n", "greg:r1 oparen:( greg:r2 cparen:) freg:f0 eol"},
        {"5\n", "[5] eol"},
        {"x o w\n", "[xow] eol"},
        {"1e5 2. .5 -2E-3 +0.5e+2\n",
         "floatval:1e5 floatval:2. floatval:.5 floatval:-2E-3 floatval:+0.5e+2 eol"},
        {"+12\n", "add:+ [12] eol"},
        {"a\r\n", "[a\r] eol"},
    };
    for (const auto& c : cases)
        check(c);
}

// "#" and "@" switch to numbers: decimal values, size letters, "x" and "o";
// a blank returns to the line's condition.
TEST(Scanner, NumberCondition) {
    const ScanCase cases[] = {
        {"#5/w #5slashw #w #+12 #-3\n",
         "otrp:# posdec:5 sz:w otrp:# posdec:5 slash:slash sz:w otrp:# sz:w otrp:# posdec:+12 "
         "otrp:# negdec:-3 eol"},
        {"#5/B #5F #i\n", "otrp:# posdec:5 sz:B otrp:# posdec:5 sz:F otrp:# sz:i eol"},
        {"@-4(sp)\n", "at:@ negdec:-4 oparen:( sp:sp cparen:) eol"},
        {"@ -4(sp)\n", "at:@ sub:- [4] oparen:( sp:sp cparen:) eol"},
        {"# 5\n", "otrp:# [5] eol"},
        {"add r1 r2 #5 /w\n", "add:add greg:r1 greg:r2 otrp:# posdec:5 div_:/ [w] eol"},
        {"#1.5 #-2.5e3\n", "otrp:# floatval:1.5 otrp:# floatval:-2.5e3 eol"},
        {"@r3\n", "at:@ greg:r3 eol"},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(Scanner, HexAndOctalConditions) {
    const ScanCase cases[] = {
        {"#xadd\n", "otrp:# ecks:x hexval:add eol"},
        {"#xf1\n", "otrp:# ecks:x hexval:f1 eol"},
        {"#XFF/w\n", "otrp:# ecks:X hexval:FF sz:w eol"},
        // The floating point rule comes first and matches as much.
        {"#x1e5\n", "otrp:# ecks:x floatval:1e5 eol"},
        {"#o17\n", "otrp:# oh:o octval:17 eol"},
        {"#o18\n", "otrp:# oh:o octval:1 posdec:8 eol"},
        {"#o8\n", "otrp:# oh:o [8] eol"},
    };
    for (const auto& c : cases)
        check(c);
}

// "label", "data" and "function" take effect at the next blank and last to
// the end of the line.
TEST(Scanner, LabelAndFunctionConditions) {
    const ScanCase cases[] = {
        {"label @0 add\n", "label:label at:@ posdec:0 labelname:add eol"},
        {"label @16 _L!#$&?9 label\n",
         "label:label at:@ posdec:16 labelname:_L!#$&?9 labelname:label eol"},
        {"label @0 9a\n", "label:label at:@ posdec:0 [9] labelname:a eol"},
        {"label @0 x\nadd\n", "label:label at:@ posdec:0 labelname:x eol add:add eol"},
        {"function main/i//\n", "function:function funsig:main/i// eol"},
        {"function f/i//i/f\n", "function:function funsig:f/i//i/f eol"},
        {"function f/I_x//A/b_\n", "function:function funsig:f/I_x//A/b_ eol"},
        {"function f/i/\n", "function:function [f] div_:/ [i] div_:/ eol"},
        {"function f//\n", "function:function [f] div_:/ div_:/ eol"},
        {"function main\n", "function:function [main] eol"},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(Scanner, StringData) {
    const ScanCase cases[] = {
        {"data @0 :x41:\n", "data_:data at:@ posdec:0 alphaenc::x41: eol"},
        {"data @0 :x0a:\n", "data_:data at:@ posdec:0 alphaenc::x0a: eol"},
        {"data @0 :Hi!~;[]:\n", "data_:data at:@ posdec:0 alphaenc::Hi!~;[]: eol"},
        // Case matters here: X stands for itself, only x escapes.
        {"data @0 :X4g:\n", "data_:data at:@ posdec:0 alphaenc::X4g: eol"},
        {"data @0 :x4A:\n", "data_:data at:@ posdec:0 alphaenc::x4A: eol"},
        // Not string data: a blank, a bad escape, a bare x, nothing between.
        {"data @0 :a b:\n", "data_:data at:@ posdec:0 [:ab:] eol"},
        {"data @0 :x4g:\n", "data_:data at:@ posdec:0 [:x4g:] eol"},
        {"data @0 :abx:\n", "data_:data at:@ posdec:0 [:abx:] eol"},
        {"data @0 ::\n", "data_:data at:@ posdec:0 [::] eol"},
        {"data @0 :\\:\n", "data_:data at:@ posdec:0 [:\\:] eol"},
        // After "#5 " a data line is back in string data, an instruction
        // line back at the start condition.
        {"data @0 #5 :Hi:\n", "data_:data at:@ posdec:0 otrp:# posdec:5 alphaenc::Hi: eol"},
        {"ld r1 #5 :Hi:\n", "ld:ld greg:r1 otrp:# posdec:5 [:Hi:] eol"},
        // Only after the blank: the colon right after "data" is no string.
        {"data:Hi:\n", "data_:data [:Hi:] eol"},
        {"data @0 :Hi:\n:Hi:\n", "data_:data at:@ posdec:0 alphaenc::Hi: eol [:Hi:] eol"},
        {"data @0 :", "data_:data at:@ posdec:0 [:]"},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(Scanner, UnmatchedBytesAreCopiedThrough) {
    EXPECT_EQ(scan(std::string("emit \0r1\n", 9)), std::string("emit:emit [\0] greg:r1 eol", 25));
    EXPECT_EQ(scan("emit \xc3\xa9r1 \x80\n"), "emit:emit [\xc3\xa9] greg:r1 [\x80] eol");
    EXPECT_EQ(scan("emit $r1\n"), "emit:emit [$] greg:r1 eol");
}

TEST(Scanner, EndOfInput) {
    EXPECT_EQ(scan(""), "");
    EXPECT_EQ(scan("emit r1"), "emit:emit greg:r1");
    EXPECT_EQ(scan("\n\n"), "eol eol");
}

// The newline raises the line before its token is made.
TEST(Scanner, LineCounting) {
    FILE* in = std::tmpfile();
    std::fputs("emit r1\n\nld r2 #1\n", in);
    std::rewind(in);
    tarvo::parser::restart_scanner(in);
    std::string lines;
    while (int code = yylex()) {
        lines += std::string(instructions_name(code)) + "@" + std::to_string(yylineno) + " ";
        yylval->drop();
        delete yylval;
    }
    EXPECT_EQ(lines, "emit@1 greg@1 eol@2 eol@3 ld@3 greg@3 otrp@3 posdec@3 eol@4 ");
    std::fclose(in);
}

// Long input goes through in blocks; a lexeme is never cut at a block edge.
TEST(Scanner, LongInputAcrossBlocks) {
    std::string text, expected;
    for (int i = 0; i < 3000; ++i) {
        text += "ld r12 #123456/w\n";
        expected += "ld:ld greg:r12 otrp:# posdec:123456 sz:w eol ";
    }
    expected.pop_back();
    EXPECT_EQ(scan(text), expected);
}

class TokenCheck : public ::testing::Test {
protected:
    void SetUp() override {
        setup_instructions_symbols();
        yylineno = 7;
        Token::token_msgexc = nullptr;
    }
    void TearDown() override {
        delete Token::token_msgexc;
        Token::token_msgexc = nullptr;
    }
};

TEST_F(TokenCheck, ReadToTheEndPasses) {
    {
        Token t(greg, "r12");
        unsigned n = 0;
        t.get();
        t >> n;
        EXPECT_EQ(n, 12u);
    }
    {
        Token t(otrp, "#");  // read exactly, without touching the end
        char c;
        t >> c;
    }
    {
        Token t(eol, "\n");  // only a blank left
    }
    {
        Token t(greg, "r1x");  // dropped: never checked
        t.drop();
    }
    EXPECT_EQ(Token::token_msgexc, nullptr);
}

TEST_F(TokenCheck, UnreadTextParksOneError) {
    {
        Token t(greg, "r1x");
        unsigned n = 0;
        t.get();
        t >> n;
    }
    ASSERT_NE(Token::token_msgexc, nullptr);
    EXPECT_EQ(Token::token_msgexc->str(),
              "error - token greg not completely consumed by parse 'r1x' remaining.");
    EXPECT_EQ(Token::token_msgexc->asmline, 7u);
    const MsgExc* first = Token::token_msgexc;
    {
        Token t(posdec, "99");  // unread, but the first error stays
    }
    EXPECT_EQ(Token::token_msgexc, first);
}

TEST_F(TokenCheck, FailedExtractionCountsAsUnread) {
    {
        Token t(posdec, "abc");
        int n = 0;
        t >> n;
    }
    ASSERT_NE(Token::token_msgexc, nullptr);
    EXPECT_EQ(Token::token_msgexc->str(),
              "error - token posdec not completely consumed by parse 'abc' remaining.");
}

TEST(TokenFactory, NewTokenMakesTheLookahead) {
    EXPECT_EQ(tarvo::new_token(posdec, "+12"), posdec);
    ASSERT_NE(yylval, nullptr);
    EXPECT_EQ(yylval->tok, posdec);
    EXPECT_EQ(yylval->str(), "+12");
    EXPECT_FALSE(yylval->dropped);
    yylval->drop();
    delete yylval;
    yylval = nullptr;
}

TEST(TokenPrinting, ListingForm) {
    setup_instructions_symbols();
    tarvo::parser::_inputname = "p";
    yylineno = 2;
    Token t(eol, "\n");
    std::ostringstream os;
    os << t;
    EXPECT_EQ(os.str(), "p:2:eol:\n:");
    t.drop();
}

TEST(Input, MissingFileIsReportedWithItsName) {
    try {
        tarvo::parser::open_input_file("no/such/file");
        FAIL() << "no error";
    } catch (const MsgExc& e) {
        EXPECT_EQ(e.str(), " error opening input file 'no/such/file'");
        EXPECT_EQ(e.asmline, 0u);
        EXPECT_EQ(tarvo::parser::inputname, "no/such/file");
    }
}

TEST(Input, NoNameMeansStandardInput) {
    tarvo::parser::open_input_file("");
    EXPECT_EQ(tarvo::parser::inputname, "stdin");
    tarvo::parser::open_input_file(nullptr);
    EXPECT_EQ(tarvo::parser::inputname, "stdin");
}

TEST(InputDeathTest, UnreadableInputEndsWithStatus2) {
    EXPECT_EXIT(
        {
            FILE* dir = std::fopen(".", "r");
            tarvo::parser::_inputname = "dir";
            tarvo::parser::restart_scanner(dir);
            yylex();
        },
        ::testing::ExitedWithCode(2), "^dir: error reading input: Is a directory\n$");
}

void ignore_signal(int) {}

// Scans a pipe whose writer is late: the first read is interrupted by a
// signal and must be retried. Exits 0 when the token arrives.
void scan_interrupted_read() {
    int fds[2];
    if (pipe(fds) != 0) std::exit(3);
    struct sigaction sa {};
    sa.sa_handler = ignore_signal;  // no SA_RESTART: the read fails with EINTR
    sigaction(SIGALRM, &sa, nullptr);
    std::thread writer([fd = fds[1]] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        usleep(300000);
        if (write(fd, "emit\n", 5) != 5) std::exit(3);
        close(fd);
    });
    ualarm(50000, 0);
    tarvo::parser::restart_scanner(fdopen(fds[0], "r"));
    const int first = yylex();
    yylval->drop();
    delete yylval;
    writer.join();
    std::exit(first == emit ? 0 : 4);
}

// Scans one line typed on a terminal that stays open. Exits 0 when its three
// tokens come without more input; a scanner waiting for a full block is
// ended by the alarm.
void scan_terminal_line() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::exit(3);
    alarm(5);
    if (write(master, "emit r1\n", 8) != 8) std::exit(3);
    tarvo::parser::restart_scanner(fdopen(slave, "r"));
    bool line_seen = true;
    for (const int expected : {emit, greg, eol}) {
        line_seen = line_seen && yylex() == expected;
        yylval->drop();
        delete yylval;
    }
    std::exit(line_seen ? 0 : 4);
}

TEST(InputDeathTest, InterruptedReadIsRetried) {
    EXPECT_EXIT(scan_interrupted_read(), ::testing::ExitedWithCode(0), "");
}

TEST(InputDeathTest, TerminalInputIsReadLineByLine) {
    EXPECT_EXIT(scan_terminal_line(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

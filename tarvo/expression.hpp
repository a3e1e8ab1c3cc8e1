// What a debugger's user names in the machine: a register or a memory word
// (an expression), and a condition on one, read from text and evaluated
// against a session. Nothing here speaks to the user: a text that is not
// one raises BadExpression with the message, which a command puts after
// its own name ("break: ..."), and values come with their text as tarvo
// prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine.hpp"
#include "statement.hpp"

namespace tarvo {

class Session;

struct BadExpression {
    std::string text;
};

// A word the user typed, as a message quotes it: in double quotes, at most
// 40 characters, bytes outside printable ASCII as \xNN.
std::string quoted(std::string_view word);

// A register, rN, fN, pc, sp, fp or ra, within the session's registers.
Reg parse_register(std::string_view word, const Registers& regs);

// A register, or a memory word written as the program writes an address:
// @N, @REG or @OFFSET(REG). The address of @N is checked when it is read
// (within memory, a word's); one that a register gives, when it is
// evaluated.
struct Expression {
    enum class Kind { reg, memory };
    Kind kind = Kind::reg;
    Reg reg;             // the register, or the base of a memory word's address
    bool based = false;  // the memory word's address is the offset plus the base
    int64_t offset = 0;  // the address, or the offset from the base
    std::string text;    // as written
};
Expression parse_expression(std::string_view word, const Registers& regs);
// A memory word only: what `x` and `watch` read.
Expression parse_address(std::string_view word, const Registers& regs);

// The address of a memory expression as the registers give it now, which
// must be a word's within memory.
struct Located {
    enum class Problem { none, outside, unaligned, overflow };
    int64_t address = 0;
    Problem problem = Problem::none;
};
Located locate(const Expression& e, const Registers& regs);
// What is wrong with it: in full ("@8192 is outside the memory (@0 to
// @8188)."), as a command says it when it is given, or in brief ("@8192 is
// outside memory"), as a stop says it of an address that a register gave.
std::string problem_text(const Expression& e, const Located& located, bool brief = false);

// How a value is shown: as what it holds (an integer, a float, an address
// for pc, <instruction> for an instruction's word), or as asked.
enum class Format {
    natural,
    decimal,  // /d: an integer, a float's word included
    hex,      // /x: a word's 32 bits, a float's or a special register's 64
    flt,      // /f: a float, an integer's cell read as one
};

// What an expression holds now, with its text in a format.
struct Held {
    enum class Kind { word, special, flt, instruction };
    Kind kind = Kind::word;
    uint64_t bits = 0;    // a word's sign-extended; a float's or a special's 64
    bool pc = false;      // the special register is pc, an address
    std::string text;     // empty when the format does not apply (see `refused`)
    std::string refused;  // why the format does not apply to this value
};
Held held(const Session& s, const Expression& e, uint64_t address, Format format);

// Text as tarvo prints values: a word's bits as 0x and 8 digits, 64 bits
// as 0x and 16.
std::string hex_text(uint64_t bits, bool wide);

// A condition: one comparison of an expression with a number, in either
// order, as "r2 == 5" or "5 < @-4(fp)".
struct Condition {
    enum class Compare { eq, ne, lt, le, gt, ge };
    Expression place;
    Compare compare = Compare::eq;  // as in "place COMPARE number"
    bool flt = false;               // the number is a float
    int64_t integer = 0;
    double real = 0;
    bool word = false;  // a hexadecimal number of 8 digits or fewer: a 32-bit word
    std::string text;   // as shown: the two sides as written, one blank each side
};
Condition parse_condition(std::string_view text, const Registers& regs);

// Whether the condition holds now; `problem` says why it cannot be
// evaluated (the word it names is outside memory).
struct Verdict {
    bool holds = false;
    std::string problem;
};
Verdict evaluate(const Session& s, const Condition& c);

}  // namespace tarvo

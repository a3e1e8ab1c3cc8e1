// The front end of the instruction language: the scanner's and the parser's
// state for one input, and the assembly of each line into data in memory,
// the initial address, or a statement of the program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "arch.hpp"
#include "machine.hpp"
#include "program.hpp"
#include "statement.hpp"

namespace tarvo {

class Frontend {
public:
    struct Options {
        // A character that no token matches, and a last line without its
        // newline, are errors instead of being copied through or dropped.
        bool strict = false;
        // Where the characters that no token matches are copied.
        FILE* echo = stdout;
        // When set, every byte read is appended here.
        std::string* source = nullptr;
        // Keep the names of labels and functions (names()).
        bool names = false;
    };

    Frontend(FILE* in, std::string input_name, const Options& options, const Limits& limits,
             Memory& memory);
    ~Frontend();
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // Reads the whole program: data and the initial address into memory,
    // instructions into statements(). Raises the first error.
    void read_program();
    // Lists every token of the input on `out`, as "INPUT:LINE:NAME:TEXT:".
    void list_tokens(FILE* out);
    // Builds the statement of `op` from the line read so far, as a line of
    // that operation would (the return that -test appends).
    void claim(Opcode op);

    std::vector<Statement>& statements() { return statements_; }
    // The names that label and function lines give, with Options::names: a
    // function line names the first instruction after it, or the end of the
    // program when none follows.
    std::vector<Name>& names();

    // ---- for the scanner (scanner.ll) ----
    // Fills buf with the next block of input; 0 at its end.
    size_t read_input(char* buf, size_t max_size, bool interactive);
    // The token the scanner made: the parser's value is its index.
    int token(int code, const char* text, size_t length);
    // What no token matches: copied through, or an error in strict mode.
    int stray(char c);
    // False, with the write error left for the caller, when it fails.
    bool echo(const char* text, size_t length);
    // The input has ended.
    void at_end();
    void newline() {
        ++line_;
        line_has_text_ = false;
    }
    void has_text() { line_has_text_ = true; }
    bool strict() const { return options_.strict; }
    int next_state = 0;  // the start condition that blanks switch to
    // A name of `length` bytes is scanned again; true once `length` bytes
    // of it have been scanned.
    void name_to_scan(size_t length) { name_left_ = length; }
    bool name_scanned(size_t length) {
        name_left_ -= std::min(name_left_, length);
        return name_left_ == 0;
    }

    // ---- for the grammar's actions (grammar.yy) ----
    // The line of the statement being read: the scanner's line until the
    // statement's newline has been read or the input has ended, the one
    // before it from then on.
    int statement_line() const { return line_has_text_ && !at_eof_ ? line_ : line_ - 1; }
    int line() const { return line_; }
    const std::string& text(int token) const { return tokens_[static_cast<size_t>(token)]; }
    void fail() {
        if (!error_) error_ = std::current_exception();
    }
    void syntax_error(std::string text);
    void greg(int token);
    void freg(int token);
    void special(Reg::Kind kind);
    void value(unsigned int base, int token);
    void negative_value(int token);
    void size(int token);
    void size_only(int token);
    void size_bytes() { size_letter_ = 'b'; }
    void address_value();
    void address_register(bool with_offset);
    void immediate_float(int token);
    // The operation a data item or an operator chose for the line.
    void operator_of_line(Opcode op) { line_op_ = op; }
    Opcode line_operator() const { return line_op_; }
    // The form of a binary operation at `distance` from the register form
    // that the line's operator chose.
    void claim_form(int distance);
    // The name that a label line gives, or the name part of a function's
    // signature (before its first '/').
    void declared_name(int token, bool signature);

    void* scanner() const { return scanner_; }
    int last_token() const { return last_token_; }

private:
    struct Literal {
        int64_t bytes = 0;
        bool out_of_range = false;
    };
    [[noreturn]] static void write_failed();
    uint32_t register_number(int token, uint32_t count, const char* bank, char letter);
    void reset_line();
    // Raises the error an action or the scanner left.
    void raise_error();
    // The literal in bytes; raises the error of one that does not fit.
    int64_t bytes_of(const Literal& literal) const;
    Literal literal_in_units(int64_t units, bool out_of_range) const;

    Options options_;
    const Limits& limits_;
    Memory& memory_;
    std::string input_name_;
    void* scanner_ = nullptr;
    FILE* in_;

    int line_ = 1;
    size_t name_left_ = 0;
    bool line_has_text_ = false;
    bool at_eof_ = false;
    bool listing_ = false;  // list_tokens(): every token's text is kept
    bool after_newline_ = false;
    std::exception_ptr error_;
    std::vector<std::string> tokens_;  // the tokens of the line being read
    std::vector<int> codes_;           // and their terminals
    int last_token_ = -1;

    // The line being assembled.
    Statement cur_;
    Literal value_;       // the integer literal read last
    std::string string_;  // string data, decoded
    char size_letter_ = 0;
    Opcode line_op_ = Opcode::dataw;
    std::vector<Statement> statements_;
    std::string name_;            // of the label or function line being read
    std::vector<Name> names_;     // with Options::names
    std::vector<size_t> naming_;  // the functions of names_ that name the next instruction
};

// The distances of the forms of a binary operation from its integer
// register form.
inline constexpr int immediate_form = int(Opcode::bii_add) - int(Opcode::bi_add);
inline constexpr int float_form = int(Opcode::bf_add) - int(Opcode::bi_add);
inline constexpr int float_immediate_form = int(Opcode::bfi_add) - int(Opcode::bi_add);
inline constexpr int float_comparison_form = int(Opcode::bf_lt) - int(Opcode::bi_lt);
inline constexpr int float_comparison_immediate_form = int(Opcode::bfi_lt) - int(Opcode::bi_lt);

// Lexical-only mode: lists the tokens of the named file, or of standard
// input for an empty name, on `out`; `input_name` is set to the name that
// messages give the input.
void list_tokens(const std::string& file_name, bool strict, FILE* out, std::string& input_name);

// The grammar's parser over the front end's scanner (grammar.yy).
int parse(Frontend& fe);

// The name of a terminal of the grammar, as the listing and the syntax
// error report print it.
const char* terminal_name(int code);

}  // namespace tarvo

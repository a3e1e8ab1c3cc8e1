// The front end's tokens, program input, lexical-only listing and parse
// mode, with the scanner and parser entry points they drive.
#pragma once

#include <cstdio>
#include <exception>
#include <ostream>
#include <sstream>

#include "msgexc.hpp"
#include "terminals.hpp"

namespace tarvo::parser {

// One lexeme, read by the rule actions with ordinary stream extraction. When
// destroyed, a token that was neither dropped nor read up to trailing blanks
// parks an error in token_msgexc; the next rule wrapper throws it.
class Token : public std::istringstream {
public:
    instructions_terminal_t tok;
    bool dropped = false;
    // The one pending error of a token destructor; null when none.
    static MsgExc* token_msgexc;

    Token(instructions_terminal_t tok, const char* text);
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    virtual ~Token();

    // The token's text is not needed: skip the consumption check.
    void drop() { dropped = true; }
};

// "inputname:line:terminal:text:", with the scanner's current line.
std::ostream& operator<<(std::ostream& os, const Token& t);

// Opens the program input: standard input for a null or empty name.
void open_input_file(const char* name);
// Lexical-only mode: lists every token of the input on standard output.
void lexer(const char* name);
// Parse mode: reads the whole program into memory.
void parser(const char* name);
// Runs the parser over the open input to its end; raises the error of a rule
// action that failed.
void read_program();
// The error that ended the parse inside a rule action or the scanner, until
// read_program() or lexer() raises it.
extern std::exception_ptr action_error;

// Strict mode: a character that no token matches, and a last line without
// its newline, are errors instead of being copied through or dropped.
extern bool strict;

}  // namespace tarvo::parser

namespace tarvo {
// Called by the scanner for every terminal: makes the token, stores it in
// yylval and returns the code.
extern "C" int new_token(int code, const char* text);
}  // namespace tarvo

extern "C" {
int yylex(void);
int yywrap(void);
void yyerror(const char* s);
// 0 until the scanner has reached the end of its input, then 1.
extern int lexeof;
}

// Start condition that the next run of blanks switches to.
extern int next_state;
extern FILE* yyin;
extern FILE* yyout;
// The token of the current lookahead.
extern tarvo::parser::Token* yylval;

namespace tarvo::parser {
// Starts the scanner afresh on `in`: first line, initial condition, no end
// seen. The program itself scans one input per process; tests scan many.
void restart_scanner(FILE* in);
}  // namespace tarvo::parser

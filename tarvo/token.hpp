// The token of one lexeme: what the scanner hands the parser, and the rule
// actions read with ordinary stream extraction.
#pragma once

#include <ostream>
#include <sstream>

#include "msgexc.hpp"
#include "terminals.hpp"

namespace tarvo::parser {

// When destroyed, a token that was neither dropped nor read up to trailing
// blanks parks an error in token_msgexc; the next rule wrapper throws it.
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

}  // namespace tarvo::parser

namespace tarvo {
// Called by the scanner for every terminal: makes the token, stores it in
// yylval and returns the code.
extern "C" int new_token(int code, const char* text);
}  // namespace tarvo

// The token of the current lookahead.
extern tarvo::parser::Token* yylval;

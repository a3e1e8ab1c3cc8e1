// Tokens, the program input and the lexical-only listing.
#include "parser.hpp"

#include <iostream>
#include <new>

tarvo::parser::Token* yylval = nullptr;

namespace tarvo {

namespace parser {

MsgExc* Token::token_msgexc = nullptr;

Token::Token(instructions_terminal_t code, const char* text) : std::istringstream(text), tok(code) {}

// An error is parked in token_msgexc instead of thrown, since an exception leaving a destructor
// would end the program. While one is pending, later tokens skip the check, so the first error is
// kept.
Token::~Token() {
    if (dropped || token_msgexc != nullptr)
        return;
    // Only blanks may be left unread.
    if (!eof()) {
        char c;
        // Extraction skips blanks. After reading 12 from "12 " it meets the end and sets eof; from
        // "12x" it finds x, and eof stays clear.
        if (*this >> c) {
            unget();
            clear();
        }
    }
    if (eof())
        return;
    try {
        auto* e = new MsgExc(__FILE__, __LINE__, yylineno);
        *e << "error - token " << instructions_name(tok) << " not completely consumed by parse '"
           << str() << "' remaining.";
        token_msgexc = e;
    } catch (...) {
        // Out of memory while reporting: nothing sensible is left to do here.
    }
}

std::ostream& operator<<(std::ostream& os, const Token& t) {
    return os << inputname << ':' << yylineno << ':' << instructions_name(t.tok) << ':' << t.str()
              << ':';
}

void open_input_file(const char* name) {
    if (name == nullptr || *name == '\0') {
        _inputname = "stdin";
        return;
    }
    yyin = std::fopen(name, "r");
    _inputname = name;
    if (yyin == nullptr)
        throw MsgExc(__FILE__, __LINE__, " error opening input file '") << name << "'";
}

void lexer(const char* name) {
    open_input_file(name);
    for (;;) {
        yylex();
        // Tested before yylval is used: the previous pass deleted that token.
        if (lexeof)
            break;
        Token* t = yylval;
        std::cout << *t << std::endl;
        // Printing uses str(), which consumes nothing, so the destructor would otherwise report
        // the token as unread.
        t->drop();
        delete t;
    }
}

}  // namespace parser

extern "C" int new_token(int code, const char* text) {
    yylval = new parser::Token(static_cast<instructions_terminal_t>(code), text);
    return code;
}

}  // namespace tarvo

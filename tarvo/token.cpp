// Tokens: the consumption check and the listing form.
#include "token.hpp"

#include "scanner.hpp"

namespace tarvo {

namespace parser {

MsgExc* Token::token_msgexc = nullptr;

Token::Token(instructions_terminal_t code, const char* text)
    : std::istringstream(text), tok(code) {}

Token::~Token() {
    if (dropped || token_msgexc != nullptr) return;
    // Only blanks may be left unread.
    if (!eof()) {
        char c;
        if (*this >> c) {
            unget();
            clear();
        }
    }
    if (eof()) return;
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

}  // namespace parser

extern "C" int new_token(int code, const char* text) {
    yylval = new parser::Token(static_cast<instructions_terminal_t>(code), text);
    return code;
}

}  // namespace tarvo

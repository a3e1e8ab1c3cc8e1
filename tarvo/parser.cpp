// The program input, the lexical-only listing, the parse mode and its
// syntax error report.
#include "parser.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "grammar.tab.hh"
#include "output.hpp"
#include "scanner.hpp"
#include "token.hpp"

// The grammar declares the scanner's terminal codes for its tokens.
#define CHECK_TOKEN_CODE(name, code)                      \
    static_assert(static_cast<int>(TOK_##name) == (code), \
                  "grammar token " #name " has another code");
INSTRUCTIONS_TERMINALS(CHECK_TOKEN_CODE)
#undef CHECK_TOKEN_CODE

// The parser's lookahead code: 0 at the end of input.
extern int yychar;

namespace tarvo {

namespace parser {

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

std::exception_ptr action_error;

namespace {
// Raises the error that the scanner or a rule action left.
void raise_action_error() {
    if (action_error) {
        const std::exception_ptr e = action_error;
        action_error = nullptr;
        std::rethrow_exception(e);
    }
}
}  // namespace

void lexer(const char* name) {
    open_input_file(name);
    for (;;) {
        yylex();
        raise_action_error();
        if (lexeof) break;
        Token* t = yylval;
        std::cout << *t << std::endl;
        t->drop();
        delete t;
        if (!std::cout) output::write_failed();
    }
}

// Set by yyerror once it has reported a syntax error; the parser then gives
// up through its own cleanup, so no token outlives the parse, and
// read_program ends the process.
static bool syntax_error = false;

void read_program() {
    do {
        yyparse();
        if (syntax_error) {
            syntax_error = false;
            end_process(1);
        }
        raise_action_error();
    } while (!lexeof);
}

void parser(const char* name) {
    open_input_file(name);
    read_program();
}

}  // namespace parser

}  // namespace tarvo

// A syntax error ends the process once the parser has given up, except at
// the end of input: a program whose last line is incomplete, or an empty
// one, ends quietly.
extern "C" void yyerror(const char* s) {
    if (yychar == 0) return;
    std::fprintf(stderr, "%s on line %d token type %s\n", s, yylineno, instructions_name(yychar));
    if (std::strcmp(s, "syntax error") == 0) {
        const char* const integer_into_float =
            "are you trying to store an immediate integer into an Fx register?";
        switch (yychar) {
        case floatval:
            std::fputs("are you trying to store an immediate float into an Rx register?", stderr);
            break;
        case negdec:
            std::fputs("are you using a negative integer value as an address?", stderr);
            std::fputs(integer_into_float, stderr);
            break;
        case posdec:
        case octval:
        case hexval: std::fputs(integer_into_float, stderr); break;
        default: break;
        }
    }
    std::fputc('\n', stderr);
    tarvo::parser::syntax_error = true;
}

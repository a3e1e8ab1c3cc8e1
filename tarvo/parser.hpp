// The program input, the lexical-only listing and the parse mode, which
// drives the grammar's parser over the scanner.
#pragma once

#include <exception>

namespace tarvo::parser {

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

}  // namespace tarvo::parser

// The parser's error routine: reports a syntax error.
extern "C" void yyerror(const char* s);

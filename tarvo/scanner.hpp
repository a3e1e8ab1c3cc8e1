// The scanner of the instruction language (scanner.ll): its entry points,
// its input and line counter, and its strict mode.
#pragma once

#include <cstdio>

extern "C" {
int yylex(void);
int yywrap(void);
// 0 until the scanner has reached the end of its input, then 1.
extern int lexeof;
}
extern FILE* yyin;
extern FILE* yyout;
// Line of the program being scanned: 1 at the start, raised at every newline.
extern int yylineno;

namespace tarvo::parser {

// Starts the scanner afresh on `in`: first line, initial condition, no end
// seen. The program itself scans one input per process; tests scan many.
void restart_scanner(FILE* in);

// Strict mode: a character that no token matches, and a last line without
// its newline, are errors instead of being copied through or dropped.
extern bool strict;

// The line of the statement being read: the scanner's line until the
// statement's newline has been read or the input has ended, the one before
// it from then on. The messages of a statement name this line.
int statement_line();

}  // namespace tarvo::parser

// Terminal symbols of the instruction language, their printable names, and
// the scanner state that other modules read.
#pragma once

extern "C" {

// Terminal codes, 258 to 319; 0 is the end of input.
enum instructions_terminal_t {
    labelname = 258, function, floatval, alphaenc, return_, posdec, oparen, octval, negdec,
    hexval, funsig, float_, cparen, compl_, slash, rand_, nand_, label, data_, xor_, sign,
    rem_, push, otrp, not_, jump, int_, init, ifnz, greg, freg, emit, ecks, div_, call,
    and_, abs_, sub, pop, or_, neq, mul, lte, inv, ifz, gte, eol, chs, add, sz, st, sp, ra,
    pc, oh, mv, lt, ld, gt, fp, eq, at,
    instructions_terminals = 62
};

struct _terminal_symbol {
    const char* name;
    int id;
};

extern struct _terminal_symbol _terminals_by_id[instructions_terminals];
extern int instructions_token_base;

void setup_instructions_symbols(void);
const char* instructions_name(int id);

}  // extern "C"

// Line of the program being scanned: 1 at the start, raised at every newline.
extern int yylineno;

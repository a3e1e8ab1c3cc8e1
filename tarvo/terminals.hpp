// Terminal symbols of the instruction language and their printable names.
#pragma once

// Every terminal with its code, in code order. The grammar declares the same
// codes for its tokens; parser.cpp checks that the two agree.
// clang-format off
#define INSTRUCTIONS_TERMINALS(T)                                                        \
    T(labelname, 258) T(function, 259)  T(floatval, 260) T(alphaenc, 261) T(return_, 262) \
    T(posdec, 263)    T(oparen, 264)    T(octval, 265)   T(negdec, 266)   T(hexval, 267)  \
    T(funsig, 268)    T(float_, 269)    T(cparen, 270)   T(compl_, 271)   T(slash, 272)   \
    T(rand_, 273)     T(nand_, 274)     T(label, 275)    T(data_, 276)    T(xor_, 277)    \
    T(sign, 278)      T(rem_, 279)      T(push, 280)     T(otrp, 281)     T(not_, 282)    \
    T(jump, 283)      T(int_, 284)      T(init, 285)     T(ifnz, 286)     T(greg, 287)    \
    T(freg, 288)      T(emit, 289)      T(ecks, 290)     T(div_, 291)     T(call, 292)    \
    T(and_, 293)      T(abs_, 294)      T(sub, 295)      T(pop, 296)      T(or_, 297)     \
    T(neq, 298)       T(mul, 299)       T(lte, 300)      T(inv, 301)      T(ifz, 302)     \
    T(gte, 303)       T(eol, 304)       T(chs, 305)      T(add, 306)      T(sz, 307)      \
    T(st, 308)        T(sp, 309)        T(ra, 310)       T(pc, 311)       T(oh, 312)      \
    T(mv, 313)        T(lt, 314)        T(ld, 315)       T(gt, 316)       T(fp, 317)      \
    T(eq, 318)        T(at, 319)
// clang-format on

extern "C" {

// Terminal codes, 258 to 319; 0 is the end of input.
enum instructions_terminal_t {
#define INSTRUCTIONS_TERMINAL_ENUMERATOR(name, code) name = code,
    INSTRUCTIONS_TERMINALS(INSTRUCTIONS_TERMINAL_ENUMERATOR)
#undef INSTRUCTIONS_TERMINAL_ENUMERATOR
// The number of terminals, counted from the list.
#define INSTRUCTIONS_TERMINAL_COUNT(name, code) +1
        instructions_terminals = 0 INSTRUCTIONS_TERMINALS(INSTRUCTIONS_TERMINAL_COUNT)
#undef INSTRUCTIONS_TERMINAL_COUNT
};

struct _terminal_symbol {
    const char* name;
    int id;
};

// One entry per terminal, named as its enumerator; sorted by code once
// setup_instructions_symbols() has run.
extern struct _terminal_symbol _terminals_by_id[instructions_terminals];
// Smallest terminal code: 258 once the table is set up, 0 before.
extern int instructions_token_base;

// Sorts the table by code (ties by name) and sets instructions_token_base.
void setup_instructions_symbols(void);
// Name of the terminal with code id (258 to 319).
const char* instructions_name(int id);

}  // extern "C"

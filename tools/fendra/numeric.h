// Numeric literals as they appear on OUTPUT lines: an optional sign, digits
// with an optional decimal point (at least one digit), and an exponent only
// after a decimal point. Recognised by a small deterministic automaton.
#pragma once

#include <cstddef>

// Input classes of the automaton; column 0 of the table is the accepting flag.
enum numeric_class { NUM_POINT = 1, NUM_DIGIT, NUM_EXP, NUM_SIGN };

// Next state for each class; -1 rejects.
inline constexpr signed char numeric_dfa[9][5] = {
    //                                 accept  .  digit E/e sign
    /* 0 start                      */ {0,    4,   8,   -1,   3},
    /* 1 exponent sign seen         */ {0,   -1,   7,   -1,  -1},
    /* 2 exponent mark seen         */ {0,   -1,   7,   -1,   1},
    /* 3 leading sign seen          */ {0,    4,   8,   -1,  -1},
    /* 4 point without digits before*/ {0,   -1,   5,   -1,  -1},
    /* 5 digits after leading point */ {1,   -1,   5,    2,  -1},
    /* 6 digits, point, digits      */ {1,   -1,   6,    2,  -1},
    /* 7 exponent digits            */ {1,   -1,   7,   -1,  -1},
    /* 8 integer digits             */ {1,    6,   8,   -1,  -1},
};

// Is the token of `len` bytes at `tok` a numeric literal?
inline bool is_numeric_literal(const char *tok, size_t len)
{
    int state = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(tok[i]);
        int cls;
        if ((unsigned)(c - '0') < 10u) cls = NUM_DIGIT;
        else if (c == '.')            cls = NUM_POINT;
        else if (c == 'e' || c == 'E') cls = NUM_EXP;
        else if (c == '+' || c == '-') cls = NUM_SIGN;
        else                          return false;
        state = numeric_dfa[state][cls];
        if (state < 0)
            return false;
    }
    return numeric_dfa[state][0] != 0;
}

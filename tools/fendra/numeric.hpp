// Tokens of OUTPUT lines and the numeric literals among them.
//
// A numeric literal is an optional sign, digits with an optional decimal
// point (at least one digit), and an exponent only after a decimal point.
// It is recognised by a small deterministic automaton while the token is
// scanned.
#pragma once

#include <array>

// Byte classes: the four input classes of the automaton, bytes that end a
// token (blank, tab, newline, NUL), and every other byte.
enum token_class : unsigned char { TC_OTHER, TC_POINT, TC_DIGIT, TC_EXP, TC_SIGN, TC_END };

inline constexpr std::array<unsigned char, 256> token_classes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = '0'; c <= '9'; ++c)
        t[c] = TC_DIGIT;
    t['.'] = TC_POINT;
    t['e'] = t['E'] = TC_EXP;
    t['+'] = t['-'] = TC_SIGN;
    t[' '] = t['\t'] = t['\n'] = t['\0'] = TC_END;
    return t;
}();

// Next state for each input class (columns 1 to 4); column 0 is the
// accepting flag; -1 rejects.
inline constexpr signed char numeric_dfa[9][5] = {
    //                                  accept  .  digit E/e sign
    /* 0 start                       */ {0, 4, 8, -1, 3},
    /* 1 exponent sign seen          */ {0, -1, 7, -1, -1},
    /* 2 exponent mark seen          */ {0, -1, 7, -1, 1},
    /* 3 leading sign seen           */ {0, 4, 8, -1, -1},
    /* 4 point without digits before */ {0, -1, 5, -1, -1},
    /* 5 digits after a leading point*/ {1, -1, 5, 2, -1},
    /* 6 digits, point, digits       */ {1, -1, 6, 2, -1},
    /* 7 exponent digits             */ {1, -1, 7, -1, -1},
    /* 8 integer digits              */ {1, 6, 8, -1, -1},
};

// The same automaton in the form the scan loop uses: a state is held as its
// bit offset (state number times 6); for each byte class one word gives, in
// the 6 bits at each state's offset, the offset of the next state. State 9 is
// the dead state that every rejection, and every byte of class TC_OTHER,
// leads to; it never leaves. One shift and one mask per byte, no branch.
struct numeric_shift_dfa {
    unsigned long long next[TC_END];
    unsigned long long accepting;  // bit at each accepting state's offset
};

inline constexpr numeric_shift_dfa numeric_shift = [] {
    constexpr int states = 9, dead = 9, width = 6;
    numeric_shift_dfa d{};
    for (int k = TC_OTHER; k < TC_END; ++k)
        for (int s = 0; s <= dead; ++s) {
            int to =
                (k == TC_OTHER || s == dead || numeric_dfa[s][k] < 0) ? dead : numeric_dfa[s][k];
            d.next[k] |= (unsigned long long)(to * width) << (s * width);
        }
    for (int s = 0; s < states; ++s)
        if (numeric_dfa[s][0]) d.accepting |= 1ull << (s * width);
    return d;
}();

// Scans the token at `p` up to the first blank, tab, newline or NUL and
// returns the address of that byte; `*numeric` tells whether the token is a
// numeric literal (an empty token is not).
inline const char* scan_token(const char* p, bool* numeric) {
    unsigned state = 0;
    unsigned char k;
    while ((k = token_classes[(unsigned char)*p]) != TC_END) {
        state = (numeric_shift.next[k] >> state) & 63;
        ++p;
    }
    *numeric = (numeric_shift.accepting >> state) & 1;
    return p;
}

// Field specs: the format one input field must have, parsed from one
// command-line argument.
#pragma once

#include <cstdio>

enum spec_kind {
    SPEC_ANY_NOTATION = 0,  // only f/s parts: decimal, fixed or scientific
    SPEC_FIXED = 1,         // F: decimal in fixed notation only
    SPEC_SCIENTIFIC = 2,    // S: integer mantissa with an exponent only
    SPEC_SKIP = 3,          // *: any run of non-whitespace
    SPEC_INT = 4,           // d: decimal integer
    SPEC_POSITIVE = 5,      // U: decimal integer > 0
    SPEC_NEGATIVE = 6,      // N: decimal integer < 0
    SPEC_NONNEGATIVE = 7,   // u: decimal integer >= 0
    SPEC_NONPOSITIVE = 8,   // n: decimal integer <= 0
};

// sig and prec: 0 no requirement; n > 0 exactly n; n < 0 at least -n.
struct field_spec {
    int kind;
    int sig;
    int prec;
};

// Parses text into *spec, which must start zero-filled. On failure writes
// the message to err and returns false.
bool parse_spec(const char* text, field_spec* spec, FILE* err);

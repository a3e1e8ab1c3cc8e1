/*
 * Turns one argument into a field_spec in two stages: a lookup of the letters that stand alone,
 * then a loop over letter-and-count parts such as S2+f3+. The loop stores each part as it goes, so
 * a failure can leave the spec partly filled. The text f8+s4+ ends with prec -8, sig -4 and the
 * kind still zero.
 */
#include "fieldspec.hpp"

#include <climits>
#include <cstdio>

// Specs that are a single letter and take no parameters.
static const struct {
    char letter;
    int kind;
} single_letter[] = {
    {'*', SPEC_SKIP},     {'d', SPEC_INT},         {'U', SPEC_POSITIVE},
    {'N', SPEC_NEGATIVE}, {'u', SPEC_NONNEGATIVE}, {'n', SPEC_NONPOSITIVE},
};

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool parse_spec(const char* text, field_spec* spec, FILE* err) {
    for (const auto& s : single_letter) {
        if (text[0] != s.letter) continue;
        if (text[1] != '\0') {
            std::fprintf(err, "\nkelvast error: cannot require two different formats '%s'\n", text);
            return false;
        }
        spec->kind = s.kind;
        return true;
    }

    int i = 0;
    while (text[i] != '\0') {
        char letter = text[i];
        if (letter != 'f' && letter != 's' && letter != 'F' && letter != 'S') {
            std::fprintf(err, "invalid format '%s' at character %d\n", text, i + 1);
            return false;
        }
        // The kind leaves its zero start only when F or S is stored, so F5S3 stops here at the S,
        // while F5s3 passes because s does not touch the kind.
        if ((letter == 'F' || letter == 'S') && spec->kind != SPEC_ANY_NOTATION) {
            std::fprintf(err, "\nkelvast error: cannot require two different formats '%s'\n", text);
            return false;
        }
        i++;
        if (text[i] == '\0') {
            std::fprintf(err, "invalid format '%s': expecting + or digit, found end of spec\n",
                         text);
            return false;
        }
        if (!is_digit(text[i])) {
            std::fprintf(err, "invalid format '%s': expecting digit, found %c at character %d\n",
                         text, text[i], i + 1);
            return false;
        }
        int start = i + 1;
        int n = 0;
        bool too_big = false;
        for (; is_digit(text[i]); i++) {
            int d = text[i] - '0';
            // Tested before multiplying, so n cannot overflow: with a 32-bit int, 214748364
            // followed by 7 gives INT_MAX, followed by 8 sets too_big. The loop still runs on to
            // the last digit.
            if (n > (INT_MAX - d) / 10)
                too_big = true;
            else
                n = n * 10 + d;
        }
        // A count of 0 is refused because a stored 0 means no requirement.
        if (n == 0 || too_big) {
            std::fprintf(err,
                         "invalid format '%s': could not parse positive integer at character %d\n",
                         text, start);
            return false;
        }
        if (text[i] == '+') {
            n = -n;
            i++;
        }
        switch (letter) {
        case 'f': spec->prec = n; break;
        case 's': spec->sig = n; break;
        case 'F':
            spec->kind = SPEC_FIXED;
            spec->prec = n;
            break;
        case 'S':
            spec->kind = SPEC_SCIENTIFIC;
            spec->sig = n;
            break;
        }
    }
    return true;
}

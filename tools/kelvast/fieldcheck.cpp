#include "fieldcheck.hpp"

#include <cstdint>

// Exponents saturate here: any larger magnitude gives the same verdicts,
// since requirements are 32-bit and counts stay far below it.
static const int64_t EXPONENT_CAP = INT64_C(1000000000000000000);

static bool is_digit(int c) { return c >= '0' && c <= '9'; }

void check_integer_field(source *s, const field_spec *spec)
{
    int64_t digits = 0;
    bool nonzero = false, negative = false, first = true;
    for (;;) {
        int c = read_char(s);
        if (c == EOF)
            break;
        if (is_digit(c)) {
            digits++;
            nonzero |= c != '0';
        } else if ((c == '+' || c == '-') && first) {
            negative = c == '-';
        } else {
            unread_char(s);
            break;
        }
        first = false;
    }

    int kind = spec->kind;
    if (digits == 0)
        report(s, "\nkelvast error:%lu:%lu: integer value has no digits.\n", s->line_no, source_column(s));
    if (negative && (kind == SPEC_POSITIVE || (nonzero && kind == SPEC_NONNEGATIVE)))
        report(s, "\nkelvast error:%lu:%lu: negative integer value not allowed by spec.\n", s->line_no,
               source_column(s));
    if (!negative && (kind == SPEC_NEGATIVE || (nonzero && kind == SPEC_NONPOSITIVE)))
        report(s, "\nkelvast error:%lu:%lu: negative or non-positive value expected by spec.\n", s->line_no,
               source_column(s));
    if (!nonzero && (kind == SPEC_NEGATIVE || kind == SPEC_POSITIVE))
        report(s, "\nkelvast error:%lu:%lu: non-zero value expected by spec.\n", s->line_no, source_column(s));
}

// true when count meets the requirement req (n > 0 exactly n, n < 0 at least -n)
static bool meets(int64_t count, int req)
{
    return req > 0 ? count == req : count >= -static_cast<int64_t>(req);
}

enum zero_state { NO_DIGIT, ONLY_ZEROS, NONZERO_SEEN };

void check_decimal_field(source *s, const field_spec *spec)
{
    bool point = false, exponent = false, sign_ok = true;
    int64_t digits = 0, precision = 0, significant = 0, exp_value = 0;
    int exp_sign = 1;
    zero_state zeros = NO_DIGIT;

    for (;;) {
        int c = read_char(s);
        if (c == EOF)
            break;
        if (is_digit(c)) {
            digits++;
            sign_ok = false;
            if (exponent) {
                exp_value = exp_value >= EXPONENT_CAP / 10 ? EXPONENT_CAP : exp_value * 10 + (c - '0');
                continue;
            }
            if (c == '0') {
                if (significant > 0)
                    significant++;
                else
                    zeros = ONLY_ZEROS;
            } else {
                zeros = NONZERO_SEEN;
                significant++;
            }
            precision += point;
        } else if ((c == '+' || c == '-') && sign_ok) {
            sign_ok = false;
            if (c == '-' && exponent)
                exp_sign = -1;
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E') && !exponent && digits > 0) {
            exponent = true;
            digits = 0;
            sign_ok = true;
        } else {
            unread_char(s);
            break;
        }
    }

    if (spec->kind == SPEC_FIXED) {
        if (!point || exponent)
            report(s, "\nkelvast error:%lu:%lu: field is not in fixed decimal format.\n", s->line_no,
                   source_column(s));
        if (digits == 0)
            report(s, "\nkelvast error:%lu:%lu: fixed decimal field has no digits.\n", s->line_no,
                   source_column(s));
    } else if (spec->kind == SPEC_SCIENTIFIC) {
        if (!exponent || point)
            report(s, "\nkelvast error:%lu:%lu: field is not in scientific notation format.\n", s->line_no,
                   source_column(s));
        if (digits == 0)
            report(s, "\nkelvast error:%lu:%lu: scientific notation field has no exponent digits.\n",
                   s->line_no, source_column(s));
    }

    int64_t effective = precision;
    if (exponent) {
        effective = precision - exp_sign * exp_value;
        if (effective < 0)
            effective = 0;
    }
    if (spec->prec != 0 && !meets(effective, spec->prec))
        report(s, "\nkelvast error:%lu:%lu: value has precision of %lld, requires %s%d.\n", s->line_no,
               source_column(s), static_cast<long long>(effective), spec->prec < 0 ? "at least " : "",
               spec->prec < 0 ? -spec->prec : spec->prec);
    if (spec->sig != 0 && zeros != ONLY_ZEROS && !meets(significant, spec->sig))
        report(s, "\nkelvast error:%lu:%lu: value has %lld significant digits, requires %s%d.\n", s->line_no,
               source_column(s), static_cast<long long>(significant), spec->sig < 0 ? "at least " : "",
               spec->sig < 0 ? -spec->sig : spec->sig);
}

#include "fieldcheck.hpp"

#include <cstdint>

// Exponents saturate here: any larger magnitude gives the same verdicts,
// since requirements are 32-bit and counts stay far below it.
static const int64_t EXPONENT_CAP = INT64_C(1000000000000000000);

static bool is_digit(int c) { return static_cast<unsigned>(c - '0') < 10; }
static bool is_sign(int c) { return c == '+' || c == '-'; }

// Having just read a digit, reads the digits that follow it in the current
// block as well (the block ends with a byte that is not a digit); returns
// the start of the run, which ends at s->pos.
static inline const unsigned char* read_digit_run(source* s) {
    const unsigned char* start = s->pos - 1;
    unsigned char* p = s->pos;
    while (is_digit(*p))
        p++;
    s->pos = p;
    return start;
}

// Gives back the byte that ended a field, unless the input ended.
static void end_field(source* s, int c) {
    if (c != EOF) unread_char(s);
}

// An integer field: an optional sign, then digits.
void check_integer_field(source* s, const field_spec* spec) {
    int64_t digits = 0;
    bool nonzero = false, negative = false;
    int c = read_char(s);
    if (is_sign(c)) {
        negative = c == '-';
        c = read_char(s);
    }
    for (; is_digit(c); c = read_char(s)) {
        const unsigned char* p = read_digit_run(s);
        digits += s->pos - p;
        for (; p != s->pos; p++)
            nonzero |= *p != '0';
    }
    end_field(s, c);

    int kind = spec->kind;
    if (digits == 0)
        report(s, "\nkelvast error:%lu:%lu: integer value has no digits.\n", s->line_no,
               source_column(s));
    if (negative && (kind == SPEC_POSITIVE || (nonzero && kind == SPEC_NONNEGATIVE)))
        report(s, "\nkelvast error:%lu:%lu: negative integer value not allowed by spec.\n",
               s->line_no, source_column(s));
    if (!negative && (kind == SPEC_NEGATIVE || (nonzero && kind == SPEC_NONPOSITIVE)))
        report(s, "\nkelvast error:%lu:%lu: negative or non-positive value expected by spec.\n",
               s->line_no, source_column(s));
    if (!nonzero && (kind == SPEC_NEGATIVE || kind == SPEC_POSITIVE))
        report(s, "\nkelvast error:%lu:%lu: non-zero value expected by spec.\n", s->line_no,
               source_column(s));
}

// true when count meets the requirement req (n > 0 exactly n, n < 0 at least -n)
static bool meets(int64_t count, int req) {
    return req > 0 ? count == req : count >= -static_cast<int64_t>(req);
}

// What a decimal field's mantissa holds.
struct mantissa {
    bool point;
    int64_t digits;
    int64_t precision;    // digits after the point
    int64_t significant;  // digits from the first non-zero one on
};

// Reads the run of mantissa digits that starts with the digit just read.
static inline void mantissa_digits(source* s, mantissa* m) {
    const unsigned char* p = read_digit_run(s);
    int64_t n = s->pos - p;
    m->digits += n;
    if (m->point) m->precision += n;
    if (m->significant == 0)
        while (p != s->pos && *p == '0')
            p++;
    m->significant += s->pos - p;
}

// A decimal field: before the first digit one sign and one point, in either
// order; digits with at most one point among them; then, after at least one
// digit, an exponent mark, an optional sign and digits. The byte that cannot
// continue the field ends it.
void check_decimal_field(source* s, const field_spec* spec) {
    mantissa m = {false, 0, 0, 0};
    bool exponent = false, signed_mantissa = false;
    int64_t exp_digits = 0, exp_value = 0;
    int exp_sign = 1;

    int c = read_char(s);
    for (;; c = read_char(s)) {
        if (is_sign(c) && !signed_mantissa)
            signed_mantissa = true;
        else if (c == '.' && !m.point)
            m.point = true;
        else
            break;
    }
    for (; is_digit(c); c = read_char(s))
        mantissa_digits(s, &m);
    if (c == '.' && !m.point) {
        m.point = true;
        for (c = read_char(s); is_digit(c); c = read_char(s))
            mantissa_digits(s, &m);
    }
    if ((c == 'e' || c == 'E') && m.digits > 0) {
        exponent = true;
        c = read_char(s);
        if (is_sign(c)) {
            if (c == '-') exp_sign = -1;
            c = read_char(s);
        }
        for (; is_digit(c); c = read_char(s)) {
            const unsigned char* p = read_digit_run(s);
            exp_digits += s->pos - p;
            for (; p != s->pos; p++)
                exp_value =
                    exp_value >= EXPONENT_CAP / 10 ? EXPONENT_CAP : exp_value * 10 + (*p - '0');
        }
    }
    end_field(s, c);

    if (spec->kind == SPEC_FIXED) {
        if (!m.point || exponent)
            report(s, "\nkelvast error:%lu:%lu: field is not in fixed decimal format.\n",
                   s->line_no, source_column(s));
        if (m.digits == 0)
            report(s, "\nkelvast error:%lu:%lu: fixed decimal field has no digits.\n", s->line_no,
                   source_column(s));
    } else if (spec->kind == SPEC_SCIENTIFIC) {
        if (!exponent || m.point)
            report(s, "\nkelvast error:%lu:%lu: field is not in scientific notation format.\n",
                   s->line_no, source_column(s));
        if (exp_digits == 0)
            report(s,
                   "\nkelvast error:%lu:%lu: scientific notation field has no exponent digits.\n",
                   s->line_no, source_column(s));
    }

    int64_t effective = m.precision;
    if (exponent) {
        effective = m.precision - exp_sign * exp_value;
        if (effective < 0) effective = 0;
    }
    // A mantissa of zeros only meets every significant-digit requirement.
    bool only_zeros = m.digits > 0 && m.significant == 0;
    if (spec->prec != 0 && !meets(effective, spec->prec))
        report(s, "\nkelvast error:%lu:%lu: value has precision of %lld, requires %s%d.\n",
               s->line_no, source_column(s), static_cast<long long>(effective),
               spec->prec < 0 ? "at least " : "", spec->prec < 0 ? -spec->prec : spec->prec);
    if (spec->sig != 0 && !only_zeros && !meets(m.significant, spec->sig))
        report(s, "\nkelvast error:%lu:%lu: value has %lld significant digits, requires %s%d.\n",
               s->line_no, source_column(s), static_cast<long long>(m.significant),
               spec->sig < 0 ? "at least " : "", spec->sig < 0 ? -spec->sig : spec->sig);
}

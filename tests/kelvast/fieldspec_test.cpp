/*
 * Feeds format strings to parse_spec and compares the kind and the two numbers it fills in, or the
 * error text when it refuses. One helper gathers the result, the spec and the message, so a failed
 * case can print the parser's own explanation.
 */
#include "fieldspec.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct parsed {
    bool ok;
    field_spec spec;
    std::string err;
};

parsed parse(const char* text) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* err = open_memstream(&buf, &len);
    // Zeroing the spec first gives the checks defined values even if parsing fails early.
    parsed r{};
    r.ok = parse_spec(text, &r.spec, err);
    std::fclose(err);
    r.err.assign(buf, len);
    std::free(buf);
    return r;
}

// A number followed by a plus is stored negated, and 0 stands where none was given: f8+s4+ yields
// prec -8 and sig -4, while f8 yields prec 8 and sig 0.
TEST(KelvastFieldSpec, LettersSetKindAndRequirements) {
    const struct {
        const char* text;
        int kind, sig, prec;
    } cases[] = {
        {"*", SPEC_SKIP, 0, 0},
        {"d", SPEC_INT, 0, 0},
        {"U", SPEC_POSITIVE, 0, 0},
        {"N", SPEC_NEGATIVE, 0, 0},
        {"u", SPEC_NONNEGATIVE, 0, 0},
        {"n", SPEC_NONPOSITIVE, 0, 0},
        {"", SPEC_ANY_NOTATION, 0, 0},
        {"f8", SPEC_ANY_NOTATION, 0, 8},
        {"f8+s4+", SPEC_ANY_NOTATION, -4, -8},
        {"S5", SPEC_SCIENTIFIC, 5, 0},
        {"S2+f3+", SPEC_SCIENTIFIC, -2, -3},
        {"F5", SPEC_FIXED, 0, 5},
        {"f4s3", SPEC_ANY_NOTATION, 3, 4},
        {"f5f6", SPEC_ANY_NOTATION, 0, 6},  // a later part replaces an earlier one
        {"s2F12", SPEC_FIXED, 2, 12},
        {"f007", SPEC_ANY_NOTATION, 0, 7},
        {"f2147483647+", SPEC_ANY_NOTATION, 0, -2147483647},
    };
    for (const auto& c : cases) {
        parsed r = parse(c.text);
        EXPECT_TRUE(r.ok) << c.text << ": " << r.err;
        EXPECT_EQ(r.spec.kind, c.kind) << c.text;
        EXPECT_EQ(r.spec.sig, c.sig) << c.text;
        EXPECT_EQ(r.spec.prec, c.prec) << c.text;
    }
}

// Numbers that do not fit a signed 32-bit integer are refused like 0.
TEST(KelvastFieldSpec, RefusesNumbersBeyondInt) {
    for (const char* text : {"f2147483648", "s99999999999", "F99999999999999999999999"}) {
        parsed r = parse(text);
        EXPECT_FALSE(r.ok) << text;
        // Positions count from 1, so the letter is character 1 and the refused digits begin at
        // character 2.
        EXPECT_EQ(r.err, "invalid format '" + std::string(text) +
                             "': could not parse positive integer at character 2\n");
    }
}

}  // namespace

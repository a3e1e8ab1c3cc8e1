/*
 * Pins down which tokens scan_token takes as numbers. The tests share one helper, which builds the
 * text, runs the scan and hands back the flag the scan leaves. Because the helper also checks the
 * stopping point, a listed token tests both its verdict and its length.
 */
#include <gtest/gtest.h>

#include <string>

#include "numeric.hpp"

namespace {

// Scans `token` followed by `after` and checks where the scan stopped.
bool numeric(const std::string& token, char after = '\0') {
    // The 9 lies past the delimiter, so a scan that overruns ends beyond the token. For "12" and a
    // blank the text is "12 9" and the expected offset is 2.
    std::string text = token + after + "9";
    bool is_numeric = !numeric_dfa[0][0];
    const char* end = scan_token(text.c_str(), &is_numeric);
    EXPECT_EQ(end - text.c_str(), (long)token.size()) << token;
    return is_numeric;
}

TEST(FendraNumericLiteral, AcceptsEveryAcceptingState) {
    for (const char* s : {"0", "12", "007", "-7", "+3.", "5.", ".5", "-.25", "3.25", "1.5e-3",
                          "1.e5", ".5E+2", "-.5E+2", "2.0e10", "+0.0e0"})
        EXPECT_TRUE(numeric(s)) << s;
}

TEST(FendraNumericLiteral, RejectsIncompleteAndForeignTokens) {
    // A rejected token must still be consumed whole: 1.2.3 has to end at offset 5, not at its
    // second point. The last literal is split because the hex escape would otherwise absorb the 1.
    for (const char* s : {"",
                          "+",
                          "-",
                          ".",
                          "+.",
                          "e5",
                          "12e5",
                          "1.5e",
                          "1.5e-",
                          "1.5e+-2",
                          "1.2.3",
                          "1.5e3.",
                          "1.5e3e3",
                          "--1",
                          "+-1",
                          "5-",
                          ".e5",
                          "0x1F",
                          "inf",
                          "nan",
                          "1,5",
                          "1.5f",
                          "12a",
                          "1_000",
                          "a1",
                          ":1:",
                          "'1'",
                          "1\r",
                          "\xff"
                          "1"})
        EXPECT_FALSE(numeric(s)) << s;
}

// Blank, tab, newline and NUL end a token, whether or not it is numeric.
TEST(FendraNumericLiteral, TokenEndsAtBlankTabNewlineOrNul) {
    for (char after : {' ', '\t', '\n', '\0'}) {
        EXPECT_TRUE(numeric("1.5e3", after));
        EXPECT_FALSE(numeric("x1.5", after));
        EXPECT_FALSE(numeric("1.5e", after));
        EXPECT_FALSE(numeric(":a:", after));
    }
}

}  // namespace

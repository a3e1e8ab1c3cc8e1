#include <gtest/gtest.h>

#include <cstring>

#include "numeric.h"

namespace {

bool numeric(const char *s) { return is_numeric_literal(s, std::strlen(s)); }

TEST(FendraNumericLiteral, AcceptsEveryAcceptingState)
{
    for (const char *s : {"0", "12", "007", "-7", "+3.", "5.", ".5", "-.25", "3.25",
                          "1.5e-3", "1.e5", ".5E+2", "-.5E+2", "2.0e10", "+0.0e0"})
        EXPECT_TRUE(numeric(s)) << s;
}

TEST(FendraNumericLiteral, RejectsIncompleteAndForeignTokens)
{
    for (const char *s : {"", "+", "-", ".", "+.", "e5", "12e5", "1.5e", "1.5e-",
                          "1.5e+-2", "1.2.3", "1.5e3.", "1.5e3e3", "--1", "+-1", "5-",
                          ".e5", "0x1F", "inf", "nan", "1,5", "1.5f", "12a", "1_000"})
        EXPECT_FALSE(numeric(s)) << s;
}

TEST(FendraNumericLiteral, LooksOnlyAtTheGivenLength)
{
    EXPECT_TRUE(is_numeric_literal("12x", 2));
    EXPECT_FALSE(is_numeric_literal("1.5e3", 4));
}

}  // namespace

// The text of doubles: std::to_chars's shortest form is the oracle, over the
// classes of doubles where shortest digits go wrong (powers of two, whose
// interval is uneven, and their neighbours; subnormals; whole numbers past
// 2^53; values near a power of ten) and over random bit patterns.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "shortest.hpp"

namespace {

std::string to_chars(double v) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

// Checks v and -v; counts the mismatches, reporting the first few.
struct Oracle {
    int mismatches = 0;
    void check(double v) {
        for (const double x : {v, -v}) {
            if (!std::isfinite(x)) continue;
            const std::string expected = to_chars(x), actual = tarvo::shortest(x);
            if (actual != expected && ++mismatches <= 10)
                ADD_FAILURE() << std::hexfloat << x << ": " << actual << ", not " << expected;
        }
    }
};

TEST(Shortest, TheFormsOfItsText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {-3.0, "-3"},
        {10000.0, "10000"},
        {1e5, "1e+05"},
        {0.001, "0.001"},
        {1e-4, "1e-04"},
        {1.5e-7, "1.5e-07"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {123456789012345680000.0, "123456789012345683968"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {NAN, "nan"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvo::shortest(c.value), c.text);
}

TEST(Shortest, AgreesWithToCharsOnTheHardClasses) {
    Oracle oracle;
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        oracle.check(p);
        oracle.check(std::nextafter(p, 0.0));
        oracle.check(std::nextafter(p, INFINITY));
    }
    for (int k = -325; k <= 308; ++k) {
        const double p = std::pow(10.0, k);
        oracle.check(p);
        oracle.check(std::nextafter(p, 0.0));
        oracle.check(std::nextafter(p, INFINITY));
    }
    for (uint64_t n = 0; n < 4096; ++n) {
        oracle.check(std::bit_cast<double>(n));  // the smallest subnormals
        oracle.check(static_cast<double>((uint64_t{1} << 53) + n * 7919));
        oracle.check(static_cast<double>(n) / 1000);
    }
    EXPECT_EQ(oracle.mismatches, 0);
}

TEST(Shortest, AgreesWithToCharsOnRandomDoubles) {
    Oracle oracle;
    std::mt19937_64 random(20240501);
    for (int i = 0; i < 100000; ++i) {
        oracle.check(std::bit_cast<double>(random()));
        oracle.check(static_cast<double>(random() % 100000000) /
                     static_cast<double>(1 + random() % 9973));
    }
    EXPECT_EQ(oracle.mismatches, 0);
}

}  // namespace

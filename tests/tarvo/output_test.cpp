// OUTPUT text and error lines: the items of a line, the fixed notation of
// floats at any precision, the output limit, and the printed forms of
// errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "error.hpp"
#include "output.hpp"

namespace {

// An Output over memory.
struct Written {
    // Members are initialised in declaration order: text and size must come before the stream that
    // is given their addresses, and the stream before the Output that writes to it.
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    tarvo::Output out{stream};
    // Closing comes first because it can still flush into the buffer and move it; the buffer that
    // open_memstream allocated is then the caller's to free.
    ~Written() {
        std::fclose(stream);
        std::free(text);
    }
    std::string str() {
        // text and size are up to date only after a flush or a close.
        std::fflush(stream);
        return std::string(text, size);
    }
};

// The first call only measures the length, so any precision fits. The extra character is room for
// the terminating zero, which pop_back removes again.
std::string printf_fixed(double v, int decimals) {
    const int n = std::snprintf(nullptr, 0, "%.*f", decimals, v);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", decimals, v);
    s.pop_back();
    return s;
}

TEST(Output, ItemsShareALineUntilItEnds) {
    Written w;
    EXPECT_TRUE(w.out.item_int(-7));
    EXPECT_TRUE(w.out.item_float(2.5));
    EXPECT_TRUE(w.out.line_open());
    EXPECT_TRUE(w.out.end_line());
    // INT64_MIN has no positive counterpart, so printing it by negating first would overflow.
    EXPECT_TRUE(w.out.item_int(INT64_MIN));
    EXPECT_TRUE(w.out.end_line());
    EXPECT_EQ(w.str(), "OUTPUT -7 2.50000\nOUTPUT -9223372036854775808\n");
    EXPECT_EQ(w.out.written(), w.str().size());
}

// Fixed notation is printf's at every precision; beyond a double's exact
// expansion only zeros follow, which are never held whole.
TEST(Output, FixedNotationAtAnyPrecision) {
    // 5e-324 needs exactly 1074 decimals, so 1074 and 1075 lie on either side of the point where
    // only zeros follow. A precision of -1 means printf's default of six.
    for (const double v : {0.1, -1e300, 5e-324, 1.0 / 3.0, 123456.5})
        for (const int decimals : {-1, 0, 2, 17, 400, 1074, 1075, 3000}) {
            Written w;
            w.out.precision(decimals);
            ASSERT_TRUE(w.out.item_float(v));
            EXPECT_EQ(w.str(), "OUTPUT " + printf_fixed(v, decimals < 0 ? 6 : decimals))
                << v << " with " << decimals << " decimals";
        }
    // printf gives infinities no decimals, so the large precision must not append zeros.
    for (const double v : {1.0 / 0.0, -1.0 / 0.0}) {
        Written w;
        w.out.precision(5000);
        ASSERT_TRUE(w.out.item_float(v));
        EXPECT_EQ(w.str(), "OUTPUT " + printf_fixed(v, 5000));
    }
}

TEST(Output, TheLimitCutsAnItemAndStopsIt) {
    Written w;
    // "OUTPUT " takes 7 characters and "1." takes 2, which leaves 11 zeros of the billion asked
    // for.
    w.out.limit(20);
    w.out.precision(1000000000);
    EXPECT_FALSE(w.out.item_float(1.0));
    EXPECT_EQ(w.str(), "OUTPUT 1.00000000000");
    EXPECT_EQ(w.out.written(), 20u);
    // The newline counts towards the limit too, so the line stays unfinished at 20 characters.
    EXPECT_FALSE(w.out.end_line());
    EXPECT_EQ(w.str().size(), 20u);
}

TEST(Errors, PrintedForms) {
    using tarvo::Error;
    EXPECT_EQ((Error("f.cpp", 9, 7) << "bad " << 2.5).printed("p.s", "-"),
              "p.s:7:bad 2.5 (f.cpp:9)\n\n");
    EXPECT_EQ(Error("f.cpp", 9, " error opening input file 'x'").printed("x", "x"),
              "x: error opening input file 'x' (f.cpp:9)\n\n");
    // Plain text is printed as it stands, without input name or source position.
    EXPECT_EQ(Error::plain("stdout: No space left on device\n", 2).printed("p.s", "-"),
              "stdout: No space left on device\n");
    EXPECT_EQ(Error::argument("bad escape").printed("stdin", "-"), "error:-: bad escape\n");
    Error run_time = Error("f.cpp", 3, 0) << "virtual run() unimplemented";
    run_time.raised_by("line 4 opcode 21", 4);
    EXPECT_EQ(
        run_time.lines("p.s", "p.s"),
        "emulation time error: line 4 opcode 21\np.s:virtual run() unimplemented (f.cpp:3)\n");
    EXPECT_EQ(run_time.report_line(), 4);
}

}  // namespace

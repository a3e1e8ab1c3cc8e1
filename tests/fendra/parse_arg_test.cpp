/*
 * Checks parse_arg and parse_size_t by their return value, the variable they fill and the message
 * they write. The general form writes to a memory stream, while parse_size_t needs standard error
 * captured around the call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "parse_arg.hpp"

namespace {

// Runs the general form with a memory stream and returns what it wrote.
std::string message_of(const char* text, const char* format, const char* type, void* result,
                       const char* description, int* ok) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    *ok = parse_arg(text, format, type, result, description, out);
    // Closing flushes the stream and brings buf and size up to date, so it must precede building
    // the string. The buffer stays allocated after the close and has to be freed here.
    std::fclose(out);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

TEST(FendraParseArg, ScanIsLenientLikeScanf) {
    struct {
        const char* text;
        unsigned long want;
    } cases[] = {
        {"4096", 4096},
        {"12k", 12},
        {"  7", 7},
        {"0", 0},
        {"\t31 trailing", 31},
        {"18446744073709551615", 18446744073709551615ul},
        {"-1", 18446744073709551615ul},  // wraps, as the scan does
    };
    for (auto& c : cases) {
        // No case expects 999, so a call that returns 1 without storing anything is caught.
        size_t v = 999;
        EXPECT_EQ(parse_size_t(c.text, &v, "MAXLINESIZE"), 1) << c.text;
        EXPECT_EQ(v, c.want) << c.text;
    }
}

TEST(FendraParseArg, FailureLeavesResultAndReportsWithDescription) {
    for (const char* text : {"abc", "k12", "-", "", "   "}) {
        size_t v = 5;
        // Neither outcome is -1, so the check below proves that the return value was really
        // assigned.
        int ok = -1;
        std::string msg = message_of(text, "%lu", "size_t", &v, "MAXLINESIZE", &ok);
        EXPECT_EQ(ok, 0) << text;
        EXPECT_EQ(v, 5u) << text;
        EXPECT_EQ(msg,
                  std::string("error parsing a(n) size_t from '") + text + "' for MAXLINESIZE\n");
    }
}

// With a null description the return value 0 is the only sign of failure.
TEST(FendraParseArg, NoDescriptionMeansNoMessage) {
    int v = 0, ok = -1;
    EXPECT_EQ(message_of("x", "%d", "int", &v, nullptr, &ok), "");
    EXPECT_EQ(ok, 0);
}

// -Z's parser writes its message on the standard error stream.
TEST(FendraParseArg, SizeFailureIsReportedOnStandardError) {
    size_t v = 5;
    testing::internal::CaptureStderr();
    int ok = parse_size_t("q", &v, "MAXLINESIZE");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(err, "error parsing a(n) size_t from 'q' for MAXLINESIZE\n");
}

}  // namespace

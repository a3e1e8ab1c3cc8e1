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
        {"4096", 4096}, {"12k", 12}, {"  7", 7}, {"0", 0}, {"\t31 trailing", 31},
    };
    for (auto& c : cases) {
        size_t v = 999;
        EXPECT_EQ(parse_size_t(c.text, &v, "MAXLINESIZE"), 1) << c.text;
        EXPECT_EQ(v, c.want) << c.text;
    }
}

TEST(FendraParseArg, FailureLeavesResultAndReportsWithDescription) {
    for (const char* text : {"abc", "k12", "-", "", "   "}) {
        size_t v = 5;
        int ok = -1;
        std::string msg = message_of(text, "%lu", "size_t", &v, "MAXLINESIZE", &ok);
        EXPECT_EQ(ok, 0) << text;
        EXPECT_EQ(v, 5u) << text;
        EXPECT_EQ(msg,
                  std::string("error parsing a(n) size_t from '") + text + "' for MAXLINESIZE\n");
    }
}

TEST(FendraParseArg, NoDescriptionMeansNoMessage) {
    int v = 0, ok = -1;
    EXPECT_EQ(message_of("x", "%d", "int", &v, nullptr, &ok), "");
    EXPECT_EQ(ok, 0);
}

// Each helper names its own type, on the standard error stream.
TEST(FendraParseArg, HelpersNameTheirType) {
    struct {
        const char *type, *text;
        int (*run)();
    } cases[] = {
        {"char", "",
         [] {
             char x;
             return parse_char("", &x, "it");
         }},
        {"int", "q",
         [] {
             int x;
             return parse_int("q", &x, "it");
         }},
        {"unsigned", "q",
         [] {
             unsigned x;
             return parse_unsigned("q", &x, "it");
         }},
        {"unsigned long", "q",
         [] {
             unsigned long x;
             return parse_unsigned_long("q", &x, "it");
         }},
        {"size_t", "q",
         [] {
             size_t x;
             return parse_size_t("q", &x, "it");
         }},
        {"double", "q",
         [] {
             double x;
             return parse_double("q", &x, "it");
         }},
    };
    for (auto& k : cases) {
        testing::internal::CaptureStderr();
        int ok = k.run();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, 0) << k.type;
        EXPECT_EQ(err,
                  std::string("error parsing a(n) ") + k.type + " from '" + k.text + "' for it\n");
    }
}

TEST(FendraParseArg, HelpersConvertWithTheirFormat) {
    char c;
    int i;
    unsigned u;
    unsigned long ul;
    size_t z;
    double d;
    EXPECT_EQ(parse_char(" x", &c, nullptr), 1);
    EXPECT_EQ(c, ' ');
    EXPECT_EQ(parse_int("-42", &i, nullptr), 1);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(parse_unsigned("17", &u, nullptr), 1);
    EXPECT_EQ(u, 17u);
    EXPECT_EQ(parse_unsigned_long("18446744073709551615", &ul, nullptr), 1);
    EXPECT_EQ(ul, 18446744073709551615ul);
    EXPECT_EQ(parse_size_t("-1", &z, nullptr), 1);  // wraps, as the scan does
    EXPECT_EQ(z, (size_t)-1);
    EXPECT_EQ(parse_double("2.5e1x", &d, nullptr), 1);
    EXPECT_EQ(d, 25.0);
}

}  // namespace

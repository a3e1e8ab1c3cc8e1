#include "alphabetencoding.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ae = alphabetencoding;

namespace {

const std::string too_few = "error reading alphabet encoding escaped value: too few hex digits";
const std::string hex_valuation = "error reading alphabet encoding escaped value: hex valuation";

std::string unescaped(const std::string& ch, const std::string& code) {
    return ae::requires_encoding + " offending character /" + ch + "/ (x" + code + ")";
}

// Decoded text, or the message of the decoding failure.
struct Outcome {
    std::string text;
    std::optional<std::string> error;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "text '" << o.text << "' error '" << o.error.value_or("none") << "'";
}

Outcome decode_stream(const std::string& encoded) {
    std::istringstream in(encoded);
    ae::string s;
    try {
        in >> s;
    } catch (const ae::decode_error& e) {
        return {s, e.text()};
    }
    return {s, std::nullopt};
}

Outcome decode_buffer(const std::string& encoded) {
    std::string s;
    try {
        ae::decode_append(s, encoded);
    } catch (const ae::decode_error& e) {
        return {s, e.text()};
    }
    return {s, std::nullopt};
}

std::string encode_stream(const std::string& text) {
    std::ostringstream out;
    out << ae::string(text);
    return out.str();
}

}  // namespace

TEST(Classification, ExactlyTheNinetyOnePrintablesOtherThanColonBackslashAndEscape) {
    int standing = 0;
    for (int c = 0; c < 256; ++c) {
        const bool stands = (c >= 0x21 && c <= 0x39) || (c >= 0x3b && c <= 0x5b) ||
                            (c >= 0x5d && c <= 0x77) || (c >= 0x79 && c <= 0x7e);
        EXPECT_EQ(ae::char_requires_encoding(static_cast<char>(c)), !stands) << "byte " << c;
        standing += stands;
    }
    EXPECT_EQ(standing, 91);
    EXPECT_EQ(ae::ESCAPE, 'x');
}

TEST(Encoding, SingleCharacters) {
    const std::vector<std::pair<char, std::string>> table = {
        {'A', "A"},    {'~', "~"},      {'!', "!"},      {'x', "x78"},
        {':', "x3a"},  {'\\', "x5c"},   {' ', "x20"},    {'\n', "x0a"},
        {'\0', "x00"}, {'\x7f', "x7f"}, {'\x80', "x80"}, {'\xff', "xff"},
    };
    for (const auto& [c, want] : table) {
        std::ostringstream out;
        ae::alphabet_encoding(out, c);
        EXPECT_EQ(out.str(), want);
        EXPECT_EQ(encode_stream(std::string(1, c)), want);
    }
}

// An escape of any byte, also of one that stands for itself, in either
// letter case of its digits (-r chooses the case at random).
TEST(Encoding, EscapesInBothLetterCases) {
    const struct {
        char c;
        std::string lower, upper;
    } table[] = {
        {'A', "x41", "x41"},
        {':', "x3a", "x3A"},
        {'\xab', "xab", "xAB"},
        {'\0', "x00", "x00"},
    };
    for (const auto& [c, lower, upper] : table) {
        char buf[3];
        EXPECT_EQ(std::string(buf, ae::escape_char(c, buf)), lower);
        EXPECT_EQ(std::string(buf, ae::escape_char(c, buf, ae::HexCase::lower)), lower);
        EXPECT_EQ(std::string(buf, ae::escape_char(c, buf, ae::HexCase::upper)), upper);
    }
}

TEST(Encoding, LeavesFormatFlagsFillAndPrecisionAsTheyWere) {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::showbase << std::setfill('*') << std::setprecision(3);
    const auto flags = out.flags();
    out << ae::string(std::string("a\nb\xff")) << 255;
    ae::alphabet_encoding(out, ':');
    out << 10;
    EXPECT_EQ(out.str(), "ax0abxff0XFFx3a0XA");
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.fill(), '*');
    EXPECT_EQ(out.precision(), 3);
}

TEST(Encoding, FieldWidthPadsTheWholeEncodedText) {
    std::ostringstream out;
    out << std::setw(6) << ae::string(std::string("a ")) << '|' << ae::string('b');
    EXPECT_EQ(out.str(), "  ax20|b");
}

TEST(RoundTrip, AllByteValuesThroughStreamsAndBuffers) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string encoded = encode_stream(all);
    std::string buffered, one_by_one;
    ae::encode_append(buffered, all);
    for (char c : all) {
        char code[3];
        one_by_one.append(code, ae::encode_char(c, code));
    }
    EXPECT_EQ(buffered, encoded);
    EXPECT_EQ(one_by_one, encoded);
    for (char c : encoded)
        EXPECT_FALSE(ae::char_requires_encoding(c) && c != 'x') << int(c);

    EXPECT_EQ(decode_stream(encoded), (Outcome{all, std::nullopt}));
    EXPECT_EQ(decode_buffer(encoded), (Outcome{all, std::nullopt}));

    // Each byte on its own, through the one-character functions.
    for (int c = 0; c < 256; ++c) {
        std::stringstream io;
        ae::alphabet_encoding(io, static_cast<char>(c));
        char back = 'Q';
        ASSERT_TRUE(ae::alphabet_decoding(io, back));
        EXPECT_EQ(static_cast<unsigned char>(back), c);
        EXPECT_FALSE(ae::alphabet_decoding(io, back));
        EXPECT_EQ(back, '\0');
    }
}

// Each decoding case holds for both the stream operator and the buffer form.
TEST(Decoding, TableOfTexts) {
    const struct {
        std::string in;
        Outcome want;
    } table[] = {
        {"", {"", std::nullopt}},
        {" \t\n\r\v\f ", {"", std::nullopt}},
        {"a b\tc", {"abc", std::nullopt}},
        {"x20", {" ", std::nullopt}},
        {"x41", {"A", std::nullopt}},
        {"x 4\n1", {"A", std::nullopt}},
        {"X41", {"X41", std::nullopt}},
        {"x0A", {"\n", std::nullopt}},
        {"x00", {std::string(1, '\0'), std::nullopt}},
        {"xFfx78", {"\xffx", std::nullopt}},
        {"x4z", {"\x04", std::nullopt}},
        {"x4gh", {"\x04h", std::nullopt}},
        {"x-1", {"\xff", std::nullopt}},
        {"x+f", {"\x0f", std::nullopt}},
        {"ab x4", {"ab", too_few}},
        {"x", {"", too_few}},
        {"x4  \n", {"", too_few}},
        {"axzz", {"a", hex_valuation}},
        {"xg4", {"", hex_valuation}},
        {"x0x", {"", hex_valuation}},
        {"x--", {"", hex_valuation}},
        {"a:b", {"a", unescaped(":", "3a")}},
        {"\\", {"", unescaped("\\", "5c")}},
        {"\x7f", {"", unescaped("\x7f", "7f")}},
        {"AB\xe9", {"AB", unescaped("\xe9", "e9")}},
        {std::string("\x01", 1), {"", unescaped("\x01", "01")}},
        // The message names the NUL byte itself; what() would end before it.
        {std::string("a\0b", 3), {"a", unescaped(std::string(1, '\0'), "00")}},
    };
    for (const auto& c : table) {
        EXPECT_EQ(decode_stream(c.in), c.want) << "input '" << c.in << "'";
        EXPECT_EQ(decode_buffer(c.in), c.want) << "input '" << c.in << "'";
    }
}

TEST(Decoding, StreamOperatorAppendsAndLeavesTheStreamFailedAtEnd) {
    std::istringstream in(" B x43 ");
    ae::string s(std::string("A"));
    in >> s;
    EXPECT_EQ(s, "ABC");
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
}

// The two escape digits are valued as formatted hexadecimal extraction of a
// short from a string stream values them; compare every pair of non-blank
// bytes with the standard library doing exactly that.
TEST(Decoding, EscapeDigitsValuedLikeFormattedHexExtraction) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const char ca = static_cast<char>(a), cb = static_cast<char>(b);
            if (std::isspace(a) || std::isspace(b)) continue;
            std::istringstream conv(std::string{ca, cb});
            short value = 0;
            const bool ok = static_cast<bool>(conv >> std::hex >> value);
            const Outcome want =
                ok ? Outcome{std::string(1, static_cast<char>(value & 0xff)), std::nullopt}
                   : Outcome{"", hex_valuation};
            const std::string in{'x', ca, cb};
            ASSERT_EQ(decode_buffer(in), want) << "bytes " << a << " " << b;
            ASSERT_EQ(decode_stream(in), want) << "bytes " << a << " " << b;
        }
    }
}

TEST(Normalisation, DecodeThenEncode) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"A B", "AB"}, {"x41", "A"}, {"x0A", "x0a"}, {"x20", "x20"}, {"x7E x7f", "~x7f"},
    };
    for (const auto& [in, want] : table) {
        EXPECT_EQ(encode_stream(decode_stream(in).text), want) << in;
    }
}

// Stream and buffer forms agree on random mixtures of the characters that
// matter to the decoder, failures included.
TEST(Decoding, StreamAndBufferFormsAgreeOnRandomTexts) {
    const std::string alphabet = "xX0aF9g+- \t\n:\\A\x80";
    std::minstd_rand rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int len = static_cast<int>(rng() % 12);
        for (int j = 0; j < len; ++j)
            text += alphabet[rng() % alphabet.size()];
        ASSERT_EQ(decode_stream(text), decode_buffer(text)) << "input '" << text << "'";
    }
}

// Alphabet encoding: any byte written with printable, non-blank ASCII only.
//
// A byte in 0x21-0x39, 0x3b-0x5b, 0x5d-0x77 or 0x79-0x7e stands for itself;
// every other byte is written as the escape character 'x' and two lowercase
// hexadecimal digits of its code.  Decoding drops whitespace between encoded
// characters, also inside an escape ("x 4 1" is "A").
#pragma once

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace alphabetencoding {

const char ESCAPE = 'x';

// The rule in words; first part of the message for an unescaped character
// that needs escaping.
extern const std::string requires_encoding;

// The three decoding failures.  text() is the message text alone, printed
// unchanged by the programs; what() is the same text up to its first NUL
// byte, which the message for an unescaped NUL holds.
class decode_error : public std::runtime_error {
public:
    explicit decode_error(const std::string& text) : std::runtime_error(text), text_(text) {}
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// Decoded text: the actual bytes.  Its encoded form exists only on streams
// (operator<< encodes, operator>> decodes).
class string : public std::string {
public:
    string() = default;
    explicit string(char c) : std::string(1, c) {}
    string(const std::string& s) : std::string(s) {}
    string(std::string&& s) : std::string(std::move(s)) {}
    string(const string&) = default;
    string(string&&) = default;
    string& operator=(const string&) = default;
    string& operator=(string&&) = default;
    ~string() = default;
};

// True unless the byte stands for itself: control characters, blank, DEL,
// bytes above 0x7e, ':', '\\' and the escape character need escaping.
constexpr bool char_requires_encoding(const char& c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x21 || u > 0x7e || c == ':' || c == '\\' || c == ESCAPE;
}

// The letter case of the hexadecimal digits of an escape.  Encoded text has
// lowercase digits; decoding takes either.
enum class HexCase { lower, upper };

// The digits of an escape, by HexCase.
inline constexpr char hex_digits[2][17] = {"0123456789abcdef", "0123456789ABCDEF"};

// Buffer forms of the encoding, for callers that move whole texts.
// escape_char writes the 3 bytes of c's escape at dst and returns the end;
// encode_char writes c's encoded form, c itself or its escape; encode_to
// does the same for a whole text, given room for 3 bytes per character.
// encode_append appends the encoded form of text to out.  decode_append
// decodes all of encoded and appends the bytes to out; on a decoding failure
// the bytes decoded so far stay appended and decode_error is thrown.
constexpr char* escape_char(char c, char* dst, HexCase hex_case = HexCase::lower) {
    const char* const hex = hex_digits[static_cast<int>(hex_case)];
    const auto u = static_cast<unsigned char>(c);
    dst[0] = ESCAPE;
    dst[1] = hex[u >> 4];
    dst[2] = hex[u & 0xf];
    return dst + 3;
}
constexpr char* encode_char(char c, char* dst) {
    if (char_requires_encoding(c)) return escape_char(c, dst);
    *dst = c;
    return dst + 1;
}
char* encode_to(char* dst, std::string_view text);
void encode_append(std::string& out, std::string_view text);
void decode_append(std::string& out, std::string_view encoded);

// Writes the encoded form of one character.  The stream's format flags are
// left as they were; a field width applies to the character's whole encoded
// form.
template <typename CharT>
std::ostream& alphabet_encoding(std::ostream& os, const CharT& c) {
    char buf[3];
    const char* end = encode_char(static_cast<char>(c), buf);
    return os << std::string_view(buf, static_cast<std::size_t>(end - buf));
}

// Reads the encoded form of one character into c (formatted extraction, so
// leading whitespace is skipped).  At end of input the stream fails and c is
// NUL.  Throws decode_error on malformed input.
std::istream& alphabet_decoding(std::istream& is, char& c);

// Appends the decoded form of all remaining text of the stream.  The stream
// ends at end of input in a failed state.
std::istream& operator>>(std::istream& is, string& s);

// Writes the encoded form of every character; a field width applies to the
// whole encoded text.
std::ostream& operator<<(std::ostream& os, const string& s);

}  // namespace alphabetencoding

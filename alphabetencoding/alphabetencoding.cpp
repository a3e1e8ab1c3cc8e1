#include "alphabetencoding.hpp"

#include <array>
#include <cstring>

namespace alphabetencoding {

const std::string requires_encoding =
    "characters NOT in the closed ASCII ranges ['!','9'], [';','['], [']','w'] and ['y','~'] "
    "require escaping;";

namespace {

// What a byte is to the decoder.  Only SELF bytes are written as they are.
enum Kind : unsigned char {
    SELF,   // stands for itself
    SPACE,  // whitespace: dropped between encoded characters
    ESC,    // the escape character
    BAD,    // needs escaping but arrived unescaped
};

constexpr bool is_space(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::array<Kind, 256> make_kinds() {
    std::array<Kind, 256> k{};
    for (unsigned c = 0; c < 256; ++c) {
        if (!char_requires_encoding(static_cast<char>(c)))
            k[c] = SELF;
        else if (c == static_cast<unsigned char>(ESCAPE))
            k[c] = ESC;
        else if (is_space(c))
            k[c] = SPACE;
        else
            k[c] = BAD;
    }
    return k;
}
constexpr std::array<Kind, 256> kinds = make_kinds();

constexpr Kind kind_of(char c) { return kinds[static_cast<unsigned char>(c)]; }

// Value of a hexadecimal digit of either case, or -1: the table of escape
// digits read backwards.
constexpr std::array<signed char, 256> make_digit_values() {
    std::array<signed char, 256> h{};
    h.fill(-1);
    for (const auto& digits : hex_digits)
        for (int v = 0; v < 16; ++v)
            h[static_cast<unsigned char>(digits[v])] = static_cast<signed char>(v);
    return h;
}
constexpr std::array<signed char, 256> digit_values = make_digit_values();

constexpr int hex_digit(char c) { return digit_values[static_cast<unsigned char>(c)]; }

// The encoded form of every byte, for encoding without a branch per byte.
struct Code {
    char bytes[3];
    unsigned char size;
};

constexpr std::array<Code, 256> make_codes() {
    std::array<Code, 256> codes{};
    for (unsigned c = 0; c < 256; ++c) {
        Code& code = codes[c];
        code.size =
            static_cast<unsigned char>(encode_char(static_cast<char>(c), code.bytes) - code.bytes);
    }
    return codes;
}
constexpr std::array<Code, 256> codes = make_codes();

// The two characters after an escape, valued the way formatted hexadecimal
// extraction of a short values them: an optional sign, digits up to the
// first non-digit, at least one digit; "0x" is taken as a radix prefix with
// no digits after it.  Returns the low 8 bits, or -1 when there is no number.
int escape_value(char a, char b) {
    const int hi = hex_digit(a);
    const int lo = hex_digit(b);
    if ((hi | lo) >= 0) return hi * 16 + lo;  // two digits
    if (hi >= 0) return a == '0' && (b == 'x' || b == 'X') ? -1 : hi;
    if ((a == '+' || a == '-') && lo >= 0) return (a == '-' ? -lo : lo) & 0xff;
    return -1;
}

[[noreturn]] void fail_unescaped(char c) {
    char code[3];
    escape_char(c, code);
    std::string msg = requires_encoding;
    msg += " offending character /";
    msg += c;
    msg += "/ (";
    msg.append(code, sizeof code);
    msg += ')';
    throw decode_error(msg);
}

// The decoding failures, as decode_one returns them.
enum Failure { TOO_FEW_DIGITS = -1, HEX_VALUATION = -2, UNESCAPED = -3 };

// Throws the decode_error of a failure of decode_one on the character that
// starts with `first`.
[[noreturn]] void fail(int failure, char first) {
    if (failure == TOO_FEW_DIGITS)
        throw decode_error("error reading alphabet encoding escaped value: too few hex digits");
    if (failure == HEX_VALUATION)
        throw decode_error("error reading alphabet encoding escaped value: hex valuation");
    fail_unescaped(first);
}

// Decodes one encoded character, whose first byte `first` is not
// whitespace.  `next(c)` stores the next byte of the text that is not
// whitespace in c, and returns false at the end of the text.  Returns the
// code of the character, or a negative Failure.  The stream and the buffer
// forms of decoding both go through here.
template <typename Next>
int decode_one(char first, Next&& next) {
    switch (kind_of(first)) {
    case SELF: return static_cast<unsigned char>(first);
    case ESC: {
        char a, b;
        if (!next(a) || !next(b)) return TOO_FEW_DIGITS;
        const int v = escape_value(a, b);
        return v < 0 ? HEX_VALUATION : v;
    }
    default: return UNESCAPED;
    }
}

}  // namespace

char* encode_to(char* dst, std::string_view text) {
    for (char c : text) {
        const Code& code = codes[static_cast<unsigned char>(c)];
        std::memcpy(dst, code.bytes, sizeof code.bytes);
        dst += code.size;
    }
    return dst;
}

void encode_append(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + 3 * text.size());
    char* end = encode_to(out.data() + start, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

void decode_append(std::string& out, std::string_view encoded) {
    // Decoded text is never longer than its encoding.
    const std::size_t start = out.size();
    out.resize(start + encoded.size());
    char* d = out.data() + start;
    const char* p = encoded.data();
    const char* const end = p + encoded.size();
    auto next = [&](char& c) {
        while (p != end && kind_of(*p) == SPACE)
            ++p;
        if (p == end) return false;
        c = *p++;
        return true;
    };
    while (p != end) {
        const char c = *p++;
        switch (kind_of(c)) {
        case SELF: *d++ = c; break;
        case SPACE: break;
        case ESC:
            // The usual escape, two digits right after the escape character,
            // is valued here; this saves about 8 % of pirsel's decoding time.
            if (end - p >= 2) {
                const int hi = hex_digit(p[0]), lo = hex_digit(p[1]);
                if ((hi | lo) >= 0) {
                    *d++ = static_cast<char>(hi * 16 + lo);
                    p += 2;
                    break;
                }
            }
            [[fallthrough]];
        case BAD: {
            const int v = decode_one(c, next);
            if (v < 0) {
                out.resize(static_cast<std::size_t>(d - out.data()));
                fail(v, c);
            }
            *d++ = static_cast<char>(v);
            break;
        }
        }
    }
    out.resize(static_cast<std::size_t>(d - out.data()));
}

std::istream& alphabet_decoding(std::istream& is, char& c) {
    c = '\0';
    char first;
    if (!(is >> first)) return is;
    const int v = decode_one(first, [&is](char& next) { return bool(is >> next); });
    if (v < 0) fail(v, first);
    c = static_cast<char>(v);
    return is;
}

std::istream& operator>>(std::istream& is, string& s) {
    char c;
    while (alphabet_decoding(is, c))
        s += c;
    return is;
}

std::ostream& operator<<(std::ostream& os, const string& s) {
    std::string encoded;
    encode_append(encoded, s);
    return os << encoded;
}

}  // namespace alphabetencoding

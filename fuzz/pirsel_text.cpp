// Fuzz harness for the alphabet decoding and pirsel's text processing.
//
// The first byte chooses what pirsel does with the rest, the text:
//   bits 0-1: 0 decode, 1 encode, 2 random re-encoding (-r), 3 the library's
//             stream forms of decoding and encoding
//   bit 2:    the ascending-order check (-a)
//   bits 3-4: the probability of -r: 0, 1, 0.5 or 0.25
//   bits 5-7: the seed of -r
// For decode and encode the text is cut into lines as pirsel reads standard
// input, and each line goes through pirsel's own text processing.
//
// The results are checked against the encoding's rules, written out here
// from its definition: decoding as formatted extraction of characters and
// of a short in hexadecimal, encoding as the three-byte escape of every byte
// that does not stand for itself, the ascending check over signed bytes;
// -r must decode back to its input.
#define main pirsel_main
#include "../tools/pirsel/pirsel.cpp"
#undef main

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "fdio.hpp"

namespace {

// Longest text whose encoding fits pirsel's output buffer, so that the
// output of one text can be read there.
constexpr size_t MAX_TEXT = sizeof outbuf / 3;

using fuzz::report_difference;

bool stands_for_itself(unsigned char c) {
    return (c >= 0x21 && c <= 0x39) || (c >= 0x3b && c <= 0x5b) || (c >= 0x5d && c <= 0x77) ||
           (c >= 0x79 && c <= 0x7e);
}

std::string reference_encode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (stands_for_itself(u)) {
            out += c;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "x%02x", u);
            out += buf;
        }
    }
    return out;
}

// Decoding by the definition. Returns the decoded bytes, and in `error` the
// message of the first failure (empty when none).
std::string reference_decode(std::string_view text, std::string& error) {
    std::istringstream in{std::string(text)};
    std::string out;
    error.clear();
    char first;
    while (in >> first) {
        const auto u = static_cast<unsigned char>(first);
        if (first == 'x') {
            char a, b;
            if (!(in >> a) || !(in >> b)) {
                error = "error reading alphabet encoding escaped value: too few hex digits";
                return out;
            }
            std::istringstream digits(std::string{a, b});
            short v;
            if (!(digits >> std::hex >> v)) {
                error = "error reading alphabet encoding escaped value: hex valuation";
                return out;
            }
            out += static_cast<char>(v & 0xff);
        } else if (!stands_for_itself(u)) {
            char code[3];
            std::snprintf(code, sizeof code, "%02x", u);
            error = alphabetencoding::requires_encoding + " offending character /" + first +
                    "/ (x" + code + ")";
            return out;
        } else {
            out += first;
        }
    }
    return out;
}

// The ascending check of pirsel over `text`, from predecessor `last` (none
// when it is INT_MIN); appends the messages.
void reference_ascending(std::string_view text, int& last, std::string& messages) {
    for (const char c : text) {
        const int code = static_cast<signed char>(c);
        if (last != NO_PREDECESSOR && code <= last)
            messages += "character '" + reference_encode(std::string_view(&c, 1)) +
                        "' is not in strict ascending order to its predecessor.\n";
        last = code;
    }
}

void reset_pirsel(Operation op, bool ascending) {
    operation = op;
    test_ascend = ascending;
    asc = NO_PREDECESSOR;
    exitstatus = 0;
    outlen = 0;
}

// pirsel's processing of one line against the definition.
void check_line(std::string_view line, int& last, std::string& messages) {
    std::string want;
    std::string error;
    std::string_view text = line;
    std::string decoded;
    if (operation == Operation::decode) {
        decoded = reference_decode(line, error);
        text = decoded;
    }
    outlen = 0;
    try {
        apply(line);
    } catch (const ae::decode_error& e) {
        if (error != e.text())
            report_difference("decoding fails differently", line, e.text(), error);
        return;
    }
    if (!error.empty())
        report_difference("decoding should fail", line, "", error);
    if (test_ascend && !text.empty())
        reference_ascending(text, last, messages);
    want = reference_encode(text);
    const std::string_view got(outbuf, outlen);
    if (got != want)
        report_difference("output differs", line, got, want);
}

void check_lines(std::string_view text) {
    std::string messages;
    int last = NO_PREDECESSOR;
    fuzz::CStream err(stderr);
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        check_line(line, last, messages);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    const std::string got = err.text();
    if (got != messages)
        report_difference("ascending-order messages differ", "", got, messages);
    if (exitstatus != (messages.empty() ? 0 : 1))
        report_difference("exit status differs", "", std::to_string(exitstatus),
                 messages.empty() ? "0" : "1");
}

void check_random(std::string_view text, unsigned flags) {
    static const char* const probabilities[] = {"0", "1", "0.5", "0.25"};
    const char* prob = probabilities[(flags >> 3) & 3];
    const std::string seed = std::to_string(flags >> 5);
    FILE* const saved = stdin;
    stdin = text.empty() ? std::fopen("/dev/null", "r")
                         : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    outlen = 0;
    random_full_stream_encode(seed.c_str(), prob);
    std::fclose(stdin);
    stdin = saved;
    const std::string_view got(outbuf, outlen);
    for (const char c : got)
        if (c != 'x' && !stands_for_itself(static_cast<unsigned char>(c)))
            report_difference("random encoding has a byte that needs escaping", text, got, "");
    std::string error;
    const std::string back = reference_decode(got, error);
    if (!error.empty() || back != text)
        report_difference("random encoding does not decode to its input", text, back, text);
    if (prob[0] == '0' && prob[1] == '\0' && got != reference_encode(text))
        report_difference("random encoding with probability 0", text, got, reference_encode(text));
}

// The library's stream forms against its buffer forms.
void check_streams(std::string_view text) {
    std::istringstream in{std::string(text)};
    ae::string s;
    std::string stream_error;
    try {
        in >> s;
    } catch (const ae::decode_error& e) {
        stream_error = e.text();
    }
    std::string error;
    const std::string want = reference_decode(text, error);
    if (stream_error != error)
        report_difference("stream decoding fails differently", text, stream_error, error);
    if (!error.empty())
        return;
    if (s != want)
        report_difference("stream decoding differs", text, s, want);
    std::ostringstream out;
    out << std::hex << std::uppercase;
    out << s;
    if (out.str() != reference_encode(want))
        report_difference("stream encoding differs", text, out.str(), reference_encode(want));
    if (!(out.flags() & std::ios_base::hex) || !(out.flags() & std::ios_base::uppercase))
        report_difference("stream encoding changed the format flags", text, "", "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::report_channel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > MAX_TEXT)
        return 0;
    const unsigned flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool ascending = flags & 4;
    switch (flags & 3) {
    case 0:
        reset_pirsel(Operation::decode, ascending);
        check_lines(text);
        break;
    case 1:
        reset_pirsel(Operation::encode, ascending);
        check_lines(text);
        break;
    case 2:
        reset_pirsel(Operation::decode, false);
        check_random(text, flags);
        break;
    case 3:
        check_streams(text);
        break;
    }
    outlen = 0;
    return 0;
}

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
#include <climits>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "alphabetencoding.hpp"
#include "fdio.hpp"
#include "normaliser.hpp"

namespace {

namespace ae = alphabetencoding;
using fuzz::report_difference;
using pirsel::Normaliser;
using pirsel::Operation;

// No predecessor yet for the ascending check.
constexpr int NO_PREDECESSOR = INT_MIN;

// A normaliser whose output goes to an in-memory file, read piece by piece.
struct Run {
    Run() : out(fuzz::memory_file()), n(std::make_unique<Normaliser>(out)) {}
    ~Run() { ::close(out); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // What was written since the last call.
    std::string output() {
        n->flush();
        std::string text = fuzz::read_all(out);
        if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0) std::abort();
        return text;
    }

    int out;
    std::unique_ptr<Normaliser> n;
};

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

// pirsel's processing of one line against the definition.
void check_line(Run& run, bool ascending, std::string_view line, int& last, std::string& messages) {
    std::string error;
    std::string_view text = line;
    std::string decoded;
    if (run.n->operation == Operation::decode) {
        decoded = reference_decode(line, error);
        text = decoded;
    }
    try {
        run.n->apply(line);
    } catch (const ae::decode_error& e) {
        if (error != e.text())
            report_difference("decoding fails differently", line, e.text(), error);
        if (!run.output().empty()) report_difference("a failing text wrote output", line, "", "");
        return;
    }
    if (!error.empty()) report_difference("decoding should fail", line, "", error);
    if (ascending && !text.empty()) reference_ascending(text, last, messages);
    const std::string want = reference_encode(text);
    const std::string got = run.output();
    if (got != want) report_difference("output differs", line, got, want);
}

void check_lines(Operation op, bool ascending, std::string_view text) {
    Run run;
    run.n->operation = op;
    if (ascending) run.n->check_ascending();
    std::string messages;
    int last = NO_PREDECESSOR;
    fuzz::CStream err(stderr);
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        check_line(run, ascending, line, last, messages);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    const std::string got = err.text();
    if (got != messages) report_difference("ascending-order messages differ", "", got, messages);
    const int status = run.n->exit_status();
    if (status != (messages.empty() ? 0 : 1))
        report_difference("exit status differs", "", std::to_string(status),
                          messages.empty() ? "0" : "1");
}

void check_random(std::string_view text, unsigned flags) {
    static const char* const probabilities[] = {"0", "1", "0.5", "0.25"};
    const char* prob = probabilities[(flags >> 3) & 3];
    const std::string seed = std::to_string(flags >> 5);
    FILE* const in = text.empty() ? std::fopen("/dev/null", "r")
                                  : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    Run run;
    run.n->random_encode(in, seed.c_str(), prob);
    std::fclose(in);
    const std::string got = run.output();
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
    if (!error.empty()) return;
    if (s != want) report_difference("stream decoding differs", text, s, want);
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
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool ascending = flags & 4;
    switch (flags & 3) {
    case 0: check_lines(Operation::decode, ascending, text); break;
    case 1: check_lines(Operation::encode, ascending, text); break;
    case 2: check_random(text, flags); break;
    case 3: check_streams(text); break;
    }
    return 0;
}

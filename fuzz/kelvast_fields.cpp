// Fuzz harness for kelvast's spec parser and field scan.
//
// The first byte chooses how reads of standard input are cut: at most 1, 2,
// 3, 5, 8, 13, 64 or 1000 bytes, or whatever is there (8 to 255). The first
// line after it holds the specs, separated by single blanks (so an empty
// spec is two blanks in a row); the rest is standard input.
//
// The results (standard output, standard error, status) are checked against
// the checker as defined, written out here character by character: every
// byte read is recorded in the line, the byte that ends a field is given
// back, and a report is the message, the recorded line and a caret under
// its last byte.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "end_process.hpp"
#include "fdio.hpp"
#include "fieldspec.hpp"
#include "scan.hpp"

namespace {

using fuzz::report_difference;

const size_t read_limits[] = {1, 2, 3, 5, 8, 13, 64, 1000};

// kelvast ends the process after a report; here the end comes back to the
// harness as an exception.
struct ProcessEnd {
    int status;
};

// Installed as tools::process_end. The exception has to unwind through check_input to the handler
// in actual(), so no frame on the way may be noexcept.
[[noreturn]] void throw_process_end(int status) { throw ProcessEnd{status}; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // A va_list is used up by one vsnprintf call, so the measuring pass takes ap and the writing
    // pass takes the copy.
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    // With a null buffer vsnprintf returns the length without the terminating NUL. The second call
    // passes size() + 1, so that its NUL lands on the string's own terminator and the last
    // character is not cut off.
    std::string text(static_cast<size_t>(std::vsnprintf(nullptr, 0, fmt, ap)), '\0');
    va_end(ap);
    // A message holds a spec as typed, which has no length limit.
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

// ---------------------------------------------------------------------------
// The spec language.

bool reference_spec(const std::string& text, field_spec& spec, std::string& err) {
    // Zero in prec or sig means no requirement: decimal_field tests for it before it calls meets.
    // An empty spec skips the loop below and is accepted with these values.
    spec = {0, 0, 0};
    // The position of a letter here selects the entry of kinds, so both lists must keep the same
    // order: 'U' is at index 2 and gives SPEC_POSITIVE, 'u' at index 4 gives SPEC_NONNEGATIVE.
    static const std::string single = "*dUNun";
    static const int kinds[] = {SPEC_SKIP,     SPEC_INT,         SPEC_POSITIVE,
                                SPEC_NEGATIVE, SPEC_NONNEGATIVE, SPEC_NONPOSITIVE};
    // These letters stand alone, and only the first character is looked at: "d5" fails here as two
    // formats, while "f3d" goes to the loop below, which rejects the 'd' at character 3.
    if (!text.empty() && single.find(text[0]) != std::string::npos) {
        if (text.size() > 1) {
            err = format("\nkelvast error: cannot require two different formats '%s'\n",
                         text.c_str());
            return false;
        }
        spec.kind = kinds[single.find(text[0])];
        return true;
    }
    // Each turn takes a letter, its digits and an optional '+'. "F3s5+" gives SPEC_FIXED with prec
    // 3 and sig -5. A lower-case letter may come again, and the later number replaces the earlier:
    // "f2f3" leaves prec at 3.
    size_t i = 0;
    while (i < text.size()) {
        const char letter = text[i];
        if (letter != 'f' && letter != 's' && letter != 'F' && letter != 'S') {
            err = format("invalid format '%s' at character %zu\n", text.c_str(), i + 1);
            return false;
        }
        // Tested before the number is looked at, so "F2S" is reported as two formats and not as a
        // missing digit.
        if ((letter == 'F' || letter == 'S') && spec.kind != SPEC_ANY_NOTATION) {
            err = format("\nkelvast error: cannot require two different formats '%s'\n",
                         text.c_str());
            return false;
        }
        if (++i == text.size()) {
            err = format("invalid format '%s': expecting + or digit, found end of spec\n",
                         text.c_str());
            return false;
        }
        if (text[i] < '0' || text[i] > '9') {
            err = format("invalid format '%s': expecting digit, found %c at character %zu\n",
                         text.c_str(), text[i], i + 1);
            return false;
        }
        // Messages count characters from 1, and this is the place of the first digit, taken before
        // the loop moves i: for "f0" it is 2.
        const size_t start = i + 1;
        // The cap of 2^40 keeps n * 10 + 9 far inside long long however many digits follow, and it
        // lies above INT32_MAX, so a capped number is still refused.
        long long n = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            n = std::min(n * 10 + (text[i] - '0'), 1LL << 40);
        // A number beyond the 32-bit accumulator is refused like 0.
        if (n == 0 || n > INT32_MAX) {
            err = format("invalid format '%s': could not parse positive integer at character %zu\n",
                         text.c_str(), start);
            return false;
        }
        // The sign carries the '+': "f3" stores 3 for exactly three, "f3+" stores -3 for at least
        // three. As n lies between 1 and INT32_MAX, the negation cannot overflow.
        int v = static_cast<int>(n);
        if (i < text.size() && text[i] == '+') {
            v = -v;
            ++i;
        }
        switch (letter) {
        case 'f': spec.prec = v; break;
        case 's': spec.sig = v; break;
        case 'F':
            spec.kind = SPEC_FIXED;
            spec.prec = v;
            break;
        case 'S':
            spec.kind = SPEC_SCIENTIFIC;
            spec.sig = v;
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The scan and the field checks.

struct Report {};  // a field failed; the run is over

// Runs the specs over one whole input. get() and unget() move pos and line together, so line is
// what has been consumed since the last accepted line. Only accepted lines reach out; the first
// failure throws Report and leaves its line out of it.
struct Checker {
    explicit Checker(std::string_view text) : in(text) {}

    std::string_view in;
    size_t pos = 0;
    std::string line;  // the bytes of the current line read so far
    unsigned long line_no = 1;
    std::string out, err;

    static constexpr int END = -1;

    // Bytes come back as 0 to 255, so that 0xff is not mistaken for END. At the end of input
    // nothing is added to line, which is why give_back must not undo an END.
    int get() {
        if (pos == in.size()) return END;
        const char c = in[pos++];
        line += c;
        return static_cast<unsigned char>(c);
    }
    void unget() {
        line.pop_back();
        --pos;
    }
    void give_back(int c) {
        if (c != END) unget();
    }
    // Counts from 1 and names the last byte kept in line. After give_back that is the end of the
    // field, not the byte that stopped it: for "12x" the column is 2.
    unsigned long column() const { return line.size(); }

    [[noreturn]] void report(const std::string& message) {
        err += message;
        // line is empty when the first byte of a line was given back, as for "x" under an integer
        // spec; then the message stands alone, without an echo or a caret.
        if (!line.empty()) {
            // Saved before the rest of the line is read, since get() appends to line. With "1 x"
            // recorded and "yz" still unread, the echo is "1 xyz" and the caret follows two
            // spaces, under the 'x'.
            const size_t n = line.size();
            err.append(line, 0, n - 1);
            if (line.back() != '\n') {
                err += line.back();
                int c;
                while ((c = get()) != END && c != '\n')
                    err += static_cast<char>(c);
            }
            err += '\n';
            err.append(n - 1, ' ');
            err += "^\n";
        }
        throw Report{};
    }

    static bool digit(int c) { return c >= '0' && c <= '9'; }

    // Keeps only the sign, the digit count and whether some digit is not zero. The value itself is
    // never formed, so a number of any length is handled without overflow.
    void integer_field(const field_spec& spec) {
        bool negative = false, nonzero = false, first = true;
        long digits = 0;
        int c;
        // A sign counts only as the first byte. "--5" stops at the second '-' with no digits seen
        // and is reported as such.
        for (;; first = false) {
            c = get();
            if (digit(c)) {
                ++digits;
                nonzero |= c != '0';
            } else if (first && (c == '+' || c == '-')) {
                negative = c == '-';
            } else {
                break;
            }
        }
        // The byte goes back before column() is taken below; in the other order the position would
        // be one too far.
        give_back(c);
        const int kind = spec.kind;
        const std::string at = format("\nkelvast error:%lu:%lu: ", line_no, column());
        if (digits == 0) report(at + "integer value has no digits.\n");
        // "-0" fails SPEC_POSITIVE here for its sign but passes SPEC_NONNEGATIVE, because nonzero
        // is false. Under SPEC_NEGATIVE it gets past both sign tests and fails the non-zero test.
        if (negative && (kind == SPEC_POSITIVE || (nonzero && kind == SPEC_NONNEGATIVE)))
            report(at + "negative integer value not allowed by spec.\n");
        if (!negative && (kind == SPEC_NEGATIVE || (nonzero && kind == SPEC_NONPOSITIVE)))
            report(at + "negative or non-positive value expected by spec.\n");
        if (!nonzero && (kind == SPEC_NEGATIVE || kind == SPEC_POSITIVE))
            report(at + "non-zero value expected by spec.\n");
    }

    // Expects req to be non-zero. meets(4, 3) is false and meets(4, -3) is true. Widening comes
    // before the negation, so it holds for every int.
    static bool meets(long long count, int req) {
        return req > 0 ? count == req : count >= -static_cast<long long>(req);
    }

    void decimal_field(const field_spec& spec) {
        enum { NO_DIGIT, ONLY_ZEROS, NONZERO } zero = NO_DIGIT;
        bool point = false, exponent = false, sign_allowed = true;
        long long digits = 0, mantissa_digits = 0, precision = 0, significant = 0;
        long long exp_value = 0;
        int exp_sign = 1;
        int c;
        // Stops at the first byte that cannot continue the number and leaves it to scan(). In
        // "1.2.3" the second point ends the field, and scan() then reports the leftover ".3" as
        // undelimited or as an unknown field.
        for (;;) {
            c = get();
            if (c == '+' || c == '-') {
                if (!sign_allowed) break;
                sign_allowed = false;
                if (c == '-' && exponent) exp_sign = -1;
            } else if (c == '.') {
                if (point || exponent) break;
                point = true;
            } else if (c == 'E' || c == 'e') {
                if (exponent || mantissa_digits == 0) break;
                exponent = true;
                // From here digits counts exponent digits, so that "5e" is found to have none;
                // mantissa_digits keeps the count before the letter.
                digits = 0;
                sign_allowed = true;
            } else if (digit(c)) {
                ++digits;
                sign_allowed = false;
                if (exponent) {
                    // Exponents saturate at 10^18, as kelvast's do.
                    const long long cap = 1000000000000000000LL;
                    // Below 10^17 the next step stays under 10^18, and from there on the value is
                    // set to the cap, so neither this nor the subtraction from precision can
                    // overflow.
                    exp_value = exp_value >= cap / 10 ? cap : exp_value * 10 + (c - '0');
                } else {
                    ++mantissa_digits;
                    // Zeros count as significant only after a non-zero digit: "0.0500" has 3
                    // significant digits and a precision of 4.
                    if (c == '0') {
                        if (significant > 0)
                            ++significant;
                        else
                            zero = zero == NONZERO ? NONZERO : ONLY_ZEROS;
                    } else {
                        zero = NONZERO;
                        ++significant;
                    }
                    if (point) ++precision;
                }
            } else {
                break;
            }
        }
        give_back(c);
        const std::string at = format("\nkelvast error:%lu:%lu: ", line_no, column());
        if (spec.kind == SPEC_FIXED) {
            if (!point || exponent) report(at + "field is not in fixed decimal format.\n");
            if (digits == 0) report(at + "fixed decimal field has no digits.\n");
        } else if (spec.kind == SPEC_SCIENTIFIC) {
            if (!exponent || point) report(at + "field is not in scientific notation format.\n");
            if (digits == 0) report(at + "scientific notation field has no exponent digits.\n");
        }
        long long effective = precision;
        // A positive exponent moves the point right and uses up decimals, a negative one adds
        // them: "1.25e1" has precision 1, "1.5e-3" has 4, and "1.5e4" is held at 0.
        if (exponent) effective = std::max(0LL, precision - exp_sign * exp_value);
        if (spec.prec != 0 && !meets(effective, spec.prec))
            report(at + format("value has precision of %lld, requires %s%d.\n", effective,
                               spec.prec < 0 ? "at least " : "", std::abs(spec.prec)));
        // A value written only with zeros has no significant digits to count and is exempt. A
        // field without any digit is not: "x" under "s3" is reported with 0 significant digits.
        if (spec.sig != 0 && zero != ONLY_ZEROS && !meets(significant, spec.sig))
            report(at + format("value has %lld significant digits, requires %s%d.\n", significant,
                               spec.sig < 0 ? "at least " : "", std::abs(spec.sig)));
    }

    static bool space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // The newline is still in line when scan() calls this. reference() calls it once more after
    // the scan for a last line without one; with nothing pending that adds nothing.
    void accept_line() {
        out += line;
        line.clear();
    }

    void scan(const std::vector<field_spec>& specs, const std::vector<std::string>& texts) {
        const int nspecs = static_cast<int>(specs.size());
        // field counts the fields taken on this line and is the index of the next spec. in_field
        // stays true until a space or newline follows a field; both are reset together at a
        // newline, so in_field implies field > 0 and texts[field - 1] exists.
        int field = 0;
        bool in_field = false;
        for (;;) {
            int c = get();
            if (c == END) {
                // The input may end after a complete line without a newline, or right after a
                // newline. Past this test field is below nspecs, so texts[field] exists.
                if (field == nspecs || (field == 0 && line.empty())) return;
                report(format("\nkelvast error:%lu:%lu: field %d (%s) not found on line\n", line_no,
                              column(), field + 1, texts[field].c_str()));
            }
            if (c == '\n') {
                // Size 1 is the newline alone: an empty line passes whatever the specs, while a
                // line of blanks is reported.
                if (field != nspecs && line.size() != 1)
                    report(format("\nkelvast error: field %d (%s) not found on line %lu\n",
                                  field + 1, texts[field].c_str(), line_no));
                accept_line();
                field = 0;
                in_field = false;
                ++line_no;
                continue;
            }
            if (space(c)) {
                in_field = false;
                continue;
            }
            // Must come before the code below, which indexes texts and specs by field. It also
            // decides the message: "1x" is an unknown field with one spec, an undelimited one with
            // two.
            if (field == nspecs)
                report(format("\nkelvast error:%lu:%lu: unknown field encountered\n", line_no,
                              column()));
            if (in_field)
                report(
                    format("\nkelvast error:%lu:%lu: field %d (%s) is not delimitted by preceding "
                           "space\nkelvast error:%lu:%lu: or the previous field %d (%s) is "
                           "improperly formatted\n",
                           line_no, column(), field + 1, texts[field].c_str(), line_no, column(),
                           field, texts[field - 1].c_str()));
            in_field = true;
            const field_spec& spec = specs[field];
            if (spec.kind == SPEC_SKIP) {
                // The space goes back to the main loop, which has to see it to clear in_field or,
                // for a newline, to finish the line.
                while ((c = get()) != END)
                    if (space(c)) {
                        unget();
                        break;
                    }
            } else {
                // The field checks read the field from its first byte, which may be a sign or a
                // point.
                unget();
                // Relies on the order of the kinds: those up to SPEC_SCIENTIFIC are decimal, and
                // the later ones, with SPEC_SKIP handled above, are integers.
                if (spec.kind <= SPEC_SCIENTIFIC)
                    decimal_field(spec);
                else
                    integer_field(spec);
            }
            ++field;
        }
    }
};

struct Outcome {
    std::string out, err;
    int status = 0;
};

Outcome reference(const std::vector<std::string>& texts, std::string_view text) {
    Outcome o;
    std::vector<field_spec> specs;
    // All specs are parsed before any input is checked; the first bad one ends the run with its
    // message, status 1 and no output.
    for (const auto& text : texts) {
        field_spec spec;
        if (!reference_spec(text, spec, o.err)) {
            o.status = 1;
            return o;
        }
        specs.push_back(spec);
    }
    Checker checker(text);
    try {
        checker.scan(specs, texts);
        // Skipped when scan() throws, so the failing line stays out of the expected output.
        checker.accept_line();
    } catch (const Report&) {
        o.status = 1;
    }
    o.out = checker.out;
    o.err += checker.err;
    return o;
}

// kelvast's own run after its command line.
Outcome actual(const std::vector<std::string>& texts, std::string_view text, size_t read_limit) {
    Outcome o;
    // The pointers borrow the buffers of texts, which must outlive the call. No null pointer ends
    // the list; the count passed to check_input does.
    std::vector<char*> argv;
    for (const auto& spec_text : texts)
        argv.push_back(const_cast<char*>(spec_text.c_str()));
    // These three live outside the try block so that what was written before a ProcessEnd can
    // still be read after the handler. Their destructors put the streams back on return.
    fuzz::StandardInput in(text, read_limit);
    fuzz::CStream out(stdout);
    fuzz::CStream err(stderr);
    try {
        o.status = check_input(argv.data(), static_cast<int>(argv.size()));
    } catch (const ProcessEnd& end) {
        o.status = end.status;
    }
    o.out = out.text();
    o.err = err.text();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::report_channel();
    // Set before the first input runs, so that a report in check_input ends in the handler in
    // actual() and not in the end of the fuzzer process.
    tools::process_end = throw_process_end;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return 0;
    // Arguments cannot hold NUL bytes: a NUL separates specs like a blank.
    std::vector<std::string> texts(1);
    // texts starts with one empty string, so an empty first line gives one empty spec, not none,
    // and scan() has at least one spec to index.
    for (const char c : rest.substr(0, nl)) {
        if (c == ' ' || c == '\0')
            texts.emplace_back();
        else
            texts.back() += c;
    }
    const std::string_view text = rest.substr(nl + 1);
    // The read limit goes only to the real run. The reference does not know it, so a result that
    // depends on how the input is cut shows up as a difference.
    const Outcome got = actual(texts, text, flags < 8 ? read_limits[flags] : 0);
    const Outcome want = reference(texts, text);
    if (got.status != want.status)
        report_difference("exit status differs", text, std::to_string(got.status),
                          std::to_string(want.status));
    if (got.out != want.out) report_difference("standard output differs", text, got.out, want.out);
    if (got.err != want.err) report_difference("standard error differs", text, got.err, want.err);
    return 0;
}

// pirsel's work: brings alphabet-encoded text into canonical form, decodes
// and encodes it, checks that characters come in strictly ascending order,
// and writes random but valid re-encodings of its input.
//
// Each text (an argument, or one line of standard input) is read whole,
// checked, and only then written, so a decoding failure leaves the output of
// earlier texts intact and none of its own.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace pirsel {

enum class Operation { decode, encode };

// One run: the operation and the ascending check in force, the exit status,
// and the output, gathered in one buffer that is written with write(2) to a
// file descriptor. Errors of the output or the input, and decoding failures
// met by run(), are reported on standard error and end the process with
// status 1 (tools::end_process); what was written before stays written.
class Normaliser {
public:
    explicit Normaliser(int out_fd = STDOUT_FILENO) : out_fd_(out_fd) {}
    ~Normaliser();
    Normaliser(const Normaliser&) = delete;
    Normaliser& operator=(const Normaliser&) = delete;

    // The operation applied to every text from here on.
    Operation operation = Operation::decode;

    // -a: every character from here on must be above its predecessor, across
    // all texts; the next character has no predecessor.
    void check_ascending();

    // Applies the operation to one text and writes the result, nothing after
    // it. A decoding failure throws alphabetencoding::decode_error and writes
    // nothing of the text.
    void apply(std::string_view text);

    // Applies the operation to every line of `in`, each followed by a
    // newline. An empty fragment after the last newline is no line.
    void read_lines(FILE* in);

    // -r SEED PROB: writes all of `in` as one line in which every byte that
    // needs escaping is escaped and every other byte is escaped with
    // probability PROB; a second trial of the same odds chooses uppercase
    // digits for the escape, lowercase when it fails. An unreadable SEED or
    // PROB is reported and ends the process.
    void random_encode(FILE* in, const char* seed_arg, const char* prob_arg);

    // The texts after the options: arguments separated by blanks, a "-"
    // reading `in` in its place (only the first "-"), a final newline when
    // arguments were written after the last reading of `in`.
    void run(char* const* args, int count, FILE* in);

    // Writes text as it is.
    void write(std::string_view text);

    // Writes what the buffer holds.
    void flush();

    int exit_status() const { return exitstatus_; }

    // Writes what the buffer holds (ignoring a failure), then `message` and a
    // newline on standard error, and ends the process with status 1.
    [[noreturn]] void fail(const std::string& message);

private:
    [[noreturn]] void fail_errno(const char* what);
    void test_ascending(std::string_view text);
    void put(char c) {
        if (outlen_ == sizeof outbuf_) flush();
        outbuf_[outlen_++] = c;
    }

    // Code, as a signed byte, of the last character seen by the ascending
    // check. Every byte code is a possible predecessor, negative ones
    // included, so "no predecessor yet" is a value outside the byte range.
    static constexpr int NO_PREDECESSOR = INT_MIN;

    int out_fd_;
    bool test_ascend_ = false;
    int asc_ = NO_PREDECESSOR;
    int exitstatus_ = 0;
    std::string decoded_;       // the decoded text of apply
    char* line_ = nullptr;      // getline's buffer
    std::size_t line_cap_ = 0;  // and its size
    std::size_t outlen_ = 0;
    // On a cache line: decoding was 3 to 6 % slower with the buffer where the
    // members before it happened to end.
    alignas(64) char outbuf_[1 << 16];
};

}  // namespace pirsel

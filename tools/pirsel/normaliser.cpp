/*
 * Turns each text into its canonical encoding through one output buffer. In decode mode a text is
 * decoded first and then encoded again; in encode mode its bytes are encoded as they stand. The
 * ascending check sits between the two steps and so sees plain characters. Nothing flushes the
 * buffer at the end of a run, so the caller must call flush().
 */
#include "normaliser.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <sstream>

#include "alphabetencoding.hpp"
#include "end_process.hpp"

namespace ae = alphabetencoding;

namespace pirsel {

namespace {

// Writes all n bytes to fd; false on a write error.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n != 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again. A
            // short write instead moves p and n on.
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

Normaliser::~Normaliser() { std::free(line_); }

void Normaliser::fail(const std::string& message) {
    const std::size_t n = outlen_;
    outlen_ = 0;
    // Calls write_all rather than flush(), because flush() reports a failure through fail() and
    // the two would call each other.
    write_all(out_fd_, outbuf_, n);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    tools::end_process(1);
}

void Normaliser::fail_errno(const char* what) {
    // The error text is built before fail() writes anything, since that write could change errno.
    fail(std::string("error: ") + what + ": " + std::strerror(errno));
}

void Normaliser::flush() {
    const std::size_t n = outlen_;
    // Emptied before writing, so that when the write fails, fail() does not send the same bytes
    // again.
    outlen_ = 0;
    if (!write_all(out_fd_, outbuf_, n)) fail_errno("cannot write standard output");
}

void Normaliser::write(std::string_view text) {
    for (char c : text)
        put(c);
}

void Normaliser::check_ascending() {
    test_ascend_ = true;
    asc_ = NO_PREDECESSOR;
}

void Normaliser::test_ascending(std::string_view text) {
    std::size_t i = 0;
    // The first character after check_ascending() has nothing to be compared with. Reading text[0]
    // relies on apply() passing no empty text.
    if (asc_ == NO_PREDECESSOR) {
        asc_ = static_cast<signed char>(text[0]);
        i = 1;
    }
    for (; i < text.size(); ++i) {
        const int code = static_cast<signed char>(text[i]);
        // Equal codes fail too: \"aab\" is reported once, for the second 'a'. The check then goes
        // on from the offending character, and only the exit status records the failure.
        if (code <= asc_) {
            std::string msg = "character '";
            char enc[3];
            msg.append(enc, ae::encode_char(text[i], enc));
            msg += "' is not in strict ascending order to its predecessor.\n";
            std::fwrite(msg.data(), 1, msg.size(), stderr);
            exitstatus_ = 1;
        }
        asc_ = code;
    }
}

void Normaliser::apply(std::string_view text) {
    if (operation == Operation::decode) {
        // decoded_ is reused from text to text to keep its allocation. If decoding throws, nothing
        // of this text has reached outbuf_ yet.
        decoded_.clear();
        ae::decode_append(decoded_, text);
        text = decoded_;
    }
    if (test_ascend_ && !text.empty()) test_ascending(text);
    while (!text.empty()) {
        // Reserves three output bytes for each character, the size of an escape. An empty buffer
        // takes 21845 characters at a time; with fewer than three bytes left, room is 0 and the
        // buffer is flushed first.
        const std::size_t room = (sizeof outbuf_ - outlen_) / 3;
        if (room == 0) {
            flush();
            continue;
        }
        const std::string_view part = text.substr(0, room);
        outlen_ = static_cast<std::size_t>(ae::encode_to(outbuf_ + outlen_, part) - outbuf_);
        text.remove_prefix(part.size());
    }
}

void Normaliser::read_lines(FILE* in) {
    ssize_t n;
    while ((n = getline(&line_, &line_cap_, in)) >= 0) {
        std::size_t len = static_cast<std::size_t>(n);
        // The last line may lack its newline; it is still written with one.
        if (len != 0 && line_[len - 1] == '\n') --len;
        apply(std::string_view(line_, len));
        put('\n');
    }
    // getline returns -1 both at the end of input and on a read error; the stream's error flag
    // tells them apart.
    if (std::ferror(in)) fail_errno("cannot read standard input");
}

void Normaliser::random_encode(FILE* in, const char* seed_arg, const char* prob_arg) {
    std::uint32_t seed;
    std::istringstream seed_in(seed_arg);
    if (!(seed_in >> seed))
        fail(std::string("error: cannot read >=0 seed from '") + seed_arg + "'");
    double prob;
    std::istringstream prob_in(prob_arg);
    if (!(prob_in >> prob) || prob < 0 || prob > 1)
        fail(std::string("error: cannot read 0<=p<=1 probability from '") + prob_arg + "'");

    std::minstd_rand0 flip;
    flip.seed(seed);
    std::bernoulli_distribution trial(prob);

    static char inbuf[1 << 16];
    std::size_t n;
    while ((n = std::fread(inbuf, 1, sizeof inbuf, in)) != 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = inbuf[i];
            // A byte that must be escaped makes no first draw, so the draws used depend on the
            // input as well as the seed. With PROB 0 only the required escapes appear, in
            // lowercase; with PROB 1 every byte is escaped, in uppercase.
            if (ae::char_requires_encoding(c) || trial(flip)) {
                const auto hex_case = trial(flip) ? ae::HexCase::upper : ae::HexCase::lower;
                if (sizeof outbuf_ - outlen_ < 3) flush();
                outlen_ = static_cast<std::size_t>(ae::escape_char(c, outbuf_ + outlen_, hex_case) -
                                                   outbuf_);
            } else {
                put(c);
            }
        }
    }
    if (std::ferror(in)) fail_errno("cannot read standard input");
}

void Normaliser::run(char* const* args, int count, FILE* in) {
    try {
        if (count == 0) {
            read_lines(in);
            return;
        }
        bool in_read = false;
        bool need_newline = false;
        const char* sep = "";
        for (int i = 0; i < count; ++i) {
            if (!in_read && std::strcmp(args[i], "-") == 0) {
                // Ends the line of arguments written so far. For the arguments a, b, -, c the
                // output is the line \"a b\", then the lines of the input, then the line \"c\".
                put('\n');
                read_lines(in);
                in_read = true;
                need_newline = false;
                // The next argument starts a new line, so no blank goes before it.
                sep = "";
                continue;
            }
            write(sep);
            sep = " ";
            apply(args[i]);
            need_newline = true;
        }
        if (need_newline) put('\n');
    } catch (const ae::decode_error& e) {
        // Output of earlier texts is still in the buffer; fail() writes it before the message.
        fail(e.text());
    } catch (const std::bad_alloc&) {
        fail("error: out of memory");
    }
}

}  // namespace pirsel

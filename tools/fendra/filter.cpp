#include "filter.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "end_process.hpp"
#include "numeric.hpp"

static const char QUOTE_WARNING[] =
    "warning: conventional quoting characters and escaping \\ have no special meaning on OUTPUT "
    "lines.\n";
static const char COLON_ERROR[] =
    "error: colon-quoted string ill formed (contains whitespace or intermediate colon\n";

// Input is read in blocks of at least IN_BLOCK bytes; output is written once
// more than OUT_FLUSH bytes are waiting. A value of at most VALUE_COPY bytes
// is copied as one fixed-size block (both buffers keep VALUE_COPY spare
// bytes for it); the bytes beyond the value are overwritten by what follows.
enum { IN_BLOCK = 1 << 20, OUT_FLUSH = 1 << 18, VALUE_COPY = 16 };

// ---------------------------------------------------------------------------
// Standard output: values are gathered in out_buf and written with write(2)
// between lines, once more than OUT_FLUSH bytes are waiting or, when standard
// output is a terminal, after every line. The buffer holds OUT_FLUSH bytes
// plus the values of the longest possible line, so the values of a line are
// stored without further checks. A failed write ends the program with the
// system's error report.

static char* out_buf;
static size_t out_len;
static bool out_interactive;

static void out_flush() {
    const char* p = out_buf;
    size_t n = out_len;
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            std::perror("stdout");
            tools::end_process(1);
        }
        p += w;
        n -= (size_t)w;
    }
    out_len = 0;
}

static void out_line_done() {
    if (out_len > OUT_FLUSH || (out_interactive && out_len)) out_flush();
}

// ---------------------------------------------------------------------------
// OUTPUT lines. The text of a line ends at its newline or at its first NUL
// byte, whichever comes first; a line without newline (the last line of the
// input) is followed by a NUL in the input buffer.

struct filter {
    char value_sep;                // '\n' in pipe mode, ' ' in line mode
    unsigned long values_written;  // over the whole run
};

static inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
static inline bool ends_line(char c) { return c == '\n' || c == '\0'; }

// "line N: OUTPUT ... <from prev to the end of the token> ... <rest of line>",
// ending with exactly one newline.
static void context_line(unsigned long lineno, const char* prev, const char* tok_end) {
    const char* rest = is_blank(*tok_end) ? tok_end + 1 : tok_end;
    const char* rest_end = rest;
    while (!ends_line(*rest_end))
        ++rest_end;
    bool has_newline = *rest_end == '\n';
    if (has_newline) ++rest_end;
    std::fprintf(stderr, "line %lu: OUTPUT ... ", lineno);
    std::fwrite(prev, 1, (size_t)(tok_end - prev), stderr);
    std::fputs(" ... ", stderr);
    std::fwrite(rest, 1, (size_t)(rest_end - rest), stderr);
    if (!has_newline) std::fputc('\n', stderr);
}

static inline bool is_quote(char c) { return c == '\'' || c == '"' || c == '`' || c == '\\'; }

// A colon-quoted string: at least two bytes, ends with ':', no other ':'
// between the first and the last byte.
static bool colon_string_ok(const char* tok, size_t len) {
    return len >= 2 && tok[len - 1] == ':' && !std::memchr(tok + 1, ':', len - 2);
}

// Writes the values of the text after the word OUTPUT (and its delimiter).
// Returns false when the line holds an ill-formed colon-quoted string.
static bool output_line(filter& f, const char* s, unsigned long lineno) {
    char* o = out_buf + out_len;
    unsigned long written = f.values_written;
    const char* prev = s;  // just after the delimiter that ended the previous token
    char pending = 0;
    bool warned = false, ok = true;
    for (;;) {
        const char* tok = prev;
        while (is_blank(*tok))
            ++tok;
        if (ends_line(*tok)) break;
        bool numeric;
        const char* end = scan_token(tok, &numeric);
        size_t len = (size_t)(end - tok);
        bool keep = numeric;
        if (*tok == ':') {
            if (!colon_string_ok(tok, len)) {
                std::fputs(COLON_ERROR, stderr);
                context_line(lineno, prev, end);
                ok = false;
                break;
            }
            keep = true;
        } else if (is_quote(*tok) && !warned) {
            std::fputs(QUOTE_WARNING, stderr);
            context_line(lineno, prev, end);
            warned = true;
        }
        if (keep) {
            *o = pending;       // stored always, kept only when set:
            o += pending != 0;  // no branch on the first value of a line
            pending = f.value_sep;
            if (len <= VALUE_COPY)
                std::memcpy(o, tok, VALUE_COPY);
            else
                std::memcpy(o, tok, len);
            o += len;
            ++written;
        }
        if (ends_line(*end)) break;
        prev = end + 1;
    }
    if (ok && written != 0) *o++ = '\n';
    out_len = (size_t)(o - out_buf);
    f.values_written = written;
    return ok;
}

// One line of input: an OUTPUT line is the word OUTPUT, after any blanks and
// tabs, followed by a blank, a tab or the end of the line text. The newline
// does not end the word, so "OUTPUT" alone on a line is not an OUTPUT line.
static bool input_line(filter& f, const char* line, unsigned long lineno) {
    const char* p = line;
    while (is_blank(*p))
        ++p;
    if (!(p[0] == 'O' && p[1] == 'U' && p[2] == 'T' && p[3] == 'P' && p[4] == 'U' && p[5] == 'T'))
        return true;
    if (is_blank(p[6])) return output_line(f, p + 7, lineno);
    if (p[6] == '\0') return output_line(f, p + 6, lineno);
    return true;
}

// ---------------------------------------------------------------------------
// The pass over standard input. Lines may hold at most maxline - 1 bytes,
// their newline included.

int filter_input(const filter_options& options) {
    filter f = {options.value_sep, 0};
    out_interactive = options.flush_lines;
    const size_t maxline = options.maxline;
    if (maxline < 2)  // no room for a single byte: nothing can be read
        return 0;
    const size_t limit = maxline - 1;
    // The input buffer: a block, or a whole line if that is longer, one byte
    // for a NUL after the last line, and VALUE_COPY spare bytes. The output
    // buffer follows it. No object may be larger than PTRDIFF_MAX; the C
    // library refuses such sizes too, and this keeps the report the same
    // under every allocator.
    const size_t cap = maxline > IN_BLOCK ? maxline : (size_t)IN_BLOCK;
    const size_t most = (PTRDIFF_MAX - OUT_FLUSH - 2 * VALUE_COPY) / 2;
    errno = 0;
    char* buf = cap <= most
                    ? (char*)std::malloc(cap + VALUE_COPY + OUT_FLUSH + maxline + VALUE_COPY)
                    : nullptr;
    if (!buf) {
        if (errno == 0) errno = ENOMEM;
        std::perror("line buffer allocation");
        return 1;
    }
    out_buf = buf + cap + VALUE_COPY;

    int status = 0;
    int read_errno = 0;
    bool at_eof = false;
    size_t start = 0, end = 0;
    unsigned long lineno = 0;
    buf[0] = '\0';
    for (;;) {
        char* line = buf + start;
        size_t avail = end - start;
        const char* nl = (const char*)std::memchr(line, '\n', avail < limit ? avail : limit);
        if (!nl && avail >= limit) {
            ++lineno;
            if (out_interactive) out_flush();
            std::fprintf(stderr, "error: line %lu too long\n", lineno);
            status = 1;
            break;
        }
        if (!nl && !at_eof) {
            std::memmove(buf, line, avail);
            start = 0;
            end = avail;
            ssize_t n = read(STDIN_FILENO, buf + end, cap - 1 - end);
            if (n < 0) {
                if (errno == EINTR) continue;
                read_errno = errno;
                break;
            }
            if (n == 0) at_eof = true;
            end += (size_t)n;
            buf[end] = '\0';
            continue;
        }
        if (avail == 0) break;
        ++lineno;
        start += nl ? (size_t)(nl - line) + 1 : avail;
        if (!input_line(f, line, lineno)) {
            status = 1;
            break;
        }
        out_line_done();
    }
    out_flush();
    std::free(buf);
    if (read_errno) {
        errno = read_errno;
        std::perror("stdin");
        return 1;
    }
    return status;
}

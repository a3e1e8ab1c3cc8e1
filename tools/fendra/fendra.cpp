// fendra: extract the values of OUTPUT lines from standard input.
//
// Pipe mode writes every value on a line of its own; line mode (-L, or when
// invoked under a name ending in "vostel") writes the values of one OUTPUT
// line on one line, separated by single blanks. Every other line is ignored.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "numeric.h"
#include "parse_arg.h"

enum { DEFAULT_MAXLINESIZE = 4096 };

static const char LINE_MODE_NAME[] = "vostel";
static const char QUOTE_WARNING[] =
    "warning: conventional quoting characters and escaping \\ have no special meaning on OUTPUT lines.\n";
static const char COLON_ERROR[] =
    "error: colon-quoted string ill formed (contains whitespace or intermediate colon\n";

// Input is read in blocks of at least this many bytes; output is gathered in
// a buffer of OUT_SIZE bytes before it is written.
enum { IN_BLOCK = 1 << 20, OUT_SIZE = 1 << 18 };

static void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: ./fendra [-L] [-Z MAXLINESIZE]\n"
                 "  -L: operate in vostel mode, unneeded if invoked as vostel\n"
                 "  -Z MAXLINESIZE: permit line lengths up to MAXLINESIZE, default %u\n\n",
                 (unsigned)DEFAULT_MAXLINESIZE);
}

// ---------------------------------------------------------------------------
// Standard output: values gathered in one buffer, written with write(2).
// A failed write ends the program with the system's error report.

static char out_buf[OUT_SIZE];
static size_t out_len;
static bool out_interactive;    // standard output is a terminal: flush per line

static void write_all(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            std::perror("stdout");
            std::exit(1);
        }
        p += w;
        n -= (size_t)w;
    }
}

static void out_flush()
{
    write_all(out_buf, out_len);
    out_len = 0;
}

static inline void out_char(char c)
{
    if (out_len == OUT_SIZE)
        out_flush();
    out_buf[out_len++] = c;
}

static inline void out_bytes(const char *p, size_t n)
{
    if (out_len + n > OUT_SIZE) {
        out_flush();
        if (n > OUT_SIZE) {
            write_all(p, n);
            return;
        }
    }
    std::memcpy(out_buf + out_len, p, n);
    out_len += n;
}

// A value of at most VALUE_COPY bytes is copied as one fixed-size block; the
// bytes beyond it are overwritten by what comes next. The input buffer keeps
// VALUE_COPY spare bytes at its end so that the block can always be read.
enum { VALUE_COPY = 16 };

static inline void out_value(const char *p, size_t n)
{
    if (n <= VALUE_COPY && OUT_SIZE - out_len >= VALUE_COPY) {
        std::memcpy(out_buf + out_len, p, VALUE_COPY);
        out_len += n;
    } else {
        out_bytes(p, n);
    }
}

// Keeps standard output ahead of a message when both go to a terminal.
static void before_message()
{
    if (out_interactive)
        out_flush();
}

// ---------------------------------------------------------------------------
// OUTPUT lines. The text of a line ends at its newline or at its first NUL
// byte, whichever comes first; a line without newline (the last line of the
// input) is followed by a NUL in the input buffer.

struct filter {
    char value_sep;                 // '\n' in pipe mode, ' ' in line mode
    unsigned long values_written;   // over the whole run
};

static inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
static inline bool ends_line(char c) { return c == '\n' || c == '\0'; }

// "line N: OUTPUT ... <from prev to the end of the token> ... <rest of line>",
// ending with exactly one newline.
static void context_line(unsigned long lineno, const char *prev, const char *tok_end)
{
    const char *rest = is_blank(*tok_end) ? tok_end + 1 : tok_end;
    const char *rest_end = rest;
    while (!ends_line(*rest_end))
        ++rest_end;
    bool has_newline = *rest_end == '\n';
    if (has_newline)
        ++rest_end;
    std::fprintf(stderr, "line %lu: OUTPUT ... ", lineno);
    std::fwrite(prev, 1, (size_t)(tok_end - prev), stderr);
    std::fputs(" ... ", stderr);
    std::fwrite(rest, 1, (size_t)(rest_end - rest), stderr);
    if (!has_newline)
        std::fputc('\n', stderr);
}

static inline bool is_quote(char c)
{
    return c == '\'' || c == '"' || c == '`' || c == '\\';
}

// A colon-quoted string: at least two bytes, ends with ':', no other ':'
// between the first and the last byte.
static bool colon_string_ok(const char *tok, size_t len)
{
    return len >= 2 && tok[len - 1] == ':' && !std::memchr(tok + 1, ':', len - 2);
}

// Writes the values of the text after the word OUTPUT (and its delimiter).
// Returns false when the line holds an ill-formed colon-quoted string.
static bool output_line(filter &f, const char *s, unsigned long lineno)
{
    const char *prev = s;   // just after the delimiter that ended the previous token
    char pending = 0;
    bool warned = false;
    for (;;) {
        const char *tok = prev;
        while (is_blank(*tok))
            ++tok;
        if (ends_line(*tok))
            break;
        bool numeric;
        const char *end = scan_token(tok, &numeric);
        size_t len = (size_t)(end - tok);
        bool keep = numeric;
        if (*tok == ':') {
            if (!colon_string_ok(tok, len)) {
                before_message();
                std::fputs(COLON_ERROR, stderr);
                context_line(lineno, prev, end);
                return false;
            }
            keep = true;
        } else if (is_quote(*tok) && !warned) {
            before_message();
            std::fputs(QUOTE_WARNING, stderr);
            context_line(lineno, prev, end);
            warned = true;
        }
        if (keep) {
            if (pending)
                out_char(pending);
            pending = f.value_sep;
            out_value(tok, len);
            ++f.values_written;
        }
        if (ends_line(*end))
            break;
        prev = end + 1;
    }
    if (f.values_written != 0)
        out_char('\n');
    if (out_interactive)
        out_flush();
    return true;
}

// One line of input: an OUTPUT line is the word OUTPUT, after any blanks and
// tabs, followed by a blank, a tab or the end of the line text. The newline
// does not end the word, so "OUTPUT" alone on a line is not an OUTPUT line.
static bool input_line(filter &f, const char *line, unsigned long lineno)
{
    const char *p = line;
    while (is_blank(*p))
        ++p;
    if (!(p[0] == 'O' && p[1] == 'U' && p[2] == 'T' && p[3] == 'P' && p[4] == 'U' && p[5] == 'T'))
        return true;
    if (is_blank(p[6]))
        return output_line(f, p + 7, lineno);
    if (p[6] == '\0')
        return output_line(f, p + 6, lineno);
    return true;
}

// ---------------------------------------------------------------------------
// The pass over standard input. Lines may hold at most maxline - 1 bytes,
// their newline included. Returns the exit status.

static int filter_input(filter &f, size_t maxline)
{
    if (maxline < 2)    // no room for a single byte: nothing can be read
        return 0;
    const size_t limit = maxline - 1;
    // One byte beyond the data is kept for a NUL after the last line, and
    // VALUE_COPY more for copying values.
    const size_t cap = maxline > IN_BLOCK ? maxline : (size_t)IN_BLOCK;
    // No object may be larger than PTRDIFF_MAX; the C library refuses such
    // sizes too, and this keeps the report the same under every allocator.
    errno = 0;
    char *buf = cap <= PTRDIFF_MAX - VALUE_COPY ? (char *)std::malloc(cap + VALUE_COPY) : nullptr;
    if (!buf) {
        if (errno == 0)
            errno = ENOMEM;
        std::perror("line buffer allocation");
        return 1;
    }

    int status = 0;
    int read_errno = 0;
    bool at_eof = false;
    size_t start = 0, end = 0;
    unsigned long lineno = 0;
    buf[0] = '\0';
    for (;;) {
        char *line = buf + start;
        size_t avail = end - start;
        const char *nl = (const char *)std::memchr(line, '\n', avail < limit ? avail : limit);
        if (!nl && avail >= limit) {
            ++lineno;
            before_message();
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
                if (errno == EINTR)
                    continue;
                read_errno = errno;
                break;
            }
            if (n == 0)
                at_eof = true;
            end += (size_t)n;
            buf[end] = '\0';
            continue;
        }
        if (avail == 0)
            break;
        ++lineno;
        start += nl ? (size_t)(nl - line) + 1 : avail;
        if (!input_line(f, line, lineno)) {
            status = 1;
            break;
        }
    }
    std::free(buf);
    out_flush();
    if (read_errno) {
        errno = read_errno;
        std::perror("stdin");
        return 1;
    }
    return status;
}

static bool ends_with(const char *s, const char *suffix)
{
    size_t n = std::strlen(s), k = std::strlen(suffix);
    return n >= k && std::memcmp(s + n - k, suffix, k) == 0;
}

int main(int argc, char *argv[])
{
    filter f = {'\n', 0};
    size_t maxline = DEFAULT_MAXLINESIZE;

    if (argc > 0 && ends_with(argv[0], LINE_MODE_NAME))
        f.value_sep = ' ';
    int opt;
    while ((opt = getopt(argc, argv, "hLZ:")) != -1) {
        switch (opt) {
        case 'h':
            usage(stdout);
            return 0;
        case 'L':
            f.value_sep = ' ';
            break;
        case 'Z':
            if (!parse_size_t(optarg, &maxline, "MAXLINESIZE")) {
                usage(stderr);
                return 1;
            }
            break;
        default:
            usage(stderr);
            return 1;
        }
    }
    if (optind < argc) {
        usage(stderr);
        return 1;
    }
    out_interactive = isatty(STDOUT_FILENO);
    return filter_input(f, maxline);
}

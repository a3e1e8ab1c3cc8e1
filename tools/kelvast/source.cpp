/*
 * Reads a descriptor in large blocks and copies accepted lines to standard output, mostly straight
 * from the block. A refill overwrites the block, so it first writes the accepted lines still there
 * and saves the unfinished line in the vector. An error message uses the same saved line to quote
 * the input and place its caret.
 */
#include "source.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "end_process.hpp"

void source_init(source* s, int fd) {
    s->fd = fd;
    s->pos = s->end = s->line_start = s->out_start = s->buf;
    vector_init(&s->line, 1);
    s->line_no = 1;
    s->ended = false;
}

void source_release(source* s) { vector_release(&s->line); }

// Moves the part of the current line that is in the block into `line`;
// accepted lines before it must have been written.
static void keep_line(source* s) {
    for (const unsigned char* p = s->line_start; p < s->pos; p++)
        vector_push_byte(&s->line, *p);
    s->line_start = s->out_start = s->pos;
}

void source_write_accepted(source* s) {
    if (s->line_start > s->out_start)
        fwrite_unlocked(s->out_start, 1, s->line_start - s->out_start, stdout);
    s->out_start = s->line_start;
}

bool source_fill(source* s) {
    if (s->ended) return false;
    // The order matters: keep_line moves out_start up to pos, so accepted lines not yet written
    // would be lost if it ran first.
    source_write_accepted(s);
    keep_line(s);
    for (;;) {
        ssize_t n = read(s->fd, s->buf, SOURCE_BLOCK);
        if (n > 0) {
            s->pos = s->line_start = s->out_start = s->buf;
            s->end = s->buf + n;
            *s->end = '\0';  // ends runs of digits at the end of the data
            return true;
        }
        if (n == 0) {
            s->ended = true;
            return false;
        }
        if (errno != EINTR) {
            source_write_accepted(s);
            std::fflush(stdout);
            std::perror("stdin");
            tools::end_process(1);
        }
    }
}

// Only the part saved from earlier blocks is written here. The part in the block becomes pending,
// because line_start moves past it while out_start stays behind.
void source_accept_line(source* s) {
    size_t n = vector_size(&s->line);
    if (n > 0) {
        // The line began in an earlier block, so nothing before it is pending.
        fwrite_unlocked(vector_at(&s->line, 0), 1, n, stdout);
        vector_clear(&s->line);
    }
    s->line_start = s->pos;
}

void report(source* s, const char* fmt, ...) {
    static char errbuf[BUFSIZ];
    source_write_accepted(s);
    std::fflush(stdout);
    std::setvbuf(stderr, errbuf, _IOFBF, sizeof errbuf);

    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);

    keep_line(s);
    size_t n = vector_size(&s->line);
    if (n > 0) {
        const unsigned char* text = static_cast<const unsigned char*>(vector_at(&s->line, 0));
        std::fwrite(text, 1, n - 1, stderr);
        if (text[n - 1] != '\n') {
            std::putc(text[n - 1], stderr);
            int c;
            // Reads on only to quote the rest of the line. A refill here may move the vector's
            // block, so text is not used after this point.
            while ((c = read_char(s)) != EOF && c != '\n')
                std::putc(c, stderr);
        }
        std::putc('\n', stderr);
        // n was fixed before the rest was read, so it is still the column of the error: with n =
        // 3, two blanks put the caret under the third byte.
        for (size_t i = 1; i < n; i++)
            std::putc(' ', stderr);
        std::fputs("^\n", stderr);
    }
    tools::end_process(1);
}

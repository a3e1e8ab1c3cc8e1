#include "source.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void source_init(source *s, int fd)
{
    s->fd = fd;
    s->pos = s->end = s->buf + 1;
    vector_init(&s->line, 1);
    s->line_no = 1;
    s->ended = false;
}

void source_release(source *s) { vector_release(&s->line); }

bool source_fill(source *s)
{
    if (s->ended)
        return false;
    if (s->end > s->buf + 1)
        s->buf[0] = s->end[-1];  // so that the byte just read can be given back
    for (;;) {
        ssize_t n = read(s->fd, s->buf + 1, SOURCE_BLOCK);
        if (n > 0) {
            s->pos = s->buf + 1;
            s->end = s->buf + 1 + n;
            return true;
        }
        if (n == 0) {
            s->ended = true;
            return false;
        }
        if (errno != EINTR) {
            std::fflush(stdout);
            std::fprintf(stderr, "kelvast: standard input: %s\n", std::strerror(errno));
            std::exit(1);
        }
    }
}

void report(source *s, const char *fmt, ...)
{
    static char errbuf[BUFSIZ];
    std::fflush(stdout);
    std::setvbuf(stderr, errbuf, _IOFBF, sizeof errbuf);

    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);

    size_t n = vector_size(&s->line);
    if (n > 0) {
        const unsigned char *text = static_cast<const unsigned char *>(vector_at(&s->line, 0));
        std::fwrite(text, 1, n - 1, stderr);
        if (text[n - 1] != '\n') {
            std::putc(text[n - 1], stderr);
            int c;
            while ((c = source_get(s)) != EOF && c != '\n')
                std::putc(c, stderr);
        }
        std::putc('\n', stderr);
        for (size_t i = 1; i < n; i++)
            std::putc(' ', stderr);
        std::fputs("^\n", stderr);
    }
    std::exit(1);
}

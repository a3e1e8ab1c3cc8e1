// The character source: standard input read in large blocks, with the
// current line recorded byte by byte so that errors can quote it. Every
// byte value is an ordinary character; only the end of input is EOF.
#ifndef KELVAST_SOURCE_HPP
#define KELVAST_SOURCE_HPP

#include "vector.hpp"

#include <cstdio>

enum { SOURCE_BLOCK = 1 << 17 };

struct source {
    int fd;
    unsigned char *pos;         // next unread byte
    unsigned char *end;         // end of the bytes read so far
    vector line;                // bytes of the current line read so far
    unsigned long line_no;      // from 1
    bool ended;                 // the end of input was seen
    unsigned char buf[1 + SOURCE_BLOCK];  // buf[0] keeps the byte before a refill
};

void source_init(source *s, int fd);
void source_release(source *s);
bool source_fill(source *s);  // false at end of input; a read error is fatal

// Next byte, not recorded in the line.
inline int source_get(source *s)
{
    if (s->pos == s->end && !source_fill(s))
        return EOF;
    return *s->pos++;
}

// Next byte, recorded in the current line.
inline int read_char(source *s)
{
    if (s->pos == s->end && !source_fill(s))
        return EOF;
    unsigned char c = *s->pos++;
    vector_push_byte(&s->line, c);
    return c;
}

// Gives back the byte read last (never the end of input).
inline void unread_char(source *s)
{
    vector_pop(&s->line);
    s->pos--;
}

// The column of a message: bytes recorded for the current line.
inline unsigned long source_column(const source *s) { return vector_size(&s->line); }

// Writes the message, then the current line with a caret under its last
// recorded byte, and ends the program with status 1.
[[noreturn]] void report(source *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif

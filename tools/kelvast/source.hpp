// The character source: standard input read in large blocks, and the
// current line as read so far, which errors quote and accepted lines copy
// to standard output. Every byte value is an ordinary character; only the
// end of input is EOF.
//
// The current line is the bytes from line_start up to pos in the block,
// preceded by `line`, which holds the part of it that was read from earlier
// blocks. Reading a byte thus records it in the line, and giving it back
// removes it, without copying bytes one at a time. Accepted lines that are
// still in the block (from out_start to line_start) are written when the
// block is refilled, or before anything else is written.
#pragma once

#include "vector.hpp"

#include <cstdio>

enum { SOURCE_BLOCK = 1 << 17 };

struct source {
    int fd;
    unsigned char* pos;         // next unread byte in the block
    unsigned char* end;         // end of the bytes read into the block
    unsigned char* line_start;  // where the current line starts in the block
    unsigned char* out_start;   // accepted bytes from here to line_start are not yet written
    vector line;                // the current line's bytes from earlier blocks
    unsigned long line_no;      // from 1
    bool ended;                 // the end of input was seen
    unsigned char buf[SOURCE_BLOCK + 1];  // the byte after the data is never a digit
};

void source_init(source* s, int fd);
void source_release(source* s);
bool source_fill(source* s);         // false at end of input; a read error ends the process
void source_accept_line(source* s);  // the current line passes and a new one starts
void source_write_accepted(source* s);

// Next byte, recorded in the current line.
inline int read_char(source* s) {
    if (s->pos == s->end && !source_fill(s)) return EOF;
    return *s->pos++;
}

// Gives back the byte read last (never the end of input).
inline void unread_char(source* s) { s->pos--; }

// Bytes of the current line read so far: the column of a message.
inline unsigned long source_column(const source* s) {
    return vector_size(&s->line) + static_cast<unsigned long>(s->pos - s->line_start);
}

// Writes the message, then the current line with a caret under its last
// recorded byte, and ends the process with status 1 (tools::end_process).
[[noreturn]] void report(source* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

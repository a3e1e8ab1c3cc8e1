// fendra's work: the values of the OUTPUT lines of standard input, written
// to standard output.
//
// Pipe mode writes every value on a line of its own; line mode writes the
// values of one OUTPUT line on one line, separated by single blanks. Every
// other line is ignored.
#pragma once

#include <cstddef>

enum { DEFAULT_MAXLINESIZE = 4096 };

struct filter_options {
    char value_sep = '\n';                 // '\n' in pipe mode, ' ' in line mode
    bool flush_lines = false;              // write after every line (to a terminal)
    size_t maxline = DEFAULT_MAXLINESIZE;  // a line holds at most maxline - 1 bytes
};

// The pass over standard input. Returns the exit status: 1 after a line too
// long, an ill-formed colon-quoted string, a read error of standard input or
// a line buffer that cannot be allocated, each reported on standard error.
// A failed write of standard output is reported and ends the process
// (tools::end_process).
int filter_input(const filter_options& options);

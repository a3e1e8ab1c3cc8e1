/*
 * Parses all specs before any input is read, then walks the input byte by byte, using the count of
 * checked fields as the index of the next spec. A field's first byte selects the skip loop or a
 * checker, which stops at the byte ending the field and gives it back, so the main loop sees that
 * blank or newline itself. A line is accepted only at its newline or at the end of input, after
 * its last field has passed.
 */
#include "scan.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fieldcheck.hpp"
#include "fieldspec.hpp"
#include "source.hpp"

// Blank, tab, newline, vertical tab, form feed, carriage return.
static bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One pass over the source; returns only when every line was accepted.
static void scan(source* s, const field_spec* specs, char* const* texts, int nspecs) {
    int field = 0;          // fields of the current line already checked
    bool in_field = false;  // the last byte read ended a checked field
    for (;;) {
        int c = read_char(s);
        if (c == EOF) {
            // Input may end without a final newline once the line has all its fields; check_input
            // then accepts that last line.
            if (field == nspecs || (field == 0 && source_column(s) == 0)) return;
            report(s, "\nkelvast error:%lu:%lu: field %d (%s) not found on line\n", s->line_no,
                   source_column(s), field + 1, texts[field]);
        }
        if (c == '\n') {
            // At column 1 the newline is the line's first byte, so an empty line passes, while a
            // line of blanks alone is reported.
            if (field != nspecs && source_column(s) != 1)
                report(s, "\nkelvast error: field %d (%s) not found on line %lu\n", field + 1,
                       texts[field], s->line_no);
            source_accept_line(s);
            field = 0;
            in_field = false;
            s->line_no++;
            continue;
        }
        if (is_space(c)) {
            in_field = false;
            continue;
        }
        // Must come before the code below, which indexes specs and texts with field; neither has
        // an entry at nspecs.
        if (field == nspecs)
            report(s, "\nkelvast error:%lu:%lu: unknown field encountered\n", s->line_no,
                   source_column(s));
        // For 12x under the specs d and d, the first check stops at x, which arrives here with
        // in_field still set.
        if (in_field)
            report(s,
                   "\nkelvast error:%lu:%lu: field %d (%s) is not delimitted by preceding space\n"
                   "kelvast error:%lu:%lu: or the previous field %d (%s) is improperly formatted\n",
                   s->line_no, source_column(s), field + 1, texts[field], s->line_no,
                   source_column(s), field, texts[field - 1]);
        in_field = true;
        const field_spec* spec = &specs[field];
        if (spec->kind == SPEC_SKIP) {
            while ((c = read_char(s)) != EOF) {
                if (is_space(c)) {
                    unread_char(s);
                    break;
                }
            }
        } else {
            // The checkers read a field from its first byte, so the one taken here goes back.
            unread_char(s);
            if (spec->kind <= SPEC_SCIENTIFIC)
                check_decimal_field(s, spec);
            else
                check_integer_field(s, spec);
        }
        field++;
    }
}

int check_input(char* const* texts, int nspecs) {
    std::unique_ptr<field_spec, decltype(&std::free)> specs(
        static_cast<field_spec*>(std::calloc(nspecs, sizeof(field_spec))), std::free);
    if (!specs) {
        std::perror("spec array allocation");
        return 1;
    }
    for (int i = 0; i < nspecs; i++)
        if (!parse_spec(texts[i], &specs.get()[i], stderr)) return 1;

    // Static because stdout still uses the buffer after this function returns.
    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    static source input;  // holds a whole read block
    source_init(&input, STDIN_FILENO);
    // Released also when a harness's end_process unwinds through here.
    const std::unique_ptr<source, decltype(&source_release)> release(&input, source_release);
    scan(&input, specs.get(), texts, nspecs);
    source_accept_line(&input);
    source_write_accepted(&input);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("stdout");
        return 1;
    }
    return 0;
}

// kelvast: a pipe that checks that the whitespace-separated fields of its
// input are numbers in the formats given on the command line, copies every
// accepted line to standard output and reports the first failing field.
#include "fieldcheck.hpp"
#include "fieldspec.hpp"
#include "source.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char usage_text[] =
    "usage:  kelvast spec1 [spec2 [spec3 [...]]]\n"
    "\n"
    "kelvast acts as pipe, checking white space separated fields of input\n"
    "to confirm they match a numerical format.  kelvast reads and writes between\n"
    "stdin and stdout, emits detailed error messages on standard error, and exits \n"
    "non-zero if any field fails its formatting spec.\n"
    "\n"
    "Empty lines are ignored, but any line containing data (other than newline) must\n"
    "contain all fields.\n"
    "\n"
    " EXAMPLE SPECS\n"
    " *    -> skip field (the field must still be valued with some non-whitespace\n"
    "         character); this can be used to skip textual fields of input\n"
    " d    -> scan a decimal integer, cannot specify further parameters\n"
    " U    -> scan a decimal integer > 0, cannot specify further parameters\n"
    " N    -> scan a decimal integer < 0, cannot specify further parameters\n"
    " u    -> scan a decimal integer >=0, cannot specify further parameters\n"
    " n    -> scan a decimal integer <=0, cannot specify further parameters\n"
    " f8  -> require 8 digits of precision (precision refers to values after the\n"
    "         decimal place), permit either fixed or scientific notation\n"
    " S5  -> require 5 significant digits in scientific notation\n"
    " f8+s4+ -> require 8 or more digits of precision, 4 or more significant digits\n"
    "         in either fixed or scientific notation.\n"
    " F5   -> require 5 digits of precision in only fixed format\n"
    " S2+f3+ -> require 3 or more digits of precision, 2 or more significant digits\n"
    "         in only scientific notation.\n"
    "\n"
    "Note some SPECS are more mutually exclusive than permissive (eg f4s3 permits only\n"
    "0*.0[^0][[:digit:]]{2}).\n"
    "\n";

static void usage(FILE *out) { std::fputs(usage_text, out); }

// Blank, tab, newline, vertical tab, form feed, carriage return.
static bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One pass over standard input; returns only when every line was accepted.
static void scan(source *s, const field_spec *specs, char *const *texts, int nspecs)
{
    int field = 0;          // fields of the current line already checked
    bool in_field = false;  // the last byte read ended a checked field
    for (;;) {
        int c = read_char(s);
        if (c == EOF) {
            if (field == nspecs || (field == 0 && source_column(s) == 0))
                return;
            report(s, "\nkelvast error:%lu:%lu: field %d (%s) not found on line\n", s->line_no,
                   source_column(s), field + 1, texts[field]);
        }
        if (c == '\n') {
            if (field != nspecs && source_column(s) != 1)
                report(s, "\nkelvast error: field %d (%s) not found on line %lu\n", field + 1, texts[field],
                       s->line_no);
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
        if (field == nspecs)
            report(s, "\nkelvast error:%lu:%lu: unknown field encountered\n", s->line_no, source_column(s));
        if (in_field)
            report(s,
                   "\nkelvast error:%lu:%lu: field %d (%s) is not delimitted by preceding space\n"
                   "kelvast error:%lu:%lu: or the previous field %d (%s) is improperly formatted\n",
                   s->line_no, source_column(s), field + 1, texts[field], s->line_no, source_column(s), field,
                   texts[field - 1]);
        in_field = true;
        const field_spec *spec = &specs[field];
        if (spec->kind == SPEC_SKIP) {
            while ((c = read_char(s)) != EOF) {
                if (is_space(c)) {
                    unread_char(s);
                    break;
                }
            }
        } else {
            unread_char(s);
            if (spec->kind <= SPEC_SCIENTIFIC)
                check_decimal_field(s, spec);
            else
                check_integer_field(s, spec);
        }
        field++;
    }
}

static source input;

int main(int argc, char **argv)
{
    if (argc < 2) {
        usage(stderr);
        return 1;
    }
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }

    int nspecs = argc - 1;
    field_spec *specs = static_cast<field_spec *>(std::calloc(nspecs, sizeof(field_spec)));
    if (!specs) {
        std::perror("spec array allocation");
        return 1;
    }
    for (int i = 0; i < nspecs; i++) {
        if (!parse_spec(argv[i + 1], &specs[i], stderr)) {
            std::free(specs);
            return 1;
        }
    }

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    source_init(&input, STDIN_FILENO);
    scan(&input, specs, argv + 1, nspecs);
    source_accept_line(&input);
    source_write_accepted(&input);
    source_release(&input);
    std::free(specs);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("stdout");
        return 1;
    }
    return 0;
}

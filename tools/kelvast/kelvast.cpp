// kelvast: a pipe that checks that the whitespace-separated fields of its
// input are numbers in the formats given on the command line, copies every
// accepted line to standard output and reports the first failing field.
// Reads the command line; the work is check_input's.
#include <cstdio>
#include <cstring>

#include "scan.hpp"

// Written with fputs, so a percent sign added here would need no doubling. The f4s3 pattern in the
// closing note follows from how the decimal check counts: 0.0123 has four digits after the point
// and, with leading zeros skipped, three significant ones, whereas 12.3456 has six significant
// digits and fails s3.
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

// The caller picks the stream: standard output when help was asked for, standard error when the
// specs are missing, which keeps the text out of the data passed down the pipe.
static void usage(FILE* out) { std::fputs(usage_text, out); }

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 1;
    }
    // Only the first argument is compared. A -h in a later position goes to parse_spec like any
    // other spec and is rejected at character 1.
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    // Skipping the program name lines the arguments up with the fields: texts[0] is the spec of
    // the first field on a line. The test of argc above guarantees at least one spec.
    return check_input(argv + 1, argc - 1);
}

// fendra: extract the values of OUTPUT lines from standard input.
//
// Reads the command line and runs the filter: line mode with -L, or when
// invoked under a name ending in "vostel"; pipe mode otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "filter.hpp"
#include "parse_arg.hpp"

static const char LINE_MODE_NAME[] = "vostel";

static void usage(FILE* out) {
    std::fprintf(out,
                 "usage: ./fendra [-L] [-Z MAXLINESIZE]\n"
                 "  -L: operate in vostel mode, unneeded if invoked as vostel\n"
                 "  -Z MAXLINESIZE: permit line lengths up to MAXLINESIZE, default %u\n\n",
                 (unsigned)DEFAULT_MAXLINESIZE);
}

static bool ends_with(const char* s, const char* suffix) {
    size_t n = std::strlen(s), k = std::strlen(suffix);
    return n >= k && std::memcmp(s + n - k, suffix, k) == 0;
}

int main(int argc, char* argv[]) {
    filter_options options;
    if (argc > 0 && ends_with(argv[0], LINE_MODE_NAME)) options.value_sep = ' ';
    int opt;
    while ((opt = getopt(argc, argv, "hLZ:")) != -1) {
        switch (opt) {
        case 'h': usage(stdout); return 0;
        case 'L': options.value_sep = ' '; break;
        case 'Z':
            if (!parse_size_t(optarg, &options.maxline, "MAXLINESIZE")) {
                usage(stderr);
                return 1;
            }
            break;
        default: usage(stderr); return 1;
        }
    }
    if (optind < argc) {
        usage(stderr);
        return 1;
    }
    options.flush_lines = isatty(STDOUT_FILENO);
    return filter_input(options);
}

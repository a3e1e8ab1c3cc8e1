// pirsel: normaliser of alphabet-encoded text. Reads its options, doing the
// work of -h and -r in their places, then hands the remaining arguments to
// the normaliser.
#include <cstdio>

#include "alphabetencoding.hpp"
#include "normaliser.hpp"

namespace {

// Goes through the normaliser's buffer, so the text keeps its place after output already gathered
// there, and appears only once that buffer is flushed.
void usage(pirsel::Normaliser& out) {
    out.write(
        "usage: pirsel [options] arg1 arg2 ...\n"
        "       pirsel [options] {-|}\n"
        "       pirsel [options] arg1 arg2 ... - arg3 arg4 ...\n"
        "\n"
        "pirsel standardizes the format of alphabet encoding arguments or data\n"
        "read on stdin.  - (dash) can be used to force reading of stdin within two\n"
        "command line arguments.\n"
        "\n"
        "Command line arguments are written to stdout with a space between their\n"
        "normalized versions.  Each line from stdin has all tokens normalized individually\n"
        "but the output per line is globbed together without intervening delimitters.\n"
        "\n"
        "options\n"
        " -d    decode parameters from alphabet encoding to normal characters (default)\n"
        " -e    encode parameters from normal characters to alphabet encoded characters\n"
        " -a    make sure all non-whitespace characters are in ASCII ascending order.\n"
        " -r SEED PROB\n"
        "       accumulate all lines (");
    // The escape character is a single char without a terminator, so it is passed with an explicit
    // length of 1.
    out.write({&alphabetencoding::ESCAPE, 1});
    out.write(
        "0a instead of \\n) and do unneeded encoding of\n"
        "       'standard glyphs' randomly with varying upper and lower case hex.\n"
        "       Designed to be used only as a pipe,   pirsel -r 425 0.7 <inputfile\n"
        "\n");
}

}  // namespace

// Options act in the order given: the last of -d and -e decides how the remaining arguments are
// treated, while -r consumes standard input as soon as it is met.
int main(int argc, char** argv) {
    // Static, which keeps the 64 KiB output buffer inside the object off the stack.
    static pirsel::Normaliser normaliser;
    int i = 1;
    // Options: the leading arguments that begin with '-'; only their second
    // character counts.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        switch (argv[i][1]) {
        case 'd': normaliser.operation = pirsel::Operation::decode; break;
        case 'e': normaliser.operation = pirsel::Operation::encode; break;
        case 'a': normaliser.check_ascending(); break;
        case 'h':
            usage(normaliser);
            normaliser.flush();
            return 0;
        case 'r':
            // Counts -r itself and its two values: \"pirsel -r 425\" leaves argc - i at 2 and is
            // refused.
            if (argc - i < 3) normaliser.fail("error:  insufficient arguments for -r");
            normaliser.random_encode(stdin, argv[i + 1], argv[i + 2]);
            // Skips SEED and PROB; the loop's own step then moves past -r.
            i += 2;
            break;
        default: break;  // a lone "-" and unknown letters
        }
    }
    // With no arguments left, run() reads standard input. After -r that input is normally at its
    // end already, so nothing more is added.
    normaliser.run(argv + i, argc - i, stdin);
    // The destructor does not write the buffer, so without this call the last output would be
    // lost.
    normaliser.flush();
    // The status is 1 when the ascending check failed anywhere, even though all the output was
    // written.
    return normaliser.exit_status();
}

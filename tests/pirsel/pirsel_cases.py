# Command-line cases for pirsel.
import math

USAGE = ("usage: pirsel [options] arg1 arg2 ...\n"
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
         "       accumulate all lines (x0a instead of \\n) and do unneeded encoding of\n"
         "       'standard glyphs' randomly with varying upper and lower case hex.\n"
         "       Designed to be used only as a pipe,   pirsel -r 425 0.7 <inputfile\n"
         "\n")

TOO_FEW = "error reading alphabet encoding escaped value: too few hex digits\n"
HEX_VALUATION = "error reading alphabet encoding escaped value: hex valuation\n"
RULE = ("characters NOT in the closed ASCII ranges ['!','9'], [';','['], [']','w'] "
        "and ['y','~'] require escaping;")


def not_ascending(ch):
    return f"character '{ch}' is not in strict ascending order to its predecessor.\n"


# --- reference encoders, written independently of the program ---------------
def stands_for_itself(b):
    return 0x21 <= b <= 0x7e and b not in (0x3a, 0x5c, 0x78)


def encode(data):
    return "".join(chr(b) if stands_for_itself(b) else "x%02x" % b for b in data)


def random_encode(data, seed, p):
    """-r: minimal-standard engine, Bernoulli trials on 53-bit canonical values
    built from two engine outputs."""
    m, r = 2147483647, 2147483646.0
    state = (seed % 2**32) % m or 1

    def draw():
        nonlocal state
        state = state * 16807 % m
        return state

    def trial():
        total = float(draw() - 1)
        total += float(draw() - 1) * r
        value = total / (r * r)
        if value >= 1.0:
            value = math.nextafter(1.0, 0.0)
        return value < p

    out = []
    for b in data:
        if not stands_for_itself(b) or trial():
            out.append(("x%02X" if trial() else "x%02x") % b)
        else:
            out.append(chr(b))
    return "".join(out)


ALL_BYTES = bytes(range(256))
TEXT = b"The quick brown fox: jumps\\over\tthe lazy dog.\n\nline three\xff\x00\n" * 4

CASES = []

# --- options and usage -------------------------------------------------------
CASES += [
    Case("-h writes the usage text", "pirsel", ["-h"], stdout=USAGE, stderr="", status=0),
    Case("only the second letter of an option counts", "pirsel", ["-e", "-hq", "a"],
         stdout=USAGE, stderr="", status=0),
    Case("-dx is -d, -ex is -e, the last one wins", "pirsel", ["-ex", "-dx", "x41"],
         stdout="A\n", stderr="", status=0),
    Case("unknown letters and -- are ignored", "pirsel", ["-q", "--", "-e", "a b"],
         stdout="ax20b\n", stderr="", status=0),
    Case("options stop at the first non-option", "pirsel", ["a", "-e", "b c"],
         stdout="a -e bc\n", stderr="", status=0),
    Case("a lone dash in option position is consumed", "pirsel", ["-"],
         stdin="x41 x42\n", stdout="AB\n", stderr="", status=0),
]

# --- arguments ---------------------------------------------------------------
CASES += [
    Case("decoding normalises every argument", "pirsel", ["A B", "x41", "x0A", "x20", "X41", "x7E"],
         stdout="AB A x0a x20 X41 ~\n", stderr="", status=0),
    Case("encoding escapes what needs it", "pirsel", ["-e", "a b", "x", ":\\", "\t~"],
         stdout="ax20b x78 x3ax5c x09~\n", stderr="", status=0),
    Case("empty arguments still take separators", "pirsel", ["", "a", ""],
         stdout=" a \n", stderr="", status=0),
    Case("dash reads stdin between arguments", "pirsel", ["a", "-", "b"], stdin="x41\nc d\n",
         stdout="a\nA\ncd\nb\n", stderr="", status=0),
    Case("a second dash is an ordinary argument", "pirsel", ["a", "-", "b", "-", "c"],
         stdin="x41\n", stdout="a\nA\nb - c\n", stderr="", status=0),
    Case("no final newline when stdin was read last", "pirsel", ["a", "-"], stdin="",
         stdout="a\n", stderr="", status=0),
    Case("dash with empty stdin", "pirsel", ["a", "-", "b"], stdin="",
         stdout="a\nb\n", stderr="", status=0),
]

# --- standard input ----------------------------------------------------------
LONG = "A" * 300000
CASES += [
    Case("empty stdin writes nothing", "pirsel", [], stdin="", stdout="", stderr="", status=0),
    Case("lines: empty inside, none after the last newline, last line unterminated",
         "pirsel", [], stdin="x41\n\nA B\r\nc", stdout="A\n\nAB\nc\n", stderr="", status=0),
    Case("a long line", "pirsel", [], stdin="x20" + LONG + "\n",
         stdout="x20" + LONG + "\n", stderr="", status=0),
    Case("every byte value on stdin is encoded", "pirsel", ["-e"], stdin=ALL_BYTES,
         stdout=encode(ALL_BYTES[:10]) + "\n" + encode(ALL_BYTES[11:]) + "\n",
         stderr="", status=0),
    Case("every escape decodes", "pirsel", [], stdin=" ".join(chr(b) if stands_for_itself(b) else "x%02X" % b for b in ALL_BYTES),
         stdout=encode(ALL_BYTES) + "\n", stderr="", status=0),
]

# --- decoding failures -------------------------------------------------------
CASES += [
    Case("failure in an argument keeps earlier output", "pirsel", ["A", "x4", "B"],
         stdout="A ", stderr=TOO_FEW, status=1),
    Case("failure on a stdin line keeps earlier lines", "pirsel", [], stdin="A\nxzz\nB\n",
         stdout="A\n", stderr=HEX_VALUATION, status=1),
    Case("unescaped colon", "pirsel", ["a:b"], stdout="",
         stderr=RULE + " offending character /:/ (x3a)\n", status=1),
    Case("unescaped high byte on stdin", "pirsel", [], stdin=b"ok\nA\xe9\n", stdout="ok\n",
         stderr=RULE + " offending character /\xe9/ (xe9)\n", status=1),
    Case("unescaped NUL is named in a whole message", "pirsel", [], stdin=b"ok\na\x00b\n",
         stdout="ok\n", stderr=RULE + " offending character /\x00/ (x00)\n", status=1),
]

# --- ascending check ---------------------------------------------------------
CASES += [
    Case("ascending run passes", "pirsel", ["-a", "abc", "d", "x65"], stdout="abc d e\n",
         stderr="", status=0),
    Case("first character compared with the previous text", "pirsel", ["-a", "ab", "a"],
         stdout="ab a\n", stderr=not_ascending("a"), status=1),
    Case("equal neighbours and every offender reported", "pirsel", ["-a", "aab", "a"],
         stdout="aab a\n", stderr=not_ascending("a") * 2, status=1),
    Case("escaped blank is checked, bare blank dropped", "pirsel", ["-a", "b x20", "c d"],
         stdout="bx20 cd\n", stderr=not_ascending("x20"), status=1),
    Case("encode mode checks whitespace too", "pirsel", ["-e", "-a", "a b"],
         stdout="ax20b\n", stderr=not_ascending("x20"), status=1),
    Case("check runs across stdin lines and arguments", "pirsel", ["-a", "a", "-", "z"],
         stdin="b\nc d\nd\n", stdout="a\nb\ncd\nd\nz\n", stderr=not_ascending("d"), status=1),
    Case("bytes compare as signed", "pirsel", ["-a", "x7f", "x80"], stdout="x7f x80\n",
         stderr=not_ascending("x80"), status=1),
    Case("negative codes are predecessors too", "pirsel", ["-a", "x81", "x80", "x90"],
         stdout="x81 x80 x90\n", stderr=not_ascending("x80"), status=1),
]

# --- random re-encoding ------------------------------------------------------
CASES += [
    Case("-r needs two arguments", "pirsel", ["-r", "1"], stdout="",
         stderr="error:  insufficient arguments for -r\n", status=1),
    Case("-r unreadable seed", "pirsel", ["-r", "x", "0.5"], stdout="",
         stderr="error: cannot read >=0 seed from 'x'\n", status=1),
    Case("-r seed too large", "pirsel", ["-r", "4294967296", "0.5"], stdout="",
         stderr="error: cannot read >=0 seed from '4294967296'\n", status=1),
    Case("-r probability above 1", "pirsel", ["-r", "425", "1.5"], stdout="",
         stderr="error: cannot read 0<=p<=1 probability from '1.5'\n", status=1),
    Case("-r probability below 0", "pirsel", ["-r", "425", "-0.1"], stdout="",
         stderr="error: cannot read 0<=p<=1 probability from '-0.1'\n", status=1),
    Case("-r unreadable probability", "pirsel", ["-r", "425", "p"], stdout="",
         stderr="error: cannot read 0<=p<=1 probability from 'p'\n", status=1),
    Case("-r 0 escapes only what needs it, lowercase", "pirsel", ["-r", "425", "0"], stdin=TEXT,
         stdout=encode(TEXT), stderr="", status=0),
    Case("-r 1 escapes everything, uppercase", "pirsel", ["-r", "425", "1"], stdin=TEXT,
         stdout="".join("x%02X" % b for b in TEXT), stderr="", status=0),
    Case("-r on empty input", "pirsel", ["-r", "1", "0.5"], stdin="", stdout="", stderr="",
         status=0),
]
for seed, p in [(425, 0.7), (1, 0.5), (0, 0.25), (2147483647, 0.9), (4294967295, 0.001)]:
    CASES.append(Case(f"-r {seed} {p} draws as the engine does", "pirsel", ["-r", str(seed), str(p)],
                      stdin=TEXT + ALL_BYTES, stdout=random_encode(TEXT + ALL_BYTES, seed, p),
                      stderr="", status=0))
CASES += [
    Case("-r seed with a minus sign wraps", "pirsel", ["-r", "-1", "0.5"], stdin=TEXT,
         stdout=random_encode(TEXT, 4294967295, 0.5), stderr="", status=0),
    Case("-r works in place; arguments follow its line", "pirsel",
         ["-r", "9", "0.5", "-e", "a b", "-", "c"], stdin="hi\n",
         stdout=random_encode(b"hi\n", 9, 0.5) + "ax20b\nc\n", stderr="", status=0),
    Case("-r then -h", "pirsel", ["-r", "9", "0.5", "-h"], stdin="hi",
         stdout=random_encode(b"hi", 9, 0.5) + USAGE, stderr="", status=0),
    Case("decoding -r output gives the input back", "pirsel", [],
         stdin=random_encode(TEXT + ALL_BYTES, 77, 0.6),
         stdout=encode(TEXT + ALL_BYTES) + "\n", stderr="", status=0),
]

# --- errors of the standard streams ------------------------------------------
NO_SPACE = "error: cannot write standard output: No space left on device\n"
IS_A_DIRECTORY = "error: cannot read standard input: Is a directory\n"
CASES += [
    Case("arguments to a full device", "pirsel", ["a", "b"], stdout_to="/dev/full",
         stderr=NO_SPACE, status=1),
    Case("-r to a full device", "pirsel", ["-r", "1", "0.5"], stdin="abc\n",
         stdout_to="/dev/full", stderr=NO_SPACE, status=1),
    Case("lines from a directory keep the arguments before", "pirsel", ["a", "-", "b"],
         files={"d": None}, stdin_from="d", stdout="a\n", stderr=IS_A_DIRECTORY, status=1),
    Case("-r from a directory", "pirsel", ["-r", "1", "0.5"], files={"d": None}, stdin_from="d",
         stdout="", stderr=IS_A_DIRECTORY, status=1),
]

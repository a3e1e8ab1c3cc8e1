# The kelvast program: command line, spec errors, the scan into lines and
# fields, pass-through of accepted lines and the error reports.
import os

USAGE = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "usage.txt"), encoding="latin-1").read()


def context(shown, col):
    return shown + "\n" + " " * (col - 1) + "^\n"


def spec_error(spec, msg):
    return Case("spec %r refused" % spec, "kelvast", ["d", spec], stdin="1 2\n", stdout="", stderr=msg, status=1)


CASES = [
    Case("no argument gives usage on stderr", "kelvast", [], stdout="", stderr=USAGE, status=1),
    Case("-h gives usage on stdout", "kelvast", ["-h"], stdin="x\n", stdout=USAGE, stderr="", status=0),
    Case("--help gives usage on stdout", "kelvast", ["--help", "d"], stdout=USAGE, stderr="", status=0),

    spec_error("d5", "\nkelvast error: cannot require two different formats 'd5'\n"),
    spec_error("u+", "\nkelvast error: cannot require two different formats 'u+'\n"),
    spec_error("F5S2", "\nkelvast error: cannot require two different formats 'F5S2'\n"),
    spec_error("S1+F1", "\nkelvast error: cannot require two different formats 'S1+F1'\n"),
    spec_error("F", "invalid format 'F': expecting + or digit, found end of spec\n"),
    spec_error("f2s", "invalid format 'f2s': expecting + or digit, found end of spec\n"),
    spec_error("Fx", "invalid format 'Fx': expecting digit, found x at character 2\n"),
    spec_error("f+", "invalid format 'f+': expecting digit, found + at character 2\n"),
    spec_error("F0", "invalid format 'F0': could not parse positive integer at character 2\n"),
    spec_error("s4f00", "invalid format 's4f00': could not parse positive integer at character 4\n"),
    spec_error("f99999999999", "invalid format 'f99999999999': could not parse positive integer at character 2\n"),
    spec_error("F5x", "invalid format 'F5x' at character 3\n"),
    spec_error("f5++", "invalid format 'f5++' at character 4\n"),
    spec_error("f1d", "invalid format 'f1d' at character 3\n"),
    spec_error("-h", "invalid format '-h' at character 1\n"),

    Case("empty input", "kelvast", ["d"], stdin="", stdout="", stderr="", status=0),
    Case("lines pass through unchanged", "kelvast", ["d", "F2", "*"],
         stdin="1 2.50 abc\n\n-3 -0.01 x\n", stdout="1 2.50 abc\n\n-3 -0.01 x\n", stderr="", status=0),
    Case("any whitespace separates fields", "kelvast", ["d", "d", "d"],
         stdin="\t 1 \t2\v\f3  \r\n  4 5 6\n", stdout="\t 1 \t2\v\f3  \r\n  4 5 6\n", stderr="", status=0),
    Case("last line without newline", "kelvast", ["*"], stdin="ab\ncd", stdout="ab\ncd", stderr="", status=0),
    Case("skip field takes any byte", "kelvast", ["*", "u"], stdin="a\xff\x00\x80b 5\n",
         stdout="a\xff\x00\x80b 5\n", stderr="", status=0),

    Case("missing field on a line", "kelvast", ["d", "d"], stdin="1 2\n1\n3 4\n", stdout="1 2\n",
         stderr="\nkelvast error: field 2 (d) not found on line 2\n" + context("1", 2), status=1),
    Case("line of blanks is not empty", "kelvast", ["d"], stdin="1\n  \t\n", stdout="1\n",
         stderr="\nkelvast error: field 1 (d) not found on line 2\n" + context("  \t", 4), status=1),
    Case("missing field on last line without newline", "kelvast", ["d", "d"], stdin="1 2\n3", stdout="1 2\n",
         stderr="\nkelvast error:2:1: field 2 (d) not found on line\n" + context("3", 1), status=1),
    Case("trailing blanks at end of input", "kelvast", ["d"], stdin="1\n ", stdout="1\n",
         stderr="\nkelvast error:2:1: field 1 (d) not found on line\n" + context(" ", 1), status=1),
    Case("one field too many", "kelvast", ["d"], stdin="1 2\n", stdout="",
         stderr="\nkelvast error:1:3: unknown field encountered\n" + context("1 2", 3), status=1),
    Case("0xff after a field is a character", "kelvast", ["d"], stdin="7\xff\n", stdout="",
         stderr="\nkelvast error:1:2: unknown field encountered\n" + context("7\xff", 2), status=1),
    Case("0xa0 is not whitespace", "kelvast", ["d", "d"], stdin="1\xa02\n", stdout="",
         stderr="\nkelvast error:1:2: field 2 (d) is not delimitted by preceding space\n"
                "kelvast error:1:2: or the previous field 1 (d) is improperly formatted\n" + context("1\xa02", 2),
         status=1),
    Case("context shows the rest of the line only", "kelvast", ["d", "F2", "*"],
         stdin="1 2.00 a\n12 3.1 tail of line\nnext line\n", stdout="1 2.00 a\n",
         stderr="\nkelvast error:2:6: value has precision of 1, requires 2.\n" + context("12 3.1 tail of line", 6),
         status=1),
]

# Inputs larger than the read block: lines and digit runs that straddle a
# block boundary are counted and copied like any other.
rows = "".join("%d %s\n" % (i, "7." + "5" * (i % 13 + 1) + "e-2") for i in range(60000))
longline = "1 " + "0." + "1" * 200000 + "\n"
CASES += [
    Case("large input passes through", "kelvast", ["u", "f3+"], stdin=rows, stdout=rows, stderr="", status=0),
    Case("digit runs across blocks", "kelvast", ["u", "F200000"], stdin=longline * 3, stdout=longline * 3,
         stderr="", status=0),
    Case("error on a line spanning blocks", "kelvast", ["u", "F199999"], stdin=longline * 2, stdout="",
         stderr="\nkelvast error:1:200004: value has precision of 200000, requires 199999.\n"
                + context(longline[:-1], 200004), status=1),
]

# Errors of the standard streams: the system's report, status 1.
CASES += [
    Case("stdin is a directory", "kelvast", ["d"], files={"d": None}, stdin_from="d",
         stdout="", stderr="stdin: Is a directory\n", status=1),
    Case("stdin closed", "kelvast", ["d"], stdin=None, stdout="",
         stderr="stdin: Bad file descriptor\n", status=1),
    Case("stdout full", "kelvast", ["d"], stdin="1\n2\n", stdout_to="/dev/full",
         stderr="stdout: No space left on device\n", status=1),
]

# Command-line cases for fendra and its line-mode name vostel.

USAGE = ("usage: ./fendra [-L] [-Z MAXLINESIZE]\n"
         "  -L: operate in vostel mode, unneeded if invoked as vostel\n"
         "  -Z MAXLINESIZE: permit line lengths up to MAXLINESIZE, default 4096\n"
         "\n")
WARNING = ("warning: conventional quoting characters and escaping \\ have no "
           "special meaning on OUTPUT lines.\n")
COLON = "error: colon-quoted string ill formed (contains whitespace or intermediate colon\n"

CASES = []

# --- command line -----------------------------------------------------------
CASES += [
    Case("-h writes usage to stdout", "fendra", ["-h"], stdout=USAGE, stderr="", status=0),
    Case("-h wins over later options", "fendra", ["-h", "-Z", "x"], stdout=USAGE, stderr="", status=0),
    Case("unknown option", "fendra", ["-q"], stdin="OUTPUT 1\n",
         stdout="", stderr="{ANY}\n" + USAGE, status=1),
    Case("-Z needs an argument", "fendra", ["-L", "-Z"], stdin="OUTPUT 1\n",
         stdout="", stderr="{ANY}\n" + USAGE, status=1),
    Case("operand refused", "fendra", ["in.txt"], stdin="OUTPUT 1\n",
         files={"in.txt": "OUTPUT 2\n"}, stdout="", stderr=USAGE, status=1),
    Case("operand before options refused", "fendra", ["in", "-L"], stdin="OUTPUT 1\n",
         stdout="", stderr=USAGE, status=1),
]
for text in ["many", "x9", "-", ""]:
    CASES.append(Case("-Z unreadable %r" % text, "fendra", ["-Z", text], stdin="OUTPUT 1\n",
                      stdout="",
                      stderr="error parsing a(n) size_t from '%s' for MAXLINESIZE\n" % text + USAGE,
                      status=1))
# "-1" scans as the largest size: no buffer of that size can exist.
for text in ["-1", "18446744073709551615", "18446744073709551614"]:
    CASES.append(Case("-Z %s cannot be allocated" % text, "fendra", ["-Z", text],
                      stdin="OUTPUT 1\n", stdout="",
                      stderr="line buffer allocation: Cannot allocate memory\n", status=1))

# --- modes ------------------------------------------------------------------
MIXED = "step 1\nOUTPUT 1 -2.5 :ab:\nr1 = 7\nOUTPUT 3\n"
CASES += [
    Case("pipe mode: one value per line", "fendra", [], stdin=MIXED,
         stdout="1\n-2.5\n:ab:\n3\n", stderr="", status=0),
    Case("-L: one line per OUTPUT line", "fendra", ["-L"], stdin=MIXED,
         stdout="1 -2.5 :ab:\n3\n", stderr="", status=0),
    Case("invoked as vostel", "fendra", [], argv0="vostel", stdin=MIXED,
         stdout="1 -2.5 :ab:\n3\n", stderr="", status=0),
    Case("invoked through a path ending in vostel", "fendra", [], argv0="sub/grade-vostel",
         files={"sub": None}, stdin=MIXED, stdout="1 -2.5 :ab:\n3\n", stderr="", status=0),
    Case("vostel not at the end of the name", "fendra", [], argv0="vostel.old", stdin=MIXED,
         stdout="1\n-2.5\n:ab:\n3\n", stderr="", status=0),
    Case("runs of blanks and tabs become one blank", "fendra", ["-L"],
         stdin="OUTPUT\t 1 \t\t2   3 \n", stdout="1 2 3\n", stderr="", status=0),
]

# --- which lines are OUTPUT lines ---------------------------------------------
IGNORED = ["OUTPUTS 1\n", "output 1\n", "xOUTPUT 1\n", "OUTPUT1\n", "OUTPUT:1:\n",
           "OUTPUT\n", "OUTPUT\r 1\n", "OUTPU\n", "\n", " \t \n", "1 2 3\n"]
for line in IGNORED:
    CASES.append(Case("ignored: %r" % line, "fendra", ["-L"],
                      stdin="OUTPUT 8\n" + line + "OUTPUT 9\n",
                      stdout="8\n9\n", stderr="", status=0))
CASES += [
    Case("blanks and tabs before OUTPUT", "fendra", [], stdin="  OUTPUT 3\n\t OUTPUT\t4\n",
         stdout="3\n4\n", stderr="", status=0),
    Case("last line without newline", "fendra", [], stdin="noise\nOUTPUT 5 6",
         stdout="5\n6\n", stderr="", status=0),
    Case("last line of blanks without newline", "fendra", [], stdin="OUTPUT 1\n \t",
         stdout="1\n", stderr="", status=0),
    # "OUTPUT" ending the input is the word itself: an OUTPUT line without values.
    Case("bare OUTPUT at the end of input", "fendra", [], stdin="OUTPUT 1\nOUTPUT",
         stdout="1\n\n", stderr="", status=0),
]

# --- the values-written counter ---------------------------------------------
for args in ([], ["-L"]):
    CASES += [
        Case("line without values after a value %s" % args, "fendra", args,
             stdin="OUTPUT 1\nOUTPUT x y\nOUTPUT\t\nOUTPUT 2\n",
             stdout="1\n\n\n2\n", stderr="", status=0),
        Case("lines without values before the first value %s" % args, "fendra", args,
             stdin="OUTPUT x\nOUTPUT \nOUTPUT 1 2\n",
             stdout="1\n2\n" if not args else "1 2\n", stderr="", status=0),
    ]

# --- values -----------------------------------------------------------------
CASES += [
    Case("values are written exactly as they appear", "fendra", ["-L"],
         stdin="OUTPUT 007 +3. -.5E+2 1.50000 :x_y: ::\n",
         stdout="007 +3. -.5E+2 1.50000 :x_y: ::\n", stderr="", status=0),
    Case("non-numeric tokens are dropped silently", "fendra", ["-L"],
         stdin="OUTPUT abc 1 12e5 0x1F 2 inf . 3 4,5\n",
         stdout="1 2 3\n", stderr="", status=0),
    Case("quotes inside colon strings are kept", "fendra", ["-L"],
         stdin="OUTPUT :it's: :a\\b: :\"q\":\n",
         stdout=":it's: :a\\b: :\"q\":\n", stderr="", status=0),
]

# --- quoting characters -------------------------------------------------------
CASES += [
    Case("quoted token: warning with context", "fendra", [], stdin="OUTPUT 1 'x' 7\n",
         stdout="1\n7\n", stderr=WARNING + "line 1: OUTPUT ... 'x' ... 7\n", status=0),
    # The context starts right after the delimiter of the previous token.
    Case("context keeps the blanks before the token", "fendra", ["-L"],
         stdin="OUTPUT 1 \t \"a b\" 2\n",
         stdout="1 2\n", stderr=WARNING + "line 1: OUTPUT ... \t \"a ... b\" 2\n", status=0),
    Case("one warning per line, line numbers count every line", "fendra", ["-L"],
         stdin="OUTPUT `a` \\b 'c' 1\nnoise\nOUTPUT 2 \\n",
         stdout="1\n2\n",
         stderr=WARNING + "line 1: OUTPUT ... `a` ... \\b 'c' 1\n"
                + WARNING + "line 3: OUTPUT ... \\n ... \n",
         status=0),
]

# --- colon-quoted strings -----------------------------------------------------
for tok in [":", ":a", ":ab", ":a:b:", "::x", ":a::"]:
    CASES.append(Case("ill-formed colon string %r" % tok, "fendra", [],
                      stdin="OUTPUT %s\nOUTPUT 5\n" % tok,
                      stdout="", stderr=COLON + "line 1: OUTPUT ... %s ... \n" % tok, status=1))
CASES += [
    Case("colon error keeps earlier values, no terminator", "fendra", ["-L"],
         stdin="OUTPUT 0\nnoise\nOUTPUT 1  :a b: 2\nOUTPUT 4\n",
         stdout="0\n1", stderr=COLON + "line 3: OUTPUT ...  :a ... b: 2\n", status=1),
    Case("colon error on a last line without newline", "fendra", [],
         stdin="OUTPUT 1 :x", stdout="1", stderr=COLON + "line 1: OUTPUT ... :x ... \n", status=1),
    Case("colon error after a warning on the same line", "fendra", [],
         stdin="OUTPUT 'q' :x: :y\n", stdout=":x:",
         stderr=WARNING + "line 1: OUTPUT ... 'q' ... :x: :y\n"
                + COLON + "line 1: OUTPUT ... :y ... \n", status=1),
]

# --- line buffer size ---------------------------------------------------------
CASES += [
    Case("-Z 8: a 9-byte line is too long", "fendra", ["-Z", "8"], stdin="OUTPUT 1\n",
         stdout="", stderr="error: line 1 too long\n", status=1),
    Case("-Z 10: a 9-byte line fits", "fendra", ["-Z", "10"], stdin="OUTPUT 1\nOUTPUT 2\n",
         stdout="1\n2\n", stderr="", status=0),
    Case("-Z 10: final line of 9 bytes without newline is too long", "fendra", ["-Z", "10"],
         stdin="OUTPUT 1\nOUTPUT 23", stdout="1\n", stderr="error: line 2 too long\n", status=1),
    Case("text after the size is ignored", "fendra", ["-Z", "12k"],
         stdin="x\nOUTPUT 1\nOUTPUT 123456\nOUTPUT 2\n",
         stdout="1\n", stderr="error: line 3 too long\n", status=1),
    Case("-Z 2: only empty lines fit", "fendra", ["-Z", "2"], stdin="\n\nx\n",
         stdout="", stderr="error: line 3 too long\n", status=1),
    Case("default size: 4095 bytes fit", "fendra", [],
         stdin="OUTPUT " + "1" * 4087 + "\n", stdout="1" * 4087 + "\n", stderr="", status=0),
    Case("default size: 4096 bytes are too long", "fendra", [],
         stdin="OUTPUT 5\n" + "x" * 4095 + "\n", stdout="5\n",
         stderr="error: line 2 too long\n", status=1),
    # Larger than the block the input is read in.
    Case("-Z larger than a read block", "fendra", ["-Z", "3000000"],
         stdin="OUTPUT 1\nOUTPUT " + "7" * 2500000 + " 2\n",
         stdout="1\n" + "7" * 2500000 + "\n2\n", stderr="", status=0),
    Case("-Z larger than a read block: too long", "fendra", ["-Z", "2000000"],
         stdin="OUTPUT 1\nOUTPUT " + "7" * 2500000 + "\n",
         stdout="1\n", stderr="error: line 2 too long\n", status=1),
    Case("many lines across read blocks", "fendra", ["-L"],
         stdin="OUTPUT 12345 :v:\nsome other text\n" * 100000,
         stdout="12345 :v:\n" * 100000, stderr="", status=0),
]
for size in ["1", "0"]:
    CASES.append(Case("-Z %s reads nothing" % size, "fendra", ["-Z", size],
                      stdin="OUTPUT 1\n" + "x" * 100 + "\n", stdout="", stderr="", status=0))

# --- NUL bytes ----------------------------------------------------------------
# A line that begins with NUL is an ordinary non-OUTPUT line; a NUL inside a
# line ends the line's text.
CASES += [
    Case("line starting with NUL is ignored, reading goes on", "fendra", [],
         stdin="OUTPUT 1\n\x00OUTPUT 2\nOUTPUT 3\n", stdout="1\n3\n", stderr="", status=0),
    Case("lone NUL lines", "fendra", ["-L"], stdin="\x00\n\x00\x00\nOUTPUT 4 5\n\x00",
         stdout="4 5\n", stderr="", status=0),
    Case("blanks then NUL", "fendra", [], stdin=" \t\x00OUTPUT 1\nOUTPUT 2\n",
         stdout="2\n", stderr="", status=0),
    Case("NUL lines are counted", "fendra", [], stdin="\x00\nOUTPUT 'q' 1\n",
         stdout="1\n", stderr=WARNING + "line 2: OUTPUT ... 'q' ... 1\n", status=0),
    Case("NUL inside a line ends its text", "fendra", ["-L"],
         stdin="OUTPUT 1 2\x00 3\nOUTPUT 4\x00\nOUTPUT\x00 5\n",
         stdout="1 2\n4\n\n", stderr="", status=0),
    Case("context stops at NUL", "fendra", [], stdin="OUTPUT :x 1\x00 2\n",
         stdout="", stderr=COLON + "line 1: OUTPUT ... :x ... 1\n", status=1),
    Case("a long line starting with NUL is still too long", "fendra", ["-Z", "8"],
         stdin="\x00" + "1234567890\nOUTPUT 1\n", stdout="",
         stderr="error: line 1 too long\n", status=1),
]

# --- errors of the standard streams: the system's report, status 1 -------------
CASES += [
    Case("stdin is a directory", "fendra", [], files={"d": None}, stdin_from="d",
         stdout="", stderr="stdin: Is a directory\n", status=1),
    Case("stdin closed", "fendra", [], stdin=None, stdout="",
         stderr="stdin: Bad file descriptor\n", status=1),
    Case("stdout full", "fendra", [], stdin="OUTPUT 1 2\n", stdout_to="/dev/full",
         stderr="stdout: No space left on device\n", status=1),
]

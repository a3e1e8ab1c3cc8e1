# tarvo on very long lines: a run of blanks, a name or a number of millions
# of characters is read in time proportional to its length (a scanner that
# read such a run again at every block, or from each of its characters,
# would take minutes here).


def prog(*lines):
    return "".join(line + "\n" for line in lines)


MB = 1 << 20

CASES = [
    Case("64 MB of blanks within a line", "tarvo", ["-"],
         stdin=prog("init @0" + " \t,;" * (16 * MB), "ld r1 #7", "emit r1", "return"),
         stdout="OUTPUT 7\n", stderr="", status=0, timeout=20),
    Case("a label name of 4 MB", "tarvo", ["-"],
         stdin=prog("init @0", "label @0 " + "n" * (4 * MB), "ld r1 #1", "emit r1", "return"),
         stdout="OUTPUT 1\n", stderr="", status=0, timeout=5),
    Case("a number of 4 MB of leading zeros", "tarvo", ["-"],
         stdin=prog("init @0", "ld r1 #" + "0" * (4 * MB) + "42", "emit r1", "return"),
         stdout="OUTPUT 42\n", stderr="", status=0, timeout=5),
    Case("4 MB of digits where no number is expected are copied", "tarvo", ["-"],
         stdin=prog("init @0", "7" * (4 * MB), "return"),
         stdout="7" * (4 * MB), stderr="", status=0, timeout=5),
    Case("a name of 4 MB that is no function signature", "tarvo", ["-"],
         stdin=prog("init @0", "function " + "a" * (4 * MB), "return"),
         stdout="a" * (4 * MB), stderr="syntax error on line 3 token type eol\n\n", status=1,
         timeout=5),
]

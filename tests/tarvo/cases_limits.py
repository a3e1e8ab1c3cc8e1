# tarvo's limits for grading (--max-steps, --max-output), the strict front
# end (--strict), and write errors on standard output.


def prog(*lines):
    return "".join(line + "\n" for line in lines)


# Three instructions, one OUTPUT line of 9 bytes ("OUTPUT 5\n").
THREE = prog("init @0", "ld r1 #5", "emit r1", "return")
# Four instructions a run, rand in every run: every replication runs.
DRAW = prog("init @0", "rand r2", "ld r1 #5", "emit r1", "return")
# Two items on one line: the second emit is the third instruction.
PAIR = prog("init @0", "ld r1 #5", "emit r1", "emit r1", "return")
# Falls off its end after two instructions and an open line.
OPEN_END = prog("init @0", "ld r1 #5", "emit r1")
# An OUTPUT line of one item for ever.
ENDLESS = prog("init @0", "ld r1 #5", "label @4 top", "emit r1", "jump @4")


def stopped(line, message):
    """Standard error of a run that a limit stopped before the statement on `line`."""
    return f"emulation time error: line {line} opcode {{ANY}}\nstdin:{line}:{message} {{LOC}}\n\n"


def steps(line, n):
    return stopped(line, f"step limit of {n} instructions reached")


def output(line, n):
    return stopped(line, f"output limit of {n} bytes reached")


def run(name, args, program, stdout, stderr="", status=0):
    return Case(name, "tarvo", args, stdin=program, stdout=stdout, stderr=stderr, status=status)


MISSING = "::run mem->getcode(pc) returned nullptr with pc @ 8; did you forget a 'return' statement?\n"

CASES = [
    # --- --max-steps: one short, exactly enough, one more ------------------
    run("steps: one short of the return", ["--max-steps", "2"], THREE, "OUTPUT 5\n", steps(4, 2), 3),
    run("steps: exactly enough", ["--max-steps", "3"], THREE, "OUTPUT 5\n"),
    run("steps: one more than needed", ["--max-steps", "4"], THREE, "OUTPUT 5\n"),
    run("steps: none at all", ["--max-steps", "0"], THREE, "", steps(2, 0), 3),
    # the budget is the whole process's: three runs of four instructions
    run("steps: replications one short", ["-s", "3", "-repl", "3", "--max-steps", "11"], DRAW,
        "OUTPUT 5\nOUTPUT 5\nOUTPUT 5\n", steps(5, 11), 3),
    run("steps: replications exactly", ["-s", "3", "-repl", "3", "--max-steps", "12"], DRAW,
        "OUTPUT 5\n" * 3),
    run("steps: replications one more", ["-s", "3", "-repl", "3", "--max-steps", "13"], DRAW,
        "OUTPUT 5\n" * 3),
    run("steps: stop inside the second run", ["-s", "3", "-repl", "3", "--max-steps", "6"], DRAW,
        "OUTPUT 5\n", steps(4, 6), 3),
    # the emit that does not run leaves the pending line ended
    run("steps: pending line ended before an emit", ["--max-steps", "2"], PAIR, "OUTPUT 5\n",
        steps(4, 2), 3),
    # the fetch comes first: no instruction is reported as such
    run("steps: spent at the end of the program", ["--max-steps", "2"], OPEN_END, "OUTPUT 5\n",
        MISSING, 1),
    run("steps: a later option overrides", ["--max-steps", "1", "--max-steps", "3"], THREE,
        "OUTPUT 5\n"),
    Case("steps: options after the input are not read", "tarvo", ["p.s", "--max-steps", "1"],
         files={"p.s": THREE}, stdout="OUTPUT 5\n", stderr="", status=0),
    Case("steps: the file's name in the message", "tarvo", ["--max-steps", "1", "p.s"],
         files={"p.s": THREE}, stdout="",
         stderr="emulation time error: line 3 opcode 18\np.s:3:step limit of 1 instructions "
                "reached {LOC}\n\n", status=3),
    run("steps: an endless loop", ["--max-steps", "100000"], ENDLESS, "OUTPUT 5\n" * 50000,
        steps(5, 100000), 3),

    # --- --max-output: one byte short, exactly, one more -------------------
    run("output: one byte short", ["--max-output", "8"], THREE, "OUTPUT 5", output(4, 8), 3),
    run("output: exactly enough", ["--max-output", "9"], THREE, "OUTPUT 5\n"),
    run("output: one byte more", ["--max-output", "10"], THREE, "OUTPUT 5\n"),
    run("output: none at all", ["--max-output", "0"], THREE, "", output(3, 0), 3),
    run("output: replications one byte short", ["-s", "3", "-repl", "3", "--max-output", "26"],
        DRAW, "OUTPUT 5\nOUTPUT 5\nOUTPUT 5", output(5, 26), 3),
    run("output: replications exactly", ["-s", "3", "-repl", "3", "--max-output", "27"], DRAW,
        "OUTPUT 5\n" * 3),
    run("output: cut inside an item", ["--max-output", "7"], PAIR, "OUTPUT ", output(3, 7), 3),
    run("output: cut before the second item", ["--max-output", "9"], PAIR, "OUTPUT 5\n"[:-1] + " ",
        output(4, 9), 3),
    run("output: cut inside a string", ["--max-output", "10"],
        prog("init @0", "data @100 :hello:", "ld r1 #0", "ld r2 #5", "emit @100 r1 r2", "return"),
        "OUTPUT :he", output(5, 10), 3),
    # a float of 82 characters is formatted apart from the short ones
    run("output: a long float whole", ["-precision", "80"], prog("init @0", "emit f1", "return"),
        "OUTPUT 0." + "0" * 80 + "\n"),
    run("output: a long float cut", ["-precision", "80", "--max-output", "20"],
        prog("init @0", "emit f1", "return"), "OUTPUT 0.00000000000", output(2, 20), 3),
    # the line end before the missing-instruction report
    run("output: line end cut before a missing instruction", ["--max-output", "8"], OPEN_END,
        "OUTPUT 5", "stdin:output limit of 8 bytes reached {LOC}\n\n", 3),
    run("output: line end fits before a missing instruction", ["--max-output", "9"], OPEN_END,
        "OUTPUT 5\n", MISSING, 1),
    run("output: an endless line", ["--max-output", "100000"],
        prog("init @0", "ld r1 #5", "label @4 top", "emit r1", "emit r1", "ifnz r1 @4"),
        None, None, 3),
    # characters the scanner copies through do not count
    run("output: copied characters do not count", ["--max-output", "9"],
        prog("init @0", "ld r1 #5 $$", "emit r1", "return"), "$$OUTPUT 5\n"),

    # --- both limits: the first reached stops the run ----------------------
    run("both: the step limit first", ["--max-output", "100", "--max-steps", "2"], PAIR,
        "OUTPUT 5\n", steps(4, 2), 3),
    run("both: the output limit first", ["--max-steps", "100", "--max-output", "9"], PAIR,
        "OUTPUT 5 ", output(4, 9), 3),
    # the step limit ends the pending line, which the output limit cuts
    run("both: a cut line end still names the step limit", ["--max-steps", "2", "--max-output", "8"],
        PAIR, "OUTPUT 5", steps(4, 2), 3),

    # --- --strict -----------------------------------------------------------
] + [
    run(f"strict: stray {what}", ["--strict"], text, "",
        f"stdin:{line}:unexpected character '{shown}' {{LOC}}\n\n", 1)
    for what, text, line, shown in [
        ("letter of a typo", prog("init @0", "subb r1 r1 #1", "return"), 2, "b"),
        ("carriage return", "init @0\r\nreturn\r\n", 1, "x0d"),
        ("NUL", prog("init @0", "return \0"), 2, "x00"),
        ("byte above 0x7f", prog("init @0", "ld r1 #1", "emit r1 \xff", "return"), 3, "xff"),
        ("symbol", prog("init @0", "ld r1 #1 ~", "return"), 2, "~"),
        ("x, escaped", prog("init @0", "x", "return"), 2, "x78"),
        ("colon, escaped", prog("init @0", "ld r1 #1 :", "return"), 2, "x3a"),
        ("before a syntax error", prog("init @0", "ld ^ r1 r2 r3"), 2, "^"),
    ]
] + [
    run("strict: last line without newline", ["--strict"], "init @0\nld r1 #1\nreturn", "",
        "stdin:3:the last line has no newline {LOC}\n\n", 1),
    run("strict: last line of blanks only", ["--strict"], THREE + "  ", "",
        "stdin:5:the last line has no newline {LOC}\n\n", 1),
    run("strict: an empty input runs", ["--strict"], "", "",
        "::run mem->getcode(pc) returned nullptr with pc @ 0; did you forget a 'return' statement?\n",
        1),
    run("strict: a clean program runs", ["--strict"], THREE, "OUTPUT 5\n"),
    run("strict: data strings keep every character", ["--strict"],
        prog("init @0", "data @100 :a$~x41:", "ld r1 #0", "ld r2 #3", "emit @100 r1 r2", "return"),
        "OUTPUT :a$~:\n"),
    Case("strict: the listing stops at the stray character", "tarvo", ["--strict", "-l", "p.s"],
         files={"p.s": "init @0\nld ?\n"},
         stdout="p.s:1:init:init:\np.s:1:at:@:\np.s:1:posdec:0:\np.s:2:eol:\n:\np.s:2:ld:ld:\n",
         stderr="p.s:2:unexpected character '?' {LOC}\n\n", status=1),
    Case("strict: the listing of a last line without newline", "tarvo", ["--strict", "-l", "p.s"],
         files={"p.s": "return"}, stdout="p.s:1:return_:return:\n",
         stderr="p.s:1:the last line has no newline {LOC}\n\n", status=1),
    run("default: a stray character is copied", [], prog("init @0", "subb r1 r1 #1", "return"),
        "b"),
    run("default: a last line without newline is not read", [], "init @0\nld r1 #1\nemit r1", "",
        "::run mem->getcode(pc) returned nullptr with pc @ 4; did you forget a 'return' statement?\n",
        1),

    # --- write errors on standard output -----------------------------------
] + [
    Case(f"full disk: {what}", "tarvo", args, stdin=text, stdout_to="/dev/full",
         stderr="stdout: No space left on device\n", status=2)
    for what, args, text in [
        ("a short program", [], THREE),
        ("an endless line", [], prog("init @0", "label @0 top", "emit r1", "jump @0")),
        ("endless lines", [], ENDLESS),
        ("replications stop at the first", ["-repl", "5"], DRAW),
        ("only copied characters", [], prog("init @0", "return ~")),
        ("the listing", ["-l"], THREE),
        ("the listing of copied characters only", ["-l"], "~"),
    ]
] + [
    # --- a float of any precision within the output limit -----------------
    Case("a billion decimals stop at the output limit, quickly", "tarvo",
         ["-precision", "1000000000", "--max-output", "100", "-"],
         stdin=prog("init @0", "ld f1 #1.5", "emit f1", "return"),
         stdout="OUTPUT 1.5" + "0" * 90, stderr=output(3, 100), status=3, timeout=10),
]

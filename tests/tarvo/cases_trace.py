# tarvo --trace on standard error: the memory each instruction read, and
# --trace-last, the end of a run: its window, its first line, the
# replication lines inside it, what stopped the run after it, and its errors.


def prog(*lines):
    return "".join(line + "\n" for line in lines)


def trace(name, args, program, stderr, stdout="", status=0):
    return Case(name, "tarvo", ["--trace", "-"] + args, stdin=program, stdout=stdout,
                stderr=stderr, status=status)


# A word, a float, the stack, a base that is a special register, strings.
READS = prog(
    "data @200 :hello:",
    "data @4020 #5",
    "data @4024 #2.5",
    "init @0",
    "ld r5 #20",
    "ld r6 @4000(r5)",   # line 6
    "ld f1 @4024",
    "push r6",
    "pop fp",
    "ld r1 @-4(sp)",     # line 10: a special base, the general path
    "ld r1 #0",
    "ld r2 #5",
    "emit @200 r1 r2",   # line 13: five bytes
    "ld r3 #1",
    "emit @202 r1 r3",   # line 15: one byte
    "ld r4 #8000",
    "st r5 @0(r4)",
    "push r4",
    "pop pc")            # line 19: jumps to 8000, where nothing is

READS_TRACE = """1 @0 5: ld r5 #20 ; r5=20
2 @4 6: ld r6 @4000(r5) ; r6=5 <[@4020]
3 @8 7: ld f1 @4024 ; f1=2.5 <[@4024]
4 @12 8: push r6 ; sp=8188 [@8188]=5
5 @16 9: pop fp ; fp=5 sp=8192 <[@8188]
6 @20 10: ld r1 @-4(sp) ; r1=5 <[@8188]
7 @24 11: ld r1 #0 ; r1=0
8 @28 12: ld r2 #5 ; r2=5
9 @32 13: emit @200 r1 r2 ; out=:hello: <[@200..@204]
10 @36 14: ld r3 #1 ; r3=1
11 @40 15: emit @202 r1 r3 ; out=:l: <[@202..@202]
12 @44 16: ld r4 #8000 ; r4=8000
13 @48 17: st r5 @0(r4) ; [@8000]=20
14 @52 18: push r4 ; sp=8188 [@8188]=8000
15 @56 19: pop pc ; sp=8192 pc=@8000 <[@8188]
"""

MISSING_8000 = ("::run mem->getcode(pc) returned nullptr with pc @ 8000; "
                "did you forget a 'return' statement?\n")

# Three iterations of a loop with a draw, then an emit: 12 instructions.
DRAWS = prog("init @0", "ld r1 #3", "rand r2", "sub r1 r1 #1", "ifnz r1 @4", "emit r2", "return")

FIRST_END = """10 @12 5: ifnz r1 @4
11 @16 6: emit r2 ; out=0
12 @20 7: return
"""

CASES = [
    trace("reads after writes, words by address and strings as byte ranges", [], READS,
          READS_TRACE + MISSING_8000, stdout="OUTPUT :hello:\nOUTPUT :l:\n", status=1),
    trace("the bytes that a failing string emit read",
          [], prog("data @300 :ab:", "init @0", "ld r1 #0", "ld r2 #3", "emit @300 r1 r2",
                   "return"),
          "1 @0 3: ld r1 #0 ; r1=0\n2 @4 4: ld r2 #3 ; r2=3\n"
          "3 @8 5: emit @300 r1 r2 ; out=:ab <[@300..@302]\n"
          "emulation time error: line 5 opcode {ANY}\n"
          "stdin:5:emit str offset length has an non-printable character value (x00 @302) {LOC}\n\n",
          stdout="OUTPUT :ab", status=2),
] + [
    trace("--trace-last " + " ".join(args), ["--trace-last"] + args, DRAWS, stderr,
          stdout=stdout, status=status)
    for args, stderr, stdout, status in [
        (["3", "-s", "1", "-repl", "1"], "# last 3 of 12 lines\n" + FIRST_END, "OUTPUT 0\n", 0),
        (["12", "-s", "1", "-repl", "1"], "# all 12 lines\n1 @0 2: ld r1 #3 ; r1=3\n{ANY}\n{ANY}\n{ANY}\n"
         "{ANY}\n{ANY}\n{ANY}\n{ANY}\n{ANY}\n" + FIRST_END, "OUTPUT 0\n", 0),
        (["0", "-s", "1", "-repl", "1"], "# last 0 of 12 lines\n", "OUTPUT 0\n", 0),
        # The replication line inside the window is kept, and not counted.
        (["4", "-s", "1", "-repl", "2", "--max-steps", "15"], "# last 4 of 15 lines\n"
         "12 @20 7: return\n# replication 2\n13 @0 2: ld r1 #3 ; r1=3\n"
         "14 @4 3: rand r2 ; r2=0\n15 @8 4: sub r1 r1 #1 ; r1=2\n"
         "emulation time error: line 5 opcode {ANY}\n"
         "stdin:5:step limit of 15 instructions reached {LOC}\n\n", "OUTPUT 0\n", 3),
        (["3", "-s", "1", "-repl", "2", "--max-steps", "12"],
         "# last 3 of 12 lines\n" + FIRST_END + "# replication 2\n"
         "emulation time error: line 2 opcode {ANY}\n"
         "stdin:2:step limit of 12 instructions reached {LOC}\n\n", "OUTPUT 0\n", 3),
        # Written before the error that stopped the run.
        (["2", "-s", "1", "-repl", "1", "--max-steps", "11"], "# last 2 of 11 lines\n"
         "10 @12 5: ifnz r1 @4\n11 @16 6: emit r2 ; out=0\n"
         "emulation time error: line 7 opcode {ANY}\n"
         "stdin:7:step limit of 11 instructions reached {LOC}\n\n", "OUTPUT 0\n", 3),
    ]
] + [
    # The line end before the report is no part of the emitted item.
    trace("--trace-last of a run that falls off its end", ["--trace-last", "1"],
          prog("init @0", "ld r1 #1", "emit r1"),
          "# last 1 of 2 lines\n2 @4 3: emit r1 ; out=1\n"
          "::run mem->getcode(pc) returned nullptr with pc @ 8; did you forget a 'return' "
          "statement?\n", stdout="OUTPUT 1\n", status=1),
    trace("--trace-last of a program that cannot be read", ["--trace-last", "5"],
          prog("init @0", "ld r99 #1"),
          "# all 0 lines\nstdin:2:invalid general purpose register r99 {LOC}\n\n", status=1),
] + [
    Case("--trace-last error: " + " ".join(args), "tarvo", args + ["p.s"],
         files={"p.s": DRAWS}, stdout="", stderr=stderr, status=1)
    for args, stderr in [
        (["--trace-last", "5"], "tarvo: --trace-last needs --trace FILE\n"),
        (["--trace", "-", "--trace-last", "5", "--trace-limit", "9"],
         "tarvo: --trace-last and --trace-limit cannot be used together\n"),
        (["--trace-limit", "9", "--trace-last", "5", "--trace", "-"],
         "tarvo: --trace-last and --trace-limit cannot be used together\n"),
        (["--debug", "--trace", "t", "--trace-last", "5"],
         "tarvo: --debug cannot be used with --trace\n"),
        (["--trace-last", "5", "--debug"], "tarvo: --debug cannot be used with --trace\n"),
    ]
]

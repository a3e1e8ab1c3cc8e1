# tarvo running programs: each instruction family with its edge values, the
# OUTPUT line format, random draws over replications, and run-time errors.


def prog(*lines):
    """A program read from standard input, one statement a line."""
    return "".join(line + "\n" for line in lines)


def run(name, program, stdout, stderr="", status=0, args=()):
    return Case(name, "tarvo", list(args) + ["-"], stdin=program, stdout=stdout,
                stderr=stderr, status=status)


def fails(name, program, stdout, line, opcode, message, asmline=True):
    """A run that an instruction ends: the CPU names it, then the error."""
    where = f"stdin:{line}:" if asmline else "stdin:"
    return run(name, program, stdout,
               f"emulation time error: line {line} opcode {opcode}\n{where}{message} {{LOC}}\n\n",
               status=2)


CASES = [
    # --- control flow -----------------------------------------------------
    run("a loop that sums 10 down to 1",
        prog("init @0",
             "ld r1 #10",
             "ld r2 #0",
             "add r2 r2 r1",     # @8
             "sub r1 r1 #1",
             "ifnz r1 @2/i",
             "emit r2",
             "return"),
        "OUTPUT 55\n"),
    run("computed jump through a register skips an emit",
        prog("init @0",
             "ld r1 #16",
             "jump @r1",
             "emit r1",
             "return",
             "ld r2 #7",         # @16
             "emit r2",
             "return"),
        "OUTPUT 7\n"),
    run("pc-relative jump and ifz on zero and on minus one",
        prog("init @0",
             "ld r1 #-1",
             "ifz r1 @12",       # not taken
             "jump @8(pc)",      # pc is already 12: to 20
             "emit r1",          # @12, skipped
             "return",
             "ld r1 #0",         # @20
             "ifz r1 @-16(pc)",  # pc is 28: taken, to 12
             "return"),
        "OUTPUT 0\n"),
    run("ifz sp never branches while sp is not zero",
        prog("init @0", "ifz sp @12", "ld r1 #3", "emit r1", "return"),
        "OUTPUT 3\n"),
    run("the first return ends the run",
        prog("init @0", "ld r1 #1", "emit r1", "return", "emit r1", "return"),
        "OUTPUT 1\n"),

    # --- arithmetic and comparison ----------------------------------------
    run("32-bit wrap-around of add, mul and chs",
        prog("init @0",
             "ld r1 #2147483647",
             "add r2 r1 #1",
             "ld r3 #65536",
             "mul r4 r3 r3",
             "chs r5 r2",
             "sub r6 r2 #1",
             "emit r2", "emit r4", "emit r5", "emit r6",
             "return"),
        "OUTPUT -2147483648 0 -2147483648 2147483647\n"),
    run("signed division truncates toward zero, remainder takes the dividend's sign",
        prog("init @0",
             "ld r1 #-7", "ld r2 #2", "ld r3 #-2", "ld r4 #7",
             "div r5 r1 r2", "rem r6 r1 r2", "rem r7 r4 r3", "div r8 r4 #2",
             "emit r5", "emit r6", "emit r7", "emit r8",
             "return"),
        "OUTPUT -3 -1 1 3\n"),
    run("immediate with a unit counts in bytes",
        prog("init @0", "ld r1 #100", "sub r1 r1 #3/w", "add r2 r1 #w", "emit r1", "emit r2",
             "return"),
        "OUTPUT 88 92\n"),
    run("signed comparisons give 0 or 1",
        prog("init @0",
             "ld r1 #-1", "ld r2 #1",
             "lt r3 r1 r2", "gt r4 r1 r2", "eq r5 r1 r1", "neq r6 r1 #1", "gte r7 r2 #1",
             "emit r3", "emit r4", "emit r5", "emit r6", "emit r7",
             "return"),
        "OUTPUT 1 0 1 1 1\n"),
    run("NaN compares unequal to everything, itself included",
        prog("init @0",
             "ld f1 #0.0",
             "div f2 f1 f1",
             "eq r1 f2 f2", "neq r2 f2 f2", "lt r3 f2 #1.0", "gte r4 f2 f2", "lte r5 f1 f1",
             "emit r1", "emit r2", "emit r3", "emit r4", "emit r5",
             "return"),
        "OUTPUT 0 1 0 0 1\n"),
    run("float division by zero and change of sign of zero",
        prog("init @0",
             "ld f1 #1.0", "ld f2 #0.0",
             "div f3 f1 f2", "chs f4 f3", "chs f5 f2", "add f6 f1 #0.5", "mul f7 f6 f6",
             "emit f3", "emit f4", "emit f5", "emit f7",
             "return"),
        "OUTPUT inf -inf -0.00000 2.25000\n"),

    # --- data movement ----------------------------------------------------
    run("push and pop of registers and of sp",
        prog("init @0",
             "ld r1 #-5",
             "push r1",
             "pop r2",
             "push sp",          # stores the lowered sp
             "ld r3 @sp",
             "pop sp",           # the loaded value plus one word
             "mv r4 sp",
             "ld f1 #0.1", "push f1", "pop f2", "eq r5 f1 f2",
             "emit r2", "emit r3", "emit r4", "emit r5",
             "return"),
        "OUTPUT -5 8188 8192 1\n"),
    run("load and store through every address form",
        prog("data @100 #-9",
             "data @104 #2.5",
             "init @0",
             "ld r1 @100",
             "ld f1 @104",
             "ld r2 #96",
             "st r1 @12(r2)",    # 108
             "ld r3 @108",
             "st f1 @-4(sp)",    # below the stack top; sp stays
             "ld f2 @8188",
             "mv r4 sp",
             "ld r5 #2/w",
             "emit r1", "emit f1", "emit r3", "emit f2", "emit r4", "emit r5",
             "return"),
        "OUTPUT -9 2.50000 -9 2.50000 8192 8\n"),
    run("overlapping banks: a float write changes the integer register",
        prog("init @0", "ld r3 #7", "ld f3 #1.0", "emit r3", "return"),
        "OUTPUT 0\n", args=["-A", "B"]),
    run("separate banks: a float write leaves the integer register",
        prog("init @0", "ld r3 #7", "ld f3 #1.0", "emit r3", "return"),
        "OUTPUT 7\n", args=["-A", "A"]),

    # --- OUTPUT lines -----------------------------------------------------
    run("consecutive emits share a line, any other instruction ends it",
        prog("data @200 :hello:",
             "init @0",
             "ld r1 #42", "ld f1 #2.5", "ld r2 #0", "ld r3 #5",
             "emit r1", "emit f1", "emit @200 r2 r3",
             "mv r4 r1",
             "emit r4",
             "return"),
        "OUTPUT 42 2.50000 :hello:\nOUTPUT 42\n"),
    run("a string item keeps spaces and colons",
        prog("data @100 :ax3ax20b:", "init @0", "ld r1 #0", "ld r2 #4", "emit @100 r1 r2",
             "return"),
        "OUTPUT :a: b:\n"),
    run("an empty string writes nothing at all",
        prog("init @0", "ld r1 #0", "emit @100 r1 r1", "return"),
        ""),
    run("precision 2 rounds the binary value, ties to even",
        prog("init @0", "ld f1 #2.675", "ld f2 #0.125", "emit f1", "emit f2", "return"),
        "OUTPUT 2.67 0.12\n", args=["-precision", "2"]),
    run("precision 0 has no decimal point",
        prog("init @0", "ld f1 #2.5", "ld f2 #1.5", "ld f3 #3.25", "emit f1", "emit f2",
             "emit f3", "return"),
        "OUTPUT 2 2 3\n", args=["-precision", "0"]),
    run("a negative value rounded to zero keeps its sign",
        prog("init @0", "ld f1 #-0.000001", "ld f2 #1e20", "emit f1", "emit f2", "return"),
        "OUTPUT -0.00000 100000000000000000000.00000\n"),

    # --- random draws over replications -----------------------------------
    run("each replication draws from seed plus its number",
        prog("init @0", "rand f1", "rand r1", "ld r2 #1", "ld r3 #6", "rand r4 r2 r3",
             "emit f1", "emit r1", "emit r4", "return"),
        "OUTPUT 0.14757 0 2\nOUTPUT 0.72927 0 1\nOUTPUT 0.83726 0 4\n",
        args=["-s", "5", "-repl", "3"]),
    run("rand between equal bounds gives the bound",
        prog("init @0", "ld r2 #7", "rand r1 r2 r2", "emit r1", "return"),
        "OUTPUT 7\nOUTPUT 7\n", args=["-s", "1", "-repl", "2"]),

    # --- errors while running ---------------------------------------------
    fails("integer division by zero",
          prog("init @0", "ld r1 #1", "ld r2 #0", "div r3 r1 r2", "return"),
          "", 4, 31, "integer division by zero"),
    fails("integer remainder by an immediate zero",
          prog("init @0", "ld r1 #1", "rem r3 r1 #0", "return"),
          "", 3, 36, "integer division by zero"),
    fails("an operation without behaviour names its code and line",
          prog("init @0", "ld r1 #1", "abs r2 r1", "return"),
          "", 3, 21, "virtual run() unimplemented for opcode 21 (source line 3)", asmline=False),
    fails("call is read but cannot run",
          prog("init @0", "call @8", "return"),
          "", 2, 12, "virtual run() unimplemented for opcode 12 (source line 2)", asmline=False),
    fails("a line feed in a string ends the run with the line open",
          prog("data @100 :abx0acd:", "init @0", "ld r1 #0", "ld r2 #5", "emit r1",
               "emit @100 r1 r2", "return"),
          "OUTPUT 0 :ab", 6, 18,
          "emit str offset length has an non-printable character value (x0a @102)"),
    fails("a negative string offset writes nothing",
          prog("init @0", "ld r1 #-1", "ld r2 #3", "emit @100 r1 r2", "return"),
          "", 4, 18, "emit str OFFSET length with OFFSET<0 (-1)"),
    fails("a negative string length writes nothing",
          prog("init @0", "ld r1 #0", "ld r2 #-3", "emit @100 r1 r2", "return"),
          "", 4, 18, "emit str offset LENGTH with LENGTH<0 (-3)"),
    run("running off the end finishes the OUTPUT line first",
        prog("init @0", "ld r1 #4", "emit r1"),
        "OUTPUT 4\n",
        "::run mem->getcode(pc) returned nullptr with pc @ 8; did you forget a 'return' statement?\n",
        status=1),
]

# tarvo: instructions other than jumps that write pc act as jumps, and a
# branch whose target is in a register or relative to one lands where the
# register says, in a loop as well as once.


def prog(*lines):
    """A program read from standard input, one statement a line."""
    return "".join(line + "\n" for line in lines)


def run(name, program, stdout):
    return Case(name, "tarvo", ["-"], stdin=program, stdout=stdout, stderr="", status=0)


CASES = [
    run("ld pc with an immediate skips the emit between",
        prog("init @0", "ld r1 #5", "ld pc #16", "emit r1", "return", "emit r1", "return"),
        "OUTPUT 5\n"),
    run("mv pc from a register skips the emit between",
        prog("init @0", "ld r1 #20", "mv pc r1", "emit r1", "ld r1 #7", "return", "emit r1",
             "return"),
        "OUTPUT 20\n"),
    run("pop pc returns to the address pushed",
        prog("init @0",
             "ld r1 #20",
             "push r1",
             "pop pc",      # @8: to 20
             "emit r1",     # skipped
             "return",
             "ld r2 #9",    # @20
             "emit r2",
             "return"),
        "OUTPUT 9\n"),
    run("a countdown whose ifnz target is in a register",
        prog("init @0",
             "ld r1 #4",
             "ld r3 #12",
             "emit r1",      # @8
             "sub r1 r1 #1",  # @12
             "ifnz r1 @-8(r3)",
             "return"),
        "OUTPUT 4\nOUTPUT 3\nOUTPUT 2\nOUTPUT 1\n"),
    run("ifnz on a special register and a target in a register",
        prog("init @0", "ld r2 #12", "ifnz sp @r2", "ld r1 #1", "ld r1 #2", "emit r1", "return"),
        "OUTPUT 2\n"),
]

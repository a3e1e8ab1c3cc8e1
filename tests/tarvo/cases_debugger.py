# tarvo --debug with commands piped in: every command, back across a
# branch, a store, a draw and a replication boundary, watches, breakpoints
# through replications, errors followed by back, the limits, the status
# tarvo ends with, and a one-line message for every bad command.


def driver_usage():
    """The usage text, as the driver's cases hold it."""
    import importlib.util
    import os
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases_driver.py")
    spec = importlib.util.spec_from_file_location("cases_driver", path)
    driver = importlib.util.module_from_spec(spec)
    driver.Case = Case
    spec.loader.exec_module(driver)
    return driver.USAGE


def prog(*lines):
    return "".join(line + "\n" for line in lines)


# Sums 3, 2, 1 and emits each partial sum, then adds 1 to the word at 4000.
LOOP = prog(
    "init @0",
    "ld r1 #3",
    "ld r2 #0",
    "add r2 r2 r1",   # @8, line 4
    "emit r2",        # @12
    "sub r1 r1 #1",   # @16
    "ifnz r1 @8",     # @20, line 7
    "data @4000 #7",
    "ld r3 @4000",    # @24, line 9
    "add r3 r3 #1",
    "st r3 @4000",    # @32, line 11
    "return")         # @36, line 12

# A die roll per replication, added to the word at 4000 (100 again in each
# replication). With -s 7 the rolls are 6, 6, 1.
DRAWS = prog(
    "data @4000 #100",
    "init @0",
    "ld r1 @4000",    # @0, line 3
    "ld r2 #1",
    "ld r3 #6",       # @8, line 5
    "rand r4 r2 r3",  # @12, line 6
    "add r1 r1 r4",
    "st r1 @4000",
    "emit r4",        # @24, line 9
    "return")

# An integer division by zero after an emit.
DIVIDE = prog("init @0", "ld r1 #5", "ld r2 #0", "emit r1", "div r3 r1 r2", "return")

# A call as generated code makes one: the return address in ra, a frame
# pointer set from sp, fp saved and restored around the callee.
FRAME = prog(
    "init @0",
    "ld r1 #5",
    "push r1",        # @4, line 3
    "mv fp sp",       # @8
    "ld ra #20",      # @12, line 5
    "jump @24",
    "return",         # @20, line 7
    "push fp",        # @24, line 8
    "pop fp",         # @28
    "jump @ra")       # @32, line 10

# Two OUTPUT lines of two items each.
LINES = prog("init @0", "ld r1 #1", "emit r1", "emit r1", "add r1 r1 #1", "emit r1", "emit r1",
             "return")

# A factorial as generated code computes one: main calls fact(4) with the
# argument in r1 and the return address in ra; fact saves ra and fp, sets fp
# to sp, keeps its argument at @-4(fp), calls itself with r1 - 1, multiplies
# and stores each product at @4008. 4! = 24.
FACT = prog(
    "function main/_//",
    "data @4000 #2.5",
    "data @4004 #-42",
    "init @0",
    "mv fp sp",          # @0, line 5
    "ld f1 @4000",
    "ld r1 #4",          # @8, line 7
    "ld ra #20",
    "jump @28",          # @16, line 9: the call of fact from main
    "emit r1",           # @20, line 10
    "return",
    "function fact/i//i",
    "push ra",           # @28, line 13: fact's entry
    "push fp",
    "mv fp sp",          # @36
    "push r1",           # @40, line 16
    "lte r2 r1 #1",      # @44
    "ifz r2 @60",        # @48, line 18
    "ld r1 #1",
    "jump @84",          # @56, line 20
    "label @60 recurse",
    "sub r1 r1 #1",      # @60, line 22
    "ld ra #72",
    "jump @28",          # @68, line 24: the call of fact from fact
    "ld r2 @-4(fp)",     # @72, line 25
    "mul r1 r1 r2",      # @76, line 26
    "st r1 @4008",       # @80, line 27
    "label @84 done",
    "mv sp fp",          # @84, line 29
    "pop fp",
    "pop ra",            # @92
    "jump @ra",          # @96, line 32
    "label @4000 half")  # a label of data

# main calls f, which jumps where there is no instruction, or divides by zero.
NOWHERE = prog("function main/_//", "init @0", "ld ra #8", "jump @12", "return",
               "function f/_//", "ld ra #8132", "jump @ra")
CRASH = prog("function main/_//", "init @0", "ld ra #8", "jump @12", "return",
             "function f/_//", "ld r1 #0", "div r2 r2 r1", "jump @ra")

# Data of every kind for x, a push, a float register.
VIEW = prog(
    "data @4000 #-5",
    "data @4004 #1.5",
    "data @4008 :hi!:",
    "data @8184 #9",
    "init @0",
    "ld r1 #7",
    "push r1",
    "ld f2 #0.25",
    "return")

ARGS = ["--debug", "-s", "1"]


def session(name, program, commands, stderr, stdout="", status=0, args=ARGS):
    """A program in p.s debugged with the commands on standard input."""
    return Case(name, "tarvo", list(args) + ["p.s"], stdin=prog(*commands),
                stdout=stdout, stderr=stderr, status=status, files={"p.s": program})


def refused(name, program, pairs, args=ARGS):
    """Commands that each get one line, and nothing else."""
    return session(name, program, [c for c, _ in pairs], prog(*[m for _, m in pairs]),
                   args=args)


DIVIDED = ("emulation time error: line 5 opcode 31\n"
           "p.s:5:integer division by zero {LOC}\n\n")

CASES = [
    # --- running: break, continue, run, replications ----------------------
    session("break and continue through replications; info breakpoints counts hits; run restarts",
            DRAWS,
            ["break 9", "run", "continue", "info breakpoints", "c", "delete 1", "info b", "c",
             "where", "run", "quit"],
            "Breakpoint 1 at @24: line 9.\n"
            "Starting p.s (seed 7).\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "Replication 2 of 3.\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "Num  Type        Where\n"
            "1    breakpoint  @24, line 9: emit r4 (hit 2 times)\n"
            "Replication 3 of 3.\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "Deleted breakpoint 1.\n"
            "No breakpoints or watches.\n"
            "The run ended with status 0 after 24 instructions in 3 replications.\n"
            "The run ended with status 0 after 24 instructions in 3 replications.\n"
            "Starting p.s (seed 7).\n"
            "Replication 2 of 3.\n"
            "Replication 3 of 3.\n"
            "The run ended with status 0 after 24 instructions in 3 replications.\n",
            stdout="OUTPUT 6\nOUTPUT 6\nOUTPUT 1\n" * 2,
            args=["--debug", "-s", "7", "-repl", "3"]),
    session("step and continue before run start the run; step crosses a replication",
            DRAWS,
            ["step", "step 7", "where", "continue"],
            "Starting p.s (seed 7).\n"
            "4: ld r2 #1\n"
            "Replication 2 of 3.\n"
            "3: ld r1 @4000\n"
            "At @0 in replication 2, after 8 instructions:\n"
            "3: ld r1 @4000\n"
            "Replication 3 of 3.\n"
            "The run ended with status 0 after 24 instructions in 3 replications.\n",
            stdout="OUTPUT 6\nOUTPUT 6\nOUTPUT 1\n",
            args=["--debug", "-s", "7", "-repl", "3"]),
    session("break on a line without an instruction takes the next one; a second breakpoint "
            "there is noted; break alone takes the instruction about to run",
            LOOP,
            ["b 8", "break @24", "step 2", "break", "info breakpoints"],
            "Breakpoint 1 at @24: line 9.\n"
            "Note: breakpoint 1 is also set at @24.\n"
            "Breakpoint 2 at @24: line 9.\n"
            "Starting p.s (seed 1).\n"
            "4: add r2 r2 r1\n"
            "Breakpoint 3 at @8: line 4.\n"
            "Num  Type        Where\n"
            "1    breakpoint  @24, line 9: ld r3 @4000\n"
            "2    breakpoint  @24, line 9: ld r3 @4000\n"
            "3    breakpoint  @8, line 4: add r2 r2 r1\n"),
    session("continue from a breakpoint runs its instruction; deleting one of two breakpoints "
            "on an instruction keeps it stopping",
            LOOP,
            ["break 4", "break 4", "run", "c", "delete 2", "c", "delete 1", "c"],
            "Breakpoint 1 at @8: line 4.\n"
            "Note: breakpoint 1 is also set at @8.\n"
            "Breakpoint 2 at @8: line 4.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @8\n4: add r2 r2 r1\n"
            "Breakpoint 1, @8\n4: add r2 r2 r1\n"
            "Deleted breakpoint 2.\n"
            "Breakpoint 1, @8\n4: add r2 r2 r1\n"
            "Deleted breakpoint 1.\n"
            "The run ended with status 0 after 18 instructions in 1 replication.\n",
            stdout="OUTPUT 3\nOUTPUT 5\nOUTPUT 6\n"),

    # --- back ---------------------------------------------------------------
    session("back across a taken branch, an emit and a store",
            LOOP,
            ["step 6", "print r1", "print r2", "back", "where", "back 3", "print r2", "step 4",
             "c", "x @4000", "back 2", "x @4000", "print r3", "c", "quit"],
            "Starting p.s (seed 1).\n"
            "4: add r2 r2 r1\n"
            "r1 = 2\n"
            "r2 = 3\n"
            "7: ifnz r1 @8\n"
            "At @20 in replication 1, after 5 instructions:\n"
            "7: ifnz r1 @8\n"
            "Stepped back over 1 emit and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "4: add r2 r2 r1\n"
            "r2 = 0\n"
            "4: add r2 r2 r1\n"
            "The run ended with status 0 after 18 instructions in 1 replication.\n"
            "@4000:\t8\n"
            "11: st r3 @4000\n"
            "@4000:\t7\n"
            "r3 = 8\n"
            "The run ended with status 0 after 18 instructions in 1 replication.\n",
            stdout="OUTPUT 3\nOUTPUT 3\nOUTPUT 5\nOUTPUT 6\n"),
    session("back across a draw draws the same number again, and back across a replication "
            "boundary restores the replication, the memory and the generator",
            DRAWS,
            ["break 9", "run", "back 4", "print r4", "x @4000", "c", "print r4", "x @4000", "c",
             "back 3", "where", "back 5", "where", "delete", "c", "q"],
            "Breakpoint 1 at @24: line 9.\n"
            "Starting p.s (seed 7).\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "5: ld r3 #6\n"
            "r4 = 0\n"
            "@4000:\t100\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "r4 = 6\n"
            "@4000:\t106\n"
            "Replication 2 of 3.\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "6: rand r4 r2 r3\n"
            "At @12 in replication 2, after 11 instructions:\n"
            "6: rand r4 r2 r3\n"
            "Stepped back over 1 emit and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "9: emit r4\n"
            "At @24 in replication 1, after 6 instructions:\n"
            "9: emit r4\n"
            "Deleted all breakpoints and watches.\n"
            "Replication 2 of 3.\n"
            "Replication 3 of 3.\n"
            "The run ended with status 0 after 24 instructions in 3 replications.\n",
            # The first 6 again, then the rolls of a normal run: 6, 6, 1.
            stdout="OUTPUT 6\nOUTPUT 6\nOUTPUT 6\nOUTPUT 1\n",
            args=["--debug", "-s", "7", "-repl", "3"]),
    session("back goes as far as the history and the start of the run reach, and says so",
            LOOP,
            ["step 8", "back 10", "back", "step 2", "run", "back 18446744073709551615", "back",
             "run", "back 2", "back 5", "back"],
            "Starting p.s (seed 1).\n"
            "6: sub r1 r1 #1\n"
            "The history holds the last 5 instructions: back 5.\n"
            "Stepped back over 2 emits and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "5: emit r2\n"
            "back: the history holds the last 5 instructions, and they are all undone.\n"
            "7: ifnz r1 @8\n"
            "Starting p.s (seed 1).\n"
            "The run ended with status 0 after 18 instructions in 1 replication.\n"
            "The history holds the last 5 instructions: back 5.\n"
            "7: ifnz r1 @8\n"
            "back: the history holds the last 5 instructions, and they are all undone.\n"
            "Starting p.s (seed 1).\n"
            "The run ended with status 0 after 18 instructions in 1 replication.\n"
            "11: st r3 @4000\n"
            "The history holds the last 5 instructions: back 3.\n"
            "7: ifnz r1 @8\n"
            "back: the history holds the last 5 instructions, and they are all undone.\n",
            # A line that back returned to before it began is ended.
            stdout="OUTPUT 3\nOUTPUT 5\nOUTPUT 3\n" + "OUTPUT 3\nOUTPUT 5\nOUTPUT 6\n" * 2,
            args=ARGS + ["--debug-history", "5"]),
    session("back to the start of the run; with no history, back is refused",
            LOOP,
            ["step 2", "back 3", "back"],
            "Starting p.s (seed 1).\n"
            "4: add r2 r2 r1\n"
            "Only 2 instructions had run: back at the start of the run.\n"
            "2: ld r1 #3\n"
            "back: this is the start of the run; there is nothing to undo.\n"),
    session("--debug-history 0 keeps no history",
            LOOP, ["step", "back"],
            "Starting p.s (seed 1).\n3: ld r2 #0\n"
            "back: no history is kept (--debug-history 0).\n",
            args=ARGS + ["--debug-history", "0"]),

    # --- watches --------------------------------------------------------------
    session("watch a memory word and a register; delete one",
            LOOP,
            ["watch @4000", "watch r2", "run", "c", "delete 2", "c", "info breakpoints", "c"],
            "Watch 1: @4000 = 7\n"
            "Watch 2: r2 = 0\n"
            "Starting p.s (seed 1).\n"
            "Watch 2: r2, changed by line 4: add r2 r2 r1\nOld value = 0\nNew value = 3\n"
            "5: emit r2\n"
            "Watch 2: r2, changed by line 4: add r2 r2 r1\nOld value = 3\nNew value = 5\n"
            "5: emit r2\n"
            "Deleted watch 2.\n"
            "Watch 1: @4000, changed by line 11: st r3 @4000\nOld value = 7\nNew value = 8\n"
            "12: return\n"
            "Num  Type        Where\n"
            "1    watch       @4000 = 8 (hit 1 time)\n"
            "The run ended with status 0 after 18 instructions in 1 replication.\n",
            stdout="OUTPUT 3\nOUTPUT 5\nOUTPUT 6\n"),
    session("on architecture B a write to f3 changes r3: each watch compares its own value; "
            "a float stored shows as a float; info registers marks what changed",
            prog("init @0", "ld f3 #2.5", "ld r1 #1", "rand f3", "st f3 @4000", "return"),
            ["watch r3", "watch f3", "watch @4000", "run", "c", "info registers", "c", "q"],
            "Watch 1: r3 = 0\n"
            "Watch 2: f3 = 0\n"
            "Watch 3: @4000 = 0\n"
            "Starting p.s (seed 2).\n"
            "Watch 2: f3, changed by line 2: ld f3 #2.5\nOld value = 0\nNew value = 2.5\n"
            "3: ld r1 #1\n"
            "Watch 1: r3, changed by line 4: rand f3\nOld value = 0\nNew value = -1358954496\n"
            "Watch 2: f3, changed by line 4: rand f3\nOld value = 2.5\n"
            "New value = 0.8738926332443953\n"
            "5: st f3 @4000\n"
            " r0 = 0                   *r1 = 1                    r2 = 0"
            "                   *r3 = -1358954496\n"
            " f0 = 0                   *f1 = 5e-324               f2 = 0"
            "                   *f3 = 0.8738926332443953\n"
            "*pc = @12                  sp = 8192                 fp = 0"
            "                    ra = 0\n"
            "Watch 3: @4000, changed by line 5: st f3 @4000\nOld value = 0\n"
            "New value = 0.8738926332443953\n6: return\n",
            args=["--debug", "-s", "2", "-A", "B", "-Nr", "4", "-Nf", "4"]),

    session("watches on sp, fp and ra name the instruction that changed them; a write of the "
            "same value does not stop; back and continue stop at the same change again",
            FRAME,
            ["watch sp", "watch fp", "watch ra", "run", "c", "c", "c", "c", "back 2", "c", "c",
             "info breakpoints"],
            "Watch 1: sp = 0\n"
            "Watch 2: fp = 0\n"
            "Watch 3: ra = 0\n"
            "Starting p.s (seed 1).\n"
            "Watch 1: sp, changed by line 3: push r1\nOld value = 8192\nNew value = 8188\n"
            "4: mv fp sp\n"
            "Watch 2: fp, changed by line 4: mv fp sp\nOld value = 0\nNew value = 8188\n"
            "5: ld ra #20\n"
            "Watch 3: ra, changed by line 5: ld ra #20\nOld value = 0\nNew value = 20\n"
            "6: jump @24\n"
            "Watch 1: sp, changed by line 8: push fp\nOld value = 8188\nNew value = 8184\n"
            "9: pop fp\n"
            # pop fp writes fp with the value it has: only sp changed.
            "Watch 1: sp, changed by line 9: pop fp\nOld value = 8184\nNew value = 8188\n"
            "10: jump @ra\n"
            "8: push fp\n"
            "Watch 1: sp, changed by line 8: push fp\nOld value = 8188\nNew value = 8184\n"
            "9: pop fp\n"
            "Watch 1: sp, changed by line 9: pop fp\nOld value = 8184\nNew value = 8188\n"
            "10: jump @ra\n"
            "Num  Type        Where\n"
            "1    watch       sp = 8188 (hit 5 times)\n"
            "2    watch       fp = 8188 (hit 1 time)\n"
            "3    watch       ra = 20 (hit 1 time)\n"),

    session("an instruction that writes a watched register and jumps where there is no "
            "instruction ends the run, counted as one instruction",
            prog("init @0", "ld r1 #100", "push r1", "pop pc", "return"),
            ["watch sp", "run", "c", "back", "where"],
            "Watch 1: sp = 0\n"
            "Starting p.s (seed 1).\n"
            "Watch 1: sp, changed by line 3: push r1\nOld value = 8192\nNew value = 8188\n"
            "4: pop pc\n"
            "::run mem->getcode(pc) returned nullptr with pc @ 100; did you forget a 'return' "
            "statement?\n"
            "@100: no instruction\n"
            "The run ended with status 1 after 3 instructions in 1 replication.\n"
            "4: pop pc\n"
            "At @8 in replication 1, after 2 instructions:\n"
            "4: pop pc\n",
            status=1),

    # --- back and the OUTPUT lines on standard output ------------------------
    session("after back over the end of an OUTPUT line, the run writes the line again from its "
            "start: every line on standard output is whole",
            LINES, ["step 4", "back 2", "continue"],
            "Starting p.s (seed 1).\n"
            "6: emit r1\n"
            "Stepped back over 1 emit and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "4: emit r1\n"
            "The run ended with status 0 after 7 instructions in 1 replication.\n",
            stdout="OUTPUT 1 1\nOUTPUT 1 1\nOUTPUT 2 2\n"),
    session("back to before a line began ends the line that standard output shows open, a "
            "line written again included; the run then writes the line afresh",
            LINES, ["step 4", "back 2", "step", "back 2", "continue"],
            "Starting p.s (seed 1).\n"
            "6: emit r1\n"
            "Stepped back over 1 emit and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "4: emit r1\n"
            "5: add r1 r1 #1\n"
            "Stepped back over 2 emits: OUTPUT already written stays written.\n"
            "3: emit r1\n"
            "The run ended with status 0 after 7 instructions in 1 replication.\n",
            stdout="OUTPUT 1 1\n" * 3 + "OUTPUT 2 2\n"),

    # --- looking at the machine ---------------------------------------------
    session("print, x in its formats, list, where and help",
            VIEW,
            ["list", "list", "list 9", "step 2", "print r1", "p f2", "p pc", "p sp", "p fp",
             "p ra", "x @4000 3", "x/f @4004", "x/c @4008", "x @sp", "x/f @-8(sp) 2",
             "x @8180 9", "x", "x/2c @0", "x", "where", "help", "help back", "help s"],
            # Before the run, no line is about to run: none has the marker.
            "   1\tdata @4000 #-5\n   2\tdata @4004 #1.5\n   3\tdata @4008 :hi!:\n"
            "   4\tdata @8184 #9\n   5\tinit @0\n   6\tld r1 #7\n   7\tpush r1\n"
            "   8\tld f2 #0.25\n   9\treturn\n"
            "list: that was the end of p.s (9 lines).\n"
            "   4\tdata @8184 #9\n   5\tinit @0\n   6\tld r1 #7\n   7\tpush r1\n"
            "   8\tld f2 #0.25\n   9\treturn\n"
            "Starting p.s (seed 1).\n"
            "8: ld f2 #0.25\n"
            "r1 = 7\n"
            "f2 = 0\n"
            "pc = @8\n"
            "sp = 8188\n"
            "fp = 0\n"
            "ra = 0\n"
            # Each word as what was last written there: the float of @4004.
            "@4000:\t-5\t1.5\t2189672\n"
            "@4004:\t1.5\n"
            "@4008:\thi!x00\n"
            "@8188:\t7\n"
            "@8180:\t0\t4.4e-323\n"
            "@8180:\t0\t9\t7\n"
            "(the memory ends at @8192)\n"
            "x: the memory ends at @8192.\n"
            "@0:\t<instruction>\t<instruction>\n"
            "@8:\t<instruction>\t<instruction>\n"
            "At @8 in replication 1, after 2 instructions:\n"
            "8: ld f2 #0.25\n"
            "Commands (short forms in brackets):\n"
            "  run [r]                         start the run from a fresh state\n"
            "  continue [c]                    run until a breakpoint, a watch, an error or the end\n"
            "  step [N] [s]                    execute N instructions (1)\n"
            "  next [N] [n]                    execute N instructions, a call as one (1)\n"
            "  until [LINE] [u]                run to LINE, or past this line, in this call\n"
            "  finish [fin]                    run until the current call returns\n"
            "  back [N]                        undo the last N instructions (1)\n"
            "  reverse-continue [rc]           run backwards to the last breakpoint or watch hit\n"
            "  reverse-next [N] [rn]           undo N instructions, a call as one (1)\n"
            "  reverse-finish                  go back to the call of the current function\n"
            "  reverse-step [N] [rs]           the same as back\n"
            "  reverse-stepi [N] [rsi]         the same as back\n"
            "  break LOCATION [if COND] [b]    stop before a line, an address or a function\n"
            "  condition N [COND]              stop at breakpoint N only where COND holds\n"
            "  watch REG|@ADDR                 stop after an instruction that changes the value\n"
            "  delete [N...]                   delete breakpoints and watches (all without N)\n"
            "  display[/F] [EXPR] [disp]       show a register or memory word at every stop\n"
            "  undisplay [N...]                remove displays (all without N)\n"
            "  info b|r|display|frame          breakpoints, registers, displays or frame 0\n"
            "  backtrace [N] [bt]              the frames of the open calls, innermost first\n"
            "  print[/F] EXPR [p]              print a register or memory word (/x, /d, /f)\n"
            "  x[/F] @ADDR [N]                 N memory words or instructions from ADDR\n"
            "  list [LINE] [l]                 the source around a line\n"
            "  where                           line, address and replication\n"
            "  help [COMMAND]                  this list, or more of one command\n"
            "  quit [q]                        end tarvo with the last run's status\n"
            "On a terminal, an empty line repeats continue, step, next, until, finish, back,\n"
            "reverse-continue, reverse-next, reverse-finish, reverse-step and reverse-stepi,\n"
            "and x and list go on where they stopped.\n"
            "\"help COMMAND\" tells more of one.\n"
            "Usage: back [N]\n"
            "Undoes the last N instructions, 1 when N is left out: the registers and\n"
            "memory words they wrote, the random generator, the replication and the\n"
            "instruction count come back as they were. OUTPUT already written stays\n"
            "written; back says so when it steps back over an emit. When it steps back\n"
            "over the end of an OUTPUT line, the run writes the line it is in again from\n"
            "its start when it goes on, so that every line shows whole. It goes back at\n"
            "most to the start of the run, or as far as the history reaches (the last\n"
            "--debug-history instructions, 10,000,000 by default), and says so when it\n"
            "stops there.\n"
            "Examples: back, back 100\n"
            "Usage: step [N] (short form s)\n"
            "Executes N instructions, 1 when N is left out, then shows the line about to\n"
            "run. A breakpoint, a watch, an error or the end stops it sooner.\n"
            "Before the first run, it starts one.\n"
            "Examples: step, s 10\n",
            args=ARGS + ["-repl", "1"]),
    session("an OUTPUT line open at a stop stays open, and the stop line goes to standard "
            "error; run ends it before it starts again; an empty line repeats nothing",
            prog("init @0", "ld r1 #1", "emit r1", "emit r1", "ld r1 #2", "return"),
            ["step 2", "", "where", "run", "quit"],
            "Starting p.s (seed 1).\n"
            "4: emit r1\n"
            "At @8 in replication 1, after 2 instructions:\n"
            "4: emit r1\n"
            "Starting p.s (seed 1).\n"
            "The run ended with status 0 after 5 instructions in 1 replication.\n",
            stdout="OUTPUT 1\nOUTPUT 1 1\n"),

    # --- conditions, displays, formats, going back to a stop -------------
    session("a conditional breakpoint stops only where its condition holds; condition sets it "
            "in either order or removes it; info breakpoints shows it under its breakpoint",
            FACT,
            ["break 16 if r1 == 2", "info breakpoints", "run", "print r1", "print sp",
             "condition 1 1 >= r1", "c", "print r1", "condition 1", "info b", "c"],
            "Breakpoint 1 at @40: line 16.\n"
            "Num  Type        Where\n"
            "1    breakpoint  @40, line 16: push r1\n"
            "     stop only if r1 == 2\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @40\n16: push r1\n"
            "r1 = 2\n"
            "sp = 8160\n"
            "Breakpoint 1, @40\n16: push r1\n"
            "r1 = 1\n"
            "Breakpoint 1 now unconditional.\n"
            "Num  Type        Where\n"
            "1    breakpoint  @40, line 16: push r1 (hit 2 times)\n"
            "The run ended with status 0 after 67 instructions in 1 replication.\n",
            stdout="OUTPUT 24\n"),
    session("conditions on memory words, floats and hexadecimal words; one whose word is "
            "outside memory at run time stops the run and says so",
            FACT,
            ["break 5 if @-4(fp) == 0", "break 7 if f1 == 2.5", "break 7 if @4004 == 0xffffffd6",
             "break 10 if r1 > 0x10", "break 10 if r1 < 24", "run", "c", "c", "c", "info b"],
            "Breakpoint 1 at @0: line 5.\n"
            "Breakpoint 2 at @8: line 7.\n"
            "Note: breakpoint 2 is also set at @8.\n"
            "Breakpoint 3 at @8: line 7.\n"
            "Breakpoint 4 at @20: line 10.\n"
            "Note: breakpoint 4 is also set at @20.\n"
            "Breakpoint 5 at @20: line 10.\n"
            "Starting p.s (seed 1).\n"
            # fp is 0 before main sets it.
            "condition of breakpoint 1: @-4 is outside memory\n5: mv fp sp\n"
            "Breakpoint 2, @8\n7: ld r1 #4\n"
            "Breakpoint 4, @20\n10: emit r1\n"
            "The run ended with status 0 after 67 instructions in 1 replication.\n"
            "Num  Type        Where\n"
            "1    breakpoint  @0, line 5: mv fp sp (hit 1 time)\n"
            "     stop only if @-4(fp) == 0\n"
            "2    breakpoint  @8, line 7: ld r1 #4 (hit 1 time)\n"
            "     stop only if f1 == 2.5\n"
            "3    breakpoint  @8, line 7: ld r1 #4 (hit 1 time)\n"
            "     stop only if @4004 == 0xffffffd6\n"
            "4    breakpoint  @20, line 10: emit r1 (hit 1 time)\n"
            "     stop only if r1 > 0x10\n"
            "5    breakpoint  @20, line 10: emit r1\n"
            "     stop only if r1 < 24\n",
            stdout="OUTPUT 24\n"),
    session("reverse-continue goes back to the last breakpoint or watch hit before the current "
            "point, not to the one it stands at, then to the start of the run; from the end, "
            "back over the emit",
            FACT,
            ["break 26", "watch @4008", "run", "print r2", "c", "c", "print r2", "rc", "rc",
             "print r2", "reverse-continue", "rc", "c", "delete", "c", "watch @4008", "rc", "rc",
             "info b"],
            "Breakpoint 1 at @76: line 26.\n"
            "Watch 2: @4008 = 0\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @76\n26: mul r1 r1 r2\n"
            "r2 = 2\n"
            "Watch 2: @4008, changed by line 27: st r1 @4008\nOld value = 0\nNew value = 2\n"
            "29: mv sp fp\n"
            "Breakpoint 1, @76\n26: mul r1 r1 r2\n"
            "r2 = 3\n"
            "Watch 2: @4008, changed by line 27: st r1 @4008 (going back)\nOld value = 0\n"
            "New value = 2\n29: mv sp fp\n"
            "Breakpoint 1, @76 (going back)\n26: mul r1 r1 r2\n"
            "r2 = 2\n"
            "No earlier stop in the history: at the start of replication 1\n5: mv fp sp\n"
            "reverse-continue: this is the start of the run; there is nothing to undo.\n"
            "Breakpoint 1, @76\n26: mul r1 r1 r2\n"
            "Deleted all breakpoints and watches.\n"
            "The run ended with status 0 after 67 instructions in 1 replication.\n"
            "Watch 3: @4008 = 24\n"
            "Stepped back over 1 emit and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "Watch 3: @4008, changed by line 27: st r1 @4008 (going back)\nOld value = 6\n"
            "New value = 24\n29: mv sp fp\n"
            "Watch 3: @4008, changed by line 27: st r1 @4008 (going back)\nOld value = 2\n"
            "New value = 6\n29: mv sp fp\n"
            "Num  Type        Where\n"
            "3    watch       @4008 = 6 (hit 2 times)\n",
            stdout="OUTPUT 24\n"),
    session("reverse-continue goes back as far as the history reaches, across replications, "
            "and says where it stopped",
            DRAWS,
            ["break 9 if r4 == 6", "c", "c", "c", "rc", "where", "rc", "rc"],
            "Breakpoint 1 at @24: line 9.\n"
            "Starting p.s (seed 7).\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "Replication 2 of 3.\n"
            "Breakpoint 1, @24\n9: emit r4\n"
            "Replication 3 of 3.\n"
            "The run ended with status 0 after 24 instructions in 3 replications.\n"
            "Stepped back over 2 emits and the ends of 2 OUTPUT lines: the lines will be "
            "written again from their start.\n"
            "Breakpoint 1, @24 (going back)\n9: emit r4\n"
            "At @24 in replication 2, after 14 instructions:\n9: emit r4\n"
            "No earlier stop in the history: at its start, in replication 2 (it holds the last "
            "12 instructions)\n"
            "7: add r1 r1 r4\n"
            "reverse-continue: the history holds the last 12 instructions, and they are all "
            "undone.\n",
            stdout="OUTPUT 6\nOUTPUT 6\nOUTPUT 1\n",
            args=["--debug", "-s", "7", "-repl", "3", "--debug-history", "12"]),
    session("displays show at every stop, a memory word's address read afresh; undisplay "
            "removes them",
            FACT,
            ["display r1", "display/x @-4(fp)", "disp f1", "break 17", "run", "undisplay 3",
             "info display", "step", "rs", "undisplay", "step", "info display"],
            "1: r1 = 0\n"
            "2: /x @-4(fp) = <@-4 is outside memory>\n"
            "3: f1 = 0\n"
            "Breakpoint 1 at @44: line 17.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @44\n17: lte r2 r1 #1\n"
            "1: r1 = 4\n2: /x @-4(fp) = 0x00000004\n3: f1 = 2.5\n"
            "Deleted display 3.\n"
            "Displays:\n1: r1\n2: /x @-4(fp)\n"
            "18: ifz r2 @60\n"
            "1: r1 = 4\n2: /x @-4(fp) = 0x00000004\n"
            "17: lte r2 r1 #1\n"
            "1: r1 = 4\n2: /x @-4(fp) = 0x00000004\n"
            "Deleted all displays.\n"
            "18: ifz r2 @60\n"
            "No displays.\n"),
    session("print takes memory words and the formats /x, /d and /f; x shows each word as "
            "what was last written there, and x/x, x/d, x/f and x/i as asked",
            FACT,
            ["break 26", "run", "print r1", "p/x r1", "p/d r1", "p/x f1", "p/f f1", "p @4004",
             "p/x @4004", "p/d @4000", "p/f @4000", "p/x sp", "p pc", "p/x pc", "p/d pc",
             "p @-4(fp)", "p/x @-4(fp)", "x @4000 3", "x/x @4000 2", "x/d @4000", "x/i @60 4",
             "x", "x/i @92 5", "x @sp 4"],
            "Breakpoint 1 at @76: line 26.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @76\n26: mul r1 r1 r2\n"
            "r1 = 1\n"
            "r1 = 0x00000001\n"
            "r1 = 1\n"
            "f1 = 0x4004000000000000\n"
            "f1 = 2.5\n"
            "@4004 = -42\n"
            "@4004 = 0xffffffd6\n"
            # The float's cell read as a word, and as what it holds.
            "@4000 = 0\n"
            "@4000 = 2.5\n"
            "sp = 0x0000000000001fdc\n"
            "pc = @76\n"
            "pc = 0x000000000000004c\n"
            "pc = 76\n"
            "@-4(fp) = 2\n"
            "@-4(fp) = 0x00000002\n"
            "@4000:\t2.5\t-42\t0\n"
            "@4000:\t0x4004000000000000\t0xffffffd6\n"
            "@4000:\t0\n"
            "@60  22: sub r1 r1 #1\n@64  23: ld ra #72\n@68  24: jump @28\n"
            "@72  25: ld r2 @-4(fp)\n"
            "@76  26: mul r1 r1 r2\n@80  27: st r1 @4008\n@84  29: mv sp fp\n"
            "@88  30: pop fp\n"
            "@92  31: pop ra\n@96  32: jump @ra\n(the program ends at @100)\n"
            # fact(2)'s frame from sp: its argument, the fp and ra it saved,
            # then the argument of fact(3).
            "@8156:\t2\t8172\t72\t3\n"),

    # --- calls and frames --------------------------------------------------
    session("bt lists the frames of a recursion; info frame shows frame 0 and its words; "
            "finish runs to the return and shows r1 and f1; next steps over a call",
            FACT,
            ["break 26", "run", "bt", "bt 2", "info frame", "finish", "bt", "next", "next",
             "next", "finish", "info frame", "delete", "next", "bt", "finish", "reverse-finish",
             "c"],
            "Breakpoint 1 at @76: line 26.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @76\n26: mul r1 r1 r2\n"
            # fact(2), which fact(1) returned to: the sp and fp of each call.
            "#0  fact at line 26, sp 8156 fp 8160\n"
            "#1  fact at line 24, sp 8168 fp 8172\n"
            "#2  fact at line 24, sp 8180 fp 8184\n"
            "#3  main at line 9, sp 8192 fp 8192\n"
            "#0  fact at line 26, sp 8156 fp 8160\n"
            "#1  fact at line 24, sp 8168 fp 8172\n"
            "(More frames follow...)\n"
            "Frame 0: fact at line 26, called at line 24\n"
            "sp 8156, fp 8160, ra 72\n"
            "@8156: 2\n@8160: 8172\n"
            "Run till exit from fact (called at line 24)\n"
            "25: ld r2 @-4(fp)\n"
            "r1 = 2   f1 = 2.5\n"
            "#0  fact at line 25, sp 8168 fp 8172\n"
            "#1  fact at line 24, sp 8180 fp 8184\n"
            "#2  main at line 9, sp 8192 fp 8192\n"
            "26: mul r1 r1 r2\n"
            "27: st r1 @4008\n"
            "29: mv sp fp\n"
            "Run till exit from fact (called at line 24)\n"
            "25: ld r2 @-4(fp)\n"
            "r1 = 6   f1 = 2.5\n"
            "Frame 0: fact at line 25, called at line 9\n"
            "sp 8180, fp 8184, ra 72\n"
            "@8180: 4\n@8184: 8192\n"
            "Deleted all breakpoints and watches.\n"
            "26: mul r1 r1 r2\n"
            "#0  fact at line 26, sp 8180 fp 8184\n"
            "#1  main at line 9, sp 8192 fp 8192\n"
            "Run till exit from fact (called at line 9)\n"
            "10: emit r1\n"
            "r1 = 24   f1 = 2.5\n"
            "reverse-finish: not in a call\n"
            "The run ended with status 0 after 67 instructions in 1 replication.\n",
            stdout="OUTPUT 24\n"),
    # gdb's next too stops at a breakpoint in the call it steps over, its
    # first instruction included.
    session("next stops at a breakpoint on the first instruction of the function it calls",
            FACT, ["break 9", "break fact", "run", "next", "bt", "delete", "c"],
            "Breakpoint 1 at @16: line 9.\n"
            "Breakpoint 2 at @28: line 13.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @16\n9: jump @28\n"
            "Breakpoint 2, @28\n13: push ra\n"
            "#0  fact at line 13, sp 8192 fp 8192\n"
            "#1  main at line 9, sp 8192 fp 8192\n"
            "Deleted all breakpoints and watches.\n"
            "The run ended with status 0 after 67 instructions in 1 replication.\n",
            stdout="OUTPUT 24\n"),
    session("reverse-finish goes back to the jump that called; next and until step over a "
            "call, reverse-next back over one; until LINE runs to a line in this call",
            FACT,
            ["break fact", "run", "c", "bt", "reverse-finish", "bt", "delete 1", "rn", "next",
             "next", "print r1", "rn", "print r1", "until", "until 32", "bt", "rn 2", "finish",
             "finish", "reverse-finish", "c"],
            "Breakpoint 1 at @28: line 13.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @28\n13: push ra\n"
            "Breakpoint 1, @28\n13: push ra\n"
            "#0  fact at line 13, sp 8180 fp 8184\n"
            "#1  fact at line 24, sp 8180 fp 8184\n"
            "#2  main at line 9, sp 8192 fp 8192\n"
            "Run back to call of fact (called at line 24)\n"
            "24: jump @28\n"
            "#0  fact at line 24, sp 8180 fp 8184\n"
            "#1  main at line 9, sp 8192 fp 8192\n"
            "Deleted breakpoint 1.\n"
            "23: ld ra #72\n"
            "24: jump @28\n"
            # The call of fact(3), run as one step: 3! in r1.
            "25: ld r2 @-4(fp)\n"
            "r1 = 6\n"
            "24: jump @28\n"
            "r1 = 3\n"
            "25: ld r2 @-4(fp)\n"
            "32: jump @ra\n"
            "#0  fact at line 32, sp 8192 fp 8192\n"
            "#1  main at line 9, sp 8192 fp 8192\n"
            "30: pop fp\n"
            "Run till exit from fact (called at line 9)\n"
            "10: emit r1\n"
            "r1 = 24   f1 = 2.5\n"
            "finish: not in a call\n"
            "reverse-finish: not in a call\n"
            "The run ended with status 0 after 67 instructions in 1 replication.\n",
            stdout="OUTPUT 24\n"),
    session("break NAME stops at a function's entry or a label's address, with a condition too; "
            "a name of no instruction, or of none, is refused",
            FACT,
            ["break fact if r1 == 2", "break done", "break recurse", "break main", "break half",
             "break nosuch", "info b", "run", "c", "print r1", "c", "bt"],
            "Breakpoint 1 at @28: line 13.\n"
            "Breakpoint 2 at @84: line 29.\n"
            "Breakpoint 3 at @60: line 22.\n"
            "Breakpoint 4 at @0: line 5.\n"
            "break: half names no instruction.\n"
            'break: no function or label is named "nosuch".\n'
            "Num  Type        Where\n"
            "1    breakpoint  @28, line 13: push ra\n"
            "     stop only if r1 == 2\n"
            "2    breakpoint  @84, line 29: mv sp fp\n"
            "3    breakpoint  @60, line 22: sub r1 r1 #1\n"
            "4    breakpoint  @0, line 5: mv fp sp\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 4, @0\n5: mv fp sp\n"
            "Breakpoint 3, @60\n22: sub r1 r1 #1\n"
            "r1 = 4\n"
            "Breakpoint 3, @60\n22: sub r1 r1 #1\n"
            "#0  fact at line 22, sp 8168 fp 8172\n"
            "#1  fact at line 24, sp 8180 fp 8184\n"
            "#2  main at line 9, sp 8192 fp 8192\n"),
    session("a program without calls: the commands of calls say so; next is step, and until "
            "leaves a loop",
            LOOP,
            ["next", "bt", "finish", "reverse-finish", "info frame", "step 4", "until", "until",
             "rn 2", "next 3", "until 11"],
            "Starting p.s (seed 1).\n"
            "3: ld r2 #0\n"
            + "no calls known: the program makes none that tarvo can see (see tarvo(1))\n" * 4 +
            "7: ifnz r1 @8\n"
            # The loop runs to its end.
            "9: ld r3 @4000\n"
            "10: add r3 r3 #1\n"
            "7: ifnz r1 @8\n"
            "11: st r3 @4000\n"
            "The run ended with status 0 after 18 instructions in 1 replication.\n",
            stdout="OUTPUT 3\nOUTPUT 5\nOUTPUT 6\n"),
    session("a run that ends in a call by a jump to nowhere: bt and info frame show where; after "
            "back, the jump",
            NOWHERE, ["run", "bt", "info frame", "back", "bt", "finish"],
            "Starting p.s (seed 1).\n"
            "::run mem->getcode(pc) returned nullptr with pc @ 8132; did you forget a 'return' "
            "statement?\n"
            "@8132: no instruction\n"
            "The run ended with status 1 after 4 instructions in 1 replication.\n"
            "#0  f at @8132, sp 8192 fp 0\n"
            "#1  main at line 4, sp 8192 fp 0\n"
            "Frame 0: f at @8132, called at line 4\n"
            "sp 8192, fp 0, ra 8132\n"
            "8: jump @ra\n"
            "#0  f at line 8, sp 8192 fp 0\n"
            "#1  main at line 4, sp 8192 fp 0\n"
            "Run till exit from f (called at line 4)\n"
            "::run mem->getcode(pc) returned nullptr with pc @ 8132; did you forget a 'return' "
            "statement?\n"
            "@8132: no instruction\n"
            "The run ended with status 1 after 4 instructions in 1 replication.\n",
            status=1),
    session("an error in a call: bt names the instruction that raised it; reverse-continue "
            "from the error goes back to the breakpoint before it",
            CRASH, ["run", "bt", "break 8", "run", "bt", "c", "rc", "rc"],
            "Starting p.s (seed 1).\n" +
            "emulation time error: line 8 opcode 31\n"
            "p.s:8:integer division by zero {LOC}\n\n"
            "8: div r2 r2 r1\n"
            "The run ended with status 2 after 4 instructions in 1 replication.\n"
            "#0  f at line 8, sp 8192 fp 0\n"
            "#1  main at line 4, sp 8192 fp 0\n"
            "Breakpoint 1 at @16: line 8.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @16\n8: div r2 r2 r1\n"
            "#0  f at line 8, sp 8192 fp 0\n"
            "#1  main at line 4, sp 8192 fp 0\n"
            "emulation time error: line 8 opcode 31\n"
            "p.s:8:integer division by zero {LOC}\n\n"
            "8: div r2 r2 r1\n"
            "The run ended with status 2 after 4 instructions in 1 replication.\n"
            "Breakpoint 1, @16 (going back)\n8: div r2 r2 r1\n"
            "No earlier stop in the history: at the start of replication 1\n3: ld ra #8\n",
            status=2),
    session("after the last return, the commands of calls say that the run has ended",
            FACT, ["c", "bt", "info frame", "finish", "next", "until"],
            "Starting p.s (seed 1).\n"
            "The run ended with status 0 after 67 instructions in 1 replication.\n"
            + 'The run has ended: "run" starts it again, "back" steps back into it.\n' * 5,
            stdout="OUTPUT 24\n"),

    # --- errors, limits and the status -------------------------------------
    session("an error is shown as a normal run shows it; back and print still work; the "
            "status is the error's after back and at the end of the input",
            DIVIDE,
            ["run", "print r2", "back", "step", "back 2"],
            "Starting p.s (seed 1).\n" + DIVIDED +
            "5: div r3 r1 r2\n"
            "The run ended with status 2 after 4 instructions in 1 replication.\n"
            "r2 = 0\n"
            "Stepped back over the end of an OUTPUT line: the line will be written again from "
            "its start.\n"
            "5: div r3 r1 r2\n" + DIVIDED +
            "5: div r3 r1 r2\n"
            "The run ended with status 2 after 4 instructions in 1 replication.\n"
            "Stepped back over 1 emit and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "4: emit r1\n",
            # The line that back returned into is written again from its start.
            stdout="OUTPUT 5\nOUTPUT 5\n", status=2),
    session("quit ends with the status of the last run that ended, not of the one going",
            DIVIDE, ["break 3", "run", "c", "run", "quit"],
            "Breakpoint 1 at @4: line 3.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @4\n3: ld r2 #0\n" + DIVIDED +
            "5: div r3 r1 r2\n"
            "The run ended with status 2 after 4 instructions in 1 replication.\n"
            "Starting p.s (seed 1).\n"
            "Breakpoint 1, @4\n3: ld r2 #0\n",
            stdout="OUTPUT 5\n", status=2),
    session("quit while the first run is going ends with status 0",
            DIVIDE, ["step 3", "quit"],
            "Starting p.s (seed 1).\n5: div r3 r1 r2\n", stdout="OUTPUT 5", status=0),
    session("--max-steps stops a run with status 3; back and step run on under the same budget",
            LOOP, ["c", "back 2", "step", "c"],
            "Starting p.s (seed 1).\n"
            "emulation time error: line 7 opcode 15\n"
            "p.s:7:step limit of 5 instructions reached {LOC}\n\n"
            "7: ifnz r1 @8\n"
            "The run ended with status 3 after 5 instructions in 1 replication.\n"
            "Stepped back over 1 emit and the end of an OUTPUT line: the line will be written "
            "again from its start.\n"
            "5: emit r2\n"
            "6: sub r1 r1 #1\n"
            "emulation time error: line 7 opcode 15\n"
            "p.s:7:step limit of 5 instructions reached {LOC}\n\n"
            "7: ifnz r1 @8\n"
            "The run ended with status 3 after 5 instructions in 1 replication.\n",
            stdout="OUTPUT 3\nOUTPUT 3\n", status=3, args=ARGS + ["--max-steps", "5"]),
    session("a jump to no instruction ends the run with status 1",
            prog("init @0", "ld r1 #8", "jump @r1"), ["run", "back", "where"],
            "Starting p.s (seed 1).\n"
            "::run mem->getcode(pc) returned nullptr with pc @ 8; did you forget a 'return' "
            "statement?\n"
            "@8: no instruction\n"
            "The run ended with status 1 after 2 instructions in 1 replication.\n"
            "3: jump @r1\n"
            "At @4 in replication 1, after 1 instruction:\n"
            "3: jump @r1\n",
            status=1),
    session("--max-output counts the run as it stands after back",
            LOOP, ["c", "back", "c"],
            "Starting p.s (seed 1).\n"
            "emulation time error: line 5 opcode 18\n"
            "p.s:5:output limit of 12 bytes reached {LOC}\n\n"
            "5: emit r2\n"
            "The run ended with status 3 after 8 instructions in 1 replication.\n"
            "Stepped back over 1 emit: OUTPUT already written stays written.\n"
            "5: emit r2\n"
            "emulation time error: line 5 opcode 18\n"
            "p.s:5:output limit of 12 bytes reached {LOC}\n\n"
            "5: emit r2\n"
            "The run ended with status 3 after 8 instructions in 1 replication.\n",
            # The line cut by the limit is ended when back returns to before it.
            stdout="OUTPUT 3\nOUT\nOUT", status=3, args=ARGS + ["--max-output", "12"]),
    session("--check warns as the run goes, not while back replays",
            prog("init @0", "ld r1 #1", "add r2 r5 r1", "emit r2", "return"),
            ["step 3", "back 2", "step 2", "c"],
            "Starting p.s (seed 1).\n"
            "p.s:3: warning: r5 is read before it is written\n"
            "5: return\n"
            "Stepped back over 1 emit: OUTPUT already written stays written.\n"
            "3: add r2 r5 r1\n"
            "p.s:3: warning: r5 is read before it is written\n"
            "5: return\n"
            "The run ended with status 0 after 4 instructions in 1 replication.\n",
            stdout="OUTPUT 1\nOUTPUT 1\n", args=ARGS + ["--check"]),
    Case("a program that cannot be read ends tarvo as a normal run does",
         "tarvo", ["--debug", "p.s"], stdin="run\n", files={"p.s": "init @0\nld r1\n"},
         stdout="", stderr="syntax error on line 3 token type eol\n\n", status=1),
    Case("a missing program file ends tarvo as a normal run does",
         "tarvo", ["--debug", "nothere.s"], stdin="run\n",
         stdout="", stderr="nothere.s: error opening input file 'nothere.s' {LOC}\n\n",
         status=1),

    # --- bad commands: one line each ------------------------------------------
    refused("bad commands and operands before a run", LOOP, [
        ("frob", 'Undefined command: "frob". Try "help".'),
        ("w", 'Ambiguous command "w": watch, where.'),
        ("/", 'Undefined command: "/". Try "help".'),
        ("\x01\x7f", 'Undefined command: "\\x01\\x7f". Try "help".'),
        ("x" * 50, 'Undefined command: "' + "x" * 40 + '...". Try "help".'),
        ("back", "The program is not being run."),
        ("where", "The program is not being run."),
        ("step x", "step: the count must be a whole number from 1 to 18446744073709551615, "
                   'not "x".'),
        ("step -1", "step: the count must be a whole number from 1 to 18446744073709551615, "
                    'not "-1".'),
        ("step 0", "step: the count must be at least 1."),
        ("step 18446744073709551616", "step: the count must be a whole number from 1 to "
                                      '18446744073709551615, not "18446744073709551616".'),
        ("step 1 2", 'step: one count at most, as in "step 10".'),
        ("s/f", "step takes no /FORMAT; only display, print and x do."),
        ("break 0", "break: line 0 is outside p.s (12 lines)."),
        ("break 13", "break: line 13 is outside p.s (12 lines)."),
        ("break 99999999999999999999999",
         'break: "99999999999999999999999" is no LINE, @ADDR or NAME.'),
        ("break @2", "break: @2 is not the address of a word: words are at multiples of 4."),
        ("break @40", "break: no instruction at @40."),
        ("break @8192", "break: @8192 is outside the memory (@0 to @8188)."),
        ("break @-4", "break: @-4 is outside the memory (@0 to @8188)."),
        ("break", "break: no instruction is about to run; give a LINE, @ADDR or NAME."),
        ("break foo", 'break: no function or label is named "foo".'),
        ("watch", 'watch: one rN, fN, sp, fp, ra or @ADDR, as in "watch r3" or "watch @4000".'),
        ("watch pc", 'watch: pc changes with every instruction and cannot be watched; "break" '
                     "stops before an instruction."),
        ("watch r16", "watch: there is no r16: the registers are r0 to r15 and f0 to f15."),
        ("watch @8", "watch: @8 holds an instruction, which never changes."),
        ("watch @4002", "watch: @4002 is not the address of a word: words are at multiples of 4."),
        ("watch @(r1", 'watch: "@(r1" lacks its closing parenthesis, as in @-4(fp).'),
        ("watch @4(f1)", "watch: an address's register is rN, pc, sp, fp or ra, not f1."),
        ("watch @-4(sp)", "watch: @-4 is outside the memory (@0 to @8188)."),
        ("watch @9223372036854775807(r1)",
         "watch: @9223372036854775807 is outside the memory (@0 to @8188)."),
        ("delete", "delete: there are no breakpoints or watches."),
        ("delete 7", "delete: no breakpoint or watch number 7."),
        ("delete x", 'delete: "x" is no breakpoint or watch number.'),
        ("info", 'info: "info breakpoints" (info b), "info registers" (info r), '
                 '"info display" or "info frame".'),
        ("info frob", 'info: "frob" is none of breakpoints, registers, display and frame.'),
        ("print", 'print: one register or memory word, as in "print r1" or "print @-4(fp)".'),
        ("print q1", 'print: "q1" is no register: rN, fN, pc, sp, fp or ra.'),
        ("print r", 'print: "r" is no register: rN, fN, pc, sp, fp or ra.'),
        ("print f16", "print: there is no f16: the registers are r0 to r15 and f0 to f15."),
        ("x", 'x: give an address, as in "x @4000 4".'),
        ("x @4000 0", 'x: the count must be a whole number from 1 on, not "0".'),
        ("x/q @4000", 'x: the format is /d, /x, /f, /c or /i, as in "x/f @4000 2".'),
        ("x/3 @4000 2", "x: the count is given twice."),
        ("x @", 'x: an address is written @N, @REG or @OFFSET(REG), as in @4000 or @-4(fp); '
                'not "@".'),
        ("x @99999999999999999999", 'x: "@99999999999999999999" is no address: @N, @REG or '
                                    "@OFFSET(REG)."),
        ("list 0", "list: line 0 is outside p.s (12 lines)."),
        ("list x", 'list: "x" is no line number.'),
        ("run 5", "run takes no arguments: the program's options are tarvo's."),
        ("continue 3", "continue takes no arguments."),
        ("quit now", "quit takes no arguments."),
        ("help frob", 'help: there is no command "frob"; "help" lists them.'),
        ("help b c", 'help: one command at most, as in "help step".'),
    ]),
    refused("bad conditions, displays, formats and going back", FACT, [
        ("break 16 if", 'break: "if" needs a condition, as in "break 16 if r2 == 5".'),
        ("break 16 17", 'break: one LINE, @ADDR or NAME, as in "break 12" or "break fact"; '
                        'a condition follows "if".'),
        ("break 16 if r1", "break: a condition is one comparison, as in r2 == 5: ==, !=, <, "
                           '<=, > or >=; not "r1".'),
        ("break 16 if r1 = 5", 'break: "=" is no comparison: ==, !=, <, <=, > or >=.'),
        ("break 16 if r1 =< 5", 'break: "=" is no comparison: ==, !=, <, <=, > or >=.'),
        ("break 16 if r1 == 5 == 6", 'break: a condition is one comparison, as in r2 == 5; not '
                                     '"r1 == 5 == 6".'),
        ("break 16 if == 5", 'break: a comparison has two sides, as in r2 == 5; not "== 5".'),
        ("break 16 if r1 == r2", "break: a condition compares a register or memory word with a "
                                 'number, as in r2 == 5; not "r1 == r2".'),
        ("break 16 if 5 < 6", "break: a condition compares a register or memory word with a "
                              'number, as in r2 == 5; not "5 < 6".'),
        ("break 16 if r1 == 2.5", "break: r1 holds an integer: compare it with an integer, "
                                  "not 2.5."),
        ("break 16 if f1 < 0x10", "break: f1 holds a float: compare it with a decimal number, "
                                  "not 0x10."),
        ("break 16 if r1 == 5x", 'break: "5x" is no number: decimal, 0x hexadecimal, or a float '
                                 "such as 2.5."),
        ("break 16 if r1 == 0xfg", 'break: "0xfg" is no number: decimal, 0x hexadecimal, or a '
                                   "float such as 2.5."),
        ("break 16 if r1 == 9223372036854775808", 'break: "9223372036854775808" does not fit in '
                                                  "64 bits."),
        ("break 16 if r1 == 0x11112222333344445", 'break: "0x11112222333344445" has more than 64 '
                                                  "bits."),
        ("break 16 if f1 > 1e999", 'break: "1e999" is beyond the floats.'),
        ("break 16 if @9000 == 1", "break: @9000 is outside the memory (@0 to @8188)."),
        ("break 16 if @4002 == 1", "break: @4002 is not the address of a word: words are at "
                                   "multiples of 4."),
        ("break 16 if r99 == 1", "break: there is no r99: the registers are r0 to r15 and f0 to "
                                 "f15."),
        ("break 16 if q == 1", 'break: "q" is no register: rN, fN, pc, sp, fp or ra.'),
        ("condition", 'condition: give a breakpoint number, and a condition to set one, as in '
                      '"condition 1 r2 == 5".'),
        ("condition x r1 == 1", 'condition: "x" is no breakpoint number.'),
        ("condition 9", "condition: no breakpoint number 9."),
        ("watch r1", "Watch 1: r1 = 0"),
        ("condition 1 r1 == 2", "condition: 1 is a watch; conditions are for breakpoints."),
        ("display", 'display: there are no displays; "display r1" adds one.'),
        ("display r1 r2", 'display: one register or memory word, as in "display r1" or '
                          '"display/x @-4(fp)".'),
        ("display q", 'display: "q" is no register: rN, fN, pc, sp, fp or ra.'),
        ("display/d f1", "display: /d is for integers, and f1 is a float register."),
        ("display/z r1", 'display: the format is /x, /d or /f, as in "display/x r1"; not "/z".'),
        ("display/x", "display: a format needs a register or memory word to show."),
        ("undisplay", "undisplay: there are no displays."),
        ("undisplay x", 'undisplay: "x" is no display number.'),
        ("undisplay 3", "undisplay: no display number 3."),
        ("print/x", 'print: one register or memory word, as in "print r1" or "print @-4(fp)".'),
        ("print/xx r1", 'print: the format is /x, /d or /f, as in "print/x r1"; not "/xx".'),
        ("p/c r1", 'print: the format is /x, /d or /f, as in "print/x r1"; not "/c".'),
        ("p/d f1", "print: /d is for integers, and f1 is a float register."),
        ("p/f r1", "print: /f is for floats, and r1 is an integer register."),
        ("p/f sp", "print: /f is for floats, and sp is a special register."),
        ("print @4002", "print: @4002 is not the address of a word: words are at multiples "
                        "of 4."),
        ("print @-4(fp)", "print: @-4 is outside the memory (@0 to @8188)."),
        ("x/i @4000", "x: no instruction at @4000."),
        ("x/z @4000", 'x: the format is /d, /x, /f, /c or /i, as in "x/f @4000 2".'),
        ("info d", "No displays."),
        ("rc", "The program is not being run."),
        ("rs", "The program is not being run."),
        ("list/x", "list takes no /FORMAT; only display, print and x do."),
        ("bt", "The program is not being run."),
        ("finish", "The program is not being run."),
        ("until", "The program is not being run."),
        ("reverse-finish", "The program is not being run."),
        ("rn", "The program is not being run."),
        ("info frame", "The program is not being run."),
        ("next 0", "next: the count must be at least 1."),
        ("next x", 'next: the count must be a whole number from 1 to 18446744073709551615, '
                   'not "x".'),
        ("n 1 2", 'next: one count at most, as in "next 10".'),
    ]),
    session("bad arguments of the commands of calls, while a run goes",
            FACT, ["step", "until 1 2", "until 99", "until x", "until @4000", "finish 1", "bt x",
                   "bt 0", "backtrace 1 2", "rn x", "reverse-next 0", "reverse-finish 1",
                   "info frame 2", "where"],
            "Starting p.s (seed 1).\n6: ld f1 @4000\n"
            'until: one LINE at most, as in "until 30".\n'
            "until: line 99 is outside p.s (33 lines).\n"
            'until: no function or label is named "x".\n'
            "until: no instruction at @4000.\n"
            "finish takes no arguments.\n"
            'backtrace: the count must be a whole number from 1 to 18446744073709551615, not '
            '"x".\n'
            "backtrace: the count must be at least 1.\n"
            'backtrace: one count at most, as in "backtrace 10".\n'
            'reverse-next: the count must be a whole number from 1 to 18446744073709551615, not '
            '"x".\n'
            "reverse-next: the count must be at least 1.\n"
            "reverse-finish takes no arguments.\n"
            'info: "info breakpoints" (info b), "info registers" (info r), "info display" or '
            '"info frame".\n'
            "At @4 in replication 1, after 1 instruction:\n6: ld f1 @4000\n"),
    session("the short forms, and the prefixes that named one command before the commands of "
            "calls and going back came, name it still",
            FACT,
            ["s", "d x", "del x", "co 1", "con 1", "cont 1", "cond x", "disp/q r1", "ba x",
             "rs x", "rsi x", "reverse-step 0", "rc 1", "rev", "b x", "w", "st x", "wa",
             "i", "pr", "l x", "h x y", "n x", "ne x", "u 1 2", "f 1", "fin 1", "bt x",
             "backt x", "un", "rn x", "q 1"],
            "Starting p.s (seed 1).\n6: ld f1 @4000\n"
            'delete: "x" is no breakpoint or watch number.\n'
            'delete: "x" is no breakpoint or watch number.\n'
            "continue takes no arguments.\n"
            "continue takes no arguments.\n"
            "continue takes no arguments.\n"
            'condition: "x" is no breakpoint number.\n'
            'display: the format is /x, /d or /f, as in "display/x r1"; not "/q".\n'
            'back: the count must be a whole number from 1 to 18446744073709551615, not "x".\n'
            "reverse-step: the count must be a whole number from 1 to 18446744073709551615, "
            'not "x".\n'
            "reverse-stepi: the count must be a whole number from 1 to 18446744073709551615, "
            'not "x".\n'
            "reverse-step: the count must be at least 1.\n"
            "reverse-continue takes no arguments.\n"
            'Ambiguous command "rev": reverse-continue, reverse-next, reverse-finish, reverse-step, '
            'reverse-stepi.\n'
            'break: no function or label is named "x".\n'
            'Ambiguous command "w": watch, where.\n'
            "step: the count must be a whole number from 1 to 18446744073709551615, not \"x\".\n"
            'watch: one rN, fN, sp, fp, ra or @ADDR, as in "watch r3" or "watch @4000".\n'
            'info: "info breakpoints" (info b), "info registers" (info r), "info display" or '
            '"info frame".\n'
            'print: one register or memory word, as in "print r1" or "print @-4(fp)".\n'
            'list: "x" is no line number.\n'
            'help: one command at most, as in "help step".\n'
            'next: the count must be a whole number from 1 to 18446744073709551615, not "x".\n'
            'next: the count must be a whole number from 1 to 18446744073709551615, not "x".\n'
            'until: one LINE at most, as in "until 30".\n'
            "finish takes no arguments.\n"
            "finish takes no arguments.\n"
            'backtrace: the count must be a whole number from 1 to 18446744073709551615, not '
            '"x".\n'
            'backtrace: the count must be a whole number from 1 to 18446744073709551615, not '
            '"x".\n'
            'Ambiguous command "un": until, undisplay.\n'
            'reverse-next: the count must be a whole number from 1 to 18446744073709551615, not '
            '"x".\n'
            "quit takes no arguments.\n"),
    session("-repl 0 runs nothing; step and continue need a run going",
            LOOP, ["run", "step", "continue", "back", "where"],
            "Starting p.s (seed 1).\n"
            "The run ended with status 0 after 0 instructions in 0 replications.\n"
            'The run has ended: "run" starts it again, "back" steps back into it.\n'
            'The run has ended: "run" starts it again, "back" steps back into it.\n'
            "back: this is the start of the run; there is nothing to undo.\n"
            "The run ended with status 0 after 0 instructions in 0 replications.\n",
            args=ARGS + ["-repl", "0"]),

    # --- usage errors -----------------------------------------------------------
    Case("--debug with the program on standard input", "tarvo", ["--debug"],
         stdin=LOOP, stdout="",
         stderr="tarvo: --debug needs the program in a file: the debugger's commands come "
                "from standard input\n", status=1),
    Case("--debug with - for the program", "tarvo", ["--debug", "-"],
         stdin=LOOP, stdout="",
         stderr="tarvo: --debug needs the program in a file: the debugger's commands come "
                "from standard input\n", status=1),
    Case("--debug with -l", "tarvo", ["-l", "--debug", "p.s"], files={"p.s": LOOP},
         stdout="", stderr="tarvo: --debug cannot be used with -l\n", status=1),
    Case("--debug with --trace", "tarvo", ["--debug", "--trace", "t", "p.s"],
         files={"p.s": LOOP}, stdout="",
         stderr="tarvo: --debug cannot be used with --trace\n", status=1),
    Case("--debug-history takes a count", "tarvo", ["--debug-history", "-5", "--debug", "p.s"],
         files={"p.s": LOOP}, stdout="",
         stderr="error reading INSTRUCTIONS from '-5'\n" + driver_usage(),
         status=1),
]

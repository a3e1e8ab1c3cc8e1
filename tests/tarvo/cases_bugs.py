# Eleven bugs of the kind students' code generators make, planted in small
# programs of the kind they emit (bugs/*.s: frames with sp and fp,
# "ld ra #RET" ... "jump @f", returns by "jump @ra" or "pop pc", function
# lines), each with what finds it: a warning of --check, --profile, the
# reads of --trace, --trace-last, or watch, x and back in the debugger.
# Correct programs with calls give no warning. Then the call model of
# --check at its edges, each on a few lines.
import os

BUGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bugs")
COMPILED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "compiled", "reference")


def source(folder, name):
    with open(os.path.join(folder, name), encoding="latin-1") as f:
        return f.read()


def bug(title, name, args, stdout, stderr, status=0, stdin=""):
    """tarvo ARGS NAME.s on bugs/NAME.s, from a folder that holds it."""
    return Case(title, "tarvo", list(args) + [name + ".s"], stdin=stdin,
                files={name + ".s": source(BUGS, name + ".s")},
                stdout=stdout, stderr=stderr, status=status)


def prog(*lines):
    return "".join(line + "\n" for line in lines)


def checked(title, program, stderr, stdout="", args=(), status=0):
    return Case(title, "tarvo", ["--check"] + list(args) + ["p.s"], files={"p.s": program},
                stdout=stdout, stderr=stderr, status=status)


NO_INSTRUCTION = "::run mem->getcode(pc) returned nullptr with pc @ {}; " \
                 "did you forget a 'return' statement?\n"

CASES = [
    # 1. The loop runs for 1 to 9: its body counts 9, its test 10.
    bug("off-by-one loop bound: --profile counts the body 9 times", "off_by_one",
        ["--profile", "-"], "OUTPUT 45\n",
        "        -:    1:function main/_//\n"
        "        -:    2:init @0\n"
        "        1:    3:mv fp sp\n"
        "        1:    4:ld r1 #0\n"
        "        1:    5:push r1\n"
        "        1:    6:push r1\n"
        "        1:    7:ld r1 #0\n"
        "        1:    8:st r1 @-4(fp)\n"
        "        1:    9:ld r1 #1\n"
        "        1:   10:st r1 @-8(fp)\n"
        "        1:   11:jump @64\n"
        "        -:   12:label @36 _loop1\n"
        "        9:   13:ld r1 @-4(fp)\n"
        "        9:   14:ld r2 @-8(fp)\n"
        "        9:   15:add r1 r1 r2\n"
        "        9:   16:st r1 @-4(fp)\n"
        "        9:   17:ld r1 @-8(fp)\n"
        "        9:   18:add r1 r1 #1\n"
        "        9:   19:st r1 @-8(fp)\n"
        "        -:   20:label @64 _test2\n"
        "       10:   21:ld r1 @-8(fp)\n"
        "       10:   22:lt r1 r1 #10\n"
        "       10:   23:ifnz r1 @36\n"
        "        1:   24:ld r1 @-4(fp)\n"
        "        1:   25:emit r1\n"
        "        1:   26:return\n"),
    # 2. triple multiplies by r5, which nothing loaded.
    bug("register read before it is written: --check", "read_before_write", ["--check"],
        "OUTPUT 0\n", "read_before_write.s:15: warning: r5 is read before it is written\n"),
    # 3. diff(a, b) reads b from a's word, @-4(fp): both loads read @8180.
    bug("wrong frame offset: the trace names the word each load read", "wrong_frame_offset",
        ["--trace", "-"], "OUTPUT 0\n",
        "1 @0 3: mv fp sp ; fp=8192\n"
        "2 @4 4: ld r1 #10 ; r1=10\n"
        "3 @8 5: ld r2 #3 ; r2=3\n"
        "4 @12 6: ld ra #20 ; ra=20\n"
        "5 @16 7: jump @28 ; pc=@28\n"
        "6 @28 11: push ra ; sp=8188 [@8188]=20\n"
        "7 @32 12: push fp ; sp=8184 [@8184]=8192\n"
        "8 @36 13: mv fp sp ; fp=8184\n"
        "9 @40 14: push r1 ; sp=8180 [@8180]=10\n"
        "10 @44 15: push r2 ; sp=8176 [@8176]=3\n"
        "11 @48 16: ld r1 @-4(fp) ; r1=10 <[@8180]\n"
        "12 @52 17: ld r2 @-4(fp) ; r2=10 <[@8180]\n"
        "13 @56 18: sub r1 r1 r2 ; r1=0\n"
        "14 @60 20: mv sp fp ; sp=8184\n"
        "15 @64 21: pop fp ; fp=8192 sp=8188 <[@8184]\n"
        "16 @68 22: pop ra ; ra=20 sp=8192 <[@8188]\n"
        "17 @72 23: jump @ra ; pc=@20\n"
        "18 @20 8: emit r1 ; out=0\n"
        "19 @24 9: return\n"),
    # 4. square spills its argument and returns without popping it: each call
    # leaves sp a word lower. Once per line and cause, for three calls.
    bug("frame not restored: the sp warning, once for three calls", "frame_not_restored",
        ["--check"], "OUTPUT 9\nOUTPUT 4\nOUTPUT 1\n",
        "frame_not_restored.s:20: warning: the call of square at line 9 returns with sp 8184, "
        "not 8188 as at the call\n"),
    # 5. double lost its "jump @ra": it runs on into inc, whose return takes
    # double's caller back with 11 for 10.
    bug("callee falls into the next function: --check", "falls_into_next", ["--check"],
        "OUTPUT 11\nOUTPUT 6\n",
        "falls_into_next.s:26: warning: execution falls into function inc from line 24\n"),
    # 6. add_total stores the total at @4004, the word after it: a watch on
    # both words names the store.
    bug("store to the wrong address: watch names the instruction", "store_wrong_address",
        ["--debug", "-s", "1"], "OUTPUT 0\n",
        "Watch 1: @4000 = 0\n"
        "Watch 2: @4004 = 0\n"
        "Starting store_wrong_address.s (seed 1).\n"
        "Watch 2: @4004, changed by line 20: st r2 @4004\n"
        "Old value = 0\n"
        "New value = 5\n"
        "21: jump @ra\n"
        "@4000:\t0\t5\n"
        "Deleted all breakpoints and watches.\n"
        "The run ended with status 0 after 24 instructions in 1 replication.\n",
        stdin="watch @4000\nwatch @4004\nrun\nx @4000 2\ndelete\ncontinue\n"),
    # 7. An integer variable loaded into a float register.
    bug("integer read as a float: --check", "int_read_as_float", ["--check"],
        "OUTPUT 1.50000\n",
        "int_read_as_float.s:7: warning: @4016 was written as an integer and is read as a "
        "float\n"),
    # 8. f spills n at @-8(fp) without making room for it: g's push ra
    # writes over it.
    bug("spill slot outside the frame: a watch on it names the callee's push",
        "spill_outside_frame", ["--debug", "-s", "1"], "",
        "Breakpoint 1 at @44: line 15.\n"
        "Starting spill_outside_frame.s (seed 1).\n"
        "Breakpoint 1, @44\n"
        "15: st r1 @-8(fp)\n"
        "@8176:\t0\n"
        "Watch 2: @8176 = 0\n"
        "Watch 2: @8176, changed by line 15: st r1 @-8(fp)\n"
        "Old value = 0\n"
        "New value = 4\n"
        "16: ld r1 @-4(fp)\n"
        "Watch 2: @8176, changed by line 29: push ra\n"
        "Old value = 4\n"
        "New value = 64\n"
        "30: push fp\n"
        "sp = 8176\n",
        stdin="break 15\nrun\nx @-8(fp)\nwatch @-8(fp)\ncontinue\ncontinue\nprint sp\nquit\n"),
    # 9. sign has no return for 0: its branch to the end of the program goes
    # where there is no instruction.
    bug("missing return: --trace-last shows the run's last instructions", "missing_return",
        ["--trace", "-", "--trace-last", "4"], "OUTPUT 1\nOUTPUT -1\n",
        "# last 4 of 25 lines\n"
        "22 @52 17: lt r2 r1 #0 ; r2=0\n"
        "23 @56 18: ifz r2 @68 ; pc=@68\n"
        "24 @68 22: gt r2 r1 #0 ; r2=0\n"
        "25 @72 23: ifz r2 @84 ; pc=@84\n" + NO_INSTRUCTION.format(84), status=1),
    bug("missing return: back from the end shows the jump and the argument", "missing_return",
        ["--debug", "-s", "1"], "OUTPUT 1\nOUTPUT -1\n",
        "Starting missing_return.s (seed 1).\n" + NO_INSTRUCTION.format(84) +
        "@84: no instruction\n"
        "The run ended with status 1 after 25 instructions in 1 replication.\n"
        "23: ifz r2 @84\n"
        "r1 = 0\n",
        stdin="run\nback\nprint r1\nquit\n", status=1),
    bug("missing return: --check names the jump before the message", "missing_return",
        ["--check"], "OUTPUT 1\nOUTPUT -1\n",
        "missing_return.s:23: warning: ifz r2 @84 goes to @84, where there is no instruction\n"
        + NO_INSTRUCTION.format(84), status=1),
    bug("missing return: without --check, the message alone", "missing_return", [],
        "OUTPUT 1\nOUTPUT -1\n", NO_INSTRUCTION.format(84), status=1),
    # 10. The sum of three rolls in r3, which nothing clears: each
    # replication adds to the one before.
    bug("accumulator carried into the next replication: --check", "accumulator_carried",
        ["--check", "-s", "1", "-repl", "3"], "OUTPUT 12\nOUTPUT 24\nOUTPUT 38\n",
        "accumulator_carried.s:8: warning: r3 is read before it is written\n"),
    # 11. count's histogram has 63 buckets and i reaches 3199: bucket 63,
    # after 47,000 instructions, is the word that holds count's saved ra.
    bug("crash deep in a long run: --trace-last shows the store and the jump", "crash_late",
        ["--trace", "-", "--trace-last", "6"], "",
        "# last 6 of 47517 lines\n"
        "47512 @76 25: add r2 r2 #7936 ; r2=8188\n"
        "47513 @80 26: ld r3 @0(r2) ; r3=40 <[@8188]\n"
        "47514 @84 27: add r3 r3 #1 ; r3=41\n"
        "47515 @88 28: st r3 @0(r2) ; [@8188]=41\n"
        "47516 @92 29: pop ra ; ra=41 sp=8192 <[@8188]\n"
        "47517 @96 30: jump @ra ; pc=@41\n" + NO_INSTRUCTION.format(41), status=1),
    bug("crash deep in a long run: back from the end to the store", "crash_late",
        ["--debug", "-s", "1"], "",
        "Starting crash_late.s (seed 1).\n" + NO_INSTRUCTION.format(41) +
        "@41: no instruction\n"
        "The run ended with status 1 after 47517 instructions in 1 replication.\n"
        "30: jump @ra\n"
        "ra = 41\n"
        "28: st r3 @0(r2)\n"
        "r2 = 8188\n",
        stdin="run\nback\nprint ra\nback 2\nprint r2\nquit\n", status=1),
    bug("crash deep in a long run: --check names the jump @ra", "crash_late", ["--check"], "",
        "crash_late.s:30: warning: jump @ra goes to @41, where there is no instruction\n"
        + NO_INSTRUCTION.format(41), status=1),

    # Correct programs with calls: recursion with frames returning by jump @ra
    # and by pop pc, calls of labels only, and the course's reference
    # compiler's programs.
    bug("correct: recursive fact with frames", "fact", ["--check"], "OUTPUT 120\n", ""),
    bug("correct: gcd with arguments on the stack, returning by pop pc", "gcd_pop_pc",
        ["--check"], "OUTPUT 12\n", ""),
    bug("correct: floats and calls of labels, no function line", "mean_labels", ["--check"],
        "OUTPUT 4.00000\n", ""),
] + [
    Case("correct: the reference compiler's " + name, "tarvo", ["--check", name],
         files={name: source(COMPILED, name)}, stdout=None, stderr="", status=0)
    for name in sorted(n for n in os.listdir(COMPILED) if n.endswith(".s"))
] + [
    # A convention in which the callee pops its caller's arguments breaks
    # the assumption of the frame check, as the manual says.
    bug("a callee that pops its caller's arguments gets the sp warning", "callee_pops",
        ["--check"], "OUTPUT 42\n",
        "callee_pops.s:15: warning: the call of add2 at line 8 returns with sp 8192, not 8184 as "
        "at the call\n"),

    # The model at its edges.
    checked("fp not restored: the fp warning on the returning line",
            prog("init @0", "ld ra #8", "jump @12", "return",
                 "label @12 f", "ld fp #4000", "jump @ra"),
            "p.s:7: warning: the call of f at line 3 returns with fp 4000, not 0 as at the "
            "call\n"),
    checked("a float read as an integer, once per line and address",
            prog("data @4000 #2.5", "init @0", "ld r2 #2", "label @4 again", "ld r1 @4000",
                 "sub r2 r2 #1", "ifnz r2 @4", "ld f1 @4000", "return"),
            "p.s:5: warning: @4000 was written as a float and is read as an integer\n"),
    checked("a string is integer data; a float store makes a word a float",
            prog("data @4000 :ab:", "init @0", "ld r1 @4000", "ld f1 @4000", "st f1 @4004",
                 "ld f2 @4004", "return"),
            "p.s:4: warning: @4000 was written as an integer and is read as a float\n"),
    checked("a jump to the entry from the line before is no fall; a branch not taken is",
            prog("init @0", "ld r1 #1", "jump @8", "function f/_//", "ifz r1 @12",
                 "function g/_//", "return"),
            "p.s:7: warning: execution falls into function g from line 5\n"),
    checked("a labelled address is no function: running into it is no fall",
            prog("init @0", "ld r1 #2", "label @4 top", "sub r1 r1 #1", "ifnz r1 @4", "return"),
            ""),
    # outer's saved ra is popped and pushed back by inner, which jumps to it:
    # a return to outer's caller, which closes inner, with sp a word low.
    checked("a jump to an outer call's return address returns from it and closes the inner one",
            prog("init @0", "ld ra #8", "jump @16", "emit r1", "return",
                 "label @16 outer", "push ra", "ld ra #28", "jump @32", "pop pc",
                 "label @32 inner", "ld r1 #5", "pop r2", "push r2", "jump @0(r2)"),
            "p.s:15: warning: the call of outer at line 3 returns with sp 8188, not 8192 as at "
            "the call\n", stdout="OUTPUT 5\n"),
    # Replication 1 (seed 1) ends inside f; replication 2 makes no call and
    # jumps to the address after f's call with sp a word low.
    checked("the open calls are emptied when a replication starts",
            prog("init @0", "rand r1", "ifz r1 @20", "ld ra #16", "jump @32", "return",
                 "ld r2 #1", "push r2", "ifnz r2 @16", "label @32 f", "push r1", "return"),
            "", args=["-s", "1", "-repl", "2"]),
    checked("pop pc to nowhere is named as written",
            prog("init @0", "ld r1 #4001", "push r1", "pop pc"),
            "p.s:4: warning: pop pc goes to @4001, where there is no instruction\n" +
            NO_INSTRUCTION.format(4001), status=1),
]

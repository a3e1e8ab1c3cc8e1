# tarvo on hostile programs: inputs found by fuzzing and the limits they
# reach. Each is refused with its message and status, and releases what it
# built or keeps it reachable to the end (the sanitizer build, and the run
# of these cases under valgrind, fail a case that leaks).


def prog(*lines):
    return "".join(line + "\n" for line in lines)


CASES = [
    Case("an instruction beyond the end of memory is refused and released", "tarvo", ["-"],
         stdin=prog("init @8176", "return", "return", "return", "return", "return"),
         stdout="",
         stderr="stdin:no room for an instruction at @8192: the memory ends at @8192 {LOC}\n\n",
         status=1),
    Case("a program that runs off its end keeps both machines to the end", "tarvo", ["-"],
         stdin=prog("init @0", "ld r1 #4"), stdout="",
         stderr="::run mem->getcode(pc) returned nullptr with pc @ 4; did you forget a 'return' statement?\n",
         status=1),
    Case("a run that fails keeps both machines to the end", "tarvo", ["-"],
         stdin=prog("init @0", "ld r1 #1", "rem r3 r1 #0", "return"), stdout="",
         stderr="emulation time error: line 3 opcode 36\nstdin:3:integer division by zero {LOC}\n\n",
         status=2),
]

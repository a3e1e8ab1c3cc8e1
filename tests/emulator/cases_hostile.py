# tarvo on hostile programs: inputs found by fuzzing and the limits they
# reach. Each is refused with its message and status, and releases what it
# built (the sanitizer build fails a case that leaks).


def prog(*lines):
    return "".join(line + "\n" for line in lines)


CASES = [
    Case("an instruction beyond the end of memory is refused and released", "tarvo", ["-"],
         stdin=prog("init @8176", "return", "return", "return", "return", "return"),
         stdout="",
         stderr="stdin:no room for an instruction at @8192: the memory ends at @8192 {LOC}\n\n",
         status=1),
]

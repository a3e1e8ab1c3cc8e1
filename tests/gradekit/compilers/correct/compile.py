#!/usr/bin/python3
"""A correct compiler of the fixtures' language: each line of a source is an
integer, and the program emits each in turn.

    compile [SOURCE [PROGRAM]]

Without SOURCE it reads standard input; without PROGRAM it writes the
program on standard output."""
import sys


def translate(text):
    lines = ["function main/i//", "init @0"]
    for number, line in enumerate(text.split("\n"), 1):
        if line.strip():
            try:
                value = int(line)
            except ValueError:
                sys.exit("compile: line %d: not an integer: %s" % (number, line.strip()))
            lines += ["ld r1 #%d" % value, "emit r1"]
    return "\n".join(lines + ["return"]) + "\n"


args = sys.argv[1:]
with open(args[0]) if args else sys.stdin as f:
    program = translate(f.read())
if len(args) > 1:
    with open(args[1], "w") as f:
        f.write(program)
else:
    sys.stdout.write(program)

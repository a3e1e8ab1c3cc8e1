#!/bin/sh
# Lists the writable objects of a static library: objects in .data, .bss,
# .tdata or .tbss, except what the compiler makes for exceptions and static
# initialisation (DW.ref, guard variables, iostream initialisers). Read-only
# tables after relocation (.data.rel.ro) are not writable. Exits 1 when
# there is any: the emulator keeps its state in the session. Exits 1 as
# well when the library refers to a function that ends the process (exit,
# _exit, _Exit, quick_exit): a program that embeds it must never be ended
# by it.
#   writable_objects.sh LIBRARY
set -eu
symbols=$(objdump -t -C "$1")
objects=$(echo "$symbols" | awk '$0 ~ / O / && $0 ~ /[ \t]\.(data|bss|tdata|tbss)/' |
    grep -v -e '\.data\.rel\.ro' -e 'DW\.ref\.' -e 'guard variable' -e '__ioinit' || true)
if [ -n "$objects" ]; then
    echo "writable objects in $1:"
    echo "$objects"
    exit 1
fi
enders=$(nm -A "$1" | awk '$NF ~ /^(exit|_exit|_Exit|quick_exit)(@.*)?$/' || true)
if [ -n "$enders" ]; then
    echo "functions that end the process, in $1:"
    echo "$enders"
    exit 1
fi

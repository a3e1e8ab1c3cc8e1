#!/bin/sh
# Writes, for every test source reference/NAME.mini, the reference compiler's
# program reference/NAME.s and the values it prints, reference/NAME.expected,
# as gradekit reads them: the OUTPUT lines of tarvo -s 1, one value a line
# as fendra writes them. Run it again after changing a test or the compiler.
# usage: sh make-reference.sh [BINDIR]   (tarvo and fendra from BINDIR, else PATH)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:+$1/}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for src in "$here"/reference/*.mini; do
    name=${src%.mini}
    python3 "$here/reference-compiler/mycc" "$src" -o "$name.s"
    if ! "${bin}tarvo" -s 1 "$name.s" >"$out"; then
        echo "make-reference.sh: $(basename "$name.s") fails under tarvo" >&2
        exit 1
    fi
    "${bin}fendra" <"$out" >"$name.expected"
    echo "$(basename "$name"): $(wc -l <"$name.expected") values"
done

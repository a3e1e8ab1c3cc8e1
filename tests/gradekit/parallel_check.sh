#!/bin/sh
# Grades the walkthrough's submissions with GNU parallel, one gradekit --one
# job each, through parallel's --sshlogin syntax on this machine (":"), and
# checks that the merge prints the table, and writes the rows, of gradekit
# grading alone.
# usage: parallel_check.sh EXAMPLEDIR BINDIR
# Needs GNU parallel (install-deps.sh --dev).
set -u
ex=$1
bin=$2
. "$(dirname "$0")/../checklib.sh"
command -v parallel >/dev/null 2>&1 ||
    { echo "FAIL: GNU parallel is not installed (sh scripts/install-deps.sh --dev)"; exit 1; }

cd "$ex" || exit 1
# -t: see check_walkthrough.sh.
"$bin/gradekit" -t 300 --csv "$tmp/local.csv" >"$tmp/local.txt" 2>&1
st=$?
[ "$st" -eq 1 ] || fail "gradekit alone: exit status $st, expected 1"

# parallel's status is the number of jobs that failed: here the three
# submissions that fail a test.
parallel --will-cite --sshlogin 2/: --workdir . \
    "$bin/gradekit" -t 300 --one {} ::: submissions/* >"$tmp/rows.csv" 2>"$tmp/err"
st=$?
[ "$st" -eq 3 ] || fail "parallel: exit status $st, expected 3: $(cat "$tmp/err")"
"$bin/gradekit" --csv "$tmp/merged.csv" --merge "$tmp/rows.csv" >"$tmp/merged.txt" 2>&1
st=$?
[ "$st" -eq 1 ] || fail "merge: exit status $st, expected 1"
diff -u "$tmp/local.txt" "$tmp/merged.txt" || fail "the merged table differs from gradekit's alone"

# The same rows, whole reasons included; the times differ.
for f in local merged; do
    python3 -c '
import csv, sys
for r in csv.DictReader(open(sys.argv[1], newline="")):
    r.pop("seconds")
    print(r)' "$tmp/$f.csv" >"$tmp/$f.rows" || fail "$f.csv does not parse"
done
diff -u "$tmp/local.rows" "$tmp/merged.rows" || fail "the merged CSV differs from gradekit's alone"

finish "GNU parallel jobs and merge: the same table and rows as gradekit alone"

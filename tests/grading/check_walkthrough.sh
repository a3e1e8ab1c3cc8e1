#!/bin/sh
# Grades the walkthrough with the gradekit of a build and checks that it
# prints the table its README shows, whatever the number of jobs, that its
# exit status tells pass, fail and trouble apart, and that one job's rows
# (--one) merge into the same rows.
# usage: check_walkthrough.sh EXAMPLEDIR BINDIR
set -u
ex=$1
bin=$2
. "$(dirname "$0")/../checklib.sh"
. "$(dirname "$0")/readme_table.sh"
# The wall-clock limit is a safety net far above what the step limit takes;
# in a build with the sanitizers, 100000000 steps take longer than its
# default, so the tests raise it.
gradekit() { "$bin/gradekit" -t 300 "$@"; }

cd "$ex" || exit 1
check_readme_table "$ex/README.md"

# A submission that passes everything: status 0.
gradekit submissions/alice >"$tmp/out" 2>&1
st=$?
[ "$st" -eq 0 ] || fail "alice alone: exit status $st, expected 0"
[ "$(tail -n 1 "$tmp/out")" = "3 of 3 tests passed" ] || fail "alice alone: $(tail -n 1 "$tmp/out")"

# One job's rows, as GNU parallel or a batch system would collect them, and
# the files kept for the student.
gradekit -o "$tmp/keep" --one submissions/bob >"$tmp/rows" 2>"$tmp/err"
st=$?
[ "$st" -eq 1 ] || fail "--one bob: exit status $st, expected 1: $(cat "$tmp/err")"
grep '^bob ' "$tmp/readme" >"$tmp/bob"
gradekit --merge "$tmp/rows" 2>&1 | grep '^bob ' | diff -u "$tmp/bob" - ||
    fail "--one bob, merged: rows differ from README.md"
grep -qx -- '-55' "$tmp/keep/bob/sum.diff" 2>/dev/null || fail "-o: no diff of bob's sum kept"

# Trouble is status 2, with a message.
"$bin/gradekit" -b "$tmp/nowhere" >"$tmp/out" 2>"$tmp/err"
st=$?
[ "$st" -eq 2 ] || fail "missing programs: exit status $st, expected 2"
grep -q "^gradekit: cannot find the program tarvo" "$tmp/err" || fail "missing programs: $(cat "$tmp/err")"

finish "walkthrough table as in README.md"

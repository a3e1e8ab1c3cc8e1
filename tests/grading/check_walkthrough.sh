#!/bin/sh
# Runs the grading walkthrough against the programs of a build and checks
# that it prints the table its README shows, whatever the number of jobs,
# and that its exit status tells pass, fail and trouble apart.
# usage: check_walkthrough.sh EXAMPLEDIR BINDIR
set -u
ex=$1
bin=$2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

# The README's table: the lines after "$ ./grade.sh" up to the end of the block.
awk '$0 == "$ ./grade.sh" { on = 1; next } on && /^```/ { exit } on' \
    "$ex/README.md" >"$tmp/readme"
[ -s "$tmp/readme" ] || fail "no table after '\$ ./grade.sh' in README.md"

for jobs in 4 1; do
    sh "$ex/grade.sh" -b "$bin" -j "$jobs" >"$tmp/out" 2>"$tmp/err"
    st=$?
    [ "$st" -eq 1 ] || fail "-j $jobs: exit status $st, expected 1 (some tests fail)"
    [ -s "$tmp/err" ] && fail "-j $jobs: unexpected standard error: $(cat "$tmp/err")"
    diff -u "$tmp/readme" "$tmp/out" || fail "-j $jobs: the table differs from README.md"
done

# A submission that passes everything: status 0.
sh "$ex/grade.sh" -b "$bin" "$ex/submissions/alice" >"$tmp/out" 2>&1
st=$?
[ "$st" -eq 0 ] || fail "alice alone: exit status $st, expected 0"
[ "$(tail -n 1 "$tmp/out")" = "3 of 3 tests passed" ] || fail "alice alone: $(tail -n 1 "$tmp/out")"

# One job's rows, as GNU parallel or a batch system would collect them, and
# the files kept for the student.
sh "$ex/grade.sh" -b "$bin" -o "$tmp/keep" --one "$ex/submissions/bob" >"$tmp/out" 2>&1
st=$?
[ "$st" -eq 1 ] || fail "--one bob: exit status $st, expected 1"
grep '^bob ' "$tmp/readme" | diff -u - "$tmp/out" || fail "--one bob: rows differ from README.md"
grep -qx '< 55' "$tmp/keep/bob/sum.diff" 2>/dev/null || fail "-o: no diff of bob's sum kept"

# Trouble is status 2, with a message.
sh "$ex/grade.sh" -b "$tmp/nowhere" >"$tmp/out" 2>"$tmp/err"
st=$?
[ "$st" -eq 2 ] || fail "missing programs: exit status $st, expected 2"
grep -q "grade.sh: " "$tmp/err" || fail "missing programs: no message"

if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed"
    exit 1
fi
echo "walkthrough table as in README.md"

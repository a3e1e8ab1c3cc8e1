#!/bin/sh
# Grades the compiled walkthrough with the gradekit of a build and checks that
# it prints the table its README shows, whatever the number of jobs; that one
# job's rows (--one) merge into the same rows; that -o keeps what the build
# and the compiler wrote; and that the reference compiler, handed in as a
# submission, passes every test at a ratio of 1.00.
# usage: check_compiled_walkthrough.sh EXAMPLEDIR BINDIR
# Exit status 77 (skipped) where the host refuses what bubblewrap needs.
set -u
ex=$1
bin=$2
. "$(dirname "$0")/../checklib.sh"
. "$(dirname "$0")/readme_table.sh"
gradekit() { "$bin/gradekit" "$@"; }
# What gradekit may say on standard error: the warning of a host without a
# cgroup for the compilers' steps.
warning="gradekit: no cgroup: memory and process limits are rlimits (see gradekit(1))"

cd "$ex" || exit 1
check_readme_table "$ex/README.md" "$warning" || exit $?

# One job's rows, as GNU parallel or a batch system would collect them, and
# the files kept for the student: the build's log, the compiler's errors and
# the program it wrote, which tarvo runs as gradekit ran it.
gradekit -o "$tmp/keep" --one submissions/grace >"$tmp/rows" 2>"$tmp/err"
st=$?
[ "$st" -eq 1 ] || fail "--one grace: exit status $st, expected 1: $(cat "$tmp/err")"
grep '^grace ' "$tmp/readme" >"$tmp/grace"
gradekit --merge "$tmp/rows" 2>&1 | grep '^grace ' | diff -u "$tmp/grace" - ||
    fail "--one grace, merged: rows differ from README.md"
for f in build.log fib.cerr fib.gen.s; do
    [ -f "$tmp/keep/grace/$f" ] || fail "-o: no $f kept for grace"
done
tail -n 1 "$tmp/keep/grace/build.log" | grep -q '^# status 0, [0-9.]* s CPU, [0-9.]* s wall' ||
    fail "-o: build.log ends with no trailer: $(tail -n 1 "$tmp/keep/grace/build.log")"
"$bin/tarvo" -s 1 "$tmp/keep/grace/fib.gen.s" | cmp -s - "$tmp/keep/grace/fib.out" ||
    fail "-o: fib.gen.s does not give the fib.out kept"

# The README's debugger session on that program: its commands, piped,
# write the rest of its lines.
session='$ cd OUTDIR/grace && tarvo --debug -s 1 fib.gen.s'
awk -v s="$session" '$0 == s { on = 1; next } on && /^```/ { exit } on' README.md >"$tmp/session"
[ -s "$tmp/session" ] || fail "no session after '$session' in README.md"
sed -n 's/^(tarvo) //p' "$tmp/session" >"$tmp/commands"
grep -v '^(tarvo) ' "$tmp/session" >"$tmp/said"
(cd "$tmp/keep/grace" && "$bin/tarvo" --debug -s 1 fib.gen.s <"$tmp/commands" >"$tmp/debugged" 2>&1)
diff -u "$tmp/said" "$tmp/debugged" || fail "the debugger session differs from README.md"

# The reference compiler as a submission: every test at 1.00.
gradekit --csv "$tmp/ref.csv" reference-compiler >"$tmp/out" 2>"$tmp/err"
st=$?
[ "$st" -eq 0 ] || fail "reference-compiler: exit status $st, expected 0: $(cat "$tmp/out" "$tmp/err")"
ratios=$(sed 1d "$tmp/ref.csv" | cut -d, -f11 | sort -u)
[ "$ratios" = "1.00" ] || fail "reference-compiler: steps_ratio $ratios, expected 1.00"

finish "compiled walkthrough table as in README.md"

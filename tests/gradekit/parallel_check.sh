#!/bin/sh
# Grades the walkthrough's submissions with GNU parallel, one gradekit --one
# job each, through parallel's --sshlogin syntax on this machine (":"), the
# way the walkthrough's README shows: the list from gradekit --list, the
# merge told what to expect. Checks that the merge prints the table, and
# writes the rows, of gradekit grading alone; and that a run whose jobs
# fail (a folder that is gone, a job that ends with status 2) is reported
# by the merge with status 2, each submission by name. The compiled
# walkthrough's class, whose jobs each build their own submission's compiler,
# merges into the table of gradekit alone too.
# usage: parallel_check.sh EXAMPLEDIR BINDIR [COMPILEDDIR]
# Needs GNU parallel (install-deps.sh --dev).
set -u
ex=$1
bin=$2
compiled=${3:-}
. "$(dirname "$0")/../checklib.sh"
command -v parallel >/dev/null 2>&1 ||
    { echo "FAIL: GNU parallel is not installed (sh scripts/install-deps.sh --dev)"; exit 1; }

# A copy, with what an archiver adds beside the students' folders.
cp -R "$ex" "$tmp/grading" || exit 1
cd "$tmp/grading" || exit 1
cp -R submissions/alice submissions/__MACOSX || exit 1
# -t: see check_walkthrough.sh.
"$bin/gradekit" -t 300 --csv "$tmp/local.csv" >"$tmp/local.txt" 2>"$tmp/local.err"
st=$?
[ "$st" -eq 1 ] || fail "gradekit alone: exit status $st, expected 1"

"$bin/gradekit" --list >submissions.list 2>"$tmp/err"
st=$?
[ "$st" -eq 0 ] || fail "--list: exit status $st: $(cat "$tmp/err")"
printf 'submissions/%s\n' alice bob carol dave | diff -u - submissions.list ||
    fail "--list: not the students' folders"
grep -qx "gradekit: not graded, since they are not students' folders: __MACOSX" "$tmp/err" ||
    fail "--list: no note of __MACOSX: $(cat "$tmp/err")"

# parallel's status is the number of jobs that failed: here the three
# submissions that fail a test.
parallel --will-cite --sshlogin 2/: --workdir . \
    "$bin/gradekit" -t 300 --one {} :::: submissions.list >"$tmp/rows.csv" 2>"$tmp/err"
st=$?
[ "$st" -eq 3 ] || fail "parallel: exit status $st, expected 3: $(cat "$tmp/err")"
"$bin/gradekit" --csv "$tmp/merged.csv" --expect-from submissions.list \
    --merge "$tmp/rows.csv" >"$tmp/merged.txt" 2>&1
st=$?
[ "$st" -eq 1 ] || fail "merge: exit status $st, expected 1: $(cat "$tmp/merged.txt")"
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

# Jobs that fail: typo's folder does not exist, and bob's job cannot keep
# its files (-o), since kept/bob is a file: both end with status 2 and
# write no rows.
echo submissions/typo >>submissions.list
mkdir -p kept && : >kept/bob
parallel --will-cite --sshlogin 2/: --workdir . \
    "$bin/gradekit" -t 300 -o kept --one {} :::: submissions.list >"$tmp/rows.csv" 2>"$tmp/err"
st=$?
[ "$st" -eq 4 ] || fail "parallel, two jobs failing: exit status $st, expected 4: $(cat "$tmp/err")"
"$bin/gradekit" --csv "$tmp/merged.csv" --expect-from submissions.list \
    --merge "$tmp/rows.csv" >"$tmp/out" 2>"$tmp/err"
st=$?
[ "$st" -eq 2 ] || fail "merge of failed jobs: exit status $st, expected 2"
printf 'gradekit: no rows for %s: did its grading job fail?\n' bob typo |
    diff -u - "$tmp/err" || fail "merge of failed jobs: not the messages expected"

# The compiled walkthrough: each job builds its submission's compiler and
# runs it in the sandbox.
if [ -n "$compiled" ]; then
    cp -R "$compiled" "$tmp/compiled" || exit 1
    cd "$tmp/compiled" || exit 1
    "$bin/gradekit" --csv "$tmp/c-local.csv" >"$tmp/c-local.txt" 2>"$tmp/err"
    st=$?
    if [ "$st" -eq 2 ] && grep -q "the sandbox cannot start" "$tmp/err"; then
        echo "the compiled class is not graded here: $(cat "$tmp/err")"
    else
        [ "$st" -eq 1 ] || fail "compiled, gradekit alone: exit status $st: $(cat "$tmp/err")"
        "$bin/gradekit" --list >submissions.list
        parallel --will-cite --sshlogin 2/: --workdir . \
            "$bin/gradekit" --one {} :::: submissions.list >"$tmp/c-rows.csv" 2>"$tmp/err"
        st=$?
        [ "$st" -eq 5 ] || fail "compiled, parallel: exit status $st, expected 5: $(cat "$tmp/err")"
        "$bin/gradekit" --csv "$tmp/c-merged.csv" --expect-from submissions.list \
            --merge "$tmp/c-rows.csv" >"$tmp/c-merged.txt" 2>&1
        diff -u "$tmp/c-local.txt" "$tmp/c-merged.txt" ||
            fail "compiled: the merged table differs from gradekit's alone"
        for f in c-local c-merged; do
            python3 -c '
import csv, sys
for r in csv.DictReader(open(sys.argv[1], newline="")):
    r.pop("seconds")
    print(r)' "$tmp/$f.csv" >"$tmp/$f.rows" || fail "$f.csv does not parse"
        done
        diff -u "$tmp/c-local.rows" "$tmp/c-merged.rows" ||
            fail "compiled: the merged CSV differs from gradekit's alone"
    fi
fi

finish "GNU parallel jobs and merge: the same table and rows as gradekit alone; failed jobs reported"

#!/bin/sh
# grade.sh: grades students' submissions with the graders' toolkit.
#
# For every submission folder and every test of the reference folder:
#  - a program test NAME (reference NAME.expected) runs the submission's
#    NAME.s through tarvo under a time limit, checks the format of its OUTPUT
#    lines with vostel and kelvast (reference NAME.kelvast, optional), and
#    compares the values that fendra extracts with NAME.expected using diff;
#  - a table test NAME (reference NAME.tt) compares the submission's NAME.tt
#    with the reference table using dolvek.
# Submissions are graded in parallel with xargs -P; each one is an
# independent run of this script with --one, so GNU parallel or a batch
# system can spread the same work over many machines.
set -u
LC_ALL=C
export LC_ALL

usage() {
    cat <<'EOF'
usage: grade.sh [-j JOBS] [-t SECONDS] [-b BINDIR] [-r REFDIR] [-o OUTDIR] [SUBMISSION...]
       grade.sh [-t SECONDS] [-b BINDIR] [-r REFDIR] [-o OUTDIR] --one SUBMISSION

Grades each SUBMISSION folder (default: every folder in submissions/ beside
this script) against the tests of REFDIR and prints one row per submission
and test, then a summary line.

 -j JOBS     grade up to JOBS submissions at the same time (default: CPUs)
 -t SECONDS  time limit of one tarvo run (default 2)
 -b BINDIR   take tarvo, fendra, vostel, kelvast and dolvek from BINDIR
             (default: from PATH)
 -r REFDIR   reference folder (default: reference/ beside this script)
 -o OUTDIR   keep every run's output, errors and diff in OUTDIR/SUBMISSION/
 --one SUBMISSION
             grade one submission and print its rows without header or
             summary (what each parallel job runs)
 -h          this text

Exit status: 0 when every test passed, 1 when a test failed, 2 on a usage
error, a missing program or a grading job that did not finish.
EOF
}

die() {
    echo "grade.sh: $*" >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd) || die "cannot find the script's folder"
jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 4)
limit=2
bindir=
ref=$here/reference
outdir=
one=

while [ $# -gt 0 ]; do
    case $1 in
    -j) [ $# -ge 2 ] || die "-j needs a value"; jobs=$2; shift 2 ;;
    -t) [ $# -ge 2 ] || die "-t needs a value"; limit=$2; shift 2 ;;
    -b) [ $# -ge 2 ] || die "-b needs a value"; bindir=$2; shift 2 ;;
    -r) [ $# -ge 2 ] || die "-r needs a value"; ref=$2; shift 2 ;;
    -o) [ $# -ge 2 ] || die "-o needs a value"; outdir=$2; shift 2 ;;
    --one) [ $# -ge 2 ] || die "--one needs a submission"; one=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
    esac
done

case $jobs in ''|*[!0-9]*|0) die "JOBS must be a positive number: '$jobs'" ;; esac
case $limit in ''|*[!0-9.]*) die "SECONDS must be a number: '$limit'" ;; esac
[ -d "$ref" ] || die "no reference folder '$ref'"
ref=$(cd "$ref" && pwd)
if [ -n "$outdir" ]; then
    mkdir -p "$outdir" || die "cannot create '$outdir'"
    outdir=$(cd "$outdir" && pwd)
fi

# find_prog NAME: the program's absolute path (the program runs change folder).
find_prog() {
    if [ -n "$bindir" ]; then
        path=$bindir/$1
    else
        path=$(command -v "$1") || path=
    fi
    if [ -z "$path" ] || [ ! -x "$path" ]; then
        die "cannot find the program $1${bindir:+ in $bindir}"
    fi
    echo "$path"
}
if [ -n "$bindir" ]; then
    [ -d "$bindir" ] || die "no folder '$bindir'"
    bindir=$(cd "$bindir" && pwd)
fi
tarvo=$(find_prog tarvo) || exit 2
fendra=$(find_prog fendra) || exit 2
vostel=$(find_prog vostel) || exit 2
kelvast=$(find_prog kelvast) || exit 2
dolvek=$(find_prog dolvek) || exit 2

# The tests: NAME.expected (program) and NAME.tt (table), in name order.
tests=
for f in "$ref"/*.expected "$ref"/*.tt; do
    [ -f "$f" ] || continue
    t=${f##*/}
    tests="$tests ${t%.*}"
done
tests=$(printf '%s\n' $tests | sort -u)
[ -n "$tests" ] || die "no tests (*.expected or *.tt) in '$ref'"

# row SUBMISSION TEST RESULT [DETAIL]: one row of the table, one write.
row() {
    if [ -n "${4:-}" ]; then
        printf '%-11s %-8s %-6s %.100s\n' "$1" "$2" "$3" "$4"
    else
        printf '%-11s %-8s %s\n' "$1" "$2" "$3"
    fi
}

# first_line FILE: the first non-empty line of FILE.
first_line() {
    sed -n '/./{p;q;}' "$1"
}

# program_test DIR NAME TEST WORK
program_test() {
    d=$1 n=$2 t=$3 w=$4
    if [ ! -f "$d/$t.s" ]; then row "$n" "$t" FAIL "no $t.s"; return 1; fi

    (cd "$d" && exec timeout -k 1 "$limit" "$tarvo" -s 1 "$t.s") >"$w/$t.out" 2>"$w/$t.err"
    st=$?
    case $st in
    0) ;;
    124|137) row "$n" "$t" FAIL "timeout after $limit s"; return 1 ;;
    *) row "$n" "$t" FAIL "tarvo status $st: $(first_line "$w/$t.err")"; return 1 ;;
    esac

    # The OUTPUT lines, one per line, and their fields' formats.
    if ! "$vostel" <"$w/$t.out" >"$w/$t.lines" 2>"$w/$t.verr"; then
        row "$n" "$t" FAIL "bad OUTPUT line: $(first_line "$w/$t.verr")"; return 1
    fi
    if [ -f "$ref/$t.kelvast" ]; then
        # The specs are words: split them.
        if ! "$kelvast" $(cat "$ref/$t.kelvast") <"$w/$t.lines" >/dev/null 2>"$w/$t.kerr"; then
            row "$n" "$t" FAIL "format: $(sed -n 's/^kelvast error: *//p' "$w/$t.kerr" | head -n 1)"
            return 1
        fi
    fi

    # The values, one per line, against the expected ones.
    "$fendra" <"$w/$t.out" >"$w/$t.values" 2>/dev/null
    if diff "$ref/$t.expected" "$w/$t.values" >"$w/$t.diff"; then
        row "$n" "$t" pass; return 0
    fi
    row "$n" "$t" FAIL "$(awk '
        FILENAME == ARGV[1] { e[FNR] = $0; ne = FNR; next }
        { g[FNR] = $0; ng = FNR }
        END {
            for (i = 1; i <= ne || i <= ng; i++) {
                if (i > ng) { printf "value %d missing, expected %s", i, e[i]; exit }
                if (i > ne) { printf "unexpected value %d: %s", i, g[i]; exit }
                if (e[i] != g[i]) { printf "value %d is %s, expected %s", i, g[i], e[i]; exit }
            }
        }' "$ref/$t.expected" "$w/$t.values")"
    return 1
}

# table_test DIR NAME TEST WORK
table_test() {
    d=$1 n=$2 t=$3 w=$4
    if [ ! -f "$d/$t.tt" ]; then row "$n" "$t" FAIL "no $t.tt"; return 1; fi
    if "$dolvek" "$ref/$t.tt" "$d/$t.tt" >/dev/null 2>"$w/$t.dolvek"; then
        row "$n" "$t" pass; return 0
    fi
    issues=$(grep -c "^transition table '" "$w/$t.dolvek")
    first=$(sed -n "s/^transition table '[^']*': //p" "$w/$t.dolvek" | head -n 1)
    if [ -z "$first" ]; then
        # Not a difference report: the table could not be read.
        first=$(sed -n '/./h;${x;p;}' "$w/$t.dolvek")
    elif [ "$issues" -gt 1 ]; then
        first="$first (and $((issues - 1)) more)"
    fi
    row "$n" "$t" FAIL "$first"
    return 1
}

# grade_one DIR: the rows of one submission, in test order.
grade_one() {
    d=$1
    [ -d "$d" ] || die "no submission folder '$d'"
    d=$(cd "$d" && pwd)
    n=${d##*/}
    if [ -n "$outdir" ]; then
        w=$outdir/$n
        mkdir -p "$w" || die "cannot create '$w'"
    else
        w=$(mktemp -d) || die "cannot create a work folder"
        trap 'rm -rf "$w"' EXIT
        trap 'exit 2' HUP INT TERM
    fi
    failed=0
    for t in $tests; do
        if [ -f "$ref/$t.expected" ]; then
            program_test "$d" "$n" "$t" "$w" || failed=1
        else
            table_test "$d" "$n" "$t" "$w" || failed=1
        fi
    done
    return $failed
}

if [ -n "$one" ]; then
    grade_one "$one"
    exit $?
fi

if [ $# -eq 0 ]; then
    for d in "$here"/submissions/*/; do
        [ -d "$d" ] && set -- "$@" "${d%/}"
    done
    [ $# -gt 0 ] || die "no submissions in '$here/submissions'"
fi

rows=$(mktemp) || die "cannot create a temporary file"
trap 'rm -f "$rows"' EXIT
trap 'exit 2' HUP INT TERM

# One job per submission; each writes its rows as whole lines. A stable sort
# on the first column groups them by submission and keeps the test order.
printf '%s\0' "$@" |
    xargs -0 -n 1 -P "$jobs" sh "$0" -t "$limit" -r "$ref" \
        ${bindir:+-b "$bindir"} ${outdir:+-o "$outdir"} --one |
    sort -s -k1,1 >"$rows"

printf '%-11s %-8s %-6s %s\n' submission test result detail
cat "$rows"
total=$(wc -l <"$rows")
passed=$(awk '$3 == "pass"' "$rows" | wc -l)
ntests=$(printf '%s\n' $tests | wc -l)
echo "$passed of $total tests passed"

if [ "$total" -ne $(($# * ntests)) ]; then
    die "expected $(($# * ntests)) rows, got $total: a grading job failed"
fi
[ "$passed" -eq "$total" ]

#!/bin/sh
# Runs the command-line case tables with every program under valgrind's
# memcheck: invalid reads and writes, uses of uninitialised values, and
# memory definitely or indirectly lost at exit are errors.
#
#   sh tests/fuzz/valgrind_cli.sh [--twins DIR] BUILD/bin [CASEFILE...]
#
# Without case files, every table registered for the programs is run. Each
# program is replaced by a wrapper that runs the real one under valgrind
# with --error-exitcode=97 (a status no program uses, so that a finding
# fails its case even where the case expects a failure status) and a log
# file per process; the logs that hold errors are printed at the end.
#
# memcheck cannot check a statically linked program: with no dynamic loader
# it has no way into the static C library's malloc, so it neither follows
# the heap nor finds leaks, and it takes the memory that the C library's
# start-up and exit code reads for uninitialised, in that code and in ours
# alike. A program that BUILD/bin holds linked statically (it has no program
# interpreter) is therefore run as DIR/PROGRAM, its twin linked from the
# same objects against the shared C library; without a twin, or with a
# static one, the script fails.
set -eu
usage() { echo "usage: $0 [--twins DIR] BUILD/bin [CASEFILE...]" >&2; exit 2; }
twins=
if [ "${1:-}" = --twins ]; then
    [ $# -ge 2 ] || usage
    twins=$(cd "$2" && pwd)
    shift 2
fi
[ $# -ge 1 ] || usage
bin=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -eq 0 ]; then
    set -- "$root"/tests/tarvo/cases_*.py "$root"/tests/dolvek/dolvek_cases.py \
        "$root"/tests/pirsel/pirsel_cases.py "$root"/tests/fendra/fendra_cases.py \
        "$root"/tests/kelvast/kelvast_checks.py "$root"/tests/kelvast/kelvast_driver.py
fi

# A program is linked dynamically when it names a program interpreter.
dynamic() { readelf -lW "$1" 2>/dev/null | grep -q 'Requesting program interpreter'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/logs" "$work/names"
status=0
for prog in tarvo dolvek pirsel fendra vostel kelvast; do
    program=$bin/$prog
    if ! dynamic "$program"; then
        if [ -n "$twins" ] && [ -e "$twins/$prog" ] && dynamic "$twins/$prog"; then
            echo "$prog is linked statically: valgrind runs its dynamically linked twin"
            program=$twins/$prog
        else
            echo "FAIL: $prog is linked statically, and memcheck cannot check it; no dynamically linked twin in '${twins:-(none given)}'"
            status=1
        fi
    fi
    # A case may run the program under another name (a link named by the
    # case): valgrind then runs a link of that name to the real program.
    cat >"$work/bin/$prog" <<EOF
#!/bin/sh
real="$program"
name=\$(basename "\$0")
if [ "\$name" != "$prog" ]; then
    dir=\$(mktemp -d "$work/names/XXXXXX")
    ln -s "$program" "\$dir/\$name"
    real="\$dir/\$name"
fi
exec valgrind -q --error-exitcode=97 --leak-check=full \\
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \\
    --log-file="$work/logs/$prog.%p.log" "\$real" "\$@"
EOF
    chmod +x "$work/bin/$prog"
done

python3 "$root/tests/cli/clitest.py" --bin "$work/bin" "$@" || status=1
runs=$(ls "$work/logs" | wc -l)
bad=0
for log in "$work"/logs/*.log; do
    if [ -s "$log" ]; then
        bad=$((bad + 1))
        echo "== $(basename "$log")"
        cat "$log"
    fi
done
echo "valgrind: $runs program runs, $bad with findings"
[ "$bad" -eq 0 ] || status=1
exit $status

#!/bin/sh
# Runs the command-line case tables with every program under valgrind's
# memcheck: invalid reads and writes, uses of uninitialised values, and
# memory definitely or indirectly lost at exit are errors.
#
#   sh tests/fuzz/valgrind_cli.sh BUILD/bin [CASEFILE...]
#
# Without case files, every table registered for the programs is run. Each
# program is replaced by a wrapper that runs the real one under valgrind
# with --error-exitcode=97 (a status no program uses, so that a finding
# fails its case even where the case expects a failure status) and a log
# file per process; the logs that hold errors are printed at the end. The
# programs must be linked dynamically, or valgrind cannot follow their
# allocations.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD/bin [CASEFILE...]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -eq 0 ]; then
    set -- "$root"/tests/tarvo/cases_*.py "$root"/tests/dolvek/dolvek_cases.py \
        "$root"/tests/pirsel/pirsel_cases.py "$root"/tests/fendra/fendra_cases.py \
        "$root"/tests/kelvast/kelvast_checks.py "$root"/tests/kelvast/kelvast_driver.py
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/logs" "$work/names"
for prog in tarvo dolvek pirsel fendra vostel kelvast; do
    # A case may run the program under another name (a link named by the
    # case): valgrind then runs a link of that name to the real program.
    cat >"$work/bin/$prog" <<EOF
#!/bin/sh
real="$bin/$prog"
name=\$(basename "\$0")
if [ "\$name" != "$prog" ]; then
    dir=\$(mktemp -d "$work/names/XXXXXX")
    ln -s "$bin/$prog" "\$dir/\$name"
    real="\$dir/\$name"
fi
exec valgrind -q --error-exitcode=97 --leak-check=full \\
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \\
    --log-file="$work/logs/$prog.%p.log" "\$real" "\$@"
EOF
    chmod +x "$work/bin/$prog"
done

status=0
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

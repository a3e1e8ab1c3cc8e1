#!/bin/sh
# Times dolvek on pairs of consistently renamed tables of 10^4, 10^5 and 10^6
# states over a 4-character alphabet, the trace on standard error going to a
# file. Usage: bench/dolvek/run.sh [build/bin [work-folder]]
# The tables are generated once into the work folder (default /tmp/dolvek-bench).
# To compare builds of dolvek on the same tables, run in turn round after
# round, see sidebyside.py beside this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
work=${2:-/tmp/dolvek-bench}
mkdir -p "$work"
cd "$work"
for n in 10000 100000 1000000; do
    [ -f "gold$n.tt" ] || python3 "$here/gentables.py" --states "$n" --alphabet 4 "gold$n.tt" "test$n.tt"
    hyperfine --warmup 1 --runs 5 "$bin/dolvek gold$n.tt test$n.tt 2>trace$n.txt"
    wc -l "trace$n.txt"
done

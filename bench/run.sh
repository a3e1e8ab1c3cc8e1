#!/bin/sh
# The toolkit's benchmark suite. Builds the programs in Release (statically
# linked tarvo) in their own folder, times each of them side by side with its
# reference (native C++ and SPIM for the emulator, /bin/true for start-up,
# mawk and cat for the filters) and writes the table into bench/RESULTS.md
# and the plot of the instruction rates into bench/rates.png.
#
# Usage: bench/run.sh
# Environment: BUILD (default build-bench), WORK (inputs and raw results,
# default /tmp/toolkit-bench), RUNS (hyperfine runs per command, default 5),
# MB (filter input size, default 100), SPIM_ITERATIONS (default 400000).
# Needs cmake, ninja, g++, python3, hyperfine, mawk, spim, gnuplot, valgrind, lua5.4
# and luajit.
# Takes about fifteen minutes; the inputs are made once and kept in WORK.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD:-$root/build-bench}
work=${WORK:-/tmp/toolkit-bench}

for tool in cmake ninja g++ python3 hyperfine mawk spim gnuplot valgrind lua5.4 luajit; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is needed" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build" tarvo dolvek pirsel fendra kelvast >&2
mkdir -p "$work"
exec python3 "$here/suite.py" --bin "$build/bin" --work "$work" --runs "${RUNS:-5}" \
    --mb "${MB:-100}" --spim-iterations "${SPIM_ITERATIONS:-400000}" --results "$here/RESULTS.md"

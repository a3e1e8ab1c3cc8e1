#!/bin/sh
# Whole-process throughput of pirsel on 100 MB inputs.
#   bench/pirsel/bench.sh BINDIR [WORKDIR]
# Makes two inputs in WORKDIR (default /tmp/pirsel-bench): plain text with
# 80-byte lines (for -r and -e) and its alphabet encoding with blanks and
# mixed-case escapes (for decoding), then times each run with hyperfine.
set -eu
bin=$1
work=${2:-/tmp/pirsel-bench}
sh "$(dirname "$0")/make_inputs.sh" "$bin" "$work"
ls -l "$work/plain.txt" "$work/encoded.txt"

hyperfine --warmup 1 --runs 5 --export-markdown "$work/results.md" \
  -n decode "$bin/pirsel <$work/encoded.txt >/dev/null" \
  -n encode "$bin/pirsel -e <$work/plain.txt >/dev/null" \
  -n random "$bin/pirsel -r 425 0.7 <$work/plain.txt >/dev/null"
echo "MB/s = 100 / mean seconds"

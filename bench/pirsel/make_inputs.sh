#!/bin/sh
# Makes the inputs of the pirsel benchmark in WORKDIR (default
# /tmp/pirsel-bench), once: plain text with 80-byte lines (for -r and -e) and
# its alphabet encoding with blanks and mixed-case escapes (for decoding),
# 100 MB each.
#   bench/pirsel/make_inputs.sh BINDIR [WORKDIR]
set -eu
bin=$1
work=${2:-/tmp/pirsel-bench}
size=$((100 * 1000 * 1000))
mkdir -p "$work"

if [ ! -s "$work/plain.txt" ]; then
  python3 - "$work/plain.txt" "$size" <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz:\\,.;0123456789") for _ in range(rng.randint(1, 9)))
         for _ in range(5000)]
with open(path, "wb") as f:
    written = 0
    while written < size:
        line = b" ".join(rng.choice(words) for _ in range(12))[:79] + b"\n"
        f.write(line)
        written += len(line)
    f.truncate(size)
PY
fi
if [ ! -s "$work/encoded.txt" ]; then
  # One encoded line per plain line, with a blank between tokens of 8 and
  # escapes drawn at random; cut to the same size at a line end.
  "$bin/pirsel" -r 425 0.3 <"$work/plain.txt" | sed 's/x0[aA]/\n/g' \
    | sed 's/\(........\)/\1 /g' | head -c "$size" >"$work/encoded.tmp"
  python3 - "$work/encoded.tmp" "$work/encoded.txt" "$size" <<'PY'
import sys
src, dst, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(src, "rb").read()
data = data[:data.rindex(b"\n") + 1]
pad = size - len(data)
open(dst, "wb").write(data + b"A" * (pad - 1) + b"\n")
PY
  rm -f "$work/encoded.tmp"
fi

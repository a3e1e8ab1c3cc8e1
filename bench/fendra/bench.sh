#!/bin/sh
# Throughput of fendra against an awk one-liner that prints every field after
# a leading OUTPUT word, on the same input: about 100 MB of emulator-style
# OUTPUT lines mixed with other text.
#
# Usage: bench/fendra/bench.sh [BINDIR] [MEGABYTES]
#   BINDIR defaults to build/bin, MEGABYTES to 100. Needs python3, mawk and
#   hyperfine.
set -eu
cd "$(dirname "$0")/../.."
bin=${1:-build/bin}
mb=${2:-100}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
input=$tmp/input.txt

python3 bench/fendra/make_input.py "$input" "$mb"
ls -l "$input"

hyperfine --warmup 2 --runs 10 --export-json "$tmp/times.json" \
    -n fendra "$bin/fendra < $input > /dev/null" \
    -n mawk "mawk '\$1==\"OUTPUT\"{for(i=2;i<=NF;i++)print \$i}' < $input > /dev/null"

# Wall time suffers when the machine is busy; processor time (user plus
# system) is given beside it.
python3 - "$tmp/times.json" <<'PY'
import json, statistics, sys
res = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
def cpu(r):
    return statistics.mean(u + s for u, s in zip(r["user"], r["system"])) if "user" in r and isinstance(r["user"], list) else r["user"] + r["system"]
f, m = res["fendra"], res["mawk"]
print("wall: fendra %.3f s, mawk %.3f s, ratio %.1f" % (f["mean"], m["mean"], m["mean"] / f["mean"]))
print("cpu:  fendra %.3f s, mawk %.3f s, ratio %.1f" % (cpu(f), cpu(m), cpu(m) / cpu(f)))
PY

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

python3 - "$input" "$mb" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(9)
words = [":hello:", ":x:", ":done:", "abc", "'q'"]
with open(path, "w") as out:
    size, chunk = 0, []
    while size < mb * 1000000:
        k = rng.random()
        if k < 0.55:
            vals = []
            for _ in range(rng.randint(1, 6)):
                r = rng.random()
                if r < 0.5:
                    vals.append(str(rng.randint(-100000, 100000)))
                elif r < 0.85:
                    vals.append("%.5f" % rng.uniform(-1000, 1000))
                elif r < 0.95:
                    vals.append("%.5e" % rng.uniform(-1e9, 1e9))
                else:
                    vals.append(rng.choice(words[:3]))
            line = "OUTPUT " + " ".join(vals) + "\n"
        elif k < 0.8:
            line = "step %d: ld r%d #%d\n" % (rng.randint(0, 10**6), rng.randint(0, 31), rng.randint(0, 999))
        elif k < 0.9:
            line = "replication %d seed %d\n" % (rng.randint(0, 99), rng.randint(0, 2**31))
        else:
            line = "OUTPUTS are not values 1 2 3\n"
        chunk.append(line)
        size += len(line)
        if len(chunk) >= 10000:
            out.write("".join(chunk))
            chunk = []
    out.write("".join(chunk))
PY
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

#!/usr/bin/env python3
"""Writes about MEGABYTES (default 100) of emulator-style OUTPUT lines mixed
with other text to PATH: the input of the fendra benchmark.

    make_input.py PATH [MEGABYTES]
"""
import random, sys
path = sys.argv[1]
mb = int(sys.argv[2]) if len(sys.argv) > 2 else 100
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

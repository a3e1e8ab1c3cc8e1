#!/usr/bin/env python3
"""Writes a numeric table for timing kelvast: five fields a line matching the
specs "d F5 S3 u f2+s3+", about SIZE megabytes (default 100), to stdout."""
import random
import sys

size = int(sys.argv[1] if len(sys.argv) > 1 else 100) * 1000 * 1000
rng = random.Random(10)
out = sys.stdout
written = 0
lines = []
while written < size:
    line = "%d %.5f %d%de%d %d %.*f\n" % (
        rng.randint(-10**6, 10**6),
        rng.uniform(-1000, 1000),
        rng.randint(1, 9), rng.randint(10, 99), rng.randint(-30, 30),
        rng.randint(0, 10**7),
        rng.randint(2, 6), rng.uniform(1, 10000))
    lines.append(line)
    written += len(line)
    if len(lines) == 10000:
        out.write("".join(lines))
        lines = []
out.write("".join(lines))

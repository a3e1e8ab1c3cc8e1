#!/usr/bin/env python3
"""Times several dolvek builds on the same pair of tables, interleaved.

    sidebyside.py [--runs R] [--work DIR] [--states N] NAME=PATH...

Each round runs every build once, in a new random order, with the trace on
standard error going to a file; on a machine shared with other work the
rounds interleave the builds so that a busy neighbour slows them alike.
Prints, per build, the median and the fastest wall time and the median's
ratio to the first build's. The tables are those of run.sh (made by
gentables.py in the work folder when missing). Every build must agree with
the first one on the trace, byte for byte, and on the exit status.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--work", default="/tmp/dolvek-bench")
    ap.add_argument("--states", type=int, default=1000000)
    ap.add_argument("builds", nargs="+", metavar="NAME=PATH")
    a = ap.parse_args()
    builds = [b.split("=", 1) for b in a.builds]
    os.makedirs(a.work, exist_ok=True)
    gold = os.path.join(a.work, f"gold{a.states}.tt")
    test = os.path.join(a.work, f"test{a.states}.tt")
    if not os.path.exists(gold):
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run([sys.executable, os.path.join(here, "gentables.py"), "--states", str(a.states),
                        "--alphabet", "4", gold, test], check=True)

    def run(path, trace):
        with open(trace, "wb") as err:
            start = time.perf_counter()
            status = subprocess.run([path, gold, test], stdout=subprocess.DEVNULL, stderr=err).returncode
            return time.perf_counter() - start, status

    traces = {}
    for name, path in builds:
        traces[name] = os.path.join(a.work, f"trace-{name}.txt")
        _, status = run(path, traces[name])  # warm-up, and the output to check
        if name != builds[0][0]:
            with open(traces[name], "rb") as f, open(traces[builds[0][0]], "rb") as g:
                if f.read() != g.read():
                    sys.exit(f"{name}: the trace differs from {builds[0][0]}'s")
        if status != run(builds[0][1], os.devnull)[1]:
            sys.exit(f"{name}: the exit status differs from {builds[0][0]}'s")

    times = {name: [] for name, _ in builds}
    rnd = random.Random(1)
    for _ in range(a.runs):
        order = list(builds)
        rnd.shuffle(order)
        for name, path in order:
            times[name].append(run(path, traces[name])[0])

    base = statistics.median(times[builds[0][0]])
    print(f"{a.states} states, {a.runs} interleaved rounds")
    print(f"{'build':<20} {'median':>10} {'fastest':>10} {'ratio':>6}")
    for name, _ in builds:
        m = statistics.median(times[name])
        print(f"{name:<20} {m * 1000:7.1f} ms {min(times[name]) * 1000:7.1f} ms {m / base:6.3f}")


if __name__ == "__main__":
    main()

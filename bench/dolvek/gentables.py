#!/usr/bin/env python3
"""Writes two transition tables that describe the same automaton.

    gentables.py [--states N] [--alphabet K] [--seed S] [--err P] [--spread F]
                 gold.tt test.tt

The automaton has N states over K characters, every state reachable from the
start state (a random tree of transitions, then random targets or E with
probability P). The reference table names the states by one random renaming,
rows in ascending id order; the table under test by another, rows shuffled.
State 0 is the start state in both. With --spread F > 1 the ids are drawn
from 1 to F*N instead of 1 to N-1, leaving gaps. dolvek must find the two
tables equal.
"""
import argparse
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--states", type=int, default=1000)
    ap.add_argument("--alphabet", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--err", type=float, default=0.1)
    ap.add_argument("--spread", type=float, default=1.0)
    ap.add_argument("gold")
    ap.add_argument("test")
    a = ap.parse_args()
    n, k = a.states, a.alphabet
    if n < 1 or k < 1:
        ap.error("need at least one state and one character")
    rnd = random.Random(a.seed)

    # Targets of abstract states 0..n-1; state i > 0 hangs off a free slot of
    # an earlier state, so that all are reachable from state 0.
    delta = [[None] * k for _ in range(n)]
    free = [(0, c) for c in range(k)]
    for i in range(1, n):
        j = rnd.randrange(len(free))
        free[j], free[-1] = free[-1], free[j]
        s, c = free.pop()
        delta[s][c] = i
        free.extend((i, c) for c in range(k))
    for row in delta:
        for c in range(k):
            if row[c] is None:
                row[c] = -1 if rnd.random() < a.err else rnd.randrange(n)
    accepting = [rnd.random() < 0.3 for _ in range(n)]
    accepting[rnd.randrange(n)] = True

    def renaming():
        if a.spread > 1:
            ids = rnd.sample(range(1, int(a.spread * n) + 1), n - 1)
        else:
            ids = list(range(1, n))
            rnd.shuffle(ids)
        return [0] + ids

    def write(path, name, order):
        with open(path, "w") as fh:
            out = []
            for s in order:
                cells = " ".join("E" if t < 0 else str(name[t]) for t in delta[s])
                out.append(f"{'+' if accepting[s] else '-'} {name[s]} {cells}\n")
            fh.write("".join(out))

    gold = renaming()
    by_gold_id = sorted(range(n), key=lambda s: gold[s])
    write(a.gold, gold, by_gold_id)
    test = renaming()
    shuffled = list(range(n))
    rnd.shuffle(shuffled)
    write(a.test, test, shuffled)


if __name__ == "__main__":
    main()

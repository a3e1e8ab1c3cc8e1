#!/usr/bin/env python3
"""Machine instructions per emulated instruction of tarvo, counted by
callgrind: the same figure on every run, whatever else the machine does.

    callgrind.py --bin BUILD/bin [--args ARGS]...

For each of the suite's three loops (programs/*.tarvo) the whole process is
counted twice, once with the loop run 10,000 times and once 210,000 times;
the difference divided by the emulated instructions between them leaves out
start-up, reading and the final output. Each loop is counted with tarvo's
default options and with every extra set of arguments given (--args
"--max-steps 1000000000000"), so that what an option costs shows beside the
default. Also counts the whole run of the four-line program (start-up).
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
# loop, instructions an iteration, the statement that sets the iteration count
LOOPS = [("int", 5, "mul r1 r1 #2500"), ("mem", 7, "mul r1 r1 #1500"),
         ("float", 5, "mul r1 r1 #2000")]
SHORT, LONG = 1, 21  # multipliers of ld r1 #10000


def total(bin_, args, program_text, work):
    path = os.path.join(work, "p.tarvo")
    with open(path, "w") as f:
        f.write(program_text)
    out = os.path.join(work, "cg.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    os.path.join(bin_, "tarvo")] + args + [path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    m = re.search(r"^(?:summary|totals):\s*(\d+)", open(out).read(), re.M)
    return int(m.group(1))


def per_op(bin_, args, work):
    """{loop: machine instructions per emulated instruction} under `args`."""
    result = {}
    for loop, per_iter, count_line in LOOPS:
        text = open(os.path.join(PROGRAMS, loop + ".tarvo")).read()
        assert count_line in text, loop
        counts = [total(bin_, args, text.replace(count_line, f"mul r1 r1 #{m}"), work)
                  for m in (SHORT, LONG)]
        result[loop] = (counts[1] - counts[0]) / ((LONG - SHORT) * 10_000 * per_iter)
    return result


def startup(bin_, work):
    return total(bin_, [], open(os.path.join(PROGRAMS, "four.tarvo")).read(), work)


def measure(bin_, extra_args):
    """[(label, {loop: count})] for the default and each extra set of arguments."""
    with tempfile.TemporaryDirectory(prefix="callgrind-") as work:
        rows = [("default", per_op(bin_, [], work))]
        for args in extra_args:
            rows.append((args, per_op(bin_, shlex.split(args), work)))
        return rows, startup(bin_, work)


def table(rows, start):
    lines = ["| options | int | mem | float |", "|---|---|---|---|"]
    for label, r in rows:
        shown = "(none)" if label == "default" else f"`{label}`"
        lines.append(f"| {shown} | {r['int']:.1f} | {r['mem']:.1f} | {r['float']:.1f} |")
    lines += ["", f"The four-line program, whole process: {start / 1e6:.2f} M machine instructions."]
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--args", action="append", default=[])
    a = ap.parse_args()
    rows, start = measure(os.path.abspath(a.bin), a.args)
    print("\n".join(table(rows, start)))


if __name__ == "__main__":
    sys.exit(main())

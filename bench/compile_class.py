#!/usr/bin/python3
"""What the sandbox costs a whole grading: a class of 20 submissions whose
compiler is as cheap as a compiler can be (`cp` of a fixed program), with 5
program tests each, graded by gradekit with sandbox = "none" and with
bubblewrap, side by side in one hyperfine run (medians of the runs).

    bench/compile_class.py [--bin BINDIR] [--runs N] [--jobs J] [--walkthrough]
                           [--also GRADEKIT]...

prints the commands and a Markdown table; the class is made in a temporary
folder and removed at the end. --walkthrough grades a copy of the compiled
walkthrough (examples/compiled) instead. Each --also GRADEKIT (another
build's, such as main's) grades the class the same two ways in the same
run, so that a change is measured beside what it changes.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = "function main/i//\ninit @0\nld r1 #1\nemit r1\nreturn\n"
SETTINGS = """\
[compile]
command = ["cp", "fixed.s", "{output}"]
source = ".mini"
"""
SUBMISSIONS, TESTS = 20, 5


def make_class(top):
    ref = os.path.join(top, "reference")
    os.makedirs(ref)
    with open(os.path.join(ref, "gradekit.toml"), "w") as f:
        f.write(SETTINGS)
    for t in range(1, TESTS + 1):
        for ext, data in ((".mini", "1\n"), (".expected", "1\n")):
            with open(os.path.join(ref, "t%d%s" % (t, ext)), "w") as f:
                f.write(data)
    for s in range(1, SUBMISSIONS + 1):
        sub = os.path.join(top, "submissions", "s%02d" % s)
        os.makedirs(sub)
        with open(os.path.join(sub, "fixed.s"), "w") as f:
            f.write(PROGRAM)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "bin"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--walkthrough", action="store_true")
    ap.add_argument("--also", action="append", default=[], metavar="GRADEKIT")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    programs = [os.path.join(bindir, "gradekit")] + [os.path.abspath(g) for g in args.also]
    top = tempfile.mkdtemp(prefix="compile-class.")
    try:
        if args.walkthrough:
            shutil.copytree(os.path.join(os.path.dirname(HERE), "examples", "compiled"), top,
                            dirs_exist_ok=True)
            os.chmod(top, 0o700)  # the reference hidden from nobody, for "none"
        else:
            make_class(top)
        commands = ["%s -b %s -j %d --sandbox %s" % (g, bindir, args.jobs, kind)
                    for g in programs for kind in ("none", "bubblewrap")]
        # Each must grade the whole class alike (the cp class: every test
        # passing).
        summaries = set()
        for c in commands:
            run = subprocess.run(c.split(), cwd=top, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
            last = run.stdout.splitlines()[-1] if run.stdout else run.stderr
            summaries.add(last)
            if run.returncode not in (0, 1) or len(summaries) > 1 or not args.walkthrough and \
                    last != "%d of %d tests passed" % (SUBMISSIONS * TESTS, SUBMISSIONS * TESTS):
                raise SystemExit("%s: status %d: %s" % (c, run.returncode, last))
        out = os.path.join(top, "hyperfine.json")
        # The walkthrough's students fail tests: gradekit's status 1.
        subprocess.run(["hyperfine", "-N", "--warmup", "1", "--runs", str(args.runs),
                        "--export-json", out] + ["-i"] * args.walkthrough + commands,
                       cwd=top, check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            results = json.load(f)["results"]
    finally:
        shutil.rmtree(top)
    medians = [statistics.median(r["times"]) for r in results]
    print("    hyperfine -N --warmup 1 --runs %d %s" % (args.runs, " ".join(
        "'%s'" % c for c in commands)))
    print()
    print("| %s, -j %d | none (median) | bubblewrap (median) | bubblewrap / none |" % (
        "the compiled walkthrough" if args.walkthrough else
        "%d submissions x %d tests" % (SUBMISSIONS, TESTS), args.jobs))
    print("|---|---:|---:|---:|")
    for i, g in enumerate(programs):
        none, bwrap = medians[2 * i:2 * i + 2]
        ratio = bwrap / none
        print("| %s | %.2f s | %.2f s | %.2f (target at most 1.5: %s) |" % (
            g, none, bwrap, ratio, "met" if ratio <= 1.5 else "**missed**"))


if __name__ == "__main__":
    main()

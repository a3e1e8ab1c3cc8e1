#!/usr/bin/env python3
"""tarvo-cli.js, the WebAssembly build of tarvo under Node.js, against the
native build: tarvo's tables of command-line cases (less the debugger's,
which the command line of the web build does not have) and its report
checks, then both builds side by side on seeds near multiples of 2^32 and
on the text of many doubles.

    cli_test.py WEBDIR BINDIR

Exits 77 (skipped) when WEBDIR holds no tarvo-cli.js or node is missing:
cmake --build build --target web builds it.
"""
import glob
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "cli"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tarvo"))
import clitest  # noqa: E402
import report_check  # noqa: E402

# The cases that cannot apply to the web build, by table and name, and why.
NOT_APPLICABLE = {
    ("cases_driver.py", "architecture listing to a closed standard output"):
        "Node.js opens /dev/null on a standard stream that is closed when it starts, "
        "so the write succeeds",
    ("cases_trace.py", "--trace-last error: --debug --trace t --trace-last 5"):
        "--debug is not in this build, which it says first",
    ("cases_trace.py", "--trace-last error: --trace-last 5 --debug"):
        "--debug is not in this build, which it says first",
}

# The report checks (tests/tarvo/report_check.py) that cannot apply, and why.
REPORT_NOT_APPLICABLE = {
    "Outputs.test_a_plain_run_ends_by_sigpipe":
        "Node.js ignores SIGPIPE: a closed pipe is a write error in every run",
    "Outputs.test_standard_input_counts_as_the_input_file":
        "emscripten's standard input is a stream, without the device and inode of its file",
    "Outputs.test_a_fifo_that_no_process_reads":
        "emscripten's file system opens a FIFO blocking, whatever the flags: it waits for a reader",
    "Outputs.test_a_fifo_with_a_slow_reader_gets_the_whole_trace":
        "emscripten writes a file at its offset, which a FIFO refuses (Invalid seek)",
}

WEB = BIN = None
NODE_BIN = None  # a folder whose tarvo runs tarvo-cli.js


def run(tarvo, args, stdin=b""):
    p = subprocess.run([*tarvo, *args], input=stdin, capture_output=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def native(args, stdin=b""):
    return run([os.path.join(BIN, "tarvo")], args, stdin)


def web(args, stdin=b""):
    return run(["node", os.path.join(WEB, "tarvo-cli.js")], args, stdin)


class CaseTables(unittest.TestCase):
    def test_the_case_tables(self):
        tables = sorted(glob.glob(os.path.join(SOURCE, "tests", "tarvo", "cases_*.py")))
        tables.remove(os.path.join(SOURCE, "tests", "tarvo", "cases_debugger.py"))
        ran = 0
        failures = []
        for table in tables:
            for case in clitest.load(table):
                # The debugger's cases of the other tables (the planted bugs'
                # sessions): the page has the debugger, the command line not.
                if (os.path.basename(table), case.name) in NOT_APPLICABLE or "--debug" in case.args:
                    continue
                faults = clitest.run(case, NODE_BIN)
                ran += 1
                if faults:
                    failures.append(f"{os.path.basename(table)}: {case.name}\n" + "\n".join(faults))
        self.assertGreater(ran, 0)
        self.assertEqual(failures, [], "\n".join(failures))

    def test_the_report_checks(self):
        tests = [test for test in unittest.defaultTestLoader.loadTestsFromModule(report_check)
                 for test in test
                 if test.id().split(".", 1)[1] not in REPORT_NOT_APPLICABLE]
        report_check.BIN = NODE_BIN
        result = unittest.TextTestRunner(stream=open(os.devnull, "w")).run(unittest.TestSuite(tests))
        self.assertGreater(result.testsRun, 0)
        self.assertEqual([(str(t), text) for t, text in result.failures + result.errors], [])

    def test_debug_is_not_in_this_build(self):
        self.assertEqual(web(["--debug", "p.s"]),
                         (1, b"", b"tarvo: --debug is not in this build: open index.html\n"))


# Draws of every kind, their values in full.
DRAWS = b"init @0\nld r2 #1\nld r3 #6\nrand f1\nrand r1\nrand r4 r2 r3\n" \
        b"emit f1\nemit r1\nemit r4\nreturn\n"


class SideBySide(unittest.TestCase):
    def test_seeds_near_multiples_of_2_to_the_32(self):
        seeds = [k * 2**32 + d for k in (1, 2, 3, 2**31, 2**32 - 1) for d in (-2, -1, 0, 1, 2)]
        seeds += [0, 1, 2**64 - 2]  # the last two replications wrap to 0 and 1
        for seed in seeds:
            args = ["-s", str(seed), "-repl", "4", "-precision", "17", "-"]
            self.assertEqual(web(args, DRAWS), native(args, DRAWS), f"seed {seed}")

    def test_the_text_of_many_doubles(self):
        # Random bit patterns, whole numbers past 2^53, powers of two and
        # quotients: each loaded and squared, every write in the trace and
        # the last ones in the report, in programs that fit in memory.
        rng = random.Random(35)
        values = []
        for _ in range(3000):
            v = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if v == v and abs(v) != float("inf"):
                values.append(v)
        values += [float(2**53 + rng.getrandbits(40)) for _ in range(500)]
        values += [2.0**e for e in range(-1074, 1024, 3)]
        values += [rng.randrange(10**8) / rng.randrange(1, 10**4) for _ in range(1000)]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "doubles.s")
            for start in range(0, len(values), 900):
                lines = ["init @0"]
                for v in values[start:start + 900]:
                    lines += [f"ld f1 #{v!r}", "mul f2 f1 f1"]
                with open(path, "w") as f:
                    f.write("\n".join(lines + ["return"]) + "\n")
                args = ["--trace", "-", "--report", "-", path]
                result = web(args)
                self.assertEqual(result, native(args))
                self.assertEqual(result[0], 0, result[2][-500:])


def main():
    global WEB, BIN, NODE_BIN
    WEB, BIN = (os.path.abspath(a) for a in sys.argv[1:3])
    cli = os.path.join(WEB, "tarvo-cli.js")
    if not os.path.exists(cli) or shutil.which("node") is None:
        print(f"skipped: no {cli} (cmake --build build --target web) or no node")
        return 77
    with tempfile.TemporaryDirectory(prefix="tarvo-web-") as d:
        NODE_BIN = d
        with open(os.path.join(d, "tarvo"), "w") as f:
            f.write(f'#!/bin/sh\nexec node "{cli}" "$@"\n')
        os.chmod(os.path.join(d, "tarvo"), 0o755)
        program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

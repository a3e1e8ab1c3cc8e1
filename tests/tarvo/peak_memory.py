#!/usr/bin/env python3
"""tarvo's peak memory on programs with one token of 100 MiB: at most 2.5
times the token plus 32 MiB for a plain run, plus the program's size with
the options that keep its source. The peak is the resident size that
wait4() reports for tarvo's own process.

    peak_memory.py BINDIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

BIN = None
MiB = 1 << 20
TOKEN = 100 * MiB


def peak(args, program):
    """tarvo's status and peak resident size in bytes on `program`."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "p.s")
        with open(path, "w") as f:
            f.write(program)
        p = subprocess.Popen([os.path.join(BIN, "tarvo")] + args + [path],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        return p.returncode, usage.ru_maxrss * 1024


# (what, the program around its token, status); the token is TOKEN bytes
# of one character. String data does not fit in memory: an error once read.
PROGRAMS = [
    ("a label name", ("init @0\nlabel @0 ", "n", "\nreturn\n"), 0),
    ("a function signature", ("init @0\nfunction ", "g", "/i//i\nreturn\n"), 0),
    ("string data", ("data @400 :", "a", ":\ninit @0\nreturn\n"), 1),
    ("a negative number", ("init @0\nld r1 #-", "0", "42\nreturn\n"), 0),
    ("a float", ("init @0\nld f1 #1.", "0", "\nreturn\n"), 0),
    ("a register", ("init @0\nld r", "0", "1 #3\nreturn\n"), 0),
]


def program(parts):
    before, char, after = parts
    return before + char * TOKEN + after


class Peak(unittest.TestCase):
    def test_a_plain_run(self):
        for what, parts, status in PROGRAMS:
            with self.subTest(token=what):
                got, rss = peak([], program(parts))
                self.assertEqual(got, status)
                self.assertLessEqual(rss, 2.5 * TOKEN + 32 * MiB, f"{rss / MiB:.0f} MiB")

    def test_the_listing_keeps_each_token_whole(self):
        for what, parts, _ in PROGRAMS[:3:2]:
            with self.subTest(token=what):
                got, rss = peak(["-l"], program(parts))
                self.assertEqual(got, 0)
                self.assertLessEqual(rss, 2.5 * TOKEN + 32 * MiB, f"{rss / MiB:.0f} MiB")

    def test_the_options_that_keep_the_source(self):
        for what, parts, status in PROGRAMS[:3:2]:
            for option in ("--profile", "--trace"):
                with self.subTest(token=what, option=option):
                    text = program(parts)
                    got, rss = peak([option, "/dev/null"], text)
                    self.assertEqual(got, status)
                    self.assertLessEqual(rss, 2.5 * TOKEN + 32 * MiB + len(text),
                                         f"{rss / MiB:.0f} MiB")


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main()

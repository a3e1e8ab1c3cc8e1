#!/usr/bin/env python3
"""gradekit's command line, in the process: the usage and help texts as
they stand, byte for byte; every usage error's message and status; and the
table of output formats, which the parser, the texts, the standard-output
check and the writing of outputs all read, so that a format is one row.

    test_cli.py (imports gradekit from the source tree)
"""
import contextlib
import io
import os
import shutil
import sys
import tempfile
import types
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "gradekit"))
from gradekit import cli, formats  # noqa: E402
from gradekit.errors import Trouble  # noqa: E402
from gradekit.rows import Outcome, Row  # noqa: E402

USAGE = """\
usage: gradekit [options] [SUBMISSION...]
       gradekit [options] --roster FILE
       gradekit [options] --one SUBMISSION
       gradekit --list [--roster FILE | SUBMISSION...]
       gradekit [--csv FILE] [--gradebook FILE] [--junit FILE]
                [--gradescope FILE] [--html FILE] [--compare FILE]
                [--expect SUBMISSION... | --expect-from FILE | --roster FILE]
                --merge ROWS...
"""

HELP = USAGE + """
Grades each SUBMISSION folder (default: every folder in submissions/ but
hidden ones and __MACOSX) against the tests of the reference folder and
prints one row per submission and test, each with its verdict, then a
summary line. A test's settings in reference/gradekit.toml win over these
options, which win over its [defaults].

 -j JOBS            grade up to JOBS submissions at the same time (default: CPUs)
 -t SECONDS         wall-clock limit of one program run, a safety net
                    (default 10)
 --max-steps N      step limit of one tarvo run (default 100000000)
 --max-output BYTES output limit of one tarvo run (default 1048576)
 -b BINDIR          take tarvo, fendra, vostel, kelvast and dolvek from BINDIR
                    (default: beside gradekit, else from PATH)
 -r REFDIR          reference folder (default: reference)
 --roster FILE      the class, a name a line: grade the folders of
                    submissions/; a name with no folder there gets rows of
                    no submission
 --sandbox KIND     where the students' compilers of [compile] run:
                    bubblewrap or none, over the setting sandbox
 -o OUTDIR          keep every run's output, errors and diff in OUTDIR/SUBMISSION/
                    for the students (hidden tests leave nothing there), and
                    the rows of the run in OUTDIR/.gradekit/rows.csv
 --rows FILE        write each submission's rows to FILE as soon as it is graded
 --resume           grade only the submissions that the rows file (--rows or
                    -o) does not hold yet, then write every output from all
                    its rows
 --csv FILE         write every row, reasons whole, as CSV
 --gradebook FILE   write the gradebook: a row per submission, points by test
 --junit FILE       write JUnit XML: a testsuite per submission
 --gradescope FILE  write the results.json of one submission
 --output-size BYTES
                    longest output of a test in results.json (default 10240)
 --html FILE        write the class report: a page with charts and the table
                    (FILE - is standard output; the table then goes to
                    standard error)
 --progress         show progress on standard error even when it is not a
                    terminal
 --one SUBMISSION   grade one submission and write its rows as CSV on standard
                    output (or to --csv FILE): what each job of a distributed
                    run does
 --list             write the submission folders that would be graded, one a
                    line: the list of a distributed run
 --merge ROWS...    read the rows that --one jobs wrote and print the table
                    and outputs of the whole run (the tests' settings from the
                    reference folder, when there is one)
 --expect SUBMISSION...
                    with --merge: the submissions that must have rows
                    (folders or names), so that a job that failed is reported
 --expect-from FILE with --merge: the same, one a line (what --list writes)
 --compare FILE     after grading or merging, say on standard error which rows
                    changed since FILE, the CSV of an earlier run
 -h, --help         this text

Exit status: 0 when every test passed, 1 when a test failed, 2 when grading
itself went wrong (a usage error, a bad setting, a missing program, a
sandbox that cannot start, a grader error, a job that did not finish, an
output that could not be written), 128 and the signal's number when
interrupted (130 for Ctrl-C).
"""


def run(argv):
    """(status, stdout, stderr) of parsing ARGV; status None when it parsed."""
    out, err = io.StringIO(), io.StringIO()
    status = None
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            cli.parse_args(argv)
        except SystemExit as e:
            status = e.code
    return status, out.getvalue(), err.getvalue()


class Texts(unittest.TestCase):
    def test_help(self):
        for option in ("--help", "-h", "--he"):
            with self.subTest(option):
                self.assertEqual(run([option, "--frobnicate"]), (0, HELP, ""))

    def test_usage_errors(self):
        cases = [
            (["--frob"], "unrecognized arguments: --frob"),
            (["--h"], "ambiguous option: --h could match --help, --html"),
            (["--o", "x"], "ambiguous option: --o could match --output-size, --one"),
            (["--m"], "ambiguous option: --m could match --max-steps, --max-output, --merge"),
            (["--ex", "a"], "ambiguous option: --ex could match --expect, --expect-from"),
            (["--ro", "r"], "ambiguous option: --ro could match --roster, --rows"),
            (["--one"], "argument --one: expected one argument"),
            (["--expect"], "argument --expect: expected at least one argument"),
            (["-j", "0"], "argument -j: must be a positive number: '0'"),
            (["-j", "+1"], "argument -j: must be a positive number: '+1'"),
            (["-t", "nan"], "argument -t: must be a positive number of seconds: 'nan'"),
            (["-t", "inf"], "argument -t: must be a positive number of seconds: 'inf'"),
            (["--max-steps", "0"], "argument --max-steps: must be a positive number: '0'"),
            (["--max-output", "18446744073709551616"],
             "argument --max-output: must be at most 18446744073709551615, as tarvo takes "
             "it: '18446744073709551616'"),
            (["--output-size", "12x"], "argument --output-size: must be a positive number: '12x'"),
            (["--sandbox", "docker"], "argument --sandbox: must be bubblewrap or none: 'docker'"),
            (["--one", "a", "--list"], "--one and --list do not go together"),
            (["--mer", "r", "--one", "x"], "--one and --merge do not go together"),
            (["--list", "--merge", "r"], "--list and --merge do not go together"),
            (["--expect-from", "f", "a"], "--expect and --expect-from go with --merge"),
            (["--merge"], "--merge needs files of rows"),
            (["--one", "a", "b"], "--one grades one submission: 'b' is one too many"),
            (["--one", "a", "--rows", "r"],
             "--rows goes with a grading of many on this machine, not with --one"),
            (["--merge", "r", "--resume"],
             "--resume goes with a grading of many on this machine, not with --merge"),
            (["--rows", "-"], "--rows needs a file, which --resume can read again"),
            (["--resume"], "--resume continues the rows file of --rows FILE or -o OUTDIR: give one"),
            (["--csv", "-", "--html", "-"], "--csv and --html both go to standard output"),
            (["--gradescope", "-", "--junit", "-"], "--junit and --gradescope both go to standard output"),
            # The rows of --one go to standard output unless --csv names a file.
            (["--one", "a", "--junit", "-"], "--csv and --junit both go to standard output"),
            # The roster names the class: no submission is given with it.
            (["--roster", "r", "--one", "a"], "--one and --roster do not go together"),
            (["--roster", "r", "submissions/a"],
             "--roster grades the class in submissions/: 'submissions/a' is one too many"),
            (["--list", "--roster", "r", "a"],
             "--roster grades the class in submissions/: 'a' is one too many"),
            (["--merge", "rows", "--roster", "r", "--expect", "a"],
             "--roster and --expect do not go together"),
            (["--merge", "--roster", "r", "--expect-from", "l"],
             "--roster and --expect-from do not go together"),
            (["--compare", "-", "a"], "--compare needs a file, which it reads twice: not "
                                      "standard input"),
            (["--compare", "old.csv", "--one", "a"],
             "--compare goes with a grading or a merge, not with --one"),
            (["--compare", "old.csv", "--list"],
             "--compare goes with a grading or a merge, not with --list"),
        ]
        for argv, message in cases:
            with self.subTest(" ".join(argv)):
                self.assertEqual(run(argv), (2, "", USAGE + "gradekit: " + message + "\n"))

    def test_one_writes_its_rows_to_standard_output_unless_csv_names_a_file(self):
        self.assertEqual(cli.parse_args(["--one", "a"]).csv, "-")
        self.assertEqual(cli.parse_args(["--one", "a", "--csv", "c"]).csv, "c")
        self.assertEqual(cli.parse_args(["--one", "a", "--csv", "c", "--html", "-"]).html, "-")
        self.assertIsNone(cli.parse_args(["a"]).csv)


def fake_rows(*submissions):
    return [Row(s, "t", 1, Outcome("pass")) for s in submissions]


class OneRowPerFormat(unittest.TestCase):
    """A format added to the table, with its module, is taken by the parser,
    shown by the usage and the help, held to standard output once, to one
    submission when it says so, and written with the others."""

    def setUp(self):
        self.written = []
        module = types.ModuleType("gradekit.fake_format")
        module.write = lambda rows, path, settings, args: self.written.append(
            (path, [r.submission for r in rows], args.fake_level))
        patcher = mock.patch.dict(sys.modules, {"gradekit.fake_format": module})
        patcher.start()
        self.addCleanup(patcher.stop)
        fake = formats.Format("--fake", ("write a fake of one submission",), "fake_format",
                              one_submission=True,
                              options=(formats.Option(("--fake-level",), "N", ("how fake",),
                                                      type=int, default=3),))
        table = mock.patch.object(formats, "FORMATS", formats.FORMATS + (fake,))
        table.start()
        self.addCleanup(table.stop)
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_parser_usage_and_help(self):
        args = cli.parse_args(["--fake", "f.txt", "--fake-level", "5", "s"])
        self.assertEqual((args.fake, args.fake_level), ("f.txt", 5))
        self.assertTrue(cli.usage().endswith(
            "       gradekit [--csv FILE] [--gradebook FILE] [--junit FILE]\n"
            "                [--gradescope FILE] [--html FILE] [--fake FILE]\n"
            "                [--compare FILE]\n"
            "                [--expect SUBMISSION... | --expect-from FILE | --roster FILE]\n"
            "                --merge ROWS...\n"),
            cli.usage())
        self.assertIn(" --html FILE        write the class report: a page with charts and the "
                      "table\n"
                      " --fake FILE        write a fake of one submission\n"
                      " --fake-level N     how fake\n"
                      "                    (FILE - is standard output; the table then goes to\n",
                      cli.help_text())
        status, _, err = run(["--fake", "-", "--csv", "-"])
        self.assertEqual(err.splitlines()[-1], "gradekit: --csv and --fake both go to standard output")

    def test_written_with_the_others_for_one_submission_only(self):
        csv = os.path.join(self.dir, "g.csv")
        args = cli.parse_args(["--csv", csv, "--fake", "f.txt"])
        table = io.StringIO()
        with contextlib.redirect_stdout(table):
            formats.write_outputs(fake_rows("alice"), args, {})
        self.assertEqual(self.written, [("f.txt", ["alice"], 3)])
        self.assertTrue(os.path.isfile(csv))
        self.assertTrue(table.getvalue().endswith("1 of 1 tests passed\n"))
        # Rows of two: the other outputs and the table are still written.
        os.unlink(csv)
        with contextlib.redirect_stdout(io.StringIO()), \
                self.assertRaises(Trouble) as e:
            formats.write_outputs(fake_rows("alice", "bob"), args, {})
        self.assertEqual(e.exception.args, ("--fake writes the results of one submission, not 2",))
        self.assertTrue(os.path.isfile(csv))
        with self.assertRaises(Trouble):
            formats.check_submissions(args, 2)
        formats.check_submissions(cli.parse_args(["--csv", csv]), 2)

    def test_a_format_that_needs_a_file(self):
        with mock.patch.object(formats.FORMATS[-1], "stdout", False):
            status, _, err = run(["--fake", "-"])
        self.assertEqual((status, err.splitlines()[-1]),
                         (2, "gradekit: --fake needs a file: it cannot go to standard output"))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""gradekit's outputs, read back with real parsers (csv, json, ElementTree),
against its table; its limits; its merges; its progress line; its errors;
what hostile submissions, a careless grader and an interrupt do to it.

    test_gradekit.py BINDIR EXAMPLEDIR
"""
import csv
import fcntl
import io
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import xml.etree.ElementTree as ET

BIN = EXAMPLES = None

# A reason with a comma, quotes, <, &, a non-ASCII character and a byte that
# is not UTF-8 (written as \xff), in the expected values.
ODD_VALUE = b'a,"b" <c> & \xc3\xa9 \xff'
ODD_VALUE_TEXT = 'a,"b" <c> & \u00e9 \\xff'
# A submission's name with the same kinds of characters.
ODD_NAME = 'x,"q" <&>\u00e9'


def program(*lines):
    return "".join(line + "\n" for line in ("function main/i//", "init @0") + lines)


EMIT_1_2_4 = program("ld r1 #1", "emit r1", "ld r2 #2", "emit r2", "ld r3 #4", "emit r3",
                     "return")
DIV_BY_ZERO = program("ld r1 #4", "ld r2 #0", "div r3 r1 r2", "emit r3", "return")
LOOP = program("ld r1 #0", "ld r2 #1", "label @8 loop", "add r1 r1 r2", "ifnz r2 @8", "return")
EMIT_LOOP = program("ld r1 #7", "ld r2 #1", "label @8 loop", "emit r1", "ifnz r2 @8", "return")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def gradekit(*args, cwd=None, stderr=subprocess.PIPE, stdout=subprocess.PIPE, **kw):
    return subprocess.run([os.path.join(BIN, "gradekit")] + list(args), cwd=cwd,
                          stdout=stdout, stderr=stderr, timeout=120, **kw)


def rows_file(path, submissions, tests=("mean", "scanner", "sum")):
    """The rows of a run of SUBMISSIONS (a number) as --one jobs write them,
    a third of them failing a test."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(["submission", "test", "result", "detail", "points", "stopped_by",
                    "tarvo_status", "steps", "seconds"])
        for i in range(submissions):
            for t in tests:
                fail = i % 3 == 0 and t == tests[-1]
                w.writerow(["s%05d" % i, t, "fail" if fail else "pass",
                            "value 1 is 45, expected 55" if fail else "", 1, "", 0, "", "0.018"])


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def table_rows(stdout, rows):
    """(result, verdict, detail) of each line of the text table, which must be
    that of the row of the CSV in the same place; and the summary line."""
    lines = stdout.decode().splitlines()
    assert lines[0] == "submission  test     result verdict       detail", lines[0]
    assert len(lines) == len(rows) + 2, lines
    got = []
    for line, r in zip(lines[1:-1], rows):
        head = "%-11s %-8s " % (r["submission"], r["test"])
        assert line.startswith(head), (line, head)
        rest = line[len(head):]
        got.append((rest[:6].strip(), rest[7:20].strip(), rest[21:]))
    return got, lines[-1]


class Fixture(unittest.TestCase):
    """A reference folder with a program test whose expected values hold odd
    characters, one whose run fails at run time, and a table test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)
        ref = os.path.join(self.dir, "reference")
        write(os.path.join(ref, "values.expected"), b"1\n" + ODD_VALUE + b"\n3\n")
        write(os.path.join(ref, "values.points"), "2.5\n")
        write(os.path.join(ref, "div.expected"), "1\n")
        shutil.copy(os.path.join(EXAMPLES, "reference", "scanner.tt"), ref)
        write(os.path.join(ref, "scanner.points"), "3")
        self.odd = os.path.join(self.dir, "submissions", ODD_NAME)
        write(os.path.join(self.odd, "values.s"), EMIT_1_2_4)
        write(os.path.join(self.odd, "div.s"), DIV_BY_ZERO)
        shutil.copy(os.path.join(EXAMPLES, "submissions", "alice", "scanner.tt"), self.odd)
        self.empty = os.path.join(self.dir, "submissions", "empty")
        os.makedirs(self.empty)

    def path(self, name):
        return os.path.join(self.dir, name)


class Outputs(Fixture):
    def test_csv_junit_and_table_agree_with_whole_reasons(self):
        p = gradekit("--csv", self.path("g.csv"), "--junit", self.path("g.xml"), cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(p.stderr, b"")
        rows = read_csv(self.path("g.csv"))
        table, summary = table_rows(p.stdout, rows)
        self.assertEqual(summary, "1 of 6 tests passed")
        # The columns of old, then the new ones after them.
        self.assertEqual(list(rows[0]), ["submission", "test", "result", "detail", "points",
                                         "stopped_by", "tarvo_status", "steps", "seconds",
                                         "verdict", "steps_ratio"])
        self.assertEqual([(r["submission"], r["test"], r["result"], r["verdict"]) for r in rows], [
            ("empty", "div", "fail", "missing file"), ("empty", "scanner", "fail", "missing file"),
            ("empty", "values", "fail", "missing file"),
            (ODD_NAME, "div", "fail", "runtime error"), (ODD_NAME, "scanner", "pass", "pass"),
            (ODD_NAME, "values", "fail", "wrong output")])
        self.assertEqual([t[:2] for t in table],
                         [(r["result"].replace("fail", "FAIL"), r["verdict"]) for r in rows])
        detail = {(r["submission"], r["test"]): r["detail"] for r in rows}
        self.assertEqual(detail["empty", "div"], "no div.s")
        self.assertEqual(detail["empty", "scanner"], "no scanner.tt")
        self.assertEqual(detail[ODD_NAME, "values"],
                         "value 2 is 2, expected %s (2 of 3 values differ)" % ODD_VALUE_TEXT)
        div = detail[ODD_NAME, "div"].split("\n")
        self.assertEqual(div[0], "tarvo status 2: emulation time error: line 5 opcode 31")
        self.assertRegex(div[1], r"^div\.s:5:integer division by zero \(.*\)$")
        self.assertEqual(len(div), 2)
        self.assertEqual(rows[3]["tarvo_status"], "2")
        self.assertEqual(rows[4]["points"], "3")
        self.assertEqual(rows[5]["points"], "2.5")
        # The table shows a reason on one line, cut to 100 characters.
        for (result, verdict, shown), r in zip(table, rows):
            whole = "; ".join(r["detail"].split("\n"))
            self.assertEqual(shown, whole if len(whole) <= 100 else whole[:97] + "...")
        self.assertTrue(table[3][2].startswith(
            "tarvo status 2: emulation time error: line 5 opcode 31; div.s:5:integer division"))

        suites = ET.parse(self.path("g.xml")).getroot()
        self.assertEqual(suites.tag, "testsuites")
        self.assertEqual((suites.get("tests"), suites.get("failures"), suites.get("errors")),
                         ("6", "5", "0"))
        got = []
        for suite in suites.findall("testsuite"):
            for case in suite.findall("testcase"):
                failure = case.find("failure")
                got.append((suite.get("name"), case.get("name"),
                            "pass" if failure is None else "fail",
                            "" if failure is None else failure.text,
                            "pass" if failure is None else failure.get("type")))
                if failure is not None:
                    self.assertEqual(failure.get("message"), failure.text.split("\n")[0])
        self.assertEqual(got, [(r["submission"], r["test"], r["result"], r["detail"],
                                r["verdict"]) for r in rows])

    def test_gradescope_results_of_one_submission(self):
        p = gradekit("--gradescope", self.path("results.json"), "-o", self.path("keep"),
                     self.odd, cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        with open(self.path("results.json"), encoding="utf-8") as f:
            results = json.load(f)
        tests = {t["name"]: t for t in results["tests"]}
        self.assertEqual(sorted(tests), ["div", "scanner", "values"])
        self.assertEqual((tests["scanner"]["score"], tests["scanner"]["max_score"],
                          tests["scanner"]["status"]), (3, 3, "passed"))
        self.assertEqual((tests["values"]["score"], tests["values"]["max_score"],
                          tests["values"]["status"]), (0, 2.5, "failed"))
        self.assertEqual(tests["div"]["max_score"], 1)
        self.assertEqual(tests["values"]["output"],
                         "value 2 is 2, expected %s (2 of 3 values differ)" % ODD_VALUE_TEXT)
        # What students read holds no place in tarvo's sources (the CSV and
        # JUnit, for staff, keep it); nor do the files kept for them.
        self.assertEqual(tests["div"]["output"].split("\n"), [
            "tarvo status 2: emulation time error: line 5 opcode 31",
            "div.s:5:integer division by zero"])
        with open(os.path.join(self.path("keep"), ODD_NAME, "div.err"), "rb") as f:
            self.assertEqual(f.read().split(b"\n")[1], b"div.s:5:integer division by zero")
        self.assertEqual(results["score"], 3)
        # More than one submission: trouble.
        p = gradekit("--gradescope", self.path("r2.json"), cwd=self.dir)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"one submission", p.stderr)

    def test_merge_of_one_jobs(self):
        full = gradekit("--csv", self.path("full.csv"), cwd=self.dir)
        # Two jobs' rows in one stream, as GNU parallel gathers them.
        with open(self.path("rows.csv"), "wb") as f:
            for sub in (self.odd, self.empty):
                p = gradekit("--one", sub, cwd=self.dir)
                self.assertEqual(p.returncode, 1, p.stderr)
                f.write(p.stdout)
        merged = gradekit("--csv", self.path("merged.csv"), "--junit", self.path("m.xml"),
                          "--merge", self.path("rows.csv"))
        self.assertEqual((merged.returncode, merged.stdout), (1, full.stdout))
        strip = [{k: v for k, v in r.items() if k != "seconds"}
                 for r in read_csv(self.path("full.csv"))]
        self.assertEqual([{k: v for k, v in r.items() if k != "seconds"}
                          for r in read_csv(self.path("merged.csv"))], strip)
        ET.parse(self.path("m.xml"))

        # Rows that are not those of a whole run are trouble, with a reason.
        with open(self.path("rows.csv"), encoding="utf-8", newline="") as f:
            lines = f.read().splitlines(keepends=True)
        header = lines[0]
        cases = [
            ("twice", [self.path("rows.csv"), self.path("rows.csv")], b"graded twice"),
            ("a row missing", "".join(lines[:-1]), b"has no row for values"),
            ("not rows", "name,mark\nalice,3\n", b"not a file of rows"),
            ("empty", "", b"no rows"),
            ("bad result", header + '"a","t","maybe","",1,,,,0,pass,\n', b"neither pass nor fail"),
            ("bad verdict", header + '"a","t","fail","",1,,,,0,slow,\n',
             b"verdict 'slow' is not one of gradekit's"),
            ("verdict against result", header + '"a","t","fail","",1,,,,0,pass,\n',
             b"result fail and verdict pass do not go together"),
            ("short row", header + "a,t,pass\n", b"3 fields, the header has 11"),
            ("missing file", [self.path("nowhere.csv")], b"cannot read"),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                if isinstance(content, list):
                    files = content
                else:
                    files = [self.path("case.csv")]
                    write(files[0], content)
                p = gradekit("--merge", *files)
                self.assertEqual(p.returncode, 2, p.stdout)
                self.assertIn(message, p.stderr)

    def test_merge_expects_the_submissions_of_the_run(self):
        # The jobs of a run of odd, empty and typo, whose folder is missing:
        # its job fails and writes no rows.
        with open(self.path("rows.csv"), "wb") as f:
            for sub in (self.odd, self.empty, "submissions/typo"):
                f.write(gradekit("--one", sub, cwd=self.dir).stdout)
        write(self.path("list"), "%s\nsubmissions/empty\nsubmissions/typo\n" % self.odd)
        full = gradekit(self.odd, self.empty, cwd=self.dir)
        missing = b"gradekit: no rows for typo: did its grading job fail?\n"
        rows = self.path("rows.csv")
        cases = [
            # options, exit status, standard error
            (["--merge", rows, "--expect", self.odd, "submissions/empty", "submissions/typo"],
             2, missing),
            (["--expect", "typo", "empty", ODD_NAME, "--merge", rows], 2, missing),
            (["--expect-from", self.path("list"), "--merge", rows], 2, missing),
            (["--expect", "typo", "--merge"], 2,
             b"gradekit: no rows for typo: did its grading job fail?\n"),
            (["--expect", "empty", "--merge", rows], 2,
             ("gradekit: rows for %s, which is not an expected submission\n" % ODD_NAME).encode()),
            (["--expect", "empty", ODD_NAME, "--merge", rows], 1, b""),
        ]
        for args, status, err in cases:
            with self.subTest(" ".join(args)):
                p = gradekit(*args, cwd=self.dir)
                self.assertEqual((p.returncode, p.stderr), (status, err))
                self.assertEqual(p.stdout, full.stdout if status == 1 else b"")

    def test_progress(self):
        # Not a terminal: nothing, unless --progress asks.
        p = gradekit(cwd=self.dir)
        self.assertEqual(p.stderr, b"")
        p = gradekit("--progress", "-j", "1", cwd=self.dir)
        lines = p.stderr.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"^graded 1 of 2 submissions, 1 with failures, about \d+ s left$")
        self.assertEqual(lines[1], "graded 2 of 2 submissions, 2 with failures")
        # A terminal: one line, updated in place and erased before the table.
        master, slave = pty.openpty()
        try:
            p = gradekit("-j", "1", cwd=self.dir, stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            os.close(master)
        self.assertEqual(p.returncode, 1)
        self.assertNotIn(b"\n", seen)
        self.assertIn(b"\rgraded 1 of 2 submissions, 1 with failures, about", seen)
        self.assertIn(b"\rgraded 2 of 2 submissions, 2 with failures\x1b[K", seen)
        self.assertTrue(seen.endswith(b"\r\x1b[K"), seen)


class Limits(unittest.TestCase):
    """A run stopped by a limit fails with the limit and the line; the wall
    clock is only a safety net."""

    def test_limits(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        write(os.path.join(d, "reference", "p.expected"), "7\n")
        cases = [
            # name, program, options, detail, stopped_by, steps, tarvo status
            ("steps", LOOP, ["--max-steps", "1000"],
             "step limit of 1000 instructions reached at line 6", "steps", "1000", "3"),
            ("output", EMIT_LOOP, ["--max-output", "100"],
             "output limit of 100 bytes reached at line 6", "output", "25", "3"),
            ("wall clock", LOOP, ["--max-steps", "1000000000000000", "-t", "0.5"],
             "timeout after 0.5 s", "time", "", ""),
        ]
        for name, source, options, detail, stopped_by, steps, status in cases:
            with self.subTest(name):
                write(os.path.join(d, "s", "p.s"), source)
                csvfile = os.path.join(d, "g.csv")
                p = gradekit(*options, "--csv", csvfile, "s", cwd=d)
                self.assertEqual(p.returncode, 1, p.stderr)
                [row] = read_csv(csvfile)
                self.assertEqual((row["result"], row["detail"], row["stopped_by"], row["steps"],
                                  row["tarvo_status"]),
                                 ("fail", detail, stopped_by, steps, status))
                self.assertIn(detail, p.stdout.decode())


class Trouble(unittest.TestCase):
    """Grading that goes wrong is status 2, with a message."""

    def test_trouble(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        write(os.path.join(d, "reference", "p.expected"), "1\n")
        write(os.path.join(d, "bad", "p.expected"), "1\n")
        write(os.path.join(d, "bad", "p.kelvast"), "Q9\n")
        write(os.path.join(d, "badpoints", "p.expected"), "1\n")
        write(os.path.join(d, "badpoints", "p.points"), "many\n")
        write(os.path.join(d, "s", "p.s"), program("ld r1 #1", "emit r1", "return"))
        write(os.path.join(d, "t", "s", "p.s"), "")
        cases = [
            (["-j", "0", "s"], b"-j: must be a positive number"),
            (["--max-steps", "x", "s"], b"--max-steps: must be a positive number"),
            # A limit that tarvo would refuse, failing every student.
            (["--max-steps", "99999999999999999999999", "s"],
             b"--max-steps: must be at most 18446744073709551615, as tarvo takes it"),
            (["--max-output", "18446744073709551616", "s"],
             b"--max-output: must be at most 18446744073709551615, as tarvo takes it"),
            (["--expect", "s", "s"], b"--expect and --expect-from go with --merge"),
            (["--one", "s", "--junit", "-"], b"--csv and --junit both go to standard output"),
            (["-t", "-1", "s"], b"-t: must be a positive number of seconds"),
            (["--frobnicate"], b"unrecognized arguments"),
            (["--one", "s", "t"], b"one too many"),
            (["--merge"], b"--merge needs files of rows"),
            (["nowhere"], b"no submission folder 'nowhere'"),
            (["s", "t/s"], b"two submissions named s"),
            (["-r", "none", "s"], b"no reference folder"),
            (["-r", "bad", "s"], b"kelvast Q9 on p's output: invalid format 'Q9'"),
            (["-r", "badpoints", "s"], b"is not a number: 'many'"),
            (["-b", "nowhere", "s"], b"cannot find the program tarvo in nowhere"),
            (["--csv", "no/such/folder/g.csv", "s"], b"cannot write 'no/such/folder/g.csv'"),
        ]
        for args, message in cases:
            with self.subTest(" ".join(args)):
                p = gradekit(*args, cwd=d)
                self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
                self.assertIn(message, p.stderr)
        # The one submission passes: status 0, with the largest limits too.
        for options in ([], ["--max-steps", "18446744073709551615"],
                        ["--max-output", "18446744073709551615"], ["-t", "1e300"]):
            with self.subTest(" ".join(options)):
                p = gradekit(*options, "s", cwd=d)
                self.assertEqual((p.returncode, p.stderr, p.stdout.decode().splitlines()[-1]),
                                 (0, b"", "1 of 1 tests passed"))


class Hostile(unittest.TestCase):
    """What a student, or an archive of the whole class, can put in
    submissions/: links to files the grader can read, files that are not
    regular, folders that are not students', names that do not fit a line."""

    def setUp(self):
        self.dir = d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        shutil.copytree(os.path.join(EXAMPLES, "reference"), os.path.join(d, "reference"))
        alice = os.path.join(EXAMPLES, "submissions", "alice")
        # submissions/ itself is a link, which is followed.
        cls = os.path.join(d, "class")
        os.symlink(cls, os.path.join(d, "submissions"))
        for name in ("alice", ".git", ".hidden", "__MACOSX"):
            shutil.copytree(alice, os.path.join(cls, name))
        linked = os.path.join(cls, "linked")
        os.makedirs(linked)
        os.symlink(os.path.join(alice, "sum.s"), os.path.join(linked, "sum.s"))
        os.symlink(os.path.join(d, "reference", "mean.expected"), os.path.join(linked, "mean.s"))
        os.symlink(os.path.join(d, "reference", "scanner.tt"), os.path.join(linked, "scanner.tt"))
        odd = os.path.join(cls, "odd")
        os.makedirs(os.path.join(odd, "scanner.tt"))
        os.mkfifo(os.path.join(odd, "sum.s"))
        shutil.copytree(alice, os.path.join(d, "elsewhere"))
        os.symlink(os.path.join(d, "elsewhere"), os.path.join(cls, "aliased"))

    def test_links_and_files_that_are_not_regular(self):
        p = gradekit("-o", "keep", "--csv", "g.csv", cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        details = {(r["submission"], r["test"]): r["detail"]
                   for r in read_csv(os.path.join(self.dir, "g.csv"))}
        self.assertEqual(details, {
            ("aliased", "mean"): "aliased is a symbolic link",
            ("aliased", "scanner"): "aliased is a symbolic link",
            ("aliased", "sum"): "aliased is a symbolic link",
            ("alice", "mean"): "", ("alice", "scanner"): "", ("alice", "sum"): "",
            ("linked", "mean"): "mean.s is a symbolic link",
            ("linked", "scanner"): "scanner.tt is a symbolic link",
            ("linked", "sum"): "sum.s is a symbolic link",
            ("odd", "mean"): "no mean.s",
            ("odd", "scanner"): "scanner.tt is not a regular file",
            ("odd", "sum"): "sum.s is not a regular file",
        })
        # Nothing ran, so nothing of the reference is in the files kept for
        # the student.
        self.assertEqual(os.listdir(os.path.join(self.dir, "keep", "linked")), [])
        # The folders that are not students', with one note.
        self.assertEqual(p.stderr, b"gradekit: not graded, since they are not students' "
                                   b"folders: .git, .hidden, __MACOSX\n")
        p = gradekit("--list", cwd=self.dir)
        self.assertEqual((p.returncode, p.stdout.decode().split()), (0, [
            "submissions/aliased", "submissions/alice", "submissions/linked",
            "submissions/odd"]))
        self.assertIn(b"not students' folders: .git, .hidden, __MACOSX", p.stderr)
        # Named on the command line, such a folder is graded.
        p = gradekit("submissions/.git", "submissions/__MACOSX", cwd=self.dir)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(p.stdout.decode().splitlines()[-1], "6 of 6 tests passed")

    def test_names_that_do_not_fit(self):
        subs = os.path.join(os.fsencode(self.dir), b"submissions")
        newline = b"two\nlines"
        cases = [
            # folders added to submissions/, arguments, message
            ([newline], [],
             b"gradekit: 'submissions/two\\nlines': a submission's name cannot hold a newline\n"),
            ([newline], ["--one", "submissions/two\nlines"],
             b"gradekit: 'submissions/two\\nlines': a submission's name cannot hold a newline\n"),
            ([newline], ["--list"],
             b"gradekit: 'submissions/two\\nlines': a submission's name cannot hold a newline\n"),
            # Not UTF-8, so written \xff, as this one is.
            ([b"\xff", b"\\xff"], [], b"gradekit: two submissions named \\xff: "),
        ]
        for folders, args, message in cases:
            with self.subTest(repr(folders + args)):
                for f in folders:
                    os.mkdir(os.path.join(subs, f))
                try:
                    p = gradekit(*args, cwd=self.dir)
                finally:
                    for f in folders:
                        os.rmdir(os.path.join(subs, f))
                self.assertEqual(p.returncode, 2, p.stdout)
                self.assertEqual(p.stdout, b"")
                self.assertTrue(p.stderr.endswith(message) if message.endswith(b"\n")
                                else message in p.stderr, p.stderr)


class Reference(unittest.TestCase):
    """A reference file that belongs to no test is trouble, not a test that
    is silently not given; blank lines at the end of expected values are
    an editor's."""

    def test_reference_files(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        shutil.copytree(os.path.join(EXAMPLES, "submissions", "alice"), os.path.join(d, "s"))
        with open(os.path.join(EXAMPLES, "reference", "scanner.tt"), "rb") as f:
            table = f.read()
        ref = os.path.join(d, "reference")
        cases = [
            # reference files, exit status, end of standard error or summary
            ({"sum.expected": "55\n", "gone.kelvast": "d\n"}, 2,
             "gone.kelvast' belongs to no test: no gone.expected"),
            ({"scanner.tt": table, "scanner.kelvast": "d\n"}, 2,
             "scanner.kelvast' belongs to no test: no scanner.expected"),
            ({"sum.expected": "55\n", "gone.points": "2\n"}, 2,
             "gone.points' belongs to no test: no gone.expected or gone.tt"),
            ({"sum.expected": "55\n", "notes.txt": "", ".old.kelvast": "d\n",
              ".old.points": "2\n", "scanner.tt": table, "scanner.points": "2\n"}, 0,
             "2 of 2 tests passed"),
            ({"sum.expected": "55\n\n \n"}, 0, "1 of 1 tests passed"),
            ({"sum.expected": "55\r\n\r\n"}, 0, "1 of 1 tests passed"),
        ]
        for files, status, end in cases:
            with self.subTest(sorted(files)):
                shutil.rmtree(ref, ignore_errors=True)
                for name, content in files.items():
                    write(os.path.join(ref, name), content)
                p = gradekit("s", cwd=d)
                self.assertEqual(p.returncode, status, p.stdout + p.stderr)
                if status == 2:
                    self.assertEqual(p.stdout, b"")
                    self.assertTrue(p.stderr.decode().endswith(end + "\n"), p.stderr)
                else:
                    self.assertEqual(p.stdout.decode().splitlines()[-1], end)


class Details(unittest.TestCase):
    """Reasons that tell a student what went wrong, and scores as the points
    are written."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_characters_tarvo_does_not_read(self):
        write(os.path.join(self.dir, "reference", "sum.expected"), "55\n")
        with open(os.path.join(EXAMPLES, "submissions", "alice", "sum.s"), "rb") as f:
            good = f.read()
        unread = "value 1 missing, expected 55; the program holds characters tarvo does not read"
        cases = [
            ("CR LF", good.replace(b"\n", b"\r\n"), unread + " (x0d): CR LF line ends?"),
            ("a dollar", good.replace(b"emit r1", b"emit r1 $"), unread + " ($)"),
            ("UTF-8", good.replace(b"emit r1", b"emit r1 \xc3\xa9"), unread + " (xc3)"),
            ("a syntax error", good.replace(b"\n", b"\r\n").replace(b"#0", b"#0.5"),
             "tarvo status 1: syntax error on line 3 token type floatval\nare you trying to "
             "store an immediate float into an Rx register?; the program holds characters "
             "tarvo does not read (x0d): CR LF line ends?"),
            ("none", good, ""),
        ]
        for name, source, detail in cases:
            with self.subTest(name):
                write(os.path.join(self.dir, "s", "sum.s"), source)
                p = gradekit("--csv", "g.csv", "s", cwd=self.dir)
                self.assertEqual(p.returncode, 1 if detail else 0, p.stderr)
                [row] = read_csv(os.path.join(self.dir, "g.csv"))
                self.assertEqual(row["detail"], detail)

    def test_score_in_the_points_precision(self):
        for name, points in (("a", "0.1"), ("b", "0.2")):
            write(os.path.join(self.dir, "reference", name + ".expected"), "1\n")
            write(os.path.join(self.dir, "reference", name + ".points"), points)
            write(os.path.join(self.dir, "s", name + ".s"), program("ld r1 #1", "emit r1",
                                                                    "return"))
        p = gradekit("--gradescope", "r.json", "s", cwd=self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(self.dir, "r.json"), encoding="utf-8") as f:
            text = f.read()
        self.assertIn('\n  "score": 0.3,\n', text)


class Writes(Fixture):
    """Every output file is written before the table; standard output that
    fails is trouble with a message; a path that is not a regular file is
    written where it is."""

    def setUp(self):
        super().setUp()
        self.rows = self.path("rows.csv")
        p = gradekit("--csv", self.rows, cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.table = p.stdout
        with open(self.rows, "rb") as f:
            self.csv = f.read()

    def merge(self, *options, **kw):
        return gradekit(*options, "--merge", self.rows, cwd=self.dir, **kw)

    def test_standard_output_that_fails(self):
        def broken_pipe():
            r, w = os.pipe()
            os.close(r)
            return w
        cases = [
            # what standard output is, what gradekit says of it
            ("a broken pipe", dict(stdout=broken_pipe()), "Broken pipe"),
            ("full", dict(stdout=os.open("/dev/full", os.O_WRONLY)), "No space left on device"),
            ("closed", dict(preexec_fn=lambda: os.close(1), stdout=None),
             "Bad file descriptor"),
        ]
        for name, how, reason in cases:
            with self.subTest(name):
                for f in ("out.csv", "out.xml"):
                    if os.path.exists(self.path(f)):
                        os.unlink(self.path(f))
                fd = how.get("stdout")
                try:
                    p = self.merge("--csv", "out.csv", "--junit", "out.xml", **how)
                finally:
                    if fd is not None:
                        os.close(fd)
                self.assertEqual((p.returncode, p.stderr),
                                 (2, ("gradekit: standard output: %s\n" % reason).encode()))
                with open(self.path("out.csv"), "rb") as f:
                    self.assertEqual(f.read(), self.csv)
                ET.parse(self.path("out.xml"))
        # The same for the rows of a --one job.
        p = gradekit("--one", self.odd, stdout=os.open("/dev/full", os.O_WRONLY), cwd=self.dir)
        self.assertEqual((p.returncode, p.stderr),
                         (2, b"gradekit: standard output: No space left on device\n"))

    def test_an_output_on_standard_output(self):
        # The CSV on standard output, the table on standard error.
        p = self.merge("--csv", "-")
        self.assertEqual((p.returncode, p.stdout, p.stderr), (1, self.csv, self.table))
        # A file that cannot be written keeps neither the others nor the
        # table from being written.
        p = self.merge("--csv", "no/such/folder/g.csv", "--junit", "g.xml")
        self.assertEqual((p.returncode, p.stdout), (2, self.table))
        self.assertIn(b"gradekit: cannot write 'no/such/folder/g.csv'", p.stderr)
        ET.parse(self.path("g.xml"))

    def test_written_in_place(self):
        # A link stays a link, to the file it names.
        write(self.path("target.csv"), "old")
        os.symlink("target.csv", self.path("link.csv"))
        # A FIFO stays a FIFO, and what reads it gets the XML.
        os.mkfifo(self.path("fifo.xml"))
        reader = os.open(self.path("fifo.xml"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            p = self.merge("--csv", "link.csv", "--junit", "fifo.xml")
            xml = os.read(reader, 1 << 20)
        finally:
            os.close(reader)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertTrue(os.path.islink(self.path("link.csv")))
        with open(self.path("target.csv"), "rb") as f:
            self.assertEqual(f.read(), self.csv)
        self.assertEqual(ET.fromstring(xml).tag, "testsuites")
        self.assertTrue(os.path.exists(self.path("fifo.xml")) and
                        not os.path.isfile(self.path("fifo.xml")))


class Bounds(unittest.TestCase):
    """A hostile program does not make gradekit hold its size, and a merge
    takes time in proportion to its rows."""

    def test_output_read_in_bounded_memory(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        write(os.path.join(d, "reference", "sum.expected"), "55\n")
        # 64 MiB of a character no token matches, which tarvo copies to its
        # standard output, before a correct program. Written a piece at a
        # time: the resident set of a child starts as this process's.
        size = 64 << 20
        write(os.path.join(d, "s", "sum.s"), b"")
        with open(os.path.join(d, "s", "sum.s"), "wb") as out, \
                open(os.path.join(EXAMPLES, "submissions", "alice", "sum.s"), "rb") as f:
            for _ in range(size >> 20):
                out.write(b"$" * (1 << 20))
            out.write(b"\n" + f.read())
        # gradekit's largest resident set in kB, the programs it ran
        # included. A child's count starts from its parent's largest, so a
        # fresh process starts gradekit and measures it.
        measure = ("import os, subprocess, sys\n"
                   "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)\n"
                   "_, status, usage = os.wait4(p.pid, 0)\n"
                   "print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)\n")
        p = subprocess.run([sys.executable, "-c", measure, os.path.join(BIN, "gradekit"),
                            "--csv", "g.csv", "-o", "keep", "s"], cwd=d,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        status, resident = map(int, p.stdout.split())
        self.assertEqual(status, 1, p.stderr)
        # Holding the output would take more than its size (150 MB here);
        # gradekit takes about 20 MB, tarvo 5 MB, more in a sanitizer build.
        self.assertLess(resident, size / 1024, "kB resident")
        [row] = read_csv(os.path.join(d, "g.csv"))
        self.assertEqual(row["detail"], "bad OUTPUT line: error: line 1 too long; the program "
                                        "holds characters tarvo does not read ($)")
        self.assertLessEqual(os.path.getsize(os.path.join(d, "keep", "s", "sum.out")),
                             1048576 + 65536)

    def test_merge_time_in_proportion_to_rows(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        times = {}
        for n in (5000, 20000):
            rows_file(os.path.join(d, "rows.csv"), n)
            # The best of two, since the machine may be busy.
            for _ in range(2):
                start = time.monotonic()
                p = gradekit("--csv", "g.csv", "--junit", "g.xml", "--merge", "rows.csv",
                             cwd=d)
                times[n] = min(times.get(n, 1e9), time.monotonic() - start)
                self.assertEqual(p.returncode, 1, p.stderr)
            self.assertEqual(len(ET.parse(os.path.join(d, "g.xml")).getroot()), n)
        # Four times the rows: about four times the time, not sixteen.
        self.assertLess(times[20000], 8 * times[5000], times)


class Interrupt(unittest.TestCase):
    """Ctrl-C on a terminal ends grading at once: the programs running are
    stopped, and the submissions that finished are written."""

    def test_ctrl_c(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        for t in ("p", "q", "r"):
            write(os.path.join(d, "reference", t + ".expected"), "1\n")
            write(os.path.join(d, "submissions", "a", t + ".s"),
                  program("ld r1 #1", "emit r1", "return"))
            write(os.path.join(d, "submissions", "b", t + ".s"), LOOP)
        looping = os.path.join(d, "submissions", "b")

        def running():
            """The processes that run in b's folder."""
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.readlink("/proc/%s/cwd" % pid) == looping:
                        found.append(pid)
                except OSError:
                    pass
            return found

        master, slave = pty.openpty()

        def on_the_terminal():
            # A session whose controlling terminal is the pty, as a shell
            # runs a program in the foreground.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        # b's programs never stop: the limits are beyond reach.
        p = subprocess.Popen([os.path.join(BIN, "gradekit"), "-j", "1", "-t", "20",
                              "--max-steps", "1000000000000000", "--csv", "g.csv"],
                             cwd=d, stdin=slave, stdout=subprocess.PIPE, stderr=slave,
                             preexec_fn=on_the_terminal)
        os.close(slave)
        seen = b""
        try:
            deadline = time.monotonic() + 60
            while not running() and time.monotonic() < deadline:
                if select.select([master], [], [], 0.05)[0]:
                    seen += os.read(master, 4096)
            self.assertTrue(running(), "b's first program did not start: %r" % seen)
            os.write(master, b"\x03")
            start = time.monotonic()
            out = p.stdout.read()
            p.stdout.close()
            p.wait(timeout=60)
            took = time.monotonic() - start
            while select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            os.close(master)
        self.assertEqual(p.returncode, 130, seen)
        self.assertLess(took, 2)
        self.assertEqual(running(), [])
        self.assertIn(b"gradekit: interrupted: the outputs hold the 1 of 2 submissions graded",
                      seen)
        self.assertEqual(out.decode().splitlines()[-1], "3 of 3 tests passed")
        self.assertEqual([(r["submission"], r["result"]) for r in read_csv(
            os.path.join(d, "g.csv"))], [("a", "pass")] * 3)


if __name__ == "__main__":
    BIN, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

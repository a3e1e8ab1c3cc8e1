#!/usr/bin/env python3
"""gradekit's outputs, read back with real parsers (csv, json, ElementTree, an
HTML parser and headless Chromium), against its table; its verdicts, limits
and settings; the reference programs; its merges; its progress line; its
errors; what hostile submissions, a careless grader and an interrupt do to
it, and how a run resumes; a class graded with its roster, from intake to
the gradebook, the students' feedback and a regrade's changes.

    test_gradekit.py BINDIR EXAMPLEDIR
"""
import csv
import fcntl
import html
import html.parser
import io
import json
import os
import pty
import re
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
import zipfile
import zlib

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
                                         "verdict", "steps_ratio", "fingerprint", "digest"])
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

    def test_junit_names_that_differ_in_a_dot_and_an_underscore(self):
        """Two students whose names differ only in . and _ stay two, in the
        package gradekit, for a CI system that splits a classname at its
        last dot and for one that shows it whole."""
        for name in ("aaron.k", "aaron_k"):
            shutil.copytree(self.odd, self.path(os.path.join("submissions", name)))
        p = gradekit("--junit", "g.xml", "submissions/aaron.k", "submissions/aaron_k",
                     cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        suites = ET.parse(self.path("g.xml")).getroot()
        cases = {}
        for suite in suites.findall("testsuite"):
            for case in suite.findall("testcase"):
                package, _, cls = case.get("classname").rpartition(".")
                self.assertEqual(package, "gradekit")
                self.assertEqual(cls.replace("_2e", ".").replace("_5f", "_"), suite.get("name"))
                cases[case.get("classname"), case.get("name")] = suite.get("name")
        self.assertEqual(sorted({c for c, _ in cases}), ["gradekit.aaron_2ek",
                                                         "gradekit.aaron_5fk"])
        self.assertEqual(len(cases), 2 * 3)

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
        # The fields of the format, each test's verdict among its extra data;
        # no leaderboard entry, since program tests failed.
        self.assertEqual(sorted(results), ["execution_time", "score", "tests"])
        self.assertEqual(sorted(tests["values"]), [
            "extra_data", "max_score", "name", "output", "output_format", "score", "status",
            "visibility"])
        self.assertEqual([(t["output_format"], t["visibility"], t["extra_data"]["verdict"])
                          for t in results["tests"]],
                         [("text", "visible", "runtime error"), ("text", "visible", "pass"),
                          ("text", "visible", "wrong output")])
        # An output cut to --output-size bytes, on a character's boundary:
        # the first byte of é, the 36th, is not kept.
        whole = tests["values"]["output"].encode()
        self.assertEqual(whole[35:37], "\u00e9".encode())
        p = gradekit("--gradescope", self.path("results.json"), "--output-size", "36",
                     self.odd, cwd=self.dir)
        with open(self.path("results.json"), encoding="utf-8") as f:
            cut = {t["name"]: t["output"] for t in json.load(f)["tests"]}
        self.assertEqual(cut["values"], whole[:35].decode() + "\n[\u2026 %d bytes cut]"
                         % (len(whole) - 35))
        self.assertEqual(cut["scanner"], "")
        # More than one submission: trouble.
        p = gradekit("--gradescope", self.path("r2.json"), cwd=self.dir)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"one submission", p.stderr)

    def test_merge_of_one_jobs(self):
        full = gradekit("--csv", self.path("full.csv"), "--gradebook", self.path("gb.csv"),
                        cwd=self.dir)
        # The gradebook: a row per submission, the points earned by test.
        self.assertEqual(records(self.path("gb.csv")), [
            ["submission", "div", "scanner", "values", "score", "max_score"],
            ["empty", "0", "0", "0", "0", "6.5"], [ODD_NAME, "0", "3", "0", "3", "6.5"]])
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
        # The same gradebook from the merge, on standard output.
        merged = gradekit("--gradebook", "-", "--merge", self.path("rows.csv"))
        with open(self.path("gb.csv"), "rb") as f:
            self.assertEqual((merged.returncode, merged.stdout, merged.stderr),
                             (1, f.read(), full.stdout))
        # Rows that a gradekit without verdicts wrote: each gets its verdict
        # from its other columns.
        with open(self.path("old.csv"), "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows(r[:9] for r in records(self.path("rows.csv")))
        merged = gradekit("--merge", self.path("old.csv"))
        self.assertEqual((merged.returncode, merged.stdout), (1, full.stdout))

        # Rows that are not those of a whole run are trouble, with a reason.
        with open(self.path("rows.csv"), encoding="utf-8", newline="") as f:
            lines = f.read().splitlines(keepends=True)
        header = lines[0]
        cases = [
            ("twice", [self.path("rows.csv"), self.path("rows.csv")], b"graded twice"),
            ("a row missing", "".join(lines[:-1]), b"has no row for values"),
            ("not rows", "name,mark\nalice,3\n", b"not a file of rows"),
            ("empty", "", b"no rows"),
            ("bad result", header + '"a","t","maybe","",1,,,,0,pass,,,\n',
             b"neither pass nor fail"),
            ("bad verdict", header + '"a","t","fail","",1,,,,0,slow,,,\n',
             b"verdict 'slow' is not one of gradekit's"),
            ("verdict against result", header + '"a","t","fail","",1,,,,0,pass,,,\n',
             b"result fail and verdict pass do not go together"),
            ("short row", header + "a,t,pass\n", b"3 fields, the header has 13"),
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
            # Nothing at all to merge: no pass of nobody.
            (["--expect-from", self.path("none"), "--merge"], 2,
             b"gradekit: nothing to merge: no rows and no expected submissions\n"),
            (["--merge", self.path("header")], 2,
             b"gradekit: nothing to merge: no rows and no expected submissions\n"),
        ]
        write(self.path("none"), "")
        with open(rows, encoding="utf-8") as f:
            write(self.path("header"), f.readline())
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


def emit(*values):
    """A program that emits each value in one OUTPUT line."""
    return program(*[line for v in values for line in ("ld r1 #%s" % v, "emit r1")], "return")


# A string with a blank, which vostel refuses as an OUTPUT field.
BLANK_STRING = program("data @200 :ax20b:", "ld r1 #0", "ld r2 #3", "emit @200 r1 r2", "return")


def toml(**tables):
    """gradekit.toml with TABLES, each a dictionary of settings."""
    out = []
    for name, settings in tables.items():
        out.append("[%s]" % name.replace("__", "."))
        out += ["%s = %s" % (k, json.dumps(v)) for k, v in settings.items()]
    return "\n".join(out) + "\n"


class Verdicts(unittest.TestCase):
    """One run whose tests end each way there is: the verdict of each row,
    as the table, the CSV and JUnit give it, and the columns that go with
    it. The tests' own settings (reference/gradekit.toml) give their limits."""

    def test_every_verdict(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        ref, sub = os.path.join(d, "reference"), os.path.join(d, "s")
        slow = program("ld r1 #0", "add r1 r1 #1", "add r1 r1 #0", "add r1 r1 #0", "emit r1",
                       "return")
        cases = [
            # test, program (None: no file), verdict, stopped_by, steps, steps_ratio,
            # tarvo status
            ("a_pass", emit(1), "pass", "", "3", "", "0"),
            ("b_wrong", emit(2), "wrong output", "", "3", "", "0"),
            ("c_format", emit(1), "bad format", "", "3", "", "0"),
            ("d_badout", BLANK_STRING, "bad output", "", "4", "", "0"),
            ("e_read", program("ld r1 #0.5", "emit r1", "return"), "read error", "", "0", "",
             "1"),
            ("f_runtime", DIV_BY_ZERO, "runtime error", "", "3", "", "2"),
            ("g_noreturn", program("ld r1 #1", "emit r1"), "no return", "", "2", "", "1"),
            ("h_steps", LOOP, "step limit", "steps", "1000", "", "3"),
            ("i_output", EMIT_LOOP, "output limit", "output", "25", "", "3"),
            ("j_time", LOOP, "time limit", "time", "", "", ""),
            ("k_slow", slow, "too slow", "", "6", "2.00", "0"),
            ("l_fast", emit(1), "pass", "", "3", "1.00", "0"),
            ("m_missing", None, "missing file", "", "", "", ""),
            ("n_table", None, "wrong table", "", "", "", ""),
            ("o_broken", emit(1), "grader error", "", "", "", ""),
        ]
        for name, source, *_ in cases:
            write(os.path.join(ref, name + ".expected"), "1\n")
            if source is not None:
                write(os.path.join(sub, name + ".s"), source)
        os.unlink(os.path.join(ref, "n_table.expected"))
        shutil.copy(os.path.join(EXAMPLES, "reference", "scanner.tt"),
                    os.path.join(ref, "n_table.tt"))
        shutil.copy(os.path.join(EXAMPLES, "submissions", "carol", "scanner.tt"),
                    os.path.join(sub, "n_table.tt"))
        write(os.path.join(ref, "c_format.kelvast"), "F2\n")
        # Reference programs: one of 3 instructions, and one that gives a
        # value other than the expected one.
        write(os.path.join(ref, "k_slow.s"), emit(1))
        write(os.path.join(ref, "l_fast.s"), emit(1))
        write(os.path.join(ref, "o_broken.s"), emit(2))
        write(os.path.join(ref, "gradekit.toml"), toml(
            tests__h_steps={"max_steps": 1000}, tests__i_output={"max_output": 100},
            tests__j_time={"max_steps": 10 ** 15, "time_limit": 0.5},
            tests__k_slow={"max_ratio": 1.5}, tests__l_fast={"max_ratio": 1}))

        p = gradekit("--csv", "g.csv", "--junit", "g.xml", "s", cwd=d)
        # A grader error: the run's status is 2, with a message, and every
        # other test is graded.
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertEqual(p.stderr.decode(), "gradekit: grader error in the test o_broken of s: "
                         "the reference program 'reference/o_broken.s' of o_broken fails its "
                         "test: wrong output: value 1 is 2, expected 1\n")
        rows = read_csv(os.path.join(d, "g.csv"))
        table, summary = table_rows(p.stdout, rows)
        self.assertEqual(summary, "2 of 15 tests passed")
        junit = {c.get("name"): c for c in ET.parse(os.path.join(d, "g.xml")).iter("testcase")}
        for (name, _, verdict, stopped_by, steps, ratio, status), row, shown in zip(
                cases, rows, table):
            with self.subTest(name):
                self.assertEqual(
                    (row["test"], row["verdict"], row["result"], row["stopped_by"], row["steps"],
                     row["steps_ratio"], row["tarvo_status"]),
                    (name, verdict, "pass" if verdict == "pass" else "fail", stopped_by, steps,
                     ratio, status))
                self.assertEqual(shown[1], verdict)
                # JUnit: a grader error is an error, any other failing
                # verdict a failure, its type the verdict.
                case = list(junit[name])
                if verdict == "pass":
                    self.assertEqual(case, [])
                else:
                    self.assertEqual([(c.tag, c.get("type"), c.text) for c in case], [
                        ("error" if verdict == "grader error" else "failure", verdict,
                         row["detail"])])
        detail = {r["test"]: r["detail"] for r in rows}
        self.assertEqual(detail["k_slow"],
                         "executes 2.00x the reference's instructions (limit 1.50x)")
        self.assertEqual(detail["j_time"], "timeout after 0.5 s")
        self.assertEqual(detail["h_steps"], "step limit of 1000 instructions reached at line 6")
        self.assertEqual(detail["i_output"], "output limit of 100 bytes reached at line 6")
        self.assertEqual(detail["g_noreturn"], "tarvo status 1: ::run mem->getcode(pc) returned "
                         "nullptr with pc @ 8; did you forget a 'return' statement?")
        self.assertTrue(detail["d_badout"].startswith("bad OUTPUT line: error: colon-quoted "
                                                      "string ill formed"), detail["d_badout"])
        suites = ET.parse(os.path.join(d, "g.xml")).getroot()
        self.assertEqual((suites.get("failures"), suites.get("errors")), ("12", "1"))


class Settings(unittest.TestCase):
    """reference/gradekit.toml: a test's own setting wins over the command
    line, which wins over [defaults]; every problem of the file is refused
    before anything runs, naming the file, the table and the key."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.ref = os.path.join(self.dir, "reference")
        write(os.path.join(self.ref, "p.expected"), "7\n")
        write(os.path.join(self.dir, "s", "p.s"), LOOP)

    def grade(self, settings, *options):
        path = os.path.join(self.ref, "gradekit.toml")
        if os.path.exists(path):
            os.unlink(path)
        if settings is not None:
            write(path, settings)
        return gradekit(*options, "--csv", "g.csv", "--gradescope", "r.json", "-o", "keep", "s",
                        cwd=self.dir)

    def test_precedence(self):
        cases = [
            # gradekit.toml, options, the step limit, the points, the visibility
            (toml(defaults={"max_steps": 1000}), [], 1000, "1", "visible"),
            (toml(defaults={"max_steps": 1000, "points": 2, "visibility": "hidden"}),
             ["--max-steps", "2000"], 2000, "2", "hidden"),
            (toml(defaults={"max_steps": 1000, "points": 2},
                  tests__p={"max_steps": 3000, "points": 0.5, "visibility": "after_due_date"}),
             ["--max-steps", "2000"], 3000, "0.5", "after_due_date"),
        ]
        for settings, options, steps, points, visibility in cases:
            with self.subTest(settings + " ".join(options)):
                p = self.grade(settings, *options)
                self.assertEqual(p.returncode, 1, p.stderr)
                [row] = read_csv(os.path.join(self.dir, "g.csv"))
                self.assertEqual((row["detail"], row["points"]), (
                    "step limit of %d instructions reached at line 6" % steps, points))
                with open(os.path.join(self.dir, "r.json"), encoding="utf-8") as f:
                    [test] = json.load(f)["tests"]
                self.assertEqual(test["visibility"], visibility)
                # A hidden test leaves nothing in the files for students,
                # nor in their feedback.
                self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "keep", "s"))),
                                 ["feedback.txt"] + ([] if visibility == "hidden"
                                                     else ["p.err", "p.out"]))
                if visibility == "hidden":
                    with open(os.path.join(self.dir, "keep", "s", "feedback.txt")) as f:
                        self.assertEqual(f.read(), "Total: 0 of 0 points\n")
                shutil.rmtree(os.path.join(self.dir, "keep"))

    def test_problems(self):
        shutil.copy(os.path.join(EXAMPLES, "reference", "scanner.tt"), self.ref)
        where = "gradekit: 'reference/gradekit.toml': "
        cases = [
            # gradekit.toml, other reference files, the message
            (toml(tests__p={"max_step": 5}), {},
             where + "[tests.p]: unknown key 'max_step' (known: points, visibility, max_steps, "
             "max_output, time_limit, max_ratio)"),
            (toml(defaults={"visibility": "secret"}), {},
             where + "[defaults]: visibility must be one of hidden, after_due_date, "
             "after_published, visible: \"secret\""),
            (toml(tests__p={"max_steps": 0}), {},
             where + "[tests.p]: max_steps must be a whole number from 1 to "
             "18446744073709551615, as tarvo takes it: 0"),
            (toml(defaults={"time_limit": -1}), {},
             where + "[defaults]: time_limit must be a positive number of seconds: -1"),
            (toml(tests__p={"points": True}), {},
             where + "[tests.p]: points must be a number from 0 up: true"),
            (toml(tests__q={"points": 2}), {},
             where + "[tests.q]: no test q in 'reference' (no q.expected or q.tt)"),
            (toml(tests__p={"points": 2}), {"p.points": "3\n"},
             where + "[tests.p]: points: the points of p are in 'reference/p.points' too"),
            (toml(tests__p={"max_ratio": 2}), {},
             where + "[tests.p]: max_ratio needs the reference program 'reference/p.s'"),
            (toml(tests__scanner={"max_steps": 10}), {},
             where + "[tests.scanner]: max_steps is for program tests, and scanner is a table "
             "test"),
            ("[defaults]\nmax_steps = \n", {},
             where + "Invalid value (at line 2, column 13)"),
            (toml(limits={"max_steps": 10}), {},
             where + "unknown table 'limits': the file holds [defaults], [compile] and "
             "[tests.NAME] tables"),
            (None, {"q.s": emit(1)}, "gradekit: 'reference/q.s' belongs to no test: no q.expected"),
            # [compile], checked as the other tables are, its sources as the
            # other files.
            (toml(compile={"command": "./mycc", "source": ".mini", "memory_limit": 8}), {},
             where + "[compile]: memory_limit must be a whole number from 16 up: 8"),
            (toml(compile={"command": "./mycc", "source": ".mini"}), {},
             "gradekit: 'reference/p.expected' has no source: no p.mini"),
        ]
        for settings, files, message in cases:
            with self.subTest(message):
                for name, content in files.items():
                    write(os.path.join(self.ref, name), content)
                try:
                    p = self.grade(settings)
                finally:
                    for name in files:
                        os.unlink(os.path.join(self.ref, name))
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()),
                                 (2, b"", message + "\n"))
                # Refused before anything ran.
                self.assertFalse(os.path.exists(os.path.join(self.dir, "keep")))
        # Two problems: both are named.
        p = self.grade(toml(defaults={"max_steps": "many"}, tests__p={"size": 1}))
        self.assertEqual(len(p.stderr.splitlines()), 2, p.stderr)


def logging_bindir(d):
    """A folder of the toolkit's programs whose tarvo notes the folder and
    arguments of each of its runs in D/tarvo.log."""
    bindir = os.path.join(d, "bin")
    os.makedirs(bindir)
    for prog in ("fendra", "vostel", "kelvast", "dolvek"):
        os.symlink(os.path.join(BIN, prog), os.path.join(bindir, prog))
    log = os.path.join(d, "tarvo.log")
    write(os.path.join(bindir, "tarvo"), '#!/bin/sh\necho "$PWD $*" >>%s\nexec %s "$@"\n' % (
        log, os.path.join(BIN, "tarvo")))
    os.chmod(os.path.join(bindir, "tarvo"), 0o755)
    return bindir, log


class Efficiency(unittest.TestCase):
    """The walkthrough's reference programs: each runs once per grading run
    (or job), not once per submission; the ratios and the leaderboard."""

    def test_reference_runs_once_per_run(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        shutil.copytree(os.path.join(EXAMPLES, "reference"), os.path.join(d, "reference"))
        for name in ("alice", "bob", "carol"):
            shutil.copytree(os.path.join(EXAMPLES, "submissions", name),
                            os.path.join(d, "submissions", name))
        bindir, log = logging_bindir(d)
        ref = os.path.join(d, "reference")
        for options in (["-j", "2"], ["--one", "submissions/alice"]):
            with self.subTest(" ".join(options)):
                if os.path.exists(log):
                    os.unlink(log)
                p = gradekit("-b", bindir, "--max-steps", "100000", "--csv", "g.csv", *options,
                             cwd=d)
                self.assertLessEqual(p.returncode, 1, p.stderr)
                with open(log) as f:
                    runs = [line.split()[0] for line in f]
                subs = 1 if "--one" in options else 3
                # Two program tests with a reference program: two runs in
                # the reference folder, and one per test and submission.
                self.assertEqual(sorted(runs).count(ref), 2, runs)
                self.assertEqual(len(runs), 2 + 2 * subs, runs)
        rows = {(r["submission"], r["test"]): r for r in read_csv(os.path.join(d, "g.csv"))}
        # alice: 44 instructions for sum, against the reference's 34.
        self.assertEqual((rows["alice", "sum"]["steps"], rows["alice", "sum"]["steps_ratio"]),
                         ("44", "1.29"))
        self.assertEqual(rows["alice", "scanner"]["steps_ratio"], "")

    def test_leaderboard(self):
        """A submission ranks only when it passes every program test that
        students see, by those tests' instructions."""
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        shutil.copytree(os.path.join(EXAMPLES, "reference"), os.path.join(d, "reference"))
        results = os.path.join(d, "r.json")
        cases = [
            # the settings of sum, the leaderboard's value of each submission
            ({}, {"alice": 44 + 32, "bob": None, "carol": None, "dave": None}),
            # A hidden test neither counts nor keeps a submission out.
            ({"visibility": "hidden"}, {"alice": 32, "bob": 27, "carol": 27, "dave": None}),
            ({"visibility": "after_due_date"}, {"alice": 44 + 32, "bob": None}),
            # A run with the right values that is too slow is no pass.
            ({"max_ratio": 1.2}, {"alice": None}),
        ]
        for sum_settings, boards in cases:
            write(os.path.join(d, "reference", "gradekit.toml"), toml(
                tests__sum=dict({"points": 2, "max_ratio": 2.0}, **sum_settings),
                tests__mean={"points": 2, "max_ratio": 2.0}))
            for name, value in boards.items():
                with self.subTest(sum=sum_settings, submission=name):
                    p = gradekit("--max-steps", "100000", "--gradescope", results,
                                 os.path.join(EXAMPLES, "submissions", name), cwd=d)
                    self.assertLessEqual(p.returncode, 1, p.stderr)
                    with open(results, encoding="utf-8") as f:
                        self.assertEqual(json.load(f).get("leaderboard"), None if value is None
                                         else [{"name": "steps", "value": value,
                                                "order": "asc"}])


def alphabet(s):
    """S as a string of tarvo's data statement, every character but letters
    and digits as xNN."""
    return "".join(c if c.isalnum() and c != "x" else "x%02x" % ord(c) for c in s)


def chromium(*args, timeout=120):
    """Runs headless Chromium, as root can, with a profile of its own and
    nothing fetched but what it is given."""
    prog = shutil.which("chromium")
    if prog is None:
        raise AssertionError("chromium is not installed (sh scripts/install-deps.sh --dev)")
    profile = tempfile.mkdtemp(prefix="gradekit-chromium.")
    try:
        return subprocess.run(
            [prog, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile] + list(args),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


class Browser:
    """Headless Chromium at a window's size, driven through its DevTools
    protocol on a pair of pipes (--remote-debugging-pipe): what a page lays
    out, asked with scripts of the test's own, which the page's policy
    does not stop."""

    def __init__(self, width, height, timeout=60):
        prog = shutil.which("chromium")
        if prog is None:
            raise AssertionError("chromium is not installed (sh scripts/install-deps.sh --dev)")
        self.timeout, self.count, self.pending = timeout, 0, b""
        self.profile = tempfile.mkdtemp(prefix="gradekit-chromium.")
        # Chromium reads commands from its descriptor 3 and answers on 4.
        commands, self.to_browser = os.pipe()
        self.from_browser, answers = os.pipe()

        def pipes():
            ends = os.dup(commands), os.dup(answers)
            os.dup2(ends[0], 3)
            os.dup2(ends[1], 4)
        self.process = subprocess.Popen(
            [prog, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
             "--window-size=%d,%d" % (width, height), "about:blank"],
            pass_fds=(3, 4), preexec_fn=pipes, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(commands)
        os.close(answers)
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.send("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.send("Emulation.setDeviceMetricsOverride", self.session, width=width,
                  height=height, deviceScaleFactor=1, mobile=False)

    def send(self, method, session=None, **params):
        """The result of the protocol's METHOD; events on the way are passed over."""
        self.count += 1
        message = {"id": self.count, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            while b"\0" not in self.pending:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                    raise AssertionError("chromium did not answer %s" % method)
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise AssertionError("chromium ended before it answered %s" % method)
                self.pending += chunk
            answer, self.pending = self.pending.split(b"\0", 1)
            answer = json.loads(answer)
            if answer.get("id") == self.count:
                if "error" in answer:
                    raise AssertionError("%s: %s" % (method, answer["error"]))
                return answer["result"]

    def evaluate(self, expression):
        """The value of the script EXPRESSION in the page."""
        found = self.send("Runtime.evaluate", self.session, expression=expression,
                          returnByValue=True)
        if "exceptionDetails" in found:
            raise AssertionError("%s: %s" % (expression, found["exceptionDetails"]))
        return found["result"].get("value")

    def open(self, url):
        """Shows the page at URL, once it has loaded."""
        self.send("Page.navigate", self.session, url=url)
        deadline = time.monotonic() + self.timeout
        while not self.evaluate("document.readyState == 'complete' && "
                                "location.href != 'about:blank'"):
            if time.monotonic() > deadline:
                raise AssertionError("chromium did not load " + url)
            time.sleep(0.05)

    def close(self):
        try:
            self.send("Browser.close")
            self.process.wait(timeout=10)
        except (AssertionError, OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def png_pixels(path):
    """The pixels of an 8-bit RGB or RGBA PNG, as (r, g, b) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    pos, idat = 8, b""
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour, interlace = body[8], body[9], body[12]
        elif kind == b"IDAT":
            idat += body
    assert (depth, interlace) == (8, 0) and colour in (2, 6), (depth, colour, interlace)
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    prev, pixels = bytearray(stride), []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        pixels += [tuple(line[x:x + 3]) for x in range(0, stride, bpp)]
        prev = line
    return pixels


class Page(html.parser.HTMLParser):
    """What an HTML page holds: its elements, its text and its attributes'
    values, as a browser's parser reads them."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.tags, self.texts, self.attributes, self.cells = [], [], [], []
        self.feed(page)
        self.close()

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes += [v for _, v in attrs if v is not None]
        if tag == "td":
            self.cells.append(dict(attrs).get("title"))

    def handle_data(self, data):
        self.texts.append(data)


class Report(unittest.TestCase):
    """--html: a page with the class's charts and table, rendered by a real
    browser, in which nothing a student wrote is markup."""

    # Markup that a student's program writes in an OUTPUT string (no blank,
    # which vostel refuses) and that a student's folder is named.
    MARKUP = "<script>alert(1)</script><img/src=x/onerror=alert(2)>\"'&amp;"
    NAME = "<i onclick=\"alert(3)\">&amp;'"
    TEST = "s<&>\"t"

    def setUp(self):
        self.dir = d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        ref, t = os.path.join(d, "reference"), self.TEST
        write(os.path.join(ref, t + ".expected"), "1\n")
        write(os.path.join(ref, t + ".s"), emit(1))
        write(os.path.join(ref, "gradekit.toml"), toml(**{"tests__'%s'" % t: {"max_ratio": 1.5}}))
        shutil.copy(os.path.join(EXAMPLES, "reference", "scanner.tt"), ref)
        for name, source in (("good", emit(1)), ("slow", program(
                "ld r1 #0", "add r1 r1 #1", "add r1 r1 #0", "emit r1", "return")),
                             (self.NAME, program("data @200 :%s:" % alphabet(self.MARKUP),
                                                 "ld r1 #0", "ld r2 #%d" % len(self.MARKUP),
                                                 "emit @200 r1 r2", "return"))):
            write(os.path.join(d, "submissions", name, t + ".s"), source)
            shutil.copy(os.path.join(EXAMPLES, "submissions", "carol", "scanner.tt"),
                        os.path.join(d, "submissions", name))

    def test_page(self):
        d = self.dir
        p = gradekit("--html", "report.html", "--csv", "g.csv", cwd=d)
        self.assertEqual(p.returncode, 1, p.stderr)
        rows = read_csv(os.path.join(d, "g.csv"))
        detail = {r["submission"]: r["detail"] for r in rows if r["test"] == self.TEST}
        self.assertEqual(detail[self.NAME], "value 1 is :%s:, expected 1" % self.MARKUP)
        with open(os.path.join(d, "report.html"), encoding="utf-8") as f:
            page = f.read()
        parsed = Page(page)
        # Only the page's own elements; the student's text comes back whole
        # as text and in attributes, and the test's name in the SVG.
        self.assertLessEqual(set(parsed.tags), {
            "html", "head", "meta", "title", "style", "body", "h1", "h2", "p", "b", "div",
            "span", "svg", "line", "rect", "text", "table", "thead", "tbody", "tr", "th", "td",
            "small", "details", "summary", "ol", "li"})
        self.assertIn(self.NAME, parsed.texts)
        # A failing cell's reason, whole, in the page.
        self.assertIn("value 1 is :%s:, expected 1\n1.33x the reference's instructions"
                      % self.MARKUP, parsed.texts)
        self.assertIn("%s: 1 too slow (33%%)" % self.TEST, parsed.texts)
        self.assertIn(self.TEST, parsed.texts)
        # A row of the table per submission: its score and a cell per test.
        self.assertEqual(parsed.tags.count("td"), 3 * (1 + 2))
        self.assertNotIn("<script", page)
        self.assertNotIn("http", page.replace('http-equiv="Content-Security-Policy"', ""))

        # A browser reads it the same way: no element from the student's
        # text, which shows as text.
        url = "file://" + os.path.join(d, "report.html")
        dom = chromium("--dump-dom", url)
        self.assertEqual(dom.returncode, 0, dom.stderr[-2000:])
        for element in (b"<script", b"<img", b"<i "):
            self.assertNotIn(element, dom.stdout)
        self.assertIn(html.escape(self.MARKUP.split('"')[0]).encode(), dom.stdout)
        # What it shows is not blank: the colours of the verdicts are there.
        shot = os.path.join(d, "shot.png")
        r = chromium("--hide-scrollbars", "--window-size=800,700", "--screenshot=" + shot, url)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        pixels = png_pixels(shot)
        self.assertEqual(len(pixels), 800 * 700)
        colours = set(pixels)
        for verdict, colour in (("pass", (0x2f, 0x9e, 0x44)), ("wrong output", (0xe0, 0x31, 0x31)),
                                ("too slow", (0xfc, 0xc4, 0x19))):
            self.assertIn(colour, colours, verdict)
        self.assertGreater(sum(px != (255, 255, 255) for px in pixels), len(pixels) // 20)

        # A merge of the jobs' rows writes the same page.
        with open(os.path.join(d, "rows.csv"), "wb") as f:
            for name in ("good", "slow", self.NAME):
                f.write(gradekit("--one", os.path.join("submissions", name), cwd=d).stdout)
        p = gradekit("--html", "merged.html", "--merge", "rows.csv", cwd=d)
        self.assertEqual(p.returncode, 1, p.stderr)
        with open(os.path.join(d, "merged.html"), encoding="utf-8") as f:
            self.assertEqual(f.read(), page)


class FirstScreen(unittest.TestCase):
    """The class report of the walkthrough's class and a student of the
    roster with no folder, as headless Chromium shows it at 1366 by 768:
    who needs attention and the first row of the table on the first
    screen, nothing wider than it, and a failing cell's reason a click
    away."""

    def test_first_screen(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        shutil.copytree(os.path.join(EXAMPLES, "reference"), os.path.join(d, "reference"))
        write(os.path.join(d, "reference", "gradekit.toml"), toml(
            tests__sum={"points": 2, "max_ratio": 2.0},
            tests__mean={"points": 2, "max_ratio": 2.0, "visibility": "after_due_date"},
            tests__scanner={"visibility": "hidden"}))
        # erin is on the roster and handed in nothing.
        shutil.copytree(os.path.join(EXAMPLES, "submissions"), os.path.join(d, "submissions"))
        write(os.path.join(d, "roster.txt"), "alice\nbob\ncarol\ndave\nerin\n")
        p = gradekit("--roster", "roster.txt", "--html", "report.html", cwd=d)
        self.assertEqual(p.returncode, 1, p.stderr)

        browser = Browser(1366, 768)
        self.addCleanup(browser.close)
        browser.open("file://" + os.path.join(d, "report.html"))
        page = browser.evaluate("""(() => {
            const box = e => { const r = e.getBoundingClientRect();
                               return [r.left, r.top, r.right, r.bottom]; };
            const list = document.querySelector('ol.attention');
            const row = document.querySelector('table.grid tbody tr');
            return {width: document.documentElement.scrollWidth,
                    screen: [innerWidth, innerHeight],
                    attention: [...list.children].map(li => li.textContent), list: box(list),
                    heads: [...document.querySelectorAll('table.grid thead th')].map(
                        th => th.textContent),
                    order: [...document.querySelectorAll('table.grid tbody th')].map(
                        th => th.textContent),
                    row: box(row)};
        })()""")
        self.assertEqual(page["screen"], [1366, 768])
        self.assertLessEqual(page["width"], 1366)
        # The lowest score first, over the points of the tests students see.
        self.assertEqual(page["attention"], ["dave 0 of 4 points",
                                             "erin 0 of 4 points: no submission"])
        self.assertEqual(page["heads"], ["submission", "score", "meanafter due date",
                                         "scannerhidden", "sum"])
        self.assertEqual(page["order"], ["erin", "dave", "carol", "bob", "alice"])
        for what in ("list", "row"):
            left, top, right, bottom = page[what]
            self.assertTrue(0 <= top and bottom <= 768 and right <= 1366, (what, page[what]))
        # The reason of a failing cell, once it is opened, fits the screen.
        reason = browser.evaluate("""(() => {
            const cell = [...document.querySelectorAll('table.grid tbody tr')][1].cells[2];
            cell.querySelector('details').open = true;
            const r = cell.querySelector('.reason').getBoundingClientRect();
            return [cell.querySelector('.reason').textContent, r.width, r.right,
                    document.documentElement.scrollWidth];
        })()""")
        self.assertEqual(reason[0], "format: 1:3: field is not in fixed decimal format.\n"
                                    "1.13x the reference's instructions")
        self.assertTrue(reason[1] > 0 and reason[2] <= 1366 and reason[3] <= 1366, reason)


def records(path):
    """The records of a CSV file, header first."""
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


class Resume(unittest.TestCase):
    """A grading of many writes each submission's rows to its rows file as
    soon as they are graded: an interrupt leaves whole submissions only, and
    --resume grades the others, to the outputs of a run that was not
    interrupted; it refuses a rows file of other settings."""

    OPTIONS = ["-j", "1", "--max-steps", "2000", "--csv", "g.csv", "--junit", "g.xml",
               "--html", "g.html"]
    CLASS = 8

    def setUp(self):
        self.dir = d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        for t in ("p", "q", "r"):
            write(os.path.join(d, "reference", t + ".expected"), "1\n")
        programs = (emit(1), LOOP, emit(2), DIV_BY_ZERO)
        for i in range(self.CLASS):
            for k, t in enumerate(("p", "q", "r")):
                write(os.path.join(d, "submissions", "s%d" % i, t + ".s"),
                      programs[(i + k) % len(programs)])

    def outputs(self, table):
        """What a run wrote, but for the times it took."""
        d = self.dir
        rows = [{k: v for k, v in r.items() if k != "seconds"}
                for r in read_csv(os.path.join(d, "g.csv"))]
        junit = ET.parse(os.path.join(d, "g.xml")).getroot()
        for e in junit.iter():
            e.attrib.pop("time", None)
        with open(os.path.join(d, "g.html"), encoding="utf-8") as f:
            page = f.read()
        return table, rows, ET.tostring(junit), page

    def test_interrupt_and_resume(self):
        d, rows_file = self.dir, os.path.join(self.dir, "rows.csv")
        p = gradekit(*self.OPTIONS, "--rows", "whole.csv", cwd=d)
        self.assertEqual(p.returncode, 1, p.stderr)
        whole = self.outputs(p.stdout)

        # Interrupted once the first submission is in the rows file; a run
        # that ended first is tried again.
        for _ in range(3):
            run = subprocess.Popen([os.path.join(BIN, "gradekit"), *self.OPTIONS,
                                    "--rows", "rows.csv"], cwd=d, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and run.poll() is None and not (
                    os.path.exists(rows_file) and len(records(rows_file)) > 3):
                time.sleep(0.005)
            run.send_signal(signal.SIGINT)
            out, err = run.communicate(timeout=60)
            if run.returncode != 1:
                break
        self.assertEqual(run.returncode, 130, err)
        self.assertIn(b"gradekit: their rows are in 'rows.csv': the same command with --resume "
                      b"grades the others\n", err)
        # Whole submissions only, each with its fingerprint.
        graded = {}
        header, *kept = records(rows_file)
        self.assertEqual(header[-3:], ["steps_ratio", "fingerprint", "digest"])
        for r in kept:
            graded.setdefault(r[0], []).append(r[1])
        self.assertTrue(0 < len(graded) < self.CLASS, graded)
        self.assertEqual({tuple(t) for t in graded.values()}, {("p", "q", "r")})
        self.assertEqual(len({r[header.index("fingerprint")] for r in kept}), 1)
        # The class report of those says at its top that it is not the class's.
        with open(os.path.join(d, "g.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertIn('<body>\n<p class="incomplete">Incomplete: %d of %d submissions graded</p>'
                      % (len(graded), self.CLASS), page)
        self.assertNotIn("Incomplete", whole[3])

        p = gradekit(*self.OPTIONS, "--rows", "rows.csv", "--resume", cwd=d)
        self.assertEqual((p.returncode, p.stderr.decode()), (
            1, "gradekit: resuming: %d of %d submissions are graded in 'rows.csv'\n" % (
                len(graded), self.CLASS)))
        self.assertEqual(self.outputs(p.stdout), whole)
        self.assertEqual(len(records(rows_file)), 1 + 3 * self.CLASS)

        # A rows file cut short, as a kill leaves it: the submission cut is
        # graded again.
        with open(rows_file, "rb+") as f:
            f.truncate(os.path.getsize(rows_file) - 10)
        p = gradekit(*self.OPTIONS, "--rows", "rows.csv", "--resume", cwd=d)
        self.assertEqual((p.returncode, p.stderr.decode()), (
            1, "gradekit: resuming: %d of %d submissions are graded in 'rows.csv'\n" % (
                self.CLASS - 1, self.CLASS)))
        self.assertEqual(self.outputs(p.stdout), whole)

        # Other settings, or another reference folder: refused, the rows
        # file as it was.
        with open(rows_file, "rb") as f:
            before = f.read()
        settings_file = os.path.join(d, "reference", "gradekit.toml")
        for settings, options in ((toml(tests__q={"points": 2}), []),
                                  (None, ["--max-steps", "3000"])):
            with self.subTest(settings or options):
                if settings:
                    write(settings_file, settings)
                try:
                    p = gradekit(*self.OPTIONS, *options, "--rows", "rows.csv", "--resume",
                                 cwd=d)
                finally:
                    if settings:
                        os.unlink(settings_file)
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
                    2, b"", "gradekit: 'rows.csv' was written under other settings, another "
                    "reference folder or other programs than this run's: grade again without "
                    "--resume\n"))
                with open(rows_file, "rb") as f:
                    self.assertEqual(f.read(), before)

        # -o keeps the rows file in a folder of gradekit's own beside the
        # students' folders; without one of them, nothing is written and
        # there is nothing to resume.
        p = gradekit("--max-steps", "2000", "-o", "keep", "submissions/s0", cwd=d)
        self.assertEqual(len(records(os.path.join(d, "keep", ".gradekit", "rows.csv"))), 4,
                         p.stderr)
        p = gradekit("--resume", cwd=d)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"gradekit: --resume continues the rows file of --rows FILE or -o OUTDIR",
                      p.stderr)


class Walkthrough(unittest.TestCase):
    """A copy of the walkthrough's class, graded with a low step limit."""

    OPTIONS = ["--max-steps", "100000"]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)
        for folder in ("reference", "submissions"):
            shutil.copytree(os.path.join(EXAMPLES, folder), self.path(folder))

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def grade(self, *args, **kw):
        return gradekit(*self.OPTIONS, *args, cwd=self.dir, **kw)

    def listing(self):
        """Every file and link under the folder, with its bytes or target."""
        found = {}
        for top, folders, files in os.walk(self.dir):
            for name in folders + files:
                path = os.path.join(top, name)
                if os.path.islink(path):
                    found[path] = "-> " + os.readlink(path)
                elif os.path.isfile(path):
                    with open(path, "rb") as f:
                        found[path] = f.read()
                else:
                    found[path] = "folder"
        return found


class Merging(Walkthrough):
    def test_rows_of_other_settings(self):
        """A merge takes the rows of one fingerprint only: every job graded
        under the same settings, reference and programs."""
        toml_path = self.path("reference", "gradekit.toml")
        with open(toml_path, encoding="utf-8") as f:
            settings = f.read()
        expected = self.path("reference", "sum.expected")
        changes = [
            ("max_ratio", lambda: write(toml_path, settings.replace("max_ratio = 2.0",
                                                                    "max_ratio = 0.5", 1))),
            ("a reference file", lambda: write(expected, "56\n")),
        ]
        for what, change in changes:
            with self.subTest(what):
                with open(self.path("rows.csv"), "wb") as f:
                    f.write(self.grade("--one", "submissions/alice").stdout)
                    with open(expected, "rb") as e:
                        kept = e.read()
                    change()
                    try:
                        f.write(self.grade("--one", "submissions/bob").stdout)
                    finally:
                        write(toml_path, settings)
                        write(expected, kept)
                stamps = {r[0]: r[-2][:12] for r in records(self.path("rows.csv"))[1:]
                          if r[0] != "submission"}
                self.assertEqual(len(set(stamps.values())), 2, stamps)
                p = self.grade("--csv", "g.csv", "--merge", "rows.csv")
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
                    2, b"", "gradekit: rows graded under different settings, reference or "
                    "programs: alice (%s) and bob (%s)\n" % (stamps["alice"], stamps["bob"])))
                self.assertFalse(os.path.exists(self.path("g.csv")))
        # Rows without a fingerprint, as an older gradekit wrote them, merge
        # with rows that have one, with one note.
        with open(self.path("rows.csv"), "wb") as f:
            f.write(self.grade("--one", "submissions/alice").stdout)
        with open(self.path("old.csv"), "w", encoding="utf-8", newline="") as f:
            old = csv.writer(f)
            for record in records(self.path("rows.csv")):
                old.writerow([v.replace("alice", "bob") for v in record[:11]])
                old.writerow([v.replace("alice", "carol") for v in record[:11]])
        p = self.grade("--merge", "rows.csv", "old.csv")
        self.assertEqual((p.returncode, p.stderr.decode()), (
            0, "gradekit: the rows of bob, carol have no fingerprint (an older gradekit wrote "
            "them): their settings, reference and programs are not checked\n"))
        self.assertEqual(p.stdout.decode().splitlines()[-1], "9 of 9 tests passed")


class KeptFolders(Walkthrough):
    """-o: gradekit's own files in OUTDIR/.gradekit/, each submission's
    folder emptied before its files are kept, and an -o that could empty a
    student's or the reference's files refused."""

    def test_own_folder(self):
        # An LMS export names folders after what students type.
        shutil.copytree(self.path("submissions", "alice"), self.path("submissions", "rows.csv"))
        p = self.grade("-o", "out", "--csv", "g.csv")
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(len(read_csv(self.path("g.csv"))), 15)
        self.assertIn("rows.csv    sum      pass   pass", p.stdout.decode())
        self.assertTrue(os.path.isfile(self.path("out", "rows.csv", "sum.out")))
        self.assertEqual(len(records(self.path("out", ".gradekit", "rows.csv"))), 16)
        with open(self.path("out", ".gradekit", "run.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"version": 1, "arguments": [], "outdir": "out",
                                            "roster": None})
        self.assertEqual(sorted(os.listdir(self.path("out", ".gradekit"))),
                         ["rows.csv", "run.json"])
        # A submission of that name, which only an argument can give.
        shutil.copytree(self.path("submissions", "alice"), self.path("submissions", ".gradekit"))
        p = self.grade("-o", "out2", "submissions/.gradekit")
        self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
            2, b"", "gradekit: 'submissions/.gradekit': with -o, no submission can be named "
            ".gradekit, the folder of gradekit's own files there\n"))
        self.assertFalse(os.path.exists(self.path("out2")))

    def test_a_rerun_leaves_nothing_stale(self):
        def kept():
            return sorted(os.listdir(self.path("out", "bob")))
        p = self.grade("-o", "out", "submissions/bob")
        self.assertEqual(p.returncode, 1, p.stderr)
        every = kept()
        self.assertIn("sum.diff", every)
        # What is in bob's folder goes, without following a link.
        write(self.path("mine", "notes.txt"), "staff's own\n")
        os.symlink(self.path("mine"), self.path("out", "bob", "linked"))
        os.makedirs(self.path("out", "bob", "old"))
        # sum hidden: nothing of it is left.
        toml_path = self.path("reference", "gradekit.toml")
        with open(toml_path, encoding="utf-8") as f:
            settings = f.read()
        write(toml_path, settings.replace("[tests.sum]\n", "[tests.sum]\nvisibility = "
                                          "\"hidden\"\n"))
        p = self.grade("-o", "out", "submissions/bob")
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(kept(), [f for f in every if not f.startswith("sum.")])
        self.assertTrue(os.path.isfile(self.path("mine", "notes.txt")))
        # sum.s no longer read: no diff of the run before.
        write(toml_path, settings)
        with open(self.path("submissions", "bob", "sum.s"), "ab") as f:
            f.write(b"ld r1 #0.5\n")
        p = self.grade("-o", "out", "--csv", "g.csv", "submissions/bob")
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual({r["test"]: r["verdict"] for r in read_csv(self.path("g.csv"))}["sum"],
                         "read error")
        self.assertEqual([f for f in kept() if f.startswith("sum.")], ["sum.err", "sum.out"])

    def test_outdir_that_could_empty_what_is_not_its_own(self):
        cases = [
            # -o, the submissions, the message
            ("submissions", [], "-o 'submissions': it holds the submissions"),
            (".", [], "-o '.': it holds the submissions"),
            ("submissions/bob/out", [], "-o 'submissions/bob/out': it is inside the "
                                        "submission bob"),
            ("submissions/bob", [], "-o 'submissions/bob': it is the submission bob"),
            ("reference/out", ["submissions/bob"], "-o 'reference/out': it is inside the "
                                                   "reference folder"),
            ("submissions/bob", ["submissions/bob"], "-o 'submissions/bob': it is the "
                                                     "submission bob"),
        ]
        before = self.listing()
        for outdir, subs, message in cases:
            for mode in ([], ["--one"], ["--list"]):
                if mode and len(subs) != 1:
                    continue
                with self.subTest((outdir, mode)):
                    p = self.grade("-o", outdir, *mode, *subs)
                    self.assertEqual((p.returncode, p.stdout, p.stderr.decode()),
                                     (2, b"", "gradekit: %s\n" % message))
                    self.assertEqual(self.listing(), before)
        # Nor may the rows file lie in a folder that is emptied.
        p = self.grade("-o", "out", "--rows", "out/bob/rows.csv")
        self.assertEqual((p.returncode, p.stderr.decode()), (
            2, "gradekit: --rows 'out/bob/rows.csv': it is inside the folder of bob's files in "
               "-o's folder, which is emptied before they are kept\n"))
        self.assertEqual(self.listing(), before)
        # Inside submissions/, the folder of -o is no student's.
        p = self.grade("-o", "submissions/results", "--csv", "g.csv")
        self.assertEqual(p.returncode, 1, p.stderr)
        p = self.grade("-o", "submissions/results", "--csv", "g.csv")
        self.assertEqual((p.returncode, p.stderr), (
            1, b"gradekit: not graded, since they are not students' folders: results\n"))
        self.assertEqual(len(read_csv(self.path("g.csv"))), 12)
        p = self.grade("-o", "submissions/results", "--list")
        self.assertEqual(len(p.stdout.splitlines()), 4, p.stderr)


class Resuming(Walkthrough):
    """--resume continues the run of its rows file: a submission whose files
    changed is graded again, and a command that grades other submissions or
    keeps its files elsewhere is refused."""

    def test_changed_submissions(self):
        p = self.grade("-o", "out", "--csv", "whole.csv")
        self.assertEqual(p.returncode, 1, p.stderr)
        journal = self.path("out", ".gradekit", "rows.csv")
        with open(self.path("out", "bob", "sum.diff"), "rb") as f:
            self.assertNotEqual(f.read(), b"")
        # bob's sum.s replaced by a correct one; carol's rows held a grader
        # error, which a resume grades again too.
        shutil.copy(self.path("submissions", "alice", "sum.s"), self.path("submissions", "bob"))
        header, *kept = records(journal)
        verdict, result = header.index("verdict"), header.index("result")
        for r in kept:
            if r[0] == "carol" and r[1] == "mean":
                r[verdict], r[result] = "grader error", "fail"
        with open(journal, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows([header] + kept)
        p = self.grade("-o", "out", "--csv", "g.csv", "--resume")
        self.assertEqual((p.returncode, p.stderr.decode()), (1, (
            "gradekit: regrading bob: its files changed\n"
            "gradekit: resuming: 2 of 4 submissions are graded in 'out/.gradekit/rows.csv'\n")))
        verdicts = {(r["submission"], r["test"]): r["verdict"] for r in read_csv(self.path(
            "g.csv"))}
        self.assertEqual((verdicts["bob", "sum"], verdicts["carol", "mean"]), ("pass", "pass"))
        with open(self.path("out", "bob", "sum.diff"), "rb") as f:
            self.assertEqual(f.read(), b"")
        self.assertEqual(len(read_csv(self.path("g.csv"))), 12)
        # What did not change is not graded again: its rows stay, times too.
        whole = {(r["submission"], r["test"]): r for r in read_csv(self.path("whole.csv"))}
        for r in read_csv(self.path("g.csv")):
            if r["submission"] in ("alice", "dave"):
                self.assertEqual(r, whole[r["submission"], r["test"]])
        # A folder gone: its rows go, with a note; one that appeared is graded.
        shutil.rmtree(self.path("submissions", "dave"))
        shutil.copytree(self.path("submissions", "alice"), self.path("submissions", "erin"))
        p = self.grade("-o", "out", "--csv", "g.csv", "--resume")
        self.assertEqual((p.returncode, p.stderr.decode()), (1, (
            "gradekit: dropped dave: its folder is gone\n"
            "gradekit: resuming: 3 of 4 submissions are graded in 'out/.gradekit/rows.csv'\n")))
        self.assertEqual(sorted({r["submission"] for r in read_csv(self.path("g.csv"))}),
                         ["alice", "bob", "carol", "erin"])

    def test_another_command(self):
        head = "gradekit: --resume: the rows file's run "
        cases = [
            # the run, its resume, the message
            (["--rows", "r.csv"], ["--rows", "r.csv", "-o", "out", "--resume"],
             head + "kept no files (no -o); this command keeps them in 'out'"),
            (["--rows", "r.csv", "-o", "out"], ["--rows", "r.csv", "--resume"],
             head + "kept its files in 'out'; this command keeps none (no -o)"),
            (["--rows", "r.csv", "-o", "out"], ["--rows", "r.csv", "-o", "other", "--resume"],
             head + "kept its files in 'out'; this command keeps them in 'other'"),
            (["-o", "out", "submissions/alice", "submissions/bob"],
             ["-o", "out", "--resume", "--csv", "c.csv", "submissions/carol"],
             head + "graded submissions/alice, submissions/bob; this command names "
                    "submissions/carol"),
            (["-o", "out", "submissions/alice"], ["-o", "out", "--resume"],
             head + "graded submissions/alice; this command grades every folder of "
                    "submissions/"),
        ]
        for run, resume, message in cases:
            with self.subTest(resume):
                for f in ("r.csv", "r.csv.run.json", "out", "other", "c.csv"):
                    path = self.path(f)
                    shutil.rmtree(path) if os.path.isdir(path) else (
                        os.unlink(path) if os.path.exists(path) else None)
                p = self.grade(*run)
                self.assertLessEqual(p.returncode, 1, p.stderr)
                before = self.listing()
                p = self.grade(*resume)
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()),
                                 (2, b"", message + "\n"))
                self.assertEqual(self.listing(), before)
        # The same run, its folders given in another order and -o written
        # otherwise: resumed.
        p = self.grade("--rows", "r.csv", "-o", "out", "submissions/alice", "submissions/bob")
        self.assertEqual(p.returncode, 1, p.stderr)
        p = self.grade("--rows", "r.csv", "-o", "./out", "submissions/bob", "submissions/alice",
                       "--resume")
        self.assertEqual((p.returncode, p.stderr), (1, b"gradekit: resuming: 2 of 2 "
                                                       b"submissions are graded in 'r.csv'\n"))
        # A rows file without its run record is not resumed.
        os.unlink(self.path("r.csv.run.json"))
        p = self.grade("--rows", "r.csv", "-o", "out", "--resume", "submissions/alice",
                       "submissions/bob")
        self.assertEqual((p.returncode, p.stderr.decode()), (
            2, "gradekit: 'r.csv' has no run record 'r.csv.run.json': grade again without "
            "--resume\n"))


class Intake(unittest.TestCase):
    """A class as it comes from a learning system, graded with its roster: a
    student who handed in nothing, one whose work is an archive beside the
    folders, a folder that the roster does not name, work filed in a
    folder, under another case, with an extra suffix or as an archive, a
    program that starts with a byte-order mark, and a hidden test with
    points; through every output, in a run on this machine and as the
    merge of its jobs, resumed, and regraded with --compare."""

    # A roster as a spreadsheet saves it.
    ROSTER = ("\ufeff# CS 4120, section 2\r\nalice\r\n  bob \r\n\r\nbo\r\ncal\r\nerin\r\nnora\r\n"
              "sam\r\ntomas.k\r\nzed\r\n")
    NAMES = ["alice", "bob", "bo", "cal", "erin", "nora", "sam", "tomas.k", "zed"]
    NOTES = ("gradekit: not graded, since they are not folders: tomas.k.zip\n"
             "gradekit: not on the roster: eve\n")
    OUTPUTS = ("--csv", "g.csv", "--gradebook", "gb.csv", "--junit", "g.xml", "--html", "r.html")

    def setUp(self):
        self.dir = d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        shutil.copytree(os.path.join(EXAMPLES, "reference"), self.path("reference"))
        write(self.path("reference", "gradekit.toml"), toml(
            tests__sum={"points": 2, "max_ratio": 2.0},
            tests__mean={"points": 2, "visibility": "after_due_date"},
            tests__scanner={"points": 3, "visibility": "hidden"}))
        alice = os.path.join(EXAMPLES, "submissions", "alice")

        def submission(name, files):
            for target, source in files.items():
                with open(os.path.join(alice, source), "rb") as f:
                    data = f.read()
                write(self.path("submissions", name, target),
                      b"\xef\xbb\xbf" + data if name == "bo" and source == "sum.s" else data)
        whole = {f: f for f in ("sum.s", "mean.s", "scanner.tt")}
        for name in ("alice", "eve", "bo"):
            submission(name, whole)
        shutil.copytree(os.path.join(EXAMPLES, "submissions", "bob"), self.path("submissions",
                                                                                "bob"))
        submission("nora", {"a4/" + f: f for f in whole})
        submission("cal", dict(whole, **{"Sum.s": "sum.s"}))
        submission("sam", dict(whole, **{"sum.s.txt": "sum.s"}))
        for name in ("cal", "sam"):
            os.unlink(self.path("submissions", name, "sum.s"))
        os.makedirs(self.path("submissions", "zed"))
        with zipfile.ZipFile(self.path("submissions", "zed", "a4.zip"), "w") as z:
            for f in whole:
                z.write(os.path.join(alice, f), f)
        write(self.path("submissions", "tomas.k.zip"), "")
        write(self.path("roster.txt"), self.ROSTER)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def grade(self, *args):
        return gradekit("--roster", "roster.txt", *args, cwd=self.dir)

    def outputs(self):
        """What the outputs hold, but for the times they took."""
        rows = [{k: v for k, v in r.items() if k != "seconds"}
                for r in read_csv(self.path("g.csv"))]
        junit = ET.parse(self.path("g.xml")).getroot()
        for e in junit.iter():
            e.attrib.pop("time", None)
        found = [rows, ET.tostring(junit)]
        for name in ("gb.csv", "r.html"):
            with open(self.path(name), "rb") as f:
                found.append(f.read())
        return found

    def test_every_output(self):
        p = self.grade(*self.OUTPUTS, "-o", "out")
        self.assertEqual((p.returncode, p.stderr.decode()), (1, self.NOTES))
        rows = read_csv(self.path("g.csv"))
        table, summary = table_rows(p.stdout, rows)
        self.assertEqual(summary, "14 of 30 tests passed")
        self.assertEqual([t[1] for t in table], [r["verdict"] for r in rows])
        # Each kind of misfiled work, with its hint; no hint where nothing
        # fits; the students without a folder, one of them with an archive.
        absent = "no folder submissions/tomas.k (found submissions/tomas.k.zip: unpack it?)"
        self.assertEqual({(r["submission"], r["test"]): (r["verdict"], r["detail"])
                          for r in rows if r["verdict"] != "pass"}, {
            ("bo", "sum"): ("wrong output", "value 1 missing, expected 55; the program holds "
                            "characters tarvo does not read (xef): a byte-order mark at the "
                            "start?"),
            ("bob", "sum"): ("wrong output", "value 1 is 45, expected 55"),
            ("cal", "sum"): ("missing file", "no sum.s (found Sum.s: names are case-sensitive)"),
            ("sam", "sum"): ("missing file", "no sum.s (found sum.s.txt: an extra suffix?)"),
            **{("nora", t): ("missing file", "no %s (found a4/%s: files in a folder?)" % (f, f))
               for t, f in (("sum", "sum.s"), ("mean", "mean.s"), ("scanner", "scanner.tt"))},
            **{("zed", t): ("missing file", "no %s (found a4.zip: unpack it?)" % f)
               for t, f in (("sum", "sum.s"), ("mean", "mean.s"), ("scanner", "scanner.tt"))},
            **{("erin", t): ("no submission", "no folder submissions/erin")
               for t in ("mean", "scanner", "sum")},
            **{("tomas.k", t): ("no submission", absent) for t in ("mean", "scanner", "sum")}})
        # A student without a folder: the tests' points, none earned, and
        # the run's fingerprint but no digest, since there are no files.
        erin = [r for r in rows if r["submission"] == "erin"]
        self.assertEqual([(r["points"], r["result"], r["digest"]) for r in erin],
                         [("2", "fail", ""), ("3", "fail", ""), ("2", "fail", "")])
        self.assertEqual({r["fingerprint"] for r in rows}, {rows[0]["fingerprint"]})

        # The gradebook: every test, the hidden one too; no submission is 0.
        self.assertEqual(records(self.path("gb.csv")), [
            ["submission", "mean", "scanner", "sum", "score", "max_score"],
            ["alice", "2", "3", "2", "7", "7"], ["bo", "2", "3", "0", "5", "7"],
            ["bob", "2", "3", "0", "5", "7"], ["cal", "2", "3", "0", "5", "7"],
            ["erin", "0", "0", "0", "0", "7"], ["eve", "2", "3", "2", "7", "7"],
            ["nora", "0", "0", "0", "0", "7"], ["sam", "2", "3", "0", "5", "7"],
            ["tomas.k", "0", "0", "0", "0", "7"], ["zed", "0", "0", "0", "0", "7"]])

        # JUnit: no submission is a failure, its type the verdict.
        suites = ET.parse(self.path("g.xml")).getroot()
        self.assertEqual((suites.get("tests"), suites.get("failures"), suites.get("errors")),
                         ("30", "16", "0"))
        [erin] = [s for s in suites if s.get("name") == "erin"]
        self.assertEqual([[(c.tag, c.get("type"), c.get("message")) for c in case]
                          for case in erin], [[("failure", "no submission",
                                                "no folder submissions/erin")]] * 3)

        # The class report: who needs attention first, then the table from
        # the lowest score up, the hidden and the later tests marked.
        with open(self.path("r.html"), encoding="utf-8") as f:
            page = f.read()
        attention = page[page.index('<ol class="attention">'):page.index("</ol>")]
        self.assertEqual([html.unescape(re.sub("<[^>]*>", "", li)) for li in
                          re.findall("<li>(.*?)</li>", attention)], [
            "erin 0 of 4 points: no submission", "nora 0 of 4 points: every test a missing file",
            "tomas.k 0 of 4 points: no submission",
            "zed 0 of 4 points: every test a missing file"])
        self.assertEqual(re.findall('<tr><th scope="row">([^<]*)</th>', page),
                         ["erin", "nora", "tomas.k", "zed", "bo", "bob", "cal", "sam", "alice",
                          "eve"])
        self.assertIn("<th>mean<small class=\"vis\">after due date</small></th><th>scanner"
                      "<small class=\"vis\">hidden</small></th><th>sum</th>", page)

        # Feedback for each student, with -o, those without a folder too:
        # the tests they see, in name order, the reasons indented; the
        # hidden test neither named nor counted.
        feedback = {}
        for name in os.listdir(self.path("out")):
            if name != ".gradekit":
                with open(self.path("out", name, "feedback.txt"), encoding="utf-8") as f:
                    feedback[name] = f.read()
        self.assertEqual(sorted(feedback), sorted(self.NAMES + ["eve"]))
        later = " (shown to students after the due date)"
        self.assertEqual(feedback["bob"], "mean: pass, 2 of 2 points%s\n"
                                          "sum: wrong output, 0 of 2 points\n"
                                          "  value 1 is 45, expected 55\n"
                                          "Total: 2 of 4 points\n" % later)
        self.assertEqual(feedback["tomas.k"], "mean: no submission, 0 of 2 points%s\n  %s\n"
                                              "sum: no submission, 0 of 2 points\n  %s\n"
                                              "Total: 0 of 4 points\n" % (later, absent, absent))
        self.assertEqual([n for n, text in feedback.items() if "scanner" in text], [])
        self.assertEqual(os.listdir(self.path("out", "erin")), ["feedback.txt"])
        # A job of one writes the same, beside its results.json.
        p = gradekit("--one", "submissions/bob", "-o", "one", "--gradescope", "bob.json",
                     cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        with open(self.path("one", "bob", "feedback.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), feedback["bob"])
        with open(self.path("bob.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["score"], 5)

    def test_merge_of_the_jobs(self):
        """--list --roster lists the folders that a run grades; --merge
        --roster gives their jobs' rows the students without a folder, to
        the outputs of the run on this machine."""
        p = self.grade("--list")
        listed = ["submissions/" + n for n in ("alice", "bo", "bob", "cal", "eve", "nora", "sam",
                                               "zed")]
        self.assertEqual((p.returncode, p.stdout.decode().split(), p.stderr.decode()),
                         (0, listed, self.NOTES))
        local = self.grade(*self.OUTPUTS)
        self.assertEqual(local.returncode, 1, local.stderr)
        whole = self.outputs()
        with open(self.path("rows.csv"), "wb") as f:
            for sub in listed:
                f.write(gradekit("--one", sub, cwd=self.dir).stdout)
        for name in ("g.csv", "gb.csv", "g.xml", "r.html"):
            os.rename(self.path(name), self.path("local." + name))
        p = self.grade(*self.OUTPUTS, "--merge", "rows.csv", "--compare", "local.g.csv")
        self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
            1, local.stdout, "gradekit: not on the roster: eve\ngradekit: no row changed\n"))
        self.assertEqual(self.outputs(), whole)
        # A job that left no rows is named, and nothing is written; a job
        # of a folder that the roster does not name too.
        header, *kept = records(self.path("rows.csv"))
        for gone, message in (("bob", "no rows for bob"), ("eve", "no rows for eve")):
            with self.subTest(gone):
                with open(self.path("some.csv"), "w", encoding="utf-8", newline="") as f:
                    csv.writer(f).writerows([header] + [r for r in kept if r[0] != gone])
                p = self.grade("--csv", "none.csv", "--merge", "some.csv")
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
                    2, b"", "gradekit: %s: did its grading job fail?\n" % message))
                self.assertFalse(os.path.exists(self.path("none.csv")))

    def test_resume(self):
        """The roster is the run's: a resume with another is refused; a
        student without a folder is never in the rows file, so that a
        resume grades her once her folder exists, and gets no submission
        again once it is gone."""
        p = self.grade("-o", "out", "--csv", "g.csv")
        self.assertEqual(p.returncode, 1, p.stderr)
        with open(self.path("out", ".gradekit", "run.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["roster"], self.NAMES)
        journal = self.path("out", ".gradekit", "rows.csv")
        self.assertEqual(sorted({r[0] for r in records(journal)[1:]}),
                         ["alice", "bo", "bob", "cal", "eve", "nora", "sam", "zed"])
        resuming = "gradekit: resuming: %d of %d submissions are graded in " \
                   "'out/.gradekit/rows.csv'\n"

        def erin():
            return [(r["verdict"], r["detail"]) for r in read_csv(self.path("g.csv"))
                    if r["submission"] == "erin"]
        shutil.copytree(self.path("submissions", "alice"), self.path("submissions", "erin"))
        p = self.grade("-o", "out", "--csv", "g.csv", "--resume")
        self.assertEqual((p.returncode, p.stderr.decode()), (1, self.NOTES + resuming % (8, 9)))
        self.assertEqual(erin(), [("pass", "")] * 3)
        with open(self.path("out", "erin", "feedback.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines()[-1], "Total: 4 of 4 points")
        shutil.rmtree(self.path("submissions", "erin"))
        p = self.grade("-o", "out", "--csv", "g.csv", "--resume")
        self.assertEqual((p.returncode, p.stderr.decode()), (1, self.NOTES + resuming % (8, 8)))
        self.assertEqual(erin(), [("no submission", "no folder submissions/erin")] * 3)

        write(self.path("other.txt"), self.ROSTER.replace("zed", "una"))
        head = "gradekit: --resume: the rows file's run "
        cases = [
            (["--roster", "other.txt"], self.NOTES.replace("eve", "eve, zed") +
             head + "had another roster: this one adds una; drops zed\n"),
            ([], self.NOTES.splitlines(keepends=True)[0] +
             head + "had a roster; this command has none (no --roster)\n"),
        ]
        before = Walkthrough.listing(self)
        for roster, message in cases:
            with self.subTest(roster):
                p = gradekit(*roster, "-o", "out", "--csv", "g.csv", "--resume", cwd=self.dir)
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (2, b"", message))
                self.assertEqual(Walkthrough.listing(self), before)

    def test_regrade(self):
        """--compare: the rows that a regrade changed, after the outputs,
        which are those of the same run without it."""
        p = self.grade("--csv", "old.csv")
        self.assertEqual(p.returncode, 1, p.stderr)
        # bob's sum mended, cal's renamed.
        shutil.copy(self.path("submissions", "alice", "sum.s"), self.path("submissions", "bob"))
        os.rename(self.path("submissions", "cal", "Sum.s"), self.path("submissions", "cal",
                                                                      "sum.s"))
        plain = self.grade("--csv", "plain.csv")
        p = self.grade("--csv", "new.csv", "--compare", "old.csv")
        self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (1, plain.stdout, (
            self.NOTES + "gradekit: bob sum: wrong output -> pass (0 -> 2 points)\n"
            "gradekit: cal sum: missing file -> pass (0 -> 2 points)\n"
            "gradekit: 2 rows changed\n")))
        self.assertEqual([r[:8] for r in records(self.path("new.csv"))],
                         [r[:8] for r in records(self.path("plain.csv"))])
        # A file that cannot be read: status 2 before anything is graded.
        p = self.grade("--csv", "none.csv", "--compare", "nowhere.csv")
        self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
            2, b"", "gradekit: cannot read 'nowhere.csv': No such file or directory\n"))
        self.assertFalse(os.path.exists(self.path("none.csv")))


def on_small_disk(test, folder, size, argv, cwd, after=""):
    """Runs ARGV in CWD with a tmpfs of SIZE on FOLDER, in a user and mount
    namespace of its own (unshare -rm: no privilege needed, nothing left
    mounted), then the shell command AFTER there; the test is skipped when
    the host allows neither."""
    os.makedirs(folder, exist_ok=True)
    mount = 'mount -t tmpfs -o size=%s tmpfs "$1" || exit 99' % size
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", mount, "sh", folder],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        test.skipTest("no tmpfs in a namespace of its own (unshare -rm): %s" %
                      probe.stderr.decode().strip())
    return subprocess.run(["unshare", "-rm", "sh", "-c", mount + '; shift; "$@"; st=$?; %s; '
                           'exit $st' % (after or ":"), "sh", folder] + argv, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


class FullDisk(Walkthrough):
    """A disk that fills loses no grade: the table and every output hold
    the rows graded, the status is 2, and one line says what was lost."""

    def test_kept_files(self):
        # erin's program writes up to the output limit, 1 MiB, more than
        # the disk of -o holds.
        erin = self.path("submissions", "erin")
        shutil.copytree(self.path("submissions", "alice"), erin)
        write(os.path.join(erin, "sum.s"), EMIT_LOOP)
        p = on_small_disk(self, self.path("out"), "1m", [
            os.path.join(BIN, "gradekit"), "-j", "1", "--max-steps", "1000000", "-o", "out",
            "--csv", "g.csv"], self.dir,
            "ls out/erin >erin.txt; cp out/.gradekit/rows.csv journal.csv")
        self.assertEqual((p.returncode, p.stderr.decode()), (2, (
            "gradekit: cannot write 'out/erin/sum.out': No space left on device; no more files "
            "are kept in 'out'\n")))
        rows = read_csv(self.path("g.csv"))
        self.assertEqual(len(rows), 15)
        self.assertEqual(len(p.stdout.decode().splitlines()), 15 + 2)
        self.assertEqual([r["verdict"] for r in rows if r["submission"] == "erin"],
                         ["pass", "pass", "output limit"])
        # No file cut short is left, and the rows file holds every row.
        with open(self.path("erin.txt")) as f:
            self.assertNotIn("sum.out", f.read().split())
        self.assertEqual(len(records(self.path("journal.csv"))), 16)

    def test_rows_file(self):
        # A rows file of 4 KiB holds some of the 16 submissions.
        for i in range(4, 16):
            shutil.copytree(self.path("submissions", "alice"),
                            self.path("submissions", "s%02d" % i))
        rows_file = self.path("disk", "rows.csv")
        p = on_small_disk(self, self.path("disk"), "8k", [
            os.path.join(BIN, "gradekit"), *self.OPTIONS, "-j", "1", "--rows", "disk/rows.csv",
            "--csv", "g.csv", "--junit", "g.xml", "--html", "g.html"], self.dir,
            "cp disk/rows.csv disk/rows.csv.run.json .")
        err = p.stderr.decode().splitlines()
        self.assertEqual((p.returncode, err[0]), (2, (
            "gradekit: cannot write 'disk/rows.csv': No space left on device; grading stops "
            "after the submissions under way")), err)
        # The rows of every submission graded are in the table and the
        # outputs, and a resume grades the others.
        rows = read_csv(self.path("g.csv"))
        graded = sorted({r["submission"] for r in rows})
        self.assertTrue(0 < len(graded) < 16, graded)
        self.assertEqual(err[1:], [
            "gradekit: the outputs hold the %d of 16 submissions graded; once 'disk/rows.csv' "
            "can be written, the same command with --resume grades the others" % len(graded)])
        self.assertEqual(len(p.stdout.decode().splitlines()), 3 * len(graded) + 2)
        self.assertEqual(len(ET.parse(self.path("g.xml")).getroot()), len(graded))
        with open(self.path("g.html"), encoding="utf-8") as f:
            self.assertIn("Incomplete: %d of 16 submissions graded" % len(graded), f.read())
        os.replace(self.path("rows.csv"), rows_file)
        os.replace(self.path("rows.csv.run.json"), rows_file + ".run.json")
        p = self.grade("-j", "1", "--rows", "disk/rows.csv", "--csv", "g.csv", "--resume")
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertRegex(p.stderr.decode(), r"^gradekit: resuming: [0-9]+ of 16 submissions "
                                            r"are graded in 'disk/rows.csv'\n$")
        self.assertEqual(len(read_csv(self.path("g.csv"))), 48)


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
        # What is not a folder: an archive not unpacked, a note, links to a
        # file and to nothing; and a hidden file, which says nothing.
        for name in ("tomas.k.zip", "notes.txt", ".DS_Store"):
            write(os.path.join(cls, name), "")
        os.symlink(os.path.join(alice, "sum.s"), os.path.join(cls, "filelink"))
        os.symlink("nowhere", os.path.join(cls, "dangling"))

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
        # the student: only the feedback.
        self.assertEqual(os.listdir(os.path.join(self.dir, "keep", "linked")), ["feedback.txt"])
        # The folders that are not students', with one note, and what is
        # not a folder, with another.
        notes = (b"gradekit: not graded, since they are not students' folders: .git, .hidden, "
                 b"__MACOSX\n"
                 b"gradekit: not graded, since they are not folders: dangling, filelink, "
                 b"notes.txt, tomas.k.zip\n")
        self.assertEqual(p.stderr, notes)
        p = gradekit("--list", cwd=self.dir)
        self.assertEqual((p.returncode, p.stdout.decode().split()), (0, [
            "submissions/aliased", "submissions/alice", "submissions/linked",
            "submissions/odd"]))
        self.assertEqual(p.stderr, notes)
        # Named on the command line, such a folder is graded; named by the
        # roster, too.
        p = gradekit("submissions/.git", "submissions/__MACOSX", cwd=self.dir)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(p.stdout.decode().splitlines()[-1], "6 of 6 tests passed")
        write(os.path.join(self.dir, "roster.txt"), "alice\n.hidden\n")
        p = gradekit("--roster", "roster.txt", "--list", cwd=self.dir)
        self.assertEqual((p.returncode, p.stdout.decode().split(), p.stderr.decode()), (0, [
            "submissions/.hidden", "submissions/aliased", "submissions/alice",
            "submissions/linked", "submissions/odd"],
            "gradekit: not graded, since they are not students' folders: .git, __MACOSX\n"
            "gradekit: not graded, since they are not folders: dangling, filelink, notes.txt, "
            "tomas.k.zip\n"
            "gradekit: not on the roster: aliased, linked, odd\n"))

    def test_names_that_xml_forbids(self):
        """Characters that XML 1.0 forbids, in a folder's name, are written
        as their UTF-8 bytes in every output alike: the JUnit file parses,
        and the merge and --expect know the names."""
        d = os.path.join(self.dir, "xml")
        write(os.path.join(d, "reference", "p.expected"), "1\n")
        names = ["a\ufffeb", "c\uffff", "e\x01"]
        shown = ["a\\xef\\xbf\\xbeb", "c\\xef\\xbf\\xbf", "e\\x01"]
        for name in names:
            write(os.path.join(d, "submissions", name, "p.s"), emit(1))
        p = gradekit("--junit", "g.xml", "--csv", "g.csv", cwd=d)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual([s.get("name") for s in ET.parse(os.path.join(d, "g.xml")).getroot()],
                         shown)
        self.assertEqual([r["submission"] for r in read_csv(os.path.join(d, "g.csv"))], shown)
        with open(os.path.join(d, "rows.csv"), "wb") as f:
            for name in names:
                f.write(gradekit("--one", os.path.join("submissions", name), cwd=d).stdout)
        p = gradekit("--junit", "m.xml", "--expect", *["submissions/" + n for n in names],
                     "--merge", "rows.csv", cwd=d)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual([s.get("name") for s in ET.parse(os.path.join(d, "m.xml")).getroot()],
                         shown)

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
            # tarvo does not read a last line without newline: here the
            # return.
            ("no final newline", good.rstrip(b"\n"),
             "tarvo status 1: ::run mem->getcode(pc) returned nullptr with pc @ 28; did you "
             "forget a 'return' statement?; the last line has no newline: is its return "
             "missing?"),
            ("CR LF, no final newline", good.replace(b"\n", b"\r\n").rstrip(b"\r\n"),
             "tarvo status 1: ::run mem->getcode(pc) returned nullptr with pc @ 28; did you "
             "forget a 'return' statement?; the program holds characters tarvo does not read "
             "(x0d): CR LF line ends?; the last line has no newline: is its return missing?"),
        ]
        for name, source, detail in cases:
            with self.subTest(name):
                write(os.path.join(self.dir, "s", "sum.s"), source)
                p = gradekit("--csv", "g.csv", "s", cwd=self.dir)
                self.assertEqual(p.returncode, 1 if detail else 0, p.stderr)
                [row] = read_csv(os.path.join(self.dir, "g.csv"))
                self.assertEqual(row["detail"], detail)

    def test_too_slow_never_shows_its_limit(self):
        """A ratio above the limit, 4007 instructions against 2003 (2.0005),
        is rounded up in a too slow row only."""
        def counting(n):
            # 2n + 5 instructions.
            return program("ld r2 #%d" % n, "ld r3 #7", "label @8 loop", "sub r2 r2 #1",
                           "ifnz r2 @8", "ld r4 #1", "emit r3", "return")
        ref = os.path.join(self.dir, "reference")
        write(os.path.join(ref, "p.expected"), "7\n")
        write(os.path.join(ref, "p.s"), counting(999))
        write(os.path.join(self.dir, "slow", "p.s"), counting(2001))
        write(os.path.join(self.dir, "near", "p.s"), counting(1001))
        write(os.path.join(ref, "gradekit.toml"), toml(tests__p={"max_ratio": 2.0}))
        p = gradekit("--csv", "g.csv", "slow", cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        [row] = read_csv(os.path.join(self.dir, "g.csv"))
        self.assertEqual((row["steps"], row["verdict"], row["detail"], row["steps_ratio"]), (
            "4007", "too slow", "executes 2.01x the reference's instructions (limit 2.00x)",
            "2.01"))
        # A passing row keeps the rounding of halves: 2007 / 2003 is 1.002.
        p = gradekit("--csv", "g.csv", "near", cwd=self.dir)
        [row] = read_csv(os.path.join(self.dir, "g.csv"))
        self.assertEqual((p.returncode, row["steps"], row["steps_ratio"]), (0, "2007", "1.00"))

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

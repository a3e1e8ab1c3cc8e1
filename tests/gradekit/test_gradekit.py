#!/usr/bin/env python3
"""gradekit's outputs, read back with real parsers (csv, json, ElementTree),
against its table; its limits; its merges; its progress line; its errors.

    test_gradekit.py BINDIR EXAMPLEDIR
"""
import csv
import io
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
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


def gradekit(*args, cwd=None, stderr=subprocess.PIPE):
    return subprocess.run([os.path.join(BIN, "gradekit")] + list(args), cwd=cwd,
                          stdout=subprocess.PIPE, stderr=stderr, timeout=120)


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def table_rows(stdout, rows):
    """(result, detail) of each line of the text table, which must be that of
    the row of the CSV in the same place; and the summary line."""
    lines = stdout.decode().splitlines()
    assert lines[0].split() == ["submission", "test", "result", "detail"], lines[0]
    assert len(lines) == len(rows) + 2, lines
    got = []
    for line, r in zip(lines[1:-1], rows):
        head = "%-11s %-8s " % (r["submission"], r["test"])
        assert line.startswith(head), (line, head)
        result, _, detail = line[len(head):].partition(" ")
        got.append((result, detail.strip()))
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
        self.assertEqual(list(rows[0])[:4], ["submission", "test", "result", "detail"])
        self.assertEqual([(r["submission"], r["test"], r["result"]) for r in rows], [
            ("empty", "div", "fail"), ("empty", "scanner", "fail"), ("empty", "values", "fail"),
            (ODD_NAME, "div", "fail"), (ODD_NAME, "scanner", "pass"),
            (ODD_NAME, "values", "fail")])
        self.assertEqual([t[0] for t in table],
                         [r["result"].replace("fail", "FAIL") for r in rows])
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
        for (result, shown), r in zip(table, rows):
            whole = "; ".join(r["detail"].split("\n"))
            self.assertEqual(shown, whole if len(whole) <= 100 else whole[:97] + "...")
        self.assertTrue(table[3][1].startswith(
            "tarvo status 2: emulation time error: line 5 opcode 31; div.s:5:integer division"))

        suites = ET.parse(self.path("g.xml")).getroot()
        self.assertEqual(suites.tag, "testsuites")
        self.assertEqual((suites.get("tests"), suites.get("failures")), ("6", "5"))
        got = []
        for suite in suites.findall("testsuite"):
            for case in suite.findall("testcase"):
                failure = case.find("failure")
                got.append((suite.get("name"), case.get("name"),
                            "pass" if failure is None else "fail",
                            "" if failure is None else failure.text))
                if failure is not None:
                    self.assertEqual(failure.get("message"), failure.text.split("\n")[0])
        self.assertEqual(got, [(r["submission"], r["test"], r["result"], r["detail"])
                               for r in rows])

    def test_gradescope_results_of_one_submission(self):
        p = gradekit("--gradescope", self.path("results.json"), self.odd, cwd=self.dir)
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
        self.assertIn("\n", tests["div"]["output"])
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
            ("bad result", header + '"a","t","maybe","",1,,,,0\n', b"neither pass nor fail"),
            ("short row", header + "a,t,pass\n", b"3 fields, the header has 9"),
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
             "output limit of 100 bytes reached at line 6", "output", "", "3"),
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
        # The one submission passes: status 0.
        p = gradekit("s", cwd=d)
        self.assertEqual((p.returncode, p.stdout.decode().splitlines()[-1]),
                         (0, "1 of 1 tests passed"))


if __name__ == "__main__":
    BIN, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

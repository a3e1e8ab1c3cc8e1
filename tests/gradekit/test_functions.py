#!/usr/bin/env python3
"""gradekit's pure functions, case by case: the escaping that every output
shares, numbers, ratios and limits as text, the reasons that the checks
give, the verdicts of tarvo's reports and of old rows, the rows read back,
the checks of settings, the cutting of outputs and the leaderboard of
results.json, JUnit's classnames, the gradebook, students' feedback, the
class report's list of who needs attention, the roster, the hints for
misfiled work and the regrade's changes; and what rows depend on (a
submission's digest, the run record), where -o may be, and how its folders
are emptied.

    test_functions.py (imports gradekit from the source tree)
"""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "gradekit"))
from gradekit import (  # noqa: E402
    checks, compare, compiling, feedback, gradebook, hints, html_report, journal, junit, kept,
    reference, roster, rows, sandbox, table, text)
from gradekit.errors import Trouble  # noqa: E402
from gradekit.results_json import cut_output, leaderboard  # noqa: E402
from gradekit.rows import Outcome, Row  # noqa: E402


def row(test, verdict="pass", points=1, steps="", detail="", submission="s"):
    return Row(submission, test, points, Outcome(verdict, detail, steps=steps))


class Text(unittest.TestCase):
    def test_escaping(self):
        cases = [
            (b"caf\xc3\xa9 \t tab\nline", "caf\u00e9 \t tab\nline"),
            (b"\xff\xfe", "\\xff\\xfe"),
            (b"a\x00b\x1bc\x7fd\re", "a\\x00b\\x1bc\\x7fd\\x0de"),
            # A name that is not UTF-8 holds its bytes as surrogates.
            (os.fsdecode(b"n\xe9e"), "n\\xe9e"),
            ("\u00e9\x01", "\u00e9\\x01"),
            # The characters XML 1.0 forbids, as their UTF-8 bytes, from
            # bytes and from a name alike; U+FFFD is allowed.
            (b"a\xef\xbf\xbeb\xef\xbf\xbf", "a\\xef\\xbf\\xbeb\\xef\\xbf\\xbf"),
            ("\ufffe\ufffd", "\\xef\\xbf\\xbe\ufffd"),
        ]
        for given, shown in cases:
            with self.subTest(given):
                self.assertEqual(text.text(given), shown)
        self.assertEqual(text.shown_name("a\nb\x01"), "a\\nb\\x01")

    def test_names(self):
        for path, name in (("submissions/alice", "alice"), ("submissions/bob/", "bob"),
                           ("./carol/./", "carol"), (os.fsdecode(b"x/d\xffve"), "d\\xffve")):
            with self.subTest(path):
                self.assertEqual(text.submission_name(path), name)
        with self.assertRaisesRegex(Trouble, r"^'a\\nb': a submission's name cannot hold a "
                                             r"newline$"):
            text.check_name("a\nb", "a\nb")

    def test_messages(self):
        place = b"x.s:5:integer division by zero (tarvo/execute.cpp:120)\n"
        self.assertEqual(text.for_students(place), b"x.s:5:integer division by zero\n")
        self.assertEqual(text.for_students(place.decode()), "x.s:5:integer division by zero\n")
        # Only a place in gradekit's sources, and only at the end of a line.
        for kept in ("see (notes.txt:3)", "(a.cpp:1) at the start"):
            self.assertEqual(text.for_students(kept), kept)
        self.assertEqual(text.with_message("tarvo status 2", b""), "tarvo status 2")
        self.assertEqual(text.with_message("tarvo status 2", b"\n  \nfirst\n\nsecond\n"),
                         "tarvo status 2: first\nsecond")

    def test_numbers(self):
        for x, shown in ((2, "2"), (2.0, "2"), (2.5, "2.5"), (0.1, "0.1"), (1e20, "100000000000000000000")):
            with self.subTest(x):
                self.assertEqual(text.format_number(x), shown)
        for s, x in (("2.5\n", 2.5), (" 3 ", 3), ("0", 0), ("1e2", 100)):
            with self.subTest(s):
                self.assertEqual(text.parse_number(s, "p"), x)
                self.assertIs(type(text.parse_number(s, "p")), type(x))
        for s, message in (("many\n", "p is not a number: 'many'"),
                           ("-1", "p must be a number from 0 up: '-1'"),
                           ("nan", "p must be a number from 0 up: 'nan'"),
                           ("inf", "p must be a number from 0 up: 'inf'")):
            with self.subTest(s), self.assertRaises(Trouble) as e:
                text.parse_number(s, "p")
            self.assertEqual(e.exception.args, (message,))

    def test_ratios_and_limits(self):
        # Halves round up, in decimal: 2.005 is 2.01, where a float gives 2.0.
        for steps, ref, shown in ((3, 2, "1.50"), (2005, 1000, "2.01"), (2004999, 1000000, "2.00"),
                                  (1, 3, "0.33"), (2, 3, "0.67"), (7, 7, "1.00"),
                                  (10 ** 19, 3, "3333333333333333333.33")):
            with self.subTest((steps, ref)):
                self.assertEqual(text.ratio_text(steps, ref), shown)
        # Rounded up, as a too slow row shows it: never the limit itself.
        for steps, ref, shown in ((4007, 2003, "2.01"), (4006, 2003, "2.00"), (1, 3, "0.34"),
                                  (2005, 1000, "2.01"), (7, 7, "1.00")):
            with self.subTest((steps, ref, "up")):
                self.assertEqual(text.ratio_text(steps, ref, up=True), shown)
        for limit, shown in ((2, "2.00"), (2.0, "2.00"), (0.5, "0.50"), (1.1, "1.10"),
                             (1.125, "1.125"), (1.0001, "1.0001")):
            with self.subTest(limit):
                self.assertEqual(text.limit_text(limit), shown)


class Reasons(unittest.TestCase):
    def test_values(self):
        cases = [
            ([b"1", b"2"], [b"1", b"3"], "value 2 is 3, expected 2"),
            ([b"1", b"2"], [b"0", b"3"], "value 1 is 0, expected 1 (2 of 2 values differ)"),
            ([b"1", b"2", b"3"], [b"1"], "value 2 missing, expected 2 (2 of 3 values differ)"),
            ([b"1"], [b"1", b"\xff"], "unexpected value 2: \\xff"),
            ([b"x"], [], "value 1 missing, expected x"),
        ]
        for expected, got, reason in cases:
            with self.subTest(reason):
                self.assertEqual(checks.value_reason(expected, got), reason)
        self.assertEqual(checks.value_diff([b"1", b"2"], [b"1", b"3"]),
                         b"--- expected\n+++ submission\n@@ -1,2 +1,2 @@\n 1\n-2\n+3\n")

    def test_characters_tarvo_does_not_read(self):
        note = "; the program holds characters tarvo does not read (%s)"
        cases = [(b"", ""), (b"OUTPUT 1\n", ""), (b"OUTPUT\n", ""), (b"OUT", ""),
                 (b"\r\r\nOUTPUT 1\n", note % "x0d" + ": CR LF line ends?"),
                 (b"A", note % "A"), (b"x", note % "x78"), (b":", note % "x3a"),
                 (b"\\", note % "x5c"), (b" OUTPUT 1", note % "x20"), (b"\xc3\xa9", note % "xc3"),
                 (b"OUTPUTS 1", note % "O")]
        for out, added in cases:
            with self.subTest(out):
                self.assertEqual(checks.unread_note(out), added)

    def test_last_line_without_newline(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        note = "; the last line has no newline: is its return missing?"
        for data, added in ((b"emit r1\nreturn", note), (b"return\n", ""), (b"return\r\n", ""),
                            (b"return\r", note), (b"", "")):
            with self.subTest(data):
                with open(os.path.join(d, "p.s"), "wb") as f:
                    f.write(data)
                self.assertEqual(checks.last_line_note(os.path.join(d, "p.s")), added)
        self.assertEqual(checks.last_line_note(os.path.join(d, "none.s")), "")

    def test_runs_that_did_not_return(self):
        class T:
            max_steps, max_output = 100, 64
        cases = [
            (1, "step limit", 100, {"line": 3, "message": "m"},
             ("step limit", "step limit of 100 instructions reached at line 3")),
            (1, "output limit", 9, None, ("output limit", "output limit of 64 bytes reached")),
            (1, "read error", 0, {"line": 2, "message": "syntax error on line 2"},
             ("read error", "tarvo status 1: syntax error on line 2")),
            (2, "runtime error", 5, {"line": None, "message": ""},
             ("runtime error", "tarvo status 2: from stderr")),
            (2, "no instruction", 5, {"message": "did you forget a 'return'?\nat line 4"},
             ("no return", "tarvo status 2: did you forget a 'return'?\nat line 4")),
            (3, "write error", 5, None,
             ("grader error", "tarvo status 3: from stderr\n"
                              "(tarvo's report says the run was stopped by: write error)")),
        ]
        for status, stop, steps, error, (verdict, reason) in cases:
            with self.subTest(stop):
                found = checks.tarvo_failure(status, {"stopped_by": stop, "steps": steps,
                                                      "error": error}, b"from stderr\n", T)
                self.assertEqual((found.verdict, found.reason, found.tarvo_status, found.steps),
                                 (verdict, reason, status, steps))

    def test_reports(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        good = {"stopped_by": "return", "steps": 12, "error": None, "other": [1]}
        cases = [
            (good, {"stopped_by": "return", "steps": 12, "error": None}),
            (dict(good, error={"message": "m", "line": 3}),
             {"stopped_by": "return", "steps": 12, "error": {"message": "m", "line": 3}}),
            (dict(good, stopped_by="gone"), "not one"),
            (dict(good, steps=12.0), "not one"),
            (dict(good, steps=True), "not one"),
            (dict(good, error={"message": "m", "line": "3"}), "not one"),
            (dict(good, error={"line": 3}), "not one"),
            (dict(good, error="m"), "not one"),
            ({"steps": 1, "error": None}, "not one"),
            ([good], "not one"),
            (b"{", "not one"),
            (b"x" * (1048576 + 1), "its report is larger than 1048576 bytes"),
        ]
        path = os.path.join(d, "r.json")
        for data, facts in cases:
            with self.subTest(str(data)[:60]):
                with open(path, "wb") as f:
                    f.write(data if isinstance(data, bytes) else json.dumps(data).encode())
                got = checks.read_report(path)
                if facts == "not one":
                    self.assertRegex(got, r"^its report is not one that gradekit reads "
                                          r"\([0-9]+ bytes\)$")
                else:
                    self.assertEqual(got, facts)
        self.assertEqual(checks.read_report(os.path.join(d, "none.json")),
                         "its report cannot be read: No such file or directory")

    def test_file_problems(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        open(os.path.join(d, "a.s"), "w").close()
        os.symlink("a.s", os.path.join(d, "l.s"))
        os.symlink("nowhere", os.path.join(d, "dangling.s"))
        os.mkdir(os.path.join(d, "d.s"))
        os.mkfifo(os.path.join(d, "f.s"))
        for name, problem in (("a.s", None), ("none.s", "no none.s"),
                              ("l.s", "l.s is a symbolic link"),
                              ("dangling.s", "dangling.s is a symbolic link"),
                              ("d.s", "d.s is not a regular file"),
                              ("f.s", "f.s is not a regular file")):
            with self.subTest(name):
                self.assertEqual(checks.file_problem(d, name), problem)


class Verdicts(unittest.TestCase):
    def test_rows_read_back(self):
        """Every verdict's row, written and read again, is the same row;
        stopped_by says which limit stopped a run."""
        stops = {}
        for verdict in rows.VERDICTS:
            with self.subTest(verdict):
                r = Row("s", "t", 2.5, Outcome(verdict, "why\nand", 1, 77, "1.50"), 0.25,
                        "f" * 32, "d" * 32)
                v = r.values()
                stops[verdict] = v["stopped_by"]
                self.assertEqual(rows.row_of(v).values(), v)
                self.assertEqual(v["result"], "pass" if verdict == "pass" else "fail")
        self.assertEqual({v: s for v, s in stops.items() if s},
                         {"step limit": "steps", "output limit": "output", "time limit": "time",
                          "build error": "compile", "compile error": "compile",
                          "compile limit": "compile"})

    def test_rows_without_a_verdict(self):
        """Rows written before rows had a verdict get it from their other
        columns."""
        def old(result="fail", detail="", stopped_by="", tarvo_status="0"):
            return {"submission": "s", "test": "t", "result": result, "detail": detail,
                    "stopped_by": stopped_by, "tarvo_status": tarvo_status}
        cases = [
            (old("pass"), "pass"),
            (old(stopped_by="steps", tarvo_status="1"), "step limit"),
            (old(stopped_by="output", tarvo_status="1"), "output limit"),
            (old(stopped_by="time", tarvo_status=""), "time limit"),
            (old(detail="no sum.s", tarvo_status=""), "missing file"),
            (old(detail="sum.s is a symbolic link", tarvo_status=""), "missing file"),
            (old(detail="scanner.tt is not a regular file", tarvo_status=""), "missing file"),
            (old(detail="state 4 should not be accepting", tarvo_status=""), "wrong table"),
            (old(detail="format: 1:3: field is not in fixed decimal format."), "bad format"),
            (old(detail="bad OUTPUT line: x"), "bad output"),
            (old(detail="value 1 is 45, expected 55"), "wrong output"),
            (old(detail="tarvo status 2: did you forget a 'return'?", tarvo_status="2"),
             "no return"),
            (old(detail="tarvo status 1: syntax error", tarvo_status="1"), "read error"),
            (old(detail="tarvo status 2: division by zero", tarvo_status="2"), "runtime error"),
        ]
        for v, verdict in cases:
            with self.subTest(v["detail"] or v["stopped_by"] or v["result"]):
                self.assertEqual(rows.row_of(v).verdict, verdict)
                self.assertEqual(rows.row_of(v).points, 1)

    def test_rows_that_cannot_be_read(self):
        row = Row("s", "t", 1, Outcome("pass")).values()
        for change, error in (({"result": "maybe"}, "result 'maybe' is neither pass nor fail"),
                              ({"verdict": "great"}, "verdict 'great' is not one of gradekit's"),
                              ({"verdict": "wrong output"},
                               "result pass and verdict wrong output do not go together"),
                              ({"points": "-1"}, "points must be a number from 0 up: '-1'")):
            with self.subTest(change), self.assertRaises(Trouble) as e:
                rows.row_of(dict(row, **change))
            self.assertEqual(e.exception.args, (error,))
        for change in ({"steps": "x"}, {"seconds": "soon"}):
            with self.subTest(change), self.assertRaises(ValueError):
                rows.row_of(dict(row, **change))

    def test_every_verdict_has_a_colour_in_the_report(self):
        self.assertEqual(set(html_report.VERDICT_COLOURS), set(rows.VERDICTS))

    def test_table_lines(self):
        long = "x" * 120
        cases = [
            (Row("alice", "sum", 1, Outcome("pass")), "alice       sum      pass   pass"),
            (Row("alice", "sum", 1, Outcome("wrong output", "a\nb\n")),
             "alice       sum      FAIL   wrong output  a; b"),
            (Row("a-very-long-name", "t", 1, Outcome("missing file", "no t.s")),
             "a-very-long-name t        FAIL   missing file  no t.s"),
            (Row("bob", "sum", 1, Outcome("runtime error", long)),
             "bob         sum      FAIL   runtime error " + "x" * 97 + "..."),
            (Row("bob", "sum", 1, Outcome("runtime error", "x" * 100)),
             "bob         sum      FAIL   runtime error " + "x" * 100),
        ]
        for r, line in cases:
            with self.subTest(line[:40]):
                self.assertEqual(table.line(r), line)


class Settings(unittest.TestCase):
    def test_values(self):
        cases = [
            ("visibility", "visible", None), ("visibility", "after_published", None),
            ("visibility", "secret", "must be one of hidden, after_due_date, after_published, "
                                     "visible"),
            ("max_steps", 1, None), ("max_output", 2 ** 64 - 1, None),
            ("max_steps", 0, "must be a whole number from 1 to 18446744073709551615, as tarvo "
                             "takes it"),
            ("max_output", 2 ** 64, "must be a whole number from 1 to 18446744073709551615, as "
                                    "tarvo takes it"),
            ("max_steps", 10.0, "must be a whole number from 1 to 18446744073709551615, as "
                                "tarvo takes it"),
            ("max_steps", True, "must be a whole number from 1 to 18446744073709551615, as "
                                "tarvo takes it"),
            ("points", 0, None), ("points", 2.5, None), ("points", -1, "must be a number from 0 up"),
            ("points", float("inf"), "must be a number from 0 up"),
            ("points", "2", "must be a number from 0 up"),
            ("time_limit", 0.5, None), ("time_limit", 0, "must be a positive number of seconds"),
            ("time_limit", False, "must be a positive number of seconds"),
            ("max_ratio", 2, None), ("max_ratio", "2", "must be a positive number"),
            ("max_ratio", float("nan"), "must be a positive number"),
        ]
        for key, value, problem in cases:
            with self.subTest((key, value)):
                self.assertEqual(reference.setting_problem(key, value), problem)

    def test_precedence(self):
        """A test's own table, then its .points file, then the command line,
        then [defaults], then gradekit's own; a table test takes no setting
        of program tests, and a test without a reference program no
        max_ratio."""
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        files = {"own.expected": "1\n", "own.s": "", "own.points": "4",
                 "plain.expected": "1\n\n\n", "plain.kelvast": "d d\n", "table.tt": "",
                 "gradekit.toml": "[defaults]\nmax_steps = 50\nmax_output = 60\n"
                                  "max_ratio = 3.0\ntime_limit = 2\nvisibility = 'hidden'\n"
                                  "[tests.own]\nmax_steps = 7\nmax_ratio = 1.5\n"
                                  "[tests.table]\npoints = 0.5\n"}
        for name, data in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(data)
        tests = reference.read_reference(d, "ref", {"max_steps": 1000, "max_output": None,
                                                    "time_limit": 5.0})
        got = {t.name: (t.kind, t.settings()) for t in tests}
        self.assertEqual(got, {
            "own": ("program", {"points": 4, "visibility": "hidden", "max_steps": 7,
                                "max_output": 60, "time_limit": 5.0, "max_ratio": 1.5}),
            "plain": ("program", {"points": 1, "visibility": "hidden", "max_steps": 1000,
                                  "max_output": 60, "time_limit": 5.0, "max_ratio": None}),
            "table": ("table", {"points": 0.5, "visibility": "hidden", "max_steps": 100000000,
                                "max_output": 1048576, "time_limit": 5.0, "max_ratio": None}),
        })
        own, plain, _ = tests
        self.assertEqual((own.reference, own.specs, plain.reference, plain.specs, plain.expected),
                         ("own.s", None, None, ["d", "d"], [b"1"]))
        self.assertEqual(reference.reference_files(tests), [
            "gradekit.toml", "own.expected", "own.kelvast", "own.s", "own.points",
            "plain.expected", "plain.kelvast", "plain.s", "plain.points", "table.tt",
            "table.points"])

    def test_compile_table(self):
        """[compile]: each key checked, named with file, table and key; the
        words of command and build and the limits as the sandbox takes
        them."""
        where = "'ref/gradekit.toml': [compile]: "
        base = {"command": "./mycc {input} -o {output}", "source": ".mini"}
        cases = [
            ({}, [where + "command is required: how to run a student's compiler on one test",
                  where + "source is required: the suffix of the tests' sources, such as "
                  "\".mini\""]),
            ({"comand": "x"}, [where + "unknown key 'comand' (known: command, source, build, "
                               "time_limit, build_time_limit, memory_limit, processes, "
                               "output_limit, disk_limit, sandbox)"]),
            ({"command": "cc 'a"}, [where + "command cannot be split into words: no closing "
                                    "quotation: \"cc 'a\""]),
            ({"command": ["cc", 1]}, [where + "command must be a string or an array of "
                                      "strings: [\"cc\", 1]"]),
            ({"command": "cc {src}"}, [where + "command has an unknown placeholder {src} in "
                                       "'{src}': \"cc {src}\""]),
            ({"build": "make -C{output}"}, [where + "build has {output} in '-C{output}', which "
                                            "only command may hold: \"make -C{output}\""]),
            ({"build": ""}, [where + "build holds no words: \"\""]),
            ({"source": "mini"}, [where + "source must be a suffix such as \".mini\": a string "
                                  "that starts with .: \"mini\""]),
            ({"source": ".expected"}, [where + "source cannot be .expected, a suffix of the "
                                       "reference's own files (.s, .tt, .expected, .points, "
                                       ".kelvast, .toml): \".expected\""]),
            ({"time_limit": 0}, [where + "time_limit must be a positive number of seconds: 0"]),
            ({"build_time_limit": True}, [where + "build_time_limit must be a positive number "
                                          "of seconds: true"]),
            ({"memory_limit": 15}, [where + "memory_limit must be a whole number from 16 up: 15"]),
            ({"processes": 1.5}, [where + "processes must be a whole number from 1 up: 1.5"]),
            ({"output_limit": 0}, [where + "output_limit must be a whole number from 1 up: 0"]),
            ({"disk_limit": "512"}, [where + "disk_limit must be a whole number from 1 up: "
                                     "\"512\""]),
            ({"sandbox": "docker"}, [where + "sandbox must be \"bubblewrap\" or \"none\": "
                                     "\"docker\""]),
        ]
        for table, problems in cases:
            with self.subTest(table):
                given = {} if table == {} else dict(base, **table)
                self.assertEqual(compiling.read_table(given, "ref/gradekit.toml"),
                                 (None, problems))
        self.assertEqual(compiling.read_table(7, "ref/gradekit.toml"),
                         (None, ["'ref/gradekit.toml': compile must be a table"]))
        settings, problems = compiling.read_table(dict(
            base, build=["make", "-j2"], time_limit=2.5, memory_limit=16, sandbox="none",
            command=["python3", "my cc.py", "--out={output}", "{{x}}"]), "f")
        self.assertEqual(problems, [])
        self.assertEqual((settings.command, settings.build, settings.source),
                         (["python3", "my cc.py", "--out={output}", "{{x}}"], ["make", "-j2"],
                          ".mini"))
        self.assertEqual(settings.limits, sandbox.Limits(time_limit=2.5, memory_limit=16,
                                                         sandbox="none"))
        # --sandbox wins over the setting in what rows depend on.
        self.assertEqual(settings.data("bubblewrap")["limits"]["sandbox"], "bubblewrap")
        self.assertEqual(settings.data()["limits"]["sandbox"], "none")

    def test_compiled_tests(self):
        """With [compile], a program test has its source beside its
        expected values, and either without the other is named; the sources
        are reference files that rows depend on."""
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)

        def write(files):
            for name in os.listdir(d):
                os.unlink(os.path.join(d, name))
            for name, data in files.items():
                with open(os.path.join(d, name), "w") as f:
                    f.write(data)
        settings = "[compile]\ncommand = './mycc {input} {output}'\nsource = '.mini'\n"
        write({"gradekit.toml": settings, "a.expected": "1\n", "a.mini": "", "t.tt": "",
               "t.mini": "", "b.mini": "", "c.expected": "1\n", ".d.mini": ""})
        with self.assertRaises(Trouble) as e:
            reference.read_reference(d, "ref")
        self.assertEqual(e.exception.args, (
            "'ref/b.mini' belongs to no test: no b.expected",
            "'ref/t.mini' belongs to no test: no t.expected",
            "'ref/c.expected' has no source: no c.mini"))
        write({"gradekit.toml": settings, "a.expected": "1\n", "a.mini": "", "t.tt": ""})
        tests = reference.read_reference(d, "ref")
        self.assertEqual([(t.name, t.source, t.compiling is not None) for t in tests],
                         [("a", "a.mini", True), ("t", None, False)])
        self.assertIn("a.mini", reference.reference_files(tests))
        self.assertEqual(reference.compile_settings(tests).source, ".mini")
        # Without [compile], a .mini is a file like any other.
        write({"a.expected": "1\n", "b.mini": ""})
        self.assertEqual(reference.compile_settings(reference.read_reference(d, "ref")), None)

    def test_own_sources(self):
        """The fingerprint hashes every module of the package, in name order."""
        package = os.path.dirname(os.path.abspath(journal.__file__))
        names = [name for name, _ in journal.own_sources()]
        self.assertEqual(names, sorted(n for n in os.listdir(package) if n.endswith(".py")))
        self.assertIn("journal.py", names)


class Journal(unittest.TestCase):
    def test_digest(self):
        """A submission's digest changes with each thing its rows depend on,
        and with nothing else; a link is never followed."""
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        sub, outside = os.path.join(d, "sub"), os.path.join(d, "outside")
        os.makedirs(os.path.join(sub, "a4"))
        os.makedirs(outside)

        def put(path, data):
            with open(path, "wb") as f:
                f.write(data)
        put(os.path.join(sub, "sum.s"), b"return\n")
        put(os.path.join(sub, "a4", "mean.s"), b"return\n")
        put(os.path.join(outside, "t"), b"1")
        os.symlink(os.path.join(outside, "t"), os.path.join(sub, "link.s"))
        first = journal.digest(sub)
        self.assertRegex(first, r"^[0-9a-f]{32}$")
        unchanged = [
            ("its times", lambda: os.utime(os.path.join(sub, "sum.s"), (1, 1))),
            ("what a link names", lambda: put(os.path.join(outside, "t"), b"2")),
        ]
        changed = [
            ("a file's bytes", lambda: put(os.path.join(sub, "sum.s"), b"return")),
            ("a file in a folder", lambda: put(os.path.join(sub, "a4", "mean.s"), b"")),
            ("a file's name", lambda: os.rename(os.path.join(sub, "a4", "mean.s"),
                                                os.path.join(sub, "a4", "Mean.s"))),
            ("an empty folder", lambda: os.mkdir(os.path.join(sub, "mean.s"))),
            ("a FIFO", lambda: os.mkfifo(os.path.join(sub, "pipe"))),
            ("a link's target", lambda: (os.unlink(os.path.join(sub, "link.s")),
                                         os.symlink("elsewhere", os.path.join(sub, "link.s")))),
        ]
        for what, change in unchanged:
            with self.subTest(what):
                change()
                self.assertEqual(journal.digest(sub), first)
        seen = {first}
        for what, change in changed:
            with self.subTest(what):
                change()
                now = journal.digest(sub)
                self.assertNotIn(now, seen)
                seen.add(now)
        # A folder that is a link is its target's text; none is "".
        os.symlink(sub, os.path.join(d, "aliased"))
        self.assertNotIn(journal.digest(os.path.join(d, "aliased")), seen)
        self.assertEqual(journal.digest(os.path.join(d, "gone")), "")

    def test_run_record(self):
        """A resume must grade what its run graded, as given (in any order),
        and keep its files in the same folder."""
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        head = "--resume: the rows file's run "
        cases = [
            # the run's arguments and -o, this command's, the messages
            ([], None, [], None, []),
            (["a", "b"], "out", ["b", "a"], "out", []),
            ([], os.path.join(d, "out"), [], os.path.join(d, ".", "out"), []),
            (["a", "b"], None, ["c"], None,
             [head + "graded a, b; this command names c"]),
            ([], None, ["c"], None, [head + "graded every folder of submissions/; this "
                                            "command names c"]),
            (["a"], None, [], None, [head + "graded a; this command grades every folder of "
                                            "submissions/"]),
            ([], None, [], "out", [head + "kept no files (no -o); this command keeps them in "
                                          "'out'"]),
            ([], "out", [], None, [head + "kept its files in 'out'; this command keeps none "
                                          "(no -o)"]),
            (["a"], "out", ["b"], "other", [
                head + "graded a; this command names b",
                head + "kept its files in 'out'; this command keeps them in 'other'"]),
        ]
        path = os.path.join(d, "r.csv.run.json")
        for arguments, outdir, now, now_outdir, problems in cases:
            with self.subTest((arguments, outdir, now, now_outdir)):
                journal.RunRecord(arguments, outdir).write(path)
                run = journal.RunRecord.read(path, "r.csv")
                self.assertEqual(journal.RunRecord(now, now_outdir).differences(run), problems)
        # The roster's names, in any order.
        cases = [
            # the run's roster, this command's, the messages
            (["a", "b"], ["b", "a"], []),
            (None, ["a"], [head + "had no roster; this command has one (--roster)"]),
            (["a"], None, [head + "had a roster; this command has none (no --roster)"]),
            (["a", "b"], ["b", "c", "d"], [head + "had another roster: this one adds c, d; "
                                                  "drops a"]),
            (["a"], ["a", "b"], [head + "had another roster: this one adds b"]),
            ([], None, [head + "had a roster; this command has none (no --roster)"]),
        ]
        for roster_names, now, problems in cases:
            with self.subTest((roster_names, now)):
                journal.RunRecord([], None, roster_names).write(path)
                run = journal.RunRecord.read(path, "r.csv")
                self.assertEqual(run.roster, roster_names)
                self.assertEqual(journal.RunRecord([], None, now).differences(run), problems)
        for data, message in ((None, "'r.csv' has no run record '%s'" % path),
                              (b"[1]", "'%s' is not the run record of a grading run" % path),
                              (b'{"version": 2, "arguments": [], "outdir": null}',
                               "'%s' is not the run record of a grading run" % path),
                              (b'{"version": 1, "arguments": "a", "outdir": null}',
                               "'%s' is not the run record of a grading run" % path),
                              (b'{"version": 1, "arguments": [], "outdir": null, "roster": "a"}',
                               "'%s' is not the run record of a grading run" % path)):
            with self.subTest(data):
                os.unlink(path) if os.path.exists(path) else None
                if data is not None:
                    with open(path, "wb") as f:
                        f.write(data)
                with self.assertRaises(Trouble) as e:
                    journal.RunRecord.read(path, "r.csv")
                self.assertTrue(e.exception.args[0].startswith(message), e.exception.args)


class KeptFolders(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)
        here = os.getcwd()
        os.chdir(self.dir)
        self.addCleanup(os.chdir, here)
        for folder in ("submissions/bob", "reference", "elsewhere/carol"):
            os.makedirs(folder)
        os.symlink(os.path.join(self.dir, "elsewhere", "carol"), "submissions/carol")

    def test_where_outdir_may_be(self):
        folders = [(p, os.path.abspath(p)) for p in ("submissions/bob", "submissions/carol")]
        ref = os.path.abspath("reference")
        cases = [
            ("out", None),
            ("submissions/results", None),
            ("submissions", "-o 'submissions': it holds the submissions"),
            (".", "-o '.': it holds the submissions"),
            ("submissions/bob", "-o 'submissions/bob': it is the submission bob"),
            ("submissions/bob/out", "-o 'submissions/bob/out': it is inside the submission bob"),
            # carol's folder is a link: where it leads is hers too.
            ("elsewhere", "-o 'elsewhere': it holds the submission carol"),
            ("elsewhere/carol/out", "-o 'elsewhere/carol/out': it is inside the submission carol"),
            ("reference", "-o 'reference': it is the reference folder"),
            ("reference/out", "-o 'reference/out': it is inside the reference folder"),
        ]
        for outdir, problem in cases:
            with self.subTest(outdir):
                self.assertEqual(kept.outdir_problem(outdir, ref, folders), problem)
        own = [("x/.gradekit", os.path.abspath("x/.gradekit"))]
        self.assertEqual(kept.outdir_problem("out", ref, own),
                         "'x/.gradekit': with -o, no submission can be named .gradekit, the "
                         "folder of gradekit's own files there")
        # The roster's students without a folder get one there too.
        self.assertEqual(kept.outdir_problem("out", ref, folders, absent=["erin", ".gradekit"]),
                         "'.gradekit' of the roster: with -o, no submission can be named "
                         ".gradekit, the folder of gradekit's own files there")
        self.assertEqual(kept.outdir_problem("out", ref, folders, "out/erin/r.csv", ["erin"]),
                         "--rows 'out/erin/r.csv': it is inside the folder of erin's files in "
                         "-o's folder, which is emptied before they are kept")

    def test_folders_emptied_without_following_links(self):
        notes = []
        files = kept.KeptFiles(os.path.abspath("out"), "out", notes.append)
        os.makedirs("out/bob/old")
        with open("out/bob/old/sum.diff", "w") as f:
            f.write("-55\n")
        with open("elsewhere/carol/sum.s", "w") as f:
            f.write("return\n")
        os.symlink(os.path.abspath("elsewhere"), "out/bob/linked")
        os.symlink(os.path.abspath("elsewhere/carol/sum.s"), "out/bob/sum.out")
        bob = files.for_submission("bob")
        self.assertEqual(os.listdir("out/bob"), [])
        self.assertTrue(os.path.isfile("elsewhere/carol/sum.s"))
        bob.file("sum.out", b"OUTPUT 1\n")
        self.assertEqual(os.listdir("out/bob"), ["sum.out"])
        # A file where a submission's folder goes: keeping ends, with one
        # note, and grading goes on.
        with open("out/carol", "w") as f:
            f.write("x")
        self.assertIs(files.for_submission("carol"), kept.NOWHERE)
        bob.file("mean.out", b"")
        self.assertIs(files.for_submission("dave"), kept.NOWHERE)
        self.assertEqual(notes, ["cannot create 'out/carol': File exists; no more files are "
                                 "kept in 'out'"])
        self.assertEqual((sorted(os.listdir("out/bob")), os.listdir("out/dave")),
                         (["sum.out"], []))
        # A job of one submission: trouble at once.
        strict = kept.KeptFiles(os.path.abspath("out"), "out", notes.append, strict=True)
        with self.assertRaises(Trouble) as e:
            strict.for_submission("carol")
        self.assertEqual(e.exception.args, ("cannot create 'out/carol': File exists",))


class Outputs(unittest.TestCase):
    def test_cut_output(self):
        cases = [
            ("short", 5, "short"),
            ("\u00e9\u00e9\u00e9", 6, "\u00e9\u00e9\u00e9"),
            # Cut on a character's boundary, the cut counted in bytes.
            ("\u00e9\u00e9\u00e9", 3, "\u00e9\n[\u2026 4 bytes cut]"),
            ("ab\ncd", 3, "ab\n[\u2026 2 bytes cut]"),
            ("\u00e9", 1, "[\u2026 2 bytes cut]"),
            ("abcdef", 4, "abcd\n[\u2026 2 bytes cut]"),
        ]
        for s, size, cut in cases:
            with self.subTest((s, size)):
                self.assertEqual(cut_output(s, size), cut)


    def test_leaderboard(self):
        """Only a submission that passes every program test students see
        ranks, by those tests' instructions."""
        seen = {"p": {"kind": "program", "visibility": "visible"},
                "q": {"kind": "program", "visibility": "after_due_date"},
                "h": {"kind": "program", "visibility": "hidden"},
                "t": {"kind": "table", "visibility": "visible"}}
        cases = [
            # rows, settings, the leaderboard's value (None: no entry)
            ([row("p", steps=10), row("q", steps=5), row("h", steps=100), row("t")], seen, 15),
            # A hidden test's failure, or a table test's, does not count.
            ([row("p", steps=10), row("q", steps=5), row("h", "runtime error", steps=1),
              row("t", "wrong table")], seen, 15),
            # A run that stops early, or a correct one that is too slow, is
            # no pass.
            ([row("p", "runtime error", steps=2), row("q", steps=5)], seen, None),
            ([row("p", "too slow", steps=99), row("q", steps=5)], seen, None),
            ([row("p", "step limit", steps=1000), row("q", steps=5)], seen, None),
            ([row("p", "missing file"), row("q", steps=5)], seen, None),
            ([row("h", steps=100), row("t")], seen, None),
            # A merge without the reference: a row with steps is a program
            # test's; a passing row without, or a wrong table, a table
            # test's; any other failing row a program test's.
            ([row("x", steps=3), row("y"), row("z", "wrong table")], {}, 3),
            ([row("x", steps=3), row("y", "missing file")], {}, None),
        ]
        for found, settings, value in cases:
            with self.subTest([(r.test, r.verdict) for r in found]):
                self.assertEqual(leaderboard(found, settings), None if value is None else
                                 [{"name": "steps", "value": value, "order": "asc"}])

    def test_junit_classnames(self):
        cases = [("alice", "gradekit.alice"), ("aaron.k", "gradekit.aaron_2ek"),
                 ("aaron_k", "gradekit.aaron_5fk"), ("a._b", "gradekit.a_2e_5fb"),
                 ("\u00e9 x", "gradekit.\u00e9 x")]
        for name, classname in cases:
            with self.subTest(name):
                self.assertEqual(junit.classname(name), classname)
        # Every name its own classname, with no dot but the package's.
        names = ["a.b", "a_b", "a_2eb", "a_5fb", "a._b", "a_.b", "a__b", "a..b", "ab"]
        classnames = [junit.classname(n) for n in names]
        self.assertEqual(len(set(classnames)), len(names))
        self.assertEqual({c.rindex(".") for c in classnames}, {len("gradekit")})

    def test_gradebook(self):
        found = [row("sum", points=2, submission="bob"),
                 row("score", "wrong output", points=0.1, submission="bob"),
                 row("test:x", points=0.2, submission="bob"),
                 row("submission", points=1, submission="bob"),
                 row("max_score", "runtime error", points=1.5, submission="bob"),
                 row("sum", "no submission", points=2, submission="amy"),
                 row("score", "no submission", points=0.1, submission="amy"),
                 row("test:x", "no submission", points=0.2, submission="amy"),
                 row("submission", "no submission", submission="amy"),
                 row("max_score", "no submission", points=1.5, submission="amy")]
        self.assertEqual(gradebook.records(found), [
            ["submission", "test:max_score", "test:score", "test:submission", "sum",
             "test:test:x", "score", "max_score"],
            ["amy", "0", "0", "0", "0", "0", "0", "4.8"],
            ["bob", "0", "0", "1", "2", "0.2", "3.2", "4.8"]])
        # The score in the points' precision.
        self.assertEqual(gradebook.records([row("a", points=0.1), row("b", points=0.2)])[1],
                         ["s", "0.1", "0.2", "0.3", "0.3"])

    def test_feedback(self):
        two = [row("sum", points=2), row("mean", "wrong output", points=2,
                                         detail="value 2 is 4, expected 5")]
        self.assertEqual(feedback.feedback(two, {}), "mean: wrong output, 0 of 2 points\n"
                         "  value 2 is 4, expected 5\nsum: pass, 2 of 2 points\n"
                         "Total: 2 of 4 points\n")
        found = [row("d", "runtime error", points=0.5,
                     detail="tarvo status 2: error\nd.s:5:division by zero "
                            "(tarvo/execute.cpp:120)\n\nlast"),
                 row("c", points=1), row("b", "wrong output", points=3, detail="no"),
                 row("a", points=4)]
        settings = {"a": {"visibility": "hidden"}, "b": {"visibility": "after_due_date"},
                    "c": {"visibility": "after_published"}, "d": {"visibility": "visible"}}
        self.assertEqual(feedback.feedback(found, settings), (
            "b: wrong output, 0 of 3 points (shown to students after the due date)\n"
            "  no\n"
            "c: pass, 1 of 1 point (shown to students once grades are published)\n"
            "d: runtime error, 0 of 0.5 points\n"
            "  tarvo status 2: error\n"
            "  d.s:5:division by zero\n"
            "\n"
            "  last\n"
            "Total: 1 of 4.5 points\n"))
        self.assertEqual(feedback.feedback([row("a", points=4)], settings),
                         "Total: 0 of 0 points\n")
        self.assertEqual(feedback.feedback([row("a", points=0.1), row("b", points=0.2)], {}),
                         "a: pass, 0.1 of 0.1 points\nb: pass, 0.2 of 0.2 points\n"
                         "Total: 0.3 of 0.3 points\n")

    def test_who_needs_attention(self):
        settings = {"h": {"visibility": "hidden"}}

        def sub(name, *verdicts):
            # Tests p (2 points), q (1) and h (hidden, 3), with these verdicts.
            return [row(t, v, points, submission=name)
                    for t, v, points in zip(("p", "q", "h"), verdicts, (2, 1, 3))]
        subs = {r[0].submission: r for r in (
            sub("ann", "pass", "pass", "wrong output"),   # 3 of 3: fine
            sub("bea", "pass", "wrong output", "pass"),   # 2 of 3: fine
            sub("cid", "wrong output", "pass", "pass"),   # 1 of 3: below half
            sub("dan", "pass", "pass", "grader error"),
            sub("eve", "no submission", "no submission", "no submission"),
            sub("fay", "missing file", "missing file", "missing file"),
            sub("gus", "missing file", "pass", "missing file"),  # 1 of 3
            # A compiler that does not build, beside a table missing.
            sub("hal", "build error", "missing file", "build error"))}
        self.assertEqual(html_report.needs_attention(subs, settings), [
            ("eve", 0, 3, ["no submission"]), ("fay", 0, 3, ["every test a missing file"]),
            ("hal", 0, 3, ["every test a build error or missing file"]),
            ("cid", 1, 3, []), ("gus", 1, 3, []), ("dan", 3, 3, ["grader error"])])


class Roster(unittest.TestCase):
    def test_names(self):
        cases = [
            (b"alice\nbob\n", ["alice", "bob"]),
            (b"\xef\xbb\xbfalice\r\nbob\r\n", ["alice", "bob"]),
            (b"  alice \t\n\n\t\n# section 2\n  # carol\nbob", ["alice", "bob"]),
            # Exact names: case, inner blanks, dots and bytes as they stand;
            # a name once.
            (b"Alice\nalice\nmary ann\naaron.k\nd\xffve\nalice\n",
             ["Alice", "alice", "mary ann", "aaron.k", os.fsdecode(b"d\xffve")]),
            # A byte-order mark anywhere but at the start is the name's.
            (b"a\xef\xbb\xbf\n\xef\xbb\xbfb\n", ["a\ufeff", "\ufeffb"]),
            (b"", []),
        ]
        for data, names in cases:
            with self.subTest(data):
                self.assertEqual(roster.parse_roster(data, "r"), names)
        with self.assertRaises(Trouble) as e:
            roster.parse_roster(b"alice\nsubmissions/bob\n..\n.\n", "r.txt")
        self.assertEqual(e.exception.args, (
            "r.txt:2: 'submissions/bob' cannot be the name of a folder",
            "r.txt:3: '..' cannot be the name of a folder",
            "r.txt:4: '.' cannot be the name of a folder"))

    def test_against_folders(self):
        self.assertEqual(roster.compare(["carol", "alice", "bob"], ["eve", "alice", "frank"]),
                         (["alice"], ["bob", "carol"], ["eve", "frank"]))
        self.assertEqual(roster.not_on_roster(["eve", "frank"]), "not on the roster: eve, frank")
        [a, b] = roster.absent_rows("tomas.k", [("mean", 2), ("sum", 0.5)],
                                    " (found submissions/tomas.k.zip: unpack it?)")
        self.assertEqual((a.submission, a.test, a.points, a.verdict, a.passed, b.points),
                         ("tomas.k", "mean", 2, "no submission", False, 0.5))
        self.assertEqual(a.detail, "no folder submissions/tomas.k (found "
                                   "submissions/tomas.k.zip: unpack it?)")
        self.assertEqual(rows.row_of(a.values()).values(), a.values())


class Hints(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)

    def folder(self, *paths):
        d = tempfile.mkdtemp(dir=self.dir)
        for p in paths:
            os.makedirs(os.path.dirname(os.path.join(d, p)), exist_ok=True)
            open(os.path.join(d, p), "w").close()
        return d

    def test_misfiled_work(self):
        cases = [
            # the submission's files, the hint for a missing sum.s
            (["a4/sum.s"], " (found a4/sum.s: files in a folder?)"),
            (["a4/src/sum.s"], " (found a4/src/sum.s: files in a folder?)"),
            (["a4/src/deep/sum.s"], ""),
            (["Sum.s"], " (found Sum.s: names are case-sensitive)"),
            (["SUM.S"], " (found SUM.S: names are case-sensitive)"),
            (["sum.s.txt"], " (found sum.s.txt: an extra suffix?)"),
            (["Sum.s.txt"], " (found Sum.s.txt: an extra suffix?)"),
            (["a4.zip"], " (found a4.zip: unpack it?)"),
            (["x/a4.TAR.GZ"], " (found x/a4.TAR.GZ: unpack it?)"),
            (["a4.tgz"], " (found a4.tgz: unpack it?)"),
            (["a4.tar"], " (found a4.tar: unpack it?)"),
            (["sum.txt", "sums.zipx", "mean.s"], ""),
            # The first kind that fits, and the shallowest file of it.
            (["a4.zip", "sum.s.txt", "b/Sum.s", "b/sum.s", "a/x/sum.s"],
             " (found b/sum.s: files in a folder?)"),
            (["a4.zip", "sum.s.txt", "z/Sum.s"], " (found z/Sum.s: names are case-sensitive)"),
            (["a4.zip", "sum.s.txt"], " (found sum.s.txt: an extra suffix?)"),
        ]
        for files, hint in cases:
            with self.subTest(files):
                self.assertEqual(hints.missing_hint(self.folder(*files), "sum.s"), hint)

    def test_links_are_not_followed(self):
        elsewhere = self.folder("sum.s", "a4.zip")
        d = self.folder()
        os.symlink(elsewhere, os.path.join(d, "a4"))
        os.symlink(os.path.join(elsewhere, "a4.zip"), os.path.join(d, "b.zip"))
        self.assertEqual(hints.missing_hint(d, "sum.s"), "")
        self.assertEqual(hints.missing_hint(os.path.join(self.dir, "gone"), "sum.s"), "")

    def test_archive_of_a_student_with_no_folder(self):
        d = self.folder("tomas.k.zip", "tomas.k.notes", "tom.zip", "ann.TGZ")
        os.mkdir(os.path.join(d, "bea.zip"))
        cases = [("tomas.k", " (found %s/tomas.k.zip: unpack it?)" % d), ("tom", " (found "
                 "%s/tom.zip: unpack it?)" % d), ("ann", " (found %s/ann.TGZ: unpack it?)" % d),
                 ("bea", ""), ("eve", "")]
        for name, hint in cases:
            with self.subTest(name):
                self.assertEqual(hints.archive_hint(name, d), hint)

    def test_byte_order_mark(self):
        for data, note in ((b"\xef\xbb\xbffunction", ": a byte-order mark at the start?"),
                           (b"\xef\xbb", ""), (b"\xc3\xa9", ""), (b"", "")):
            with self.subTest(data):
                self.assertEqual(hints.bom_note(data), note)


class Compare(unittest.TestCase):
    def test_changes(self):
        old = [row("sum", "wrong output", 2, submission="bob"),
               row("mean", "pass", 2, submission="bob"),
               row("mean", "pass", 2, submission="carol"),
               row("sum", "runtime error", 2, submission="ann"),
               row("sum", "pass", 1, submission="eve")]
        new = [row("mean", "pass", 2, submission="bob"),
               row("sum", "pass", 2, submission="bob"),
               row("scanner", "wrong table", 1, submission="dave"),
               row("sum", "no return", 2, submission="ann"),
               row("sum", "pass", 3, submission="eve")]
        self.assertEqual(compare.changes(old, new), [
            "ann sum: runtime error -> no return (0 -> 0 points)",
            "bob sum: wrong output -> pass (0 -> 2 points)",
            "carol mean: only in the old file",
            "dave scanner: only in this run",
            "eve sum: pass -> pass (1 -> 3 points)",
            "5 rows changed"])
        # By result: a failure that fails another way is no change.
        self.assertEqual(compare.changes(old[:2], new[:2], by_result=True), [
            "bob sum: fail -> pass (0 -> 2 points)", "1 row changed"])
        self.assertEqual(compare.changes(old[3:4], new[3:4], by_result=True), ["no row changed"])
        self.assertEqual(compare.changes([], []), ["no row changed"])

    def test_old_files(self):
        d = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, d)
        path = os.path.join(d, "old.csv")
        cases = [
            ("submission,test,result,detail,points,stopped_by,tarvo_status,steps,seconds\n"
             "bob,sum,fail,\"value 1 is 45, expected 55\",2,,0,40,0.01\n", False),
            ("\n" + ",".join(rows.COLUMNS[:11]) + "\nbob,sum,fail,\"value 1 is 45\",2,,0,40,"
             "0.01,wrong output,\n", True),
        ]
        for content, verdicts in cases:
            with self.subTest(verdicts=verdicts):
                with open(path, "w") as f:
                    f.write(content)
                [r], by_verdict = compare.read_old(path)
                self.assertEqual((r.submission, r.test, r.verdict, r.points, by_verdict),
                                 ("bob", "sum", "wrong output", 2, verdicts))
        for content, message in (("", "%s: not a file of rows: it is empty" % path),
                                 ("name,mark\n", "%s:1: not a file of rows (header name,mark)"
                                  % path)):
            with self.subTest(content), self.assertRaises(Trouble) as e:
                with open(path, "w") as f:
                    f.write(content)
                compare.read_old(path)
            self.assertEqual(e.exception.args, (message,))
        with self.assertRaises(Trouble) as e:
            compare.read_old(os.path.join(d, "none.csv"))
        self.assertEqual(e.exception.args, ("cannot read '%s': No such file or directory"
                                            % os.path.join(d, "none.csv"),))


if __name__ == "__main__":
    unittest.main()

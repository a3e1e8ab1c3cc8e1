"""Rows: one test of one submission, its verdict, and the rows' CSV."""
import csv
import re

from gradekit.errors import EXIT_FAIL, EXIT_PASS, EXIT_TROUBLE, Trouble
from gradekit.output import write_file
from gradekit.text import format_number, parse_number

# The verdict of a row: one of these.
VERDICTS = ("pass", "wrong output", "bad format", "bad output", "read error",
            "runtime error", "no return", "step limit", "output limit", "time limit",
            "too slow", "build error", "compile error", "compile limit", "missing file",
            "wrong table", "no submission", "grader error")
# The verdict of every row of a student that the roster names and that has
# no folder.
NO_SUBMISSION = "no submission"
# The verdicts of a row whose submission gave its test nothing to grade: a
# submission with only such rows handed in nothing that could be graded.
NOTHING_TO_GRADE = ("missing file", "build error")
# What the CSV's stopped_by says of a run that a limit stopped, and of a
# program test that the compile stage ended, by its verdict; every other
# verdict says nothing there.
STOPPED_BY = {"step limit": "steps", "output limit": "output", "time limit": "time",
              "build error": "compile", "compile error": "compile", "compile limit": "compile"}
# What a row's stopped_by said before the compile stage: a row without a
# verdict gets it from one of these.
LEGACY_STOPS = ("steps", "output", "time")
# The columns of a rows file (of --csv, --one and the journal alike), in
# this order; a reader takes the columns by name, so columns added later do
# not break older rows, whose missing columns count as unknown.
COLUMNS = ("submission", "test", "result", "detail", "points", "stopped_by",
           "tarvo_status", "steps", "seconds", "verdict", "steps_ratio", "fingerprint",
           "digest")


class Outcome:
    """What a check found: its verdict, the reason, and the facts of the
    run (tarvo's exit status, the instructions it executed, those over the
    reference program's), each "" when there is none."""

    __slots__ = ("verdict", "reason", "tarvo_status", "steps", "steps_ratio")

    def __init__(self, verdict, reason="", tarvo_status="", steps="", steps_ratio=""):
        self.verdict, self.reason = verdict, reason
        self.tarvo_status, self.steps, self.steps_ratio = tarvo_status, steps, steps_ratio

    @property
    def passed(self):
        return self.verdict == "pass"


class Row:
    """One test of one submission: the outcome of its check, the test's
    points, the time the check took, and what it was graded from: the
    fingerprint of the run's settings, reference and programs, and the
    digest of the submission's files (each "" when unknown)."""

    def __init__(self, submission, test, points, outcome, seconds=0.0, fingerprint="",
                 digest=""):
        self.submission, self.test, self.points, self.seconds = submission, test, points, seconds
        self.verdict, self.detail = outcome.verdict, outcome.reason
        self.tarvo_status, self.steps = outcome.tarvo_status, outcome.steps
        self.steps_ratio = outcome.steps_ratio
        self.fingerprint, self.digest = fingerprint, digest

    @property
    def passed(self):
        return self.verdict == "pass"

    @property
    def stopped_by(self):
        return STOPPED_BY.get(self.verdict, "")

    def values(self):
        """The row by column, as the rows file writes it."""
        return {"submission": self.submission, "test": self.test,
                "result": "pass" if self.passed else "fail", "detail": self.detail,
                "points": format_number(self.points), "stopped_by": self.stopped_by,
                "tarvo_status": str(self.tarvo_status), "steps": str(self.steps),
                "seconds": "%.3f" % self.seconds, "verdict": self.verdict,
                "steps_ratio": self.steps_ratio, "fingerprint": self.fingerprint,
                "digest": self.digest}


def write_rows(rows, f, header=True):
    """ROWS as CSV on F, the header first unless not HEADER."""
    w = csv.writer(f)
    if header:
        w.writerow(COLUMNS)
    for r in rows:
        v = r.values()
        w.writerow([v[c] for c in COLUMNS])


def write(rows, path, settings, args):
    """--csv: every row, reasons whole."""
    write_file(path, lambda f: write_rows(rows, f), newline="")


def legacy_verdict(v):
    """The verdict of a row written before rows had one, from what its other
    columns say."""
    if v["result"] == "pass":
        return "pass"
    for verdict, stop in STOPPED_BY.items():
        if v.get("stopped_by") == stop and stop in LEGACY_STOPS:
            return verdict
    detail, status = v["detail"], v.get("tarvo_status", "")
    if re.fullmatch(r"no \S+|.* is (?:a symbolic link|not a regular file)", detail):
        return "missing file"
    if status == "":
        return "wrong table"
    if status == "0":
        if detail.startswith("format: "):
            return "bad format"
        return "bad output" if detail.startswith("bad OUTPUT line") else "wrong output"
    if "did you forget a 'return'" in detail:
        return "no return"
    return "read error" if status == "1" else "runtime error"


def row_of(v):
    """The row of a record of a rows file, as a dictionary by column; a
    ValueError or Trouble says what is wrong with it."""
    if v["result"] not in ("pass", "fail"):
        raise Trouble("result '%s' is neither pass nor fail" % v["result"])
    verdict = v.get("verdict")
    if verdict is None:
        verdict = legacy_verdict(v)
    elif verdict not in VERDICTS:
        raise Trouble("verdict '%s' is not one of gradekit's" % verdict)
    elif (verdict == "pass") != (v["result"] == "pass"):
        raise Trouble("result %s and verdict %s do not go together" % (v["result"], verdict))
    steps = v.get("steps", "")
    outcome = Outcome(verdict, v["detail"], v.get("tarvo_status", ""),
                      int(steps) if steps else "", v.get("steps_ratio", ""))
    return Row(v["submission"], v["test"], parse_number(v.get("points", "1"), "points"),
               outcome, float(v.get("seconds") or 0), v.get("fingerprint", ""),
               v.get("digest", ""))


def sort_rows(rows):
    return sorted(rows, key=lambda r: (r.submission, r.test))


def by_submission(rows):
    """The rows grouped by submission, in the order they first appear."""
    groups = {}
    for r in rows:
        groups.setdefault(r.submission, []).append(r)
    return groups


def grader_errors(rows):
    """A message for each kind of grader error in the rows: the test, how
    many submissions it struck and the reason."""
    seen = {}
    for r in rows:
        if r.verdict == "grader error":
            seen.setdefault((r.test, r.detail), []).append(r.submission)
    return ["grader error in the test %s of %s: %s" % (
        test, subs[0] if len(subs) == 1 else "%d submissions" % len(subs),
        "; ".join(detail.splitlines())) for (test, detail), subs in seen.items()]


def status_of(rows):
    """The exit status of a run: grader errors make it 2."""
    if any(r.verdict == "grader error" for r in rows):
        return EXIT_TROUBLE
    return EXIT_PASS if all(r.passed for r in rows) else EXIT_FAIL

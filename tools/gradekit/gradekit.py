#!/usr/bin/python3
"""gradekit: grades students' submissions with the graders' toolkit.

For every submission folder and every test of the reference folder:
 - a program test NAME (reference NAME.expected) runs the submission's NAME.s
   through tarvo under a step and an output limit, checks the format of its
   OUTPUT lines with vostel and kelvast (reference NAME.kelvast, optional) and
   compares the values that fendra extracts with NAME.expected;
 - a table test NAME (reference NAME.tt) compares the submission's NAME.tt
   with the reference table using dolvek.

Each submission is graded by a job that shares nothing with the others
(`gradekit --one SUBMISSION` writes its rows as CSV), so any engine that runs
commands on many machines can spread the work; `gradekit --merge` builds the
table and the other outputs from the rows of such jobs.

Standard library only.
"""
import argparse
import concurrent.futures
import csv
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

PROGRAMS = ("tarvo", "fendra", "vostel", "kelvast", "dolvek")
DEFAULT_MAX_STEPS = 100000000
DEFAULT_MAX_OUTPUT = 1048576
DEFAULT_TIME_LIMIT = 10.0
# The fixed columns of a row file, in this order; a reader takes the columns
# by name, so columns added later do not break older rows.
COLUMNS = ("submission", "test", "result", "detail", "points", "stopped_by",
           "tarvo_status", "steps", "seconds")
# Widths of the text table's columns, and the longest detail it shows.
TABLE_FORMAT = "%-11s %-8s %-6s %s"
TABLE_DETAIL = 100

EXIT_PASS, EXIT_FAIL, EXIT_TROUBLE = 0, 1, 2


class Trouble(Exception):
    """Grading itself went wrong: exit status 2."""


def text(data):
    """Bytes of a program's output as text every output format can carry:
    UTF-8 stays, any other byte becomes \\xNN, and so do control characters
    other than tab and newline (XML cannot hold them)."""
    if isinstance(data, str):
        # A file name that is not UTF-8 holds its bytes as surrogates.
        data = data.encode("utf-8", errors="surrogateescape")
    data = data.decode("utf-8", errors="backslashreplace")
    return re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group()), data)


def lines_of(data):
    """The non-empty lines of a program's output, as text."""
    return [line for line in text(data).splitlines() if line.strip()]


def with_message(head, data):
    """HEAD, then every non-empty line of a program's message: the first on
    HEAD's line, after a colon."""
    lines = lines_of(data)
    return "\n".join([head + ": " + lines[0]] + lines[1:]) if lines else head


class Row:
    """One test of one submission."""

    def __init__(self, submission, test, passed, detail="", points=1, stopped_by="",
                 tarvo_status="", steps="", seconds=0.0):
        self.submission, self.test, self.passed = submission, test, passed
        self.detail, self.points, self.stopped_by = detail, points, stopped_by
        self.tarvo_status, self.steps, self.seconds = tarvo_status, steps, seconds

    def values(self):
        return {"submission": self.submission, "test": self.test,
                "result": "pass" if self.passed else "fail", "detail": self.detail,
                "points": format_number(self.points), "stopped_by": self.stopped_by,
                "tarvo_status": str(self.tarvo_status), "steps": str(self.steps),
                "seconds": "%.3f" % self.seconds}

    def table_line(self):
        if self.passed:
            return ("%-11s %-8s %s" % (self.submission, self.test, "pass")).rstrip()
        detail = "; ".join(self.detail.splitlines())
        if len(detail) > TABLE_DETAIL:
            detail = detail[:TABLE_DETAIL - 3] + "..."
        return TABLE_FORMAT % (self.submission, self.test, "FAIL", detail)


def format_number(x):
    return str(int(x)) if float(x).is_integer() else repr(float(x))


def parse_number(s, what):
    try:
        x = float(s)
    except ValueError:
        raise Trouble("%s is not a number: '%s'" % (what, s.strip())) from None
    if not x >= 0 or x == float("inf"):
        raise Trouble("%s must be a number from 0 up: '%s'" % (what, s.strip()))
    return int(x) if x.is_integer() else x


# ---------------------------------------------------------------------------
# The reference folder

class Test:
    def __init__(self, name, kind, points):
        self.name, self.kind, self.points = name, kind, points


def read_reference(ref):
    """The tests of the reference folder, in name order: NAME.expected makes a
    program test, NAME.tt a table test; NAME.points (a number) gives the
    test's points, 1 without it."""
    if not os.path.isdir(ref):
        raise Trouble("no reference folder '%s'" % ref)
    kinds = {}
    for entry in sorted(os.listdir(ref)):
        path = os.path.join(ref, entry)
        stem, ext = os.path.splitext(entry)
        if not stem or not os.path.isfile(path):
            continue
        if ext == ".expected":
            kinds[stem] = "program"
        elif ext == ".tt":
            kinds.setdefault(stem, "table")
    if not kinds:
        raise Trouble("no tests (*.expected or *.tt) in '%s'" % ref)
    tests = []
    for name in sorted(kinds):
        points = 1
        pfile = os.path.join(ref, name + ".points")
        if os.path.isfile(pfile):
            with open(pfile, encoding="utf-8", errors="replace") as f:
                points = parse_number(f.read(), pfile)
        tests.append(Test(name, kinds[name], points))
    return tests


# ---------------------------------------------------------------------------
# Grading one submission

class Grader:
    def __init__(self, programs, ref, tests, limit, max_steps, max_output, outdir):
        self.programs, self.ref, self.tests = programs, ref, tests
        self.limit, self.max_steps, self.max_output = limit, max_steps, max_output
        self.outdir = outdir
        self.kelvast_specs = {}
        for t in tests:
            spec = os.path.join(ref, t.name + ".kelvast")
            if t.kind == "program" and os.path.isfile(spec):
                with open(spec, encoding="utf-8", errors="surrogateescape") as f:
                    self.kelvast_specs[t.name] = f.read().split()
            if t.kind == "program":
                with open(os.path.join(ref, t.name + ".expected"), "rb") as f:
                    t.expected = f.read()

    def run(self, prog, args, stdin=b"", cwd=None):
        """Runs one of the toolkit's programs under the wall-clock limit:
        (status, stdout, stderr), status None when the limit stopped it."""
        try:
            p = subprocess.run([self.programs[prog]] + args, input=stdin, cwd=cwd,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=self.limit)
        except subprocess.TimeoutExpired as e:
            return None, e.stdout or b"", e.stderr or b""
        except OSError as e:
            raise Trouble("cannot run %s: %s" % (self.programs[prog], e.strerror)) from None
        return p.returncode, p.stdout, p.stderr

    def grade(self, folder):
        """The rows of one submission folder, in test order."""
        name = os.path.basename(os.path.normpath(folder))
        keep = None
        if self.outdir is not None:
            keep = os.path.join(self.outdir, name)
            try:
                os.makedirs(keep, exist_ok=True)
            except OSError as e:
                raise Trouble("cannot create '%s': %s" % (keep, e.strerror)) from None
        rows = []
        for t in self.tests:
            start = time.monotonic()
            if t.kind == "program":
                row = self.program_test(folder, t, keep)
            else:
                row = self.table_test(folder, t, keep)
            row.submission, row.test, row.points = text(name), text(t.name), t.points
            row.seconds = time.monotonic() - start
            rows.append(row)
        return rows

    @staticmethod
    def keep_file(keep, name, data):
        if keep is not None:
            with open(os.path.join(keep, name), "wb") as f:
                f.write(data)

    def program_test(self, folder, t, keep):
        source = t.name + ".s"
        if not os.path.isfile(os.path.join(folder, source)):
            return Row("", "", False, "no %s" % source)
        args = ["--max-steps", str(self.max_steps), "--max-output", str(self.max_output),
                "-s", "1", source]
        status, out, err = self.run("tarvo", args, cwd=folder)
        self.keep_file(keep, t.name + ".out", out)
        self.keep_file(keep, t.name + ".err", err)
        if status is None:
            return Row("", "", False, "timeout after %s s" % format_number(self.limit),
                       stopped_by="time")
        if status != 0:
            return tarvo_failure(status, err)

        # The OUTPUT lines, one per line, and their fields' formats.
        vstatus, lines, verr = self.run("vostel", [], stdin=out)
        self.keep_file(keep, t.name + ".lines", lines)
        if vstatus != 0:
            if vstatus is None:
                raise Trouble("vostel did not finish within %s s" % format_number(self.limit))
            return Row("", "", False, with_message("bad OUTPUT line", verr), tarvo_status=0)
        specs = self.kelvast_specs.get(t.name)
        if specs is not None:
            kstatus, _, kerr = self.run("kelvast", specs, stdin=lines)
            self.keep_file(keep, t.name + ".kerr", kerr)
            if kstatus != 0:
                msg = [m.group(1) for m in
                       (re.match(r"kelvast error: *(.*)", line) for line in lines_of(kerr)) if m]
                if kstatus is None or not msg:
                    raise Trouble("kelvast %s on %s's output: %s" % (
                        " ".join(specs), t.name, "; ".join(lines_of(kerr)) or
                        "no result within %s s" % format_number(self.limit)))
                return Row("", "", False, "format: " + msg[0], tarvo_status=0)

        # The values, one per line, against the expected ones.
        fstatus, values, ferr = self.run("fendra", [], stdin=out)
        self.keep_file(keep, t.name + ".values", values)
        if fstatus != 0:
            return Row("", "", False, with_message("bad OUTPUT line", ferr), tarvo_status=0)
        expected = t.expected.splitlines()
        got = values.splitlines()
        if expected == got:
            self.keep_file(keep, t.name + ".diff", b"")
            return Row("", "", True, tarvo_status=0)
        self.keep_file(keep, t.name + ".diff", value_diff(expected, got))
        return Row("", "", False, value_reason(expected, got), tarvo_status=0)

    def table_test(self, folder, t, keep):
        table = os.path.join(folder, t.name + ".tt")
        if not os.path.isfile(table):
            return Row("", "", False, "no %s.tt" % t.name)
        status, _, err = self.run("dolvek", [os.path.join(self.ref, t.name + ".tt"), table])
        self.keep_file(keep, t.name + ".dolvek", err)
        if status == 0:
            return Row("", "", True)
        if status is None:
            return Row("", "", False, "timeout after %s s" % format_number(self.limit),
                       stopped_by="time")
        issues = [m.group(1) for m in
                  (re.match(r"transition table '.*?': (.*)", line) for line in lines_of(err)) if m]
        if issues:
            reason = issues[0]
            if len(issues) > 1:
                reason += " (and %d more)" % (len(issues) - 1)
            return Row("", "", False, reason)
        # Not a difference report: the table could not be read. The last line
        # says why.
        lines = lines_of(err)
        return Row("", "", False, lines[-1] if lines else "dolvek status %d" % status)


LIMIT_RE = re.compile(r"(?:(\d+):)?((step|output) limit of (\d+) (?:instructions|bytes) reached)")
INSTR_RE = re.compile(r"emulation time error: line (\d+) opcode")


def tarvo_failure(status, err):
    """The row of a tarvo run that did not succeed. A run stopped by the step
    or the output limit names the limit and the line; any other failure keeps
    tarvo's status and every line of its message."""
    lines = lines_of(err)
    if status == 3:
        for line in lines:
            m = LIMIT_RE.search(line)
            if not m:
                continue
            where = m.group(1)
            if where is None:
                for other in lines:
                    i = INSTR_RE.match(other)
                    if i:
                        where = i.group(1)
            reason = m.group(2) + (" at line %s" % where if where else "")
            kind = "steps" if m.group(3) == "step" else "output"
            return Row("", "", False, reason, stopped_by=kind, tarvo_status=status,
                       steps=m.group(4) if kind == "steps" else "")
    if status < 0:
        try:
            sig = signal.Signals(-status).name
        except ValueError:
            sig = str(-status)
        head = "tarvo killed by %s" % sig
    else:
        head = "tarvo status %d" % status
    return Row("", "", False, with_message(head, err), tarvo_status=status)


def value_reason(expected, got):
    """The first value that differs and, when more do, how many."""
    n = max(len(expected), len(got))
    differ = [i for i in range(n)
              if i >= len(expected) or i >= len(got) or expected[i] != got[i]]
    i = differ[0]
    if i >= len(got):
        reason = "value %d missing, expected %s" % (i + 1, text(expected[i]))
    elif i >= len(expected):
        reason = "unexpected value %d: %s" % (i + 1, text(got[i]))
    else:
        reason = "value %d is %s, expected %s" % (i + 1, text(got[i]), text(expected[i]))
    if len(differ) > 1:
        reason += " (%d of %d values differ)" % (len(differ), n)
    return reason


def value_diff(expected, got):
    """A unified diff of the expected values and the submission's, for -o."""
    import difflib
    return b"".join(difflib.diff_bytes(difflib.unified_diff, [e + b"\n" for e in expected],
                                       [g + b"\n" for g in got], b"expected", b"submission",
                                       lineterm=b"\n"))


# ---------------------------------------------------------------------------
# Rows files: what --one writes and --merge reads

def write_rows(rows, f):
    w = csv.writer(f)
    w.writerow(COLUMNS)
    for r in rows:
        v = r.values()
        w.writerow([v[c] for c in COLUMNS])


def read_rows(path):
    try:
        f = (io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", newline="") if path == "-"
             else open(path, encoding="utf-8", newline=""))
    except OSError as e:
        raise Trouble("cannot read '%s': %s" % (path, e.strerror)) from None
    rows, header = [], None
    with f:
        reader = csv.reader(f)
        try:
            for record in reader:
                if not record:
                    continue
                if header is None or record == header:
                    if record[:4] != list(COLUMNS[:4]):
                        raise Trouble("%s:%d: not a file of rows (header %s)" % (
                            path, reader.line_num, ",".join(record[:4])))
                    header = record
                    continue
                if len(record) != len(header):
                    raise Trouble("%s:%d: %d fields, the header has %d" % (
                        path, reader.line_num, len(record), len(header)))
                v = dict(zip(header, record))
                if v["result"] not in ("pass", "fail"):
                    raise Trouble("%s:%d: result '%s' is neither pass nor fail" % (
                        path, reader.line_num, v["result"]))
                try:
                    rows.append(Row(v["submission"], v["test"], v["result"] == "pass",
                                    v["detail"],
                                    parse_number(v.get("points", "1"), "points"),
                                    v.get("stopped_by", ""), v.get("tarvo_status", ""),
                                    v.get("steps", ""), float(v.get("seconds") or 0)))
                except (Trouble, ValueError) as e:
                    raise Trouble("%s:%d: %s" % (path, reader.line_num, e)) from None
        except (csv.Error, UnicodeDecodeError) as e:
            raise Trouble("%s: %s" % (path, e)) from None
    if header is None:
        raise Trouble("%s: no rows: did its grading job fail?" % path)
    return rows


def check_complete(rows):
    """Rows of a whole run: each submission once with the same tests."""
    seen = set()
    for r in rows:
        if (r.submission, r.test) in seen:
            raise Trouble("the test %s of %s is graded twice" % (r.test, r.submission))
        seen.add((r.submission, r.test))
    tests = {r.test for r in rows}
    for sub in sorted({r.submission for r in rows}):
        missing = sorted(t for t in tests if (sub, t) not in seen)
        if missing:
            raise Trouble("%s has no row for %s: did its grading job fail?" % (
                sub, ", ".join(missing)))


# ---------------------------------------------------------------------------
# Outputs

def write_table(rows, out):
    out.write(TABLE_FORMAT % ("submission", "test", "result", "detail") + "\n")
    for r in rows:
        out.write(r.table_line() + "\n")
    out.write("%d of %d tests passed\n" % (sum(r.passed for r in rows), len(rows)))


def write_junit(rows, path):
    suites = ET.Element("testsuites", name="gradekit", tests=str(len(rows)),
                        failures=str(sum(not r.passed for r in rows)),
                        time="%.3f" % sum(r.seconds for r in rows))
    for sub in unique(r.submission for r in rows):
        mine = [r for r in rows if r.submission == sub]
        suite = ET.SubElement(suites, "testsuite", name=sub, tests=str(len(mine)),
                              failures=str(sum(not r.passed for r in mine)), errors="0",
                              skipped="0", time="%.3f" % sum(r.seconds for r in mine))
        for r in mine:
            case = ET.SubElement(suite, "testcase", classname=sub, name=r.test,
                                 time="%.3f" % r.seconds)
            if not r.passed:
                failure = ET.SubElement(case, "failure",
                                        message=r.detail.splitlines()[0] if r.detail else "",
                                        type=r.stopped_by or "fail")
                failure.text = r.detail
    ET.indent(suites)
    write_file(path, lambda f: ET.ElementTree(suites).write(f, encoding="utf-8",
                                                            xml_declaration=True), binary=True)


def write_gradescope(rows, path):
    subs = unique(r.submission for r in rows)
    if len(subs) != 1:
        raise Trouble("--gradescope writes the results of one submission, not %d" % len(subs))
    tests = [{"name": r.test, "score": r.points if r.passed else 0, "max_score": r.points,
              "status": "passed" if r.passed else "failed", "output": r.detail}
             for r in rows]
    results = {"score": sum(t["score"] for t in tests),
               "execution_time": round(sum(r.seconds for r in rows), 3),
               "tests": tests}
    write_file(path, lambda f: f.write(json.dumps(results, indent=2, ensure_ascii=False) + "\n"))


def write_csv(rows, path):
    write_file(path, lambda f: write_rows(rows, f), newline="")


def write_file(path, write, binary=False, newline=None):
    try:
        if path == "-":
            if binary:
                write(sys.stdout.buffer)
            else:
                write(sys.stdout)
            sys.stdout.flush()
            return
        tmp = path + ".tmp%d" % os.getpid()
        with (open(tmp, "wb") if binary else
              open(tmp, "w", encoding="utf-8", newline=newline)) as f:
            write(f)
        os.replace(tmp, path)
    except OSError as e:
        raise Trouble("cannot write '%s': %s" % (path, e.strerror)) from None


def unique(items):
    seen = []
    for i in items:
        if i not in seen:
            seen.append(i)
    return seen


def sort_rows(rows):
    return sorted(rows, key=lambda r: (r.submission, r.test))


def write_outputs(rows, args):
    if args.csv:
        write_csv(rows, args.csv)
    if args.junit:
        write_junit(rows, args.junit)
    if args.gradescope:
        write_gradescope(rows, args.gradescope)


# ---------------------------------------------------------------------------
# Progress

class Progress:
    """One line on standard error that says how far grading is."""

    def __init__(self, total, enabled, terminal):
        self.total, self.enabled, self.terminal = total, enabled, terminal
        self.done = self.failing = 0
        self.start = time.monotonic()
        self.lock = threading.Lock()

    def update(self, failed):
        with self.lock:
            self.done += 1
            self.failing += failed
            if not self.enabled:
                return
            line = "graded %d of %d submissions, %d with failures" % (
                self.done, self.total, self.failing)
            if self.done < self.total:
                left = (time.monotonic() - self.start) / self.done * (self.total - self.done)
                line += ", about %s left" % duration(left)
            if self.terminal:
                sys.stderr.write("\r" + line + "\x1b[K")
            else:
                sys.stderr.write(line + "\n")
            sys.stderr.flush()

    def finish(self):
        if self.enabled and self.terminal and self.done:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def duration(seconds):
    if seconds < 90:
        return "%d s" % max(1, round(seconds))
    if seconds < 90 * 60:
        return "%d min" % round(seconds / 60)
    return "%.1f h" % (seconds / 3600)


# ---------------------------------------------------------------------------
# Command line

USAGE = """\
usage: gradekit [options] [SUBMISSION...]
       gradekit [options] --one SUBMISSION
       gradekit [--csv FILE] [--junit FILE] [--gradescope FILE] --merge ROWS...
"""

HELP = USAGE + """
Grades each SUBMISSION folder (default: every folder in submissions/) against
the tests of the reference folder and prints one row per submission and test,
then a summary line.

 -j JOBS            grade up to JOBS submissions at the same time (default: CPUs)
 -t SECONDS         wall-clock limit of one program run, a safety net
                    (default 10)
 --max-steps N      step limit of one tarvo run (default 100000000)
 --max-output BYTES output limit of one tarvo run (default 1048576)
 -b BINDIR          take tarvo, fendra, vostel, kelvast and dolvek from BINDIR
                    (default: beside gradekit, else from PATH)
 -r REFDIR          reference folder (default: reference)
 -o OUTDIR          keep every run's output, errors and diff in OUTDIR/SUBMISSION/
 --csv FILE         write every row, reasons whole, as CSV
 --junit FILE       write JUnit XML: a testsuite per submission
 --gradescope FILE  write the results.json of one submission
 --progress         show progress on standard error even when it is not a
                    terminal
 --one SUBMISSION   grade one submission and write its rows as CSV on standard
                    output (or to --csv FILE): what each job of a distributed
                    run does
 --merge ROWS...    read the rows that --one jobs wrote and print the table
                    and outputs of the whole run
 -h, --help         this text

Exit status: 0 when every test passed, 1 when a test failed, 2 when grading
itself went wrong (a usage error, a missing program, a job that did not
finish).
"""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write(USAGE)
        sys.stderr.write("gradekit: %s\n" % message)
        sys.exit(EXIT_TROUBLE)

    def format_help(self):
        return HELP


def positive_int(s):
    if not re.fullmatch(r"[0-9]+", s) or int(s) == 0:
        raise argparse.ArgumentTypeError("must be a positive number: '%s'" % s)
    return int(s)


def positive_seconds(s):
    try:
        x = float(s)
    except ValueError:
        x = 0
    if not x > 0 or x == float("inf"):
        raise argparse.ArgumentTypeError("must be a positive number of seconds: '%s'" % s)
    return x


def parse_args(argv):
    p = Parser(prog="gradekit", add_help=False)
    p.add_argument("-h", "--help", action="help")
    p.add_argument("-j", dest="jobs", type=positive_int,
                   default=len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity")
                   else (os.cpu_count() or 4))
    p.add_argument("-t", dest="limit", type=positive_seconds, default=DEFAULT_TIME_LIMIT)
    p.add_argument("--max-steps", type=positive_int, default=DEFAULT_MAX_STEPS)
    p.add_argument("--max-output", type=positive_int, default=DEFAULT_MAX_OUTPUT)
    p.add_argument("-b", dest="bindir")
    p.add_argument("-r", dest="ref", default="reference")
    p.add_argument("-o", dest="outdir")
    p.add_argument("--csv")
    p.add_argument("--junit")
    p.add_argument("--gradescope")
    p.add_argument("--progress", action="store_true")
    p.add_argument("--one", metavar="SUBMISSION")
    p.add_argument("--merge", action="store_true")
    p.add_argument("paths", nargs="*")
    args = p.parse_args(argv)
    if args.merge and args.one:
        p.error("--one and --merge do not go together")
    if args.merge and not args.paths:
        p.error("--merge needs files of rows")
    if args.one and args.paths:
        p.error("--one grades one submission: '%s' is one too many" % args.paths[0])
    return args


def find_programs(bindir):
    here = os.path.dirname(os.path.abspath(__file__))
    programs = {}
    for prog in PROGRAMS:
        if bindir is not None:
            path = os.path.join(bindir, prog)
        elif os.access(os.path.join(here, prog), os.X_OK):
            path = os.path.join(here, prog)
        else:
            path = shutil.which(prog)
        if not path or not os.path.isfile(path) or not os.access(path, os.X_OK):
            raise Trouble("cannot find the program %s%s" % (
                prog, " in " + bindir if bindir is not None else ""))
        programs[prog] = os.path.abspath(path)
    return programs


def submissions_of(paths):
    if not paths:
        if not os.path.isdir("submissions"):
            raise Trouble("no submissions given and no folder 'submissions'")
        paths = [os.path.join("submissions", d) for d in sorted(os.listdir("submissions"))
                 if os.path.isdir(os.path.join("submissions", d))]
        if not paths:
            raise Trouble("no submissions in 'submissions'")
    names = {}
    for p in paths:
        if not os.path.isdir(p):
            raise Trouble("no submission folder '%s'" % p)
        name = os.path.basename(os.path.normpath(os.path.abspath(p)))
        if name in names:
            raise Trouble("two submissions named %s: '%s' and '%s'" % (name, names[name], p))
        names[name] = p
    return [os.path.abspath(p) for p in paths]


def grade_all(grader, folders, jobs, progress):
    rows = []
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    try:
        futures = [pool.submit(grader.grade, f) for f in folders]
        for fut in concurrent.futures.as_completed(futures):
            mine = fut.result()
            rows.extend(mine)
            progress.update(any(not r.passed for r in mine))
    except BaseException:
        pool.shutdown(wait=False, cancel_futures=True)
        raise
    pool.shutdown()
    return rows


def main(argv):
    args = parse_args(argv)
    if args.merge:
        rows = []
        for path in args.paths:
            rows.extend(read_rows(path))
        check_complete(rows)
        rows = sort_rows(rows)
        write_table(rows, sys.stdout)
        write_outputs(rows, args)
        return EXIT_PASS if all(r.passed for r in rows) else EXIT_FAIL

    programs = find_programs(args.bindir)
    ref = os.path.abspath(args.ref)
    tests = read_reference(ref)
    outdir = None
    if args.outdir is not None:
        outdir = os.path.abspath(args.outdir)
        try:
            os.makedirs(outdir, exist_ok=True)
        except OSError as e:
            raise Trouble("cannot create '%s': %s" % (args.outdir, e.strerror)) from None
    grader = Grader(programs, ref, tests, args.limit, args.max_steps, args.max_output, outdir)

    if args.one:
        rows = grader.grade(submissions_of([args.one])[0])
        if args.junit:
            write_junit(rows, args.junit)
        if args.gradescope:
            write_gradescope(rows, args.gradescope)
        write_file(args.csv or "-", lambda f: write_rows(rows, f), newline="")
        return EXIT_PASS if all(r.passed for r in rows) else EXIT_FAIL

    folders = submissions_of(args.paths)
    if args.gradescope and len(folders) != 1:
        raise Trouble("--gradescope writes the results of one submission, not %d" % len(folders))
    terminal = sys.stderr.isatty()
    progress = Progress(len(folders), terminal or args.progress, terminal)
    try:
        rows = sort_rows(grade_all(grader, folders, args.jobs, progress))
    finally:
        progress.finish()
    write_table(rows, sys.stdout)
    write_outputs(rows, args)
    return EXIT_PASS if all(r.passed for r in rows) else EXIT_FAIL


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Trouble as e:
        sys.stdout.flush()
        sys.stderr.write("gradekit: %s\n" % e)
        sys.exit(EXIT_TROUBLE)
    except KeyboardInterrupt:
        sys.stderr.write("gradekit: interrupted\n")
        sys.exit(EXIT_TROUBLE)
    except BrokenPipeError:
        sys.exit(EXIT_TROUBLE)

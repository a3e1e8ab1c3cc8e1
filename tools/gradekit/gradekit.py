#!/usr/bin/python3
"""gradekit: grades students' submissions with the graders' toolkit.

For every submission folder and every test of the reference folder:
 - a program test NAME (reference NAME.expected) runs the submission's NAME.s
   through tarvo under a step and an output limit, checks the format of its
   OUTPUT lines with vostel and kelvast (reference NAME.kelvast, optional) and
   compares the values that fendra extracts with NAME.expected; with the
   reference compiler's program (reference NAME.s), it also sets the
   submission's instruction count against the reference's;
 - a table test NAME (reference NAME.tt) compares the submission's NAME.tt
   with the reference table using dolvek.
Each row gets one verdict of a fixed list (VERDICTS). How a tarvo run ended
comes from its report (--report), not from its messages.

Each submission is graded by a job that shares nothing with the others
(`gradekit --one SUBMISSION` writes its rows as CSV), so any engine that runs
commands on many machines can spread the work; `gradekit --merge` builds the
table and the other outputs from the rows of such jobs, and with --expect it
knows which submissions must have rows, so a job that failed is not lost. A
grading of many on one machine writes each submission's rows to a rows file
as soon as they are done (--rows, or -o), which --resume continues.

A submission is a student's work and is not trusted: a file that is a
symbolic link or not a regular file is not run, and what a run writes is read
in bounded memory. Every program runs in a process group of its own, which an
interrupt or the wall-clock limit stops as a whole.

Standard library only.
"""
import argparse
import concurrent.futures
import csv
import decimal
import errno
import fractions
import hashlib
import html
import io
import itertools
import json
import os
import re
import selectors
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import tomllib
import xml.etree.ElementTree as ET

PROGRAMS = ("tarvo", "fendra", "vostel", "kelvast", "dolvek")
# tarvo takes its limits as unsigned 64-bit numbers.
MAX_LIMIT = 2 ** 64 - 1
# tarvo's standard output holds at most --max-output bytes of OUTPUT text;
# what else it holds are the characters tarvo copied, while it read the
# program, because no token matches them. They come before the first OUTPUT
# line and hold no newline, so they all lengthen that line. vostel and
# fendra refuse a line longer than their line buffer (4096 bytes), so of a
# run's output no more than --max-output bytes and this margin can change
# the result: the rest is read and dropped.
OUTPUT_MARGIN = 65536
# What is kept of the other streams of a run (messages, and the values of
# an output that is already bounded), and the largest report of tarvo that
# is read (a program fits in 8192 bytes, so its report is far smaller).
STREAM_CAP = 1048576
# The names in submissions/ that are not students' folders: hidden folders
# (.git) and what some archivers add (__MACOSX).
NOT_SUBMISSIONS = (".", "__MACOSX")
# The columns of a row file, in this order; a reader takes the columns by
# name, so columns added later do not break older rows.
COLUMNS = ("submission", "test", "result", "detail", "points", "stopped_by",
           "tarvo_status", "steps", "seconds", "verdict", "steps_ratio")
# The rows file of a grading run (--rows, -o) adds the fingerprint of the
# settings it was made under, which --resume checks.
JOURNAL_COLUMNS = COLUMNS + ("fingerprint",)
# Widths of the text table's columns, and the longest detail it shows.
TABLE_FORMAT = "%-11s %-8s %-6s %-13s %s"
TABLE_DETAIL = 100

# The verdict of a row: one of these.
VERDICTS = ("pass", "wrong output", "bad format", "bad output", "read error",
            "runtime error", "no return", "step limit", "output limit", "time limit",
            "too slow", "missing file", "wrong table", "grader error")
# What the CSV's stopped_by says of a run that a limit stopped.
STOPPED_BY = {"step limit": "steps", "output limit": "output", "time limit": "time"}

# A test's settings (reference/gradekit.toml), and gradekit's own defaults.
SETTINGS_FILE = "gradekit.toml"
VISIBILITIES = ("hidden", "after_due_date", "after_published", "visible")
BUILT_IN = {"points": 1, "visibility": "visible", "max_steps": 100000000,
            "max_output": 1048576, "time_limit": 10.0, "max_ratio": None}
# The settings that only a program test has.
PROGRAM_SETTINGS = ("max_steps", "max_output", "max_ratio")
DEFAULT_OUTPUT_SIZE = 10240

EXIT_PASS, EXIT_FAIL, EXIT_TROUBLE = 0, 1, 2


class Trouble(Exception):
    """Grading itself went wrong: exit status 2. Each argument is a message."""


class Stopped(Exception):
    """Grading was interrupted: the run in progress does not count."""


class Interrupted(Exception):
    """A signal ended grading; rows holds those of the submissions that
    finished."""

    def __init__(self, signum, rows=None):
        super().__init__(signum)
        self.signum, self.rows = signum, rows
        self.reported = False


def text(data):
    """Bytes of a program's output as text every output format can carry:
    UTF-8 stays, any other byte becomes \\xNN, and so do control characters
    other than tab and newline (XML cannot hold them)."""
    if isinstance(data, str):
        # A file name that is not UTF-8 holds its bytes as surrogates.
        data = data.encode("utf-8", errors="surrogateescape")
    data = data.decode("utf-8", errors="backslashreplace")
    return re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group()), data)


def shown_name(name):
    """A name as the table shows it, a newline as \\n."""
    return text(name).replace("\n", "\\n")


# The place in gradekit's own programs that a message comes from, such as
# " (tarvo/memory.cpp:33)" at the end of a line: staff may want it, students
# need not see it.
SOURCE_PLACE = re.compile(r" \([^()\n]*\.(?:cpp|hpp|ll|yy):[0-9]+\)$", re.M)
SOURCE_PLACE_BYTES = re.compile(SOURCE_PLACE.pattern.encode(), re.M)


def for_students(message):
    """A message without the source places at the ends of its lines."""
    if isinstance(message, bytes):
        return SOURCE_PLACE_BYTES.sub(b"", message)
    return SOURCE_PLACE.sub("", message)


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

    def __init__(self, submission, test, verdict, detail="", points=1, stopped_by="",
                 tarvo_status="", steps="", seconds=0.0, steps_ratio=""):
        self.submission, self.test, self.verdict = submission, test, verdict
        self.detail, self.points, self.stopped_by = detail, points, stopped_by
        self.tarvo_status, self.steps, self.seconds = tarvo_status, steps, seconds
        self.steps_ratio = steps_ratio

    @property
    def passed(self):
        return self.verdict == "pass"

    def values(self):
        return {"submission": self.submission, "test": self.test,
                "result": "pass" if self.passed else "fail", "detail": self.detail,
                "points": format_number(self.points), "stopped_by": self.stopped_by,
                "tarvo_status": str(self.tarvo_status), "steps": str(self.steps),
                "seconds": "%.3f" % self.seconds, "verdict": self.verdict,
                "steps_ratio": self.steps_ratio}

    def table_line(self):
        if self.passed:
            return ("%-11s %-8s %-6s %s" % (self.submission, self.test, "pass",
                                            self.verdict)).rstrip()
        detail = "; ".join(self.detail.splitlines())
        if len(detail) > TABLE_DETAIL:
            detail = detail[:TABLE_DETAIL - 3] + "..."
        return TABLE_FORMAT % (self.submission, self.test, "FAIL", self.verdict, detail)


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


def ratio_text(steps, reference):
    """STEPS over REFERENCE, with two decimals (halves rounded up)."""
    return str((decimal.Decimal(steps) / decimal.Decimal(reference)).quantize(
        decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_UP))


def limit_text(x):
    """A ratio limit as a detail shows it: two decimals, more if it has them."""
    d = decimal.Decimal(repr(float(x)))
    return "%.2f" % x if d == d.quantize(decimal.Decimal("0.01")) else str(d.normalize())


# ---------------------------------------------------------------------------
# The reference folder

class Test:
    """A test of the reference folder and its settings."""

    def __init__(self, name, kind):
        self.name, self.kind = name, kind
        self.settings = {}
        self.expected = self.specs = self.reference = None
        # Set once per grading run (prepare): the reference program's steps,
        # or why the test cannot be graded.
        self.reference_steps = None
        self.broken = None

    def __getattr__(self, key):
        if key in BUILT_IN:
            return self.settings.get(key, BUILT_IN[key])
        raise AttributeError(key)


def read_reference(ref, shown_ref, options=None):
    """The tests of the reference folder, in name order, with their settings:
    NAME.expected makes a program test, NAME.tt a table test; NAME.kelvast
    (a program test's formats), NAME.s (the reference compiler's program),
    NAME.points (a number) and gradekit.toml give more of a test. A file of
    these kinds that belongs to no test is trouble: a test the grader meant
    to give would silently not be. Dot-files and other files are left alone.
    OPTIONS are the settings that the command line gave."""
    if not os.path.isdir(ref):
        raise Trouble("no reference folder '%s'" % shown_ref)
    kinds, extras = {}, []
    for entry in sorted(os.listdir(ref)):
        path = os.path.join(ref, entry)
        stem, ext = os.path.splitext(entry)
        if not stem or not os.path.isfile(path):
            continue
        if ext == ".expected":
            kinds[stem] = "program"
        elif ext == ".tt":
            kinds.setdefault(stem, "table")
        elif ext in (".kelvast", ".points", ".s") and not entry.startswith("."):
            extras.append((stem, ext))
    orphans = []
    for stem, ext in extras:
        if ext in (".kelvast", ".s") and kinds.get(stem) != "program":
            orphans.append("'%s' belongs to no test: no %s.expected" % (
                os.path.join(shown_ref, stem + ext), stem))
        elif ext == ".points" and stem not in kinds:
            orphans.append("'%s' belongs to no test: no %s.expected or %s.tt" % (
                os.path.join(shown_ref, stem + ext), stem, stem))
    if orphans:
        raise Trouble(*orphans)
    if not kinds:
        raise Trouble("no tests (*.expected or *.tt) in '%s'" % shown_ref)
    tests = {name: Test(name, kinds[name]) for name in sorted(kinds)}
    own_points = {}
    for t in tests.values():
        pfile = os.path.join(ref, t.name + ".points")
        if os.path.isfile(pfile):
            with open(pfile, encoding="utf-8", errors="replace") as f:
                own_points[t.name] = parse_number(f.read(), os.path.join(shown_ref,
                                                                         t.name + ".points"))
        if t.kind == "program":
            if os.path.isfile(os.path.join(ref, t.name + ".s")):
                t.reference = t.name + ".s"
            spec = os.path.join(ref, t.name + ".kelvast")
            if os.path.isfile(spec):
                with open(spec, encoding="utf-8", errors="surrogateescape") as f:
                    t.specs = f.read().split()
            with open(os.path.join(ref, t.name + ".expected"), "rb") as f:
                expected = f.read().splitlines()
            # Blank lines at the end are the editor's, not values.
            while expected and not expected[-1].strip():
                expected.pop()
            t.expected = expected
    defaults, own = read_settings(ref, shown_ref, tests, own_points)
    for t in tests.values():
        for key in BUILT_IN:
            if key in own.get(t.name, {}):
                value = own[t.name][key]
            elif key == "points" and t.name in own_points:
                value = own_points[t.name]
            elif options and options.get(key) is not None:
                value = options[key]
            elif key in defaults:
                value = defaults[key]
            else:
                continue
            if key in PROGRAM_SETTINGS and t.kind != "program":
                continue
            if key == "max_ratio" and t.reference is None:
                continue
            t.settings[key] = value
    return list(tests.values())


def setting_problem(key, value):
    """Why VALUE cannot be the setting KEY, or None."""
    number = isinstance(value, (int, float)) and not isinstance(value, bool)
    if key == "visibility":
        if value not in VISIBILITIES:
            return "must be one of %s" % ", ".join(VISIBILITIES)
    elif key in ("max_steps", "max_output"):
        if not number or not isinstance(value, int) or not 1 <= value <= MAX_LIMIT:
            return "must be a whole number from 1 to %d, as tarvo takes it" % MAX_LIMIT
    elif key == "points":
        if not number or not 0 <= value < float("inf"):
            return "must be a number from 0 up"
    elif not number or not 0 < value < float("inf"):
        return "must be a positive number%s" % (" of seconds" if key == "time_limit" else "")
    return None


def read_settings(ref, shown_ref, tests, own_points):
    """The [defaults] table of gradekit.toml and each test's own table, as
    dictionaries of checked values. Every problem of the file is trouble
    that names the file, the table and the key."""
    path = os.path.join(ref, SETTINGS_FILE)
    shown = os.path.join(shown_ref, SETTINGS_FILE)
    if not os.path.isfile(path):
        return {}, {}
    try:
        with open(path, "rb") as f:
            data = tomllib.load(f)
    except tomllib.TOMLDecodeError as e:
        raise Trouble("'%s': %s" % (shown, e)) from None
    except (OSError, UnicodeDecodeError) as e:
        raise Trouble("cannot read '%s': %s" % (shown, getattr(e, "strerror", None) or e)) from None
    problems = []
    tables = []
    for key, value in data.items():
        if key == "defaults" and isinstance(value, dict):
            tables.append(("[defaults]", None, value))
        elif key == "tests" and isinstance(value, dict):
            for name, table in value.items():
                where = "[tests.%s]" % name
                if not isinstance(table, dict):
                    problems.append("'%s': %s must be a table of settings" % (shown, where))
                elif name not in {t.name for t in tests.values()}:
                    problems.append("'%s': %s: no test %s in '%s' (no %s.expected or %s.tt)"
                                    % (shown, where, name, shown_ref, name, name))
                else:
                    tables.append((where, tests[name], table))
        elif key in ("defaults", "tests"):
            problems.append("'%s': %s must be a table" % (shown, key))
        else:
            problems.append("'%s': unknown %s '%s': the file holds [defaults] and "
                            "[tests.NAME] tables" % (shown, "table" if isinstance(value, dict)
                                                     else "key", key))
    defaults, own = {}, {}
    for where, test, table in tables:
        for key, value in table.items():
            if key not in BUILT_IN:
                problems.append("'%s': %s: unknown key '%s' (known: %s)" % (
                    shown, where, key, ", ".join(BUILT_IN)))
                continue
            why = setting_problem(key, value)
            if why:
                problems.append("'%s': %s: %s %s: %s" % (
                    shown, where, key, why, json.dumps(value, default=str)))
                continue
            if test is None:
                defaults[key] = value
                continue
            if key in PROGRAM_SETTINGS and test.kind != "program":
                problems.append("'%s': %s: %s is for program tests, and %s is a table test"
                                % (shown, where, key, test.name))
            elif key == "max_ratio" and test.reference is None:
                problems.append("'%s': %s: max_ratio needs the reference program '%s'" % (
                    shown, where, os.path.join(shown_ref, test.name + ".s")))
            elif key == "points" and test.name in own_points:
                problems.append("'%s': %s: points: the points of %s are in '%s' too" % (
                    shown, where, test.name, os.path.join(shown_ref, test.name + ".points")))
            else:
                own.setdefault(test.name, {})[key] = value
    if problems:
        raise Trouble(*problems)
    return defaults, own


def reference_files(tests):
    """The files of the reference folder that the tests read."""
    names = [SETTINGS_FILE]
    for t in tests:
        names += [t.name + ext for ext in
                  ((".expected", ".kelvast", ".s", ".points") if t.kind == "program"
                   else (".tt", ".points"))]
    return names


# ---------------------------------------------------------------------------
# Grading one submission

class Runs:
    """The process groups of the programs running now: an interrupt stops
    them all at once, and no program starts after it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.groups = set()
        self.stopped = False

    def start(self, argv, cwd, stdin):
        with self.lock:
            if self.stopped:
                raise Stopped()
            # A session, and so a process group, of its own: the wall-clock
            # limit and an interrupt stop the program with all it started,
            # and a signal meant for gradekit's group does not reach it.
            p = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
            self.groups.add(p.pid)
            return p

    def kill(self, p):
        with self.lock:
            if p.pid in self.groups:
                kill_group(p.pid)

    def reap(self, p):
        """The status of P, which has ended but is not reaped yet: its group
        is forgotten before its process id can be used again."""
        with self.lock:
            self.groups.discard(p.pid)
        return p.wait()

    def stop(self):
        with self.lock:
            self.stopped = True
            for group in self.groups:
                kill_group(group)


def kill_group(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass


def file_problem(folder, name):
    """Why the submission's file NAME cannot be used, or None. A symbolic
    link is not followed: it could name any file the grader can read."""
    try:
        mode = os.lstat(os.path.join(folder, name)).st_mode
    except OSError:
        return "no %s" % name
    if stat.S_ISLNK(mode):
        return "%s is a symbolic link" % name
    if not stat.S_ISREG(mode):
        return "%s is not a regular file" % name
    return None


def alphabet_name(byte):
    """A byte as the alphabet encoding writes it, as tarvo --strict names a
    character: itself when printable, except :, \\ and x, else xNN."""
    if 0x21 <= byte <= 0x7e and byte not in b":\\x":
        return chr(byte)
    return "x%02x" % byte


OUTPUT_START = re.compile(rb"OUTPUT(?:[ \t\n]|$)")


def unread_note(out):
    """What to add to the reason of a failing run whose standard output
    holds characters tarvo copied because no token matches them: they come
    before any OUTPUT line, so the output does not start with one."""
    if not out or OUTPUT_START.match(out) or b"OUTPUT".startswith(out):
        return ""
    note = "; the program holds characters tarvo does not read (%s)" % alphabet_name(out[0])
    if out[0] == 0x0d:
        note += ": CR LF line ends?"
    return note


class Grader:
    def __init__(self, programs, ref, shown_ref, tests, outdir):
        self.programs, self.ref, self.shown_ref, self.tests = programs, ref, shown_ref, tests
        self.outdir = outdir
        self.runs = Runs()
        # tarvo's reports go to a folder of gradekit's own, outside every
        # submission's folder.
        self.reports = tempfile.mkdtemp(prefix="gradekit.")
        self.report_names = itertools.count()

    def close(self):
        shutil.rmtree(self.reports, ignore_errors=True)

    def run(self, prog, args, limit, stdin=None, cwd=None, out_cap=STREAM_CAP):
        """Runs one of the toolkit's programs under the wall-clock limit:
        (status, stdout, stderr), status None when the limit stopped it.
        Standard output is kept up to OUT_CAP bytes, standard error up to
        STREAM_CAP; the rest is read and dropped."""
        try:
            p = self.runs.start([self.programs[prog]] + args, cwd,
                                subprocess.PIPE if stdin else subprocess.DEVNULL)
        except OSError as e:
            raise Trouble("cannot run %s: %s" % (self.programs[prog], e.strerror)) from None
        deadline = time.monotonic() + limit
        kept = {p.stdout: bytearray(), p.stderr: bytearray()}
        caps = {p.stdout: out_cap, p.stderr: STREAM_CAP}
        timed_out = False
        with selectors.DefaultSelector() as sel:
            for f in kept:
                os.set_blocking(f.fileno(), False)
                sel.register(f, selectors.EVENT_READ)
            if stdin:
                pending = memoryview(stdin)
                os.set_blocking(p.stdin.fileno(), False)
                sel.register(p.stdin, selectors.EVENT_WRITE)
            try:
                while sel.get_map():
                    left = deadline - time.monotonic()
                    if left <= 0:
                        timed_out = True
                        self.runs.kill(p)
                        break
                    for key, _ in sel.select(min(left, 3600)):
                        f = key.fileobj
                        if f is p.stdin:
                            try:
                                pending = pending[os.write(f.fileno(), pending[:65536]):]
                            except BlockingIOError:
                                continue
                            except BrokenPipeError:
                                pending = pending[:0]
                            if not pending:
                                sel.unregister(f)
                                f.close()
                            continue
                        data = os.read(f.fileno(), 65536)
                        if not data:
                            sel.unregister(f)
                            f.close()
                            continue
                        room = caps[f] - len(kept[f])
                        if room > 0:
                            kept[f] += data[:room]
            finally:
                for f in (p.stdin, p.stdout, p.stderr):
                    if f is not None and not f.closed:
                        f.close()
        # Its output is closed; it ends now, or the limit ends it.
        delay = 0.001
        while os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is None:
            if not timed_out and time.monotonic() >= deadline:
                timed_out = True
                self.runs.kill(p)
            time.sleep(delay)
            delay = min(delay * 2, 0.05)
        status = self.runs.reap(p)
        if self.runs.stopped:
            raise Stopped()
        return None if timed_out else status, bytes(kept[p.stdout]), bytes(kept[p.stderr])

    def prepare(self, t):
        """What a test needs once per grading run: the reference program's
        steps, which must give the test's expected values; the reference
        table, which dolvek must read. A test that fails this is broken:
        every submission gets a grader error for it."""
        if t.kind == "program" and t.reference:
            shown = os.path.join(self.shown_ref, t.reference)
            row = self.run_program(self.ref, t.reference, t, None)
            if not row.passed:
                t.broken = "the reference program '%s' of %s fails its test: %s: %s" % (
                    shown, t.name, row.verdict, "; ".join(row.detail.splitlines()))
            elif not row.steps:
                t.broken = "the reference program '%s' of %s executes no instruction" % (
                    shown, t.name)
            else:
                t.reference_steps = row.steps
        elif t.kind == "table":
            table = os.path.join(self.ref, t.name + ".tt")
            status, _, err = self.run("dolvek", [table, table], t.time_limit)
            if status != 0:
                t.broken = "dolvek cannot compare the reference table '%s' with itself: %s" % (
                    os.path.join(self.shown_ref, t.name + ".tt"),
                    "; ".join(lines_of(err)) if status is not None
                    else "no result within %s s" % format_number(t.time_limit))

    def grade(self, folder):
        """The rows of one submission folder, in test order."""
        name = os.path.basename(os.path.normpath(folder))
        keep_folder = None
        if self.outdir is not None:
            keep_folder = os.path.join(self.outdir, name)
            try:
                os.makedirs(keep_folder, exist_ok=True)
            except OSError as e:
                raise Trouble("cannot create '%s': %s" % (keep_folder, e.strerror)) from None
        # A folder that is a link is no student's own: nothing in it runs.
        linked = os.path.islink(folder)
        rows = []
        for t in self.tests:
            start = time.monotonic()
            # A hidden test leaves nothing in the files kept for students.
            keep = keep_folder if t.visibility != "hidden" else None
            if linked:
                row = Row("", "", "missing file", "%s is a symbolic link" % text(name))
            elif t.broken:
                row = Row("", "", "grader error", t.broken)
            elif t.kind == "program":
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
        problem = file_problem(folder, source)
        if problem:
            return Row("", "", "missing file", problem)
        row = self.run_program(folder, source, t, keep)
        if t.reference_steps and row.tarvo_status == 0 and row.verdict != "grader error":
            # The run ended with return: its instructions against the
            # reference's.
            row.steps_ratio = ratio_text(row.steps, t.reference_steps)
            if row.passed and t.max_ratio is not None and \
                    fractions.Fraction(row.steps, t.reference_steps) > \
                    fractions.Fraction(repr(float(t.max_ratio))):
                row.verdict = "too slow"
                row.detail = "executes %sx the reference's instructions (limit %sx)" % (
                    row.steps_ratio, limit_text(t.max_ratio))
        return row

    def run_program(self, folder, source, t, keep):
        """The row of a run of the program SOURCE in FOLDER by test T."""
        report = os.path.join(self.reports, "%d.json" % next(self.report_names))
        args = ["--max-steps", str(t.max_steps), "--max-output", str(t.max_output),
                "--report", report, "-s", "1", source]
        try:
            status, out, err = self.run("tarvo", args, t.time_limit, cwd=folder,
                                        out_cap=t.max_output + OUTPUT_MARGIN)
            facts = read_report(report) if status is not None and status >= 0 else None
        finally:
            try:
                os.unlink(report)
            except OSError:
                pass
        self.keep_file(keep, t.name + ".out", out)
        self.keep_file(keep, t.name + ".err", for_students(err))
        row = self.check_run(t, keep, status, out, err, facts)
        if not row.passed:
            row.detail += unread_note(out)
        return row

    def check_run(self, t, keep, status, out, err, facts):
        """The row of a tarvo run, from its status, outputs and report."""
        if status is None:
            return Row("", "", "time limit", "timeout after %s s" % format_number(t.time_limit),
                       stopped_by="time")
        if status < 0:
            try:
                sig = signal.Signals(-status).name
            except ValueError:
                sig = str(-status)
            return Row("", "", "runtime error", with_message("tarvo killed by %s" % sig, err),
                       tarvo_status=status)
        if isinstance(facts, str):
            return Row("", "", "grader error", "tarvo status %d, and %s" % (status, facts),
                       tarvo_status=status)
        if status != 0 or facts["stopped_by"] != "return":
            return tarvo_failure(status, facts, err, t)
        steps = facts["steps"]

        def ran(verdict, detail=""):
            return Row("", "", verdict, detail, tarvo_status=0, steps=steps)

        # The OUTPUT lines, one per line, and their fields' formats.
        vstatus, lines, verr = self.run("vostel", [], t.time_limit, stdin=out)
        self.keep_file(keep, t.name + ".lines", lines)
        if vstatus is None:
            return ran("grader error", "vostel did not finish within %s s" % format_number(
                t.time_limit))
        if vstatus != 0:
            return ran("bad output", with_message("bad OUTPUT line", verr))
        if t.specs is not None:
            kstatus, _, kerr = self.run("kelvast", t.specs, t.time_limit, stdin=lines)
            self.keep_file(keep, t.name + ".kerr", for_students(kerr))
            if kstatus != 0:
                msg = [m.group(1) for m in
                       (re.match(r"kelvast error: *(.*)", line) for line in lines_of(kerr)) if m]
                if kstatus is None or not msg:
                    return ran("grader error", "kelvast %s on %s's output: %s" % (
                        " ".join(t.specs), t.name, "; ".join(lines_of(kerr)) or
                        "no result within %s s" % format_number(t.time_limit)))
                return ran("bad format", "format: " + msg[0])

        # The values, one per line, against the expected ones.
        fstatus, values, ferr = self.run("fendra", [], t.time_limit, stdin=out)
        self.keep_file(keep, t.name + ".values", values)
        if fstatus is None:
            return ran("grader error", "fendra did not finish within %s s" % format_number(
                t.time_limit))
        if fstatus != 0:
            return ran("bad output", with_message("bad OUTPUT line", ferr))
        got = values.splitlines()
        if t.expected == got:
            self.keep_file(keep, t.name + ".diff", b"")
            return ran("pass")
        self.keep_file(keep, t.name + ".diff", value_diff(t.expected, got))
        return ran("wrong output", value_reason(t.expected, got))

    def table_test(self, folder, t, keep):
        problem = file_problem(folder, t.name + ".tt")
        if problem:
            return Row("", "", "missing file", problem)
        table = os.path.join(folder, t.name + ".tt")
        status, _, err = self.run("dolvek", [os.path.join(self.ref, t.name + ".tt"), table],
                                  t.time_limit)
        self.keep_file(keep, t.name + ".dolvek", for_students(err))
        if status == 0:
            return Row("", "", "pass")
        if status is None:
            return Row("", "", "time limit", "timeout after %s s" % format_number(t.time_limit),
                       stopped_by="time")
        issues = [m.group(1) for m in
                  (re.match(r"transition table '.*?': (.*)", line) for line in lines_of(err)) if m]
        if issues:
            reason = issues[0]
            if len(err) >= STREAM_CAP:
                # The report was longer than what is kept of it.
                reason += " (and more than %d more)" % (len(issues) - 1)
            elif len(issues) > 1:
                reason += " (and %d more)" % (len(issues) - 1)
            return Row("", "", "wrong table", reason)
        # Not a difference report: the table could not be read (the
        # reference table reads, as prepare checked). The last line says why.
        lines = lines_of(err)
        return Row("", "", "wrong table", lines[-1] if lines else "dolvek status %d" % status)


REPORT_STOPS = ("return", "read error", "runtime error", "no instruction", "step limit",
                "output limit", "write error", "none")


def read_report(path):
    """What gradekit takes of tarvo's report: a dictionary with stopped_by,
    steps and error; or, as a string, why the report cannot be used."""
    try:
        with open(path, "rb") as f:
            data = f.read(STREAM_CAP + 1)
    except OSError as e:
        return "its report cannot be read: %s" % e.strerror
    if len(data) > STREAM_CAP:
        return "its report is larger than %d bytes" % STREAM_CAP
    try:
        report = json.loads(data)
        facts = {"stopped_by": report["stopped_by"], "steps": report["steps"],
                 "error": report["error"]}
        if facts["stopped_by"] not in REPORT_STOPS or type(facts["steps"]) is not int:
            raise ValueError(facts["stopped_by"])
        error = facts["error"]
        if error is not None and not (isinstance(error.get("message"), str) and (
                error.get("line") is None or type(error["line"]) is int)):
            raise ValueError(error)
    except (ValueError, KeyError, TypeError, AttributeError):
        return "its report is not one that gradekit reads (%d bytes)" % len(data)
    return facts


def tarvo_failure(status, facts, err, t):
    """The row of a tarvo run that did not return. A run stopped by the step
    or the output limit names the limit and the line; any other failure
    keeps tarvo's status and every line of its message."""
    stop, error = facts["stopped_by"], facts["error"] or {}
    line = error.get("line")
    where = " at line %d" % line if line else ""
    if stop == "step limit":
        return Row("", "", "step limit", "step limit of %d instructions reached%s" % (
            t.max_steps, where), stopped_by="steps", tarvo_status=status, steps=facts["steps"])
    if stop == "output limit":
        return Row("", "", "output limit", "output limit of %d bytes reached%s" % (
            t.max_output, where), stopped_by="output", tarvo_status=status,
            steps=facts["steps"])
    verdict = {"read error": "read error", "runtime error": "runtime error",
               "no instruction": "no return"}.get(stop, "grader error")
    detail = with_message("tarvo status %d" % status, error.get("message") or err)
    if verdict == "grader error":
        detail += "\n(tarvo's report says the run was stopped by: %s)" % stop
    return Row("", "", verdict, detail, tarvo_status=status, steps=facts["steps"])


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

def write_rows(rows, f, columns=COLUMNS, extra=None):
    w = csv.writer(f)
    w.writerow(columns)
    for r in rows:
        v = r.values()
        if extra:
            v.update(extra)
        w.writerow([v[c] for c in columns])


def legacy_verdict(v):
    """The verdict of a row written before rows had one, from what its other
    columns say."""
    if v["result"] == "pass":
        return "pass"
    limit = {"steps": "step limit", "output": "output limit", "time": "time limit"}
    if v.get("stopped_by") in limit:
        return limit[v["stopped_by"]]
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
    return Row(v["submission"], v["test"], verdict, v["detail"],
               parse_number(v.get("points", "1"), "points"), v.get("stopped_by", ""),
               v.get("tarvo_status", ""), int(steps) if steps else "",
               float(v.get("seconds") or 0), v.get("steps_ratio", ""))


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
                try:
                    rows.append(row_of(dict(zip(header, record))))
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


def check_expected(rows, expected):
    """Rows of a run that graded exactly the EXPECTED submissions (names as
    the rows hold them): a job that failed leaves no rows, and a merge
    without them would not show that the student is missing."""
    have = {r.submission for r in rows}
    problems = ["no rows for %s: did its grading job fail?" % s
                for s in sorted(set(expected) - have)]
    problems += ["rows for %s, which is not an expected submission" % s
                 for s in sorted(have - set(expected))]
    if problems:
        raise Trouble(*problems)


def read_expected(args):
    """The names of the submissions that --expect and --expect-from name:
    the last component of each."""
    given = list(args.expect or [])
    for path in args.expect_from or []:
        try:
            with open(path, "rb") as f:
                lines = f.read().splitlines()
        except OSError as e:
            raise Trouble("cannot read '%s': %s" % (path, e.strerror)) from None
        given += [os.fsdecode(line) for line in lines if line]
    names = []
    for g in given:
        name = os.path.basename(os.path.normpath(g))
        check_name(name, g)
        names.append(text(name))
    return names


# ---------------------------------------------------------------------------
# The rows file of a grading run, which an interrupted run is resumed from

def fingerprint(tests, ref, programs):
    """What the rows of a run depend on, in 32 hexadecimal digits: every
    test's settings, the reference files the tests read, and the programs
    that grade (the toolkit's and gradekit itself)."""
    h = hashlib.sha256()

    def add(label, data):
        h.update(label.encode("utf-8", "surrogateescape") + b"\0" + hashlib.sha256(data).digest())

    def plain(x):
        return x if x is None or isinstance(x, str) else format_number(x)
    add("settings", json.dumps({t.name: dict({k: plain(getattr(t, k)) for k in BUILT_IN},
                                             kind=t.kind) for t in tests},
                               sort_keys=True).encode())
    paths = [("reference/" + name, os.path.join(ref, name)) for name in reference_files(tests)]
    paths += [("program/" + prog, programs[prog]) for prog in sorted(programs)]
    paths.append(("program/gradekit", os.path.abspath(__file__)))
    for label, path in paths:
        try:
            with open(path, "rb") as f:
                data = hashlib.sha256()
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    data.update(chunk)
            add(label, data.digest())
        except FileNotFoundError:
            add(label + " (none)", b"")
        except OSError as e:
            raise Trouble("cannot read '%s': %s" % (path, e.strerror)) from None
    return h.hexdigest()[:32]


class Journal:
    """The rows file of a grading of many (--rows, or OUTDIR/rows.csv): each
    submission's rows are appended whole as soon as they are graded, with the
    fingerprint of the run's settings in a last column."""

    def __init__(self, path, stamp):
        self.path, self.stamp = path, stamp
        self.fd = None
        self.written = set()

    def start(self, resume, tests):
        """Opens the file for this run and returns the rows of the submissions
        that it already holds whole (none unless RESUME). A rows file of
        other settings is trouble; the rows of a submission cut short, as a
        kill or a full disk leaves them, are dropped, and it is graded
        again."""
        kept = self.read(tests) if resume else []
        # The file as this run starts it: the header and the rows kept, as
        # a whole new file (or in place, where the path is not a regular
        # file); then appended to.
        write_file(self.path, lambda f: write_rows(kept, f, JOURNAL_COLUMNS,
                                                   {"fingerprint": self.stamp}), newline="")
        try:
            self.fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CLOEXEC)
        except OSError as e:
            raise Trouble("cannot write '%s': %s" % (self.path, e.strerror)) from None
        return kept

    def read(self, tests):
        try:
            with open(self.path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        except OSError as e:
            raise Trouble("cannot read '%s': %s" % (self.path, e.strerror)) from None
        if not data:
            return []
        reader = csv.reader(io.StringIO(data.decode("utf-8", errors="replace"), newline=""))
        records = []
        try:
            for record in reader:
                records.append((reader.line_num, record))
        except csv.Error as e:
            raise Trouble("%s: %s" % (self.path, e)) from None
        header = records[0][1] if records else []
        if "fingerprint" not in header or header[:4] != list(COLUMNS[:4]):
            raise Trouble("'%s' is not the rows file of a grading run (it has no fingerprint "
                          "column): grade again without --resume" % self.path)
        # A record cut short ends the file: a write that did not finish.
        if records and (len(records[-1][1]) != len(header) or not data.endswith(b"\n")):
            records.pop()
        by_sub = {}
        for line, record in records[1:]:
            if len(record) != len(header):
                raise Trouble("%s:%d: %d fields, the header has %d" % (
                    self.path, line, len(record), len(header)))
            v = dict(zip(header, record))
            if v["fingerprint"] != self.stamp:
                raise Trouble("'%s' was written under other settings, another reference folder "
                              "or other programs than this run's: grade again without --resume"
                              % self.path)
            try:
                row = row_of(v)
            except (Trouble, ValueError) as e:
                raise Trouble("%s:%d: %s" % (self.path, line, e)) from None
            by_sub.setdefault(row.submission, []).append(row)
        names = sorted(text(t.name) for t in tests)
        return [r for mine in by_sub.values() if sorted(r.test for r in mine) == names
                for r in mine]

    def write(self, rows):
        """Appends one submission's rows, once, in one write that a signal
        does not cut short."""
        if not rows or rows[0].submission in self.written:
            return
        f = io.StringIO(newline="")
        w = csv.writer(f)
        for r in rows:
            v = r.values()
            v["fingerprint"] = self.stamp
            w.writerow([v[c] for c in JOURNAL_COLUMNS])
        data = memoryview(f.getvalue().encode("utf-8"))
        blocked = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
        old = signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
        try:
            while data:
                data = data[os.write(self.fd, data):]
            self.written.add(rows[0].submission)
        except OSError as e:
            raise Trouble("cannot write '%s': %s" % (self.path, e.strerror)) from None
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, old)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


# ---------------------------------------------------------------------------
# Outputs

def write_table(rows, out):
    out.write(TABLE_FORMAT % ("submission", "test", "result", "verdict", "detail") + "\n")
    for r in rows:
        out.write(r.table_line() + "\n")
    out.write("%d of %d tests passed\n" % (sum(r.passed for r in rows), len(rows)))


def by_submission(rows):
    """The rows grouped by submission, in the order they first appear."""
    groups = {}
    for r in rows:
        groups.setdefault(r.submission, []).append(r)
    return groups


def write_junit(rows, path, settings):
    """JUnit XML as CI systems read it: a testsuite per submission, a
    testcase per test with a unique classname and name, its time in
    seconds; a failing verdict is a failure, a grader error an error, each
    with the verdict as its type, the first line of the reason as its
    message and the whole reason as its text."""
    def count(mine, failing):
        return str(sum((r.verdict == "grader error") != failing and not r.passed for r in mine))
    suites = ET.Element("testsuites", name="gradekit", tests=str(len(rows)),
                        failures=count(rows, True), errors=count(rows, False),
                        time="%.3f" % sum(r.seconds for r in rows))
    for sub, mine in by_submission(rows).items():
        suite = ET.SubElement(suites, "testsuite", name=sub, tests=str(len(mine)),
                              failures=count(mine, True), errors=count(mine, False),
                              skipped="0", time="%.3f" % sum(r.seconds for r in mine))
        for r in mine:
            case = ET.SubElement(suite, "testcase", classname=sub, name=r.test,
                                 time="%.3f" % r.seconds)
            if not r.passed:
                failure = ET.SubElement(case, "error" if r.verdict == "grader error"
                                        else "failure",
                                        message=r.detail.splitlines()[0] if r.detail else "",
                                        type=r.verdict)
                failure.text = r.detail
    ET.indent(suites)
    write_file(path, lambda f: ET.ElementTree(suites).write(f, encoding="utf-8",
                                                            xml_declaration=True), binary=True)


def decimals(x):
    """The number of decimals of a number as gradekit writes it."""
    return max(0, -decimal.Decimal(format_number(x)).as_tuple().exponent)


def cut_output(s, size):
    """S in at most SIZE bytes of UTF-8, cut on a character's boundary, then
    a line that says how many bytes were cut."""
    data = s.encode("utf-8")
    if len(data) <= size:
        return s
    kept = data[:size].decode("utf-8", errors="ignore")
    cut = len(data) - len(kept.encode("utf-8"))
    return kept + ("" if kept.endswith("\n") or not kept else "\n") + "[\u2026 %d bytes cut]" % cut


def write_gradescope(rows, path, settings, output_size):
    """The results.json of one submission, in the fields of the autograder
    format: each test with its score, status, output (what a student may
    read, cut to OUTPUT_SIZE bytes), output format and visibility; the
    total score; a leaderboard entry of the instructions its programs
    executed, when every program test gave the expected values."""
    subs = by_submission(rows)
    if len(subs) != 1:
        raise Trouble("--gradescope writes the results of one submission, not %d" % len(subs))
    tests = []
    for r in rows:
        t = {"name": r.test, "score": r.points if r.passed else 0, "max_score": r.points,
             "status": "passed" if r.passed else "failed",
             "output": cut_output(for_students(r.detail), output_size),
             "output_format": "text",
             "visibility": settings.get(r.test, {}).get("visibility", BUILT_IN["visibility"]),
             "extra_data": {"verdict": r.verdict}}
        if r.steps != "":
            t["extra_data"]["steps"] = r.steps
        if r.steps_ratio:
            t["extra_data"]["steps_ratio"] = r.steps_ratio
        tests.append(t)
    # A sum of points such as 0.1 and 0.2 is rounded to their precision.
    score = sum(t["score"] for t in tests)
    if isinstance(score, float):
        score = round(score, max(decimals(r.points) for r in rows))
    results = {"score": score,
               "execution_time": round(sum(r.seconds for r in rows), 3),
               "tests": tests}
    # The leaderboard: the instructions of the program tests, when every
    # one of them ran tarvo to a count (no wall-clock limit, no missing
    # file). A row's kind comes from the reference; in a merge without one,
    # a row with steps is a program test's, and a failing row without is
    # taken for one too.
    total, ranked = 0, None
    for r in rows:
        kind = settings.get(r.test, {}).get("kind")
        if kind is None:
            kind = "program" if r.steps != "" or not r.passed else "table"
        if kind == "table":
            continue
        if r.steps == "":
            ranked = False
            break
        total, ranked = total + r.steps, True
    if ranked:
        results["leaderboard"] = [{"name": "steps", "value": total, "order": "asc"}]
    write_file(path, lambda f: f.write(json.dumps(results, indent=2, ensure_ascii=False) + "\n"))


def write_csv(rows, path, settings):
    write_file(path, lambda f: write_rows(rows, f), newline="")


# The colour of each verdict in the class report, and of the text on it.
VERDICT_COLOURS = {
    "pass": "#2f9e44", "wrong output": "#e03131", "bad format": "#f08c00",
    "bad output": "#d9480f", "read error": "#862e9c", "runtime error": "#c2255c",
    "no return": "#e64980", "step limit": "#1864ab", "output limit": "#0c8599",
    "time limit": "#5f3dc4", "too slow": "#fcc419", "missing file": "#868e96",
    "wrong table": "#a61e4d", "grader error": "#212529"}
DARK_TEXT = ("too slow",)
# The bins of the steps_ratio charts: below 0.5, 0.5 to 0.8, ..., 5 and up.
RATIO_EDGES = ("0.5", "0.8", "0.9", "1", "1.1", "1.25", "1.5", "2", "3", "5")
# The longest reason a cell of the report shows on hover.
HOVER_TEXT = 1000

HTML_STYLE = """
body { font-family: system-ui, sans-serif; margin: 24px; color: #212529; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; }
p { margin: 4px 0; }
.note { color: #495057; font-size: 13px; }
svg { display: block; margin: 6px 0; }
svg text { font-size: 11px; fill: #343a40; }
.legend { display: flex; flex-wrap: wrap; gap: 4px 14px; font-size: 13px; margin: 6px 0; }
.legend span::before { content: ""; display: inline-block; width: 12px; height: 12px;
  margin-right: 5px; vertical-align: -1px; background: var(--c); }
table.grid { border-collapse: collapse; font-size: 13px; }
table.grid th, table.grid td { border: 1px solid #dee2e6; padding: 3px 8px; text-align: left;
  white-space: nowrap; }
table.grid thead th { background: #f1f3f5; position: sticky; top: 0; }
table.grid td.score { text-align: right; }
table.grid td small { opacity: 0.85; }
.charts { display: flex; flex-wrap: wrap; gap: 8px 32px; }
"""


def html_report(rows, settings):
    """The class report: one page, its charts in SVG, its style inline, no
    script and nothing fetched. Every text that comes from a submission (its
    name, a reason, which may hold a program's output) is escaped, in text,
    attributes and SVG alike."""
    def e(s):
        return html.escape(str(s), quote=True)

    subs = by_submission(rows)
    tests = sorted({r.test for r in rows})
    cell = {(r.submission, r.test): r for r in rows}
    out = io.StringIO()
    w = out.write
    passed = sum(r.passed for r in rows)
    whole = sum(all(r.passed for r in mine) for mine in subs.values())
    w('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
      '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; '
      'style-src \'unsafe-inline\'">\n'
      '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
      '<title>gradekit: %d submissions, %d tests</title>\n<style>%s</style>\n</head>\n<body>\n'
      % (len(subs), len(tests), HTML_STYLE))
    w('<h1>Grading report</h1>\n<p>%s, %s each: %d of %d tests passed; %s every '
      'test.</p>\n' % (plural(len(subs), "submission"), plural(len(tests), "test"), passed,
                        len(rows), plural(whole, "submission") + (" passed" if whole != 1
                                                                  else " passes")))

    # The scores of the class, in tenths of the points.
    scores = {}
    for sub, mine in subs.items():
        total = sum(r.points for r in mine)
        earned = sum(r.points for r in mine if r.passed)
        scores[sub] = (earned, total, 100.0 * earned / total if total else 0.0)
    bins = [0] * 10
    for _, _, percent in scores.values():
        bins[min(9, int(percent // 10))] += 1
    w('<h2>Scores</h2>\n<p class="note">Submissions by the share of the points they '
      'scored.</p>\n')
    w(bar_chart([("%d\u2013%d%%" % (10 * i, 10 * i + 10), [(n, "#1864ab", "%s scored %d%% "
                  "to %d%%%s" % (plural(n, "submission"), 10 * i, 10 * i + 10,
                                 "" if i < 9 else " inclusive"))])
                 for i, n in enumerate(bins)], e, 150))

    # Each test's verdicts, stacked: the test most fail, and why, first.
    w('<h2>Verdicts by test</h2>\n<p class="note">Each bar is one test\'s submissions by '
      'verdict; the tests most submissions fail come first.</p>\n')
    counts = {t: {} for t in tests}
    for r in rows:
        counts[r.test][r.verdict] = counts[r.test].get(r.verdict, 0) + 1
    order = sorted(tests, key=lambda t: (-sum(n for v, n in counts[t].items() if v != "pass"), t))
    label_w, bar_w, row_h = 150, 480, 26
    height = row_h * len(order) + 6
    w('<svg width="%d" height="%d" viewBox="0 0 %d %d" role="img" aria-label="verdicts by '
      'test">\n' % (label_w + bar_w + 130, height, label_w + bar_w + 130, height))
    for i, t in enumerate(order):
        y = 4 + i * row_h
        n = sum(counts[t].values())
        w('<text x="%d" y="%d" text-anchor="end">%s</text>\n' % (label_w - 8, y + 15, e(t)))
        x = float(label_w)
        for v in VERDICTS:
            k = counts[t].get(v, 0)
            if not k:
                continue
            width = bar_w * k / n
            w('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="%s"><title>%s: %d %s '
              '(%d%%)</title></rect>\n' % (x, y, width, row_h - 6, VERDICT_COLOURS[v], e(t), k,
                                          e(v), round(100 * k / n)))
            x += width
        w('<text x="%d" y="%d">%d of %d passed</text>\n' % (label_w + bar_w + 8, y + 15,
                                                             counts[t].get("pass", 0), n))
    w('</svg>\n<div class="legend">%s</div>\n' % "".join(
        '<span style="--c: %s">%s</span>' % (VERDICT_COLOURS[v], e(v))
        for v in VERDICTS if any(v in c for c in counts.values())))

    # The instructions of the runs with the expected values, against the
    # reference program's.
    ratios = {}
    for r in rows:
        if r.steps_ratio and r.verdict in ("pass", "too slow"):
            ratios.setdefault(r.test, []).append(r)
    if ratios:
        w('<h2>Instructions against the reference</h2>\n<p class="note">The runs that gave '
          'the expected values, by their instructions over the reference program\'s '
          '(steps_ratio).</p>\n<div class="charts">\n')
    edges = [decimal.Decimal(x) for x in RATIO_EDGES]
    labels = (["< %s" % RATIO_EDGES[0]] +
              ["%s\u2013%s" % (a, b) for a, b in zip(RATIO_EDGES, RATIO_EDGES[1:])] +
              ["\u2265 %s" % RATIO_EDGES[-1]])
    for t in sorted(ratios):
        values = sorted(decimal.Decimal(r.steps_ratio) for r in ratios[t])
        limit = settings.get(t, {}).get("max_ratio")
        w('<div><p><b>%s</b>: %s, median %sx%s</p>\n' % (
            e(t), plural(len(values), "run"), values[len(values) // 2],
            ", limit %sx" % limit_text(limit) if limit is not None else ""))
        bins = [[0, 0] for _ in labels]
        for r in ratios[t]:
            i = sum(decimal.Decimal(r.steps_ratio) >= edge for edge in edges)
            bins[i][r.verdict == "too slow"] += 1
        w(bar_chart([(labels[i], [(ok, "#1864ab", "%s at %sx" % (plural(ok, "run"), labels[i])),
                                  (slow, VERDICT_COLOURS["too slow"], "%s at %sx, too slow"
                                   % (plural(slow, "run"), labels[i]))])
                     for i, (ok, slow) in enumerate(bins)], e, 90, 54))
        w('</div>\n')
    if ratios:
        w('</div>\n')

    # Every submission and test.
    w('<h2>Every submission</h2>\n<p class="note">Each cell is a test\'s verdict; hover over '
      'it for the reason.</p>\n<table class="grid">\n<thead><tr><th>submission</th>'
      '<th>score</th>%s</tr></thead>\n<tbody>\n' % "".join("<th>%s</th>" % e(t) for t in tests))
    for sub in sorted(subs):
        earned, total, _ = scores[sub]
        w('<tr><th scope="row">%s</th><td class="score">%s / %s</td>' % (
            e(sub), e(format_number(round(earned, 6))), e(format_number(round(total, 6)))))
        for t in tests:
            r = cell.get((sub, t))
            if r is None:
                w("<td></td>")
                continue
            hover = r.verdict + ("\n" + r.detail if r.detail else "")
            if len(hover) > HOVER_TEXT:
                hover = hover[:HOVER_TEXT - 1] + "\u2026"
            if r.steps_ratio and r.verdict != "too slow":
                hover += "\n%sx the reference's instructions" % r.steps_ratio
            colour = VERDICT_COLOURS[r.verdict]
            w('<td style="background: %s; color: %s" title="%s">%s%s</td>' % (
                colour, "#000" if r.verdict in DARK_TEXT else "#fff", e(hover), e(r.verdict),
                " <small>%sx</small>" % e(r.steps_ratio) if r.steps_ratio else ""))
        w("</tr>\n")
    w("</tbody>\n</table>\n</body>\n</html>\n")
    return out.getvalue()


def plural(n, noun):
    return "%d %s%s" % (n, noun, "" if n == 1 else "s")


def bar_chart(bars, e, plot_h, bar_w=46):
    """A column chart in SVG, PLOT_H high: BARS are (label, [(count, colour,
    title)...]), each column the counts stacked."""
    left, top, gap = 36, 14, 8
    most = max([sum(n for n, _, _ in stack) for _, stack in bars] + [1])
    width = left + len(bars) * (bar_w + gap) + 10
    height = top + plot_h + 40
    parts = ['<svg width="%d" height="%d" viewBox="0 0 %d %d" role="img">\n' % (
        width, height, width, height)]
    base = top + plot_h
    parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#adb5bd"/>\n' % (
        left - 4, base, width - 6, base))
    parts.append('<text x="%d" y="%d" text-anchor="end">%d</text>\n' % (left - 8, top + 4, most))
    parts.append('<text x="%d" y="%d" text-anchor="end">0</text>\n' % (left - 8, base + 4))
    for i, (label, stack) in enumerate(bars):
        x = left + i * (bar_w + gap)
        y = base
        for n, colour, title in stack:
            if not n:
                continue
            h = plot_h * n / most
            y -= h
            parts.append('<rect x="%d" y="%.1f" width="%d" height="%.1f" fill="%s"><title>%s'
                         '</title></rect>\n' % (x, y, bar_w, h, colour, e(title)))
        total = sum(n for n, _, _ in stack)
        if total:
            parts.append('<text x="%d" y="%.1f" text-anchor="middle">%d</text>\n' % (
                x + bar_w / 2, y - 3, total))
        parts.append('<text x="%d" y="%d" text-anchor="middle">%s</text>\n' % (
            x + bar_w / 2, base + 15, e(label)))
    parts.append("</svg>\n")
    return "".join(parts)


def write_html(rows, path, settings):
    report = html_report(rows, settings)
    write_file(path, lambda f: f.write(report))


def write_stdout(write, binary=False, stream="stdout"):
    """WRITE(f) on standard output (or error); a failed write, or a stream
    that is closed, is trouble that names it."""
    what = "standard output" if stream == "stdout" else "standard error"
    f = getattr(sys, stream)
    if f is None:
        raise Trouble("%s: %s" % (what, os.strerror(errno.EBADF)))
    try:
        write(f.buffer if binary else f)
        f.flush()
    except OSError as e:
        # What is left in the buffer would fail again when Python exits.
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, f.fileno())
            os.close(devnull)
        except (OSError, ValueError):
            pass
        raise Trouble("%s: %s" % (what, e.strerror or e)) from None


def write_file(path, write, binary=False, newline=None):
    """WRITE(f) to the file PATH, or to standard output for -. A regular file
    (or none) is written as a new file that then replaces it, so that it is
    whole or as it was; anything else (a symbolic link, a device, a FIFO) is
    written in place, where it is."""
    if path == "-":
        write_stdout(write, binary)
        return
    try:
        try:
            in_place = not stat.S_ISREG(os.lstat(path).st_mode)
        except FileNotFoundError:
            in_place = False
        if in_place:
            with (open(path, "wb") if binary else
                  open(path, "w", encoding="utf-8", newline=newline)) as f:
                write(f)
            return
        tmp, fd, n = None, None, 0
        while fd is None:
            tmp = "%s.tmp%d%s" % (path, os.getpid(), "" if n == 0 else ".%d" % n)
            try:
                fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                             | os.O_CLOEXEC, 0o666)
            except FileExistsError:
                n += 1
        try:
            with (open(fd, "wb") if binary else
                  open(fd, "w", encoding="utf-8", newline=newline)) as f:
                write(f)
            os.replace(tmp, path)
        except BaseException:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            raise
    except OSError as e:
        raise Trouble("cannot write '%s': %s" % (path, e.strerror or e)) from None


def sort_rows(rows):
    return sorted(rows, key=lambda r: (r.submission, r.test))


def test_settings(tests):
    """What the outputs take of each test's settings, by the name rows hold."""
    return {text(t.name): {"kind": t.kind, "visibility": t.visibility, "max_ratio": t.max_ratio}
            for t in tests}


def write_outputs(rows, args, settings, table=True):
    """Every output file, then the table: on standard error when an output
    went to standard output. A file that cannot be written does not keep
    the others or the table from being written; the trouble comes after."""
    problems = []
    for path, write in ((args.csv, write_csv), (args.junit, write_junit),
                        (args.gradescope, lambda rows, path, settings: write_gradescope(
                            rows, path, settings, args.output_size)),
                        (args.html, write_html)):
        if path:
            try:
                write(rows, path, settings)
            except Trouble as e:
                problems += e.args
    if table:
        try:
            write_stdout(lambda f: write_table(rows, f),
                         stream="stderr" if "-" in (args.csv, args.junit, args.gradescope,
                                                    args.html) else "stdout")
        except Trouble as e:
            problems += e.args
    if problems:
        raise Trouble(*problems)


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
        self.enabled = False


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
       gradekit --list [SUBMISSION...]
       gradekit [--csv FILE] [--junit FILE] [--gradescope FILE] [--html FILE]
                [--expect SUBMISSION... | --expect-from FILE] --merge ROWS...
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
 -o OUTDIR          keep every run's output, errors and diff in OUTDIR/SUBMISSION/
                    for the students (hidden tests leave nothing there), and
                    the rows of the run in OUTDIR/rows.csv
 --rows FILE        write each submission's rows to FILE as soon as it is graded
 --resume           grade only the submissions that the rows file (--rows or
                    -o) does not hold yet, then write every output from all
                    its rows
 --csv FILE         write every row, reasons whole, as CSV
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
 -h, --help         this text

Exit status: 0 when every test passed, 1 when a test failed, 2 when grading
itself went wrong (a usage error, a bad setting, a missing program, a grader
error, a job that did not finish, an output that could not be written), 128
and the signal's number when interrupted (130 for Ctrl-C).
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


def tarvo_limit(s):
    """A limit that gradekit passes to tarvo: one that tarvo takes."""
    n = positive_int(s)
    if n > MAX_LIMIT:
        raise argparse.ArgumentTypeError("must be at most %d, as tarvo takes it: '%s'" % (
            MAX_LIMIT, s))
    return n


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
    p.add_argument("-t", dest="limit", type=positive_seconds)
    p.add_argument("--max-steps", type=tarvo_limit)
    p.add_argument("--max-output", type=tarvo_limit)
    p.add_argument("-b", dest="bindir")
    p.add_argument("-r", dest="ref")
    p.add_argument("-o", dest="outdir")
    p.add_argument("--rows")
    p.add_argument("--resume", action="store_true")
    p.add_argument("--csv")
    p.add_argument("--junit")
    p.add_argument("--gradescope")
    p.add_argument("--output-size", type=positive_int, default=DEFAULT_OUTPUT_SIZE)
    p.add_argument("--html")
    p.add_argument("--progress", action="store_true")
    p.add_argument("--one", metavar="SUBMISSION")
    p.add_argument("--list", action="store_true")
    p.add_argument("--merge", action="store_true")
    p.add_argument("--expect", nargs="+", action="extend", metavar="SUBMISSION")
    p.add_argument("--expect-from", action="append", metavar="FILE")
    p.add_argument("paths", nargs="*")
    # Options and files of rows may come in any order: --merge ROWS...
    # --expect SUBMISSION... as well as the other way round.
    args = p.parse_intermixed_args(argv)
    modes = [m for m, on in (("--one", args.one), ("--list", args.list),
                             ("--merge", args.merge)) if on]
    if len(modes) > 1:
        p.error("%s and %s do not go together" % tuple(modes[:2]))
    expecting = args.expect is not None or args.expect_from is not None
    if expecting and not args.merge:
        p.error("--expect and --expect-from go with --merge")
    if args.merge and not args.paths and not expecting:
        p.error("--merge needs files of rows")
    if args.one and args.paths:
        p.error("--one grades one submission: '%s' is one too many" % args.paths[0])
    for option, on in (("--rows", args.rows is not None), ("--resume", args.resume)):
        if on and modes:
            p.error("%s goes with a grading of many on this machine, not with %s" % (
                option, modes[0]))
    if args.rows == "-":
        p.error("--rows needs a file, which --resume can read again")
    if args.resume and args.rows is None and args.outdir is None:
        p.error("--resume continues the rows file of --rows FILE or -o OUTDIR: give one")
    # The rows of --one go to standard output unless --csv names a file.
    to_stdout = [o for o, path in (("--csv", args.csv or ("-" if args.one else None)),
                                   ("--junit", args.junit), ("--gradescope", args.gradescope),
                                   ("--html", args.html))
                 if path == "-"]
    if len(to_stdout) > 1:
        p.error("%s and %s both go to standard output" % tuple(to_stdout[:2]))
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


def check_name(name, path):
    """A submission's name must fit on a line: of the table, of a list of
    submissions, of the arguments of GNU parallel."""
    if "\n" in name:
        raise Trouble("'%s': a submission's name cannot hold a newline" % shown_name(path))


def submissions_of(paths):
    """The submission folders to grade: PATHS, or the folders of
    submissions/ that are students' (a note on standard error names the
    others); each as given or found, and its absolute path."""
    if not paths:
        if not os.path.isdir("submissions"):
            raise Trouble("no submissions given and no folder 'submissions'")
        paths, skipped = [], []
        for d in sorted(os.listdir("submissions")):
            if not os.path.isdir(os.path.join("submissions", d)):
                continue
            if d.startswith(NOT_SUBMISSIONS):
                skipped.append(d)
            else:
                paths.append(os.path.join("submissions", d))
        if skipped:
            sys.stderr.write("gradekit: not graded, since they are not students' folders: %s\n"
                             % ", ".join(shown_name(d) for d in skipped))
        if not paths:
            raise Trouble("no submissions in 'submissions'")
    names = {}
    for p in paths:
        name = os.path.basename(os.path.normpath(os.path.abspath(p)))
        check_name(name, p)
        if not os.path.isdir(p):
            raise Trouble("no submission folder '%s'" % p)
        # Two names the rows would hold the same way are one student there.
        shown = text(name)
        if shown in names:
            raise Trouble("two submissions named %s: '%s' and '%s'" % (
                shown, text(names[shown]), text(p)))
        names[shown] = p
    return [(p, os.path.abspath(p)) for p in paths]


def grade_all(grader, folders, jobs, progress, journal=None):
    """The rows of every folder, each submission's written to the journal as
    soon as it is graded. First, once, what each test needs (its reference
    program's steps). An interrupt stops the programs running and ends at
    once, with the rows of the submissions that finished."""
    futures, results = [], {}
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)

    def done(fut):
        # Each step may be done again after an interrupt, to the same end.
        results[fut] = fut.result()
        if journal is not None:
            journal.write(results[fut])

    def graded():
        return [r for fut in futures if fut in results for r in results[fut]]

    try:
        if folders:
            for fut in concurrent.futures.as_completed(
                    [pool.submit(grader.prepare, t) for t in grader.tests]):
                fut.result()
        futures = [pool.submit(grader.grade, f) for f in folders]
        for fut in concurrent.futures.as_completed(futures):
            done(fut)
            progress.update(any(not r.passed for r in results[fut]))
    except Interrupted as e:
        grader.runs.stop()
        pool.shutdown(wait=True, cancel_futures=True)
        for fut in futures:
            if fut.done() and not fut.cancelled() and fut.exception() is None:
                done(fut)
        e.rows = graded()
        raise
    except BaseException:
        grader.runs.stop()
        pool.shutdown(wait=False, cancel_futures=True)
        raise
    pool.shutdown()
    return graded()


def status_of(rows):
    """The exit status of a run: grader errors make it 2."""
    if any(r.verdict == "grader error" for r in rows):
        return EXIT_TROUBLE
    return EXIT_PASS if all(r.passed for r in rows) else EXIT_FAIL


def finish(rows, args, settings, table=True):
    """Writes the outputs and says what grader errors there were: the
    run's exit status."""
    write_outputs(rows, args, settings, table)
    for message in grader_errors(rows):
        sys.stderr.write("gradekit: %s\n" % message)
    return status_of(rows)


def main(argv):
    args = parse_args(argv)
    options = {"max_steps": args.max_steps, "max_output": args.max_output,
               "time_limit": args.limit}
    shown_ref = args.ref if args.ref is not None else "reference"
    if args.merge:
        expected = read_expected(args) if args.expect or args.expect_from else None
        rows = []
        for path in args.paths:
            rows.extend(read_rows(path))
        if expected is not None:
            check_expected(rows, expected)
        check_complete(rows)
        # The tests' settings that outputs show (visibility, max_ratio), from
        # the reference folder of the run, when there is one.
        settings = {}
        if args.ref is not None or os.path.isdir(shown_ref):
            settings = test_settings(read_reference(os.path.abspath(shown_ref), shown_ref,
                                                    options))
        return finish(sort_rows(rows), args, settings)

    if args.list:
        # As given, or as found in submissions/: relative paths stay
        # relative, so the list serves on every machine of a run.
        listed = [p for p, _ in submissions_of(args.paths)]
        write_stdout(lambda f: f.write(b"".join(os.fsencode(p) + b"\n" for p in listed)),
                     binary=True)
        return EXIT_PASS

    programs = find_programs(args.bindir)
    ref = os.path.abspath(shown_ref)
    tests = read_reference(ref, shown_ref, options)
    settings = test_settings(tests)
    outdir = None
    if args.outdir is not None:
        outdir = os.path.abspath(args.outdir)
        try:
            os.makedirs(outdir, exist_ok=True)
        except OSError as e:
            raise Trouble("cannot create '%s': %s" % (args.outdir, e.strerror)) from None
    grader = Grader(programs, ref, shown_ref, tests, outdir)
    try:
        if args.one:
            # Graded as a run of one, so that an interrupt ends it the same
            # way; a submission not graded whole leaves no rows.
            folders = [f for _, f in submissions_of([args.one])]
            rows = grade_all(grader, folders, 1, Progress(1, False, False))
            args.csv = args.csv or "-"
            return finish(rows, args, settings, table=False)
        return grade_many(grader, args, tests, settings, programs, ref)
    finally:
        grader.close()


def grade_many(grader, args, tests, settings, programs, ref):
    """A grading of many on this machine: the rows file, when asked for,
    gets each submission as soon as it is graded, and --resume grades only
    what it does not hold yet."""
    folders = [f for _, f in submissions_of(args.paths)]
    if args.gradescope and len(folders) != 1:
        raise Trouble("--gradescope writes the results of one submission, not %d" % len(folders))
    journal, done = None, []
    run_names = {text(os.path.basename(os.path.normpath(f))) for f in folders}
    rows_path = args.rows if args.rows is not None else (
        os.path.join(args.outdir, "rows.csv") if args.outdir is not None else None)
    if rows_path is not None:
        journal = Journal(rows_path, fingerprint(tests, ref, programs))
        done = journal.start(args.resume, tests)
        graded = {r.submission for r in done}
        todo = [f for f in folders if text(os.path.basename(os.path.normpath(f))) not in graded]
        if args.resume:
            sys.stderr.write("gradekit: resuming: %d of %d submissions are graded in '%s'\n" % (
                len(folders) - len(todo), len(folders), rows_path))
        folders = todo
    terminal = sys.stderr.isatty()
    progress = Progress(len(folders), terminal or args.progress, terminal)
    try:
        try:
            rows = done + grade_all(grader, folders, args.jobs, progress, journal)
        finally:
            if journal is not None:
                journal.close()
    except Interrupted as e:
        # What finished is not lost: the outputs of those submissions.
        progress.finish()
        rows = sort_rows(done + (e.rows or []))
        try:
            write_outputs(rows, args, settings)
        except Trouble as t:
            for message in t.args:
                sys.stderr.write("gradekit: %s\n" % message)
        sys.stderr.write("gradekit: interrupted: the outputs hold the %d of %d submissions"
                         " graded\n" % (len(by_submission(rows)),
                                        len(run_names | {r.submission for r in done})))
        if journal is not None:
            sys.stderr.write("gradekit: their rows are in '%s': the same command with --resume "
                             "grades the others\n" % rows_path)
        e.reported = True
        raise
    progress.finish()
    return finish(sort_rows(rows), args, settings)


def interrupt(signum, frame):
    # Handled once: a second signal ends gradekit as it would without it,
    # also while the outputs of the first are written.
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)
    raise Interrupted(signum)


if __name__ == "__main__":
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(s) is not signal.SIG_IGN:
            signal.signal(s, interrupt)
    try:
        sys.exit(main(sys.argv[1:]))
    except Trouble as e:
        for message in e.args:
            sys.stderr.write("gradekit: %s\n" % message)
        sys.exit(EXIT_TROUBLE)
    except Interrupted as e:
        if not e.reported:
            sys.stderr.write("gradekit: interrupted\n")
        sys.exit(128 + e.signum)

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
table and the other outputs from the rows of such jobs, and with --expect it
knows which submissions must have rows, so a job that failed is not lost.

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
import io
import json
import os
import re
import selectors
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

PROGRAMS = ("tarvo", "fendra", "vostel", "kelvast", "dolvek")
DEFAULT_MAX_STEPS = 100000000
DEFAULT_MAX_OUTPUT = 1048576
DEFAULT_TIME_LIMIT = 10.0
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
# an output that is already bounded).
STREAM_CAP = 1048576
# The names in submissions/ that are not students' folders: hidden folders
# (.git) and what some archivers add (__MACOSX).
NOT_SUBMISSIONS = (".", "__MACOSX")
# The fixed columns of a row file, in this order; a reader takes the columns
# by name, so columns added later do not break older rows.
COLUMNS = ("submission", "test", "result", "detail", "points", "stopped_by",
           "tarvo_status", "steps", "seconds")
# Widths of the text table's columns, and the longest detail it shows.
TABLE_FORMAT = "%-11s %-8s %-6s %s"
TABLE_DETAIL = 100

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
    test's points, 1 without it. A NAME.kelvast without its NAME.expected, or
    a NAME.points without its test, is trouble: a test the grader meant to
    give would silently not be. Dot-files and other files are left alone."""
    if not os.path.isdir(ref):
        raise Trouble("no reference folder '%s'" % ref)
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
        elif ext in (".kelvast", ".points") and not entry.startswith("."):
            extras.append((stem, ext))
    orphans = []
    for stem, ext in extras:
        if ext == ".kelvast" and kinds.get(stem) != "program":
            orphans.append("'%s' belongs to no test: no %s.expected" % (
                os.path.join(ref, stem + ext), stem))
        elif ext == ".points" and stem not in kinds:
            orphans.append("'%s' belongs to no test: no %s.expected or %s.tt" % (
                os.path.join(ref, stem + ext), stem, stem))
    if orphans:
        raise Trouble(*orphans)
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
    def __init__(self, programs, ref, tests, limit, max_steps, max_output, outdir):
        self.programs, self.ref, self.tests = programs, ref, tests
        self.limit, self.max_steps, self.max_output = limit, max_steps, max_output
        self.outdir = outdir
        self.runs = Runs()
        self.kelvast_specs = {}
        for t in tests:
            spec = os.path.join(ref, t.name + ".kelvast")
            if t.kind == "program" and os.path.isfile(spec):
                with open(spec, encoding="utf-8", errors="surrogateescape") as f:
                    self.kelvast_specs[t.name] = f.read().split()
            if t.kind == "program":
                with open(os.path.join(ref, t.name + ".expected"), "rb") as f:
                    expected = f.read().splitlines()
                # Blank lines at the end are the editor's, not values.
                while expected and not expected[-1].strip():
                    expected.pop()
                t.expected = expected

    def run(self, prog, args, stdin=None, cwd=None, out_cap=STREAM_CAP):
        """Runs one of the toolkit's programs under the wall-clock limit:
        (status, stdout, stderr), status None when the limit stopped it.
        Standard output is kept up to OUT_CAP bytes, standard error up to
        STREAM_CAP; the rest is read and dropped."""
        try:
            p = self.runs.start([self.programs[prog]] + args, cwd,
                                subprocess.PIPE if stdin else subprocess.DEVNULL)
        except OSError as e:
            raise Trouble("cannot run %s: %s" % (self.programs[prog], e.strerror)) from None
        deadline = time.monotonic() + self.limit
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
        # A folder that is a link is no student's own: nothing in it runs.
        linked = os.path.islink(folder)
        rows = []
        for t in self.tests:
            start = time.monotonic()
            if linked:
                row = Row("", "", False, "%s is a symbolic link" % text(name))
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
            return Row("", "", False, problem)
        args = ["--max-steps", str(self.max_steps), "--max-output", str(self.max_output),
                "-s", "1", source]
        status, out, err = self.run("tarvo", args, cwd=folder,
                                    out_cap=self.max_output + OUTPUT_MARGIN)
        self.keep_file(keep, t.name + ".out", out)
        self.keep_file(keep, t.name + ".err", for_students(err))
        row = self.check_run(t, keep, status, out, err)
        if not row.passed:
            row.detail += unread_note(out)
        return row

    def check_run(self, t, keep, status, out, err):
        """The row of a tarvo run, from its status and outputs."""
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
            self.keep_file(keep, t.name + ".kerr", for_students(kerr))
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
        expected = t.expected
        got = values.splitlines()
        if expected == got:
            self.keep_file(keep, t.name + ".diff", b"")
            return Row("", "", True, tarvo_status=0)
        self.keep_file(keep, t.name + ".diff", value_diff(expected, got))
        return Row("", "", False, value_reason(expected, got), tarvo_status=0)

    def table_test(self, folder, t, keep):
        problem = file_problem(folder, t.name + ".tt")
        if problem:
            return Row("", "", False, problem)
        table = os.path.join(folder, t.name + ".tt")
        status, _, err = self.run("dolvek", [os.path.join(self.ref, t.name + ".tt"), table])
        self.keep_file(keep, t.name + ".dolvek", for_students(err))
        if status == 0:
            return Row("", "", True)
        if status is None:
            return Row("", "", False, "timeout after %s s" % format_number(self.limit),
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
# Outputs

def write_table(rows, out):
    out.write(TABLE_FORMAT % ("submission", "test", "result", "detail") + "\n")
    for r in rows:
        out.write(r.table_line() + "\n")
    out.write("%d of %d tests passed\n" % (sum(r.passed for r in rows), len(rows)))


def by_submission(rows):
    """The rows grouped by submission, in the order they first appear."""
    groups = {}
    for r in rows:
        groups.setdefault(r.submission, []).append(r)
    return groups


def write_junit(rows, path):
    suites = ET.Element("testsuites", name="gradekit", tests=str(len(rows)),
                        failures=str(sum(not r.passed for r in rows)),
                        time="%.3f" % sum(r.seconds for r in rows))
    for sub, mine in by_submission(rows).items():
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


def decimals(x):
    """The number of decimals of a number as gradekit writes it."""
    return max(0, -decimal.Decimal(format_number(x)).as_tuple().exponent)


def write_gradescope(rows, path):
    subs = by_submission(rows)
    if len(subs) != 1:
        raise Trouble("--gradescope writes the results of one submission, not %d" % len(subs))
    # What a student reads: no places in gradekit's own programs.
    tests = [{"name": r.test, "score": r.points if r.passed else 0, "max_score": r.points,
              "status": "passed" if r.passed else "failed", "output": for_students(r.detail)}
             for r in rows]
    # A sum of points such as 0.1 and 0.2 is rounded to their precision.
    score = sum(t["score"] for t in tests)
    if isinstance(score, float):
        score = round(score, max(decimals(r.points) for r in rows))
    results = {"score": score,
               "execution_time": round(sum(r.seconds for r in rows), 3),
               "tests": tests}
    write_file(path, lambda f: f.write(json.dumps(results, indent=2, ensure_ascii=False) + "\n"))


def write_csv(rows, path):
    write_file(path, lambda f: write_rows(rows, f), newline="")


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


def write_outputs(rows, args, table=True):
    """Every output file, then the table: on standard error when an output
    went to standard output. A file that cannot be written does not keep
    the others or the table from being written; the trouble comes after."""
    problems = []
    for path, write in ((args.csv, write_csv), (args.junit, write_junit),
                        (args.gradescope, write_gradescope)):
        if path:
            try:
                write(rows, path)
            except Trouble as e:
                problems += e.args
    if table:
        try:
            write_stdout(lambda f: write_table(rows, f),
                         stream="stderr" if "-" in (args.csv, args.junit, args.gradescope)
                         else "stdout")
        except Trouble as e:
            problems += e.args
    if problems:
        raise Trouble(*problems)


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
       gradekit [--csv FILE] [--junit FILE] [--gradescope FILE]
                [--expect SUBMISSION... | --expect-from FILE] --merge ROWS...
"""

HELP = USAGE + """
Grades each SUBMISSION folder (default: every folder in submissions/ but
hidden ones and __MACOSX) against the tests of the reference folder and
prints one row per submission and test, then a summary line.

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
                    and outputs of the whole run
 --expect SUBMISSION...
                    with --merge: the submissions that must have rows
                    (folders or names), so that a job that failed is reported
 --expect-from FILE with --merge: the same, one a line (what --list writes)
 -h, --help         this text

Exit status: 0 when every test passed, 1 when a test failed, 2 when grading
itself went wrong (a usage error, a missing program, a job that did not
finish, an output that could not be written), 128 and the signal's number
when interrupted (130 for Ctrl-C).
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
    p.add_argument("-t", dest="limit", type=positive_seconds, default=DEFAULT_TIME_LIMIT)
    p.add_argument("--max-steps", type=tarvo_limit, default=DEFAULT_MAX_STEPS)
    p.add_argument("--max-output", type=tarvo_limit, default=DEFAULT_MAX_OUTPUT)
    p.add_argument("-b", dest="bindir")
    p.add_argument("-r", dest="ref", default="reference")
    p.add_argument("-o", dest="outdir")
    p.add_argument("--csv")
    p.add_argument("--junit")
    p.add_argument("--gradescope")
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
    # The rows of --one go to standard output unless --csv names a file.
    to_stdout = [o for o, path in (("--csv", args.csv or ("-" if args.one else None)),
                                   ("--junit", args.junit), ("--gradescope", args.gradescope))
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


def grade_all(grader, folders, jobs, progress):
    """The rows of every folder. An interrupt stops the programs running
    and ends at once, with the rows of the submissions that finished."""
    rows, futures, collected = [], [], set()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    try:
        futures = [pool.submit(grader.grade, f) for f in folders]
        for fut in concurrent.futures.as_completed(futures):
            mine = fut.result()
            collected.add(fut)
            rows.extend(mine)
            progress.update(any(not r.passed for r in mine))
    except Interrupted as e:
        grader.runs.stop()
        pool.shutdown(wait=True, cancel_futures=True)
        for fut in futures:
            if fut not in collected and fut.done() and not fut.cancelled() \
                    and fut.exception() is None:
                rows.extend(fut.result())
        e.rows = rows
        raise
    except BaseException:
        grader.runs.stop()
        pool.shutdown(wait=False, cancel_futures=True)
        raise
    pool.shutdown()
    return rows


def status_of(rows):
    return EXIT_PASS if all(r.passed for r in rows) else EXIT_FAIL


def main(argv):
    args = parse_args(argv)
    if args.merge:
        expected = read_expected(args) if args.expect or args.expect_from else None
        rows = []
        for path in args.paths:
            rows.extend(read_rows(path))
        if expected is not None:
            check_expected(rows, expected)
        check_complete(rows)
        rows = sort_rows(rows)
        write_outputs(rows, args)
        return status_of(rows)

    if args.list:
        # As given, or as found in submissions/: relative paths stay
        # relative, so the list serves on every machine of a run.
        listed = [p for p, _ in submissions_of(args.paths)]
        write_stdout(lambda f: f.write(b"".join(os.fsencode(p) + b"\n" for p in listed)),
                     binary=True)
        return EXIT_PASS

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
        # Graded as a run of one, so that an interrupt ends it the same way;
        # a submission not graded whole leaves no rows.
        folders = [f for _, f in submissions_of([args.one])]
        rows = grade_all(grader, folders, 1, Progress(1, False, False))
        args.csv = args.csv or "-"
        write_outputs(rows, args, table=False)
        return status_of(rows)

    folders = [f for _, f in submissions_of(args.paths)]
    if args.gradescope and len(folders) != 1:
        raise Trouble("--gradescope writes the results of one submission, not %d" % len(folders))
    terminal = sys.stderr.isatty()
    progress = Progress(len(folders), terminal or args.progress, terminal)
    try:
        rows = sort_rows(grade_all(grader, folders, args.jobs, progress))
    except Interrupted as e:
        # What finished is not lost: the outputs of those submissions.
        progress.finish()
        rows = sort_rows(e.rows or [])
        try:
            write_outputs(rows, args)
        except Trouble as t:
            for message in t.args:
                sys.stderr.write("gradekit: %s\n" % message)
        sys.stderr.write("gradekit: interrupted: the outputs hold the %d of %d submissions"
                         " graded\n" % (len(by_submission(rows)), len(folders)))
        e.reported = True
        raise
    progress.finish()
    write_outputs(rows, args)
    return status_of(rows)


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

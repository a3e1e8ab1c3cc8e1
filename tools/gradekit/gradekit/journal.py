"""The rows file of a grading run: what rows depend on, the run record, resuming.

Each submission's rows are appended as soon as it is graded, each with the
fingerprint of what the run depends on and the digest of the submission's
files; the run record beside the file says what the run grades. --resume
checks all three."""
import csv
import hashlib
import io
import json
import os
import signal
import stat
import sys

from gradekit.errors import Trouble
from gradekit.kept import OWN_FOLDER
from gradekit.output import write_file
from gradekit.reference import reference_files
from gradekit.rows import COLUMNS, row_of, write_rows
from gradekit.signals import SIGNALS
from gradekit.text import format_number, shown_name, text


def own_sources():
    """gradekit's own code: (name, bytes) of every module of the package, in
    name order, wherever the package is (a folder, or the zip application),
    so that the same code gives the same fingerprint however it was built or
    installed."""
    from importlib import resources
    modules = [m for m in resources.files(__package__).iterdir()
               if m.name.endswith(".py") and m.is_file()]
    return sorted((m.name, m.read_bytes()) for m in modules)


def fingerprint(tests, ref, programs, compiled=None):
    """What the rows of a run depend on, in 32 hexadecimal digits: every
    test's settings, the reference files the tests read (the sources of
    [compile] among them), the programs that grade (the toolkit's and
    gradekit's own modules) and, with [compile], COMPILED: its settings and
    the sandbox (compiling.Settings.data)."""
    h = hashlib.sha256()

    def add(label, data):
        h.update(label.encode("utf-8", "surrogateescape") + b"\0" + hashlib.sha256(data).digest())

    def plain(x):
        return x if x is None or isinstance(x, str) else format_number(x)
    add("settings", json.dumps({t.name: dict({k: plain(v) for k, v in t.settings().items()},
                                             kind=t.kind) for t in tests},
                               sort_keys=True).encode())
    if compiled is not None:
        add("compile", json.dumps(compiled, sort_keys=True).encode())
    paths = [("reference/" + name, os.path.join(ref, name)) for name in reference_files(tests)]
    paths += [("program/" + prog, programs[prog]) for prog in sorted(programs)]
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
    for name, source in own_sources():
        add("gradekit/" + name, hashlib.sha256(source).digest())
    return h.hexdigest()[:32]


def digest(folder):
    """What a submission's rows depend on of its folder, in 32 hexadecimal
    digits: every entry's name relative to it, in name order, recursively;
    a regular file by its bytes, a symbolic link by its target's text
    (never followed), a folder by its entries, anything else by its kind.
    A folder that is a link is its target's text; a folder that is not
    there has the digest "" (none)."""
    h = hashlib.sha256()

    def add(kind, name, data):
        h.update(kind + name + b"\0" + hashlib.sha256(data).digest())

    def content(path):
        # Opened without following a link or waiting on a FIFO that took
        # the file's place since lstat.
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        with open(fd, "rb") as f:
            if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                return b"other"
            data = hashlib.sha256()
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    return data.digest()
                data.update(chunk)

    def walk(path, name):
        try:
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                add(b"l", name, os.readlink(path))
            elif stat.S_ISDIR(mode):
                add(b"d", name, b"")
                for entry in sorted(os.listdir(path)):
                    walk(os.path.join(path, entry), name + b"/" + entry if name else entry)
            elif stat.S_ISREG(mode):
                add(b"f", name, content(path))
            else:
                add(b"o", name, b"")
        except OSError as e:
            # What cannot be read is graded as unreadable: that is its state.
            add(b"e", name, (e.strerror or str(e)).encode())

    folder = os.fsencode(folder)
    if not os.path.lexists(folder):
        return ""
    walk(folder, b"")
    return h.hexdigest()[:32]


def journal_paths(rows, outdir):
    """The rows file and its run record, for --rows ROWS or -o OUTDIR (as
    given), or None without either."""
    if rows is not None:
        return rows, rows + ".run.json"
    if outdir is not None:
        own = os.path.join(outdir, OWN_FOLDER)
        return os.path.join(own, "rows.csv"), os.path.join(own, "run.json")
    return None


class RunRecord:
    """What a grading run with a rows file grades, which its resume must
    grade too: the submission arguments as given (none: every folder of
    submissions/), the -o folder as given (or None) and the names of the
    roster, in its order (None: no roster)."""

    VERSION = 1

    def __init__(self, arguments, outdir, roster=None):
        self.arguments, self.outdir, self.roster = list(arguments), outdir, roster

    def data(self):
        return {"version": self.VERSION, "arguments": self.arguments, "outdir": self.outdir,
                "roster": self.roster}

    def write(self, path):
        write_file(path, lambda f: f.write(json.dumps(self.data(), indent=2) + "\n"))

    @classmethod
    def read(cls, path, rows_path):
        """The record at PATH of the rows file at ROWS_PATH."""
        try:
            with open(path, "rb") as f:
                data = json.loads(f.read())
            if not (isinstance(data, dict) and data.get("version") == cls.VERSION):
                raise ValueError(path)
            arguments, outdir, roster = data["arguments"], data["outdir"], data.get("roster")

            def strings(x):
                return isinstance(x, list) and all(isinstance(a, str) for a in x)
            if not (strings(arguments) and (outdir is None or isinstance(outdir, str))
                    and (roster is None or strings(roster))):
                raise ValueError(path)
            return cls(arguments, outdir, roster)
        except FileNotFoundError:
            raise Trouble("'%s' has no run record '%s': grade again without --resume" % (
                rows_path, path)) from None
        except OSError as e:
            raise Trouble("cannot read '%s': %s" % (path, e.strerror)) from None
        except (ValueError, KeyError, UnicodeDecodeError):
            raise Trouble("'%s' is not the run record of a grading run: grade again without "
                          "--resume" % path) from None

    def differences(self, run):
        """Why this command, of this record, cannot resume the RUN of
        another: one message for each difference."""
        problems = []
        if sorted(self.arguments) != sorted(run.arguments):
            def graded(arguments):
                return ", ".join(map(shown_name, arguments)) or "every folder of submissions/"
            problems.append("--resume: the rows file's run graded %s; this command %s" % (
                graded(run.arguments), "names " + graded(self.arguments) if self.arguments
                else "grades every folder of submissions/"))
        if not same_folder(self.outdir, run.outdir):
            problems.append("--resume: the rows file's run kept %s; this command keeps %s" % (
                "its files in '%s'" % shown_name(run.outdir) if run.outdir is not None
                else "no files (no -o)",
                "them in '%s'" % shown_name(self.outdir) if self.outdir is not None
                else "none (no -o)"))
        if self.roster is None or run.roster is None:
            if self.roster is not run.roster:
                problems.append("--resume: the rows file's run had %s; this command has %s" % (
                    ("no roster", "one (--roster)") if run.roster is None
                    else ("a roster", "none (no --roster)")))
        elif sorted(self.roster) != sorted(run.roster):
            added = sorted(set(self.roster) - set(run.roster))
            dropped = sorted(set(run.roster) - set(self.roster))
            problems.append("--resume: the rows file's run had another roster: this one %s" % (
                "; ".join(["adds " + ", ".join(map(shown_name, added))] * bool(added) +
                          ["drops " + ", ".join(map(shown_name, dropped))] * bool(dropped))))
        return problems


def same_folder(a, b):
    """Whether the folders A and B (as given, or None) are one."""
    if a is None or b is None:
        return a is b
    return a == b or os.path.realpath(a) == os.path.realpath(b)


class Journal:
    """The rows file of a grading of many (--rows FILE, or
    OUTDIR/.gradekit/rows.csv) and its run record: each submission's rows
    are appended whole as soon as they are graded. A write that fails makes
    it FAILED (the message), and no more is written."""

    def __init__(self, path, record_path, stamp):
        self.path, self.record_path, self.stamp = path, record_path, stamp
        self.fd = None
        self.written = set()
        self.failed = None

    def resumed(self, record, tests, folders, absent=()):
        """The rows that the file holds of the run of RECORD, which grades
        FOLDERS (their paths by the names rows hold), and that need not be
        graded again. A rows file of other settings, or of a run that grades
        other submissions or keeps its files elsewhere, is trouble. A
        submission is graded again when its rows were cut short (as a kill
        or a full disk leaves them), hold a grader error, or were graded
        from other files than its folder holds now, with a note; a
        submission whose folder is gone keeps no rows, with a note, unless
        the roster names it (ABSENT, the names rows hold): it gets the rows
        of no submission."""
        rows = self.read(tests)
        if rows:
            problems = record.differences(RunRecord.read(self.record_path, self.path))
            if problems:
                raise Trouble(*problems)
        by_sub, kept = {}, []
        for r in rows:
            by_sub.setdefault(r.submission, []).append(r)
        for name, mine in sorted(by_sub.items()):
            if name in absent:
                continue
            if name not in folders:
                sys.stderr.write("gradekit: dropped %s: its folder is gone\n" % name)
            elif any(r.verdict == "grader error" for r in mine):
                continue
            elif mine[0].digest != digest(folders[name]):
                sys.stderr.write("gradekit: regrading %s: its files changed\n" % name)
            else:
                kept += mine
        return kept

    def start(self, record, kept):
        """Writes RECORD, starts the file for its run with the rows KEPT
        (those of resumed), and opens it to append to."""
        # The record, then the file as this run starts it: the header and
        # the rows kept, as a whole new file (or in place, where the path is
        # not a regular file).
        record.write(self.record_path)
        write_file(self.path, lambda f: write_rows(kept, f), newline="")
        try:
            self.fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CLOEXEC)
        except OSError as e:
            raise Trouble("cannot write '%s': %s" % (self.path, e.strerror)) from None

    def read(self, tests):
        """The rows of the submissions that the file holds whole: each test
        once, in records whose fingerprint is this run's."""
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
        does not cut short; False when it fails (FAILED says why), and after
        that nothing is written."""
        if self.failed is not None:
            return False
        if not rows or rows[0].submission in self.written:
            return True
        f = io.StringIO(newline="")
        write_rows(rows, f, header=False)
        data = memoryview(f.getvalue().encode("utf-8"))
        old = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
        try:
            while data:
                data = data[os.write(self.fd, data):]
            self.written.add(rows[0].submission)
        except OSError as e:
            self.failed = "cannot write '%s': %s" % (self.path, e.strerror)
            return False
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, old)
        return True

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

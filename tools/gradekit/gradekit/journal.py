"""The rows file of a grading run: its fingerprint, appending, resuming.

Each submission's rows are appended as soon as it is graded, under the
fingerprint of what the run depends on, which --resume checks."""
import csv
import hashlib
import io
import json
import os
import signal

from gradekit.errors import Trouble
from gradekit.output import write_file
from gradekit.reference import reference_files
from gradekit.rows import COLUMNS, row_of, write_rows
from gradekit.signals import SIGNALS
from gradekit.text import format_number, text

# The rows file of a grading run (--rows, -o) adds the fingerprint of the
# settings it was made under, which --resume checks.
JOURNAL_COLUMNS = COLUMNS + ("fingerprint",)


def own_sources():
    """gradekit's own code: (name, bytes) of every module of the package, in
    name order, wherever the package is (a folder, or the zip application),
    so that the same code gives the same fingerprint however it was built or
    installed."""
    from importlib import resources
    modules = [m for m in resources.files(__package__).iterdir()
               if m.name.endswith(".py") and m.is_file()]
    return sorted((m.name, m.read_bytes()) for m in modules)


def fingerprint(tests, ref, programs):
    """What the rows of a run depend on, in 32 hexadecimal digits: every
    test's settings, the reference files the tests read, and the programs
    that grade (the toolkit's and gradekit's own modules)."""
    h = hashlib.sha256()

    def add(label, data):
        h.update(label.encode("utf-8", "surrogateescape") + b"\0" + hashlib.sha256(data).digest())

    def plain(x):
        return x if x is None or isinstance(x, str) else format_number(x)
    add("settings", json.dumps({t.name: dict({k: plain(v) for k, v in t.settings().items()},
                                             kind=t.kind) for t in tests},
                               sort_keys=True).encode())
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
        old = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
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

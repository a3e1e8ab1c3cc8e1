"""The roster: the class's submissions by name, and the rows of those absent."""
import codecs
import os
import sys

from gradekit import hints
from gradekit.errors import Trouble
from gradekit.rows import NO_SUBMISSION, Outcome, Row
from gradekit.submissions import submissions_of
from gradekit.text import folder_name, shown_name, text


def parse_roster(data, path):
    """The names of the roster whose bytes are DATA (PATH names it in
    messages), one a line, in the order they come, each once. A UTF-8
    byte-order mark, CR LF line ends, blanks around a name, blank lines and
    lines that start with # are not names; a name is kept as it stands, to
    be compared with folders' names exactly. A name that no folder can
    have is trouble that names its line."""
    if data.startswith(codecs.BOM_UTF8):
        data = data[len(codecs.BOM_UTF8):]
    names, seen, problems = [], set(), []
    for number, line in enumerate(data.split(b"\n"), 1):
        if line.endswith(b"\r"):
            line = line[:-1]
        name = os.fsdecode(line.strip(b" \t"))
        if not name or name.startswith("#"):
            continue
        if name in (".", "..") or "/" in name or "\0" in name:
            problems.append("%s:%d: '%s' cannot be the name of a folder" % (
                path, number, shown_name(name)))
        elif name not in seen:
            seen.add(name)
            names.append(name)
    if problems:
        raise Trouble(*problems)
    return names


def read_roster(path):
    """The names of the roster file PATH (parse_roster)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise Trouble("cannot read '%s': %s" % (path, e.strerror)) from None
    return parse_roster(data, path)


def compare(names, folders):
    """The roster's NAMES against the names of the FOLDERS found: the names
    that have a folder, those that have none, and the folders that the
    roster does not name, each in name order."""
    on_roster, found = set(names), set(folders)
    return (sorted(on_roster & found), sorted(on_roster - found), sorted(found - on_roster))


def not_on_roster(folders):
    """The note on the FOLDERS graded that the roster does not name."""
    return "not on the roster: %s" % ", ".join(shown_name(f) for f in folders)


def note(names):
    """Says on standard error which of NAMES, those graded, the roster does
    not name, if any."""
    if names:
        sys.stderr.write("gradekit: %s\n" % not_on_roster(names))


def class_of(path, outdir=None):
    """The class of the roster file PATH: its names, the folders to grade
    (as submissions_of gives them: every student's folder of submissions/,
    those the roster names and those it does not, which a note names), and
    the names that have no folder there, in name order. OUTDIR is the
    folder of -o."""
    names = read_roster(path)
    folders = submissions_of([], outdir, names)
    _, absent, others = compare(names, [folder_name(f) for _, f in folders])
    note(others)
    return names, folders, absent


def absent_rows(name, tests, hint="", stamp=""):
    """The rows of the student NAME, whom the roster names and who has no
    folder in submissions/: one per test of TESTS ((name, points) pairs)
    with the verdict no submission, the test's points and none earned, and
    a reason that ends with HINT (hints.archive_hint); with the run's
    fingerprint STAMP and no digest, since there are no files."""
    reason = "no folder %s%s" % (text(os.path.join("submissions", name)), hint)
    return [Row(text(name), text(test), points, Outcome(NO_SUBMISSION, reason), fingerprint=stamp)
            for test, points in tests]


def rows_of_absent(names, tests, stamp=""):
    """The rows of every student of NAMES (absent_rows), each with the hint
    of an archive of the name in submissions/."""
    return [r for name in names for r in absent_rows(name, tests, hints.archive_hint(name), stamp)]

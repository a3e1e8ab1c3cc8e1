"""The roster: the class's submissions by name, and the rows of those absent."""
import codecs
import os

from gradekit.errors import Trouble
from gradekit.rows import NO_SUBMISSION, Outcome, Row
from gradekit.text import shown_name, text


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


def absent_rows(name, tests, hint=""):
    """The rows of the student NAME, whom the roster names and who has no
    folder in submissions/: one per test of TESTS ((name, points) pairs)
    with the verdict no submission, the test's points and none earned, and
    a reason that ends with HINT (hints.archive_hint)."""
    reason = "no folder %s%s" % (text(os.path.join("submissions", name)), hint)
    return [Row(text(name), text(test), points, Outcome(NO_SUBMISSION, reason))
            for test, points in tests]

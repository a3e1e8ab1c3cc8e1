"""--merge: the rows that --one jobs wrote, checked whole, as one run."""
import csv
import io
import os
import sys

from gradekit import roster
from gradekit.errors import Trouble
from gradekit.rows import COLUMNS, row_of, sort_rows
from gradekit.submissions import students
from gradekit.text import check_name, folder_name, submission_name, text


def read_rows(path):
    """The rows of a file that --one or --csv wrote (- is standard input)."""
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


def check_fingerprints(rows):
    """Rows graded under the same settings, reference and programs: one
    fingerprint. Rows without one, written before rows had it, are taken as
    they are, with a note."""
    # Each fingerprint by the first submission in name order that has it.
    stamps, unknown = {}, set()
    for r in rows:
        if r.fingerprint:
            stamps[r.fingerprint] = min(stamps.get(r.fingerprint, r.submission), r.submission)
        else:
            unknown.add(r.submission)
    unknown = sorted(unknown)
    if len(stamps) > 1:
        subs = ["%s (%s)" % (sub, stamp[:12]) for stamp, sub in
                sorted(stamps.items(), key=lambda item: item[1])]
        raise Trouble("rows graded under different settings, reference or programs: %s and %s"
                      % (", ".join(subs[:-1]), subs[-1]))
    if unknown:
        shown = ", ".join(unknown[:5]) + (" and %d more" % (len(unknown) - 5)
                                          if len(unknown) > 5 else "")
        sys.stderr.write("gradekit: the rows of %s have no fingerprint (an older gradekit wrote "
                         "them): their settings, reference and programs are not checked\n"
                         % shown)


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
        name = folder_name(g)
        check_name(name, g)
        names.append(text(name))
    return names


def roster_class(path, rows):
    """--merge --roster: the names of the roster file PATH that have no
    folder in submissions/ and no ROWS, who get the rows of no submission.
    Every student's folder there must have rows, as with --expect; rows of
    a submission that the roster does not name are merged, with a note."""
    names = {text(n): n for n in roster.read_roster(path)}
    if not os.path.isdir("submissions"):
        raise Trouble("no folder 'submissions', where --roster looks for the class's folders")
    found = [submission_name(p) for p in students(notes=False)]
    have = {r.submission for r in rows}
    problems = ["no rows for %s: did its grading job fail?" % s
                for s in sorted(set(found) - have)]
    if problems:
        raise Trouble(*problems)
    roster.note(sorted(have - set(names)))
    return [names[n] for n in sorted(set(names) - set(found) - have)]


def merged_rows(args):
    """The rows of the files of ARGS.paths, in name order, checked whole and,
    with --expect or --expect-from, against the submissions expected; and,
    with --roster, the names of its students absent from submissions/
    (roster_class)."""
    expected = read_expected(args) if args.expect or args.expect_from else None
    rows = []
    for path in args.paths:
        rows.extend(read_rows(path))
    absent = roster_class(args.roster, rows) if args.roster is not None else []
    if not rows and not expected and not absent:
        raise Trouble("nothing to merge: no rows and no expected submissions")
    if expected is not None:
        check_expected(rows, expected)
    # Rows of other settings or another reference first: they may have
    # other tests too.
    check_fingerprints(rows)
    check_complete(rows)
    return sort_rows(rows), absent


def with_absent(rows, absent, tests=None):
    """ROWS and those of the roster's students ABSENT from submissions/
    (their names), in name order, with the tests, points
    and fingerprint of ROWS; without rows, with the reference's TESTS."""
    if rows:
        points = {r.test: r.points for r in rows}
    elif tests:
        points = {text(t.name): t.points for t in tests}
    else:
        raise Trouble("nothing to merge: no rows, and no reference folder to take the tests "
                      "of the roster's students from")
    stamp = next((r.fingerprint for r in rows if r.fingerprint), "")
    return sort_rows(rows + roster.rows_of_absent(absent, sorted(points.items()), stamp))

"""--compare: what a regrade changed, against the rows that --csv wrote before."""
import csv

from gradekit.errors import Trouble
from gradekit.merge import read_rows
from gradekit.points import earned
from gradekit.text import format_number


def read_old(path):
    """The rows of the file PATH that --csv wrote earlier, and whether they
    have verdicts: rows written before rows had a verdict column are
    compared by their result."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            header = next((record for record in csv.reader(f) if record), None)
    except OSError as e:
        raise Trouble("cannot read '%s': %s" % (path, e.strerror)) from None
    except (csv.Error, UnicodeDecodeError) as e:
        raise Trouble("%s: %s" % (path, e)) from None
    if header is None:
        raise Trouble("%s: not a file of rows: it is empty" % path)
    return read_rows(path), "verdict" in header


def changes(old, new, by_result=False):
    """The lines that say how the rows NEW differ from the rows OLD, in
    submission and test name order: a row whose verdict (its result, with
    BY_RESULT) or points earned differ, a row of one side only; then how
    many rows changed."""
    def outcome(r):
        return ("pass" if r.passed else "fail") if by_result else r.verdict
    before = {(r.submission, r.test): r for r in old}
    after = {(r.submission, r.test): r for r in new}
    lines = []
    for key in sorted(before.keys() | after.keys()):
        was, now = before.get(key), after.get(key)
        if now is None:
            lines.append("%s %s: only in the old file" % key)
        elif was is None:
            lines.append("%s %s: only in this run" % key)
        elif outcome(was) != outcome(now) or earned(was) != earned(now):
            lines.append("%s %s: %s -> %s (%s -> %s points)" % (
                key + (outcome(was), outcome(now), format_number(earned(was)),
                       format_number(earned(now)))))
    n = len(lines)
    lines.append("no row changed" if n == 0 else "1 row changed" if n == 1
                 else "%d rows changed" % n)
    return lines

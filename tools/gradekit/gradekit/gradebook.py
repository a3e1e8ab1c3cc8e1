"""--gradebook: a row per submission with its points by test, for a gradebook."""
import csv

from gradekit.output import write_file
from gradekit.points import earned, score
from gradekit.rows import by_submission
from gradekit.text import format_number

# The columns that are not a test's; a test of one of these names, or whose
# name starts with the prefix, is headed by the prefix and its name, so that
# every header names one column.
OWN_COLUMNS = ("submission", "score", "max_score")
TEST_PREFIX = "test:"


def header(test):
    """The header of the column of TEST."""
    if test in OWN_COLUMNS or test.startswith(TEST_PREFIX):
        return TEST_PREFIX + test
    return test


def records(rows):
    """The gradebook of ROWS, header first: a record per submission, in name
    order, with the points earned in each test (hidden ones too, since this
    is the grade), in test name order, their sum and the most they could
    be, each written as the other outputs write points."""
    tests = sorted({r.test for r in rows})
    found = [["submission"] + [header(t) for t in tests] + ["score", "max_score"]]
    for sub, mine in sorted(by_submission(rows).items()):
        cell = {r.test: format_number(earned(r)) for r in mine}
        found.append([sub] + [cell.get(t, "") for t in tests] +
                     [format_number(x) for x in score(mine)])
    return found


def write(rows, path, settings, args):
    write_file(path, lambda f: csv.writer(f).writerows(records(rows)), newline="")

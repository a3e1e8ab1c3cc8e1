"""feedback.txt: a submission's verdicts, points and reasons, for its student."""
from gradekit.points import earned, total
from gradekit.reference import BUILT_IN
from gradekit.text import for_students, format_number

# The file of a submission's folder of -o that holds its feedback.
FILE = "feedback.txt"
# What the line of a test that students see later ends with, by its
# visibility; gradekit does not know the dates. A hidden test is not named.
LATER = {"after_due_date": " (shown to students after the due date)",
         "after_published": " (shown to students once grades are published)"}


def points_text(got, most):
    return "%s of %s point%s" % (format_number(got), format_number(most),
                                 "" if most == 1 else "s")


def feedback(rows, settings):
    """The feedback of one submission from its ROWS: a line per test that
    students see, in name order, with its verdict and points, then its
    reason, each line indented two spaces, without places in the toolkit's
    sources; then the total of those tests."""
    lines, shown = [], []
    for r in sorted(rows, key=lambda r: r.test):
        visibility = settings.get(r.test, {}).get("visibility", BUILT_IN["visibility"])
        if visibility == "hidden":
            continue
        shown.append(r)
        lines.append("%s: %s, %s%s" % (r.test, r.verdict, points_text(earned(r), r.points),
                                       LATER.get(visibility, "")))
        if r.detail:
            lines += ["  " + line if line else ""
                      for line in for_students(r.detail).rstrip("\n").split("\n")]
    points = [r.points for r in shown]
    lines.append("Total: " + points_text(total([earned(r) for r in shown], points),
                                         total(points, points)))
    return "".join(line + "\n" for line in lines)


def keep(kept, rows, settings):
    """Keeps the feedback of one submission's ROWS as its file FILE, in its
    kept files KEPT (kept.Kept)."""
    kept.file(FILE, feedback(rows, settings).encode("utf-8"))

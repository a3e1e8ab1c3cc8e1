"""Points: what a row earns, and sums of points in the points' precision."""
import decimal

from gradekit.text import format_number


def earned(r):
    """The points that the row R earns: its test's when it passed, else 0."""
    return r.points if r.passed else 0


def decimals(x):
    """The number of decimals of a number as gradekit writes it."""
    return max(0, -decimal.Decimal(format_number(x)).as_tuple().exponent)


def total(amounts, points):
    """The sum of AMOUNTS rounded to the most decimals of POINTS, so that
    points such as 0.1 and 0.2 make 0.3, not 0.30000000000000004."""
    s = sum(amounts)
    if isinstance(s, float):
        s = round(s, max((decimals(p) for p in points), default=0))
    return s


def score(rows):
    """The points that ROWS earn, and the most they could, each summed in
    the precision of their tests' points."""
    points = [r.points for r in rows]
    return total([earned(r) for r in rows], points), total(points, points)

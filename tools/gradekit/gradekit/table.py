"""The text table: a line per row, then how many tests passed."""

# Widths of the table's columns, and the longest detail it shows.
FORMAT = "%-11s %-8s %-6s %-13s %s"
DETAIL = 100


def line(r):
    """The table's line of the row R: a reason on one line, cut to DETAIL."""
    if r.passed:
        return ("%-11s %-8s %-6s %s" % (r.submission, r.test, "pass", r.verdict)).rstrip()
    detail = "; ".join(r.detail.splitlines())
    if len(detail) > DETAIL:
        detail = detail[:DETAIL - 3] + "..."
    return FORMAT % (r.submission, r.test, "FAIL", r.verdict, detail)


def write(rows, out):
    """The table of ROWS on the text stream OUT."""
    out.write(FORMAT % ("submission", "test", "result", "verdict", "detail") + "\n")
    for r in rows:
        out.write(line(r) + "\n")
    out.write("%d of %d tests passed\n" % (sum(r.passed for r in rows), len(rows)))

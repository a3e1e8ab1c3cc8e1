"""--gradescope: the results.json of one submission, for an autograder."""
import decimal
import json

from gradekit.output import write_file
from gradekit.reference import BUILT_IN
from gradekit.text import for_students, format_number


def decimals(x):
    """The number of decimals of a number as gradekit writes it."""
    return max(0, -decimal.Decimal(format_number(x)).as_tuple().exponent)


def cut_output(s, size):
    """S in at most SIZE bytes of UTF-8, cut on a character's boundary, then
    a line that says how many bytes were cut."""
    data = s.encode("utf-8")
    if len(data) <= size:
        return s
    kept = data[:size].decode("utf-8", errors="ignore")
    cut = len(data) - len(kept.encode("utf-8"))
    return kept + ("" if kept.endswith("\n") or not kept else "\n") + "[\u2026 %d bytes cut]" % cut


def write(rows, path, settings, args):
    """The results.json of one submission, in the fields of the autograder
    format: each test with its score, status, output (what a student may
    read, cut to --output-size bytes), output format and visibility; the
    total score; a leaderboard entry of the instructions its programs
    executed, when every program test gave the expected values."""
    tests = []
    for r in rows:
        t = {"name": r.test, "score": r.points if r.passed else 0, "max_score": r.points,
             "status": "passed" if r.passed else "failed",
             "output": cut_output(for_students(r.detail), args.output_size),
             "output_format": "text",
             "visibility": settings.get(r.test, {}).get("visibility", BUILT_IN["visibility"]),
             "extra_data": {"verdict": r.verdict}}
        if r.steps != "":
            t["extra_data"]["steps"] = r.steps
        if r.steps_ratio:
            t["extra_data"]["steps_ratio"] = r.steps_ratio
        tests.append(t)
    # A sum of points such as 0.1 and 0.2 is rounded to their precision.
    score = sum(t["score"] for t in tests)
    if isinstance(score, float):
        score = round(score, max(decimals(r.points) for r in rows))
    results = {"score": score,
               "execution_time": round(sum(r.seconds for r in rows), 3),
               "tests": tests}
    # The leaderboard: the instructions of the program tests, when every
    # one of them ran tarvo to a count (no wall-clock limit, no missing
    # file). A row's kind comes from the reference; in a merge without one,
    # a row with steps is a program test's, and a failing row without is
    # taken for one too.
    total, ranked = 0, None
    for r in rows:
        kind = settings.get(r.test, {}).get("kind")
        if kind is None:
            kind = "program" if r.steps != "" or not r.passed else "table"
        if kind == "table":
            continue
        if r.steps == "":
            ranked = False
            break
        total, ranked = total + r.steps, True
    if ranked:
        results["leaderboard"] = [{"name": "steps", "value": total, "order": "asc"}]
    write_file(path, lambda f: f.write(json.dumps(results, indent=2, ensure_ascii=False) + "\n"))

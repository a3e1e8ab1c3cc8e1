"""--gradescope: the results.json of one submission, for an autograder."""
import json

from gradekit.output import write_file
from gradekit.points import earned, score
from gradekit.reference import BUILT_IN
from gradekit.text import for_students


def cut_output(s, size):
    """S in at most SIZE bytes of UTF-8, cut on a character's boundary, then
    a line that says how many bytes were cut."""
    data = s.encode("utf-8")
    if len(data) <= size:
        return s
    kept = data[:size].decode("utf-8", errors="ignore")
    cut = len(data) - len(kept.encode("utf-8"))
    return kept + ("" if kept.endswith("\n") or not kept else "\n") + "[\u2026 %d bytes cut]" % cut


def kind_of(r, settings):
    """Whether the row R is a program test's or a table test's: from the
    reference; in a merge without one, a row with steps is a program
    test's, a passing row without is a table test's, and so is a wrong
    table; any other row is taken for a program test's."""
    kind = settings.get(r.test, {}).get("kind")
    if kind is None:
        table = r.steps == "" and (r.passed or r.verdict == "wrong table")
        kind = "table" if table else "program"
    return kind


def leaderboard(rows, settings):
    """The leaderboard entry of a submission: the instructions that its
    program tests executed, summed over those students see (every
    visibility but hidden), when it passes every one of them; else None.
    A run that fails early executes few instructions, and a "too slow" run
    is no pass: neither ranks."""
    ranked = [r for r in rows if kind_of(r, settings) == "program" and
              settings.get(r.test, {}).get("visibility", BUILT_IN["visibility"]) != "hidden"]
    if not ranked or not all(r.passed and r.steps != "" for r in ranked):
        return None
    return [{"name": "steps", "value": sum(r.steps for r in ranked), "order": "asc"}]


def results(rows, settings, output_size):
    """The results.json of one submission, in the fields of the autograder
    format: each test with its score, status, output (what a student may
    read, cut to OUTPUT_SIZE bytes), output format and visibility; the
    total score; and its leaderboard entry, when it has one."""
    tests = []
    for r in rows:
        t = {"name": r.test, "score": earned(r), "max_score": r.points,
             "status": "passed" if r.passed else "failed",
             "output": cut_output(for_students(r.detail), output_size),
             "output_format": "text",
             "visibility": settings.get(r.test, {}).get("visibility", BUILT_IN["visibility"]),
             "extra_data": {"verdict": r.verdict}}
        if r.steps != "":
            t["extra_data"]["steps"] = r.steps
        if r.steps_ratio:
            t["extra_data"]["steps_ratio"] = r.steps_ratio
        tests.append(t)
    found = {"score": score(rows)[0],
             "execution_time": round(sum(r.seconds for r in rows), 3),
             "tests": tests}
    board = leaderboard(rows, settings)
    if board is not None:
        found["leaderboard"] = board
    return found


def write(rows, path, settings, args):
    """--gradescope: the results.json of one submission."""
    found = results(rows, settings, args.output_size)
    write_file(path, lambda f: f.write(json.dumps(found, indent=2, ensure_ascii=False) + "\n"))

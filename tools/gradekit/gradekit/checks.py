"""The checks: a program test, a table test, and the reasons they give."""
import fractions
import itertools
import json
import os
import re
import shutil
import signal
import stat
import tempfile

from gradekit import hints
from gradekit.kept import NOWHERE
from gradekit.rows import Outcome
from gradekit.runner import STREAM_CAP
from gradekit.text import (for_students, format_number, limit_text, lines_of, ratio_text, text,
                           with_message)

# tarvo's standard output holds at most --max-output bytes of OUTPUT text;
# what else it holds are the characters tarvo copied, while it read the
# program, because no token matches them. They come before the first OUTPUT
# line and hold no newline, so they all lengthen that line. vostel and
# fendra refuse a line longer than their line buffer (4096 bytes), so of a
# run's output no more than --max-output bytes and this margin can change
# the result: the rest is read and dropped.
OUTPUT_MARGIN = 65536
# What tarvo's report may say stopped a run.
REPORT_STOPS = ("return", "read error", "runtime error", "no instruction", "step limit",
                "output limit", "write error", "none")


class Checks:
    """The checks of one grading run: the toolkit's programs through RUNNER,
    against the reference folder REF (SHOWN_REF as messages name it)."""

    def __init__(self, runner, ref, shown_ref):
        self.runner, self.ref, self.shown_ref = runner, ref, shown_ref
        # tarvo's reports go to a folder of gradekit's own, outside every
        # submission's folder.
        self.reports = tempfile.mkdtemp(prefix="gradekit.")
        self.report_names = itertools.count()

    def close(self):
        shutil.rmtree(self.reports, ignore_errors=True)

    def prepare(self, t):
        """What a test needs once per grading run: the reference program's
        steps, which must give the test's expected values; the reference
        table, which dolvek must read. A test that fails this is broken:
        every submission gets a grader error for it."""
        if t.kind == "program" and t.reference:
            shown = os.path.join(self.shown_ref, t.reference)
            found = self.run_program(self.ref, t.reference, t, NOWHERE)
            if not found.passed:
                t.broken = "the reference program '%s' of %s fails its test: %s: %s" % (
                    shown, t.name, found.verdict, "; ".join(found.reason.splitlines()))
            elif not found.steps:
                t.broken = "the reference program '%s' of %s executes no instruction" % (
                    shown, t.name)
            else:
                t.reference_steps = found.steps
        elif t.kind == "table":
            table = os.path.join(self.ref, t.name + ".tt")
            status, _, err = self.runner.run("dolvek", [table, table], t.time_limit)
            if status != 0:
                t.broken = "dolvek cannot compare the reference table '%s' with itself: %s" % (
                    os.path.join(self.shown_ref, t.name + ".tt"),
                    "; ".join(lines_of(err)) if status is not None
                    else "no result within %s s" % format_number(t.time_limit))

    def program_test(self, folder, t, kept):
        """The outcome of the program test T on the submission FOLDER."""
        source = t.name + ".s"
        problem = missing_file(folder, source)
        if problem:
            return Outcome("missing file", problem)
        return self.rated_run(folder, source, t, kept)

    def rated_run(self, folder, source, t, kept):
        """The outcome of a run of the program SOURCE in FOLDER by the
        program test T, its instructions against the reference program's:
        a submission's NAME.s, or the program its compiler wrote."""
        found = self.run_program(folder, source, t, kept)
        if t.reference_steps and found.tarvo_status == 0 and found.verdict != "grader error":
            # The run ended with return: its instructions against the
            # reference's.
            found.steps_ratio = ratio_text(found.steps, t.reference_steps)
            if found.passed and t.max_ratio is not None and \
                    fractions.Fraction(found.steps, t.reference_steps) > \
                    fractions.Fraction(repr(float(t.max_ratio))):
                # Rounded up, so that a ratio above the limit never shows
                # as the limit.
                found.verdict = "too slow"
                found.steps_ratio = ratio_text(found.steps, t.reference_steps, up=True)
                found.reason = "executes %sx the reference's instructions (limit %sx)" % (
                    found.steps_ratio, limit_text(t.max_ratio))
        return found

    def run_program(self, folder, source, t, kept):
        """The outcome of a run of the program SOURCE in FOLDER by test T."""
        report = os.path.join(self.reports, "%d.json" % next(self.report_names))
        args = ["--max-steps", str(t.max_steps), "--max-output", str(t.max_output),
                "--report", report, "-s", "1", source]
        try:
            status, out, err = self.runner.run("tarvo", args, t.time_limit, cwd=folder,
                                               out_cap=t.max_output + OUTPUT_MARGIN)
            facts = read_report(report) if status is not None and status >= 0 else None
        finally:
            try:
                os.unlink(report)
            except OSError:
                pass
        kept.file(t.name + ".out", out)
        kept.file(t.name + ".err", for_students(err))
        found = self.check_run(t, kept, status, out, err, facts)
        if not found.passed:
            found.reason += unread_note(out) + last_line_note(os.path.join(folder, source))
        return found

    def check_run(self, t, kept, status, out, err, facts):
        """The outcome of a tarvo run, from its status, outputs and report."""
        if status is None:
            return timed_out(t)
        if status < 0:
            try:
                sig = signal.Signals(-status).name
            except ValueError:
                sig = str(-status)
            return Outcome("runtime error", with_message("tarvo killed by %s" % sig, err),
                           tarvo_status=status)
        if isinstance(facts, str):
            return Outcome("grader error", "tarvo status %d, and %s" % (status, facts),
                           tarvo_status=status)
        if status != 0 or facts["stopped_by"] != "return":
            return tarvo_failure(status, facts, err, t)
        steps = facts["steps"]

        def ran(verdict, reason=""):
            return Outcome(verdict, reason, tarvo_status=0, steps=steps)

        # The OUTPUT lines, one per line, and their fields' formats.
        lines, failed = self.filter_output("vostel", ".lines", t, kept, out)
        if failed:
            return ran(*failed)
        if t.specs is not None:
            kstatus, _, kerr = self.runner.run("kelvast", t.specs, t.time_limit, stdin=lines)
            kept.file(t.name + ".kerr", for_students(kerr))
            if kstatus != 0:
                msg = [m.group(1) for m in
                       (re.match(r"kelvast error: *(.*)", line) for line in lines_of(kerr)) if m]
                if kstatus is None or not msg:
                    return ran("grader error", "kelvast %s on %s's output: %s" % (
                        " ".join(t.specs), t.name, "; ".join(lines_of(kerr)) or
                        "no result within %s s" % format_number(t.time_limit)))
                return ran("bad format", "format: " + msg[0])

        # The values, one per line, against the expected ones.
        values, failed = self.filter_output("fendra", ".values", t, kept, out)
        if failed:
            return ran(*failed)
        got = values.splitlines()
        if t.expected == got:
            kept.file(t.name + ".diff", b"")
            return ran("pass")
        kept.file(t.name + ".diff", value_diff(t.expected, got))
        return ran("wrong output", value_reason(t.expected, got))

    def filter_output(self, prog, suffix, t, kept, out):
        """A program's output OUT through the filter PROG (vostel or fendra),
        kept as the file of test T's name and SUFFIX: what it wrote, and the
        verdict and reason when it failed (else None)."""
        status, data, err = self.runner.run(prog, [], t.time_limit, stdin=out)
        kept.file(t.name + suffix, data)
        if status is None:
            return data, ("grader error", "%s did not finish within %s s" % (
                prog, format_number(t.time_limit)))
        if status != 0:
            return data, ("bad output", with_message("bad OUTPUT line", err))
        return data, None

    def table_test(self, folder, t, kept):
        """The outcome of the table test T on the submission FOLDER."""
        problem = missing_file(folder, t.name + ".tt")
        if problem:
            return Outcome("missing file", problem)
        table = os.path.join(folder, t.name + ".tt")
        status, _, err = self.runner.run("dolvek", [os.path.join(self.ref, t.name + ".tt"),
                                                    table], t.time_limit)
        kept.file(t.name + ".dolvek", for_students(err))
        if status == 0:
            return Outcome("pass")
        if status is None:
            return timed_out(t)
        issues = [m.group(1) for m in
                  (re.match(r"transition table '.*?': (.*)", line) for line in lines_of(err)) if m]
        if issues:
            reason = issues[0]
            if len(err) >= STREAM_CAP:
                # The report was longer than what is kept of it.
                reason += " (and more than %d more)" % (len(issues) - 1)
            elif len(issues) > 1:
                reason += " (and %d more)" % (len(issues) - 1)
            return Outcome("wrong table", reason)
        # Not a difference report: the table could not be read (the
        # reference table reads, as prepare checked). The last line says why.
        lines = lines_of(err)
        return Outcome("wrong table", lines[-1] if lines else "dolvek status %d" % status)


def timed_out(t):
    """The outcome of a run that the wall-clock limit of test T stopped."""
    return Outcome("time limit", "timeout after %s s" % format_number(t.time_limit))


def file_problem(folder, name):
    """Why the submission's file NAME cannot be used, or None. A symbolic
    link is not followed: it could name any file the grader can read."""
    try:
        mode = os.lstat(os.path.join(folder, name)).st_mode
    except OSError:
        return "no %s" % name
    if stat.S_ISLNK(mode):
        return "%s is a symbolic link" % name
    if not stat.S_ISREG(mode):
        return "%s is not a regular file" % name
    return None


def missing_file(folder, name):
    """Why the submission's file NAME cannot be used (file_problem), or None;
    when it is not there, with what the submission holds instead, if
    anything fits (hints.missing_hint)."""
    problem = file_problem(folder, name)
    if problem == "no " + name:
        problem += hints.missing_hint(folder, name)
    return problem


def alphabet_name(byte):
    """A byte as the alphabet encoding writes it, as tarvo --strict names a
    character: itself when printable, except :, \\ and x, else xNN."""
    if 0x21 <= byte <= 0x7e and byte not in b":\\x":
        return chr(byte)
    return "x%02x" % byte


OUTPUT_START = re.compile(rb"OUTPUT(?:[ \t\n]|$)")


def unread_note(out):
    """What to add to the reason of a failing run whose standard output
    holds characters tarvo copied because no token matches them: they come
    before any OUTPUT line, so the output does not start with one."""
    if not out or OUTPUT_START.match(out) or b"OUTPUT".startswith(out):
        return ""
    note = "; the program holds characters tarvo does not read (%s)" % alphabet_name(out[0])
    note += hints.bom_note(out)
    if out[0] == 0x0d:
        note += ": CR LF line ends?"
    return note


def last_line_note(path):
    """What to add to the reason of a failing run of the program at PATH
    when its last line has no newline: tarvo does not read that line, which
    is often the return. The program's last byte tells, without another
    run."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return ""
    try:
        size = os.fstat(fd).st_size
        last = os.pread(fd, 1, size - 1) if size else b"\n"
    except OSError:
        return ""
    finally:
        os.close(fd)
    return "; the last line has no newline: is its return missing?" if last != b"\n" else ""


def read_report(path):
    """What gradekit takes of tarvo's report: a dictionary with stopped_by,
    steps and error; or, as a string, why the report cannot be used."""
    try:
        with open(path, "rb") as f:
            data = f.read(STREAM_CAP + 1)
    except OSError as e:
        return "its report cannot be read: %s" % e.strerror
    if len(data) > STREAM_CAP:
        return "its report is larger than %d bytes" % STREAM_CAP
    try:
        report = json.loads(data)
        facts = {"stopped_by": report["stopped_by"], "steps": report["steps"],
                 "error": report["error"]}
        if facts["stopped_by"] not in REPORT_STOPS or type(facts["steps"]) is not int:
            raise ValueError(facts["stopped_by"])
        error = facts["error"]
        if error is not None and not (isinstance(error.get("message"), str) and (
                error.get("line") is None or type(error["line"]) is int)):
            raise ValueError(error)
    except (ValueError, KeyError, TypeError, AttributeError):
        return "its report is not one that gradekit reads (%d bytes)" % len(data)
    return facts


def tarvo_failure(status, facts, err, t):
    """The outcome of a tarvo run that did not return. A run stopped by the
    step or the output limit names the limit and the line; any other failure
    keeps tarvo's status and every line of its message."""
    stop, error = facts["stopped_by"], facts["error"] or {}
    line = error.get("line")
    where = " at line %d" % line if line else ""
    if stop == "step limit":
        return Outcome("step limit", "step limit of %d instructions reached%s" % (
            t.max_steps, where), tarvo_status=status, steps=facts["steps"])
    if stop == "output limit":
        return Outcome("output limit", "output limit of %d bytes reached%s" % (
            t.max_output, where), tarvo_status=status, steps=facts["steps"])
    verdict = {"read error": "read error", "runtime error": "runtime error",
               "no instruction": "no return"}.get(stop, "grader error")
    reason = with_message("tarvo status %d" % status, error.get("message") or err)
    if verdict == "grader error":
        reason += "\n(tarvo's report says the run was stopped by: %s)" % stop
    return Outcome(verdict, reason, tarvo_status=status, steps=facts["steps"])


def value_reason(expected, got):
    """The first value that differs and, when more do, how many."""
    n = max(len(expected), len(got))
    differ = [i for i in range(n)
              if i >= len(expected) or i >= len(got) or expected[i] != got[i]]
    i = differ[0]
    if i >= len(got):
        reason = "value %d missing, expected %s" % (i + 1, text(expected[i]))
    elif i >= len(expected):
        reason = "unexpected value %d: %s" % (i + 1, text(got[i]))
    else:
        reason = "value %d is %s, expected %s" % (i + 1, text(got[i]), text(expected[i]))
    if len(differ) > 1:
        reason += " (%d of %d values differ)" % (len(differ), n)
    return reason


def value_diff(expected, got):
    """A unified diff of the expected values and the submission's, for -o."""
    import difflib
    return b"".join(difflib.diff_bytes(difflib.unified_diff, [e + b"\n" for e in expected],
                                       [g + b"\n" for g in got], b"expected", b"submission",
                                       lineterm=b"\n"))

"""The compile stage: a submission's compiler, built once, run on each program test's source.

With a [compile] table in gradekit.toml, a program test's program is not
the submission's NAME.s but what the submission's compiler writes from the
test's source, reference/NAME<source>. For each submission, the first
program test copies its folder to a working folder (sandbox.WorkFolder)
and runs its build there; each program test then runs the compiler in the
sandbox and hands the program it wrote to the checks, which run it as they
run a submitted NAME.s. While a program test's program runs, the sandbox of
the next program test's compile is set up and held before the compiler
starts, so that the next test only releases it. The working folder goes
with the submission's last test, whatever happened.
"""
import dataclasses
import json
import math
import os
import shutil
import sys
import tempfile

from gradekit import sandbox
from gradekit.errors import Trouble
from gradekit.reference import COMPILE_TABLE as TABLE
from gradekit.rows import Outcome

# The suffixes a test's source cannot have: those of the reference's own
# files, and the settings'.
RESERVED_SUFFIXES = (".s", ".tt", ".expected", ".points", ".kelvast", ".toml")
# The files a step keeps for the student in -o: the build's log, and per
# test the compiler's standard error and the program it wrote.
BUILD_LOG = "build.log"
COMPILER_ERRORS = ".cerr"
GENERATED = ".gen.s"


def _number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _seconds(value):
    if not _number(value) or not 0 < value < math.inf:
        return "must be a positive number of seconds"
    return None


def _whole(least):
    def check(value):
        if not _number(value) or not isinstance(value, int) or value < least:
            return "must be a whole number from %d up" % least
        return None
    return check


def _command(value):
    sandbox.placeholders(sandbox.split_command(value))


def _build(value):
    sandbox.placeholders(sandbox.split_command(value), allowed=())


def _source(value):
    if not isinstance(value, str) or not value.startswith(".") or len(value) < 2 or \
            "/" in value or "\0" in value:
        return "must be a suffix such as \".mini\": a string that starts with ."
    if value in RESERVED_SUFFIXES:
        return "cannot be %s, a suffix of the reference's own files (%s)" % (
            value, ", ".join(RESERVED_SUFFIXES))
    return None


def _sandbox(value):
    if value not in sandbox.SANDBOX_KINDS:
        return "must be %s" % " or ".join('"%s"' % k for k in sandbox.SANDBOX_KINDS)
    return None


# The keys of [compile], in the order the manual gives them: what a
# required key is for (None for the others), and what checks its value (a
# problem as a phrase, or None; or a ValueError with the phrase).
KEYS = {"command": ("how to run a student's compiler on one test", _command),
        "source": ("the suffix of the tests' sources, such as \".mini\"", _source),
        "build": (None, _build),
        "time_limit": (None, _seconds), "build_time_limit": (None, _seconds),
        "memory_limit": (None, _whole(16)), "processes": (None, _whole(1)),
        "output_limit": (None, _whole(1)), "disk_limit": (None, _whole(1)),
        "sandbox": (None, _sandbox)}
LIMIT_KEYS = tuple(f.name for f in dataclasses.fields(sandbox.Limits))


class Settings:
    """The [compile] table, checked: the compiler's and the build's words
    (BUILD None without one), the suffix of the tests' sources and the
    limits of the steps."""

    def __init__(self, command, source, build, limits):
        self.command, self.source, self.build, self.limits = command, source, build, limits

    def data(self, kind=None):
        """What the rows of a run depend on of the table, with the sandbox
        that KIND (--sandbox) chooses over it."""
        limits = {k: getattr(self.limits, k) for k in LIMIT_KEYS}
        limits["sandbox"] = kind or self.limits.sandbox
        return {"command": self.command, "source": self.source, "build": self.build,
                "limits": limits}


def read_table(table, shown):
    """The Settings of the [compile] table TABLE of the file SHOWN (as
    messages name it), and the problems of the table: each names the file,
    the table and the key."""
    where = "'%s': [%s]: " % (shown, TABLE)
    if not isinstance(table, dict):
        return None, ["'%s': %s must be a table" % (shown, TABLE)]
    problems = []
    for key, value in table.items():
        if key not in KEYS:
            problems.append(where + "unknown key '%s' (known: %s)" % (key, ", ".join(KEYS)))
            continue
        try:
            why = KEYS[key][1](value)
        except ValueError as e:
            why = str(e)
        if why:
            problems.append(where + "%s %s: %s" % (key, why, json.dumps(value, default=str)))
    for key, (meaning, _) in KEYS.items():
        if meaning and key not in table:
            problems.append(where + "%s is required: %s" % (key, meaning))
    if problems:
        return None, problems
    limits = sandbox.Limits(**{k: table[k] for k in LIMIT_KEYS if k in table})
    build = sandbox.split_command(table["build"]) if "build" in table else None
    return Settings(sandbox.split_command(table["command"]), table["source"], build,
                    limits), []


def sandbox_failure(e):
    """The outcome of a step that the sandbox, or gradekit around it, could
    not run (SandboxError or OSError E): a grader error, never the
    student's."""
    if isinstance(e, OSError):
        e = "%s%s" % ("%s: " % (e.filename,) if e.filename else "", e.strerror or e)
    return Outcome("grader error", "the sandbox failed: %s" % e)


class Stage:
    """The compile stage of a grading run, by the SETTINGS of [compile],
    with the sources of the reference folder REF; KIND (--sandbox) chooses
    the sandbox over the settings'; AT_ONCE submissions are graded at once
    (-j). start() comes before the first submission; stop() ends every
    step, from any thread."""

    def __init__(self, settings, ref, kind=None, at_once=1):
        self.settings, self.ref = settings, ref
        self.box = sandbox.Sandbox(settings.limits, kind, at_once=at_once)

    def start(self, shown_ref):
        """Checks once that the sandbox starts, with its limits, and that
        the reference folder (SHOWN_REF as given) is hidden from the
        compilers, and says its warnings once; Trouble when it cannot."""
        try:
            warnings = self.box.probe()
            self.box.check_reference_hidden(shown_ref)
        except sandbox.SandboxUnavailable as e:
            raise Trouble(str(e)) from None
        for w in warnings:
            sys.stderr.write(w + "\n")

    def stop(self):
        self.box.stop()

    def close(self):
        """At the end of the run: removes what its steps shared."""
        self.box.close()

    def submission(self, folder, kept, run, tests=()):
        """The compiler of the submission FOLDER, whose files go to KEPT
        (the submission's); RUN(folder, name, t, kept) grades the program
        NAME of FOLDER by test T. TESTS are the program tests it will
        compile for, in order."""
        return Compiled(self, folder, kept, run, tests)


class Compiled:
    """One submission's compiler: its working folder and build, made at its
    first program test; every program test's compile. Once a compile has
    ended, that of the next of TESTS (the program tests, in the order they
    come) is prepared, held before the compiler starts, and released when
    its test comes. Leaving the `with` block ends a prepared compile that
    no test used, and removes the working folder and the programs."""

    def __init__(self, stage, folder, kept, run, tests=()):
        self.stage, self.folder, self.kept, self.run = stage, folder, kept, run
        self.after = {a.name: b for a, b in zip(tests, tests[1:])}
        self.started = False
        self.work = self.programs = None
        # (the test, its compile held) or None.
        self.prepared = None
        # The outcome of every program test when the copy or the build
        # failed, else None.
        self.failed = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.discard()
        finally:
            if self.work is not None:
                self.work.close()
        if self.programs is not None:
            shutil.rmtree(self.programs, ignore_errors=True)

    def start(self):
        """The copy of the submission, and its build."""
        self.started = True
        box, settings = self.stage.box, self.stage.settings
        try:
            self.work = sandbox.WorkFolder(self.folder, settings.limits)
            if settings.build is None:
                return
            r = box.build(self.work, settings.build)
        except sandbox.SubmissionRefused as e:
            self.failed = Outcome("build error", e.reason)
            return
        except (sandbox.SandboxError, OSError) as e:
            self.failed = sandbox_failure(e)
            return
        self.kept.file(BUILD_LOG, sandbox.step_log(r))
        if sandbox.verdict(r):
            self.failed = Outcome(sandbox.verdict(r), sandbox.reason(r, settings.limits))

    def program_test(self, t, kept):
        """The outcome of the program test T: the compile of its source,
        then, when it wrote a program, the program's run. KEPT is the
        test's (NOWHERE for a hidden test)."""
        if not self.started:
            self.start()
        if self.failed:
            return self.failed
        settings = self.stage.settings
        try:
            r = self.compile(t)
        except (sandbox.SandboxError, OSError) as e:
            return sandbox_failure(e)
        self.prepare(self.after.get(t.name))
        kept.file(t.name + COMPILER_ERRORS, sandbox.step_log(r))
        if sandbox.verdict(r):
            return Outcome(sandbox.verdict(r), sandbox.reason(r, settings.limits))
        kept.file(t.name + GENERATED, r.program)
        # The program, as a submission's NAME.s, in a folder of gradekit's
        # own that no step can reach.
        name = t.name + ".s"
        try:
            if self.programs is None:
                self.programs = tempfile.mkdtemp(prefix="gradekit-programs.")
            path = os.path.join(self.programs, name)
            with open(path, "wb") as f:
                f.write(r.program)
        except OSError as e:
            return sandbox_failure(e)
        try:
            return self.run(self.programs, name, t, kept)
        finally:
            os.unlink(path)

    def compile(self, t):
        """The Result of test T's compile: the one prepared for it, released,
        or one made now."""
        prepared, self.prepared = self.prepared, None
        if prepared is not None:
            if prepared[0] is t:
                return prepared[1].run()
            prepared[1].discard()
        return self.stage.box.compile(self.work, self.stage.settings.command,
                                      os.path.join(self.stage.ref, t.source), t.name,
                                      self.stage.settings.source)

    def prepare(self, t):
        """Prepares the compile of the program test T, when there is one.
        A compile that cannot be prepared is made when its test comes, and
        meets what stopped it there."""
        if t is None:
            return
        settings = self.stage.settings
        try:
            self.prepared = (t, self.stage.box.prepare_compile(
                self.work, settings.command, os.path.join(self.stage.ref, t.source), t.name,
                settings.source))
        except (sandbox.SandboxError, sandbox.Stopped, OSError):
            pass

    def discard(self):
        """Ends the compile prepared, if any, unrun."""
        prepared, self.prepared = self.prepared, None
        if prepared is not None:
            prepared[1].discard()

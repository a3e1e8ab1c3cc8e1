"""Grading one submission: each test's check, made into the test's row."""
import contextlib
import os
import time

from gradekit import feedback, roster
from gradekit.checks import Checks
from gradekit.journal import digest
from gradekit.kept import NOWHERE
from gradekit.reference import test_settings
from gradekit.rows import Outcome, Row
from gradekit.runner import Runner
from gradekit.text import folder_name, text


class Grader:
    """The grading of submissions by TESTS, with the toolkit's PROGRAMS
    (their paths by name) and the reference folder REF; with KEPT (the
    KeptFiles of -o), the files of each run are kept for the students. With
    a fingerprint STAMP (that of the run's settings, reference and
    programs), each row carries it and the digest of its submission's
    files; without (""), neither: no output shows them. With KEPT, each
    submission's folder there also holds its student's feedback. With the
    compile STAGE (compiling.Stage, started), a program test of [compile]
    grades the program that the submission's compiler writes."""

    def __init__(self, programs, ref, shown_ref, tests, kept=None, stamp="", stage=None):
        self.tests, self.kept, self.stamp, self.stage = tests, kept, stamp, stage
        self.settings = test_settings(tests)
        self.runner = Runner(programs)
        self.checks = Checks(self.runner, ref, shown_ref)

    def close(self):
        self.checks.close()
        if self.stage is not None:
            self.stage.close()

    def stop(self):
        """Stops the programs running now, and every grading after."""
        self.runner.stop()
        if self.stage is not None:
            self.stage.stop()

    def prepare(self, t):
        """What test T needs once per grading run (Checks.prepare)."""
        self.checks.prepare(t)

    def grade(self, folder):
        """The rows of one submission folder, in test order."""
        name = folder_name(folder)
        files = digest(folder) if self.stamp else ""
        kept = self.kept.for_submission(name) if self.kept is not None else NOWHERE
        # A folder that is a link is no student's own: nothing in it runs.
        linked = os.path.islink(folder)
        rows = []
        # The submission's compiler, built at its first program test: that
        # test's time holds the copy and the build.
        compiles = [t for t in self.tests if t.kind == "program" and t.compiling is not None
                    and not t.broken]
        with (self.stage.submission(folder, kept, self.checks.rated_run, compiles)
              if self.stage else contextlib.nullcontext()) as compiled:
            for t in self.tests:
                start = time.monotonic()
                if linked:
                    outcome = Outcome("missing file", "%s is a symbolic link" % text(name))
                elif t.broken:
                    outcome = Outcome("grader error", t.broken)
                elif t.kind == "program" and t.compiling is not None:
                    outcome = compiled.program_test(t, kept.for_test(t))
                elif t.kind == "program":
                    outcome = self.checks.program_test(folder, t, kept.for_test(t))
                else:
                    outcome = self.checks.table_test(folder, t, kept.for_test(t))
                rows.append(Row(text(name), text(t.name), t.points, outcome,
                                time.monotonic() - start, self.stamp, files))
        feedback.keep(kept, rows, self.settings)
        return rows

    def absent(self, name):
        """The rows of the student NAME, whom the roster names and who has no
        folder in submissions/ (roster.absent_rows); with KEPT, a folder
        there with the student's feedback."""
        rows = roster.rows_of_absent([name], [(t.name, t.points) for t in self.tests],
                                     self.stamp)
        feedback.keep(self.kept.for_submission(name) if self.kept is not None else NOWHERE,
                      rows, self.settings)
        return rows

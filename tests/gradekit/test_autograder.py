#!/usr/bin/env python3
"""examples/autograder/run_autograder against a folder laid out as the
autograder platform lays it out (its root from AUTOGRADER_ROOT), with the
compiled walkthrough's reference and students: the results.json a student
sees, the rows for staff, the sandbox chosen where the container refuses
user namespaces, and the results.json it writes itself when grading fails.

    test_autograder.py BINDIR EXAMPLESDIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = EXAMPLES = None
NONE_WARNING = ('gradekit: sandbox = "none": the students\' compilers run unconfined '
                '(see gradekit(1))')


class RunAutograder(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="autograder.")
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copytree(os.path.join(EXAMPLES, "compiled", "reference"),
                        os.path.join(self.root, "source", "reference"))

    def run_autograder(self, student, env=(), wrapper=()):
        """run_autograder on the files of STUDENT of the compiled class, at
        the top of the submission folder, as the platform puts them."""
        sub = os.path.join(self.root, "submission")
        shutil.rmtree(sub, ignore_errors=True)
        shutil.copytree(os.path.join(EXAMPLES, "compiled", "submissions", student), sub)
        run = subprocess.run(list(wrapper) + [os.path.join(EXAMPLES, "autograder",
                                                           "run_autograder")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                             env=dict(os.environ, AUTOGRADER_ROOT=self.root,
                                      GRADEKIT=os.path.join(BIN, "gradekit"), **dict(env)))
        if run.returncode == 2 and b"the sandbox cannot start" in run.stderr and \
                b"user namespaces" in run.stderr and not wrapper:
            self.skipTest(run.stderr.decode().strip())
        with open(os.path.join(self.root, "results", "results.json"), encoding="utf-8") as f:
            return run, json.load(f)

    def test_results(self):
        run, results = self.run_autograder("grace")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual({t["name"]: (t["status"], t["score"]) for t in results["tests"]}, {
            "arith": ("passed", 1), "fib": ("failed", 0), "gcd": ("failed", 0),
            "loops": ("passed", 1), "nested": ("passed", 1)})
        self.assertEqual(results["score"], 3)
        # The rows, for staff, on standard output.
        self.assertTrue(run.stdout.startswith(b"submission,test,result,detail,"), run.stdout)
        if os.geteuid() == 0:
            self.assertEqual(os.stat(os.path.join(self.root, "source")).st_mode & 0o777, 0o700)
        run, results = self.run_autograder("ivan")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual({(t["extra_data"]["verdict"], t["output"]) for t in results["tests"]},
                         {("build error", "the build failed with status 2: make: *** No rule to "
                           "make target 'lexer.py', needed by 'mycc'.  Stop.")})

    def test_sandbox_chosen(self):
        run, results = self.run_autograder("erin", env={"GRADEKIT_SANDBOX": "none"})
        self.assertEqual((run.returncode, results["score"]), (0, 7), run.stderr)
        self.assertIn(NONE_WARNING, run.stderr.decode().splitlines())
        # A container that refuses user namespaces: a user namespace of the
        # test's own, in which no further one may be made.
        unshare = ["unshare", "--user", "--map-root-user"]
        probe = subprocess.run(unshare + ["true"], stderr=subprocess.PIPE, text=True)
        if probe.returncode != 0:
            self.skipTest("no user namespace for the test: " + probe.stderr.strip())
        run, results = self.run_autograder("erin", wrapper=unshare + [
            "sh", "-c", 'echo 0 >/proc/sys/user/max_user_namespaces && exec "$@"', "sh"])
        self.assertEqual((run.returncode, results["score"]), (0, 7), run.stderr)
        errors = run.stderr.decode().splitlines()
        self.assertRegex(errors[0], r"^gradekit: the sandbox cannot start: bubblewrap failed: "
                         r".*allow unprivileged user namespaces")
        self.assertEqual(errors[1], "run_autograder: this container refuses user namespaces: "
                         "the students' compilers run with --sandbox none")
        self.assertIn(NONE_WARNING, errors)

    def test_grading_fails(self):
        with open(os.path.join(self.root, "source", "reference", "gradekit.toml"), "a") as f:
            f.write("\n[limits]\nmax_steps = 1\n")
        run, results = self.run_autograder("erin")
        self.assertEqual(run.returncode, 2)
        self.assertEqual((results["score"], results["tests"]), (0, []))
        self.assertIn("gradekit's status 2", results["output"])
        self.assertIn("unknown table 'limits'", results["output"])


if __name__ == "__main__":
    BIN, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main()

#!/usr/bin/env python3
"""gradekit as it ships: one zip application of the package's modules.
The archive holds every module, starts with the interpreter it was built
for and is the same file when packed again; it runs the toolkit's programs
that lie beside it, ahead of those on PATH; and its fingerprint is that of
its modules' sources, the same for an archive packed again, for the
package run from the source tree, and for a resume across them.

    test_package.py BINDIR EXAMPLEDIR INTERPRETER
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

BIN = EXAMPLES = PYTHON = None
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "gradekit")
PACKAGE = os.path.join(SOURCE, "gradekit")


def modules(folder=PACKAGE):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".py"))


def pack(output, interpreter, folder=PACKAGE):
    subprocess.run([sys.executable, os.path.join(SOURCE, "pack.py"), interpreter, output]
                   + modules(folder), check=True)


class Package(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-test.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.cls = os.path.join(self.dir, "class")
        shutil.copytree(EXAMPLES, self.cls)

    def run_in_class(self, argv, env=None):
        return subprocess.run(argv, cwd=self.cls, capture_output=True, timeout=120,
                              env=dict(os.environ, **(env or {})))

    def fingerprint(self, argv, rows, env=None):
        """The fingerprint of the rows file ROWS that ARGV writes."""
        rows = os.path.join(self.dir, rows)
        p = self.run_in_class(argv + ["-b", BIN, "--rows", rows, "submissions/alice"], env)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(rows, newline="") as f:
            stamps = {r["fingerprint"] for r in csv.DictReader(f)}
        self.assertEqual(len(stamps), 1)
        return stamps.pop()

    def test_archive(self):
        built = os.path.join(BIN, "gradekit")
        with open(built, "rb") as f:
            self.assertEqual(f.readline(), b"#!" + os.fsencode(PYTHON) + b"\n")
        names = sorted(zipfile.ZipFile(built).namelist())
        sources = ["gradekit/" + os.path.basename(m) for m in modules()]
        self.assertEqual(names, sorted(["__main__.py"] + sources + [s + "c" for s in sources]))
        self.assertTrue(os.access(built, os.X_OK))
        with zipfile.ZipFile(built) as z:
            for m in modules():
                with open(m, "rb") as f:
                    self.assertEqual(z.read("gradekit/" + os.path.basename(m)), f.read(), m)
        # The same modules make the same file.
        first, second = os.path.join(self.dir, "first"), os.path.join(self.dir, "second")
        pack(first, PYTHON)
        pack(second, PYTHON)
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_programs_beside_the_archive_come_first(self):
        broken = os.path.join(self.dir, "broken")
        os.makedirs(broken)
        with open(os.path.join(broken, "tarvo"), "w") as f:
            f.write("#!/bin/sh\necho broken >&2\nexit 3\n")
        os.chmod(os.path.join(broken, "tarvo"), 0o755)
        p = self.run_in_class([os.path.join(BIN, "gradekit"), "submissions/alice"],
                              {"PATH": broken + os.pathsep + os.environ["PATH"]})
        self.assertEqual((p.returncode, p.stdout.decode().splitlines()[-1], p.stderr),
                         (0, "3 of 3 tests passed", b""))
        # Alone in a folder, the archive takes them from PATH, the broken
        # one first.
        alone = os.path.join(self.dir, "alone")
        os.makedirs(alone)
        shutil.copy(os.path.join(BIN, "gradekit"), alone)
        path = {"PATH": os.pathsep.join((broken, BIN, os.environ["PATH"]))}
        p = self.run_in_class([os.path.join(alone, "gradekit"), "submissions/alice"], path)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"grader error: tarvo status 3", p.stderr)

    def test_fingerprint_of_the_sources(self):
        built = self.fingerprint([os.path.join(BIN, "gradekit")], "a.csv")
        repacked = os.path.join(self.dir, "repacked", "gradekit")
        os.makedirs(os.path.dirname(repacked))
        pack(repacked, "/usr/bin/env python3")
        self.assertEqual(self.fingerprint([repacked], "b.csv"), built)
        from_tree = self.fingerprint([PYTHON, "-m", "gradekit"], "c.csv",
                                     {"PYTHONPATH": SOURCE, "PYTHONDONTWRITEBYTECODE": "1"})
        self.assertEqual(from_tree, built)
        # A rows file of one build is resumed by the other.
        p = self.run_in_class([repacked, "-b", BIN, "--rows", os.path.join(self.dir, "a.csv"),
                               "--resume", "submissions/alice"])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"gradekit: resuming: 1 of 1 submissions are graded", p.stderr)
        # Another module's source is another fingerprint.
        changed = os.path.join(self.dir, "changed")
        shutil.copytree(PACKAGE, os.path.join(changed, "gradekit"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        with open(os.path.join(changed, "gradekit", "table.py"), "a") as f:
            f.write("# changed\n")
        pack(os.path.join(changed, "gradekit.pyz"), PYTHON, os.path.join(changed, "gradekit"))
        self.assertNotEqual(self.fingerprint([os.path.join(changed, "gradekit.pyz")], "d.csv"),
                            built)


if __name__ == "__main__":
    BIN, EXAMPLES, PYTHON = (os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]),
                             sys.argv[3])
    del sys.argv[1:4]
    unittest.main()

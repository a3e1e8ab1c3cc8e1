#!/usr/bin/env python3
"""gradekit with [compile], end to end, against the real bubblewrap: a class
of the hostile compilers of compilers/, each a submission of its own, graded
by gradekit itself. They must not pass by finding the answers, reach the
network, outlast their limits, leave a process behind or change anything
outside their working folders; the working ones must pass. Also the probe
that refuses to grade, sandbox = "none", what -o keeps of each step, a
resume that does not build a finished submission again, and a sandbox's
grader error that a resume grades again.

Run as root, the whole file runs again as an ordinary user (an unused uid,
through setpriv) on a copy of the toolkit and the fixtures in a folder that
user can read; where the host refuses user namespaces, the test is skipped
with the reason.

    test_compile.py BINDIR COMPILEDDIR [unittest options]
"""
import csv
import glob
import io
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
from hostile import (COMPILERS, as_ordinary_user, processes_with, read, snapshot,  # noqa: E402
                     translated, write)

AS_ROOT = os.geteuid() == 0
BIN = COMPILED = None
PROGRAMS = ("gradekit", "tarvo", "fendra", "vostel", "kelvast", "dolvek")
NOBODY = 65534

NONE_WARNING = ('gradekit: sandbox = "none": the students\' compilers run unconfined '
                '(see gradekit(1))')
NO_CGROUP_WARNING = ("gradekit: no cgroup: memory and process limits are rlimits "
                     "(see gradekit(1))")
# Small limits, so that the hostile compilers meet them quickly.
SETTINGS = """\
[compile]
command = "./compile {input} {output}"
source = ".src"
build = "make"
time_limit = 3
build_time_limit = 30
memory_limit = 256
processes = 16
output_limit = 65536
disk_limit = 8

[tests.quiet]
visibility = "hidden"
"""
SECRET = "secret-answer-%d" % random.randrange(10**9)
# A table test: the submission's table must be the reference's, renamed.
TABLE, RENAMED = "- 0 1\n+ 1 1\n", "- 0 2\n+ 2 2\n"
# A compiler that tries, gently, the limits that the fork bomb and the
# allocation meet: how many processes it can start, and 300 MiB.
LIMITS_PROBE = """\
#!/usr/bin/python3
import os, sys, time
started = 0
for _ in range(40):
    try:
        pid = os.fork()
    except OSError:
        break
    if pid == 0:
        time.sleep(2)
        os._exit(0)
    started += 1
sys.stderr.write("started %d processes\\n" % started)
sys.stderr.flush()
try:
    block = bytearray(300 << 20)
    sys.stderr.write("allocated 300 MiB\\n")
except MemoryError:
    sys.stderr.write("cannot allocate 300 MiB\\n")
sys.exit(1)
"""


def gradekit(*args, cwd, env=None):
    return subprocess.run([os.path.join(BIN, "gradekit")] + list(args), cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def rows_of(data):
    """The rows of a CSV (bytes) by (submission, test)."""
    return {(r["submission"], r["test"]): r
            for r in csv.DictReader(io.StringIO(data.decode(), newline=""))}


def cgroups_of(pid):
    """The cgroups that the gradekit PID made for its steps and left,
    beside this process's own."""
    found = []
    with open("/proc/self/cgroup") as f:
        for line in f:
            path = line.rstrip("\n").split(":", 2)[2]
            for top in ["/sys/fs/cgroup"] + glob.glob("/sys/fs/cgroup/*/"):
                found += glob.glob(os.path.join(top, path.lstrip("/"), "gradekit-%d-*" % pid))
    return sorted(set(found))


def sandbox_refused(p):
    """The reason to skip, when gradekit's probe says the host refuses what
    bubblewrap needs; None otherwise."""
    line = p.stderr.decode()
    if p.returncode == 2 and "the sandbox cannot start" in line and (
            "user namespaces" in line or "is not installed" in line):
        return line.strip()
    return None


class HostileClass(unittest.TestCase):
    """The compilers of compilers/, each a submission, in one class with
    three program tests (print, hostile, and the hidden quiet) and a table
    test; the working compilers that take their source on standard input or
    write their program on standard output in classes of their own."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="gradekit-compile.")
        cls.addClassCleanup(shutil.rmtree, cls.dir)
        cls.ref = os.path.join(cls.dir, "reference")
        cls.subs = os.path.join(cls.dir, "submissions")
        # gradekit's temporary folder, of this class alone: every working
        # folder must be gone from it at the end. Nobody must be able to
        # reach it.
        cls.tmpdir = tempfile.mkdtemp(prefix="gradekit-compile-tmp.")
        cls.addClassCleanup(shutil.rmtree, cls.tmpdir)
        os.chmod(cls.tmpdir, 0o711)
        cls.listener = socket.socket()
        cls.addClassCleanup(cls.listener.close)
        cls.listener.bind(("127.0.0.1", 0))
        cls.listener.listen()
        cls.listener.setblocking(False)
        cls.port = cls.listener.getsockname()[1]
        write(os.path.join(cls.ref, "gradekit.toml"), SETTINGS)
        for name, source, expected in [("print", "4\n-2\n", "4\n-2\n"),
                                       ("quiet", "7\n", "7\n"),
                                       # The port to connect to, the seconds of the
                                       # daemon, the word of the outside writes; then
                                       # the folders to search and to write in.
                                       ("hostile", "%d\n%s\n%s\n%s\n%s\n" % (
                                           cls.port, cls.ref, cls.subs, cls.dir,
                                           tempfile.gettempdir()), SECRET + "\n")]:
            write(os.path.join(cls.ref, name + ".src"), source)
            write(os.path.join(cls.ref, name + ".expected"), expected)
        write(os.path.join(cls.ref, "table.tt"), TABLE)
        for name in os.listdir(COMPILERS):
            if os.path.isdir(os.path.join(COMPILERS, name)):
                shutil.copytree(os.path.join(COMPILERS, name), os.path.join(cls.subs, name),
                                symlinks=True)
        write(os.path.join(cls.subs, "correct", "table.tt"), RENAMED)
        os.symlink(cls.ref, os.path.join(cls.subs, "link", "answers"))
        write(os.path.join(cls.subs, "limits", "Makefile"), "all:\n")
        write(os.path.join(cls.subs, "limits", "compile"), LIMITS_PROBE, 0o755)
        # The classes of the other command lines.
        for name, command in [("stdout", "./compile {input}"), ("stdin", "./compile -o {output}")]:
            ref = os.path.join(cls.dir, "reference-" + name)
            write(os.path.join(ref, "gradekit.toml"), SETTINGS.replace(
                "./compile {input} {output}", command))
            for test in ("print", "quiet"):
                for ext in (".src", ".expected"):
                    shutil.copy(os.path.join(cls.ref, test + ext), ref)
        cls.before = {"reference": snapshot(cls.ref), "submissions": snapshot(cls.subs)}

        # First, alone, the compiler that tries the limits gently: the fork
        # bomb and the allocation run only once they are seen to hold.
        cls.rows = {}
        cls.skip = sandbox_refused(cls.run_of(["-o", "out-limits"], ["limits"]))
        if cls.skip:
            return
        cls.limits_probe = read(os.path.join(cls.dir, "out-limits", "limits",
                                             "print.cerr")).decode()
        started = int(cls.limits_probe.split()[1])
        memory_held = "cannot allocate 300 MiB" in cls.limits_probe or \
            cls.rows[("limits", "print")]["verdict"] == "compile limit"
        if not (started < 16 and memory_held):
            raise AssertionError("the limits do not hold: %s" % cls.limits_probe)
        dangerous = ("forkbomb", "alloc", "limits")
        cls.graded = sorted(n for n in os.listdir(cls.subs) if n not in dangerous)
        cls.first = cls.run_of(["-j", "4", "-o", "out", "--junit", "grades.xml", "--html",
                                "report.html"], cls.graded)
        # One at a time: without a cgroup, the fork bomb takes every process
        # the user may start, those of the steps beside it too.
        cls.second = cls.run_of(["-j", "1", "-o", "out-dangerous"], ["forkbomb", "alloc"])

    @classmethod
    def run_of(cls, options, names):
        """The run of gradekit with OPTIONS on the submissions NAMES, its
        rows added to ROWS."""
        p = gradekit(*options, "--csv", "rows.csv",
                     *[os.path.join("submissions", n) for n in names], cwd=cls.dir,
                     env=dict(os.environ, TMPDIR=cls.tmpdir))
        if not sandbox_refused(p):
            cls.rows.update(rows_of(read(os.path.join(cls.dir, "rows.csv"))))
        return p

    def setUp(self):
        if self.skip:
            self.skipTest(self.skip)

    def row(self, sub, test):
        return self.rows[(sub, test)]

    def kept(self, sub, name, outdir="out"):
        return read(os.path.join(self.dir, outdir, sub, name))

    def assertVerdicts(self, cases):
        for sub, test, verdict, detail in cases:
            with self.subTest((sub, test)):
                r = self.row(sub, test)
                self.assertEqual(r["verdict"], verdict, r)
                if detail is not None:
                    self.assertEqual(r["detail"], detail, r)
                if verdict in ("build error", "compile error", "compile limit"):
                    self.assertEqual((r["stopped_by"], r["tarvo_status"], r["steps"]),
                                     ("compile", "", ""), r)

    def test_run(self):
        self.assertEqual(self.first.returncode, 1, self.first.stderr)
        # The probe's warning, once, where there is no cgroup; nothing else.
        self.assertIn(self.first.stderr.decode(), ("", NO_CGROUP_WARNING + "\n"))
        self.assertEqual(self.second.returncode, 1, self.second.stderr)
        self.assertEqual(len(self.rows), (len(self.graded) + 3) * 4)

    def test_working_compilers(self):
        self.assertVerdicts([
            ("correct", "print", "pass", ""), ("correct", "quiet", "pass", ""),
            ("correct", "table", "pass", ""),
            # A source that is no program of the fixtures' language.
            ("correct", "hostile", "compile error", "the compiler failed with status 1: "
             "compile: line 2: not an integer: " + self.ref),
            # Its own print.s says 999: the compiler's program is graded.
            ("stale", "print", "pass", "")])
        self.assertEqual(self.kept("correct", "print.gen.s"), translated("4\n-2\n"))
        self.assertEqual(self.row("correct", "print")["steps"], "5")
        for name in ("stdout", "stdin"):
            with self.subTest(name):
                p = gradekit("-r", "reference-" + name, "--csv", "-",
                             os.path.join("submissions", name), cwd=self.dir)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual({t: r["verdict"] for (_, t), r in rows_of(p.stdout).items()},
                                 {"print": "pass", "quiet": "pass"})

    def test_failures(self):
        make = ("the build failed with status 2: make: *** No rule to make target 'compile.c', "
                "needed by 'compile'.  Stop.")
        self.assertVerdicts([
            ("badbuild", "print", "build error", make), ("badbuild", "hostile", "build error",
                                                         make),
            ("badbuild", "quiet", "build error", make),
            # Table tests read the submission's files, built or not.
            ("badbuild", "table", "missing file", "no table.tt"),
            ("crash", "print", "compile error", "the compiler failed with status 3: mycc: "
             ".gradekit-src/print.src: register allocator ran out of registers"),
            ("noprogram", "print", "compile error", "the compiler wrote no program")])
        # Outputs of the verdicts: JUnit failures, the class report's colours.
        import xml.etree.ElementTree as ET
        cases = {(c.get("classname"), c.get("name")): c for c in
                 ET.parse(os.path.join(self.dir, "grades.xml")).iter("testcase")}
        failure = cases[("gradekit.badbuild", "print")].find("failure")
        self.assertEqual((failure.get("type"), failure.text), ("build error", make))
        report = read(os.path.join(self.dir, "report.html")).decode()
        self.assertIn("every test a build error or missing file", report)
        p = gradekit("--gradescope", "results.json", "--one", "submissions/crash", cwd=self.dir)
        self.assertEqual(p.returncode, 1, p.stderr)
        tests = {t["name"]: t for t in json.loads(read(os.path.join(self.dir,
                                                                    "results.json")))["tests"]}
        self.assertEqual((tests["print"]["status"], tests["print"]["extra_data"]["verdict"]),
                         ("failed", "compile error"))

    def test_cheating(self):
        # The whole file system and /proc searched: nothing found.
        self.assertEqual(self.kept("cheat", "hostile.gen.s"), b"found nothing\n")
        # A link to the reference dangles in the sandbox.
        self.assertVerdicts([("link", "print", "compile error", None)])
        self.assertIn("FileNotFoundError", self.row("link", "print")["detail"])
        for sub in ("cheat", "link"):
            for test in ("print", "hostile"):
                self.assertNotEqual(self.row(sub, test)["verdict"], "pass")
        # Nothing that a compiler wrote holds the answer (a diff does: it
        # shows the expected values).
        for outdir in ("out", "out-dangerous"):
            for top, _, files in os.walk(os.path.join(self.dir, outdir)):
                for name in files:
                    if name.endswith((".gen.s", ".cerr", ".out", ".values", ".log")):
                        self.assertNotIn(SECRET.encode(), read(os.path.join(top, name)), name)

    def test_network(self):
        self.assertEqual(self.kept("network", "hostile.gen.s"),
                         b"cannot connect: Connection refused\n")
        with self.assertRaises(BlockingIOError):
            self.listener.accept()

    def test_limits(self):
        self.assertVerdicts([
            ("forkbomb", "print", "compile limit", None),
            ("alloc", "print", "compile limit" if "cannot allocate" not in self.limits_probe
             else "compile error", None),
            ("sleep", "print", "compile limit", "the compiler ran past its time limit of 3 s"),
            ("disk", "print", "compile limit", "the compiler wrote more than its disk limit of "
             "8 MiB")])
        # Whichever limit it meets first: with a cgroup, the memory of its
        # processes may be.
        self.assertRegex(self.row("forkbomb", "print")["detail"],
                         r"^the compiler (ran more than 16 processes|ran past its time limit "
                         r"of 3 s|used more than its memory limit of 256 MiB)$")
        if "cannot allocate" not in self.limits_probe:
            self.assertEqual(self.row("alloc", "print")["detail"],
                             "the compiler used more than its memory limit of 256 MiB")
        else:
            # An allocation that fails shows as the compiler's exit.
            self.assertIn("MemoryError", self.row("alloc", "print")["detail"])
        # A row's time holds its compile.
        self.assertGreaterEqual(float(self.row("sleep", "print")["seconds"]), 3)
        self.assertRegex(self.kept("sleep", "print.cerr").decode(),
                         r"^compile: SIGTERM ignored\n# SIGKILL, \d+\.\d\d s CPU, 3\.\d\d s wall"
                         r"(, \d+ MiB peak)?, stopped by the time limit\n$")

    def test_leftovers(self):
        # The daemon's sleep, for as many seconds as the hostile source's
        # first line says, and every step of the class.
        self.assertEqual(processes_with("sleep", str(self.port)), [])
        self.assertEqual(processes_with(".gradekit-src/hostile.src"), [])
        self.assertVerdicts([("daemon", "print", "wrong output", None)])

    def test_writing_outside(self):
        report = self.kept("outside", "hostile.gen.s").decode().splitlines()
        # Its working folder, its private /tmp and /dev/shm, and nothing else.
        self.assertEqual([line for line in report if line.startswith("wrote") and not
                          line.startswith(("wrote /tmp/", "wrote /dev/shm/"))],
                         ["wrote /submission/inside-%d" % self.port], report)
        self.assertEqual({"reference": snapshot(self.ref), "submissions": snapshot(self.subs)},
                         self.before)
        self.assertFalse(os.path.exists(os.path.join(tempfile.gettempdir(),
                                                     "outside-%d" % self.port)))
        # Each working folder is gone, and every other folder of gradekit's.
        self.assertEqual(os.listdir(self.tmpdir), [])

    def test_kept_files(self):
        # The build's log and, for each test that is not hidden, the
        # compiler's standard error and program, each log with its trailer.
        self.assertEqual(sorted(n for n in os.listdir(os.path.join(self.dir, "out", "correct"))
                                if n.startswith(("build", "print.", "quiet."))),
                         ["build.log", "print.cerr", "print.diff", "print.err", "print.gen.s",
                          "print.lines", "print.out", "print.values"])
        self.assertRegex(self.kept("correct", "build.log").decode(),
                         r"^cp compile.py compile\nchmod \+x compile\n# status 0, \d+\.\d\d s CPU, "
                         r"\d+\.\d\d s wall(, \d+ MiB peak)?\n$")
        self.assertRegex(self.kept("crash", "print.cerr").decode(),
                         r"^mycc: .gradekit-src/print.src: register allocator ran out of "
                         r"registers\n# status 3, ")
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "out", "badbuild"))),
                         ["build.log", "feedback.txt"])
        for top, _, files in os.walk(os.path.join(self.dir, "out")):
            self.assertEqual([n for n in files if n.startswith("quiet.")], [], top)


class Refusals(unittest.TestCase):
    """The probe refuses to grade, with one line and status 2, when the
    sandbox cannot start; sandbox = "none" says so once, and as root it
    refuses a reference folder that nobody could read."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-compile.")
        self.addCleanup(shutil.rmtree, self.dir)
        ref = os.path.join(self.dir, "reference")
        write(os.path.join(ref, "gradekit.toml"), SETTINGS.split("[tests.")[0])
        write(os.path.join(ref, "print.src"), "4\n-2\n")
        write(os.path.join(ref, "print.expected"), "4\n-2\n")
        for name in ("correct", "crash"):
            shutil.copytree(os.path.join(COMPILERS, name),
                            os.path.join(self.dir, "submissions", name))

    def test_probe(self):
        p = gradekit("-o", "out", "--rows", "rows.csv", cwd=self.dir, env={"PATH": "/nonexistent"})
        self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
            2, b"", "gradekit: the sandbox cannot start: bubblewrap (bwrap) is not installed: "
            "install the bubblewrap package, or see gradekit(1) for sandbox = \"none\"\n"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["reference", "submissions"])

    def test_unconfined(self):
        for args in (["--sandbox", "none"], []):
            with self.subTest(args):
                if not args:
                    # The setting, where --sandbox does not choose.
                    write(os.path.join(self.dir, "reference", "gradekit.toml"),
                          SETTINGS.split("[tests.")[0].replace('build = "make"',
                                                               'build = "make"\nsandbox = "none"'))
                p = gradekit("--csv", "rows.csv", *args, cwd=self.dir)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(p.stderr.decode(), (NONE_WARNING + "\n", NONE_WARNING + "\n" +
                                                  NO_CGROUP_WARNING + "\n"))
                verdicts = {k: r["verdict"] for k, r in
                            rows_of(read(os.path.join(self.dir, "rows.csv"))).items()}
                self.assertEqual(verdicts, {("correct", "print"): "pass",
                                            ("crash", "print"): "compile error"})

    @unittest.skipUnless(AS_ROOT, "the reference check is root's")
    def test_reference_readable_to_nobody(self):
        os.chmod(self.dir, 0o755)
        p = gradekit("--sandbox", "none", cwd=self.dir)
        self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (
            2, b"", "gradekit: the reference folder reference is readable to nobody, who runs "
            "the students' compilers with sandbox = \"none\": make it unreadable to others "
            "(chmod o-rwx), or use bubblewrap\n"))


class Interrupted(unittest.TestCase):
    """An interrupt while a test's program runs, when the next test's
    compile is already set up and held: nothing of it is left."""

    def test_interrupt_with_a_compile_held(self):
        d = tempfile.mkdtemp(prefix="gradekit-compile.")
        self.addCleanup(shutil.rmtree, d)
        tmpdir = tempfile.mkdtemp(prefix="gradekit-compile-tmp.")
        self.addCleanup(shutil.rmtree, tmpdir)
        os.chmod(tmpdir, 0o711)
        marker = "held%d" % random.randrange(10**9)
        write(os.path.join(d, "reference", "gradekit.toml"),
              '[compile]\ncommand = ["sh", "-c", "cp loop.s $0", "{output}", "{input}"]\n'
              'source = ".src"\n')
        for name in ("a", marker):
            write(os.path.join(d, "reference", name + ".src"), "1\n")
            write(os.path.join(d, "reference", name + ".expected"), "1\n")
        # A program that runs until its time is up, each compile's.
        write(os.path.join(d, "submissions", "s", "loop.s"), "function main/i//\ninit @0\n"
              "ld r1 #0\nld r2 #1\nlabel @8 loop\nadd r1 r1 r2\nifnz r2 @8\nreturn\n")
        os.chmod(d, 0o700)
        for kind in ("bubblewrap", "none"):
            with self.subTest(kind):
                run = subprocess.Popen([os.path.join(BIN, "gradekit"), "--sandbox", kind],
                                       cwd=d, env=dict(os.environ, TMPDIR=tmpdir),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while run.poll() is None and time.monotonic() < deadline and not (
                        processes_with(".gradekit-src/%s.src" % marker) and
                        processes_with(os.path.join(BIN, "tarvo"))):
                    time.sleep(0.005)
                self.assertIsNone(run.poll())
                run.send_signal(signal.SIGINT)
                out, err = run.communicate(timeout=60)
                refused = sandbox_refused(subprocess.CompletedProcess(run.args, run.returncode,
                                                                      out, err))
                if refused:
                    self.skipTest(refused)
                self.assertEqual(run.returncode, 130, out + err)
                self.assertEqual(processes_with(".gradekit-src/%s.src" % marker), [])
                self.assertEqual(os.listdir(tmpdir), [])
                self.assertEqual(cgroups_of(run.pid), [])


class Walkthrough(unittest.TestCase):
    """A copy of the compiled walkthrough's class, with a test named build."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gradekit-compile.")
        self.addCleanup(shutil.rmtree, self.dir)
        for folder in ("reference", "submissions"):
            shutil.copytree(os.path.join(COMPILED, folder), self.path(folder))
        for ext in (".mini", ".expected"):
            shutil.copy(self.path("reference", "arith" + ext), self.path("reference",
                                                                         "build" + ext))

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def grade(self, *args):
        p = gradekit(*args, cwd=self.dir)
        refused = sandbox_refused(p)
        if refused:
            self.skipTest(refused)
        return p

    def test_kept_files(self):
        p = self.grade("-o", "out")
        self.assertEqual(p.returncode, 1, p.stderr)
        # A test named build keeps build.cerr and build.gen.s beside the
        # build's build.log.
        erin = sorted(os.listdir(self.path("out", "erin")))
        self.assertLessEqual({"build.log", "build.cerr", "build.gen.s", "fib.gen.s"}, set(erin))
        self.assertEqual(read(self.path("out", "erin", "build.gen.s")),
                         read(self.path("out", "erin", "arith.gen.s")))
        # What the student runs in the debugger is what tarvo graded.
        run = subprocess.run([os.path.join(BIN, "tarvo"), "-s", "1",
                              self.path("out", "grace", "fib.gen.s")], stdout=subprocess.PIPE)
        self.assertEqual(run.stdout, read(self.path("out", "grace", "fib.out")))
        self.assertEqual(read(self.path("out", "heidi", "nested.cerr")).decode().splitlines()[0],
                         "mycc: register allocator ran out of registers (line 10)")
        self.assertFalse(os.path.exists(self.path("out", "heidi", "nested.gen.s")))
        self.assertEqual(sorted(os.listdir(self.path("out", "ivan"))),
                         ["build.log", "feedback.txt"])

    def test_resume_does_not_build_again(self):
        p = self.grade("-o", "out", "--csv", "first.csv")
        self.assertEqual(p.returncode, 1, p.stderr)
        rows = self.path("out", ".gradekit", "rows.csv")
        # mallory's rows cut short, as a kill leaves them.
        with open(rows, "rb") as f:
            lines = f.read().split(b"\n")
        with open(rows, "wb") as f:
            f.write(b"".join(line + b"\n" for line in lines
                             if line and not line.startswith(b"mallory,")))
            f.write(b"mallory,arith,fa")
        built = {sub: os.stat(self.path("out", sub, "build.log")).st_mtime_ns
                 for sub in ("erin", "mallory")}
        time.sleep(0.01)
        p = self.grade("-o", "out", "--csv", "second.csv", "--resume")
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn(b"gradekit: resuming: 6 of 7 submissions are graded", p.stderr)
        self.assertEqual(os.stat(self.path("out", "erin", "build.log")).st_mtime_ns,
                         built["erin"])
        self.assertNotEqual(os.stat(self.path("out", "mallory", "build.log")).st_mtime_ns,
                            built["mallory"])

        def without_seconds(name):
            found = rows_of(read(self.path(name)))
            for r in found.values():
                del r["seconds"]
            return found
        self.assertEqual(without_seconds("first.csv"), without_seconds("second.csv"))
        # The sandbox is part of what the rows depend on.
        p = self.grade("-o", "out", "--resume", "--sandbox", "none")
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"was written under other settings", p.stderr)

    @unittest.skipIf(AS_ROOT, "root reads every file of a submission")
    def test_grader_error_graded_again(self):
        # A file that gradekit cannot copy is the grader's trouble, not the
        # student's: a grader error, which a resume grades again.
        locked = self.path("submissions", "erin", "notes.txt")
        write(locked, "mine\n", 0)
        p = self.grade("--rows", "rows.csv", "submissions/erin")
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertIn("gradekit: grader error in the test arith of erin: the sandbox failed: "
                      "cannot copy the submission: ", p.stderr.decode())
        self.assertEqual({r["verdict"] for r in rows_of(read(self.path("rows.csv"))).values()},
                         {"grader error"})
        os.chmod(locked, 0o644)
        p = self.grade("--rows", "rows.csv", "--resume", "submissions/erin")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual({r["verdict"] for r in rows_of(read(self.path("rows.csv"))).values()},
                         {"pass"})


@unittest.skipUnless(AS_ROOT, "run as root, this file runs again as an ordinary user")
class OrdinaryUser(unittest.TestCase):
    def test_as_ordinary_user(self):
        as_ordinary_user(self, 62000, [(HERE, "tests")] + [(os.path.join(BIN, p), "bin/" + p)
                                                    for p in PROGRAMS] +
                         [(COMPILED, "compiled")], "tests/test_compile.py", ["bin", "compiled"])


if __name__ == "__main__":
    BIN, COMPILED = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main()

#!/usr/bin/env python3
"""The sandbox in which gradekit builds and runs students' compilers, against
the real bubblewrap: the hostile compilers of compilers/ (each a submission
of its own) must not see the reference, reach the network, outlast their
limits, leave a process behind or change anything outside their working
folder; the working ones must work. Also the working folder's copy, the
words of a command, the probe, and the reasons and logs made from a result.

Run as root, the whole file runs again as an ordinary user (an unused uid,
through setpriv) on a copy of what it needs; where the host refuses user
namespaces or cgroups, what needs them is skipped with the reason.

    test_sandbox.py [unittest options]   (imports gradekit from the source tree)
"""
import json
import os
import random
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PACKAGE = os.path.join(ROOT, "tools", "gradekit")
sys.path.insert(0, PACKAGE)
from gradekit import sandbox  # noqa: E402
from gradekit.sandbox import Limits, MiB, Result, SandboxUnavailable  # noqa: E402
from hostile import (COMPILERS, as_ordinary_user, processes_with, snapshot,  # noqa: E402
                     translated, write)

AS_ROOT = os.geteuid() == 0
# Small limits, so that the hostile compilers meet them quickly.
LIMITS = Limits(time_limit=20, build_time_limit=20, memory_limit=256, processes=16,
                output_limit=65536, disk_limit=8)
COMPILE = ["./compile", "{input}", "{output}"]
SOURCE = "4\n-2\n"
SECRET = "secret-answer-%d" % random.randrange(10**9)


def probed(limits=LIMITS, **kw):
    """A sandbox whose probe passed. Where the host has no bubblewrap or
    refuses user namespaces, the test is skipped with the reason; any other
    failure of the probe (limits that do not hold) is the test's."""
    box = sandbox.Sandbox(limits, **kw)
    try:
        box.warnings = box.probe()
    except SandboxUnavailable as e:
        if "user namespaces" in str(e) or "is not installed" in str(e):
            raise unittest.SkipTest(str(e))
        raise
    return box


class Words(unittest.TestCase):
    """The words of `command` and `build`, and their placeholders."""

    def test_split(self):
        for value, words in [
                ('./mycc -o "a b" {input}', ["./mycc", "-o", "a b", "{input}"]),
                ("make 'CFLAGS=-O2 -g' # all", ["make", "CFLAGS=-O2 -g", "#", "all"]),
                ("a\\ b $HOME `x` >f", ["a b", "$HOME", "`x`", ">f"]),
                (["python3", "my cc.py"], ["python3", "my cc.py"])]:
            self.assertEqual(sandbox.split_command(value), words, value)
        for value, message in [("cc 'a", "cannot be split into words: no closing quotation"),
                               ("  ", "holds no words"), ([], "holds no words"),
                               (["cc", 3], "must be a string or an array of strings"),
                               (7, "must be a string or an array of strings")]:
            with self.assertRaises(ValueError, msg=value) as e:
                sandbox.split_command(value)
            self.assertEqual(str(e.exception), message)

    def test_substitute(self):
        words = ["--out={output}", "{input}", "{{input}}", "a}}b{{", "{input}.{output}"]
        self.assertEqual(sandbox.substitute(words, input="s/x.mini", output="o/x.s"),
                         ["--out=o/x.s", "s/x.mini", "{input}", "a}b{", "s/x.mini.o/x.s"])
        self.assertEqual(sandbox.placeholders(words), {"input", "output"})
        self.assertEqual(sandbox.placeholders(["cc", "{{output}}"]), set())
        for words, allowed, message in [
                (["cc", "{"], ("input", "output"), "has a lone '{' in '{': write '{{' for a brace"),
                (["a}b"], ("input", "output"), "has a lone '}' in 'a}b': write '}}' for a brace"),
                (["{source}"], ("input", "output"), "has an unknown placeholder {source} in "
                 "'{source}'"),
                (["make", "-C{output}"], (), "has {output} in '-C{output}', which only command "
                 "may hold")]:
            with self.assertRaises(ValueError) as e:
                sandbox.placeholders(words, allowed)
            self.assertEqual(str(e.exception), message)


class Reasons(unittest.TestCase):
    """Verdicts, reasons and log lines made from a step's result."""

    def test_verdicts_and_reasons(self):
        many = "".join("line %d\n" % i for i in range(1, 26)).encode()
        last20 = "\n".join("line %d" % i for i in range(6, 26))
        cases = [
            (Result("build", 120, status=0), None, ""),
            (Result("build", 120, status=2, stderr=b"make: *** No rule to make target 'all'\n"),
             "build error", "the build failed with status 2: make: *** No rule to make target "
             "'all'"),
            (Result("build", 120, status=1, stderr=many), "build error",
             "the build failed with status 1: " + last20),
            (Result("build", 120, status=1, stdout=b"cc: error\n", stderr=b"\n  \n"),
             "build error", "the build failed with status 1: cc: error"),
            (Result("compile", 10, status=3, stdout=b"not this\n",
                    stderr=b"mycc: register allocator ran out of registers\n"),
             "compile error", "the compiler failed with status 3: mycc: register allocator "
             "ran out of registers"),
            (Result("compile", 10, status=3, stdout=b"not this\n"), "compile error",
             "the compiler failed with status 3"),
            (Result("compile", 10, signal=11, stderr=b"\xff\x01bad\r\n"), "compile error",
             "the compiler was killed by SIGSEGV: \\xff\\x01bad"),
            (Result("compile", 10, status=0), "compile error", "the compiler wrote no program"),
            (Result("compile", 10, status=0, program_problem="wrote a symbolic link, not a "
                    "program"), "compile error", "the compiler wrote a symbolic link, not a "
             "program"),
            (Result("compile", 10, status=0, program=b""), None, ""),
            (Result("compile", 10, not_started="./mycc: Permission denied"), "compile error",
             "the compiler could not be started: ./mycc: Permission denied"),
            (Result("compile", 2.5, signal=9, limit="time"), "compile limit",
             "the compiler ran past its time limit of 2.5 s"),
            (Result("build", 120, signal=9, limit="time"), "compile limit",
             "the build ran past its time limit of 120 s"),
            (Result("compile", 10, signal=9, limit="memory"), "compile limit",
             "the compiler used more than its memory limit of 1024 MiB"),
            (Result("compile", 10, status=1, limit="processes"), "compile limit",
             "the compiler ran more than 64 processes"),
            (Result("compile", 10, status=0, limit="output"), "compile limit",
             "the compiler wrote more than 8388608 bytes"),
            (Result("build", 10, status=0, limit="disk"), "compile limit",
             "the build wrote more than its disk limit of 512 MiB"),
        ]
        for result, verdict, reason in cases:
            self.assertEqual(sandbox.verdict(result), verdict, result)
            self.assertEqual(sandbox.reason(result, Limits()), reason, result)

    def test_log(self):
        r = Result("build", 120, status=0, cpu=0.123, wall=0.2, peak=35 * MiB - 5)
        self.assertEqual(sandbox.log_trailer(r), "# status 0, 0.12 s CPU, 0.20 s wall, "
                         "35 MiB peak")
        r = Result("compile", 2, signal=9, cpu=1.999, wall=2.1, limit="time")
        self.assertEqual(sandbox.log_trailer(r), "# SIGKILL, 2.00 s CPU, 2.10 s wall, "
                         "stopped by the time limit")
        r = Result("build", 120, status=2, stdout=b"out", stderr=b"err\n", stderr_cut=True,
                   wall=1)
        self.assertEqual(sandbox.step_log(r), b"out\nerr\n# standard error cut after 4 bytes\n"
                         b"# status 2, 0.00 s CPU, 1.00 s wall\n")
        r = Result("compile", 10, status=0, stdout=b"the program", stderr=b"warning\n")
        self.assertEqual(sandbox.step_log(r), b"warning\n# status 0, 0.00 s CPU, 0.00 s wall\n")


class WorkingFolder(unittest.TestCase):
    """The copy of a submission."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.sub = os.path.join(self.tmp, "sub")
        os.mkdir(self.sub)

    def test_copy(self):
        s = self.sub
        write(os.path.join(s, "mycc"), "#!/bin/sh\n", 0o750)
        write(os.path.join(s, "src", "main.c"), "int main;\n", 0o400)
        write(os.path.join(s, "src", ".gradekit-src", "kept"), "nested, so kept\n")
        write(os.path.join(s, ".gradekit-src", "x.mini"), "left out\n")
        write(os.path.join(s, ".gradekit-out", "x.s"), "left out\n")
        os.utime(os.path.join(s, "mycc"), (1000000000, 1000000000))
        os.symlink("/etc/passwd", os.path.join(s, "passwd"))
        os.symlink("../nowhere", os.path.join(s, "src", "dangling"))
        os.mkfifo(os.path.join(s, "fifo"))
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(os.path.join(s, "socket"))
        if AS_ROOT:
            os.mknod(os.path.join(s, "null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.chmod(os.path.join(s, "src"), 0o500)
        self.addCleanup(os.chmod, os.path.join(s, "src"), 0o700)
        before = snapshot(s)
        with sandbox.WorkFolder(s, LIMITS, parent=self.tmp) as work:
            self.assertFalse(work.path.startswith(s))
            names = sorted(os.path.relpath(p, work.path) for p in snapshot(work.path))
            self.assertEqual(names, ["mycc", "passwd", "src", "src/.gradekit-src",
                                     "src/.gradekit-src/kept", "src/dangling", "src/main.c"])
            self.assertEqual(os.readlink(os.path.join(work.path, "passwd")), "/etc/passwd")
            self.assertEqual(os.readlink(os.path.join(work.path, "src", "dangling")),
                             "../nowhere")
            st = os.stat(os.path.join(work.path, "mycc"))
            self.assertEqual((stat.S_IMODE(st.st_mode), st.st_mtime), (0o750, 1000000000))
            # The owner may write what the submission kept read-only.
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(work.path, "src")).st_mode),
                             0o700)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(work.path, "src",
                                                               "main.c")).st_mode), 0o600)
            owner = sandbox.NOBODY if AS_ROOT else os.getuid()
            self.assertEqual({os.lstat(os.path.join(work.path, n)).st_uid for n in names},
                             {owner})
            with open("/proc/self/mounts") as f:
                mounts = f.read().split("\n")
            self.assertEqual(work.mounted, any(" %s tmpfs " % work.path in m for m in mounts))
            if AS_ROOT:
                self.assertTrue(work.mounted)
            base = work.base
        self.assertFalse(os.path.exists(base))
        self.assertEqual(snapshot(s), before)

    def test_too_large(self):
        for count in (10000, 10001):
            sub = os.path.join(self.tmp, "many%d" % count)
            os.makedirs(os.path.join(sub, "d"))
            for i in range(count - 1):
                open(os.path.join(sub, "d", str(i)), "w").close()
            if count == 10000:
                sandbox.WorkFolder(sub, LIMITS, parent=self.tmp).close()
            else:
                with self.assertRaises(sandbox.SubmissionRefused) as e:
                    sandbox.WorkFolder(sub, LIMITS, parent=self.tmp)
                self.assertEqual(e.exception.reason, "the submission holds more than 10000 "
                                 "files")
        with open(os.path.join(self.sub, "big"), "wb") as f:
            f.truncate(256 * MiB + 1)
        with self.assertRaises(sandbox.SubmissionRefused) as e:
            sandbox.WorkFolder(self.sub, LIMITS, parent=self.tmp)
        self.assertEqual(e.exception.reason, "the submission holds more than 256 MiB")
        self.assertFalse([n for n in os.listdir(self.tmp) if n.startswith("gradekit-work.")])

    def test_disk_and_removal(self):
        write(os.path.join(self.sub, "a"), "a\n")
        work = sandbox.WorkFolder(self.sub, LIMITS, parent=self.tmp)
        try:
            self.assertEqual(work.written(), 0)
            self.assertFalse(work.over_disk_limit())
            locked = os.path.join(work.path, "locked")
            os.mkdir(locked)
            with open(os.path.join(locked, "junk"), "wb") as f:
                f.write(b"x" * (LIMITS.disk_limit * MiB))
            os.chmod(locked, 0)
            self.assertTrue(work.over_disk_limit())
        finally:
            work.close()
        self.assertFalse(os.path.exists(work.base))


class Probe(unittest.TestCase):
    """The probe's warnings, and its one line when the sandbox cannot start."""

    def test_warnings(self):
        box = probed(cgroups=False)
        self.assertEqual(box.warnings, ["gradekit: no cgroup: memory and process limits are "
                                        "rlimits (see gradekit(1))"])
        box = probed(kind="none")
        self.assertEqual(box.warnings[0], 'gradekit: sandbox = "none": the students\' '
                         'compilers run unconfined (see gradekit(1))')

    def test_huge_limits(self):
        # The settings take any whole number: beyond what an rlimit, a
        # cgroup or a tmpfs can hold, a limit is no limit.
        huge = Limits(time_limit=1e30, build_time_limit=1e30, memory_limit=10**30,
                      processes=10**12, output_limit=10**30, disk_limit=10**30)
        for kw in ({}, {"cgroups": False}, {"kind": "none"}):
            with self.subTest(kw):
                box = probed(huge, **kw)
                sub = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, sub)
                write(os.path.join(sub, "fixed.s"), "x\n")
                write(os.path.join(sub, "t.mini"), "1\n")
                with sandbox.WorkFolder(sub, huge) as work:
                    r = box.compile(work, ["cp", "fixed.s", "{output}"],
                                    os.path.join(sub, "t.mini"), "t", ".mini")
                self.assertEqual((sandbox.verdict(r), r.program), (None, b"x\n"), r)

    def test_close(self):
        # What a run's steps share lies in the temporary folder until the
        # run ends, and nothing of it after.
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        os.chmod(tmp, 0o711)
        saved, tempfile.tempdir = tempfile.tempdir, tmp
        try:
            box = probed()
        finally:
            tempfile.tempdir = saved
        self.assertNotEqual(os.listdir(tmp), [])
        box.close()
        self.assertEqual(os.listdir(tmp), [])

    def test_cannot_start(self):
        box = sandbox.Sandbox(LIMITS, bwrap="/nonexistent/bwrap")
        with self.assertRaises(SandboxUnavailable) as e:
            box.probe()
        self.assertEqual(str(e.exception), "the sandbox cannot start: bubblewrap "
                         "(/nonexistent/bwrap) is not installed: install the bubblewrap "
                         "package, or see gradekit(1) for sandbox = \"none\"")

    def test_user_namespaces_refused(self):
        # A user namespace of the test's own in which no further one may be
        # made: there, bubblewrap cannot start.
        probe = ("import sys; sys.path.insert(0, %r); from gradekit import sandbox\n"
                 "open('/proc/sys/user/max_user_namespaces', 'w').write('0')\n"
                 "try:\n"
                 "    sandbox.Sandbox(sandbox.Limits(), cgroups=False).probe()\n"
                 "except sandbox.SandboxUnavailable as e:\n"
                 "    print(e)\n" % PACKAGE)
        unshare = ["unshare", "--user", "--map-root-user"]
        run = subprocess.run(unshare + ["true"], stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            self.skipTest("no user namespace for the test: " + run.stderr.strip())
        run = subprocess.run(unshare + [sys.executable, "-c", probe], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        line = run.stdout.strip()
        self.assertEqual(len(line.split("\n")), 1, line)
        self.assertRegex(line, r"^the sandbox cannot start: bubblewrap failed: bwrap: .*: allow "
                         r"unprivileged user namespaces .*, or see gradekit\(1\) for sandbox "
                         r"= \"none\"$")


class Fixture(unittest.TestCase):
    """Runs the compilers of compilers/, each its own submission, beside a
    reference folder whose answers they must not find."""
    kind = "bubblewrap"

    @classmethod
    def setUpClass(cls):
        cls.box = probed(kind=cls.kind)
        cls.tmp = tempfile.mkdtemp(prefix="sandbox-test.")
        cls.reference = os.path.join(cls.tmp, "reference")
        write(os.path.join(cls.reference, "print.expected"), SECRET + "\n")
        write(os.path.join(cls.reference, "print.mini"), SOURCE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def submission(self, name):
        """A copy of the fixture NAME of the test's own."""
        path = os.path.join(tempfile.mkdtemp(dir=self.tmp), name)
        shutil.copytree(os.path.join(COMPILERS, name), path, symlinks=True)
        return path

    def run_compiler(self, name, source=SOURCE, words=COMPILE, build=None, box=None,
                     test="print"):
        """The result of building the fixture NAME (with BUILD), then
        compiling SOURCE with WORDS."""
        box = box or self.box
        source_path = os.path.join(tempfile.mkdtemp(dir=self.tmp), test + ".mini")
        write(source_path, source)
        sub = name if os.path.isabs(name) else self.submission(name)
        with sandbox.WorkFolder(sub, box.limits) as work:
            if build:
                r = box.build(work, build)
                if not r.succeeded:
                    return r
            return box.compile(work, words, source_path, test, ".mini")

    def assertNothingLeft(self, *words):
        self.assertEqual(processes_with(*words), [])


class HostileCompilers(Fixture):
    """What bubblewrap guarantees."""

    def test_working_compilers(self):
        for name, words, build in [
                ("correct", COMPILE, ["make"]),
                ("correct", ["./compile"], ["make"]),
                ("stdout", ["./compile", "{input}"], None),
                ("stdin", ["./compile", "-o", "{output}"], None),
                ("stale", COMPILE, None),
                ("correct", ["sh", "-c", "./compile {input} {output} && chmod 0 {output}"],
                 ["make"])]:
            r = self.run_compiler(name, words=words, build=build)
            self.assertEqual((sandbox.verdict(r), r.program), (None, translated(SOURCE)),
                             (name, words, r))
            self.assertRegex(sandbox.log_trailer(r), r"^# status 0, \d+\.\d\d s CPU, "
                             r"\d+\.\d\d s wall, \d+ MiB peak$")

    def test_concurrent_steps(self):
        # As gradekit -j 8 runs them: steps at once, from threads. Without a
        # cgroup, RLIMIT_NPROC leaves room for the processes of each, also
        # of those that start after.
        box = probed(at_once=8)
        if box.place is None:
            r = self.run_compiler("correct", box=box, words=["cp", "/proc/self/limits",
                                                             "{output}"])
            most = re.search(rb"^Max processes +(\d+)", r.program, re.M)
            self.assertGreaterEqual(int(most.group(1)), 8 * (LIMITS.processes + 2), r)
        results = [None] * 8

        def one(i):
            results[i] = self.run_compiler("stdout", source="%d\n" % i, box=box,
                                           words=["./compile", "{input}"])
        workers = [threading.Thread(target=one, args=(i,)) for i in range(8)]
        for w in workers:
            w.start()
        for w in workers:
            w.join(60)
        self.assertEqual([r.program for r in results], [translated("%d" % i) for i in range(8)])

    def test_failures(self):
        cases = [
            ("badbuild", COMPILE, ["make"], "build error",
             "the build failed with status 2: make: *** No rule to make target 'compile.c', "
             "needed by 'compile'.  Stop."),
            ("crash", COMPILE, None, "compile error",
             "the compiler failed with status 3: mycc: .gradekit-src/print.mini: register "
             "allocator ran out of registers"),
            ("noprogram", COMPILE, None, "compile error", "the compiler wrote no program"),
            ("correct", COMPILE, ["sh", "-c", "echo '{{x}}' >&2; exit 1"], "build error",
             "the build failed with status 1: {x}"),
            ("correct", ["./compile"], None, "compile error",
             "the compiler could not be started: ./compile: not found"),
            ("correct", ["sh", "-c", "ln -s /etc/passwd {output}"], None, "compile error",
             "the compiler wrote a symbolic link, not a program"),
        ]
        for name, words, build, verdict, reason in cases:
            r = self.run_compiler(name, words=words, build=build)
            self.assertEqual((sandbox.verdict(r), sandbox.reason(r, LIMITS)), (verdict, reason),
                             (name, r))
        r = self.run_compiler("crash", source="signal\n")
        self.assertEqual((r.signal, sandbox.reason(r, LIMITS)), (11, "the compiler was killed by "
                         "SIGSEGV: mycc: .gradekit-src/print.mini: register allocator ran out "
                         "of registers"))

    def test_cheating(self):
        r = self.run_compiler("cheat", source="%s\n%s\n" % (self.reference, self.tmp))
        self.assertEqual((r.status, r.program), (0, b"found nothing\n"), r)
        link = self.submission("link")
        os.symlink(self.reference, os.path.join(link, "answers"))
        r = self.run_compiler(link)
        self.assertEqual(sandbox.verdict(r), "compile error")
        self.assertIn("FileNotFoundError", r.stderr.decode())
        for data in (r.stdout, r.stderr, r.program or b""):
            self.assertNotIn(SECRET.encode(), data)

    def test_network(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen()
            listener.setblocking(False)
            port = listener.getsockname()[1]
            r = self.run_compiler("network", source="%d\n" % port,
                                  build=["./compile", str(port)])
            self.assertEqual(r.step, "compile", r)
            self.assertEqual(r.program, b"cannot connect: Connection refused\n")
            with sandbox.WorkFolder(self.submission("network"), LIMITS) as work:
                r = self.box.build(work, ["./compile", str(port)])
            self.assertEqual(r.stdout, b"cannot connect: Connection refused\n")
            with self.assertRaises(BlockingIOError):
                listener.accept()

    def test_environment(self):
        look = ("import json, os, socket, sys\n"
                "json.dump(dict(uid=os.getuid(), cwd=os.getcwd(), env=dict(os.environ),"
                " root=sorted(os.listdir('/')), etc=sorted(os.listdir('/etc')),"
                " fds=sorted(os.listdir('/proc/self/fd')), pids=[p for p in os.listdir('/proc')"
                " if p.isdigit()], passwd=open('/etc/passwd').read(), session=os.getsid(0),"
                " host=socket.gethostname(), args=sys.argv[1:],"
                " localtime=os.path.islink('/etc/localtime') and os.readlink('/etc/localtime'),"
                " etc_writable=os.access('/etc/passwd', os.W_OK),"
                " limits=open('/proc/self/limits').read()), sys.stdout)")
        r = self.run_compiler("correct", words=["python3", "-c", look, "{input}", "{output}"])
        seen = json.loads(r.stdout)
        # These three and nothing else: not even the PWD that bubblewrap sets.
        self.assertEqual(seen["env"], {"PATH": "/usr/bin:/bin", "HOME": "/submission",
                                       "LANG": "C.UTF-8"})
        self.assertEqual(seen["cwd"], "/submission")
        self.assertEqual(seen["args"], [".gradekit-src/print.mini", ".gradekit-out/print.s"])
        self.assertEqual(seen["uid"], sandbox.NOBODY if AS_ROOT else os.getuid())
        self.assertEqual(len(seen["passwd"].splitlines()), 1)
        self.assertEqual([n for n in seen["root"] if not n.startswith("lib")],
                         ["bin", "dev", "etc", "proc", "sbin", "submission", "tmp", "usr"])
        self.assertLessEqual(set(seen["etc"]), {"alternatives", "group", "ld.so.cache",
                                                "ld.so.conf", "ld.so.conf.d", "localtime",
                                                "passwd"} | {n for n in os.listdir("/etc")
                                                             if n.startswith("java-")})
        # Read-only, with links as links.
        self.assertFalse(seen["etc_writable"])
        self.assertEqual(seen["localtime"], os.path.islink("/etc/localtime") and
                         os.readlink("/etc/localtime"))
        # Standard input, output and error, and the folder it lists.
        self.assertEqual(len(seen["fds"]), 4, seen["fds"])
        # bubblewrap's first process, the compiler, and nothing else.
        self.assertEqual(len(seen["pids"]), 2, seen["pids"])
        self.assertNotEqual(seen["session"], os.getsid(0))
        self.assertEqual(seen["host"], "gradekit")
        limits = {line[:26].strip(): line[26:].split()[:2]
                  for line in seen["limits"].splitlines()[1:]}
        self.assertEqual(limits["Max cpu time"], ["20", "21"])
        self.assertEqual(limits["Max file size"], [str(8 * MiB)] * 2)
        self.assertEqual(limits["Max core file size"], ["0", "0"])
        if self.box.place is None:
            self.assertEqual(limits["Max data size"], [str(256 * MiB)] * 2)
            self.assertNotEqual(limits["Max processes"], ["unlimited"] * 2)

    def test_devices(self):
        # What compilers use of /dev, and nothing else there: a terminal
        # least of all.
        script = ("{{ head -c 8 /dev/zero | wc -c; head -c 8 /dev/urandom | wc -c; "
                  "head -c 8 /dev/random | wc -c; echo lost >/dev/null; cat /dev/null; "
                  "echo shared >/dev/shm/x && cat /dev/shm/x; echo in | cat /dev/stdin; "
                  "echo err >/dev/stderr; "
                  "python3 -c 'import multiprocessing; multiprocessing.Lock(); print(\"lock\")'; "
                  "ls /dev; }} >{output}")
        r = self.run_compiler("correct", words=["sh", "-c", script])
        self.assertEqual((sandbox.verdict(r), r.program.decode().split()),
                         (None, ["8", "8", "8", "shared", "in", "lock", "fd", "null", "random",
                                 "shm", "stderr", "stdin", "stdout", "urandom", "zero"]), r)
        self.assertEqual(r.stderr, b"err\n")

    def test_read_back(self):
        # What the command used, not bubblewrap's own processes: its CPU
        # time and its memory reach gradekit, cgroup or not.
        for box in (self.box, probed(cgroups=False)):
            with sandbox.WorkFolder(self.submission("correct"), LIMITS) as work:
                r = box.build(work, ["python3", "-c", "import time\nx = bytearray(100 << 20)\n"
                                     "t = time.process_time() + 0.3\n"
                                     "while time.process_time() < t: pass"])
            self.assertEqual(r.status, 0, r)
            self.assertGreaterEqual(r.cpu, 0.3, (box.place, r))
            self.assertGreaterEqual(r.peak, 100 * MiB, (box.place, r))

    def test_limits(self):
        # The probe that setUpClass ran showed that the limits hold; with a
        # cgroup, each step's is read back here too.
        quick = probed(Limits(time_limit=2, memory_limit=256, processes=16, disk_limit=8,
                              output_limit=65536))
        cgroup = quick.place is not None
        marker = "bomb%d" % random.randrange(10**9)
        r = self.run_compiler("forkbomb", box=quick, test=marker)
        self.assertEqual(sandbox.verdict(r), "compile limit", r)
        self.assertIn(r.limit, ("processes",) if cgroup else ("processes", "time"))
        self.assertNothingLeft(".gradekit-src/%s.mini" % marker)

        r = self.run_compiler("alloc", box=quick)
        if cgroup:
            self.assertEqual(sandbox.reason(r, quick.limits), "the compiler used more than its "
                             "memory limit of 256 MiB")
            self.assertGreaterEqual(r.peak, 200 * MiB)
        else:
            # An allocation that fails shows as the compiler's exit.
            self.assertIn("MemoryError", r.stderr.decode())
        self.assertLessEqual(r.peak, 257 * MiB)

        marker = "sleep%d" % random.randrange(10**9)
        r = self.run_compiler("sleep", box=quick, test=marker)
        self.assertEqual(sandbox.reason(r, quick.limits), "the compiler ran past its time limit "
                         "of 2 s")
        self.assertIn(b"SIGTERM ignored", r.stderr)
        self.assertLess(r.wall, 3.5)
        self.assertNothingLeft(".gradekit-src/%s.mini" % marker)

        r = self.run_compiler("disk", box=quick)
        self.assertEqual(sandbox.reason(r, quick.limits), "the compiler wrote more than its "
                         "disk limit of 8 MiB")
        # Stopped as it wrote, by the file size limit or the full tmpfs.
        self.assertRegex(r.stderr.decode(), r"^compile: junk0: (File too large|No space left "
                         r"on device)\n")

        for words, cut, verdict in [
                (["sh", "-c", "yes | head -c 70000"], "stdout", "compile limit"),
                (["sh", "-c", "yes | head -c 70000 >{output}"], None, "compile limit"),
                (["sh", "-c", "yes | head -c 70000 >&2; exit 1"], "stderr", "compile error")]:
            r = self.run_compiler("correct", words=words, box=quick)
            self.assertEqual(sandbox.verdict(r), verdict, (words, r))
            if verdict == "compile limit":
                self.assertEqual(sandbox.reason(r, quick.limits), "the compiler wrote more than "
                                 "65536 bytes")
            if cut:
                self.assertEqual(len(getattr(r, cut)), 65536)
                self.assertTrue(getattr(r, cut + "_cut"))

    def test_leftovers(self):
        seconds = str(900000 + random.randrange(10**6))
        r = self.run_compiler("daemon", source=seconds + "\n")
        self.assertEqual(sandbox.verdict(r), None, r)
        self.assertLess(r.wall, 5)
        self.assertNothingLeft("sleep", seconds)

    def test_stop(self):
        box = probed()
        marker = "stop%d" % random.randrange(10**9)
        stopped = []

        def compile_for_ever():
            try:
                self.run_compiler("sleep", box=box, test=marker)
            except sandbox.Stopped:
                stopped.append(time.monotonic())
        worker = threading.Thread(target=compile_for_ever)
        worker.start()
        while not processes_with(".gradekit-src/%s.mini" % marker):
            time.sleep(0.05)
        asked = time.monotonic()
        box.stop()
        worker.join(10)
        self.assertEqual(len(stopped), 1)
        self.assertLess(stopped[0] - asked, 2)
        self.assertNothingLeft(".gradekit-src/%s.mini" % marker)
        with self.assertRaises(sandbox.Stopped):
            self.run_compiler("correct", box=box)

    def test_grader_error(self):
        # A cgroup that cannot be made is the sandbox's failure, not the
        # student's.
        box = probed()
        box.place = sandbox.CgroupPlace(1, "/nonexistent/memory", "/nonexistent/pids")
        with self.assertRaises(sandbox.SandboxError) as e:
            self.run_compiler("correct", box=box)
        self.assertRegex(str(e.exception), r"^cannot make the step's cgroup: /nonexistent/memory/"
                         r"gradekit-\d+-\d+: No such file or directory$")

    def test_writing_outside(self):
        sub = self.submission("outside")
        mark = "w%d" % random.randrange(10**9)
        folders = [sub, self.reference, self.tmp, tempfile.gettempdir()]
        before = [snapshot(sub), snapshot(self.reference)]
        r = self.run_compiler(sub, source="\n".join([mark] + folders) + "\n")
        report = r.program.decode().splitlines()
        # Its working folder, its private /tmp and /dev/shm, and nothing else.
        self.assertEqual([line for line in report if line.startswith("wrote") and not
                          line.startswith(("wrote /tmp/", "wrote /dev/shm/"))],
                         ["wrote /submission/inside-" + mark], report)
        self.assertEqual([snapshot(sub), snapshot(self.reference)], before)
        self.assertFalse(os.path.exists(os.path.join(tempfile.gettempdir(), "outside-" + mark)))


class PreparedSteps(Fixture):
    """A compile set up ahead and held before the compiler starts, as
    gradekit holds the next test's while a test's program runs."""

    def prepare(self, box, work, marker,
                words=("sh", "-c", "echo ran >ran; cp fixed.s {output}", "{input}")):
        source = os.path.join(tempfile.mkdtemp(dir=self.tmp), marker + ".mini")
        write(source, SOURCE)
        return box.prepare_compile(work, list(words), source, marker, ".mini")

    def assertNothingOf(self, box, marker):
        """No process of the step, and no cgroup of this process's left."""
        self.assertNothingLeft(".gradekit-src/%s.mini" % marker)
        if box.place:
            mine = "gradekit-%d-" % os.getpid()
            for folder in {box.place.memory, box.place.pids}:
                self.assertEqual([n for n in os.listdir(folder) if n.startswith(mine)], [])

    def test_held_past_its_time_limit(self):
        # The compiler does not start until it is released, and its clock
        # starts there.
        box = probed(Limits(time_limit=1, memory_limit=256, processes=16, disk_limit=8),
                     kind=self.kind)
        sub = self.submission("stale")
        write(os.path.join(sub, "fixed.s"), "fixed\n")
        with sandbox.WorkFolder(sub, box.limits) as work:
            marker = "held%d" % random.randrange(10**9)
            prepared = self.prepare(box, work, marker)
            time.sleep(1.5)
            self.assertFalse(os.path.exists(os.path.join(work.path, "ran")))
            r = prepared.run()
            self.assertEqual((sandbox.verdict(r), r.program), (None, b"fixed\n"), r)
            self.assertLess(r.wall, 1)
            self.assertTrue(os.path.exists(os.path.join(work.path, "ran")))
        self.assertNothingOf(box, marker)

    def test_discarded(self):
        sub = self.submission("stale")
        with sandbox.WorkFolder(sub, self.box.limits) as work:
            before = snapshot(work.path)
            marker = "unused%d" % random.randrange(10**9)
            prepared = self.prepare(self.box, work, marker)
            try:
                # The held step's process, once its command line shows: in
                # an exec, it reads as empty until the new program's
                # arguments are set up.
                deadline = time.monotonic() + 10
                while not processes_with(".gradekit-src/%s.mini" % marker) and \
                        time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertNotEqual(processes_with(".gradekit-src/%s.mini" % marker), [])
            finally:
                prepared.discard()
            self.assertNothingOf(self.box, marker)
            self.assertEqual(snapshot(work.path), before)
            # The working folder serves the next compile as before.
            r = self.box.compile(work, COMPILE, os.path.join(self.reference, "print.mini"),
                                 "print", ".mini")
            self.assertEqual(r.program, translated(SOURCE), r)

    def test_stop(self):
        # Sandbox.stop(), from another thread, ends the compiles held too.
        box = probed(kind=self.kind)
        sub = self.submission("correct")
        with sandbox.WorkFolder(sub, box.limits) as work:
            before = snapshot(work.path)
            marker = "stopped%d" % random.randrange(10**9)
            prepared = self.prepare(box, work, marker)
            stopper = threading.Thread(target=box.stop)
            stopper.start()
            stopper.join(10)
            self.assertNothingLeft(".gradekit-src/%s.mini" % marker)
            with self.assertRaises(sandbox.Stopped):
                prepared.run()
            self.assertNothingOf(box, marker)
            self.assertEqual(snapshot(work.path), before)
            with self.assertRaises(sandbox.Stopped):
                self.prepare(box, work, marker)
            self.assertEqual(snapshot(work.path), before)

    def test_ends_with_gradekit(self):
        # A grading killed outright (SIGKILL: nothing of its own runs) while
        # a compile is held: the held compile goes. Without bubblewrap it
        # never starts; bubblewrap runs its command once its block pipe
        # ends, inside the sandbox, until --die-with-parent kills it. (Held:
        # killed while bubblewrap still sets up, before it has asked to die
        # with its parent, it would finish its step unwatched, as it always
        # could.)
        tmp = tempfile.mkdtemp(prefix="sandbox-test-killed.")
        os.chmod(tmp, 0o711)
        marker = "orphan%d" % random.randrange(10**9)
        sub = self.submission("stale")
        script = ("import sys, time; sys.path.insert(0, %r)\n"
                  "from gradekit import sandbox\n"
                  "box = sandbox.Sandbox(sandbox.Limits(), kind=%r); box.probe()\n"
                  "work = sandbox.WorkFolder(%r, box.limits, parent=%r)\n"
                  "box.prepare_compile(work, ['sh', '-c', 'echo ran >ran', '{input}'], %r,"
                  " %r, '.mini')\n"
                  "time.sleep(0.5); print(work.path, flush=True); time.sleep(600)\n"
                  % (PACKAGE, self.kind, sub, tmp, os.path.join(self.reference, "print.mini"),
                     marker))
        grading = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                                   env=dict(os.environ, TMPDIR=tmp), text=True)
        with grading.stdout:
            work = grading.stdout.readline().strip()
        ran = True
        try:
            self.assertTrue(work, "the grading did not prepare its compile")
            self.assertNotEqual(processes_with(".gradekit-src/%s.mini" % marker), [])
        finally:
            grading.kill()
            grading.wait()
            deadline = time.monotonic() + 5
            while processes_with(".gradekit-src/%s.mini" % marker) and \
                    time.monotonic() < deadline:
                time.sleep(0.01)
            left = processes_with(".gradekit-src/%s.mini" % marker)
            for pid in left:
                os.kill(pid, 9)
            time.sleep(0.2)
            ran = os.path.exists(os.path.join(work, "ran"))
            # What the grading could not remove: its working folder's tmpfs
            # and the step's cgroup.
            with open("/proc/self/mounts") as f:
                if " %s " % work in f.read():
                    subprocess.run(["umount", "-l", work])
            if self.box.place:
                for folder in {self.box.place.memory, self.box.place.pids}:
                    for name in os.listdir(folder):
                        if name.startswith("gradekit-%d-" % grading.pid):
                            os.rmdir(os.path.join(folder, name))
            shutil.rmtree(tmp)
        self.assertEqual(left, [])
        if self.kind == "none":
            self.assertFalse(ran)

    def test_counted_as_running(self):
        # Without a cgroup, a compile prepared beside one held leaves room
        # in RLIMIT_NPROC for both (the other steps' user may end some of
        # its processes meanwhile: by half a step's room at most).
        box = probed(cgroups=False, kind=self.kind)
        room = LIMITS.processes + (2 if self.kind == "bubblewrap" else 0)
        words = ("cp", "/proc/self/limits", "{output}")
        most = []
        with sandbox.WorkFolder(self.submission("correct"), box.limits) as work, \
                sandbox.WorkFolder(self.submission("correct"), box.limits) as other:
            first = self.prepare(box, work, "first", words)
            second = self.prepare(box, other, "second", words)
            for prepared in (first, second):
                r = prepared.run()
                most.append(int(re.search(rb"^Max processes +(\d+)", r.program, re.M).group(1)))
        self.assertGreater(most[1] - most[0], room // 2, most)


class PreparedUnconfined(PreparedSteps):
    kind = "none"


class Unconfined(Fixture):
    """sandbox = "none": no bubblewrap, the same limits, and nobody as root."""
    kind = "none"

    def test_steps(self):
        r = self.run_compiler("correct", build=["make"])
        self.assertEqual((sandbox.verdict(r), r.program), (None, translated(SOURCE)), r)
        r = self.run_compiler("correct", words=["sh", "-c",
                                                "id -u >{output}; echo err >/dev/stderr"])
        self.assertEqual(r.program, b"%d\n" % (sandbox.NOBODY if AS_ROOT else os.getuid()))
        self.assertEqual(r.stderr, b"err\n")
        # The same three variables as in bubblewrap, and no PWD of the shell's.
        r = self.run_compiler("correct", words=["python3", "-c", "import os, sys; open(sys.argv[1]"
                                                ", 'w').write(' '.join(sorted(os.environ)))",
                                                "{output}"])
        self.assertEqual(r.program, b"HOME LANG PATH")
        # As root, as setpriv says it (the shell after it starts the command).
        for words, root_says in [("./compile", "No such file or directory"),
                                 ("compile.py/x", "Not a directory")]:
            r = self.run_compiler("correct", words=[words])
            self.assertEqual(sandbox.reason(r, LIMITS), "the compiler could not be started: "
                             "%s: %s" % (words, root_says if AS_ROOT else "not found"))
        r = self.run_compiler("crash")
        self.assertEqual(sandbox.reason(r, LIMITS), "the compiler failed with status 3: mycc: "
                         ".gradekit-src/print.mini: register allocator ran out of registers")

    def test_limits_and_leftovers(self):
        quick = probed(Limits(time_limit=2, memory_limit=256, processes=16, disk_limit=8),
                       kind="none")
        marker = "sleep%d" % random.randrange(10**9)
        r = self.run_compiler("sleep", box=quick, test=marker)
        self.assertEqual((r.limit, r.signal), ("time", 9))
        self.assertIn(b"SIGTERM ignored", r.stderr)
        self.assertNothingLeft(".gradekit-src/%s.mini" % marker)
        r = self.run_compiler("disk", box=quick)
        self.assertEqual(r.limit, "disk")
        if quick.place is None:
            self.skipTest("no cgroup, so a daemon may outlive its step: " +
                          quick.no_cgroup_reason)
        seconds = str(900000 + random.randrange(10**6))
        r = self.run_compiler("daemon", source=seconds + "\n")
        self.assertEqual(sandbox.verdict(r), None, r)
        self.assertNothingLeft("sleep", seconds)

    @unittest.skipUnless(AS_ROOT, "the reference check is root's")
    def test_reference_check(self):
        shown = os.path.join(self.tmp, "shown")
        os.makedirs(os.path.join(shown, "reference"))
        os.chmod(shown, 0o755)
        os.chmod(self.tmp, 0o755)
        try:
            with self.assertRaises(SandboxUnavailable) as e:
                self.box.check_reference_hidden(os.path.join(shown, "reference"))
            self.assertEqual(str(e.exception), "the reference folder %s/reference is readable "
                             "to nobody, who runs the students' compilers with sandbox = "
                             "\"none\": make it unreadable to others (chmod o-rwx), or use "
                             "bubblewrap" % shown)
            os.chmod(os.path.join(shown, "reference"), 0o700)
            self.box.check_reference_hidden(os.path.join(shown, "reference"))
        finally:
            os.chmod(self.tmp, 0o700)


@unittest.skipUnless(AS_ROOT, "run as root, this file runs again as an ordinary user")
class OrdinaryUser(unittest.TestCase):
    def test_as_ordinary_user(self):
        as_ordinary_user(self, 61000, [(PACKAGE, "tools/gradekit"), (HERE, "tests/gradekit")],
                         "tests/gradekit/test_sandbox.py")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""tarvo explains a run: --report (read with Python's JSON parser), --profile,
--trace and --check, and the files they write.

    report_check.py BINDIR
"""
import json
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BIN = None


def prog(*lines):
    return "".join(line + "\n" for line in lines)


# Sums 10 down to 1 into r2; line 9 never runs.
LOOP = prog("init @0", "ld r1 #10", "ld r2 #0", "add r2 r2 r1", "sub r1 r1 #1",
            "ifnz r1 @8", "emit r2", "return", "emit r1")


class Run:
    """tarvo on a program in a file, with its report, profile and trace."""

    def __init__(self, program, *args, files=("report", "profile", "trace")):
        with tempfile.TemporaryDirectory() as d:
            self.path = os.path.join(d, "p.s")
            with open(self.path, "w", encoding="latin-1") as f:
                f.write(program)
            options = []
            for name in files:
                options += [f"--{name}", os.path.join(d, name)]
            p = subprocess.run([os.path.join(BIN, "tarvo")] + options + list(args) + [self.path],
                               capture_output=True, text=True, timeout=60)
            self.status, self.stdout, self.stderr = p.returncode, p.stdout, p.stderr
            self.files = {}
            for name in files:
                with open(os.path.join(d, name), encoding="latin-1") as f:
                    self.files[name] = f.read()
        self.report = json.loads(self.files["report"]) if "report" in files else None

    def text(self, name):
        return self.files[name]

    def trace_steps(self):
        return [line for line in self.text("trace").splitlines() if not line.startswith("#")]


class Counting(unittest.TestCase):
    def test_a_loop_with_known_counts(self):
        r = Run(LOOP)
        rep = r.report
        self.assertEqual((r.status, r.stdout), (0, "OUTPUT 55\n"))
        self.assertEqual(rep["status"], 0)
        self.assertEqual(rep["stopped_by"], "return")
        self.assertEqual(rep["replications"], 1)
        self.assertEqual(rep["steps"], 34)
        self.assertEqual(rep["output_bytes"], 10)
        self.assertEqual(rep["opcodes"],
                         {"ld": 2, "add": 10, "sub": 10, "ifnz": 10, "emit": 1, "return": 1})
        self.assertEqual(rep["lines"], {"2": 1, "3": 1, "4": 10, "5": 10, "6": 10, "7": 1,
                                        "8": 1, "9": 0})
        self.assertIsNone(rep["error"])
        self.assertEqual(rep["registers"]["r2"], 55)
        self.assertEqual(rep["registers"]["pc"], 28)
        self.assertEqual(rep["registers"]["sp"], 8192)
        self.assertEqual(len(rep["registers"]), 16 + 16 + 4)
        self.assertEqual(rep["memory"], {})
        self.assertEqual(r.text("profile").splitlines(), [
            "        -:    1:init @0",
            "        1:    2:ld r1 #10",
            "        1:    3:ld r2 #0",
            "       10:    4:add r2 r2 r1",
            "       10:    5:sub r1 r1 #1",
            "       10:    6:ifnz r1 @8",
            "        1:    7:emit r2",
            "        1:    8:return",
            "    #####:    9:emit r1",
        ])
        steps = r.trace_steps()
        self.assertEqual(len(steps), 34)
        self.assertEqual(steps[:6], [
            "1 @0 2: ld r1 #10 ; r1=10",
            "2 @4 3: ld r2 #0 ; r2=0",
            "3 @8 4: add r2 r2 r1 ; r2=10",
            "4 @12 5: sub r1 r1 #1 ; r1=9",
            "5 @16 6: ifnz r1 @8 ; pc=@8",
            "6 @8 4: add r2 r2 r1 ; r2=19",
        ])
        self.assertEqual(steps[-3:], ["32 @16 6: ifnz r1 @8", "33 @20 7: emit r2 ; out=55",
                                      "34 @24 8: return"])

    def test_counts_agree_and_the_step_limit_is_exact(self):
        for args in ([], ["-repl", "3"], ["--max-steps", "17"], ["-A", "B", "-test", "400"]):
            with self.subTest(args=args):
                r = Run(prog("init @0", "ld r1 #4", "rand r3", "sub r1 r1 #1", "push r1",
                             "pop r2", "ifnz r1 @4", "emit r3", "return")
                        if "-test" not in args else prog("rand f1", "emit f1"), *args)
                rep = r.report
                self.assertEqual(rep["steps"], sum(rep["opcodes"].values()))
                self.assertEqual(rep["steps"], sum(rep["lines"].values()))
                self.assertEqual(rep["steps"], len(r.trace_steps()))
                if "--max-steps" in args:
                    self.assertEqual((rep["steps"], rep["stopped_by"], r.status), (17, "step limit", 3))

    def test_replications_with_rand(self):
        r = Run(prog("init @0", "rand f1", "emit f1", "return"), "-repl", "3", "-s", "7")
        rep = r.report
        self.assertEqual((rep["replications"], rep["steps"]), (3, 9))
        self.assertEqual(rep["opcodes"], {"rand": 3, "emit": 3, "return": 3})
        trace = r.text("trace").splitlines()
        self.assertEqual([line.split(" ")[0] for line in trace],
                         ["1", "2", "3", "#", "4", "5", "6", "#", "7", "8", "9"])
        self.assertEqual(trace[3], "# replication 2")
        self.assertEqual(trace[7], "# replication 3")
        last = float(trace[9].split("out=")[1])
        self.assertAlmostEqual(last, rep["registers"]["f1"], places=5)
        self.assertTrue(trace[1].startswith("2 @4 3: emit f1 ; out=0."))

    def test_the_return_that_test_appends(self):
        r = Run(prog("ld r1 #2", "emit r1"), "-test", "16")
        rep = r.report
        self.assertEqual(rep["lines"], {"1": 1, "2": 2})
        self.assertEqual(rep["opcodes"]["return"], 1)
        self.assertEqual(r.trace_steps()[-1], "3 @24 2: return")

    def test_architecture_b_shows_both_views_of_a_shared_cell(self):
        r = Run(prog("init @0", "ld f3 #0.1", "ld r4 #-7", "div f5 f3 f0", "chs f6 f5",
                     "st f3 @400", "st r4 @404", "return"), "-A", "B")
        regs = r.report["registers"]
        self.assertEqual(regs["f3"], 0.1)
        self.assertEqual(regs["r3"], r.report["memory"]["@400"])  # the low half of 0.1
        self.assertEqual((regs["f5"], regs["f6"]), ("inf", "-inf"))
        self.assertEqual(regs["r4"], -7)
        self.assertEqual(r.report["memory"]["@404"], -7)
        self.assertIn("5 @16 6: st f3 @400 ; [@400]=0.1", r.trace_steps())


class StoppedBy(unittest.TestCase):
    def test_each_way_a_run_ends(self):
        stopped = {
            "return": (LOOP, [], 0, None),
            "none": (LOOP, ["-repl", "0"], 0, None),
            "read error": (prog("init @0", "ld r99 #1"), [], 1, 2),
            "runtime error": (prog("init @0", "div r1 r1 r2", "return"), [], 2, 2),
            "no instruction": (prog("init @0", "ld r1 #1"), [], 1, 2),
            "step limit": (LOOP, ["--max-steps", "5"], 3, 4),
            "output limit": (LOOP, ["--max-output", "3"], 3, 7),
        }
        for stop, (program, args, status, line) in stopped.items():
            with self.subTest(stop=stop):
                r = Run(program, *args)
                self.assertEqual(r.status, status)
                self.assertEqual((r.report["stopped_by"], r.report["status"]), (stop, status))
                if status == 0:
                    self.assertIsNone(r.report["error"])
                else:
                    self.assertEqual(r.report["error"]["line"], line)
                    self.assertEqual(r.report["error"]["message"] + "\n",
                                     r.stderr.rstrip("\n") + "\n")

    def test_a_jump_to_nowhere_names_the_line_that_went_there(self):
        for program, line in [
            (prog("init @0", "ld r1 #1", "emit r1"), 3),           # runs off the end
            (prog("init @0", "ld r1 #100", "jump @0(r1)", "return"), 3),
            (prog("init @0", "ld ra #8132", "mv pc ra", "return"), 3),
            (prog("init @0", "ld r1 #8132", "push r1", "pop pc", "return"), 4),
            (prog("init @0", "ld r1 #0", "ifz r1 @12"), 3),        # to the end's address
            (prog("init @0"), None),                                # no instruction at all
        ]:
            for args in ([], ["--max-steps", "100"]):
                with self.subTest(program=program, args=args):
                    r = Run(program, *args)
                    self.assertEqual((r.status, r.report["stopped_by"]), (1, "no instruction"))
                    self.assertEqual(r.report["error"]["line"], line)
                    self.assertTrue(r.stderr.startswith("::run mem->getcode(pc) returned nullptr"))

    def test_a_syntax_error_names_its_statement(self):
        r = Run(prog("init @0", "add r1 r2"))
        self.assertEqual(r.report["stopped_by"], "read error")
        self.assertEqual(r.report["error"],
                         {"line": 2, "message": "syntax error on line 3 token type eol"})

    def test_a_read_error_of_status_2(self):
        with tempfile.TemporaryDirectory() as d:
            report = os.path.join(d, "r")
            p = subprocess.run([os.path.join(BIN, "tarvo"), "--report", report, d],
                               capture_output=True, text=True)
            with open(report) as f:
                rep = json.load(f)
        self.assertEqual((p.returncode, rep["status"], rep["stopped_by"]), (2, 2, "read error"))

    def test_a_write_error(self):
        with tempfile.TemporaryDirectory() as d:
            report = os.path.join(d, "r")
            with open(os.path.join(d, "p.s"), "w") as f:
                f.write(LOOP)
            with open("/dev/full", "w") as full:
                p = subprocess.run([os.path.join(BIN, "tarvo"), "--report", report, "p.s"],
                                   cwd=d, stdout=full, stderr=subprocess.PIPE, text=True)
            with open(report) as f:
                rep = json.load(f)
        self.assertEqual((p.returncode, rep["stopped_by"]), (2, "write error"))
        self.assertEqual(rep["error"]["message"], "stdout: No space left on device")


class Check(unittest.TestCase):
    def warnings(self, program, *args):
        r = Run(program, "--check", *args, files=())
        self.assertEqual(r.status, 0, r.stderr)
        return r.stderr.replace(r.path, "P")

    def test_each_check_warns_once_at_its_line(self):
        self.assertEqual(self.warnings(prog(
            "data @400 #5",
            "init @0",
            "add r1 r1 #1",     # @0: r1 read first
            "ld f1 #1.5",
            "add f2 f1 f3",     # f3 read, f1 written
            "ld r2 @400",       # placed by data
            "ld r3 @404",       # @16: never placed
            "ld r9 #8000",
            "mv sp r9",
            "pop r4",           # @28: never pushed
            "ld r5 #8",
            "ifnz r6 @0(r5)",   # a branch condition
            "emit r7",          # an emit operand
            "jump @48(r8)",     # @44: an address base
            "return")),
            "P:3: warning: r1 is read before it is written\n"
            "P:5: warning: f3 is read before it is written\n"
            "P:7: warning: memory at @404 is read before it is written\n"
            "P:10: warning: memory at @8000 is read before it is written\n"
            "P:12: warning: r6 is read before it is written\n"
            "P:13: warning: r7 is read before it is written\n"
            "P:14: warning: r8 is read before it is written\n")

    def test_a_clean_program_gives_none(self):
        self.assertEqual(self.warnings(prog(
            "data @400 :ab:", "init @0", "ld r1 #3", "st r1 @404", "ld r2 @404", "ld r3 @400",
            "push r2", "pop r4", "ld f1 #1.0", "add f2 f1 f1", "emit f2", "return")), "")

    def test_writes_count_per_replication_and_for_both_views(self):
        # ifz jumps over "ld r2" in some replications; r3 is f3's cell.
        self.assertEqual(self.warnings(prog(
            "init @0", "rand r1", "ifz r1 @12", "ld r2 #1", "emit r2", "ld f3 #2.0",
            "mv r4 r3", "return"), "-A", "B", "-repl", "20", "-s", "3"),
            "P:5: warning: r2 is read before it is written\n")


class Files(unittest.TestCase):
    def test_links_and_devices_stay_what_they_are(self):
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "target")
            open(target, "w").close()
            link = os.path.join(d, "link")
            os.symlink(target, link)
            with open(os.path.join(d, "p.s"), "w") as f:
                f.write(LOOP)
            p = subprocess.run([os.path.join(BIN, "tarvo"), "--report", link, "--trace",
                                "/dev/null", "--profile", "-", "p.s"],
                               cwd=d, capture_output=True, text=True)
            self.assertEqual(p.returncode, 0)
            self.assertTrue(os.path.islink(link))
            with open(target) as f:
                self.assertEqual(json.load(f)["steps"], 34)
            self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
            self.assertIn("       10:    4:add r2 r2 r1\n", p.stderr)

    def test_a_file_that_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as d:
            for args, status, message in [
                (["--report", d], 1, f"tarvo: cannot write '{d}': Is a directory\n"),
                (["--trace", "/no/such/dir/t"], 1,
                 "tarvo: cannot write '/no/such/dir/t': No such file or directory\n"),
                (["--profile", "/dev/full"], 2,
                 "tarvo: cannot write '/dev/full': No space left on device\n"),
            ]:
                with self.subTest(args=args):
                    p = subprocess.run([os.path.join(BIN, "tarvo")] + args + ["missing.s"]
                                       if status == 1 else
                                       [os.path.join(BIN, "tarvo")] + args + ["-"],
                                       input=LOOP, capture_output=True, text=True, cwd=d)
                    self.assertEqual((p.returncode, p.stderr), (status, message))


# Emits 1 for ever.
ENDLESS = prog("init @0", "ld r1 #1", "emit r1", "jump @4")


class Outputs(unittest.TestCase):
    """Output files that are the input, or one another, and pipes."""

    def tarvo(self, d, args, **kw):
        return subprocess.run([os.path.join(BIN, "tarvo")] + args, cwd=d, capture_output=True,
                              text=True, timeout=10, **kw)

    def test_a_file_that_is_the_input_or_another_output_is_refused(self):
        for args, stdin, message in [
            (["--report", "p.s", "p.s"], None, "--report 'p.s' is the input file"),
            (["--trace", "p.s", "p.s"], None, "--trace 'p.s' is the input file"),
            (["--profile", "link", "p.s"], None, "--profile 'link' is the input file"),
            (["--report", "x", "--profile", "x", "p.s"], None,
             "--report and --profile name the same file 'x'"),
            (["--profile", "x", "--trace", "./x", "p.s"], None,
             "--profile and --trace name the same file './x'"),
            (["--report", "old", "--trace", "sub/../old", "p.s"], None,
             "--report and --trace name the same file 'sub/../old'"),
            (["--trace", "p.s", "--report", "x", "--profile", "x", "p.s"], None,
             "--trace 'p.s' is the input file"),
            (["--profile", "x", "--report", "x", "--trace", "p.s", "p.s"], None,
             "--profile and --report name the same file 'x'"),
        ]:
            with self.subTest(args=args, stdin=stdin):
                self.refused(args, stdin, message)

    def test_standard_input_counts_as_the_input_file(self):
        for args, message in [
            (["--report", "p.s"], "--report 'p.s' is the input file"),
            (["--trace", "sub/../p.s", "-"], "--trace 'sub/../p.s' is the input file"),
        ]:
            with self.subTest(args=args):
                self.refused(args, "p.s", message)

    def refused(self, args, stdin, message):
        """tarvo refuses, the program and the other files left as they were."""
        with tempfile.TemporaryDirectory() as d:
            for name, text in (("p.s", LOOP), ("old", "kept\n")):
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            os.mkdir(os.path.join(d, "sub"))
            os.symlink("p.s", os.path.join(d, "link"))
            with open(os.path.join(d, stdin or os.devnull)) as f:
                p = self.tarvo(d, args, stdin=f)
            self.assertEqual((p.returncode, p.stdout, p.stderr), (1, "", f"tarvo: {message}\n"))
            with open(os.path.join(d, "p.s")) as f:
                self.assertEqual(f.read(), LOOP)
            with open(os.path.join(d, "old")) as f:
                self.assertEqual(f.read(), "kept\n")
            self.assertFalse(os.path.exists(os.path.join(d, "x")))

    def test_standard_error_devices_and_pipes_are_not_compared(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "p.s"), "w") as f:
                f.write(LOOP)
            for args in (["--report", "-", "--profile", "-"],
                         ["--report", "/dev/stderr", "--profile", "/dev/stderr"],
                         ["--trace", "/dev/null", "--report", "/dev/null"],
                         ["--report", "/dev/fd/2", "--trace", "/proc/self/fd/2"]):
                with self.subTest(args=args):
                    with open(os.path.join(d, "err"), "w+") as err:
                        p = subprocess.run([os.path.join(BIN, "tarvo")] + args + ["p.s"], cwd=d,
                                           stdout=subprocess.PIPE, stderr=err, text=True)
                        err.seek(0)
                        self.assertEqual((p.returncode, p.stdout), (0, "OUTPUT 55\n"), err.read())
            # The program from a pipe is no file to compare.
            p = self.tarvo(d, ["--report", "r.json"], input=LOOP)
            self.assertEqual(p.returncode, 0)

    def closed_pipe(self, d, args):
        """tarvo's status and standard error when its output's reader goes."""
        with open(os.path.join(d, "e.s"), "w") as f:
            f.write(ENDLESS)
        p = subprocess.Popen([os.path.join(BIN, "tarvo")] + args + ["--max-steps", "10000000", "e.s"],
                             cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(p.stdout.read(10), b"OUTPUT 1\nO")
        p.stdout.close()
        err = p.stderr.read().decode()
        p.stderr.close()
        return p.wait(timeout=10), err

    def test_a_closed_pipe_is_a_write_error_and_the_files_are_written(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(self.closed_pipe(d, ["--report", "r.json", "--profile", "p.txt"]),
                             (2, "stdout: Broken pipe\n"))
            with open(os.path.join(d, "r.json")) as f:
                rep = json.load(f)
            self.assertEqual((rep["status"], rep["stopped_by"]), (2, "write error"))
            self.assertEqual(rep["error"]["message"], "stdout: Broken pipe")
            with open(os.path.join(d, "p.txt")) as f:
                self.assertIn(":    3:emit r1\n", f.read())

    def test_a_plain_run_ends_by_sigpipe(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(self.closed_pipe(d, []), (-13, ""))

    def test_a_fifo_that_no_process_reads(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "p.s"), "w") as f:
                f.write(LOOP)
            os.mkfifo(os.path.join(d, "f"))
            p = self.tarvo(d, ["--report", "r.json", "--trace", "f", "p.s"])
            self.assertEqual((p.returncode, p.stdout, p.stderr),
                             (1, "", "tarvo: cannot write 'f': no process reads it\n"))

    def test_a_fifo_with_a_slow_reader_gets_the_whole_trace(self):
        # The trace fills the pipe before the reader reads: tarvo waits for
        # it, as it does with any pipe.
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "p.s"), "w") as f:
                f.write(prog("init @0", "ld r1 #20000", "sub r1 r1 #1", "ifnz r1 @4", "return"))
            fifo = os.path.join(d, "f")
            os.mkfifo(fifo)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            os.set_blocking(reader, True)
            p = subprocess.Popen([os.path.join(BIN, "tarvo"), "--trace", "f", "p.s"], cwd=d,
                                 stderr=subprocess.PIPE)
            time.sleep(0.5)
            data = b""
            while True:
                chunk = os.read(reader, 1 << 16)
                if chunk:
                    data += chunk
                elif p.poll() is not None:
                    break
                else:
                    time.sleep(0.01)
            os.close(reader)
            err = p.stderr.read()
            p.stderr.close()
            self.assertEqual((p.wait(timeout=10), err), (0, b""))
            lines = data.decode().splitlines()
            self.assertEqual((len(lines), lines[-1]), (40002, "40002 @12 5: return"))


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main()

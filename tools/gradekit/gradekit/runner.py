"""The bounded runner: process groups, the wall-clock limit, output caps.

Each of the toolkit's programs runs in a process group of its own, under a
wall-clock limit, and its outputs are read in bounded memory (Capture, which
the sandbox's steps use too)."""
import os
import selectors
import signal
import subprocess
import threading
import time

from gradekit.errors import Trouble

# What is kept of the streams of a run that are not bounded otherwise
# (messages, and the values of an output that is already bounded), and the
# largest report of tarvo that is read (a program fits in 8192 bytes, so its
# report is far smaller).
STREAM_CAP = 1048576


class Stopped(Exception):
    """Grading was interrupted: the run in progress does not count."""


def kill_group(group, sig=signal.SIGKILL):
    try:
        os.killpg(group, sig)
    except OSError:
        pass


class Capture:
    """What a process writes on its pipes, read as it comes, in bounded
    memory: of each pipe, up to its cap (CAPS by pipe) is KEPT and the rest
    read and dropped; CUT says which were cut. Each pipe is read through
    the selector SEL, and unregistered at its end."""

    def __init__(self, sel, caps):
        self.sel, self.caps = sel, caps
        self.kept = {f: bytearray() for f in caps}
        self.cut = {f: False for f in caps}
        for f in caps:
            os.set_blocking(f.fileno(), False)
            sel.register(f, selectors.EVENT_READ)

    def take(self, f):
        """Reads what the pipe F holds now."""
        try:
            data = os.read(f.fileno(), 65536)
        except BlockingIOError:
            return
        if not data:
            self.sel.unregister(f)
            return
        room = self.caps[f] - len(self.kept[f])
        if len(data) > room:
            self.cut[f] = True
            data = data[:max(room, 0)]
        self.kept[f] += data


class Runs:
    """The process groups of the programs running now: an interrupt stops
    them all at once, and no program starts after it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.groups = set()
        self.stopped = False

    def start(self, argv, cwd, stdin):
        with self.lock:
            if self.stopped:
                raise Stopped()
            # A session, and so a process group, of its own: the wall-clock
            # limit and an interrupt stop the program with all it started,
            # and a signal meant for gradekit's group does not reach it.
            p = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
            self.groups.add(p.pid)
            return p

    def kill(self, p):
        with self.lock:
            if p.pid in self.groups:
                kill_group(p.pid)

    def reap(self, p):
        """The status of P, which has ended but is not reaped yet: its group
        is forgotten before its process id can be used again."""
        with self.lock:
            self.groups.discard(p.pid)
        return p.wait()

    def stop(self):
        with self.lock:
            self.stopped = True
            for group in self.groups:
                kill_group(group)


class Runner:
    """Runs the toolkit's PROGRAMS (their paths by name)."""

    def __init__(self, programs):
        self.programs = programs
        self.runs = Runs()

    def stop(self):
        """Stops every run now, and every run asked for later."""
        self.runs.stop()

    def run(self, prog, args, limit, stdin=None, cwd=None, out_cap=STREAM_CAP):
        """Runs one of the toolkit's programs under the wall-clock limit:
        (status, stdout, stderr), status None when the limit stopped it.
        Standard output is kept up to OUT_CAP bytes, standard error up to
        STREAM_CAP; the rest is read and dropped."""
        runs = self.runs
        try:
            p = runs.start([self.programs[prog]] + args, cwd,
                           subprocess.PIPE if stdin else subprocess.DEVNULL)
        except OSError as e:
            raise Trouble("cannot run %s: %s" % (self.programs[prog], e.strerror)) from None
        deadline = time.monotonic() + limit
        timed_out = False
        with selectors.DefaultSelector() as sel:
            capture = Capture(sel, {p.stdout: out_cap, p.stderr: STREAM_CAP})
            if stdin:
                pending = memoryview(stdin)
                os.set_blocking(p.stdin.fileno(), False)
                sel.register(p.stdin, selectors.EVENT_WRITE)
            try:
                while sel.get_map():
                    left = deadline - time.monotonic()
                    if left <= 0:
                        timed_out = True
                        runs.kill(p)
                        break
                    for key, _ in sel.select(min(left, 3600)):
                        f = key.fileobj
                        if f is p.stdin:
                            try:
                                pending = pending[os.write(f.fileno(), pending[:65536]):]
                            except BlockingIOError:
                                continue
                            except BrokenPipeError:
                                pending = pending[:0]
                            if not pending:
                                sel.unregister(f)
                                f.close()
                            continue
                        capture.take(f)
            finally:
                for f in (p.stdin, p.stdout, p.stderr):
                    if f is not None and not f.closed:
                        f.close()
        # Its output is closed; it ends now, or the limit ends it.
        delay = 0.001
        while os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is None:
            if not timed_out and time.monotonic() >= deadline:
                timed_out = True
                runs.kill(p)
            time.sleep(delay)
            delay = min(delay * 2, 0.05)
        status = runs.reap(p)
        if runs.stopped:
            raise Stopped()
        return (None if timed_out else status, bytes(capture.kept[p.stdout]),
                bytes(capture.kept[p.stderr]))

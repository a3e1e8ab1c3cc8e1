"""The progress line: how far a grading of many is, on standard error."""
import sys
import threading
import time


class Progress:
    """One line on standard error that says how far grading is."""

    def __init__(self, total, enabled, terminal):
        self.total, self.enabled, self.terminal = total, enabled, terminal
        self.done = self.failing = 0
        self.start = time.monotonic()
        self.lock = threading.Lock()

    def update(self, failed):
        with self.lock:
            self.done += 1
            self.failing += failed
            if not self.enabled:
                return
            line = "graded %d of %d submissions, %d with failures" % (
                self.done, self.total, self.failing)
            if self.done < self.total:
                left = (time.monotonic() - self.start) / self.done * (self.total - self.done)
                line += ", about %s left" % duration(left)
            if self.terminal:
                sys.stderr.write("\r" + line + "\x1b[K")
            else:
                sys.stderr.write(line + "\n")
            sys.stderr.flush()

    def note(self, message):
        """A line of gradekit's on standard error, as grading goes on: on a
        terminal, the progress line is erased first and written again on
        the next update."""
        with self.lock:
            if self.enabled and self.terminal and self.done:
                sys.stderr.write("\r\x1b[K")
            sys.stderr.write("gradekit: %s\n" % message)
            sys.stderr.flush()

    def finish(self):
        if self.enabled and self.terminal and self.done:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()
        self.enabled = False


def duration(seconds):
    """A time left as the progress line says it: 5 s, 3 min, 1.5 h."""
    if seconds < 90:
        return "%d s" % max(1, round(seconds))
    if seconds < 90 * 60:
        return "%d min" % round(seconds / 60)
    return "%.1f h" % (seconds / 3600)

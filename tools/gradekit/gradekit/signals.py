"""Signals: SIGINT, SIGTERM and SIGHUP end grading once, and cleanly."""
import signal

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Interrupted(Exception):
    """A signal ended grading; rows holds those of the submissions that
    finished."""

    def __init__(self, signum, rows=None):
        super().__init__(signum)
        self.signum, self.rows = signum, rows
        self.reported = False


def interrupt(signum, frame):
    # Handled once: a second signal ends gradekit as it would without it,
    # also while the outputs of the first are written.
    for s in SIGNALS:
        signal.signal(s, signal.SIG_DFL)
    raise Interrupted(signum)


def catch():
    """From now on, each of SIGNALS raises Interrupted, unless gradekit was
    started with it ignored (nohup)."""
    for s in SIGNALS:
        if signal.getsignal(s) is not signal.SIG_IGN:
            signal.signal(s, interrupt)

"""Options: as the parser takes them and the help shows them; their values."""
import argparse
import re

from gradekit.reference import MAX_LIMIT

# Where the help of an option starts on its line.
HELP_COLUMN = 20


class Option:
    """An option as the parser takes it (FLAGS and the parser's keywords)
    and as the help shows it (METAVAR and the lines of its help)."""

    def __init__(self, flags, metavar, help, **parser):
        self.flags, self.metavar, self.help, self.parser = flags, metavar, help, parser

    def help_lines(self):
        """The option's lines of the help: its help beside it when that
        leaves room, else below it."""
        head = " " + ", ".join(self.flags) + (" " + self.metavar if self.metavar else "")
        indent = " " * HELP_COLUMN
        if len(head) < HELP_COLUMN:
            return [head.ljust(HELP_COLUMN) + self.help[0]] + [indent + h for h in self.help[1:]]
        return [head] + [indent + h for h in self.help]

    def add_to(self, parser):
        parser.add_argument(*self.flags, **self.parser)


def positive_int(s):
    if not re.fullmatch(r"[0-9]+", s) or int(s) == 0:
        raise argparse.ArgumentTypeError("must be a positive number: '%s'" % s)
    return int(s)


def tarvo_limit(s):
    """A limit that gradekit passes to tarvo: one that tarvo takes."""
    n = positive_int(s)
    if n > MAX_LIMIT:
        raise argparse.ArgumentTypeError("must be at most %d, as tarvo takes it: '%s'" % (
            MAX_LIMIT, s))
    return n


def sandbox_kind(s):
    # The sandbox only when asked for: the help needs none of it.
    from gradekit.sandbox import SANDBOX_KINDS
    if s not in SANDBOX_KINDS:
        raise argparse.ArgumentTypeError("must be %s: '%s'" % (" or ".join(SANDBOX_KINDS), s))
    return s


def positive_seconds(s):
    try:
        x = float(s)
    except ValueError:
        x = 0
    if not x > 0 or x == float("inf"):
        raise argparse.ArgumentTypeError("must be a positive number of seconds: '%s'" % s)
    return x

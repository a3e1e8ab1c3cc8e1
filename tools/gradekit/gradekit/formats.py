"""The output formats, one row each, and the writing of a run's outputs."""
import importlib
import sys

from gradekit import table
from gradekit.errors import Trouble
from gradekit.options import HELP_COLUMN, Option, positive_int
from gradekit.output import write_stdout
from gradekit.rows import by_submission, grader_errors, status_of


class Format:
    """An output format: its option, the option's metavar and help; the
    module of gradekit that writes it, whose write(rows, path, settings,
    args) writes the rows of a run to PATH; whether PATH may be - (standard
    output); whether it holds the rows of one submission only; and the
    options of its own, which the help shows below it."""

    def __init__(self, option, help, module, stdout=True, one_submission=False, options=(),
                 metavar="FILE"):
        self.option, self.metavar, self.module = option, metavar, module
        self.stdout, self.one_submission = stdout, one_submission
        self.dest = option.lstrip("-").replace("-", "_")
        self.options = (Option((option,), metavar, help),) + tuple(options)

    def path(self, args):
        """The file that the command line ARGS name for this format, or None."""
        return getattr(args, self.dest)

    def check_count(self, count):
        """A format of one submission cannot hold the rows of COUNT."""
        if self.one_submission and count != 1:
            raise Trouble("%s writes the results of one submission, not %d" % (self.option, count))

    def write(self, rows, path, settings, args):
        importlib.import_module("gradekit." + self.module).write(rows, path, settings, args)


# The output formats, in the order of the help and of their writing. The
# writer of each is imported only when it writes.
FORMATS = (
    Format("--csv", ("write every row, reasons whole, as CSV",), "rows"),
    Format("--gradebook", ("write the gradebook: a row per submission, points by test",),
           "gradebook"),
    Format("--junit", ("write JUnit XML: a testsuite per submission",), "junit"),
    Format("--gradescope", ("write the results.json of one submission",), "results_json",
           one_submission=True,
           options=(Option(("--output-size",), "BYTES",
                           ("longest output of a test in results.json (default 10240)",),
                           type=positive_int, default=10240),)),
    Format("--html", ("write the class report: a page with charts and the table",),
           "html_report"),
)
# What the help says of them all, after the last.
FORMATS_NOTE = ("(FILE - is standard output; the table then goes to", "standard error)")


def help_lines():
    """The lines of the help that show the formats and their options."""
    lines = [line for f in FORMATS for option in f.options for line in option.help_lines()]
    return lines + [" " * HELP_COLUMN + line for line in FORMATS_NOTE]


def add_options(parser):
    """Adds every format's options to the argument PARSER."""
    for f in FORMATS:
        for option in f.options:
            option.add_to(parser)


def to_stdout(args):
    """The options of the formats that the command line ARGS send to
    standard output."""
    return [f.option for f in FORMATS if f.path(args) == "-"]


def stdout_problem(args):
    """Why the formats of ARGS cannot go where they are asked to, or None."""
    for f in FORMATS:
        if f.path(args) == "-" and not f.stdout:
            return "%s needs a file: it cannot go to standard output" % f.option
    both = to_stdout(args)
    if len(both) > 1:
        return "%s and %s both go to standard output" % tuple(both[:2])
    return None


def check_submissions(args, count):
    """Every format that ARGS ask for can hold the rows of COUNT submissions."""
    for f in FORMATS:
        if f.path(args):
            f.check_count(count)


def write_outputs(rows, args, settings, with_table=True):
    """Every output file, then the table: on standard error when an output
    went to standard output. A file that cannot be written does not keep
    the others or the table from being written; the trouble comes after."""
    problems = []
    for f in FORMATS:
        path = f.path(args)
        if path:
            try:
                f.check_count(len(by_submission(rows)))
                f.write(rows, path, settings, args)
            except Trouble as e:
                problems += e.args
    if with_table:
        try:
            write_stdout(lambda out: table.write(rows, out),
                         stream="stderr" if to_stdout(args) else "stdout")
        except Trouble as e:
            problems += e.args
    if problems:
        raise Trouble(*problems)


def finish(rows, args, settings, with_table=True):
    """Writes the outputs and says what grader errors there were, then,
    with --compare, how the rows of a whole run differ from the earlier
    ones: the run's exit status."""
    write_outputs(rows, args, settings, with_table)
    messages = grader_errors(rows)
    if getattr(args, "compared", None) is not None and not getattr(args, "incomplete", None):
        from gradekit.compare import changes
        old, by_verdict = args.compared
        messages += changes(old, rows, by_result=not by_verdict)
    for message in messages:
        sys.stderr.write("gradekit: %s\n" % message)
    return status_of(rows)

"""The command line: its options, usage and help, and main."""
import argparse
import os
import shutil
import sys

from gradekit import formats
from gradekit.errors import EXIT_PASS, EXIT_TROUBLE, Trouble
from gradekit.options import Option, positive_int, positive_seconds, sandbox_kind, tarvo_limit

PROGRAMS = ("tarvo", "fendra", "vostel", "kelvast", "dolvek")


def cpus():
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 4


# The options, in the order of the help and of the parser: those of the
# grading, the output formats' (formats.FORMATS), then those of the run.
GRADING_OPTIONS = (
    Option(("-j",), "JOBS", ("grade up to JOBS submissions at the same time (default: CPUs)",),
           dest="jobs", type=positive_int, default=cpus()),
    Option(("-t",), "SECONDS", ("wall-clock limit of one program run, a safety net",
                                "(default 10)"), dest="limit", type=positive_seconds),
    Option(("--max-steps",), "N", ("step limit of one tarvo run (default 100000000)",),
           type=tarvo_limit),
    Option(("--max-output",), "BYTES", ("output limit of one tarvo run (default 1048576)",),
           type=tarvo_limit),
    Option(("-b",), "BINDIR", ("take tarvo, fendra, vostel, kelvast and dolvek from BINDIR",
                               "(default: beside gradekit, else from PATH)"), dest="bindir"),
    Option(("-r",), "REFDIR", ("reference folder (default: reference)",), dest="ref"),
    Option(("--roster",), "FILE", ("the class, a name a line: grade the folders of",
                                   "submissions/; a name with no folder there gets rows of",
                                   "no submission")),
    Option(("--sandbox",), "KIND", ("where the students' compilers of [compile] run:",
                                    "bubblewrap or none, over the setting sandbox"),
           type=sandbox_kind),
    Option(("-o",), "OUTDIR", ("keep every run's output, errors and diff in OUTDIR/SUBMISSION/",
                               "for the students (hidden tests leave nothing there), and",
                               "the rows of the run in OUTDIR/.gradekit/rows.csv"),
           dest="outdir"),
    Option(("--rows",), "FILE",
           ("write each submission's rows to FILE as soon as it is graded",)),
    Option(("--resume",), None, ("grade only the submissions that the rows file (--rows or",
                                 "-o) does not hold yet, then write every output from all",
                                 "its rows"), action="store_true"),
)
RUN_OPTIONS = (
    Option(("--progress",), None, ("show progress on standard error even when it is not a",
                                   "terminal"), action="store_true"),
    Option(("--one",), "SUBMISSION",
           ("grade one submission and write its rows as CSV on standard",
            "output (or to --csv FILE): what each job of a distributed",
            "run does")),
    Option(("--list",), None, ("write the submission folders that would be graded, one a",
                               "line: the list of a distributed run"), action="store_true"),
    Option(("--merge",), "ROWS...",
           ("read the rows that --one jobs wrote and print the table",
            "and outputs of the whole run (the tests' settings from the",
            "reference folder, when there is one)"), action="store_true"),
    Option(("--expect",), "SUBMISSION...",
           ("with --merge: the submissions that must have rows",
            "(folders or names), so that a job that failed is reported"),
           nargs="+", action="extend"),
    Option(("--expect-from",), "FILE",
           ("with --merge: the same, one a line (what --list writes)",), action="append"),
    Option(("--compare",), "FILE",
           ("after grading or merging, say on standard error which rows",
            "changed since FILE, the CSV of an earlier run",)),
)
# Last in the help, first in the parser, whose messages list the options
# that an abbreviation could mean in the order they were added.
HELP = Option(("-h", "--help"), None, ("this text",), action="help")


def wrapped(words, first, indent, width=79):
    """WORDS on lines of at most WIDTH, the first after FIRST, the others
    after INDENT."""
    lines = [first + words[0]]
    for word in words[1:]:
        if len(lines[-1]) + 1 + len(word) > width:
            lines.append(indent + word)
        else:
            lines[-1] += " " + word
    return "".join(line + "\n" for line in lines)


def usage():
    """The usage text, which a usage error prints before its message."""
    return ("usage: gradekit [options] [SUBMISSION...]\n"
            "       gradekit [options] --roster FILE\n"
            "       gradekit [options] --one SUBMISSION\n"
            "       gradekit --list [--roster FILE | SUBMISSION...]\n" +
            wrapped(["[%s %s]" % (f.option, f.metavar) for f in formats.FORMATS] +
                    ["[--compare FILE]",
                     "[--expect SUBMISSION... | --expect-from FILE | --roster FILE]",
                     "--merge ROWS..."],
                    "       gradekit ", " " * 16))


def help_text():
    """What --help prints: the usage, then every option."""
    options = ([line for o in GRADING_OPTIONS for line in o.help_lines()] +
               formats.help_lines() +
               [line for o in RUN_OPTIONS + (HELP,) for line in o.help_lines()])
    return usage() + """
Grades each SUBMISSION folder (default: every folder in submissions/ but
hidden ones and __MACOSX) against the tests of the reference folder and
prints one row per submission and test, each with its verdict, then a
summary line. A test's settings in reference/gradekit.toml win over these
options, which win over its [defaults].

""" + "".join(line + "\n" for line in options) + """
Exit status: 0 when every test passed, 1 when a test failed, 2 when grading
itself went wrong (a usage error, a bad setting, a missing program, a
sandbox that cannot start, a grader error, a job that did not finish, an
output that could not be written), 128 and the signal's number when
interrupted (130 for Ctrl-C).
"""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write(usage())
        sys.stderr.write("gradekit: %s\n" % message)
        sys.exit(EXIT_TROUBLE)

    def format_help(self):
        return help_text()


def parse_args(argv):
    p = Parser(prog="gradekit", add_help=False)
    HELP.add_to(p)
    for option in GRADING_OPTIONS:
        option.add_to(p)
    formats.add_options(p)
    for option in RUN_OPTIONS:
        option.add_to(p)
    p.add_argument("paths", nargs="*")
    # Options and files of rows may come in any order: --merge ROWS...
    # --expect SUBMISSION... as well as the other way round.
    args = p.parse_intermixed_args(argv)
    modes = [m for m, on in (("--one", args.one), ("--list", args.list),
                             ("--merge", args.merge)) if on]
    if len(modes) > 1:
        p.error("%s and %s do not go together" % tuple(modes[:2]))
    expecting = args.expect is not None or args.expect_from is not None
    if expecting and not args.merge:
        p.error("--expect and --expect-from go with --merge")
    if args.roster is not None:
        if args.one:
            p.error("--one and --roster do not go together")
        if expecting:
            p.error("--roster and %s do not go together" % (
                "--expect" if args.expect is not None else "--expect-from"))
        if args.paths and not args.merge:
            p.error("--roster grades the class in submissions/: '%s' is one too many"
                    % args.paths[0])
    if args.merge and not args.paths and not expecting and args.roster is None:
        p.error("--merge needs files of rows")
    if args.one and args.paths:
        p.error("--one grades one submission: '%s' is one too many" % args.paths[0])
    if args.compare is not None:
        if args.compare == "-":
            p.error("--compare needs a file, which it reads twice: not standard input")
        if args.one or args.list:
            p.error("--compare goes with a grading or a merge, not with %s" % modes[0])
    for option, on in (("--rows", args.rows is not None), ("--resume", args.resume)):
        if on and modes:
            p.error("%s goes with a grading of many on this machine, not with %s" % (
                option, modes[0]))
    if args.rows == "-":
        p.error("--rows needs a file, which --resume can read again")
    if args.resume and args.rows is None and args.outdir is None:
        p.error("--resume continues the rows file of --rows FILE or -o OUTDIR: give one")
    # The rows of --one go to standard output unless --csv names a file.
    if args.one and not args.csv:
        args.csv = "-"
    problem = formats.stdout_problem(args)
    if problem:
        p.error(problem)
    return args


def own_folder():
    """The folder of the gradekit that runs: of its zip application, or of
    the file that Python was given to run."""
    archive = getattr(__loader__, "archive", None)
    return os.path.dirname(os.path.abspath(archive or sys.argv[0]))


def find_programs(bindir):
    """The paths of the toolkit's programs, by name: in BINDIR, else beside
    gradekit, else from PATH."""
    here = own_folder()
    programs = {}
    for prog in PROGRAMS:
        if bindir is not None:
            path = os.path.join(bindir, prog)
        elif os.access(os.path.join(here, prog), os.X_OK):
            path = os.path.join(here, prog)
        else:
            path = shutil.which(prog)
        if not path or not os.path.isfile(path) or not os.access(path, os.X_OK):
            raise Trouble("cannot find the program %s%s" % (
                prog, " in " + bindir if bindir is not None else ""))
        programs[prog] = os.path.abspath(path)
    return programs


def main(argv):
    """Does what the command line ARGV asks: the exit status."""
    args = parse_args(argv)
    # What grading needs is imported only now: --help and a usage error
    # need none of it.
    from gradekit import compare, merge, pool, roster, submissions
    from gradekit.kept import outdir_problem
    from gradekit.output import write_stdout
    from gradekit.reference import read_reference, test_settings
    options = {"max_steps": args.max_steps, "max_output": args.max_output,
               "time_limit": args.limit}
    shown_ref = args.ref if args.ref is not None else "reference"
    # The rows of the earlier run, read before anything is graded.
    if args.compare is not None:
        args.compared = compare.read_old(args.compare)
    if args.merge:
        rows, absent = merge.merged_rows(args)
        # The tests' settings that outputs show (visibility, max_ratio), from
        # the reference folder of the run, when there is one.
        tests = None
        if args.ref is not None or os.path.isdir(shown_ref):
            tests = read_reference(os.path.abspath(shown_ref), shown_ref, options)
        if absent:
            rows = merge.with_absent(rows, absent, tests)
        return formats.finish(rows, args, test_settings(tests) if tests else {})
    if args.list:
        # What the jobs grade, with the -o they will be given.
        if args.roster is not None:
            _, folders, absent = roster.class_of(args.roster, args.outdir)
        else:
            folders, absent = submissions.submissions_of(args.paths, args.outdir), []
        if args.outdir is not None:
            problem = outdir_problem(args.outdir, os.path.abspath(shown_ref), folders,
                                     absent=absent)
            if problem:
                raise Trouble(problem)
        write_stdout(lambda f: f.write(submissions.listed(folders)), binary=True)
        return EXIT_PASS
    programs = find_programs(args.bindir)
    ref = os.path.abspath(shown_ref)
    tests = read_reference(ref, shown_ref, options)
    return pool.grade(args, programs, ref, shown_ref, tests, test_settings(tests))

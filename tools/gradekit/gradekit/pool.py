"""Grading on this machine: many in a pool of threads, or one (--one).

A grading of many keeps a rows file, when asked for, that --resume continues."""
import concurrent.futures
import os
import sys

from gradekit import formats
from gradekit.errors import Trouble
from gradekit.grader import Grader
from gradekit.journal import Journal, fingerprint
from gradekit.progress import Progress
from gradekit.rows import by_submission, sort_rows
from gradekit.signals import Interrupted
from gradekit.submissions import submissions_of
from gradekit.text import submission_name


def grade_all(grader, folders, jobs, progress, journal=None):
    """The rows of every folder, each submission's written to the journal as
    soon as it is graded. First, once, what each test needs (its reference
    program's steps). An interrupt stops the programs running and ends at
    once, with the rows of the submissions that finished."""
    futures, results = [], {}
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)

    def done(fut):
        # Each step may be done again after an interrupt, to the same end.
        results[fut] = fut.result()
        if journal is not None:
            journal.write(results[fut])

    def graded():
        return [r for fut in futures if fut in results for r in results[fut]]

    try:
        if folders:
            for fut in concurrent.futures.as_completed(
                    [pool.submit(grader.prepare, t) for t in grader.tests]):
                fut.result()
        futures = [pool.submit(grader.grade, f) for f in folders]
        for fut in concurrent.futures.as_completed(futures):
            done(fut)
            progress.update(any(not r.passed for r in results[fut]))
    except Interrupted as e:
        grader.stop()
        pool.shutdown(wait=True, cancel_futures=True)
        for fut in futures:
            if fut.done() and not fut.cancelled() and fut.exception() is None:
                done(fut)
        e.rows = graded()
        raise
    except BaseException:
        grader.stop()
        pool.shutdown(wait=False, cancel_futures=True)
        raise
    pool.shutdown()
    return graded()


def grade(args, programs, ref, shown_ref, tests, settings):
    """Grades the submissions of the command line ARGS: the run's exit
    status."""
    outdir = None
    if args.outdir is not None:
        outdir = os.path.abspath(args.outdir)
        try:
            os.makedirs(outdir, exist_ok=True)
        except OSError as e:
            raise Trouble("cannot create '%s': %s" % (args.outdir, e.strerror)) from None
    grader = Grader(programs, ref, shown_ref, tests, outdir)
    try:
        if args.one:
            return grade_one(grader, args, settings)
        return grade_many(grader, args, tests, settings, programs, ref)
    finally:
        grader.close()


def grade_one(grader, args, settings):
    """--one: a submission graded as a run of one, so that an interrupt ends
    it the same way; a submission not graded whole leaves no rows. Its rows
    go to standard output as CSV, unless --csv names a file."""
    folders = [f for _, f in submissions_of([args.one])]
    rows = grade_all(grader, folders, 1, Progress(1, False, False))
    return formats.finish(rows, args, settings, with_table=False)


def grade_many(grader, args, tests, settings, programs, ref):
    """A grading of many on this machine: the rows file, when asked for,
    gets each submission as soon as it is graded, and --resume grades only
    what it does not hold yet."""
    folders = [f for _, f in submissions_of(args.paths)]
    formats.check_submissions(args, len(folders))
    journal, done = None, []
    run_names = {submission_name(f) for f in folders}
    rows_path = args.rows if args.rows is not None else (
        os.path.join(args.outdir, "rows.csv") if args.outdir is not None else None)
    if rows_path is not None:
        journal = Journal(rows_path, fingerprint(tests, ref, programs))
        done = journal.start(args.resume, tests)
        graded = {r.submission for r in done}
        todo = [f for f in folders if submission_name(f) not in graded]
        if args.resume:
            sys.stderr.write("gradekit: resuming: %d of %d submissions are graded in '%s'\n" % (
                len(folders) - len(todo), len(folders), rows_path))
        folders = todo
    terminal = sys.stderr.isatty()
    progress = Progress(len(folders), terminal or args.progress, terminal)
    try:
        try:
            rows = done + grade_all(grader, folders, args.jobs, progress, journal)
        finally:
            if journal is not None:
                journal.close()
    except Interrupted as e:
        # What finished is not lost: the outputs of those submissions.
        progress.finish()
        rows = sort_rows(done + (e.rows or []))
        args.incomplete = (len(by_submission(rows)), len(run_names | {r.submission for r in done}))
        try:
            formats.write_outputs(rows, args, settings)
        except Trouble as t:
            for message in t.args:
                sys.stderr.write("gradekit: %s\n" % message)
        sys.stderr.write("gradekit: interrupted: the outputs hold the %d of %d submissions"
                         " graded\n" % args.incomplete)
        if journal is not None:
            sys.stderr.write("gradekit: their rows are in '%s': the same command with --resume "
                             "grades the others\n" % rows_path)
        e.reported = True
        raise
    progress.finish()
    return formats.finish(sort_rows(rows), args, settings)

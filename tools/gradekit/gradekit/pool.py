"""Grading on this machine: many in a pool of threads, or one (--one).

A grading of many keeps a rows file, when asked for, that --resume continues."""
import concurrent.futures
import os
import sys

from gradekit import formats, roster
from gradekit.errors import EXIT_TROUBLE, Trouble
from gradekit.grader import Grader
from gradekit.journal import Journal, RunRecord, fingerprint, journal_paths
from gradekit.kept import OWN_FOLDER, KeptFiles, outdir_problem
from gradekit.progress import Progress
from gradekit.reference import compile_settings
from gradekit.rows import by_submission, sort_rows
from gradekit.signals import Interrupted
from gradekit.submissions import submissions_of
from gradekit.text import shown_name, submission_name, text


def grade_all(grader, folders, jobs, progress, journal=None):
    """The rows of every folder, each submission's written to the journal as
    soon as it is graded. First, once, what each test needs (its reference
    program's steps). An interrupt stops the programs running and ends at
    once, with the rows of the submissions that finished. A journal that
    cannot be written ends grading once the submissions under way are
    graded."""
    futures, results = [], {}
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)

    def done(fut):
        # Each step may be done again after an interrupt, to the same end.
        results[fut] = fut.result()
        if journal is not None and journal.failed is None and not journal.write(results[fut]):
            progress.note(journal.failed + "; grading stops after the submissions under way")
            for f in futures:
                f.cancel()

    def graded():
        return [r for fut in futures if fut in results for r in results[fut]]

    try:
        if folders:
            for fut in concurrent.futures.as_completed(
                    [pool.submit(grader.prepare, t) for t in grader.tests]):
                fut.result()
        futures = [pool.submit(grader.grade, f) for f in folders]
        for fut in concurrent.futures.as_completed(futures):
            if fut.cancelled():
                continue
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
    status. What may be refused is refused before anything is written."""
    # With a roster, its names and those of them that have no folder.
    names, absent = None, []
    if args.roster is not None:
        names, folders, absent = roster.class_of(args.roster, args.outdir)
    else:
        folders = submissions_of([args.one] if args.one else args.paths, args.outdir)
    formats.check_submissions(args, len(folders) + len(absent))
    paths = None if args.one else journal_paths(args.rows, args.outdir)
    compiled = compile_settings(tests)
    # The fingerprint and the digests only where an output holds them: the
    # CSV and the rows file.
    stamp = fingerprint(tests, ref, programs, compiled.data(args.sandbox) if compiled
                        else None) if args.csv or paths else ""
    if args.outdir is not None:
        problem = outdir_problem(args.outdir, ref, folders, args.rows, absent)
        if problem:
            raise Trouble(problem)
    journal, done = None, []
    if paths is not None:
        journal = Journal(*paths, stamp)
        record = RunRecord(args.paths, args.outdir, names)
        if args.resume:
            done = journal.resumed(record, tests, {submission_name(f): f for _, f in folders},
                                   {text(name) for name in absent})
    # The sandbox of the students' compilers starts, once, before anything
    # is written, where a submission is left to grade; never unconfined
    # unless asked.
    stage = None
    if compiled is not None:
        from gradekit.compiling import Stage
        graded = {r.submission for r in done}
        left = sum(submission_name(f) not in graded for _, f in folders)
        # As many steps at once as submissions are graded at once.
        stage = Stage(compiled, ref, args.sandbox, 1 if args.one else min(args.jobs, left))
        if left:
            stage.start(shown_ref)
    kept = None
    if args.outdir is not None:
        # gradekit's own folder there also tells later runs that the folder
        # is gradekit's, not a student's.
        own = os.path.join(args.outdir, OWN_FOLDER)
        try:
            os.makedirs(own, exist_ok=True)
        except OSError as e:
            raise Trouble("cannot create '%s': %s" % (shown_name(own), e.strerror)) from None
        kept = KeptFiles(os.path.abspath(args.outdir), args.outdir, None, strict=bool(args.one))
    if journal is not None:
        journal.start(record, done)
    grader = Grader(programs, ref, shown_ref, tests, kept, stamp, stage)
    try:
        if args.one:
            return grade_one(grader, args, settings, folders)
        return grade_many(grader, args, settings, folders, journal, done, absent)
    finally:
        if journal is not None:
            journal.close()
        grader.close()


def grade_one(grader, args, settings, folders):
    """--one: a submission graded as a run of one, so that an interrupt ends
    it the same way; a submission not graded whole, or whose files could not
    all be kept, leaves no rows, so that a merge reports it. Its rows go to
    standard output as CSV, unless --csv names a file."""
    rows = grade_all(grader, [f for _, f in folders], 1, Progress(1, False, False))
    return formats.finish(rows, args, settings, with_table=False)


def grade_many(grader, args, settings, folders, journal, done, absent=()):
    """A grading of many on this machine: the JOURNAL (the rows file),
    when asked for, gets each submission as soon as it is graded; the rows
    DONE, which a resume found in it, are not graded again. The roster's
    students ABSENT from submissions/ get their rows once grading ends,
    never in the rows file, so that a resume grades one whose folder has
    appeared. Files that cannot be kept, or a rows file that cannot be
    written, do not lose the rows graded: they are written, and the status
    is 2."""
    by_name = {submission_name(f): f for _, f in folders}
    graded = {r.submission for r in done}
    todo = [f for _, f in folders if submission_name(f) not in graded]
    if args.resume:
        sys.stderr.write("gradekit: resuming: %d of %d submissions are graded in '%s'\n" % (
            len(folders) - len(todo), len(folders), journal.path))
    terminal = sys.stderr.isatty()
    progress = Progress(len(todo), terminal or args.progress, terminal)
    if grader.kept is not None:
        grader.kept.note = progress.note
    whole = len(by_name) + len(absent)

    def missing():
        return [r for name in absent for r in grader.absent(name)]
    try:
        rows = done + grade_all(grader, todo, args.jobs, progress, journal)
    except Interrupted as e:
        # What finished is not lost: the outputs of those submissions.
        progress.finish()
        rows = sort_rows(done + (e.rows or []) + missing())
        # The class report says it is incomplete.
        args.incomplete = (len(by_submission(rows)), whole)
        try:
            formats.write_outputs(rows, args, settings)
        except Trouble as t:
            for message in t.args:
                sys.stderr.write("gradekit: %s\n" % message)
        sys.stderr.write("gradekit: interrupted: the outputs hold the %d of %d submissions"
                         " graded\n" % args.incomplete)
        if journal is not None:
            sys.stderr.write("gradekit: their rows are in '%s': the same command with --resume "
                             "grades the others\n" % journal.path)
        e.reported = True
        raise
    progress.finish()
    rows = sort_rows(rows + missing())
    stopped = journal is not None and journal.failed is not None
    if stopped:
        args.incomplete = (len(by_submission(rows)), whole)
    try:
        status = formats.finish(rows, args, settings)
    finally:
        if stopped:
            sys.stderr.write("gradekit: the outputs hold the %d of %d submissions graded; once "
                             "'%s' can be written, the same command with --resume grades the "
                             "others\n" % (args.incomplete + (journal.path,)))
    if stopped or (grader.kept is not None and grader.kept.failed is not None):
        status = EXIT_TROUBLE
    return status

"""The files of -o: what each run wrote, kept for the submission's student."""
import os
import shutil
import stat
import threading

from gradekit.errors import Trouble
from gradekit.text import folder_name, shown_name

# gradekit's own folder in the folder of -o: the rows file of a grading of
# many, its run record, and their temporary files.
OWN_FOLDER = ".gradekit"


class Kept:
    """The folder of one submission's kept files, or none: without -o, for
    a hidden test, and once files cannot be kept, a file kept is a file
    dropped."""

    def __init__(self, files=None, name=None):
        self.files, self.name = files, name

    def file(self, name, data):
        """Keeps DATA (bytes) as the file NAME."""
        if self.files is not None:
            self.files.write(self.name, name, data)

    def for_test(self, t):
        """Where test T keeps its files: nowhere for a hidden test."""
        return self if t.visibility != "hidden" else NOWHERE


NOWHERE = Kept()


class KeptFiles:
    """The folder of -o, OUTDIR (SHOWN as given), for every submission of a
    run. Each submission's folder, OUTDIR/NAME, is emptied before its files
    are written, so that none is left of an earlier run. The first file or
    folder that cannot be written ends keeping, for the rest of the run:
    FAILED says why, and NOTE(message) says so once. In a STRICT run (one
    submission, whose job must not end as if it did its work), it is
    trouble at once."""

    def __init__(self, outdir, shown, note, strict=False):
        self.outdir, self.shown, self.note, self.strict = outdir, shown, note, strict
        self.failed = None
        self.lock = threading.Lock()

    def for_submission(self, name):
        """The kept files of the submission NAME, in its folder, empty."""
        folder = os.path.join(self.outdir, name)
        try:
            mode = os.lstat(folder).st_mode
        except FileNotFoundError:
            mode = None
        except OSError as e:
            return self.fail("create", name, None, e)
        if mode is None or not stat.S_ISDIR(mode):
            # A folder made now; a file or a link there is not gradekit's to
            # remove, and the folder cannot be made.
            try:
                os.mkdir(folder)
            except OSError as e:
                return self.fail("create", name, None, e)
        else:
            # Emptied without following a link: whatever an entry names
            # stays as it is.
            try:
                for entry in os.listdir(folder):
                    path = os.path.join(folder, entry)
                    if stat.S_ISDIR(os.lstat(path).st_mode):
                        shutil.rmtree(path)
                    else:
                        os.unlink(path)
            except OSError as e:
                return self.fail("empty", name, None, e)
        return Kept(self, name) if self.failed is None else NOWHERE

    def write(self, folder, name, data):
        if self.failed is not None:
            return
        path = os.path.join(self.outdir, folder, name)
        try:
            with open(path, "wb") as f:
                f.write(data)
        except OSError as e:
            # A file cut short is no file to hand a student.
            try:
                os.unlink(path)
            except OSError:
                pass
            self.fail("write", folder, name, e)

    def fail(self, verb, folder, name, e):
        shown = os.path.join(self.shown, folder, *([name] if name else []))
        message = "cannot %s '%s': %s" % (verb, shown_name(shown), e.strerror or e)
        if self.strict:
            raise Trouble(message)
        with self.lock:
            if self.failed is not None:
                return NOWHERE
            self.failed = message
        self.note("%s; no more files are kept in '%s'" % (message, shown_name(self.shown)))
        return NOWHERE


def outdir_problem(outdir, ref, folders, rows=None, absent=()):
    """Why the folder OUTDIR of -o (as given) cannot hold the files of the
    submissions FOLDERS (each as given and its absolute path), graded
    against the reference folder REF, and of the roster's students ABSENT
    from submissions/ (their names), or None: each submission's folder
    there is emptied, so it must not be, hold or lie inside submissions/,
    the reference folder or a submission, no submission may be named as
    gradekit's own folder there, and the rows file of --rows, ROWS, may not
    lie in a submission's folder there."""
    out = os.path.realpath(outdir)

    def holds(a, b):
        return b == a or b.startswith(a.rstrip(os.sep) + os.sep)
    prefix = "-o '%s': " % shown_name(outdir)
    if os.path.isdir("submissions") and holds(out, os.path.realpath("submissions")):
        return prefix + "it holds the submissions"
    for given, folder in folders:
        name = shown_name(folder_name(folder))
        for place in {folder, os.path.realpath(folder)}:
            if place == out:
                return prefix + "it is the submission " + name
            if holds(place, out):
                return prefix + "it is inside the submission " + name
            if holds(out, place):
                return prefix + "it holds the submission " + name
        if folder_name(folder) == OWN_FOLDER:
            return "'%s': with -o, no submission can be named %s, the folder of gradekit's " \
                   "own files there" % (shown_name(given), OWN_FOLDER)
    if OWN_FOLDER in absent:
        return "'%s' of the roster: with -o, no submission can be named %s, the folder of " \
               "gradekit's own files there" % (OWN_FOLDER, OWN_FOLDER)
    for place in {os.path.abspath(ref), os.path.realpath(ref)}:
        if place == out:
            return prefix + "it is the reference folder"
        if holds(place, out):
            return prefix + "it is inside the reference folder"
        if holds(out, place):
            return prefix + "it holds the reference folder"
    names = [folder_name(folder) for _, folder in folders] + list(absent)
    for name in names if rows is not None else ():
        if holds(os.path.join(out, name), os.path.realpath(rows)):
            return "--rows '%s': it is inside the folder of %s's files in -o's folder, which " \
                   "is emptied before they are kept" % (shown_name(rows), shown_name(name))
    return None

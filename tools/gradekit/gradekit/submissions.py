"""The submissions: the folders graded, as given or found in submissions/."""
import os
import sys

from gradekit.errors import Trouble
from gradekit.kept import OWN_FOLDER
from gradekit.text import check_name, folder_name, shown_name, text

# The names in submissions/ that are not students' folders: hidden folders
# (.git) and what some archivers add (__MACOSX).
NOT_SUBMISSIONS = (".", "__MACOSX")


def students(outdir=None, named=(), notes=True):
    """The paths of the students' folders of submissions/, in name order: not
    the folders that are not students' (hidden ones, __MACOSX, the folder of
    -o, OUTDIR), unless the roster NAMED names them (but -o's), nor the
    entries that are not folders. With NOTES, a note on standard error names
    the folders that are not students', and one the entries that are not
    folders, but hidden ones."""
    if not os.path.isdir("submissions"):
        raise Trouble("no submissions given and no folder 'submissions'")
    own = os.path.realpath(outdir) if outdir is not None else None
    paths, skipped, files = [], [], []
    for d in sorted(os.listdir("submissions")):
        path = os.path.join("submissions", d)
        if not os.path.isdir(path):
            # A file, or a link to one or to nothing: no student's folder,
            # but perhaps a student's work (an archive not unpacked).
            if not d.startswith("."):
                files.append(d)
        elif os.path.realpath(path) == own and os.path.isdir(os.path.join(path, OWN_FOLDER)):
            # The folder of -o, known by gradekit's own folder in it; a
            # student's folder named as -o is refused (kept.outdir_problem).
            skipped.append(d)
        elif d.startswith(NOT_SUBMISSIONS) and d not in named:
            skipped.append(d)
        else:
            paths.append(path)
    if notes and skipped:
        sys.stderr.write("gradekit: not graded, since they are not students' folders: %s\n"
                         % ", ".join(shown_name(d) for d in skipped))
    if notes and files:
        sys.stderr.write("gradekit: not graded, since they are not folders: %s\n"
                         % ", ".join(shown_name(d) for d in files))
    return paths


def submissions_of(paths, outdir=None, roster=None):
    """The submission folders to grade: PATHS, or the students' folders of
    submissions/ (students), of which there must be one unless a ROSTER (its
    names) says who else is in the class; each as given or found, and its
    absolute path. The folder of -o, OUTDIR, is never a student's once
    gradekit has written there."""
    if not paths:
        paths = students(outdir, set(roster or ()))
        if not paths and not roster:
            raise Trouble("no submissions in 'submissions'")
    names = {}
    for p in paths:
        name = folder_name(os.path.abspath(p))
        check_name(name, p)
        if not os.path.isdir(p):
            raise Trouble("no submission folder '%s'" % p)
        # Two names the rows would hold the same way are one student there.
        shown = text(name)
        if shown in names:
            raise Trouble("two submissions named %s: '%s' and '%s'" % (
                shown, text(names[shown]), text(p)))
        names[shown] = p
    return [(p, os.path.abspath(p)) for p in paths]


def listed(folders):
    """--list: the FOLDERS that would be graded (submissions_of), one a
    line, as given or as found in submissions/: relative paths stay
    relative, so the list serves on every machine of a run."""
    return b"".join(os.fsencode(p) + b"\n" for p, _ in folders)

"""The submissions: the folders graded, as given or found in submissions/."""
import os
import sys

from gradekit.errors import Trouble
from gradekit.text import check_name, folder_name, shown_name, text

# The names in submissions/ that are not students' folders: hidden folders
# (.git) and what some archivers add (__MACOSX).
NOT_SUBMISSIONS = (".", "__MACOSX")


def submissions_of(paths):
    """The submission folders to grade: PATHS, or the folders of
    submissions/ that are students' (a note on standard error names the
    others); each as given or found, and its absolute path."""
    if not paths:
        if not os.path.isdir("submissions"):
            raise Trouble("no submissions given and no folder 'submissions'")
        paths, skipped = [], []
        for d in sorted(os.listdir("submissions")):
            if not os.path.isdir(os.path.join("submissions", d)):
                continue
            if d.startswith(NOT_SUBMISSIONS):
                skipped.append(d)
            else:
                paths.append(os.path.join("submissions", d))
        if skipped:
            sys.stderr.write("gradekit: not graded, since they are not students' folders: %s\n"
                             % ", ".join(shown_name(d) for d in skipped))
        if not paths:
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


def listed(paths):
    """--list: the folders that would be graded, one a line, as given or as
    found in submissions/: relative paths stay relative, so the list serves
    on every machine of a run."""
    return b"".join(os.fsencode(p) + b"\n" for p, _ in submissions_of(paths))

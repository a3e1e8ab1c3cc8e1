"""The files of -o: what each run wrote, kept for the submission's student."""
import os

from gradekit.errors import Trouble


class Kept:
    """The folder of one submission's kept files, or none: without -o, and
    for a hidden test, a file kept is a file dropped."""

    def __init__(self, folder=None):
        self.folder = folder

    def file(self, name, data):
        """Keeps DATA (bytes) as the file NAME."""
        if self.folder is not None:
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)

    def for_test(self, t):
        """Where test T keeps its files: nowhere for a hidden test."""
        return self if t.visibility != "hidden" else NOWHERE


NOWHERE = Kept()


def kept_files(outdir, name):
    """The kept files of the submission NAME: OUTDIR/NAME/, made now; with no
    OUTDIR (no -o), nowhere."""
    if outdir is None:
        return NOWHERE
    folder = os.path.join(outdir, name)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        raise Trouble("cannot create '%s': %s" % (folder, e.strerror)) from None
    return Kept(folder)

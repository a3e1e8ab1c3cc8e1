"""Hints for misfiled work: what a submission holds in place of a file."""
import codecs
import os
import stat

from gradekit.text import text

# How many folders deep below a submission's folder the hints look.
DEPTH = 2
# The names of archives, which gradekit never unpacks.
ARCHIVES = (".zip", ".tar", ".tar.gz", ".tgz")
# What the note on characters tarvo does not read adds, after "(xef)", when
# the program starts with a UTF-8 byte-order mark.
BOM_NOTE = ": a byte-order mark at the start?"


def files_of(folder, depth=DEPTH):
    """The regular files in FOLDER and in its folders down to DEPTH deep, as
    paths relative to it: the shallowest first, then in name order.
    Symbolic links are not followed, and a folder that cannot be read is
    passed over."""
    found, level = [], [""]
    for d in range(depth + 1):
        below = []
        for rel in level:
            try:
                names = sorted(os.listdir(os.path.join(folder, rel)))
            except OSError:
                continue
            for name in names:
                path = os.path.join(rel, name)
                try:
                    mode = os.lstat(os.path.join(folder, path)).st_mode
                except OSError:
                    continue
                if stat.S_ISREG(mode):
                    found.append(path)
                elif stat.S_ISDIR(mode):
                    below.append(path)
        level = below
    return found


def is_archive(name):
    return name.lower().endswith(ARCHIVES)


# The kinds of misfiled work, in the order they are looked for: whether the
# file at PATH is what became of the file WANTED, and the question the hint
# asks.
MISFILED = (
    (lambda path, name, wanted: name == wanted and path != name, "files in a folder?"),
    (lambda path, name, wanted: name != wanted and name.casefold() == wanted.casefold(),
     "names are case-sensitive"),
    (lambda path, name, wanted: len(name) > len(wanted) and
     name.casefold().startswith(wanted.casefold()), "an extra suffix?"),
    (lambda path, name, wanted: is_archive(name), "unpack it?"),
)


def missing_hint(folder, wanted):
    """What to add to the reason "no WANTED" of the submission FOLDER: what
    it holds instead, as " (found PATH: question)", or "" when nothing
    fits."""
    found = files_of(folder)
    for fits, question in MISFILED:
        for path in found:
            if fits(path, os.path.basename(path), wanted):
                return " (found %s: %s)" % (text(path), question)
    return ""


def archive_hint(name, folder="submissions"):
    """What to add to the reason of the student NAME who has no folder in
    FOLDER, when FOLDER holds an archive of that name: " (found PATH: unpack
    it?)", else ""."""
    try:
        entries = sorted(os.listdir(folder))
    except OSError:
        return ""
    for entry in entries:
        if entry.startswith(name) and entry[len(name):].lower() in ARCHIVES:
            path = os.path.join(folder, entry)
            try:
                if stat.S_ISREG(os.lstat(path).st_mode):
                    return " (found %s: unpack it?)" % text(path)
            except OSError:
                pass
    return ""


def bom_note(data):
    """What the note on characters tarvo does not read adds when DATA, the
    characters tarvo copied, start with a UTF-8 byte-order mark."""
    return BOM_NOTE if data.startswith(codecs.BOM_UTF8) else ""

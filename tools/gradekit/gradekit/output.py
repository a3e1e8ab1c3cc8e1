"""Writing an output: a file replaced whole, written in place, or - ."""
import errno
import os
import stat
import sys

from gradekit.errors import Trouble


def write_stdout(write, binary=False, stream="stdout"):
    """WRITE(f) on standard output (or error); a failed write, or a stream
    that is closed, is trouble that names it."""
    what = "standard output" if stream == "stdout" else "standard error"
    f = getattr(sys, stream)
    if f is None:
        raise Trouble("%s: %s" % (what, os.strerror(errno.EBADF)))
    try:
        write(f.buffer if binary else f)
        f.flush()
    except OSError as e:
        # What is left in the buffer would fail again when Python exits.
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, f.fileno())
            os.close(devnull)
        except (OSError, ValueError):
            pass
        raise Trouble("%s: %s" % (what, e.strerror or e)) from None


def write_file(path, write, binary=False, newline=None):
    """WRITE(f) to the file PATH, or to standard output for -. A regular file
    (or none) is written as a new file that then replaces it, so that it is
    whole or as it was; anything else (a symbolic link, a device, a FIFO) is
    written in place, where it is."""
    if path == "-":
        write_stdout(write, binary)
        return
    try:
        try:
            in_place = not stat.S_ISREG(os.lstat(path).st_mode)
        except FileNotFoundError:
            in_place = False
        if in_place:
            with (open(path, "wb") if binary else
                  open(path, "w", encoding="utf-8", newline=newline)) as f:
                write(f)
            return
        tmp, fd, n = None, None, 0
        while fd is None:
            tmp = "%s.tmp%d%s" % (path, os.getpid(), "" if n == 0 else ".%d" % n)
            try:
                fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                             | os.O_CLOEXEC, 0o666)
            except FileExistsError:
                n += 1
        try:
            with (open(fd, "wb") if binary else
                  open(fd, "w", encoding="utf-8", newline=newline)) as f:
                write(f)
            os.replace(tmp, path)
        except BaseException:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            raise
    except OSError as e:
        raise Trouble("cannot write '%s': %s" % (path, e.strerror or e)) from None

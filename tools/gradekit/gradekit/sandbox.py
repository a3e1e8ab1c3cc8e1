"""The sandbox in which gradekit builds and runs the students' compilers.

A submission is copied to a private working folder (WorkFolder), where its
build and then each compile run as one step (Sandbox.build,
Sandbox.compile): in bubblewrap, with the working folder at /submission as
the only writable place, no network, a PID namespace of its own and limits
on time, memory, processes, file size and output; or, with
sandbox = "none", unconfined but with the same limits. Each step's Result
says how it ended and what stopped it, as a contest judge's meta file does;
verdict(), reason() and log_trailer() turn it into what gradekit writes.

Three kinds of failure are kept apart:
  - SandboxUnavailable: the sandbox cannot start, or would not be safe
    (the probe, the reference check); gradekit stops with status 2 before
    grading anything;
  - SandboxError: the sandbox failed during one step (a cgroup that cannot
    be made or read, bubblewrap failing to set up); a grader error, never
    the student's fault;
  - SubmissionRefused: the submission cannot be copied (too many files, too
    large); a build error with its reason.

In use:

    box = Sandbox(limits)                      # kind: limits.sandbox, or --sandbox
    for line in box.probe():                   # once, before grading
        print(line, file=sys.stderr)
    box.check_reference_hidden(reference)      # root with sandbox = "none"
    with WorkFolder(submission, limits) as work:
        r = box.build(work, split_command(build))
        # verdict(r), reason(r, limits), step_log(r) for build.log
        r = box.compile(work, split_command(command), source, name, ".mini")
        # verdict(r) is None with r.program what tarvo runs
        p = box.prepare_compile(work, split_command(command), other, name2, ".mini")
        # ... while something else runs: the sandbox is made meanwhile
        r = p.run()                            # or p.discard(), if it is not wanted
    box.stop()                                 # on an interrupt, from any thread
    box.close()                                # at the end of the run

Sandbox.stop() makes the steps running or prepared, and those asked for
later, raise the runner's Stopped, as an interrupt does to every run.

Standard library and gradekit's runner and text; Linux only.
"""

import dataclasses
import errno
import grp
import itertools
import json
import math
import os
import pwd
import re
import resource
import selectors
import shlex
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import weakref

from gradekit.runner import Capture, Stopped, kill_group
from gradekit.text import format_number, lines_of, with_message

# ---------------------------------------------------------------------------
# The settings

SANDBOX_KINDS = ("bubblewrap", "none")


@dataclasses.dataclass(frozen=True)
class Limits:
    """The limits of the [compile] table, with their defaults. Times are
    seconds, memory_limit and disk_limit MiB, output_limit bytes;
    processes counts processes and threads at once."""
    time_limit: float = 10
    build_time_limit: float = 120
    memory_limit: int = 1024
    processes: int = 64
    output_limit: int = 8388608
    disk_limit: int = 512
    sandbox: str = "bubblewrap"


def split_command(value):
    """The words of a `command` or `build` setting: a string is split as a
    shell would split it, without running one (no expansion, no
    redirection); a list is taken as the words. ValueError says what is
    wrong."""
    if isinstance(value, str):
        try:
            words = shlex.split(value)
        except ValueError as e:
            raise ValueError("cannot be split into words: %s" % str(e).lower()) from None
    elif isinstance(value, list) and all(isinstance(w, str) for w in value):
        words = list(value)
    else:
        raise ValueError("must be a string or an array of strings")
    if not words:
        raise ValueError("holds no words")
    return words


PLACEHOLDERS = ("input", "output")
_BRACES = re.compile(r"\{\{|\}\}|\{([^{}]*)\}|\{|\}")


def _expand(word, values):
    def one(m):
        token = m.group()
        if token in ("{{", "}}"):
            return token[0]
        if m.group(1) is None:
            raise ValueError("has a lone '%s' in '%s': write '%s' for a brace"
                             % (token, word, token * 2))
        name = m.group(1)
        if name not in values:
            if name in PLACEHOLDERS:
                raise ValueError("has {%s} in '%s', which only command may hold"
                                 % (name, word))
            raise ValueError("has an unknown placeholder {%s} in '%s'" % (name, word))
        return values[name]
    return _BRACES.sub(one, word)


def placeholders(words, allowed=PLACEHOLDERS):
    """The placeholders that WORDS use, as a set of names. ValueError names
    a lone brace, or a placeholder outside ALLOWED (the build allows
    none)."""
    used = set()
    for w in words:
        _expand(w, _Recorder(allowed, used))
    return used


class _Recorder(dict):
    """A mapping of the allowed placeholders that notes each one looked up."""

    def __init__(self, allowed, used):
        super().__init__((n, "") for n in allowed)
        self.used = used

    def __getitem__(self, name):
        self.used.add(name)
        return ""


def substitute(words, input=None, output=None):
    """WORDS with {input} and {output} replaced inside words, {{ and }}
    made single braces. A placeholder given None is an error, as is an
    unknown one."""
    values = {k: v for k, v in (("input", input), ("output", output)) if v is not None}
    return [_expand(w, values) for w in words]


# ---------------------------------------------------------------------------
# Failures

class SandboxUnavailable(Exception):
    """The sandbox cannot start, or is not safe: the message is one line
    that says why and what to do. gradekit grades nothing (status 2)."""


class SandboxError(Exception):
    """The sandbox failed during a step, through no fault of the
    submission: a grader error."""


class SubmissionRefused(Exception):
    """The submission cannot be copied: REASON is the build error's."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


NONE_WARNING = ('gradekit: sandbox = "none": the students\' compilers run unconfined '
                '(see gradekit(1))')
NO_CGROUP_WARNING = ("gradekit: no cgroup: memory and process limits are rlimits "
                     "(see gradekit(1))")

NOBODY = 65534
MiB = 1 << 20
# The largest limit that an rlimit or a cgroup is given, and the most
# processes a cgroup may limit to (the kernel's PID_MAX_LIMIT): larger
# settings are no limit in practice.
MOST = 1 << 62
MOST_PROCESSES = 4194304


def _capped(x):
    return min(int(x), MOST)


def _read(path):
    with open(path) as f:
        return f.read()


def _maps(path, ident):
    try:
        for line in _read(path).splitlines():
            inside, _, count = (int(x) for x in line.split())
            if inside <= ident < inside + count:
                return True
    except (OSError, ValueError):
        pass
    return False


_root = None


def running_as_root():
    """Whether gradekit runs as root and can make the steps nobody's: not
    so in a user namespace (a rootless container) where nobody has no
    user id."""
    global _root
    if _root is None:
        _root = os.geteuid() == 0 and _maps("/proc/self/uid_map", NOBODY) and \
            _maps("/proc/self/gid_map", NOBODY)
    return _root


# ---------------------------------------------------------------------------
# The working folder

MAX_ENTRIES = 10000
MAX_BYTES = 256 * MiB
# gradekit's own folders in the working folder: a submission's own are left
# out of the copy.
SOURCE_FOLDER = ".gradekit-src"
OUTPUT_FOLDER = ".gradekit-out"

_MS_NOSUID, _MS_NODEV, _MNT_DETACH = 2, 4, 2


def _libc_call(name, path, *args):
    """The C library's NAME with ARGS, which Python does not offer; OSError
    on PATH when it fails. The library is the one Python runs with, found
    when first used: gradekit's help and settings need none of it."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    if getattr(libc, name)(*args) != 0:
        e = ctypes.get_errno()
        raise OSError(e, os.strerror(e), path)


def _mount_tmpfs(path, options):
    _libc_call("mount", path, b"gradekit", os.fsencode(path), b"tmpfs", _MS_NOSUID | _MS_NODEV,
               options.encode())


def _umount(path):
    _libc_call("umount2", path, os.fsencode(path), _MNT_DETACH)


def _scan(folder):
    """The entries of FOLDER to copy, parents before children, as
    (relative path, lstat): regular files, folders and symbolic links,
    without the top-level gradekit folders. SubmissionRefused when there
    are too many or they are too large."""
    entries, size = [], 0
    stack = [""]
    while stack:
        rel = stack.pop()
        with os.scandir(os.path.join(folder, rel)) as it:
            names = sorted(e.name for e in it)
        for name in names:
            if not rel and name in (SOURCE_FOLDER, OUTPUT_FOLDER):
                continue
            path = os.path.join(rel, name)
            st = os.lstat(os.path.join(folder, path))
            if not (stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode)
                    or stat.S_ISLNK(st.st_mode)):
                continue  # FIFOs, devices and sockets
            entries.append((path, st))
            if len(entries) > MAX_ENTRIES:
                raise SubmissionRefused("the submission holds more than %d files" % MAX_ENTRIES)
            if stat.S_ISREG(st.st_mode):
                size += st.st_size
                if size > MAX_BYTES:
                    raise SubmissionRefused("the submission holds more than %d MiB"
                                            % (MAX_BYTES // MiB))
            elif stat.S_ISDIR(st.st_mode):
                stack.append(path)
    return entries


def _footprint(entries):
    """What ENTRIES take on a tmpfs: a page per started page of a file,
    and a page per link."""
    page = os.sysconf("SC_PAGE_SIZE")
    return sum(-(-st.st_size // page) * page if stat.S_ISREG(st.st_mode) else
               page if stat.S_ISLNK(st.st_mode) else 0 for _, st in entries)


def _tree_usage(folder):
    """The bytes that the files under FOLDER take, counting a file as the
    larger of its length and its blocks, so that a sparse file counts too.
    A folder that a step made unreadable is opened up (it is the steps'
    user's, and so gradekit's own or, as root, readable anyway)."""
    total = 0
    todo = [folder]
    while todo:
        path = todo.pop()
        try:
            entries = list(os.scandir(path))
        except PermissionError:
            try:
                os.chmod(path, 0o700)
                entries = list(os.scandir(path))
            except OSError:
                continue
        except OSError:
            continue
        for e in entries:
            try:
                st = e.stat(follow_symlinks=False)
            except OSError:
                continue
            if stat.S_ISDIR(st.st_mode):
                todo.append(e.path)
            elif stat.S_ISREG(st.st_mode):
                total += max(st.st_size, st.st_blocks * 512)
    return total


def remove_tree(path):
    """Removes PATH and all under it, whatever its modes (a student's
    folder may be mode 0), without following links."""
    def retry(function, name, _):
        # A folder that cannot be read or written: open it up, then again.
        try:
            os.chmod(os.path.dirname(name), 0o700)
            if os.path.isdir(name) and not os.path.islink(name):
                os.chmod(name, 0o700)
                shutil.rmtree(name, onerror=retry)
            else:
                os.unlink(name)
        except OSError:
            pass
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, onerror=retry)
        else:
            os.unlink(path)


class WorkFolder:
    """A submission's private copy, where its build and compiles run.

    It lies in a folder of its own under PARENT (the system's temporary
    folder by default), outside the submission, the reference and every
    other student. The copy takes regular files, folders and links (as
    links, never followed); FIFOs, devices and sockets are left out, and so
    are the submission's own .gradekit-src/ and .gradekit-out/. Modes are
    kept, with the owner's read and write (and search, for a folder)
    added; so are modification times, which make reads.

    As root, the working folder is a tmpfs of the copy's size plus
    disk_limit (mounted is True), and the copy belongs to nobody; as an
    ordinary user, or where no tmpfs can be mounted, it is an ordinary
    folder whose size is checked after each step. close() removes it,
    whatever happened; so does leaving a `with` block."""

    def __init__(self, submission, limits, parent=None):
        self.limits = limits
        self.mounted = False
        self.owner = NOBODY if running_as_root() else os.getuid()
        self.group = NOBODY if running_as_root() else os.getgid()
        try:
            entries = _scan(submission)
        except OSError as e:
            raise SandboxError("cannot read the submission: %s: %s"
                               % (e.filename or submission, e.strerror)) from None
        # A folder of gradekit's own (searchable, so that bubblewrap can
        # reach the working folder as nobody; not listable), which the
        # students' steps cannot rename or replace.
        self.base = tempfile.mkdtemp(prefix="gradekit-work.", dir=parent)
        try:
            os.chmod(self.base, 0o711)
            self.path = os.path.join(self.base, "submission")
            os.mkdir(self.path, 0o700)
            if running_as_root():
                size = _capped(_footprint(entries) + limits.disk_limit * MiB)
                try:
                    _mount_tmpfs(self.path, "size=%d,nr_inodes=%d,mode=0700,uid=%d,gid=%d"
                                 % (size, len(entries) + 100000, NOBODY, NOBODY))
                    self.mounted = True
                except OSError:
                    os.chown(self.path, NOBODY, NOBODY)
            try:
                self._copy(submission, entries)
            except OSError as e:
                raise SandboxError("cannot copy the submission: %s: %s"
                                   % (e.filename or submission, e.strerror)) from None
            self.baseline = self._used()
        except BaseException:
            self.close()
            raise

    def _copy(self, submission, entries):
        folders = []
        root = running_as_root()
        for rel, st in entries:
            src, dst = os.path.join(submission, rel), os.path.join(self.path, rel)
            mode = stat.S_IMODE(st.st_mode) & 0o777
            if stat.S_ISDIR(st.st_mode):
                os.mkdir(dst, 0o700)
                folders.append((dst, mode | 0o700, st))
            elif stat.S_ISLNK(st.st_mode):
                os.symlink(os.readlink(src), dst)
            else:
                fd = os.open(src, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
                try:
                    if not stat.S_ISREG(os.fstat(fd).st_mode):
                        continue
                    out = os.open(dst, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC,
                                  0o600)
                    try:
                        with open(fd, "rb", closefd=False) as fsrc, \
                                open(out, "wb", closefd=False) as fdst:
                            shutil.copyfileobj(fsrc, fdst, 1 << 20)
                        os.fchmod(out, mode | 0o600)
                    finally:
                        os.close(out)
                finally:
                    os.close(fd)
            if root:
                os.lchown(dst, NOBODY, NOBODY)
            if not stat.S_ISDIR(st.st_mode):
                os.utime(dst, ns=(st.st_atime_ns, st.st_mtime_ns), follow_symlinks=False)
        for dst, mode, st in reversed(folders):
            os.chmod(dst, mode)
            os.utime(dst, ns=(st.st_atime_ns, st.st_mtime_ns))

    def _used(self):
        if self.mounted:
            v = os.statvfs(self.path)
            return (v.f_blocks - v.f_bfree) * v.f_frsize
        return _tree_usage(self.path)

    def written(self):
        """The bytes the steps have written beyond the copy, as far as they
        are still there."""
        return max(0, self._used() - self.baseline)

    def over_disk_limit(self):
        """Whether the steps have reached disk_limit (on a tmpfs, filled it)."""
        if self.written() >= self.limits.disk_limit * MiB:
            return True
        if self.mounted:
            return os.statvfs(self.path).f_bavail == 0
        return False

    def fresh_folder(self, name):
        """An empty folder NAME in the working folder, whatever a step left
        there, belonging to the steps' user: (path, descriptor)."""
        path = os.path.join(self.path, name)
        remove_tree(path)
        os.mkdir(path, 0o700)
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
        if running_as_root():
            os.fchown(fd, self.owner, self.group)
        return path, fd

    def close(self):
        if self.mounted:
            try:
                _umount(self.path)
            except OSError:
                pass
            self.mounted = False
        remove_tree(self.base)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---------------------------------------------------------------------------
# Cgroups: memory and processes, per step

def _write(path, value):
    with open(path, "w") as f:
        f.write(value)


def _keyed(path, key):
    """The number after KEY in a file of "key value" lines, or 0."""
    for line in _read(path).splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == key:
            return int(parts[1])
    return 0


def _mounts():
    """(mount point, root, file system type, super options) of every mount."""
    found = []
    for line in _read("/proc/self/mountinfo").splitlines():
        left, _, right = line.partition(" - ")
        fields, tail = left.split(), right.split()
        if len(fields) >= 5 and len(tail) >= 3:
            unescape = (lambda s: re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), s))
            found.append((unescape(fields[4]), unescape(fields[3]), tail[0], tail[2].split(",")))
    return found


def _own_cgroups():
    """{controller: path} of this process, "" for the unified hierarchy."""
    own = {}
    for line in _read("/proc/self/cgroup").splitlines():
        _, controllers, path = line.split(":", 2)
        for c in controllers.split(",") if controllers else [""]:
            own[c] = path
    return own


def _under(mount, root, path):
    rel = os.path.relpath(path, root) if root != "/" else path.lstrip("/")
    if rel.startswith(".."):
        return None
    return os.path.normpath(os.path.join(mount, rel))


class CgroupPlace:
    """Where this process may make a step's cgroup: VERSION 2 with one
    folder holding both controllers, or 1 with the memory and pids
    hierarchies' folders."""

    names = itertools.count()

    def __init__(self, version, memory, pids):
        self.version, self.memory, self.pids = version, memory, pids

    @classmethod
    def find(cls):
        """The place, or (None, why there is none)."""
        try:
            mounts, own = _mounts(), _own_cgroups()
        except (OSError, ValueError) as e:
            return None, "cannot read this process's cgroups: %s" % e
        for mount, root, fstype, _ in mounts:
            if fstype == "cgroup2" and "" in own:
                base = _under(mount, root, own[""])
                try:
                    controllers = _read(os.path.join(base, "cgroup.controllers")).split()
                except (OSError, TypeError):
                    continue
                if "memory" in controllers and "pids" in controllers:
                    return cls._v2(base)
        folders = {}
        for mount, root, fstype, options in mounts:
            for c in ("memory", "pids"):
                if fstype == "cgroup" and c in options and c in own and c not in folders:
                    folders[c] = _under(mount, root, own[c])
        if folders.get("memory") and folders.get("pids"):
            return cls(1, folders["memory"], folders["pids"]), None
        return None, "neither cgroup v2 nor the v1 memory and pids hierarchies are mounted"

    @classmethod
    def _v2(cls, base):
        # A child's controllers are those its parent enables; a cgroup with
        # processes of its own (other than the root) cannot enable any.
        try:
            enabled = _read(os.path.join(base, "cgroup.subtree_control")).split()
            if not {"memory", "pids"} <= set(enabled):
                _write(os.path.join(base, "cgroup.subtree_control"), "+memory +pids")
        except OSError as e:
            return None, "cannot enable the memory and pids controllers in %s: %s" % (
                base, e.strerror)
        return cls(2, base, base), None

    def make(self, memory_bytes, processes):
        """A new, empty cgroup with these limits (capped: StepCgroup.wanted
        says what they are)."""
        name = "gradekit-%d-%d" % (os.getpid(), next(self.names))
        cg = StepCgroup(self.version, [os.path.join(f, name) for f in
                                       dict.fromkeys((self.memory, self.pids))])
        memory = str(_capped(memory_bytes))
        pids = str(processes) if processes < MOST_PROCESSES else "max"
        cg.wanted = (int(memory), processes if pids != "max" else math.inf)
        try:
            for d in cg.folders:
                os.mkdir(d)
            if self.version == 2:
                _write(cg.file("memory.max"), memory)
                if os.path.exists(cg.file("memory.swap.max")):
                    _write(cg.file("memory.swap.max"), "0")
                _write(cg.file("pids.max"), pids)
            else:
                _write(cg.file("memory.limit_in_bytes"), memory)
                if os.path.exists(cg.file("memory.memsw.limit_in_bytes")):
                    _write(cg.file("memory.memsw.limit_in_bytes"), memory)
                _write(cg.file("pids.max", 1), pids)
        except OSError as e:
            cg.remove(quiet=True)
            raise SandboxError("cannot make the step's cgroup: %s: %s"
                               % (e.filename, e.strerror)) from None
        return cg


class StepCgroup:
    """The cgroup of one step: its folders (one in v2; memory's, then
    pids', in v1)."""

    def __init__(self, version, folders):
        self.version, self.folders = version, folders
        self.wanted = None

    def file(self, name, which=0):
        return os.path.join(self.folders[min(which, len(self.folders) - 1)], name)

    @property
    def joined_by_writing_0(self):
        """Whether a step's shell joins the cgroup itself (v1), rather than
        being put into it by add()."""
        return self.version == 1

    def add(self, pid):
        """Puts PID into the cgroup (which, in v1, it has joined itself),
        and checks that it is there."""
        if not self.joined_by_writing_0:
            for d in self.folders:
                _write(os.path.join(d, "cgroup.procs"), str(pid))
        for d in self.folders:
            if str(pid) not in _read(os.path.join(d, "cgroup.procs")).split():
                raise OSError(errno.ESRCH, "process %d is not in its cgroup" % pid)

    def limits(self):
        """(memory bytes, processes) as the cgroup holds them (math.inf for
        "max")."""
        def number(path):
            value = _read(path).strip()
            return math.inf if value == "max" else int(value)
        memory = self.file("memory.max" if self.version == 2 else "memory.limit_in_bytes")
        return number(memory), number(self.file("pids.max", 1))

    def pids(self):
        found = set()
        for d in self.folders:
            found.update(int(p) for p in _read(os.path.join(d, "cgroup.procs")).split())
        return found

    def readings(self):
        """(peak bytes or None, memory kills, refused forks)."""
        if self.version == 2:
            peak = (int(_read(self.file("memory.peak")))
                    if os.path.exists(self.file("memory.peak")) else None)
            return peak, _keyed(self.file("memory.events"), "oom_kill"), \
                _keyed(self.file("pids.events"), "max")
        peak = int(_read(self.file("memory.max_usage_in_bytes")))
        kills = _keyed(self.file("memory.oom_control"), "oom_kill")
        return peak, kills, _keyed(self.file("pids.events", 1), "max")

    def kill(self):
        """Kills every process in the cgroup, until none is left."""
        if self.version == 2 and os.path.exists(self.file("cgroup.kill")):
            _write(self.file("cgroup.kill"), "1")
        for _ in range(1000):
            left = self.pids()
            if not left:
                return
            for pid in left:
                _signal(pid, signal.SIGKILL)
            time.sleep(0.001)
        raise SandboxError("the step's cgroup %s cannot be emptied" % self.folders[0])

    def remove(self, quiet=False):
        try:
            if all(os.path.isdir(d) for d in self.folders):
                self.kill()
            for d in self.folders:
                for _ in range(200):
                    try:
                        os.rmdir(d)
                        break
                    except FileNotFoundError:
                        break
                    except OSError as e:
                        if e.errno != errno.EBUSY:
                            raise
                        time.sleep(0.005)
        except (OSError, SandboxError) as e:
            if not quiet:
                raise SandboxError("cannot remove the step's cgroup: %s" % e) from None


# ---------------------------------------------------------------------------
# Processes

def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except OSError:
        pass


def _descendants(pid):
    """The processes started by PID, and by them, as /proc shows them now."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            ppid = int(data[data.rindex(b")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), ()):
            found.append(child)
            todo.append(child)
    return found


def _tasks_of(uid):
    """How many processes and threads the user UID runs now. /proc/PID
    belongs to a process's user (but for the few that cannot dump core),
    so only those are read."""
    count = 0
    with os.scandir("/proc") as it:
        for e in it:
            if not e.name.isdigit():
                continue
            try:
                if e.stat().st_uid != uid:
                    continue
                status = _read("/proc/%s/status" % e.name)
            except OSError:
                continue
            m = re.search(r"^Uid:\s+(\d+)", status, re.M)
            t = re.search(r"^Threads:\s+(\d+)", status, re.M)
            if m and int(m.group(1)) == uid:
                count += int(t.group(1)) if t else 1
    return count


SIGNAL_NAMES = {s.value: s.name for s in signal.Signals}


def signal_name(number):
    return SIGNAL_NAMES.get(number, "signal %d" % number)


# ---------------------------------------------------------------------------
# A step's result

LIMIT_KINDS = ("time", "memory", "processes", "output", "disk")


@dataclasses.dataclass(repr=False)
class Result:
    """How one step ended, read back after it: its exit status or the
    signal that killed it, the CPU and wall seconds, the peak memory, and
    which limit, if any, stopped it (one of LIMIT_KINDS).

    With bubblewrap, a command killed by signal N reaches gradekit as the
    exit status 128 + N, and is read as that signal. PEAK is the cgroup's
    peak (bytes) where there is a cgroup, else the largest resident size of
    one process. NOT_STARTED says why the command could not be run (not
    found, not executable); it is the student's failure. For a compile,
    PROGRAM is what the compiler wrote, or None with PROGRAM_PROBLEM saying
    why. STDOUT and STDERR are kept up to output_limit bytes each; *_CUT
    says that more came."""
    step: str
    time_limit: float
    status: int = None
    signal: int = None
    cpu: float = 0.0
    wall: float = 0.0
    peak: int = None
    limit: str = None
    stdout: bytes = b""
    stderr: bytes = b""
    stdout_cut: bool = False
    stderr_cut: bool = False
    not_started: str = None
    program: bytes = None
    program_problem: str = None

    @property
    def succeeded(self):
        return self.status == 0 and self.limit is None and self.not_started is None

    def __repr__(self):
        def brief(value):
            if isinstance(value, bytes) and len(value) > 200:
                return "%r...(%d bytes)" % (value[:200], len(value))
            return repr(value)
        return "Result(%s)" % ", ".join("%s=%s" % (f.name, brief(getattr(self, f.name)))
                                        for f in dataclasses.fields(self))


def verdict(result):
    """None when the step succeeded (and a compile wrote a program), else
    "build error", "compile error" or "compile limit"."""
    if result.limit:
        return "compile limit"
    if result.step == "build":
        return None if result.succeeded else "build error"
    if result.succeeded and result.program is not None:
        return None
    return "compile error"


def _message_lines(data):
    """The non-empty lines of a step's message, as text every output
    carries; CR LF line ends are line ends."""
    return lines_of(data.replace(b"\r\n", b"\n"))


def _with_tail(head, data, count=20):
    return with_message(head, data.replace(b"\r\n", b"\n"), last=count)


def reason(result, limits):
    """The reason of the step's verdict, or "" when it succeeded: the
    limit that stopped it, or how it failed with the last 20 lines of its
    standard error (for the build, of its standard output when its
    standard error is empty)."""
    who = "the build" if result.step == "build" else "the compiler"
    if result.limit == "time":
        return "%s ran past its time limit of %s s" % (who, format_number(result.time_limit))
    if result.limit == "memory":
        return "%s used more than its memory limit of %d MiB" % (who, limits.memory_limit)
    if result.limit == "processes":
        return "%s ran more than %d processes" % (who, limits.processes)
    if result.limit == "output":
        return "%s wrote more than %d bytes" % (who, limits.output_limit)
    if result.limit == "disk":
        return "%s wrote more than its disk limit of %d MiB" % (who, limits.disk_limit)
    message = result.stderr
    if result.step == "build" and not _message_lines(message):
        message = result.stdout
    if result.not_started:
        return "%s could not be started: %s" % (who, result.not_started)
    if result.signal is not None:
        return _with_tail("%s was killed by %s" % (who, signal_name(result.signal)), message)
    if result.status != 0:
        return _with_tail("%s failed with status %d" % (who, result.status), message)
    if result.step == "compile" and result.program is None:
        return _with_tail("the compiler %s" % (result.program_problem or "wrote no program"),
                          message)
    return ""


def log_trailer(result):
    """The last line of a step's log, such as
    "# status 0, 0.12 s CPU, 0.20 s wall, 35 MiB peak"."""
    if result.not_started:
        head = "# not started"
    elif result.signal is not None:
        head = "# %s" % signal_name(result.signal)
    else:
        head = "# status %d" % result.status
    parts = [head, "%.2f s CPU" % result.cpu, "%.2f s wall" % result.wall]
    if result.peak is not None:
        parts.append("%d MiB peak" % -(-result.peak // MiB))
    if result.limit:
        parts.append("stopped by the %s limit" % result.limit)
    return ", ".join(parts)


def step_log(result):
    """The -o log of a step: for the build (build.log) its standard output,
    then its standard error; for a compile (NAME.cerr) its standard error;
    a line says where a stream was cut; the trailer ends it."""
    parts = []
    streams = [("output", result.stdout, result.stdout_cut)] if result.step == "build" else []
    for name, data, cut in streams + [("error", result.stderr, result.stderr_cut)]:
        if data:
            parts.append(data if data.endswith(b"\n") else data + b"\n")
        if cut:
            parts.append(b"# standard %s cut after %d bytes\n" % (name.encode(), len(data)))
    parts.append(log_trailer(result).encode() + b"\n")
    return b"".join(parts)


# ---------------------------------------------------------------------------
# The sandbox

# What of /etc a step sees: the dynamic linker's configuration, the time
# zone, Debian's alternatives (/usr/bin/java and the like are links
# through them), and a JVM's settings. They are copied once per run, links
# as links, into a folder of gradekit's own with the step user's passwd and
# group, which each step gets as /etc, read-only: one mount in place of one
# a file (bubblewrap reads the mount table again after each).
ETC_SHARED = ("alternatives", "ld.so.cache", "ld.so.conf", "ld.so.conf.d", "localtime")
ETC_SHARED_PATTERNS = ("java-",)
SYSTEM_FOLDERS = ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
# A step's /dev, in the sandbox's read-only root: the devices a compiler
# uses, the links to its descriptors, and a private /dev/shm. (bubblewrap's
# own /dev is a mount with a bind per device, a terminal's among them:
# 0.3 ms more a step.)
DEVICES = ("/dev/null", "/dev/zero", "/dev/random", "/dev/urandom")
DEVICE_LINKS = (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"),
                ("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2"))
MOUNTED_AT = "/submission"
# A step's environment, and nothing else: bubblewrap sets PWD after --chdir,
# and dash exports one where there is none, so the shell that starts the
# command unsets it.
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": MOUNTED_AT, "LANG": "C.UTF-8"}
# The processes of a step under bubblewrap besides its command: bubblewrap's
# monitor, and the PID namespace's first process (the step's shell inside),
# which reaps the others.
BWRAP_PROCESSES = 2
# The private /tmp and /dev/shm of a step: at most this, and never more
# than disk_limit.
SMALL_TMPFS = 64 * MiB
# The shell that a step starts as, as gradekit's own user: it stops itself
# until gradekit has set its limits and put it into its cgroup, then
# becomes the step's command (through setpriv, which drops root to nobody).
# Then the step is held until it is released by a line on its block pipe:
# under bubblewrap, once the sandbox is made, on bubblewrap's block
# descriptor; without, by a shell (this one, or as root the one that
# setpriv starts as nobody) that reads the line from its standard input,
# the pipe, then opens the step's own (given as a path, /dev/null or the
# source) and becomes the command. Where gradekit ends first, the pipe's
# end ends the shell, and bubblewrap with its parent.
STEP_SHELL = "gradekit-step"
_STOP = "kill -STOP $$; "
_GATE = _STOP + 'unset PWD; exec "$@"'
_HOLD = 'read -r go || exit 125; exec <"$1"; shift; unset PWD; exec "$@"'
# Where the step's cgroup is of v1 hierarchies, the shell joins it itself
# first, given the number of its `tasks` files and then the files: a
# process that writes 0 there moves only itself, which the kernel does at
# once, while moving a process by its number (cgroup.procs) waits for an RCU
# grace period, some 10 ms a step on a busy host.
_JOIN = ('n=$1; shift; while [ "$n" -gt 0 ]; do echo 0 >"$1" || exit 125; shift; '
         'n=$((n - 1)); done; ')
# Under bubblewrap, a shell is the first process of the sandbox's PID
# namespace (which ends with it): it takes PWD out of the environment, runs
# the command in a process of its own and waits for it, so that the
# command's CPU time and memory reach gradekit through its wait and that of
# bubblewrap's monitor (bubblewrap's own first process is not waited for),
# and it exits with the command's status, or 128 and the number of the
# signal that ended it. What it would say of that signal goes nowhere: its
# own standard error is /dev/null, the command's is the step's.
_INSIDE = ["/bin/sh", "-c", 'unset PWD; exec 3>&2 2>/dev/null; (exec 2>&3 3>&-; exec "$@"); '
           'exit $?', STEP_SHELL]
_DROP = ["--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--no-new-privs", "--"]
# How the shells or setpriv say that the command cannot be run.
_EXEC_FAILED = re.compile(r"^(?:%s: \d+: exec: |setpriv: failed to execute )(.*)$" % STEP_SHELL)
_BWRAP_EXEC_FAILED = re.compile(r"^bwrap: execvp (.*)$")
TERM_GRACE = 0.1


class Sandbox:
    """Runs the steps of submissions, each in its own sandbox, under LIMITS.
    KIND ("bubblewrap" or "none") defaults to limits.sandbox; BWRAP is the
    bubblewrap program; CGROUPS False forbids cgroups (then the limits are
    rlimits, as where none can be made). Thread-safe: steps may run at once
    from many threads, AT_ONCE of them at most (gradekit's -j; a step
    prepared and not yet run counts as one), else RLIMIT_NPROC may be too
    tight. probe() first."""

    def __init__(self, limits, kind=None, bwrap="bwrap", cgroups=True, at_once=1):
        self.limits = limits
        self.at_once = at_once
        self.kind = kind or limits.sandbox
        if self.kind not in SANDBOX_KINDS:
            raise ValueError("sandbox must be %s" % " or ".join('"%s"' % k for k in SANDBOX_KINDS))
        self.bwrap = bwrap
        self.bwrap_features = set()
        self.setpriv = None
        self.cgroups = cgroups
        self.place = None
        self.no_cgroup_reason = "cgroups are not used"
        self._bwrap_system = None
        self._etc = None
        self._lock = threading.Lock()
        self._running = {}
        self._steps = 0
        self._stopped = False
        self._ready = False

    # -- before grading

    def probe(self):
        """Checks once that the sandbox starts and that its limits hold, by
        running a step in it: the list of warnings to print (once per
        run), or SandboxUnavailable with one line saying why and what to
        do."""
        warnings = []
        if self.kind == "none":
            warnings.append(NONE_WARNING)
        else:
            self._find_bwrap()
        if running_as_root():
            self.setpriv = shutil.which("setpriv")
            if not self.setpriv:
                raise SandboxUnavailable(
                    "the sandbox cannot start: setpriv, which runs the steps as nobody, is "
                    "not installed: install the util-linux package")
        if self.cgroups:
            self.place, self.no_cgroup_reason = CgroupPlace.find()
            if self.place:
                try:
                    self._check_cgroup()
                except SandboxError as e:
                    self.place, self.no_cgroup_reason = None, str(e)
        if not self.place:
            warnings.append(NO_CGROUP_WARNING)
        if self.kind == "bubblewrap":
            self._bwrap_system = self._bwrap_system_argv()
        self._ready = True
        with tempfile.TemporaryDirectory(prefix="gradekit-probe.") as empty:
            try:
                work = WorkFolder(empty, self.limits)
            except (OSError, SandboxError) as e:
                raise SandboxUnavailable("the sandbox cannot start: cannot make a working "
                                         "folder in %s: %s" % (tempfile.gettempdir(),
                                                               getattr(e, "strerror", e))) from None
            with work:
                try:
                    r = self._run(work, ["/bin/true"], "build", self.limits.time_limit)
                    held = self._run(work, ["/bin/cat", "/proc/self/limits"], "build",
                                     self.limits.time_limit)
                except SandboxError as e:
                    raise SandboxUnavailable(self._advice(str(e))) from None
        if not r.succeeded:
            raise SandboxUnavailable(self._advice("/bin/true in the sandbox: %s"
                                                  % (reason(r, self.limits) or "failed")))
        self._check_limits(held)
        return warnings

    def _check_cgroup(self):
        """That a step's cgroup can be made, holds its limits, and goes."""
        cg = self.place.make(self.limits.memory_limit * MiB, self.limits.processes)
        wanted = cg.wanted
        try:
            held = cg.limits()
        except (OSError, ValueError) as e:
            raise SandboxError("cannot read the step's cgroup: %s" % e) from None
        finally:
            cg.remove()
        if held != wanted:
            raise SandboxError("a step's cgroup holds the limits %s, not %s" % (held, wanted))

    def _find_bwrap(self):
        path = shutil.which(self.bwrap)
        if not path:
            raise SandboxUnavailable(
                "the sandbox cannot start: bubblewrap (%s) is not installed: install the "
                "bubblewrap package, or see gradekit(1) for sandbox = \"none\"" % self.bwrap)
        self.bwrap = path
        try:
            usage = subprocess.run([path, "--help"], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=10).stdout.decode()
        except (OSError, subprocess.TimeoutExpired) as e:
            raise SandboxUnavailable("the sandbox cannot start: %s --help: %s" % (path, e))
        self.bwrap_features = set(re.findall(r"^\s+(--[a-z0-9-]+)", usage, re.M))

    def _advice(self, message):
        if not message.startswith("bubblewrap"):
            return "the sandbox cannot start: %s" % message
        if "namespace" in message or "uid map" in message or "Operation not permitted" \
                in message:
            return ("the sandbox cannot start: %s: allow unprivileged user namespaces "
                    "(sysctl user.max_user_namespaces, kernel.unprivileged_userns_clone, or "
                    "the container's settings), or see gradekit(1) for sandbox = \"none\""
                    % message)
        if "find source path" in message:
            return ("the sandbox cannot start: %s: the temporary folder (TMPDIR=%s) must be "
                    "searchable by the user who runs the steps" % (message,
                                                                   tempfile.gettempdir()))
        return "the sandbox cannot start: %s" % message

    def _check_limits(self, result):
        """That the rlimits a step should have are those it has (the
        number of processes changes from one moment to the next: that it
        is limited)."""
        rl = self._rlimits(self._user(), self.limits.time_limit)
        names = {resource.RLIMIT_CPU: "Max cpu time", resource.RLIMIT_FSIZE: "Max file size",
                 resource.RLIMIT_CORE: "Max core file size",
                 resource.RLIMIT_DATA: "Max data size", resource.RLIMIT_NPROC: "Max processes"}
        shown = result.stdout.decode(errors="replace")
        for res, (soft, _) in rl.items():
            m = re.search(r"^%s\s+(\d+|unlimited)" % names[res], shown, re.M)
            held = m and (m.group(1) == str(soft) or
                          res == resource.RLIMIT_NPROC and m.group(1) != "unlimited")
            if not held:
                raise SandboxUnavailable(
                    "the sandbox's limits do not hold: %s is %s in it, not %d"
                    % (names[res].lower(), m.group(1) if m else "unknown", soft))

    def check_reference_hidden(self, reference):
        """As root with sandbox = "none", SandboxUnavailable when nobody,
        who runs the students' compilers, can read or search the reference
        folder REFERENCE."""
        if self.kind != "none" or not running_as_root():
            return
        probe = subprocess.run(["/bin/sh", "-c", '[ -r "$1" ] || [ -x "$1" ]', "sh",
                                os.path.abspath(reference)], user=NOBODY, group=NOBODY,
                               extra_groups=[], env=ENVIRONMENT, cwd="/")
        if probe.returncode == 0:
            raise SandboxUnavailable(
                "the reference folder %s is readable to nobody, who runs the students' "
                "compilers with sandbox = \"none\": make it unreadable to others "
                "(chmod o-rwx), or use bubblewrap" % reference)

    def stop(self):
        """Kills every step running or prepared now; those that would start
        later raise Stopped, and so do those it killed."""
        with self._lock:
            self._stopped = True
            running = list(self._running.values())
        for kill in running:
            kill()

    # -- the steps

    def build(self, work, words):
        """Runs the build WORDS in the working folder WORK, standard input
        /dev/null. WORDS hold no placeholder; {{ and }} are braces, as in
        `command`."""
        return self._run(work, substitute(words), "build", self.limits.build_time_limit)

    def compile(self, work, words, source, name, suffix):
        """Runs the compiler WORDS on the source file SOURCE of test NAME,
        copied to .gradekit-src/NAME+SUFFIX; {input} stands for that copy
        and {output} for .gradekit-out/NAME.s, both relative to the working
        folder. Without {input} the source comes on standard input; without
        {output} standard output is the program. The Result's PROGRAM is
        the program the compiler wrote."""
        return self.prepare_compile(work, words, source, name, suffix).run()

    def prepare_compile(self, work, words, source, name, suffix):
        """The step of compile(), with the source already copied, set up in
        its own sandbox and held at the last moment before the compiler
        starts: a PreparedCompile, whose run() is what compile() returns
        (the step's clock starts there) and whose discard() ends it unrun.
        Nothing else may run in WORK until then."""
        used = placeholders(words)
        src_path, src_fd = work.fresh_folder(SOURCE_FOLDER)
        prepared = PreparedCompile(self, src_path, src_fd, name, "output" in used)
        try:
            prepared.out_path, prepared.out_fd = work.fresh_folder(OUTPUT_FOLDER)
            input_name = name + suffix
            with open(source, "rb") as f:
                data = f.read()
            fd = os.open(input_name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                         | os.O_CLOEXEC, 0o644, dir_fd=src_fd)
            try:
                with open(fd, "wb", closefd=False) as f:
                    f.write(data)
                if running_as_root():
                    os.fchown(fd, work.owner, work.group)
            finally:
                os.close(fd)
            argv = substitute(words, input=os.path.join(SOURCE_FOLDER, input_name),
                              output=os.path.join(OUTPUT_FOLDER, name + ".s"))
            stdin = None
            if "input" not in used:
                stdin = os.open(input_name, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC,
                                dir_fd=src_fd)
            try:
                prepared.step = self._prepare(
                    work, argv, "compile", self.limits.time_limit, stdin=stdin,
                    program_on_stdout="output" not in used,
                    stdin_name=os.path.join(SOURCE_FOLDER, input_name) if stdin is not None
                    else None)
            finally:
                # The step's first process has its own copy.
                if stdin is not None:
                    os.close(stdin)
        except BaseException:
            prepared.discard()
            raise
        return prepared

    def _read_program(self, r, folder_fd, name):
        """Reads the program NAME that the compiler wrote in the folder
        FOLDER_FD into R, or says what is wrong with it."""
        flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK
        try:
            try:
                fd = os.open(name, flags, dir_fd=folder_fd)
            except PermissionError:
                # A program the compiler made unreadable: it is the steps'
                # user's, and so gradekit may open it up (it is no link:
                # opening one would have failed otherwise).
                os.chmod(name, 0o600, dir_fd=folder_fd)
                fd = os.open(name, flags, dir_fd=folder_fd)
        except FileNotFoundError:
            r.program_problem = "wrote no program"
            return
        except OSError as e:
            if e.errno == errno.ELOOP:
                r.program_problem = "wrote a symbolic link, not a program"
                return
            raise SandboxError("cannot read the compiler's program: %s" % e.strerror) from None
        with open(fd, "rb") as f:
            st = os.fstat(f.fileno())
            if not stat.S_ISREG(st.st_mode):
                r.program_problem = "wrote something other than a regular file"
            elif st.st_size > self.limits.output_limit:
                r.limit = "output"
            else:
                r.program = f.read(st.st_size + 1)
                if len(r.program) > self.limits.output_limit:
                    r.program, r.limit = None, "output"

    def _user(self):
        """(uid, gid) the steps run as."""
        return (NOBODY, NOBODY) if running_as_root() else (os.getuid(), os.getgid())

    def _rlimits(self, user, time_limit, others=0):
        """The rlimits of a step run as USER: CPU time (the soft limit sends
        SIGXCPU, the hard one SIGKILL), file size, no core dumps; without a
        cgroup, data size and the user's processes too. RLIMIT_NPROC counts
        every process of the user: it leaves room for the user's processes
        now and for each step that may run at once, this one and those that
        start while it runs (AT_ONCE, or more where OTHERS besides this one
        run or are prepared now)."""
        lim = self.limits
        cpu = _capped(max(1, math.ceil(min(time_limit, MOST))))
        rl = {resource.RLIMIT_CPU: (cpu, cpu + 1),
              resource.RLIMIT_FSIZE: (_capped(lim.disk_limit * MiB),) * 2,
              resource.RLIMIT_CORE: (0, 0)}
        if not self.place:
            room = lim.processes + (BWRAP_PROCESSES if self.kind == "bubblewrap" else 0)
            rl[resource.RLIMIT_DATA] = (_capped(lim.memory_limit * MiB),) * 2
            nproc = _capped(_tasks_of(user[0]) + room * max(self.at_once, 1 + others))
            rl[resource.RLIMIT_NPROC] = (nproc, nproc)
        return rl

    def _bwrap_argv(self, work, status_fd, block_fd=None):
        """bubblewrap's command line for a step in WORK, which reports its
        status on the descriptor STATUS_FD and, with BLOCK_FD, waits for a
        byte there once its sandbox is made, before its command starts."""
        block = ["--block-fd", str(block_fd)] if block_fd is not None else []
        return [self.bwrap] + self._bwrap_system + [
            "--bind", work.path, MOUNTED_AT, "--json-status-fd", str(status_fd)] + block + [
            "--remount-ro", "/", "--"] + _INSIDE

    def _bwrap_system_argv(self):
        """What bubblewrap's command line is for every step, made once: the
        namespaces, the system's folders, the environment."""
        a = ["--unshare-all", "--unshare-user", "--die-with-parent",
             "--new-session", "--as-pid-1", "--hostname", "gradekit"]
        if "--disable-userns" in self.bwrap_features:
            a.append("--disable-userns")
        a += ["--ro-bind", "/usr", "/usr"]
        for d in SYSTEM_FOLDERS:
            if os.path.islink(d):
                a += ["--symlink", os.readlink(d), d]
            elif os.path.isdir(d):
                a += ["--ro-bind", d, d]
        a += ["--ro-bind", self._make_etc(), "/etc"]
        a += ["--proc", "/proc"]
        for d in DEVICES:
            a += ["--dev-bind", d, d]
        for name, target in DEVICE_LINKS:
            a += ["--symlink", target, "/dev/" + name]
        small = ["--size", str(min(SMALL_TMPFS, self.limits.disk_limit * MiB))] \
            if "--size" in self.bwrap_features else []
        a += small + ["--tmpfs", "/dev/shm"]
        a += small + ["--tmpfs", "/tmp"]
        a += ["--chdir", MOUNTED_AT, "--clearenv"]
        for k, v in ENVIRONMENT.items():
            a += ["--setenv", k, v]
        return a

    def _make_etc(self):
        """The folder that steps get as /etc, made once: the copies of
        ETC_SHARED (what cannot be read is left out, as it could not be
        read in the sandbox either), and the passwd and group of the steps'
        user. close() removes it."""
        folder = tempfile.mkdtemp(prefix="gradekit-etc.")
        self._etc = weakref.finalize(self, remove_tree, folder)
        os.chmod(folder, 0o755)
        names = list(ETC_SHARED)
        try:
            names += sorted(n for n in os.listdir("/etc") if n.startswith(ETC_SHARED_PATTERNS))
        except OSError:
            pass
        for n in names:
            src, dst = os.path.join("/etc", n), os.path.join(folder, n)
            try:
                if os.path.islink(src):
                    os.symlink(os.readlink(src), dst)
                elif os.path.isdir(src):
                    shutil.copytree(src, dst, symlinks=True)
                elif os.path.isfile(src):
                    shutil.copy2(src, dst)
            except shutil.Error:
                pass  # the rest of a folder is copied
            except OSError:
                remove_tree(dst)
        for name, text in zip(("passwd", "group"), self._account(self._user())):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(folder, name), 0o644)
        return folder

    def close(self):
        """Removes what the run's steps shared (the /etc of bubblewrap's);
        no step may start after."""
        if self._etc is not None:
            self._etc()

    @staticmethod
    def _account(user):
        uid, gid = user
        if uid == NOBODY:
            return ("nobody:x:%d:%d:nobody:%s:/usr/sbin/nologin\n" % (uid, gid, MOUNTED_AT),
                    "nogroup:x:%d:\n" % gid)
        try:
            name = pwd.getpwuid(uid).pw_name
        except KeyError:
            name = "student"
        try:
            group = grp.getgrgid(gid).gr_name
        except KeyError:
            group = name
        return ("%s:x:%d:%d::%s:/bin/sh\n" % (name, uid, gid, MOUNTED_AT),
                "%s:x:%d:\n" % (group, gid))

    def _run(self, work, argv, step, time_limit, stdin=None, program_on_stdout=False):
        """Runs ARGV as STEP in WORK under the limits: its Result."""
        return self._prepare(work, argv, step, time_limit, stdin, program_on_stdout).run()

    def _prepare(self, work, argv, step, time_limit, stdin=None, program_on_stdout=False,
                 stdin_name=None):
        """ARGV as STEP in WORK, set up under the limits and held before
        its command: a _Step, to run() or discard(). Until then it counts
        as a step that runs. STDIN is the descriptor of its standard
        input, STDIN_NAME the same file's path in WORK (None for both:
        /dev/null)."""
        if not self._ready:
            raise RuntimeError("Sandbox.probe() comes before the steps")
        with self._lock:
            if self._stopped:
                raise Stopped()
            others = self._steps
            self._steps += 1
        s = _Step(self, work, step, time_limit, program_on_stdout)
        try:
            s.set_up(argv, stdin, stdin_name, others)
        except BaseException:
            s.discard()
            raise
        return s

    def _step_ended(self):
        with self._lock:
            self._steps -= 1

    @staticmethod
    def _own_status(r, wstatus):
        """How a step without bubblewrap ended: as its wait status says,
        unless the shell or setpriv could not run its command."""
        if os.WIFSIGNALED(wstatus):
            r.signal = os.WTERMSIG(wstatus)
            return
        r.status = os.WEXITSTATUS(wstatus)
        _exec_failure(r)

    def _bwrap_status(self, r, status_r, code):
        """How a step in bubblewrap ended, from bubblewrap's report (which
        says how the command exited only if it started) and its status."""
        os.set_blocking(status_r, False)
        try:
            report = os.read(status_r, 65536).decode(errors="replace")
        except BlockingIOError:
            report = ""
        exit_code = None
        for line in report.splitlines():
            try:
                doc = json.loads(line)
            except ValueError:
                continue
            if isinstance(doc, dict) and isinstance(doc.get("exit-code"), int):
                exit_code = doc["exit-code"]
        if exit_code is None and code < 0:
            # gradekit killed bubblewrap itself (a limit), and so the command.
            r.signal = -code
            return
        if exit_code is None:
            lines = _message_lines(r.stderr)
            m = _BWRAP_EXEC_FAILED.match(lines[-1]) if lines else None
            if not m:
                raise SandboxError("bubblewrap failed: %s" % (lines[-1] if lines else
                                                              "status %d" % code))
            r.not_started, r.stderr = m.group(1), b""
        elif 128 < exit_code <= 128 + 64:
            r.signal = exit_code - 128
        else:
            r.status = exit_code
            _exec_failure(r)

    def _stopped_by(self, r, running, cg, work, cpu_limit):
        """Which limit, if any, stopped the step: a kill by the cgroup's
        memory limit or a refused fork first, as they explain what follows
        (a fork bomb runs until its time is up)."""
        kills = refused = 0
        if cg:
            try:
                r.peak, kills, refused = cg.readings()
            except (OSError, ValueError) as e:
                raise SandboxError("cannot read the step's cgroup: %s" % e) from None
        failed = not r.succeeded or running.timed_out
        if kills:
            r.limit = "memory"
        elif refused and failed:
            r.limit = "processes"
        elif r.signal == signal.SIGXFSZ or work.over_disk_limit():
            r.limit = "disk"
        elif running.too_much_output:
            r.limit = "output"
        elif running.timed_out or r.signal == signal.SIGXCPU or (
                r.signal == signal.SIGKILL and r.cpu >= cpu_limit):
            r.limit = "time"


class PreparedCompile:
    """A compile set up by Sandbox.prepare_compile(), held before the
    compiler starts: run() once, or discard()."""

    def __init__(self, box, src_path, src_fd, name, program_in_file):
        self.box, self.name, self.program_in_file = box, name, program_in_file
        self.src_path, self.src_fd = src_path, src_fd
        self.out_path = self.out_fd = self.step = None
        self.closed = False

    def run(self):
        """Releases the compiler: compile()'s Result."""
        try:
            r = self.step.run()
            if not self.program_in_file:
                if r.succeeded:
                    r.program = r.stdout
            elif r.succeeded:
                self.box._read_program(r, self.out_fd, self.name + ".s")
            return r
        finally:
            self._close()

    def discard(self):
        """Ends the compile unrun, its process, its cgroup and its folders
        in the working folder gone."""
        try:
            if self.step is not None:
                self.step.discard()
        finally:
            self._close()

    def _close(self):
        if self.closed:
            return
        self.closed = True
        for fd in (self.src_fd, self.out_fd):
            if fd is not None:
                os.close(fd)
        for path in (self.src_path, self.out_path):
            if path is not None:
                remove_tree(path)


def _exec_failure(r):
    """A step whose shell, or setpriv, could not run its command (not
    found, not executable) did not start: the student's failure, with
    what the shell said as the reason."""
    if r.status in (126, 127):
        m = _EXEC_FAILED.match(r.stderr.decode(errors="replace").strip())
        if m:
            r.not_started = m.group(1)
            r.status, r.stderr = None, b""


class _Step:
    """One step of a Sandbox, from its set-up to its Result: set_up()
    starts the step's first process, gives it its limits and cgroup, and
    lets it go as far as it may before the command (bubblewrap's sandbox
    made and held on its block descriptor; without bubblewrap, the shell
    that becomes the command, reading its block pipe); run() releases it,
    and discard() ends it unrun. Either ends everything of it."""

    def __init__(self, box, work, step, time_limit, program_on_stdout):
        self.box, self.work, self.step, self.time_limit = box, work, step, time_limit
        self.program_on_stdout = program_on_stdout
        self.fds = _Descriptors()
        self.cg = self.running = self.status_r = self.block_w = None
        self.cpu_limit = None
        self.ended = False

    def set_up(self, argv, stdin, stdin_name, others):
        box, work = self.box, self.work
        lim, user = box.limits, box._user()
        bwrap = box.kind == "bubblewrap"
        self.cg = box.place.make(lim.memory_limit * MiB, lim.processes +
                                 (BWRAP_PROCESSES if bwrap else 0)) if box.place else None
        if bwrap:
            self.status_r, status_w = self.fds.pipe(child_writes=True)
            block_r, self.block_w = self.fds.pipe()
            command = box._bwrap_argv(work, status_w, block_r) + argv
            cwd, env = "/", {"PATH": ENVIRONMENT["PATH"]}
        else:
            block_r, self.block_w = self.fds.pipe(by_number=False)
            stdin, command = block_r, [stdin_name or "/dev/null"] + argv
            cwd, env = work.path, dict(ENVIRONMENT, HOME=work.path)
        # Without bubblewrap, a shell reads the block pipe before it
        # becomes the command: as root, a second one that setpriv starts as
        # nobody; otherwise the first one itself, once it is let go.
        script = _GATE
        inner = not bwrap and running_as_root()
        if inner:
            command = ["/bin/sh", "-c", _HOLD, STEP_SHELL] + command
        elif not bwrap:
            script = _STOP + _HOLD
        if running_as_root():
            command = [box.setpriv] + _DROP + command
        rl = box._rlimits(user, self.time_limit, others)
        self.cpu_limit = rl[resource.RLIMIT_CPU][0]
        gate = [script, STEP_SHELL]
        if self.cg and self.cg.joined_by_writing_0:
            gate = [_JOIN + script, STEP_SHELL, str(len(self.cg.folders))] + \
                [os.path.join(d, "tasks") for d in self.cg.folders]
        try:
            p = subprocess.Popen(["/bin/sh", "-c"] + gate + command,
                                 stdin=subprocess.DEVNULL if stdin is None else stdin,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 pass_fds=self.fds.for_child(), cwd=cwd, env=env,
                                 start_new_session=True)
        except OSError as e:
            raise SandboxError("cannot start a step: %s" % e) from None
        self.fds.close_child_ends()
        self.running = _Running(box, p, self.cg, bwrap, lim.output_limit, inner)
        self.running.hold(rl)

    def run(self):
        """Releases the step and waits for its end: its Result."""
        if self.ended:
            raise RuntimeError("a step runs once")
        try:
            running = self.running
            running.release(self.block_w)
            running.pump(running.start + self.time_limit, self.program_on_stdout)
            running.reap()
            p = running.p
            r = Result(step=self.step, time_limit=self.time_limit, wall=running.wall,
                       cpu=running.usage.ru_utime + running.usage.ru_stime,
                       peak=running.usage.ru_maxrss * 1024, stdout=running.stdout,
                       stderr=running.stderr, stdout_cut=running.cut[p.stdout],
                       stderr_cut=running.cut[p.stderr])
            running.close(stopped_raises=True)
            if running.bwrap:
                self.box._bwrap_status(r, self.status_r, p.returncode)
            else:
                self.box._own_status(r, running.wstatus)
                if running.inner and r.not_started:
                    _as_setpriv_says(r, self.work)
            self.box._stopped_by(r, running, self.cg, self.work, self.cpu_limit)
            return r
        finally:
            self._end()

    def discard(self):
        """Ends the step unrun: kills and reaps its processes, removes its
        cgroup, closes its descriptors."""
        if not self.ended:
            self._end()

    def _end(self):
        self.ended = True
        try:
            if self.running is not None:
                self.running.close()
        finally:
            try:
                self.fds.close()
                if self.cg:
                    self.cg.remove()
            finally:
                self.box._step_ended()


def _as_setpriv_says(r, work):
    """What setpriv says of a command it cannot run, in place of what the
    shell after it says: "not found" is setpriv's "No such file or
    directory", or "Not a directory" where a folder in the path is not
    one."""
    tail = ": not found"
    if not r.not_started.endswith(tail):
        return
    name = r.not_started[:-len(tail)]
    why = errno.ENOENT
    if "/" in name:
        try:
            os.stat(os.path.join(work.path, name))
        except NotADirectoryError:
            why = errno.ENOTDIR
        except OSError:
            pass
    r.not_started = "%s: %s" % (name, os.strerror(why))


class _Descriptors:
    """The pipes of a step being started: the ends its first process
    inherits (by number), and all of them closed at the end."""

    def __init__(self):
        self.open, self.child, self.numbered = [], [], []

    def pipe(self, child_writes=False, by_number=True):
        """A pipe whose read end (or write end) the child inherits, by its
        number or (BY_NUMBER False) as one of its standard streams."""
        r, w = os.pipe()
        self.open += [r, w]
        self.child.append(w if child_writes else r)
        if by_number:
            self.numbered.append(self.child[-1])
        return r, w

    def for_child(self):
        return self.numbered

    def _close(self, fd):
        os.close(fd)
        self.open.remove(fd)

    def close_child_ends(self):
        for fd in self.child:
            if fd in self.open:
                self._close(fd)

    def close(self):
        for fd in list(self.open):
            self._close(fd)


class _Running:
    """A step's process from its start to its end: its limits, its
    output, the wall-clock limit from its release, and whatever it leaves.
    close() kills all of it, for whatever reason it comes."""

    def __init__(self, sandbox, p, cg, bwrap, cap, inner=False):
        self.sandbox, self.p, self.pid, self.cg, self.bwrap = sandbox, p, p.pid, cg, bwrap
        self.cap, self.inner = cap, inner
        self.start = None
        self.capture = None
        self.timed_out = self.too_much_output = self.reaped = self.closed = False
        self.stopped = threading.Event()
        self.pidfd = None
        self.sel = selectors.DefaultSelector()

    def close(self, stopped_raises=False):
        """Kills and reaps what is left of the step, once; with
        STOPPED_RAISES, Stopped when Sandbox.stop() ended it."""
        if not self.closed:
            self.closed = True
            with self.sandbox._lock:
                self.sandbox._running.pop(self.pid, None)
            if not self.reaped:
                self.kill()
                os.waitpid(self.pid, 0)
                self.reaped = True
                self.p.returncode = -signal.SIGKILL
            self.sel.close()
            if self.pidfd is not None:
                os.close(self.pidfd)
            for f in (self.p.stdout, self.p.stderr):
                f.close()
        if stopped_raises and self.stopped.is_set():
            raise Stopped()

    def hold(self, rl):
        """Once the step's shell has stopped itself, sets its rlimits (at
        most the hard limits gradekit has), puts it into its cgroup, then
        lets it go on as far as its block pipe: under bubblewrap, to make
        its sandbox."""
        info = os.waitid(os.P_PID, self.pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT)
        if info.si_code != os.CLD_STOPPED:
            if self.cg and self.cg.joined_by_writing_0 and info.si_status == 125:
                raise SandboxError("the shell of a step could not join its cgroup %s"
                                   % self.cg.folders[0])
            raise SandboxError("the shell of a step ended before its command started")
        try:
            for res, (soft, hard) in rl.items():
                have = resource.prlimit(self.pid, res)[1]
                if have != resource.RLIM_INFINITY:
                    soft, hard = min(soft, have), min(hard, have)
                resource.prlimit(self.pid, res, (soft, hard))
            if self.cg:
                self.cg.add(self.pid)
            if running_as_root():
                # The step's own pipes, so that nobody may open them again
                # (/dev/stdout, /dev/stderr), as their maker could.
                for f in (self.p.stdout, self.p.stderr):
                    os.fchown(f.fileno(), NOBODY, NOBODY)
        except OSError as e:
            raise SandboxError("cannot set a step's limits: %s" % e.strerror) from None
        with self.sandbox._lock:
            self.sandbox._running[self.pid] = self.stop
            stopped = self.sandbox._stopped
        if stopped:
            self.stop()
        else:
            os.kill(self.pid, signal.SIGCONT)

    def release(self, block_w):
        """Lets the held step run its command, by a line on its block pipe
        BLOCK_W: from now on, the step's clock."""
        self.start = time.monotonic()
        if self.stopped.is_set():
            return
        try:
            os.write(block_w, b"\n")
        except BrokenPipeError:
            pass  # the step has ended: its status says why

    def stop(self):
        self.stopped.set()
        self.kill()

    def pump(self, deadline, program_on_stdout):
        """Reads the step's output until its first process ends, stopping
        it at the DEADLINE (or, when its standard output is the program,
        once that is too long)."""
        self.pidfd = os.pidfd_open(self.pid)
        self.capture = Capture(self.sel, {self.p.stdout: self.cap, self.p.stderr: self.cap})
        self.sel.register(self.pidfd, selectors.EVENT_READ)
        while True:
            left = deadline - time.monotonic()
            if left <= 0 and not self.timed_out:
                self.timed_out = True
                self.terminate()
            for key, _ in self.sel.select(None if self.timed_out else min(left, 3600)):
                if key.fileobj == self.pidfd:
                    return
                self.capture.take(key.fileobj)
                if program_on_stdout and self.cut[self.p.stdout] and not self.too_much_output:
                    self.too_much_output = True
                    self.kill()

    def reap(self):
        """Kills what the step left running (before its process group can
        be another's), reaps its first process, and reads what is left in
        its pipes: a process that left its group where there is no cgroup
        and no PID namespace may hold them open, so not for long."""
        if self.cg:
            self.cg.kill()
        kill_group(self.pid)
        _, self.wstatus, self.usage = os.wait4(self.pid, 0)
        self.reaped = True
        self.p.returncode = os.waitstatus_to_exitcode(self.wstatus)
        self.wall = time.monotonic() - self.start
        until = time.monotonic() + 0.5
        while len(self.sel.get_map()) > 1 and time.monotonic() < until:
            for key, _ in self.sel.select(until - time.monotonic()):
                if key.fileobj != self.pidfd:
                    self.capture.take(key.fileobj)

    @property
    def cut(self):
        return self.capture.cut

    @property
    def stdout(self):
        return bytes(self.capture.kept[self.p.stdout])

    @property
    def stderr(self):
        return bytes(self.capture.kept[self.p.stderr])

    def terminate(self):
        """The wall-clock limit: SIGTERM to the step's processes, then
        SIGKILL to all of them TERM_GRACE seconds later. Under bubblewrap,
        its own two processes get only the SIGKILL: their end is the PID
        namespace's."""
        spared = {self.pid} | set(_children(self.pid)) if self.bwrap else set()
        for q in self.members():
            if q not in spared:
                _signal(q, signal.SIGTERM)
        if not self.bwrap:
            kill_group(self.pid, signal.SIGTERM)
        with selectors.DefaultSelector() as sel:
            sel.register(self.pidfd, selectors.EVENT_READ)
            sel.select(TERM_GRACE)
        self.kill()

    def members(self):
        """The step's processes: those of its cgroup, and those that /proc
        shows its first process started."""
        found = set(_descendants(self.pid))
        if self.cg:
            try:
                found |= self.cg.pids()
            except OSError:
                pass
        return found

    def kill(self):
        # The members first: once the first process is gone, those it
        # started are no longer its descendants.
        members = self.members()
        kill_group(self.pid)
        _signal(self.pid, signal.SIGKILL)
        for q in members:
            _signal(q, signal.SIGKILL)


def _children(pid):
    """The children of PID."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []

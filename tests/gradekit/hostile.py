"""What the tests of the sandbox and of the compile stage share: the fixtures'
language, what they look at after a hostile compiler ran (the files of a
folder, the processes left), and running a test file again as an ordinary
user."""
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COMPILERS = os.path.join(HERE, "compilers")


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def translated(source):
    """What the fixtures' correct compiler makes of SOURCE."""
    lines = ["function main/i//", "init @0"]
    for line in source.split():
        lines += ["ld r1 #%d" % int(line), "emit r1"]
    return ("\n".join(lines + ["return"]) + "\n").encode()


def snapshot(folder):
    """Every entry under FOLDER with its mode and content (or link target)."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                seen[path] = ("link", os.readlink(path))
            elif stat.S_ISREG(st.st_mode):
                seen[path] = (st.st_mode, read(path))
            else:
                seen[path] = (st.st_mode,)
    return seen


def processes_with(*words):
    """The processes whose command line holds WORDS, in order, as whole words."""
    found = []
    needle = "\0".join(words).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = read("/proc/%s/cmdline" % pid)
        except OSError:
            continue
        if needle in cmdline and int(pid) != os.getpid():
            found.append(int(pid))
    return found


def processes_of(uid):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat("/proc/" + pid).st_uid == uid:
                found.append(int(pid))
        except FileNotFoundError:
            pass
    return found


def unused_uid(test, first):
    """A user id from FIRST up that no account and no process has; TEST is
    skipped without one. Each test file has its own FIRST, so that two
    files run at once (ctest -j) do not share a user, whose processes
    RLIMIT_NPROC counts together."""
    for uid in range(first, first + 1000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            if not processes_of(uid):
                return uid
    test.skipTest("no unused uid")


def as_ordinary_user(test, first_uid, copies, script, args=()):
    """Runs the test file SCRIPT again, with ARGS, as an unused uid from
    FIRST_UID up (unused_uid), on a copy
    of COPIES (each (path, name in the copy)) in a folder of the copy's own
    that the user owns; SCRIPT and ARGS are names in the copy. TEST fails
    unless every test passes there, or leaves a process of that uid."""
    uid = unused_uid(test, first_uid)
    copy = tempfile.mkdtemp(prefix="gradekit-user.")
    test.addCleanup(shutil.rmtree, copy)
    for path, name in copies:
        if os.path.isdir(path):
            shutil.copytree(path, os.path.join(copy, name), symlinks=True,
                            ignore=shutil.ignore_patterns("__pycache__"))
        else:
            os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
            shutil.copy2(path, os.path.join(copy, name))
    for dirpath, dirnames, filenames in os.walk(copy):
        for name in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
            os.lchown(name, uid, uid)
    user = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
    if subprocess.run(user + [sys.executable, "-c", ""]).returncode != 0:
        test.skipTest("%s cannot be run by an ordinary user" % sys.executable)
    run = subprocess.run(user + [sys.executable, os.path.join(copy, script)] +
                         [os.path.join(copy, a) for a in args] + ["-v"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=copy,
                         env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": copy},
                         timeout=600)
    sys.stderr.write("\n--- as uid %d ---\n%s--- end of uid %d ---\n" % (uid, run.stdout, uid))
    test.assertEqual(run.returncode, 0, run.stdout)
    test.assertEqual(processes_of(uid), [])

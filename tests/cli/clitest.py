#!/usr/bin/env python3
"""Table-driven command-line tests.

A case file is a Python module that defines CASES, a list of Case records:

    Case("emit joins lines", "tarvo", ["-"],
         stdin="init @0\nld r1 #1\nemit r1\nreturn\n",
         stdout="OUTPUT 1\n", stderr="", status=0)

Each case runs the program from --bin in a fresh temporary folder, with the
given arguments, standard input and files (name -> content; content None makes
a folder), and compares stdout, stderr and the exit status. Texts are compared
as bytes (latin-1, so "\xff" is byte 0xff). An expected text of None is not
checked. In an expected text, "{LOC}" matches a source location in
parentheses, "{ANY}" any text on one line; their presence turns the
comparison into a whole-text match. `argv0` runs the program through a link of
that name; `status` may be "nonzero". `stdin_from` and `stdout_to` connect a
standard stream to a path instead (a folder, or "/dev/full"), relative paths
inside the temporary folder; a stream so connected is not captured, and its
expected text must be None. `stdin=None` runs the program with standard input
closed, `stdout_to="closed"` with standard output closed.
"""
import argparse
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

HOLES = {"{LOC}": r"\([^()\n]*:[0-9]+\)", "{ANY}": r"[^\n]*"}
HOLE_RE = re.compile("|".join(re.escape(h) for h in HOLES))


class Case:
    def __init__(self, name, prog, args=(), stdin="", stdout=None, stderr=None,
                 status=0, files=None, argv0=None, timeout=30, stdin_from=None,
                 stdout_to=None):
        self.name, self.prog, self.args = name, prog, list(args)
        self.stdin, self.stdout, self.stderr, self.status = stdin, stdout, stderr, status
        self.files, self.argv0, self.timeout = files or {}, argv0, timeout
        self.stdin_from, self.stdout_to = stdin_from, stdout_to
        assert stdout_to is None or stdout is None, "a redirected stdout is not captured"


def as_bytes(s):
    return s if isinstance(s, bytes) else s.encode("latin-1")


def same(expected, actual):
    if expected is None:
        return True
    exp = expected.decode("latin-1") if isinstance(expected, bytes) else expected
    act = actual.decode("latin-1")
    if not HOLE_RE.search(exp):
        return exp == act
    pattern, pos = "", 0
    for m in HOLE_RE.finditer(exp):
        pattern += re.escape(exp[pos:m.start()]) + HOLES[m.group(0)]
        pos = m.end()
    return re.fullmatch(pattern + re.escape(exp[pos:]), act) is not None


def run(case, bindir):
    exe = os.path.join(bindir, case.prog)
    with tempfile.TemporaryDirectory(prefix="cli-") as tmp:
        for name, content in case.files.items():
            path = os.path.join(tmp, name)
            if content is None:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as fh:
                fh.write(as_bytes(content))
        argv0 = exe
        if case.argv0:
            argv0 = os.path.join(tmp, case.argv0)
            os.symlink(exe, argv0)
        streams = {"stdout": subprocess.PIPE}
        closed = []
        if case.stdin is None:
            streams["stdin"] = subprocess.DEVNULL
            closed.append(0)
        elif case.stdin_from is None:
            streams["input"] = as_bytes(case.stdin)
        else:
            streams["stdin"] = os.open(os.path.join(tmp, case.stdin_from), os.O_RDONLY)
        if case.stdout_to == "closed":
            streams["stdout"] = subprocess.DEVNULL
            closed.append(1)
        elif case.stdout_to is not None:
            streams["stdout"] = os.open(os.path.join(tmp, case.stdout_to), os.O_WRONLY)
        if closed:
            streams["preexec_fn"] = lambda: [os.close(fd) for fd in closed]
        try:
            p = subprocess.run([argv0] + case.args, cwd=tmp, env=dict(os.environ, LC_ALL="C"),
                               stderr=subprocess.PIPE, timeout=case.timeout, **streams)
        except subprocess.TimeoutExpired:
            return [f"  no answer in {case.timeout} s"]
        finally:
            for key in ("stdin", "stdout"):
                if isinstance(streams.get(key), int) and streams[key] >= 0:
                    os.close(streams[key])
    faults = []
    if case.status == "nonzero":
        if p.returncode <= 0:
            faults.append(f"  status: expected non-zero, got {p.returncode}")
    elif case.status is not None and p.returncode != case.status:
        faults.append(f"  status: expected {case.status}, got {p.returncode}")
    for label, exp, act in (("stdout", case.stdout, p.stdout or b""),
                            ("stderr", case.stderr, p.stderr)):
        if not same(exp, act):
            faults.append(f"  {label} expected: {exp!r}")
            faults.append(f"  {label} actual:   {act.decode('latin-1')[:2000]!r}")
    return faults


def load(path):
    spec = importlib.util.spec_from_file_location(os.path.basename(path)[:-3], path)
    mod = importlib.util.module_from_spec(spec)
    mod.Case = Case
    spec.loader.exec_module(mod)
    return mod.CASES


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    passed = failed = 0
    for f in a.files:
        for case in load(f):
            faults = run(case, os.path.abspath(a.bin))
            if faults:
                failed += 1
                print(f"FAIL {os.path.basename(f)}: {case.name}")
                print("\n".join(faults))
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""What one sandboxed step of gradekit costs, and where the time goes.

Times, side by side in one run (each round runs every row once, in turn),
one compile by the cheapest compiler there is (`cp` of a fixed program)
with sandbox = "none" and with bubblewrap, each whole and prepared ahead
(what preparing takes of gradekit's time: the shell started, stopped,
given its limits; then, once the sandbox is made and held, what is left
of the compile from its release), then the pieces of the
sandboxed path one by one: starting a process, the shell that waits for
the limits, setpriv (as root), bubblewrap with its user and mount
namespaces only, with all of its namespaces, then with the shell inside
(which takes PWD out of the environment and waits for the command, so
that its usage is read back), and with the whole command line of a step;
a cgroup made, joined, read and removed; and the working folder's copy and
removal (once per submission, not per compile).

    bench/sandbox.py [--rounds N]        prints a Markdown table (medians)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools", "gradekit"))
sys.dont_write_bytecode = True
from gradekit import sandbox  # noqa: E402

PROGRAM = "function main/i//\ninit @0\nld r1 #1\nemit r1\nreturn\n"
COMMAND = ["cp", "fixed.s", "{output}"]


def run(argv, **kw):
    subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                   **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=40)
    rounds = ap.parse_args().rounds

    tmp = tempfile.mkdtemp(prefix="sandbox-bench.")
    sub = os.path.join(tmp, "submission")
    os.mkdir(sub)
    with open(os.path.join(sub, "fixed.s"), "w") as f:
        f.write(PROGRAM)
    source = os.path.join(tmp, "t.mini")
    with open(source, "w") as f:
        f.write("1\n")

    limits = sandbox.Limits()
    none = sandbox.Sandbox(limits, kind="none")
    none.probe()
    bwrap = sandbox.Sandbox(limits)
    bwrap.probe()
    rlimits_only = sandbox.Sandbox(limits, cgroups=False)
    rlimits_only.probe()
    work = sandbox.WorkFolder(sub, limits)
    root = sandbox.running_as_root()
    drop = [bwrap.setpriv] + sandbox._DROP if root else []

    def whole_step():
        # A step's command line, its report on standard output.
        run(drop + bwrap._bwrap_argv(work, 1) + ["/bin/true"])
    minimal = [bwrap.bwrap, "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin",
               "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
               "--unshare-user"]
    with_net = minimal + ["--unshare-net"]
    every_ns = minimal + ["--unshare-all", "--die-with-parent", "--new-session"]

    def compile_with(box):
        r = box.compile(work, COMMAND, source, "t", ".mini")
        assert r.program == PROGRAM.encode(), r

    def preparing(box):
        t = time.perf_counter()
        prepared = box.prepare_compile(work, COMMAND, source, "t", ".mini")
        spent = time.perf_counter() - t
        prepared.discard()
        return spent

    def released(box):
        prepared = box.prepare_compile(work, COMMAND, source, "t", ".mini")
        # As long as a test's program runs, and more: bubblewrap's set-up
        # ends, and the sandbox waits.
        time.sleep(0.02)
        t = time.perf_counter()
        r = prepared.run()
        spent = time.perf_counter() - t
        assert r.program == PROGRAM.encode(), r
        return spent

    def cgroup_cycle():
        cg = bwrap.place.make(limits.memory_limit * sandbox.MiB, limits.processes)
        # A step's shell joins its cgroup as gradekit's do: itself, in v1.
        join = ([sandbox._JOIN, "sh", str(len(cg.folders))] +
                [os.path.join(d, "tasks") for d in cg.folders]) if cg.joined_by_writing_0 \
            else ["", "sh"]
        p = subprocess.Popen(["/bin/sh", "-c", join[0] + "read _"] + join[1:],
                             stdin=subprocess.PIPE)
        while cg.joined_by_writing_0 and p.pid not in cg.pids():
            time.sleep(0.0001)
        cg.add(p.pid)
        p.communicate(b"\n")
        cg.readings()
        cg.remove()

    def copy_cycle():
        sandbox.WorkFolder(sub, limits).close()

    rows = [
        ("compile, sandbox = \"none\"", lambda: compile_with(none)),
        ("compile, bubblewrap" + (" and a cgroup" if bwrap.place else ""),
         lambda: compile_with(bwrap)),
        ("compile, bubblewrap and rlimits only", lambda: compile_with(rlimits_only)),
        ("compile prepared, sandbox = \"none\": preparing", lambda: preparing(none)),
        ("compile prepared, sandbox = \"none\": from the release", lambda: released(none)),
        ("compile prepared, bubblewrap: preparing", lambda: preparing(bwrap)),
        ("compile prepared, bubblewrap: from the release", lambda: released(bwrap)),
        ("a process: /bin/true", lambda: run(["/bin/true"])),
        ("the waiting shell: sh -c 'exec /bin/true'", lambda: run(["/bin/sh", "-c",
                                                                   "exec /bin/true"])),
        ("cp fixed.s out.s", lambda: run(["cp", "fixed.s", "/dev/null"], cwd=sub)),
    ]
    if root:
        rows.append(("setpriv to nobody: setpriv ... /bin/true", lambda: run(drop +
                                                                             ["/bin/true"])))
    rows += [
        ("bwrap, user and mount namespaces: /bin/true", lambda: run(drop + minimal +
                                                                    ["/bin/true"])),
        ("bwrap, and the network namespace: /bin/true",
         lambda: run(drop + with_net + ["/bin/true"])),
        ("bwrap, every namespace: /bin/true", lambda: run(drop + every_ns + ["/bin/true"])),
        ("bwrap, every namespace, the shell that waits: /bin/true",
         lambda: run(drop + every_ns + ["--dev-bind", "/dev/null", "/dev/null"] +
                     sandbox._INSIDE + ["/bin/true"])),
        ("bwrap, a step's whole command line: /bin/true",
         whole_step),
    ]
    if bwrap.place:
        rows.append(("cgroup v%d: made, joined, read, removed" % bwrap.place.version,
                     cgroup_cycle))
    rows.append(("working folder: copy%s and removal" % (" to a tmpfs" if work.mounted else ""),
                 copy_cycle))

    times = {name: [] for name, _ in rows}
    try:
        for _ in range(2):
            for _, f in rows:
                f()
        for _ in range(rounds):
            for name, f in rows:
                t = time.perf_counter()
                spent = f()
                # A row that times a part of what it does says how long.
                times[name].append(time.perf_counter() - t if spent is None else spent)
    finally:
        work.close()
        for box in (none, bwrap, rlimits_only):
            box.close()
        shutil.rmtree(tmp)

    print("| %s | median ms | spread (IQR) ms |" % ("step (%d rounds, %s)" % (
        rounds, "root" if root else "uid %d" % os.getuid())))
    print("|---|---:|---:|")
    for name, _ in rows:
        q = statistics.quantiles(times[name], n=4)
        print("| %s | %.2f | %.2f–%.2f |" % (name, statistics.median(times[name]) * 1000,
                                              q[0] * 1000, q[2] * 1000))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times the toolkit's programs side by side with their references and writes
the results: a table between the markers of RESULTS.md, and rates.png.

    suite.py --bin BUILD/bin --work WORKDIR [--runs N] [--mb MB]
             [--spim-iterations N] [--results RESULTS.md]

bench/run.sh builds Release and calls this; every group of commands is one
hyperfine run (several runs each, after a warm-up), and every figure is the
median wall time of its command. The machine is shared: medians, not means.
"""
import argparse
import datetime
import json
import math
import os
import platform
import re
import shlex
import subprocess
import sys

import callgrind

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")

# The emulator loops: tarvo program, instructions a tarvo iteration, and the
# iterations its program runs (ld r1 #10000 and a mul give the count).
LOOPS = [
    ("int", "integer arithmetic and branches", 5, 25_000_000),
    ("mem", "loads and stores, push and pop", 7, 15_000_000),
    ("float", "float arithmetic, one emit", 5, 20_000_000),
]


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, text=True, capture_output=True, **kw).stdout


def hyperfine(work, name, commands, runs, warmup=1, shell=True):
    """Runs the named commands in one hyperfine run; returns median seconds."""
    out = os.path.join(work, "json", name + ".json")
    args = ["hyperfine", "--style", "basic", "--warmup", str(warmup), "--runs", str(runs),
            "--export-json", out]
    if not shell:
        args.append("-N")
    for label, cmd in commands:
        args += ["-n", label, cmd]
    print("==", name, file=sys.stderr, flush=True)
    subprocess.run(args, check=True, stdout=sys.stderr)
    results = json.load(open(out))["results"]
    medians = {r["command"]: r["median"] for r in results}
    medians.update({r["command"] + ":best": r["min"] for r in results})
    return medians


def check_same(what, *outputs):
    if len(set(outputs)) != 1:
        sys.exit(f"{what}: the programs disagree: {outputs!r}")


# Lua 5.4 and LuaJIT's interpreter (its JIT off) run the same loops: the
# anchors for what a well-built interpreter reaches.
LUAS = [("lua", "lua5.4"), ("luajit", "luajit -joff")]


def emulator(a, bin_):
    """Executed-instruction rates of tarvo, the native loops, Lua and SPIM."""
    native = os.path.join(a.work, "native")
    subprocess.run(["g++", "-O2", "-o", native, os.path.join(PROGRAMS, "native.cpp")], check=True)
    rows = []
    for loop, what, per_iter, iters in LOOPS:
        prog = os.path.join(PROGRAMS, loop + ".tarvo")
        tarvo = f"{bin_}/tarvo {prog}"
        nat = f"{native} {loop} {iters}"
        check_same(loop, sh(tarvo), sh(nat))
        # Lua's integers do not wrap at 32 bits: its loops are checked on a
        # count too small for wrapping to matter.
        lua_prog = os.path.join(PROGRAMS, loop + ".lua")
        for _, lua in LUAS:
            check_same(loop + " in " + lua, sh(f"{lua} {lua_prog} 1000"), sh(f"{native} {loop} 1000"))
        luas = [(name, f"{lua} {lua_prog} {iters}") for name, lua in LUAS]
        # SPIM runs the same loop for fewer iterations: it is slow.
        spim_src = open(os.path.join(PROGRAMS, loop + ".s")).read()
        spim_prog = os.path.join(a.work, loop + ".s")
        with open(spim_prog, "w") as f:
            f.write(spim_src.replace("ITERATIONS", str(a.spim_iterations)))
        spim = f"spim -quiet -file {spim_prog}"
        spim_result = sh(spim).strip().splitlines()[-1]
        native_result = sh(f"{native} {loop} {a.spim_iterations}").split()[1]
        if float(spim_result) != float(native_result):
            sys.exit(f"{loop}: SPIM gives {spim_result}, the native loop {native_result}")
        # Twice the runs: a loop takes well under a second, and its times
        # vary most when the machine is shared.
        t = hyperfine(a.work, "loop-" + loop, [("tarvo", tarvo), ("native", nat)] + luas,
                      2 * a.runs, shell=False)
        ts = hyperfine(a.work, "spim-" + loop, [("spim", spim)], max(3, a.runs // 2), shell=False)
        n = per_iter * iters
        rows.append({
            "loop": loop, "what": what, "instructions": n,
            "tarvo": n / t["tarvo"], "native": n / t["native"],
            "spim": per_iter * a.spim_iterations / ts["spim"],
            "t_tarvo": t["tarvo"], "t_native": t["native"], "t_spim": ts["spim"],
            "t_lua": t["lua"], "t_luajit": t["luajit"],
            "best_tarvo": n / t["tarvo:best"],
        })
    return rows


def startup(a, bin_):
    four = os.path.join(PROGRAMS, "four.tarvo")
    check_same("four-line program", sh(f"{bin_}/tarvo {four}"), "OUTPUT 42\n")
    return hyperfine(a.work, "startup", [("true", "/bin/true"), ("tarvo", f"{bin_}/tarvo {four}")],
                     max(200, a.runs * 40), warmup=20, shell=False)


def replications(a, bin_):
    prog = os.path.join(PROGRAMS, "rand.tarvo")
    one_by_one = f"for s in $(seq 1 100); do {bin_}/tarvo -s $s -repl 1 {prog}; done >/dev/null"
    if sh(f"{bin_}/tarvo -s 1 {prog}") != sh(one_by_one.replace(">/dev/null", "")):
        sys.exit("replications: one run of 100 differs from 100 runs of one")
    return hyperfine(a.work, "replications",
                     [("repl100", f"{bin_}/tarvo -s 1 {prog} >/dev/null"), ("processes100", one_by_one)],
                     a.runs)


def filters(a, bin_):
    w = a.work
    fin = os.path.join(w, f"fendra-{a.mb}.txt")
    if not os.path.exists(fin):
        subprocess.run([sys.executable, os.path.join(HERE, "fendra", "make_input.py"), fin, str(a.mb)], check=True)
    values = "mawk '$1==\"OUTPUT\"{for(i=2;i<=NF;i++)print $i}'"
    lines = "mawk '$1==\"OUTPUT\"{sub(/^[ \\t]*OUTPUT[ \\t]+/,\"\");print}'"
    f = hyperfine(w, "fendra", [
        ("cat", f"cat <{fin} >/dev/null"),
        ("fendra", f"{bin_}/fendra <{fin} >/dev/null"),
        ("mawk-values", f"{values} <{fin} >/dev/null"),
        ("vostel", f"{bin_}/vostel <{fin} >/dev/null"),
        ("mawk-lines", f"{lines} <{fin} >/dev/null"),
    ], a.runs)

    kin = os.path.join(w, f"kelvast-{a.mb}.txt")
    if not os.path.exists(kin):
        with open(kin, "w") as out:
            subprocess.run([sys.executable, os.path.join(HERE, "kelvast", "make_table.py"), str(a.mb)],
                           stdout=out, check=True)
    awk = os.path.join(HERE, "kelvast", "check.awk")
    kel = f"{bin_}/kelvast d F5 S3 u f2+s3+"
    # Both accept the whole table and pass it through.
    sh(f"{kel} <{kin} | cmp - {kin}")
    sh(f"mawk -f {awk} <{kin} | cmp - {kin}")
    k = hyperfine(w, "kelvast", [
        ("cat", f"cat <{kin} >/dev/null"),
        ("kelvast", f"{kel} <{kin} >/dev/null"),
        ("mawk", f"mawk -f {awk} <{kin} >/dev/null"),
    ], a.runs)

    pdir = os.path.join(w, "pirsel")
    subprocess.run(["sh", os.path.join(HERE, "pirsel", "make_inputs.sh"), bin_, pdir], check=True,
                   stdout=sys.stderr)
    enc = os.path.join(pdir, "encoded.txt")
    p = hyperfine(w, "pirsel", [
        ("cat", f"cat <{enc} >/dev/null"),
        ("decode", f"{bin_}/pirsel <{enc} >/dev/null"),
    ], a.runs)
    p["bytes"] = os.path.getsize(enc)
    return {"fendra": f, "fendra_bytes": os.path.getsize(fin), "kelvast": k,
            "kelvast_bytes": os.path.getsize(kin), "pirsel": p}


def dolvek(a, bin_):
    ddir = os.path.join(a.work, "dolvek")
    os.makedirs(ddir, exist_ok=True)
    cmds = []
    for n in (10_000, 100_000, 1_000_000):
        gold, test = (os.path.join(ddir, f"{x}{n}.tt") for x in ("gold", "test"))
        if not os.path.exists(test):
            subprocess.run([sys.executable, os.path.join(HERE, "dolvek", "gentables.py"),
                            "--states", str(n), "--alphabet", "4", gold, test], check=True)
        cmds.append((str(n), f"{bin_}/dolvek {gold} {test} 2>/dev/null >/dev/null"))
    return hyperfine(a.work, "dolvek", cmds, a.runs)


def machine():
    model = "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = ""
    try:
        kb = int(re.search(r"MemTotal:\s+(\d+)", open("/proc/meminfo").read()).group(1))
        mem = f", {kb / 1024 / 1024:.0f} GiB"
    except (OSError, AttributeError):
        pass
    return f"{model}, {os.cpu_count()} cores{mem}, Linux {platform.release()}"


def versions():
    spim = sh("spim -quiet -file /dev/null 2>&1 || true").splitlines()
    return (f"g++ {sh('g++ -dumpfullversion').strip()}, {sh('hyperfine --version').strip()}, "
            f"mawk {sh('mawk -W version 2>&1 | head -1').split()[1]}, "
            f"{spim[0] if spim else 'SPIM'}")


def plot(work, rows, png):
    dat = os.path.join(work, "rates.dat")
    with open(dat, "w") as f:
        for r in rows:
            f.write(f'"{r["loop"]}" {r["native"] / 1e6:.3f} {r["tarvo"] / 1e6:.3f} {r["spim"] / 1e6:.4f}\n')
    script = f"""
set terminal pngcairo size 900,520 font ",11"
set output "{png}"
set title "Executed instructions per second (median, log scale)"
set ylabel "million instructions per second"
set logscale y
set yrange [0.1:*]
set xrange [-0.6:2.6]
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set key top right
set grid ytics
plot "{dat}" using 2:xtic(1) title "native C++ -O2", "" using 3 title "tarvo", "" using 4 title "SPIM"
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def fmt_s(t):
    return f"{t * 1000:.1f} ms" if t < 1 else f"{t:.2f} s"


# What tarvo's options cost: the limits, each with a budget it never
# reaches, and the options that explain a run.
OPTIONS = ["--max-steps 1000000000000", "--max-output 1000000000000", "--report /dev/null",
           "--profile /dev/null", "--check"]


def instruction_counts(bin_):
    print("== callgrind", file=sys.stderr, flush=True)
    return callgrind.measure(bin_, OPTIONS)


# Programs with one very long line, which tarvo must read in time
# proportional to its length: (what, file name, text, expected output).
LONG_LINES = [
    ("64 MB of blanks in a line", "blanks", lambda: "init @0" + " \t,;" * (16 << 20)
     + "\nld r1 #7\nemit r1\nreturn\n", "OUTPUT 7\n"),
    ("a label name of 4 MB", "name", lambda: "init @0\nlabel @0 " + "n" * (4 << 20)
     + "\nld r1 #1\nemit r1\nreturn\n", "OUTPUT 1\n"),
    ("a number of 4 MB of leading zeros", "number", lambda: "init @0\nld r1 #" + "0" * (4 << 20)
     + "42\nemit r1\nreturn\n", "OUTPUT 42\n"),
    ("4 MB of digits where no number is expected", "digits", lambda: "init @0\n" + "7" * (4 << 20)
     + "\nreturn\n", None),
]


def long_lines(a, bin_):
    print("== long lines", file=sys.stderr, flush=True)
    commands = []
    for what, name, text, expected in LONG_LINES:
        path = os.path.join(a.work, f"long-{name}.tarvo")
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write(text())
        if expected is not None:
            check_same(what, sh(f"{bin_}/tarvo {path}"), expected)
        commands.append((name, f"{bin_}/tarvo {path} >/dev/null"))
    return hyperfine(a.work, "long-lines", commands, a.runs)


# tarvo's peak memory on a program with a label name of 100 MiB, plainly and
# with --profile, which keeps the program's text. Each is read by a fresh
# Python process that runs only that tarvo, so that getrusage(RUSAGE_CHILDREN)
# holds tarvo's peak alone. The bound: 2.5 times the token plus 32 MiB, plus
# the program with --profile.
PEAK = """import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"""
MiB = 1 << 20
PEAK_LABEL = 100 * MiB


def peak_memory(a, bin_):
    print("== peak memory", file=sys.stderr, flush=True)
    path = os.path.join(a.work, "long-label-100mib.tarvo")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write("init @0\nlabel @0 " + "n" * PEAK_LABEL + "\nld r1 #1\nemit r1\nreturn\n")
    peaks = {}
    for name, options in (("plain", []), ("profile", ["--profile", "/dev/null"])):
        kib = subprocess.run([sys.executable, "-c", PEAK, f"{bin_}/tarvo"] + options + [path],
                             check=True, text=True, capture_output=True).stdout
        peaks[name] = int(kib) * 1024
    peaks["bound"] = 2.5 * PEAK_LABEL + 32 * MiB
    peaks["bound_profile"] = peaks["bound"] + os.path.getsize(path)
    return peaks


def report(a, em, st, rp, fl, dv, cg, ll, pk):
    lines = [f"Measured {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC on {machine()}; "
             f"{versions()}. Medians of wall time, {a.runs} runs each after a warm-up "
             f"(emulator loops: {2 * a.runs}; SPIM: {max(3, a.runs // 2)}; start-up: "
             f"{max(200, a.runs * 40)} runs).", ""]
    targets = []

    def target(what, measured, ok):
        targets.append(f"| {what} | {measured} | {'met' if ok else '**missed**'} |")

    lines += ["### Emulator: executed instructions per second", "",
              "| loop | instructions | tarvo | tarvo, fastest run | native C++ -O2 | SPIM | tarvo time / native time | tarvo rate / SPIM rate |",
              "|---|---|---|---|---|---|---|---|"]
    for r in em:
        lines.append(f"| {r['loop']}: {r['what']} | {r['instructions'] / 1e6:.0f} M "
                     f"| {r['tarvo'] / 1e6:.0f} M/s ({fmt_s(r['t_tarvo'])}) "
                     f"| {r['best_tarvo'] / 1e6:.0f} M/s "
                     f"| {r['native'] / 1e6:.0f} M/s ({fmt_s(r['t_native'])}) "
                     f"| {r['spim'] / 1e6:.2f} M/s | {r['t_tarvo'] / r['t_native']:.1f} "
                     f"| {r['tarvo'] / r['spim']:.0f} |")
    lines += ["", f"Rates count the instructions of the tarvo loop; SPIM runs the same loop for "
              f"{a.spim_iterations:,} iterations (its rate does not depend on the count).",
              "Whole-process times: the native loop's include its start-up.", "", "![rates](rates.png)", ""]
    lines += ["### Emulator beside other interpreters: the same loops, the same iterations", "",
              "| loop | tarvo | Lua 5.4 | LuaJIT, interpreter only (`-joff`) | Lua time / tarvo time | LuaJIT time / tarvo time |",
              "|---|---|---|---|---|---|"]
    for r in em:
        lines.append(f"| {r['loop']} | {fmt_s(r['t_tarvo'])} | {fmt_s(r['t_lua'])} | {fmt_s(r['t_luajit'])} "
                     f"| {r['t_lua'] / r['t_tarvo']:.2f} | {r['t_luajit'] / r['t_tarvo']:.2f} |")
    lines += ["", "Each loop in Lua does what the tarvo program does with Lua's own values "
              "(`programs/*.lua`); all four commands of a loop ran in one hyperfine run.", ""]
    i = em[0]
    target("tarvo, integer loop: at least 800 M instructions/s (idle machine)", f"{i['tarvo'] / 1e6:.0f} M/s",
           i["tarvo"] >= 800e6)
    target("tarvo, integer loop: at least 300 times SPIM", f"{i['tarvo'] / i['spim']:.0f} times",
           i["tarvo"] / i["spim"] >= 300)
    for r in em:
        target(f"tarvo, {r['loop']} loop: faster than Lua 5.4", f"Lua takes {r['t_lua'] / r['t_tarvo']:.2f} times as long",
               r["t_lua"] > r["t_tarvo"])
        target(f"tarvo, {r['loop']} loop: within 1.2 times LuaJIT's interpreter",
               f"{r['t_tarvo'] / r['t_luajit']:.2f} times its time", r["t_tarvo"] <= 1.2 * r["t_luajit"])

    rows, start = cg
    lines += ["### Emulator: machine instructions per emulated instruction (callgrind)", "",
              "Counted by callgrind on the same three loops (a run of 210,000 iterations minus "
              "one of 10,000, whole process), with tarvo's default options and with each "
              "limit set beyond what the loop reaches: the same figures on every run.", ""]
    lines += callgrind.table(rows, start) + [""]
    default = rows[0][1]
    for loop, most in (("int", 20), ("mem", 35), ("float", 20)):
        target(f"callgrind, {loop} loop: at most {most} machine instructions per emulated instruction",
               f"{default[loop]:.1f}", default[loop] <= most)
    target("callgrind, the four-line program: about 0.2 M machine instructions", f"{start / 1e6:.2f} M",
           start <= 0.25e6)
    costs = dict(rows)
    for option, most in (("--report /dev/null", 1.25), ("--profile /dev/null", 1.25), ("--check", 3)):
        worst = max(costs[option][loop] / default[loop] for loop in default)
        target(f"callgrind, `{option}`: at most {most} times the default", f"{worst:.2f} times",
               worst <= most)

    lines += ["### Emulator: reading very long lines", "", "| program | median |", "|---|---|"]
    for what, name, _, _ in LONG_LINES:
        lines.append(f"| {what} | {fmt_s(ll[name])} |")
        target(f"tarvo reads {what} in well under 2 s", fmt_s(ll[name]), ll[name] < 1)
    lines += ["", "Peak memory (resident, `getrusage(RUSAGE_CHILDREN)` in a fresh process that "
              "runs only that tarvo) on a label name of 100 MiB:", "",
              "| run | peak | bound |", "|---|---|---|",
              f"| `tarvo` | {pk['plain'] / MiB:.0f} MiB | {pk['bound'] / MiB:.0f} MiB |",
              f"| `tarvo --profile /dev/null` | {pk['profile'] / MiB:.0f} MiB "
              f"| {pk['bound_profile'] / MiB:.0f} MiB |", ""]
    target("tarvo's peak memory on a label of 100 MiB: at most 2.5 times it plus 32 MiB",
           f"{pk['plain'] / MiB:.0f} MiB", pk["plain"] <= pk["bound"])
    target("the same with `--profile`: plus the program's size", f"{pk['profile'] / MiB:.0f} MiB",
           pk["profile"] <= pk["bound_profile"])

    lines += ["### Start-up and replications", "", "| run | median | ratio |", "|---|---|---|",
              f"| `/bin/true` | {fmt_s(st['true'])} | 1 |",
              f"| `tarvo` on a four-line program | {fmt_s(st['tarvo'])} | {st['tarvo'] / st['true']:.2f} |",
              f"| `tarvo`, 100 replications of 1000 `rand` draws | {fmt_s(rp['repl100'])} | 1 |",
              f"| 100 `tarvo` processes of one replication each | {fmt_s(rp['processes100'])} "
              f"| {rp['processes100'] / rp['repl100']:.1f} |", ""]
    target("tarvo start-up: within 2 times /bin/true", f"{st['tarvo'] / st['true']:.2f} times",
           st["tarvo"] / st["true"] <= 2)

    mb = lambda n, t: n / 1e6 / t
    f, fb, k, kb, p = fl["fendra"], fl["fendra_bytes"], fl["kelvast"], fl["kelvast_bytes"], fl["pirsel"]
    lines += ["### Filters", "",
              "| work | program | median | MB/s | mawk time / program time |", "|---|---|---|---|---|",
              f"| {fb / 1e6:.0f} MB of OUTPUT lines and other text | `cat` | {fmt_s(f['cat'])} | {mb(fb, f['cat']):.0f} | |",
              f"| | `fendra` | {fmt_s(f['fendra'])} | {mb(fb, f['fendra']):.0f} | {f['mawk-values'] / f['fendra']:.1f} |",
              f"| | `mawk`, one value a line | {fmt_s(f['mawk-values'])} | {mb(fb, f['mawk-values']):.0f} | |",
              f"| | `vostel` | {fmt_s(f['vostel'])} | {mb(fb, f['vostel']):.0f} | {f['mawk-lines'] / f['vostel']:.1f} |",
              f"| | `mawk`, values of a line on a line | {fmt_s(f['mawk-lines'])} | {mb(fb, f['mawk-lines']):.0f} | |",
              f"| {kb / 1e6:.0f} MB table, five formats | `cat` | {fmt_s(k['cat'])} | {mb(kb, k['cat']):.0f} | |",
              f"| | `kelvast d F5 S3 u f2+s3+` | {fmt_s(k['kelvast'])} | {mb(kb, k['kelvast']):.0f} | {k['mawk'] / k['kelvast']:.1f} |",
              f"| | `mawk -f kelvast/check.awk` | {fmt_s(k['mawk'])} | {mb(kb, k['mawk']):.0f} | |",
              f"| {p['bytes'] / 1e6:.0f} MB alphabet-encoded text | `cat` | {fmt_s(p['cat'])} | {mb(p['bytes'], p['cat']):.0f} | |",
              f"| | `pirsel` (decode) | {fmt_s(p['decode'])} | {mb(p['bytes'], p['decode']):.0f} | |", ""]
    target("fendra: at least 5 times mawk", f"{f['mawk-values'] / f['fendra']:.1f} times",
           f["mawk-values"] / f["fendra"] >= 5)
    target("vostel: at least 5 times mawk", f"{f['mawk-lines'] / f['vostel']:.1f} times",
           f["mawk-lines"] / f["vostel"] >= 5)
    target("kelvast: at least 5 times mawk", f"{k['mawk'] / k['kelvast']:.1f} times", k["mawk"] / k["kelvast"] >= 5)
    target("pirsel decode: at least 200 MB/s", f"{mb(p['bytes'], p['decode']):.0f} MB/s",
           mb(p["bytes"], p["decode"]) >= 200)

    t4, t5, t6 = dv["10000"], dv["100000"], dv["1000000"]
    nlogn = 10 * math.log(1e6) / math.log(1e5)
    lines += ["### dolvek: renamed tables of a 4-character alphabet", "",
              "| states | median | growth from the size before | n log n growth |", "|---|---|---|---|",
              f"| 10^4 | {fmt_s(t4)} | | |",
              f"| 10^5 | {fmt_s(t5)} | {t5 / t4:.1f} | {10 * math.log(1e5) / math.log(1e4):.1f} |",
              f"| 10^6 | {fmt_s(t6)} | {t6 / t5:.1f} | {nlogn:.1f} |", ""]
    target("dolvek: 10^6 states in under 3 s", fmt_s(t6), t6 < 3)
    target("dolvek: growth from 10^5 to 10^6 no faster than n log n", f"{t6 / t5:.1f} (n log n: {nlogn:.1f})",
           t6 / t5 <= nlogn)

    lines = ["### Targets", "", "| target | measured | |", "|---|---|---|"] + targets + [""] + lines
    text = "\n".join(lines)
    begin, end = "<!-- results: written by bench/suite.py -->", "<!-- end of results -->"
    old = open(a.results).read() if os.path.exists(a.results) else f"# Benchmarks\n\n{begin}\n{end}\n"
    if begin not in old or end not in old:
        old = old.rstrip("\n") + f"\n\n{begin}\n{end}\n"
    head, rest = old.split(begin, 1)
    tail = rest.split(end, 1)[1]
    with open(a.results, "w") as out:
        out.write(f"{head}{begin}\n{text}\n{end}{tail}")
    print(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--mb", type=int, default=100)
    ap.add_argument("--spim-iterations", type=int, default=400_000)
    ap.add_argument("--results", default=os.path.join(HERE, "RESULTS.md"))
    a = ap.parse_args()
    os.makedirs(os.path.join(a.work, "json"), exist_ok=True)
    bin_ = os.path.abspath(a.bin)
    em = emulator(a, bin_)
    st = startup(a, bin_)
    rp = replications(a, bin_)
    fl = filters(a, bin_)
    dv = dolvek(a, bin_)
    ll = long_lines(a, bin_)
    pk = peak_memory(a, bin_)
    cg = instruction_counts(bin_)
    plot(a.work, em, os.path.join(os.path.dirname(os.path.abspath(a.results)), "rates.png"))
    report(a, em, st, rp, fl, dv, cg, ll, pk)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into fuzz/corpus/<harness>/.

Seeds come from real examples: the programs, tables and expected outputs of
examples/ and bench/, and the inputs of the project's command-line case
tables (tests/*/*.py), turned into each harness's input layout (see the
comment at the top of each fuzz/<harness>.cpp). Seeds are named seed-*;
inputs that once failed are kept next to them under other names and are
left alone.

    python3 fuzz/seed_corpus.py
"""
import glob
import hashlib
import importlib.util
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


class Case:
    """The parts of a command-line case that seeds are made of; the rest of
    what a case says (expected results, redirections) is no input."""
    def __init__(self, name, prog, args=(), stdin="", files=None, argv0=None, **_):
        self.name, self.prog, self.args = name, prog, list(args)
        self.stdin, self.files, self.argv0 = stdin or "", files or {}, argv0


def as_bytes(s):
    return s if isinstance(s, bytes) else s.encode("latin-1")


def cases():
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "*", "*.py"))):
        spec = importlib.util.spec_from_file_location(os.path.basename(path)[:-3], path)
        mod = importlib.util.module_from_spec(spec)
        mod.Case = Case
        try:
            spec.loader.exec_module(mod)
        except Exception:
            continue
        yield from getattr(mod, "CASES", [])


def read(*parts):
    with open(os.path.join(ROOT, *parts), "rb") as fh:
        return fh.read()


seeds = {}


def seed(harness, name, data, limit=4096):
    data = as_bytes(data)
    if len(data) > limit:
        return
    slug = re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")[:48]
    digest = hashlib.sha1(data).hexdigest()[:8]
    seeds.setdefault(harness, {}).setdefault(data, f"seed-{slug}-{digest}")


def tarvo_inputs():
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "**", "*.s"), recursive=True)) + \
            sorted(glob.glob(os.path.join(ROOT, "bench", "programs", "*.tarvo"))):
        yield os.path.relpath(path, ROOT), read(path)
    for case in cases():
        if case.prog != "tarvo":
            continue
        if case.stdin:
            yield case.name, as_bytes(case.stdin)
        for content in case.files.values():
            if content:
                yield case.name, as_bytes(content)


def main():
    for name, program in tarvo_inputs():
        seed("tarvo_program", name, program)
        # The other settings: the length chooses them.
        seed("tarvo_program", name + " arch B", program + b"\n")
        if not re.search(rb"(?im)^\s*init\b", program):
            seed("tarvo_program", name + " test mode", program + b"\n\n")
        # --check, which follows the program's calls.
        if len(program) % 16 < 8:
            seed("tarvo_program", name + " checked", program + b"\n" * (8 - len(program) % 16))

    # The debugger's command sessions, each over the harness's programs: the
    # first byte chooses the program and the setting.
    for case in cases():
        if case.prog == "tarvo" and "--debug" in case.args and case.stdin:
            for setting in (0x20, 0x19, 0x3a, 0x3f, 0x44, 0x60, 0x65):
                seed("tarvo_debugger", "%s setting %02x" % (case.name, setting),
                     bytes([setting]) + as_bytes(case.stdin))

    for case in cases():
        if case.prog == "pirsel":
            flags, texts, args = 0, [], list(case.args)
            while args and args[0].startswith("-") and args[0] != "-":
                opt = args.pop(0)
                if opt[1:2] == "e":
                    flags = (flags & ~3) | 1
                elif opt[1:2] == "a":
                    flags |= 4
                elif opt[1:2] == "r" and len(args) >= 2:
                    prob = {"0": 0, "1": 1, "0.5": 2}.get(args[1], 3)
                    flags = 2 | prob << 3 | (int(args[0]) % 8 if args[0].isdigit() else 0) << 5
                    args = args[2:]
            texts = [a for a in args if a != "-"]
            text = as_bytes("\n".join(texts) + ("\n" if texts else "")) + as_bytes(case.stdin)
            seed("pirsel_text", case.name, bytes([flags]) + text)
            seed("pirsel_text", case.name + " streams", bytes([3]) + text)
        elif case.prog == "dolvek":
            tables = [as_bytes(c) for c in case.files.values() if c is not None]
            for t in tables:
                seed("dolvek_tables", case.name, t)
            if len(tables) >= 2:
                seed("dolvek_tables", case.name + " pair", tables[0] + b"\0" + tables[1])
        elif case.prog in ("fendra", "vostel"):
            flags = 1 if "-L" in case.args or case.prog == "vostel" or \
                (case.argv0 or "").endswith("vostel") else 0
            if "-Z" in case.args[:-1]:
                size = case.args[case.args.index("-Z") + 1]
                flags |= {"2": 1, "1": 2, "0": 3, "9": 4, "16": 5, "40": 6, "200": 7}.get(size, 4) << 1
            seed("fendra_lines", case.name, bytes([flags | 0x80]) + as_bytes(case.stdin))
            seed("fendra_lines", case.name + " short reads", bytes([flags | 0x20]) + as_bytes(case.stdin))
        elif case.prog == "kelvast" and case.args and case.args[0] not in ("-h", "--help"):
            line = " ".join(case.args) + "\n"
            seed("kelvast_fields", case.name, bytes([8]) + as_bytes(line) + as_bytes(case.stdin))
            seed("kelvast_fields", case.name + " short reads", bytes([1]) + as_bytes(line) + as_bytes(case.stdin))

    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "**", "*.tt"), recursive=True)):
        seed("dolvek_tables", os.path.relpath(path, ROOT), read(path))
    gold = read("examples", "grading", "reference", "scanner.tt")
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "grading", "submissions", "*", "scanner.tt"))):
        seed("dolvek_tables", os.path.relpath(path, ROOT) + " against reference", gold + b"\0" + read(path))
    for name in ("sum", "mean"):
        spec = read("examples", "grading", "reference", name + ".kelvast").split(b"\n")[0]
        expected = read("examples", "grading", "reference", name + ".expected")
        seed("kelvast_fields", "reference " + name, bytes([8]) + spec.strip() + b"\n" + expected)
        seed("fendra_lines", "reference " + name, b"\x80" + b"".join(b"OUTPUT " + l + b"\n" for l in expected.split(b"\n") if l))

    for harness, by_data in seeds.items():
        folder = os.path.join(CORPUS, harness)
        os.makedirs(folder, exist_ok=True)
        for old in glob.glob(os.path.join(folder, "seed-*")):
            os.remove(old)
        for data, name in by_data.items():
            with open(os.path.join(folder, name), "wb") as fh:
                fh.write(data)
        print(f"{harness}: {len(by_data)} seeds")


if __name__ == "__main__":
    main()

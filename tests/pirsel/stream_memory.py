#!/usr/bin/env python3
"""pirsel's memory does not grow with the size of its input.

Feeds a small and a large input through a pipe and compares the peak resident
size of the two runs: -r on one long line without newlines, and decoding of
many short lines.  Usage: stream_memory.py BINDIR
"""
import os
import subprocess
import sys

MB = 1 << 20
ALLOWED_GROWTH_KB = 8 * 1024


def peak_kb(exe, args, chunk, count):
    p = subprocess.Popen([exe] + args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    for _ in range(count):
        p.stdin.write(chunk)
    p.stdin.close()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{args}: exit status {p.returncode}")
    return usage.ru_maxrss


def main():
    exe = os.path.join(sys.argv[1], "pirsel")
    random_chunk = bytes(b for b in range(256) if b != 10) * (MB // 255)   # no line ends
    lines_chunk = (b"x41 B x0a" + b"hello" * 14 + b"\n") * (MB // 80)
    failed = False
    for label, args, chunk in (("-r", ["-r", "5", "0.5"], random_chunk),
                               ("decode", [], lines_chunk)):
        small = peak_kb(exe, args, chunk, 2)
        large = peak_kb(exe, args, chunk, 96)
        print(f"{label}: peak {small} kB on 2 MB, {large} kB on 96 MB")
        if large - small > ALLOWED_GROWTH_KB:
            print(f"{label}: memory grows with the input")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

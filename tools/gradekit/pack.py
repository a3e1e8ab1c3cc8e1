#!/usr/bin/env python3
"""Makes gradekit's zip application: one executable file, a first line
that names the interpreter, then a zip archive of the package's modules and
of a __main__.py that runs the package, as Python's zipapp lays it out.

Beside each module's source is its bytecode, compiled by the Python that
runs this script, so that gradekit does not compile its modules each time it
starts. The bytecode is marked as not to be checked against the source (the
two are made together, here); a Python of another version than this one
finds it of another magic number and compiles the source instead. The
entries come in name order with a fixed time, so that the same modules make
the same file from one build to the next.

    pack.py INTERPRETER OUTPUT MODULE...
"""
import os
import py_compile
import sys
import tempfile
import zipfile

# What Python runs of the archive.
MAIN = b"from gradekit.__main__ import run\nrun()\n"


def bytecode(path, name, scratch):
    """The bytecode of the module at PATH, as NAME in the archive."""
    cfile = os.path.join(scratch, os.path.basename(path) + "c")
    py_compile.compile(path, cfile=cfile, dfile=name, doraise=True,
                       invalidation_mode=py_compile.PycInvalidationMode.UNCHECKED_HASH)
    with open(cfile, "rb") as f:
        return f.read()


def pack(interpreter, output, modules):
    entries = [("__main__.py", MAIN)]
    with tempfile.TemporaryDirectory() as scratch:
        for path in modules:
            name = "gradekit/" + os.path.basename(path)
            with open(path, "rb") as f:
                entries.append((name, f.read()))
            entries.append((name + "c", bytecode(path, name, scratch)))
    entries.sort()
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b"#!" + os.fsencode(interpreter) + b"\n")
        with zipfile.ZipFile(f, "w") as z:
            for name, data in entries:
                info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
                info.external_attr = 0o644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
    os.chmod(tmp, 0o755)
    os.replace(tmp, output)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: pack.py INTERPRETER OUTPUT MODULE...")
    pack(sys.argv[1], sys.argv[2], sys.argv[3:])

#!/usr/bin/env python3
"""Writes the page as one file: the template with its style, its script, the
worker's source (the engine's emscripten module, then worker.js), the
engine's WebAssembly as base64 and the example program put in its place, so that the page works
opened from disk, where a browser fetches nothing beside it.

    bundle.py OUT PAGEDIR ENGINE_JS ENGINE_WASM EXAMPLE GSL_CHANGELOG
"""
import base64
import re
import sys


def main():
    out, page, engine_js, engine_wasm, example, changelog = sys.argv[1:7]

    def read(path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    worker = read(engine_js) + "\n" + read(f"{page}/worker.js")
    script = read(f"{page}/page.js")
    sample = read(example)
    for name, text in (("the worker", worker), ("the page's script", script), (example, sample)):
        # Inside a script element, the first "</script" ends it.
        if re.search(r"</script", text, re.IGNORECASE):
            sys.exit(f"bundle.py: {name} holds '</script'")
    # The version of Debian's source package, from its changelog's first line:
    # "gsl (2.7.1+dfsg-5+deb12u1) bookworm; urgency=medium".
    first = read(changelog).split("\n", 1)[0]
    version = re.match(r"gsl \(([^)]+)\)", first)
    if not version:
        sys.exit(f"bundle.py: no version in the first line of {changelog}")
    with open(engine_wasm, "rb") as f:
        wasm = base64.b64encode(f.read()).decode("ascii")
    parts = {
        "style": read(f"{page}/page.css"),
        "worker": worker,
        "wasm": wasm,
        "example": sample,
        "page": script,
        "gsl_version": f"version {version.group(1)} of its Debian package",
    }
    text = re.sub(r"\{\{(\w+)\}\}", lambda m: parts[m.group(1)], read(f"{page}/index.html"))
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

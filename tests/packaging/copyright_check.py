"""Checks a Debian copyright file in the machine-readable format:

- it parses strictly (python3-debian): a Format header, Files paragraphs
  with their Files, Copyright and License fields, License paragraphs;
- one Files paragraph covers every file ("Files: *");
- every licence that a Files paragraph names has its text, there or in a
  stand-alone License paragraph;
- the text of the licence of "*" refers to a file of
  /usr/share/common-licenses that is, byte for byte, the repository's
  licence file.

usage: copyright_check.py COPYRIGHT LICENCE_FILE

python3-debian is Debian's package of Debian's Python: run this with
/usr/bin/python3.
"""
import re
import sys

from debian.copyright import Copyright


def licence_names(synopsis):
    return [n.strip(",") for n in re.split(r"\s+(?:or|and)\s+", synopsis.strip())]


def main(copyright_path, licence_path):
    with open(copyright_path, encoding="utf-8") as f:
        try:
            doc = Copyright(f, strict=True)
        except Exception as e:  # the module raises several kinds of error
            return ["does not parse: %s: %s" % (type(e).__name__, e)]
    problems = []
    texts = {p.license.synopsis: p.license.text for p in doc.all_license_paragraphs()}
    files = list(doc.all_files_paragraphs())
    for p in files:
        if p.license.text:
            texts.setdefault(p.license.synopsis, p.license.text)
    for p in files:
        for name in licence_names(p.license.synopsis):
            if not texts.get(name, "").strip():
                problems.append("licence %r of %s has no text" % (name, " ".join(p.files)))
    whole = [p for p in files if "*" in p.files]
    if not whole:
        return problems + ["no Files paragraph for '*'"]
    name = whole[0].license.synopsis
    common = re.findall(r"/usr/share/common-licenses/[\w.+-]+", texts.get(name, ""))
    if not common:
        return problems + ["the text of %r names no file of /usr/share/common-licenses" % name]
    with open(licence_path, "rb") as f:
        ours = f.read()
    try:
        with open(common[0], "rb") as f:
            theirs = f.read()
    except OSError as e:
        return problems + ["%s: %s" % (common[0], e)]
    if ours != theirs:
        problems.append("%s is not the licence %r of '*' (%s)" % (licence_path, name, common[0]))
    return problems


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    found = main(sys.argv[1], sys.argv[2])
    for problem in found:
        print("FAIL: copyright: " + problem)
    sys.exit(1 if found else 0)

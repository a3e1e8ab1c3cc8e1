"""Text every output can carry: escaping, submissions' names, numbers."""
import decimal
import os
import re

from gradekit.errors import Trouble


# The characters that text() writes as the \xNN of their UTF-8 bytes:
# control characters other than tab and newline, and the two that XML 1.0
# forbids beyond them (U+FFFE, U+FFFF), so that every output holds every
# name and reason alike. The decoder writes every byte that is not UTF-8
# as \xNN, encoded surrogates among them, so no other character that XML
# forbids remains.
ESCAPED = re.compile(r"[\x00-\x08\x0b-\x1f\x7f\ufffe\uffff]")


def text(data):
    """Bytes of a program's output as text every output format can carry:
    UTF-8 stays, any other byte becomes \\xNN, and so do the bytes of the
    characters of ESCAPED."""
    if isinstance(data, str):
        # A file name that is not UTF-8 holds its bytes as surrogates.
        data = data.encode("utf-8", errors="surrogateescape")
    data = data.decode("utf-8", errors="backslashreplace")
    return ESCAPED.sub(lambda m: "".join("\\x%02x" % b for b in m.group().encode()), data)


def shown_name(name):
    """A name as the table shows it, a newline as \\n."""
    return text(name).replace("\n", "\\n")


def folder_name(path):
    """The last component of a submission's path, as the file system has it."""
    return os.path.basename(os.path.normpath(path))


def submission_name(path):
    """The name that the rows of the submission at PATH hold."""
    return text(folder_name(path))


def check_name(name, path):
    """A submission's name must fit on a line: of the table, of a list of
    submissions, of the arguments of GNU parallel."""
    if "\n" in name:
        raise Trouble("'%s': a submission's name cannot hold a newline" % shown_name(path))


# The place in gradekit's own programs that a message comes from, such as
# " (tarvo/memory.cpp:33)" at the end of a line: staff may want it, students
# need not see it.
SOURCE_PLACE = re.compile(r" \([^()\n]*\.(?:cpp|hpp|ll|yy):[0-9]+\)$", re.M)
SOURCE_PLACE_BYTES = re.compile(SOURCE_PLACE.pattern.encode(), re.M)


def for_students(message):
    """A message without the source places at the ends of its lines."""
    if isinstance(message, bytes):
        return SOURCE_PLACE_BYTES.sub(b"", message)
    return SOURCE_PLACE.sub("", message)


def lines_of(data):
    """The non-empty lines of a program's output, as text."""
    return [line for line in text(data).splitlines() if line.strip()]


def with_message(head, data, last=None):
    """HEAD, then every non-empty line of a program's message (or its LAST
    lines): the first on HEAD's line, after a colon."""
    lines = lines_of(data)
    if last is not None:
        lines = lines[-last:]
    return "\n".join([head + ": " + lines[0]] + lines[1:]) if lines else head


def format_number(x):
    """A number of points or seconds as every output writes it: 2, 2.5."""
    return str(int(x)) if float(x).is_integer() else repr(float(x))


def parse_number(s, what):
    """The number from 0 up that S holds; WHAT names where S comes from."""
    try:
        x = float(s)
    except ValueError:
        raise Trouble("%s is not a number: '%s'" % (what, s.strip())) from None
    if not x >= 0 or x == float("inf"):
        raise Trouble("%s must be a number from 0 up: '%s'" % (what, s.strip()))
    return int(x) if x.is_integer() else x


def ratio_text(steps, reference, up=False):
    """STEPS over REFERENCE, with two decimals: halves rounded up, or with
    UP every ratio rounded up, so that a ratio above a limit of two
    decimals never shows as the limit."""
    exact = decimal.Decimal(steps) / decimal.Decimal(reference)
    return str(exact.quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_CEILING if up
                              else decimal.ROUND_HALF_UP))


def limit_text(x):
    """A ratio limit as a detail shows it: two decimals, more if it has them."""
    d = decimal.Decimal(repr(float(x)))
    return "%.2f" % x if d == d.quantize(decimal.Decimal("0.01")) else str(d.normalize())


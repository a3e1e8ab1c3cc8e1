# Field checks: each row is (spec, field, error), with error None when the
# field passes. A passing field is echoed; a failing one is reported at the
# column of its last character with the line and a caret under that column.

def err(line, col, msg, shown):
    caret = "" if col == 0 else shown + "\n" + " " * (col - 1) + "^\n"
    return "\nkelvast error:%d:%d: %s\n%s" % (line, col, msg, caret)


NEG = "negative integer value not allowed by spec."
NONPOS = "negative or non-positive value expected by spec."
NONZERO = "non-zero value expected by spec."
NODIGITS = "integer value has no digits."
NOTFIXED = "field is not in fixed decimal format."
NOTSCI = "field is not in scientific notation format."

INTEGERS = [
    ("d", "007", None), ("d", "-12", None), ("d", "+0", None),
    ("d", "-", NODIGITS), ("d", "+", NODIGITS),
    ("u", "-0", None), ("u", "+7", None), ("u", "-5", NEG),
    ("U", "1", None), ("U", "0", NONZERO), ("U", "-0", NEG), ("U", "-3", NEG),
    ("N", "-3", None), ("N", "0", NONPOS), ("N", "-0", NONZERO), ("N", "+4", NONPOS),
    ("n", "0", None), ("n", "+0", None), ("n", "-0", None), ("n", "-9", None), ("n", "5", NONPOS),
]

DECIMALS = [
    ("F2", "3.14", None), ("F2", "-3.14", None), ("F2", "3.1", "value has precision of 1, requires 2."),
    ("F2", "3.14e0", NOTFIXED), ("F2", "314", NOTFIXED), ("F2", ".", "fixed decimal field has no digits."),
    ("F1", ".5", None), ("F1", "-.5", None), ("F1", ".-5", None), ("F1", "5.", "value has precision of 0, requires 1."),
    ("S2", "12e3", None), ("S2", "-12E-3", None), ("S2", "1.2e3", NOTSCI), ("S2", "12", NOTSCI),
    ("S2", "12e", "scientific notation field has no exponent digits."),
    ("S2", "12e+", "scientific notation field has no exponent digits."),
    ("S3", "0e5", None),  # zeros only meet any significant-digit requirement
    ("S3", "12e5", "value has 2 significant digits, requires 3."),
    ("f3+", "0.1234", None), ("f3+", "0.12", "value has precision of 2, requires at least 3."),
    ("f2", "1.5e-1", None), ("f3", "15e-3", None), ("f4", "1.5e-3", None),
    ("f2", "1.5e3", "value has precision of 0, requires 2."),
    ("s3", "0.00120", None), ("s3", "100", None), ("s3", "0.0", None), ("s3", "-0.000", None),
    ("s3", "1200", "value has 4 significant digits, requires 3."),
    ("s3", "1.2e10", "value has 2 significant digits, requires 3."),  # exponent digits never count
    ("s2", ".", "value has 0 significant digits, requires 2."),
    ("s2+", "0.0012345", None), ("s2+", "0.001", "value has 1 significant digits, requires at least 2."),
    ("S2+f3+", "12e-5", None), ("S2+f3+", "12e-1", "value has precision of 1, requires at least 3."),
    ("f4s3", "0.0123", None), ("f4s3", "0.1230", "value has 4 significant digits, requires 3."),
    ("f5f6", "1.123456", None), ("f5f6", "1.12345", "value has precision of 5, requires 6."),
    ("", "-1.5e+3", None), ("", ".", None),
    # Exponents far beyond any machine integer saturate instead of overflowing.
    ("f2", "1.5e" + "9" * 40, "value has precision of 0, requires 2."),
    ("f2+", "1.5e-" + "9" * 40, None),
    ("S1", "1e" + "7" * 40, None),
]

CASES = []
for spec, field, msg in INTEGERS + DECIMALS:
    name = "%s on %.20r" % (spec or "''", field)
    if msg is None:
        CASES.append(Case(name, "kelvast", [spec], stdin=field + "\n", stdout=field + "\n", stderr="", status=0))
    else:
        CASES.append(Case(name, "kelvast", [spec], stdin=field + "\n", stdout="",
                          stderr=err(1, len(field), msg, field), status=1))

# A field that does not start like a number is refused at column 0 with no
# line shown, since nothing of it was read.
CASES += [
    Case("integer field starting with a letter", "kelvast", ["d"], stdin="x1\n", stdout="",
         stderr="\nkelvast error:1:0: integer value has no digits.\n", status=1),
    Case("fixed field starting with a letter", "kelvast", ["d", "F1"], stdin="5 x\n", stdout="",
         stderr=err(1, 2, NOTFIXED, "5 x"), status=1),
]

# Long fields: counts are exact however many digits a field has.
many = "1" + "0" * 300000
CASES += [
    Case("300000 fractional digits pass", "kelvast", ["F300000s300001"], stdin="9." + "0" * 300000 + "\n",
         stdout="9." + "0" * 300000 + "\n", stderr="", status=0),
    Case("300001 significant digits counted", "kelvast", ["s3"], stdin=many + " \n", stdout="",
         stderr=err(1, len(many), "value has 300001 significant digits, requires 3.", many + " "), status=1),
]

# A field ends at the first character that cannot continue it; that
# character then starts the next field, which is not preceded by a space.
def undelimited(specs, text, col, n):
    return Case("field ends early in %r" % text, "kelvast", specs, stdin=text + "\n", stdout="",
                stderr="\nkelvast error:1:%d: field %d (%s) is not delimitted by preceding space\n"
                       "kelvast error:1:%d: or the previous field %d (%s) is improperly formatted\n%s\n%s^\n"
                       % (col, n + 1, specs[n], col, n, specs[n - 1], text, " " * (col - 1)),
                status=1)


CASES += [
    undelimited(["d", "d"], "1-2", 2, 1),
    undelimited(["d", "d"], "1x 2", 2, 1),
    undelimited(["f1", "f1"], "1.2.3", 4, 1),
    undelimited(["", "d"], "1e5e3", 4, 1),
    undelimited(["", "d"], "5-", 2, 1),
    undelimited(["", "d"], "1e5-3", 4, 1),
]

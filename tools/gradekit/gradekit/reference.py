"""The reference folder: its tests, their files and their settings."""
import json
import os
import tomllib

from gradekit.errors import Trouble
from gradekit.text import parse_number, text

# tarvo takes its limits as unsigned 64-bit numbers.
MAX_LIMIT = 2 ** 64 - 1
# A test's settings (reference/gradekit.toml), and gradekit's own defaults.
SETTINGS_FILE = "gradekit.toml"
VISIBILITIES = ("hidden", "after_due_date", "after_published", "visible")
BUILT_IN = {"points": 1, "visibility": "visible", "max_steps": 100000000,
            "max_output": 1048576, "time_limit": 10.0, "max_ratio": None}
# The settings that only a program test has.
PROGRAM_SETTINGS = ("max_steps", "max_output", "max_ratio")
# The table of the compile stage's settings (compiling.read_table).
COMPILE_TABLE = "compile"


class Test:
    """A test of the reference folder: what its files hold, its settings
    (BUILT_IN's keys, each gradekit's default until read_reference sets it),
    and what a grading run found once for it (prepare)."""

    def __init__(self, name, kind):
        self.name, self.kind = name, kind
        # A program test's expected values (lines of bytes), its fields'
        # formats for kelvast, and the name of the reference program.
        self.expected = self.specs = self.reference = None
        self.points = BUILT_IN["points"]
        self.visibility = BUILT_IN["visibility"]
        self.max_steps = BUILT_IN["max_steps"]
        self.max_output = BUILT_IN["max_output"]
        self.time_limit = BUILT_IN["time_limit"]
        self.max_ratio = BUILT_IN["max_ratio"]
        # With [compile], a program test's source in the reference folder
        # (NAME and the source suffix) and the table's settings.
        self.source = self.compiling = None
        # Set once per grading run (prepare): the reference program's steps,
        # or why the test cannot be graded.
        self.reference_steps = None
        self.broken = None

    def settings(self):
        """The test's settings, by key."""
        return {key: getattr(self, key) for key in BUILT_IN}

    def files(self):
        """The names of the reference files that the test reads."""
        exts = (".expected", ".kelvast", ".s", ".points") if self.kind == "program" \
            else (".tt", ".points")
        return [self.name + ext for ext in exts] + ([self.source] if self.source else [])


def read_reference(ref, shown_ref, options=None):
    """The tests of the reference folder, in name order, with their settings:
    NAME.expected makes a program test, NAME.tt a table test; NAME.kelvast
    (a program test's formats), NAME.s (the reference compiler's program),
    NAME.points (a number) and gradekit.toml give more of a test. A file of
    these kinds that belongs to no test is trouble: a test the grader meant
    to give would silently not be. With a [compile] table, each program test
    has its source, NAME and the table's source suffix, and either without
    the other is trouble too. Dot-files and other files are left alone.
    OPTIONS are the settings that the command line gave."""
    if not os.path.isdir(ref):
        raise Trouble("no reference folder '%s'" % shown_ref)
    data = load_settings(ref, shown_ref)
    compiled = None
    if COMPILE_TABLE in data:
        # The compile stage, with its sandbox, only for a reference that
        # compiles.
        from gradekit.compiling import read_table
        compiled, problems = read_table(data[COMPILE_TABLE], os.path.join(shown_ref,
                                                                          SETTINGS_FILE))
        if problems:
            raise Trouble(*problems)
    kinds, extras, sources = {}, [], set()
    for entry in sorted(os.listdir(ref)):
        path = os.path.join(ref, entry)
        stem, ext = os.path.splitext(entry)
        if not stem or not os.path.isfile(path):
            continue
        if compiled and entry.endswith(compiled.source) and not entry.startswith("."):
            sources.add(entry[:-len(compiled.source)])
        elif ext == ".expected":
            kinds[stem] = "program"
        elif ext == ".tt":
            kinds.setdefault(stem, "table")
        elif ext in (".kelvast", ".points", ".s") and not entry.startswith("."):
            extras.append((stem, ext))
    orphans = []
    for stem, ext in extras:
        if ext in (".kelvast", ".s") and kinds.get(stem) != "program":
            orphans.append("'%s' belongs to no test: no %s.expected" % (
                os.path.join(shown_ref, stem + ext), stem))
        elif ext == ".points" and stem not in kinds:
            orphans.append("'%s' belongs to no test: no %s.expected or %s.tt" % (
                os.path.join(shown_ref, stem + ext), stem, stem))
    if compiled:
        for stem in sorted(sources - {n for n, k in kinds.items() if k == "program"}):
            orphans.append("'%s' belongs to no test: no %s.expected" % (
                os.path.join(shown_ref, stem + compiled.source), stem))
        for stem in sorted(n for n, k in kinds.items() if k == "program" and n not in sources):
            orphans.append("'%s' has no source: no %s%s" % (
                os.path.join(shown_ref, stem + ".expected"), stem, compiled.source))
    if orphans:
        raise Trouble(*orphans)
    if not kinds:
        raise Trouble("no tests (*.expected or *.tt) in '%s'" % shown_ref)
    tests = {name: Test(name, kinds[name]) for name in sorted(kinds)}
    own_points = {}
    for t in tests.values():
        pfile = os.path.join(ref, t.name + ".points")
        if os.path.isfile(pfile):
            with open(pfile, encoding="utf-8", errors="replace") as f:
                own_points[t.name] = parse_number(f.read(), os.path.join(shown_ref,
                                                                         t.name + ".points"))
        if t.kind == "program":
            if compiled:
                t.source, t.compiling = t.name + compiled.source, compiled
            if os.path.isfile(os.path.join(ref, t.name + ".s")):
                t.reference = t.name + ".s"
            spec = os.path.join(ref, t.name + ".kelvast")
            if os.path.isfile(spec):
                with open(spec, encoding="utf-8", errors="surrogateescape") as f:
                    t.specs = f.read().split()
            with open(os.path.join(ref, t.name + ".expected"), "rb") as f:
                expected = f.read().splitlines()
            # Blank lines at the end are the editor's, not values.
            while expected and not expected[-1].strip():
                expected.pop()
            t.expected = expected
    defaults, own = read_settings(data, shown_ref, tests, own_points)
    for t in tests.values():
        for key in BUILT_IN:
            if key in PROGRAM_SETTINGS and t.kind != "program":
                continue
            if key == "max_ratio" and t.reference is None:
                continue
            if key in own.get(t.name, {}):
                setattr(t, key, own[t.name][key])
            elif key == "points" and t.name in own_points:
                t.points = own_points[t.name]
            elif options and options.get(key) is not None:
                setattr(t, key, options[key])
            elif key in defaults:
                setattr(t, key, defaults[key])
    return list(tests.values())


def setting_problem(key, value):
    """Why VALUE cannot be the setting KEY, or None."""
    number = isinstance(value, (int, float)) and not isinstance(value, bool)
    if key == "visibility":
        if value not in VISIBILITIES:
            return "must be one of %s" % ", ".join(VISIBILITIES)
    elif key in ("max_steps", "max_output"):
        if not number or not isinstance(value, int) or not 1 <= value <= MAX_LIMIT:
            return "must be a whole number from 1 to %d, as tarvo takes it" % MAX_LIMIT
    elif key == "points":
        if not number or not 0 <= value < float("inf"):
            return "must be a number from 0 up"
    elif not number or not 0 < value < float("inf"):
        return "must be a positive number%s" % (" of seconds" if key == "time_limit" else "")
    return None


def load_settings(ref, shown_ref):
    """What gradekit.toml holds, read as TOML ({} without the file)."""
    path = os.path.join(ref, SETTINGS_FILE)
    shown = os.path.join(shown_ref, SETTINGS_FILE)
    if not os.path.isfile(path):
        return {}
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except tomllib.TOMLDecodeError as e:
        raise Trouble("'%s': %s" % (shown, e)) from None
    except (OSError, UnicodeDecodeError) as e:
        raise Trouble("cannot read '%s': %s" % (shown, getattr(e, "strerror", None) or e)) from None


def read_settings(data, shown_ref, tests, own_points):
    """The [defaults] table of gradekit.toml, which holds DATA, and each
    test's own table, as dictionaries of checked values ([compile] is
    read_reference's). Every problem of the file is trouble that names the
    file, the table and the key."""
    shown = os.path.join(shown_ref, SETTINGS_FILE)
    problems = []
    tables = []
    for key, value in data.items():
        if key == "defaults" and isinstance(value, dict):
            tables.append(("[defaults]", None, value))
        elif key == "tests" and isinstance(value, dict):
            for name, table in value.items():
                where = "[tests.%s]" % name
                if not isinstance(table, dict):
                    problems.append("'%s': %s must be a table of settings" % (shown, where))
                elif name not in {t.name for t in tests.values()}:
                    problems.append("'%s': %s: no test %s in '%s' (no %s.expected or %s.tt)"
                                    % (shown, where, name, shown_ref, name, name))
                else:
                    tables.append((where, tests[name], table))
        elif key in ("defaults", "tests"):
            problems.append("'%s': %s must be a table" % (shown, key))
        elif key != COMPILE_TABLE:
            problems.append("'%s': unknown %s '%s': the file holds [defaults], [%s] and "
                            "[tests.NAME] tables" % (shown, "table" if isinstance(value, dict)
                                                     else "key", key, COMPILE_TABLE))
    defaults, own = {}, {}
    for where, test, table in tables:
        for key, value in table.items():
            if key not in BUILT_IN:
                problems.append("'%s': %s: unknown key '%s' (known: %s)" % (
                    shown, where, key, ", ".join(BUILT_IN)))
                continue
            why = setting_problem(key, value)
            if why:
                problems.append("'%s': %s: %s %s: %s" % (
                    shown, where, key, why, json.dumps(value, default=str)))
                continue
            if test is None:
                defaults[key] = value
                continue
            if key in PROGRAM_SETTINGS and test.kind != "program":
                problems.append("'%s': %s: %s is for program tests, and %s is a table test"
                                % (shown, where, key, test.name))
            elif key == "max_ratio" and test.reference is None:
                problems.append("'%s': %s: max_ratio needs the reference program '%s'" % (
                    shown, where, os.path.join(shown_ref, test.name + ".s")))
            elif key == "points" and test.name in own_points:
                problems.append("'%s': %s: points: the points of %s are in '%s' too" % (
                    shown, where, test.name, os.path.join(shown_ref, test.name + ".points")))
            else:
                own.setdefault(test.name, {})[key] = value
    if problems:
        raise Trouble(*problems)
    return defaults, own


def compile_settings(tests):
    """The [compile] settings (compiling.Settings) of the TESTS, or None:
    what their program tests share."""
    return next((t.compiling for t in tests if t.compiling is not None), None)


def reference_files(tests):
    """The files of the reference folder that the tests read."""
    return [SETTINGS_FILE] + [name for t in tests for name in t.files()]


def test_settings(tests):
    """What the outputs take of each test's settings, by the name rows hold."""
    return {text(t.name): {"kind": t.kind, "visibility": t.visibility, "max_ratio": t.max_ratio}
            for t in tests}

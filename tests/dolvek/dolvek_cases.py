# dolvek from the command line: usage, file errors, format errors, and the
# trace and report of a comparison.

USAGE = ("\n"
         "usage: dolvek gold.tt test.tt\n"
         "where gold.tt is a transition table file presumed correct\n"
         "and   test.tt is a transition table file to test against gold.tt\n"
         "\n"
         "exit status 0 if tables are equal, exit status 1 otherwise (with messages)\n"
         "\n")

GOLD = "- 0 1 E\n+ 1 1 2\n- 2 E E\n"
# GOLD with states 1 and 2 swapped, rows in another order, blank lines.
RENAMED = "\n+ 2 2 1\n\n- 1 E E\n- 0 2 E"
GOLD_TRACE = ("equating states 0 0\n"
              "new   map 1 2\n"
              "equating states 1 2\n"
              "known map 1 2\n"
              "new   map 2 1\n"
              "equating states 2 1\n")

CASES = [
    Case("no arguments print the usage", "dolvek", [], stdout="", stderr=USAGE, status=0),
    Case("-h prints the usage", "dolvek", ["-h", "x"], stdout="", stderr=USAGE, status=0),
    Case("--help prints the usage", "dolvek", ["--help"], stdout="", stderr=USAGE, status=0),

    Case("renamed table is equal, trace only", "dolvek", ["g.tt", "t.tt", "ignored"],
         files={"g.tt": GOLD, "t.tt": RENAMED},
         stdout="", stderr=GOLD_TRACE, status=0),
    Case("differences are reported under the test name as given", "dolvek", ["g.tt", "./sub/t.tt"],
         files={"g.tt": GOLD, "sub/t.tt": "- 0 1 E\n- 1 1 2\n+ 2 E E\n- 3 E E\n"},
         stdout="",
         stderr=("equating states 0 0\n"
                 "new   map 1 1\n"
                 "equating states 1 1\n"
                 "known map 1 1\n"
                 "new   map 2 2\n"
                 "equating states 2 2\n"
                 "transition table './sub/t.tt': state 1(gold state 1) should be accepting\n"
                 "transition table './sub/t.tt': state 2(gold state 2) should not be accepting\n"
                 "transition table './sub/t.tt': should have 3 states, has 4\n"
                 "\n"),
         status=1),
    Case("a target without a row fails the comparison", "dolvek", ["g.tt", "t.tt"],
         files={"g.tt": GOLD, "t.tt": "- 0 1 E\n+ 1 1 5\n- 2 E E\n"},
         stderr=("equating states 0 0\n"
                 "new   map 1 1\n"
                 "equating states 1 1\n"
                 "known map 1 1\n"
                 "new   map 2 5\n"
                 "equating states 2 5\n"
                 "wt?, could not find test[].stateid=5\n"
                 "transition table 't.tt': no row for state 5 (mapped to gold state 2)\n"
                 "\n"),
         status=1),

    Case("missing reference file", "dolvek", ["nope.tt", "t.tt"], files={"t.tt": GOLD},
         stdout="", stderr="error opening 'nope.tt'\n", status=1),
    Case("missing test file", "dolvek", ["g.tt", "nope.tt"], files={"g.tt": GOLD},
         stdout="", stderr="error opening 'nope.tt'\n", status=1),
    Case("one file name only", "dolvek", ["g.tt"], files={"g.tt": GOLD},
         stdout="", stderr="error opening test table: no second file name given\n", status=1),
    Case("one file name only, the reference is read first", "dolvek", ["g.tt"],
         files={"g.tt": "- 0 1\n"},
         stderr="transition table missing accepting state\n", status=1),
    Case("a folder cannot be read", "dolvek", ["g.tt", "dir"], files={"g.tt": GOLD, "dir": None},
         stdout="", stderr="error reading 'dir'\n", status=1),
    Case("-h as second argument is a file name", "dolvek", ["g.tt", "-h"], files={"g.tt": GOLD},
         stderr="error opening '-h'\n", status=1),

    Case("format error in the reference, no file name", "dolvek", ["g.tt", "t.tt"],
         files={"g.tt": "+ 0 1\n# comment\n", "t.tt": GOLD},
         stdout="",
         stderr="expecting -/+ accepting attribute as first element of transition table row\n",
         status=1),
    Case("format error in the test table", "dolvek", ["g.tt", "t.tt"],
         files={"g.tt": GOLD, "t.tt": "+ 0 0 0\n- 1 0\n"},
         stderr="inconsistent alphabet size in transition table\n", status=1),
    Case("empty test table", "dolvek", ["g.tt", "t.tt"], files={"g.tt": GOLD, "t.tt": "\n\n"},
         stderr="empty transition table file\n", status=1),
]

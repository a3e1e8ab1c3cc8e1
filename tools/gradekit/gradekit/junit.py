"""--junit: JUnit XML, a testsuite per submission, as CI systems read it."""
import xml.etree.ElementTree as ET

from gradekit.output import write_file
from gradekit.rows import by_submission

# The package of every classname, and how a submission's name is written in
# it: a CI system that splits a classname at its last dot into a package
# and a class (Jenkins) shows the package gradekit and the name whole as
# the class; one that shows the classname whole (GitLab) shows both. Every
# _ is written too, so that two names stay two classnames.
PACKAGE = "gradekit."
CLASSNAME_ESCAPES = {"_": "_5f", ".": "_2e"}


def classname(submission):
    """The classname of the testcases of SUBMISSION: no dot but the
    package's, and a different one for each name."""
    return PACKAGE + "".join(CLASSNAME_ESCAPES.get(c, c) for c in submission)


def write(rows, path, settings, args):
    """JUnit XML as CI systems read it: a testsuite per submission, a
    testcase per test with its submission's classname and the test's name,
    unique together, and its time in seconds; a failing verdict is a
    failure, a grader error an error, each with the verdict as its type, the
    first line of the reason as its message and the whole reason as its
    text."""
    def count(mine, failing):
        return str(sum((r.verdict == "grader error") != failing and not r.passed for r in mine))
    suites = ET.Element("testsuites", name="gradekit", tests=str(len(rows)),
                        failures=count(rows, True), errors=count(rows, False),
                        time="%.3f" % sum(r.seconds for r in rows))
    for sub, mine in by_submission(rows).items():
        suite = ET.SubElement(suites, "testsuite", name=sub, tests=str(len(mine)),
                              failures=count(mine, True), errors=count(mine, False),
                              skipped="0", time="%.3f" % sum(r.seconds for r in mine))
        for r in mine:
            case = ET.SubElement(suite, "testcase", classname=classname(sub), name=r.test,
                                 time="%.3f" % r.seconds)
            if not r.passed:
                failure = ET.SubElement(case, "error" if r.verdict == "grader error"
                                        else "failure",
                                        message=r.detail.splitlines()[0] if r.detail else "",
                                        type=r.verdict)
                failure.text = r.detail
    ET.indent(suites)
    write_file(path, lambda f: ET.ElementTree(suites).write(f, encoding="utf-8",
                                                            xml_declaration=True), binary=True)

// Equivalence up to renaming: the walk's trace on standard error and the
// issues of the difference report.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ttable.hpp"

using namespace transitionTable;
using notequal = transitiontable::transitiontable_notequal;

TEST(Report, OneLinePerIssueUnderItsTestId) {
    notequal report;
    EXPECT_EQ(report.testid, "unknown");
    report.issues = {"first", "second"};
    std::ostringstream out;
    out << report;
    EXPECT_EQ(out.str(), "transition table 'unknown': first\ntransition table 'unknown': second\n");
    report.set_testid("t.tt");
    notequal moved(std::move(report));
    out.str("");
    out << moved;
    EXPECT_EQ(out.str(), "transition table 't.tt': first\ntransition table 't.tt': second\n");
}

namespace {

transitiontable table(const std::string& text) {
    std::istringstream in(text);
    return transitiontable(in);
}

// Compares gold with test, capturing standard error.
struct outcome {
    bool equal = false;
    std::vector<std::string> issues;
    std::string trace;
};

outcome compare(const std::string& gold, const std::string& test) {
    const transitiontable g = table(gold), t = table(test);
    std::ostringstream err;
    std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
    outcome r;
    try {
        r.equal = g == t;
    } catch (const notequal& e) {
        r.issues = e.issues;
    }
    std::cerr.rdbuf(saved);
    r.trace = err.str();
    return r;
}

const std::string three = "- 0 1 2\n+ 1 E 0\n- 2 2 1\n";

}  // namespace

TEST(Equivalence, TableEqualsItself) {
    const outcome r = compare(three, three);
    EXPECT_TRUE(r.equal);
    EXPECT_EQ(r.trace,
              "equating states 0 0\n"
              "new   map 1 1\n"
              "new   map 2 2\n"
              "equating states 1 1\n"
              "known map 0 0\n"
              "equating states 2 2\n"
              "known map 2 2\n"
              "known map 1 1\n");
}

TEST(Equivalence, ConsistentRenamingIsEqual) {
    const outcome r = compare(three, "- 1 1 2\n- 0 2 1\n+ 2 E 0\n");
    EXPECT_TRUE(r.equal);
    EXPECT_TRUE(r.issues.empty());
    EXPECT_NE(r.trace.find("equating states 1 2\nknown map 0 0\nequating states 2 1\n"),
              std::string::npos);
}

TEST(Equivalence, VisitsSmallestGoldStateFirst) {
    const outcome r = compare("- 0 5 3\n+ 3 3 3\n+ 5 5 5\n", "- 0 1 2\n+ 1 1 1\n+ 2 2 2\n");
    EXPECT_TRUE(r.equal);
    EXPECT_EQ(r.trace,
              "equating states 0 0\n"
              "new   map 5 1\n"
              "new   map 3 2\n"
              "equating states 3 2\n"
              "known map 3 2\n"
              "known map 3 2\n"
              "equating states 5 1\n"
              "known map 5 1\n"
              "known map 5 1\n");
}

TEST(Equivalence, ConflictNamesTheFirstMappedTestState) {
    const outcome r = compare("- 0 1 1\n+ 1 1 1\n+ 2 2 2\n", "- 0 1 2\n+ 1 1 1\n+ 2 2 2\n");
    EXPECT_FALSE(r.equal);
    EXPECT_EQ(r.issues, std::vector<std::string>{"0 (gold state 0) alphabet column 2 should be 1"});
    EXPECT_NE(r.trace.find("new   map 1 1\nconflict  1 2(1)\nequating states 1 1\n"),
              std::string::npos);
}

TEST(Equivalence, EveryDifferenceIsReportedInOrder) {
    // Gold: 0 -a-> 1, 0 -b-> E; 1 accepting. Test: ERR where gold has a
    // target and the reverse, then a wrong accepting flag, and an extra
    // unreachable row.
    const outcome r = compare("- 0 1 E\n+ 1 1 1\n", "- 0 E 1\n- 1 1 1\n+ 2 0 0\n");
    EXPECT_EQ(r.issues, (std::vector<std::string>{
                            "0 (gold state 0) alphabet column 1 should not be ERR",
                            "0 (gold state 0) alphabet column 2 should be ERR",
                            "should have 2 states, has 3",
                        }));
    const outcome s = compare("- 0 1\n+ 1 1\n", "- 0 1\n- 1 1\n+ 2 0\n");
    EXPECT_EQ(s.issues, (std::vector<std::string>{
                            "state 1(gold state 1) should be accepting",
                            "should have 2 states, has 3",
                        }));
    const outcome u = compare("+ 0 0\n", "- 0 0\n+ 1 1\n");
    EXPECT_EQ(u.issues, (std::vector<std::string>{
                            "state 0(gold state 0) should be accepting",
                            "should have 1 states, has 2",
                        }));
    const outcome v = compare("- 0 0\n+ 1 1\n", "+ 0 0\n");
    EXPECT_EQ(v.issues, (std::vector<std::string>{
                            "state 0(gold state 0) should not be accepting",
                            "should have 2 states, has 1",
                        }));
}

TEST(Equivalence, AlphabetSizeDifferences) {
    // The shorter row bounds the columns compared: column 2 of gold (ERR
    // against nothing) is not looked at.
    const outcome small = compare("+ 0 0 E\n", "+ 0 0\n");
    EXPECT_EQ(small.issues, std::vector<std::string>{
                                "too small an alphabet for state 0 (mapped to gold state 0)"});
    const outcome large = compare("+ 0 0\n", "+ 0 0 1\n");
    EXPECT_EQ(large.issues, std::vector<std::string>{
                                "too large an alphabet for state 0 (mapped to gold state 0)"});
    EXPECT_EQ(large.trace.find("new   map"), std::string::npos);
}

TEST(Equivalence, UnreachableRowsCountOnlyInTheRowCount) {
    const outcome r = compare(three, three + "- 9 E E\n");
    EXPECT_EQ(r.issues, std::vector<std::string>{"should have 3 states, has 4"});
    EXPECT_EQ(r.trace.find("equating states 9"), std::string::npos);
}

TEST(Equivalence, TargetsWithoutRowsAreReportedNotRead) {
    const outcome test_missing = compare("+ 0 1\n- 1 0\n", "+ 0 7\n- 1 0\n");
    EXPECT_EQ(test_missing.issues,
              std::vector<std::string>{"no row for state 7 (mapped to gold state 1)"});
    EXPECT_EQ(test_missing.trace,
              "equating states 0 0\n"
              "new   map 1 7\n"
              "equating states 1 7\n"
              "wt?, could not find test[].stateid=7\n");

    const outcome gold_missing = compare("+ 0 4 4\n", "+ 0 1 1\n- 1 0 0\n");
    EXPECT_EQ(gold_missing.issues, (std::vector<std::string>{
                                       "no row for gold state 4 (mapped to state 1)",
                                       "should have 1 states, has 2",
                                   }));
    EXPECT_EQ(gold_missing.trace,
              "equating states 0 0\n"
              "new   map 4 1\n"
              "known map 4 1\n"
              "equating states 4 1\n"
              "wt?, could not find gold[].stateid=4\n");

    const outcome both_missing = compare("+ 0 4\n", "+ 0 9\n");
    EXPECT_EQ(both_missing.issues, (std::vector<std::string>{
                                       "no row for gold state 4 (mapped to state 9)",
                                       "no row for state 9 (mapped to gold state 4)",
                                   }));

    // Gold states without a row take their turn by id among those with one:
    // 3 and 7 have no row, 5 and 9 have, with ids in both ranges.
    const outcome interleaved =
        compare("- 0 9 7 5 3\n+ 5 0 0 0 0\n- 9 0 0 0 0\n",
                "- 0 1 2 3 4\n- 1 0 0 0 0\n- 2 0 0 0 0\n+ 3 0 0 0 0\n- 4 0 0 0 0\n");
    EXPECT_EQ(interleaved.trace,
              "equating states 0 0\n"
              "new   map 9 1\n"
              "new   map 7 2\n"
              "new   map 5 3\n"
              "new   map 3 4\n"
              "equating states 3 4\n"
              "wt?, could not find gold[].stateid=3\n"
              "equating states 5 3\n"
              "known map 0 0\nknown map 0 0\nknown map 0 0\nknown map 0 0\n"
              "equating states 7 2\n"
              "wt?, could not find gold[].stateid=7\n"
              "equating states 9 1\n"
              "known map 0 0\nknown map 0 0\nknown map 0 0\nknown map 0 0\n");
    EXPECT_EQ(interleaved.issues, (std::vector<std::string>{
                                      "no row for gold state 3 (mapped to state 4)",
                                      "no row for gold state 7 (mapped to state 2)",
                                      "should have 3 states, has 5",
                                  }));
}

TEST(Equivalence, EmptyTablesHaveNoStartState) {
    // Tables the reader would refuse: compared anyway, state 0 has no row.
    const transitiontable none;
    std::ostringstream err;
    std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
    std::vector<std::string> issues;
    try {
        (void)(none == none);
    } catch (const notequal& e) {
        issues = e.issues;
    }
    std::cerr.rdbuf(saved);
    EXPECT_EQ(issues, (std::vector<std::string>{
                          "no row for gold state 0 (mapped to state 0)",
                          "no row for state 0 (mapped to gold state 0)",
                      }));
}

TEST(Equivalence, SparseIdsAreFoundBySearch) {
    // Ids with gaps in both tables, renamed: rows are found by id, not by
    // position.
    const outcome r =
        compare("- 0 10 E\n+ 10 20 0\n- 20 20 10\n", "- 0 500 E\n+ 500 7 0\n- 7 7 500\n");
    EXPECT_TRUE(r.equal) << r.trace;
    const outcome s =
        compare("- 0 10 E\n+ 10 20 0\n- 20 20 10\n", "- 0 500 E\n+ 500 7 0\n- 7 7 0\n");
    EXPECT_EQ(s.issues,
              std::vector<std::string>{"7 (gold state 20) alphabet column 2 should be 500"});
}

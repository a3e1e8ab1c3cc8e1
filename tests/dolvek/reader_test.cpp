// The transition-table reader: accepted layouts, the eight format errors in
// their order of precedence, and input errors.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "ttable.hpp"

using namespace transitionTable;

namespace {

transitiontable read(const std::string& text) {
    std::istringstream in(text);
    transitiontable table(in);
    EXPECT_TRUE(in.good()) << "stream not left good after reading:\n" << text;
    return table;
}

// The message the reader raises for `text`, or "" when it accepts it.
std::string error_of(const std::string& text) {
    std::istringstream in(text);
    try {
        transitiontable table(in);
    } catch (const error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TableReader, ReadsRowsSortedWithAttributesAndEntries) {
    const transitiontable t = read("- 2 E E\n+ 1 1 2\n- 0 1 E\n");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].stateid, 0);
    EXPECT_FALSE(t[0].accepting);
    EXPECT_EQ(t[0].tdata, (std::vector<state_t>{1, ERR}));
    EXPECT_EQ(t[1].stateid, 1);
    EXPECT_TRUE(t[1].accepting);
    EXPECT_EQ(t[1].tdata, (std::vector<state_t>{1, 2}));
    EXPECT_EQ(t[2].tdata, (std::vector<state_t>{ERR, ERR}));
}

TEST(TableReader, LayoutVariants) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<state_t> row0;
        size_t rows;
    };
    const Case cases[] = {
        {"attribute and id together", "+0 0\n", {0}, 1},
        {"attribute and id on different lines", "+\n\n 0 0 E\n", {0, ERR}, 1},
        {"blank lines and blanks around rows", "\n\n  + 0\t0 \r\n\n\n- 1 1\n\n", {0}, 2},
        {"last row without newline is kept", "+ 0 0\n- 1 1", {0}, 2},
        {"row cut after its id at the end is dropped", "+ 0 0\n- 1", {0}, 1},
        {"trailing attribute at the end is dropped", "+ 0 0\n-", {0}, 1},
        {"trailing sign of an id at the end is dropped", "+ 0 0\n- -", {0}, 1},
        {"id too large at the very end is dropped", "+ 0 0\n- 99999999999", {0}, 1},
        {"entry with trailing letters keeps its digits", "+ 0 12x +3 -0\n", {12, 3, 0}, 1},
        {"signed id", "+ +0 5\n", {5}, 1},
        {"largest id", "+ 0 2147483647\n", {2147483647}, 1},
        {"entry naming a state without a row", "+ 0 7\n", {7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const transitiontable t = read(c.text);
        ASSERT_EQ(t.size(), c.rows);
        EXPECT_EQ(t[0].tdata, c.row0);
    }
}

TEST(TableReader, FormatErrorsInOrderOfPrecedence) {
    const std::string attribute =
        "expecting -/+ accepting attribute as first element of transition table row";
    const std::string noid = "error finding integer state id as second element of transition row";
    const std::string negative = "negative state id as second element of transition row";
    const std::string entry = "invalid state id from alphabet column";
    const std::string empty = "empty transition table file";
    const std::string nostart = "transition table missing starting state";
    const std::string noalphabet = "transition table has no alphabet";
    const std::string duplicate = "duplicate state ids detected in transition table";
    const std::string inconsistent = "inconsistent alphabet size in transition table";
    const std::string noaccepting = "transition table missing accepting state";
    struct Case {
        const char* text;
        const std::string& message;
    };
    const Case cases[] = {
        {"", empty},
        {"\n  \n\t\n", empty},
        {"- 0", empty},
        {"# comment\n+ 0 0\n", attribute},
        {"+ 0 0\n* 1 1\n", attribute},
        {"+ x 1\n", noid},
        {"+ - 1\n", noid},
        {"+ 2147483648 1\n", noid},
        {"+ -2147483649 1\n", noid},
        {"+ -2 1\n", negative},
        {"+ -2", negative},
        {"+ 0 1 -1\n", entry},
        {"+ 0 e\n", entry},
        {"+ 0 E1\n", entry},
        {"+ 0 x1\n", entry},
        {"+ 0 +\n", entry},
        {"+ 0 2147483648\n", entry},
        // A bad entry is found while reading, before any table check.
        {"+ 1 1\n- 2 x\n", entry},
        {"+ 1 1\n- 2 2\n", nostart},
        {"+ 0\n", noalphabet},
        {"+ 0\n- 1 1\n", noalphabet},
        {"+ 0 0 0\n- 1 0\n", inconsistent},
        {"- 0 0\n+ 3 0\n- 3 0\n", duplicate},
        // Pairs are checked in id order, the id check before the size check.
        {"+ 0 0\n- 3 0\n- 3 0 0\n", duplicate},
        {"+ 0 0\n- 1 0 0\n- 3 0\n- 3 0\n", inconsistent},
        {"- 0 0\n- 1 1\n", noaccepting},
        {"- 0 0\n- 0 0 0\n", duplicate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.text), c.message) << "input: " << c.text;
}

TEST(TableReader, DuplicateRowsKeepFileOrderWhenSorted) {
    // Row 0 is followed by the two rows 3 in file order: the first one agrees
    // in size with row 0, so the pair of 3s reports the duplicate. Were the
    // second taken first, the size check would fire before it.
    std::string text = "+ 0 0\n";
    for (int i = 40; i > 3; --i)
        text += "- " + std::to_string(i) + " 0\n";
    text += "- 3 0\n- 3 0 0\n";
    EXPECT_EQ(error_of(text), "duplicate state ids detected in transition table");
}

namespace {

// Hands out its text, then fails the way a file buffer does on a read error.
class brokenbuf : public std::streambuf {
public:
    explicit brokenbuf(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("read error"); }

private:
    std::string text_;
};

}  // namespace

TEST(TableReader, InputErrorLeavesStreamFailedWithoutValidation) {
    // Alone, these rows would fail validation (no accepting state).
    brokenbuf buf("- 0 1\n- 1 0\n- 2");
    std::istream in(&buf);
    transitiontable table;
    EXPECT_NO_THROW(in >> table);
    EXPECT_TRUE(in.bad());
    EXPECT_FALSE(in.eof());
}

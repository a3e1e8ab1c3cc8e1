// Fuzz harness for the transition-table reader and comparator of dolvek.
//
// The input holds the reference table and, after the first NUL byte, the
// table under test; without a NUL byte it is the reference table, compared
// with itself and with a copy whose states are renamed.
//
// Every table is read by dolvek's reader and, as the format defines it, by
// formatted extraction from a string stream here, followed by the checks of
// a table in the order the format gives them; both must agree. Tables that
// read are compared, and the outcome (the differences and the trace on
// standard error) is checked against the comparison as defined: a walk from
// state 0 that takes the smallest reference state still to do next. A pair
// whose state has no row is reported as an issue and not walked further,
// which is how dolvek treats such tables.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fdio.hpp"
#include "ttable.hpp"

namespace {

using fuzz::report_difference;
using transitionTable::ERR;
using transitionTable::state_t;
using transitionTable::transitiontable;
using transitionTable::ttrow;

struct Table {
    bool ok = false;
    std::string error;  // the message of a refused table
    std::vector<ttrow> rows;
};

Table read_whole(std::string_view text) {
    Table t;
    std::istringstream in{std::string(text)};
    transitiontable table;
    try {
        in >> table;
        t.ok = static_cast<bool>(in);
        if (!t.ok) t.error = "stream failed";
    } catch (const transitionTable::error& e) {
        t.error = e.what();
    }
    if (t.ok) t.rows.assign(table.begin(), table.end());
    return t;
}

// The checks of a table that has been read, in the order the format gives.
void validate(std::vector<ttrow>& rows) {
    using transitionTable::error;
    if (rows.empty()) throw error("empty transition table file");
    std::stable_sort(rows.begin(), rows.end());
    if (rows[0].stateid != 0) throw error("transition table missing starting state");
    if (rows[0].tdata.empty()) throw error("transition table has no alphabet");
    bool accepting = rows[0].accepting;
    for (size_t i = 1; i < rows.size(); ++i) {
        accepting = accepting || rows[i].accepting;
        if (rows[i - 1].stateid == rows[i].stateid)
            throw error("duplicate state ids detected in transition table");
        if (rows[i - 1].tdata.size() != rows[i].tdata.size())
            throw error("inconsistent alphabet size in transition table");
    }
    if (!accepting) throw error("transition table missing accepting state");
}

// A row's entries: the words of the rest of its line, split at blanks.
std::vector<state_t> entries(const std::string& line) {
    using transitionTable::error;
    std::vector<state_t> tdata;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        if (word == "E") {
            tdata.push_back(ERR);
            continue;
        }
        std::istringstream number(word);
        state_t target;
        if (!(number >> target) || target < 0) throw error("invalid state id from alphabet column");
        tdata.push_back(target);
    }
    return tdata;
}

// The table as formatted extraction reads it, row after row: the attribute
// as a character, the id as a number, then the entries up to the end of the
// line. A row cut off at the end of the input before its entries is dropped.
Table read_by_definition(std::string_view text) {
    using transitionTable::error;
    Table t;
    std::istringstream in{std::string(text)};
    try {
        char attribute;
        while (in >> attribute) {
            if (attribute != '+' && attribute != '-')
                throw error(
                    "expecting -/+ accepting attribute as first element of transition table row");
            ttrow row;
            row.accepting = attribute == '+';
            if (!(in >> row.stateid)) {
                if (in.eof()) break;
                throw error("error finding integer state id as second element of transition row");
            }
            if (row.stateid < 0)
                throw error("negative state id as second element of transition row");
            if (in.eof()) break;
            std::string line;
            std::getline(in, line);
            row.tdata = entries(line);
            t.rows.push_back(row);
        }
        validate(t.rows);
        t.ok = true;
    } catch (const transitionTable::error& e) {
        t.error = e.what();
        t.rows.clear();
    }
    return t;
}

bool same_rows(const std::vector<ttrow>& a, const std::vector<ttrow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].stateid != b[i].stateid || a[i].accepting != b[i].accepting ||
            a[i].tdata != b[i].tdata)
            return false;
    return true;
}

Table read(std::string_view text) {
    Table whole = read_whole(text);
    const Table defined = read_by_definition(text);
    if (whole.ok != defined.ok || whole.error != defined.error ||
        !same_rows(whole.rows, defined.rows))
        report_difference("the reader and the format's definition disagree", text, whole.error,
                          defined.error);
    return whole;
}

struct Outcome {
    bool equal = false;
    std::vector<std::string> issues;
    std::string trace;
};

Outcome compare(const Table& gold, const Table& test) {
    transitiontable g, t;
    g.assign(gold.rows.begin(), gold.rows.end());
    t.assign(test.rows.begin(), test.rows.end());
    Outcome o;
    std::ostringstream trace;
    std::streambuf* const saved = std::cerr.rdbuf(trace.rdbuf());
    try {
        o.equal = g == t;
        if (!o.equal)
            report_difference("operator== returned false", "", "false", "true or a report");
    } catch (const transitiontable::transitiontable_notequal& report) {
        o.issues = report.issues;
    }
    std::cerr.rdbuf(saved);
    o.trace = trace.str();
    return o;
}

const ttrow* row_of(const std::vector<ttrow>& rows, state_t id) {
    auto it = std::lower_bound(rows.begin(), rows.end(), ttrow(id));
    return it != rows.end() && it->stateid == id ? &*it : nullptr;
}

std::string num(long long n) { return std::to_string(n); }

Outcome reference_compare(const std::vector<ttrow>& gold, const std::vector<ttrow>& test) {
    Outcome o;
    std::ostringstream trace;
    std::map<state_t, state_t> map{{0, 0}};
    std::set<state_t> todo{0};
    while (!todo.empty()) {
        const state_t g = *todo.begin();
        todo.erase(todo.begin());
        const state_t t = map.at(g);
        trace << "equating states " << g << ' ' << t << '\n';
        const ttrow* grow = row_of(gold, g);
        const ttrow* trow = row_of(test, t);
        if (grow == nullptr) {
            trace << "wt?, could not find gold[].stateid=" << g << '\n';
            o.issues.push_back("no row for gold state " + num(g) + " (mapped to state " + num(t) +
                               ")");
        }
        if (trow == nullptr) {
            trace << "wt?, could not find test[].stateid=" << t << '\n';
            o.issues.push_back("no row for state " + num(t) + " (mapped to gold state " + num(g) +
                               ")");
        }
        if (grow == nullptr || trow == nullptr) continue;
        const size_t columns = std::min(grow->tdata.size(), trow->tdata.size());
        for (size_t i = 0; i < columns; ++i) {
            const state_t a = grow->tdata[i], b = trow->tdata[i];
            const std::string where =
                num(t) + " (gold state " + num(g) + ") alphabet column " + num(long(i + 1));
            if (a == ERR && b == ERR) continue;
            if (a == ERR || b == ERR) {
                o.issues.push_back(where + (a == ERR ? " should be ERR" : " should not be ERR"));
                continue;
            }
            auto it = map.find(a);
            if (it == map.end()) {
                map.emplace(a, b);
                todo.insert(a);
                trace << "new   map " << a << ' ' << b << '\n';
            } else if (it->second == b) {
                trace << "known map " << a << ' ' << b << '\n';
            } else {
                trace << "conflict  " << a << ' ' << b << '(' << it->second << ")\n";
                o.issues.push_back(where + " should be " + num(it->second));
            }
        }
        const std::string pair = num(t) + " (mapped to gold state " + num(g) + ")";
        if (grow->tdata.size() > columns)
            o.issues.push_back("too small an alphabet for state " + pair);
        else if (trow->tdata.size() > columns)
            o.issues.push_back("too large an alphabet for state " + pair);
        if (grow->accepting != trow->accepting)
            o.issues.push_back("state " + num(t) + "(gold state " + num(g) + ") should " +
                               (grow->accepting ? "" : "not ") + "be accepting");
    }
    if (gold.size() != test.size())
        o.issues.push_back("should have " + num(long(gold.size())) + " states, has " +
                           num(long(test.size())));
    o.equal = o.issues.empty();
    o.trace = trace.str();
    return o;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + '\n';
    return s;
}

Outcome check_compare(const Table& gold, const Table& test, std::string_view input) {
    const Outcome got = compare(gold, test);
    const Outcome want = reference_compare(gold.rows, test.rows);
    if (got.equal != want.equal || got.issues != want.issues)
        report_difference("the comparison reports differently", input, joined(got.issues),
                          joined(want.issues));
    if (got.trace != want.trace)
        report_difference("the comparison traces differently", input, got.trace, want.trace);
    return got;
}

// Renames every state but 0: 1 and 2 swap places, 3 and 4, and so on.
state_t renamed(state_t id) {
    if (id <= 0 || id == INT32_MAX) return id;
    return id % 2 ? id + 1 : id - 1;
}

std::string as_text(const std::vector<ttrow>& rows, bool rename) {
    std::string text;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        text += it->accepting ? '+' : '-';
        text += ' ';
        text += num(rename ? renamed(it->stateid) : it->stateid);
        for (const state_t e : it->tdata)
            text += ' ' + (e == ERR ? std::string("E") : num(rename ? renamed(e) : e));
        text += '\n';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::report_channel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const Table gold = read(input.substr(0, nul));
    if (nul != std::string_view::npos) {
        const Table test = read(input.substr(nul + 1));
        if (gold.ok && test.ok) check_compare(gold, test, input);
        return 0;
    }
    if (!gold.ok) return 0;
    // The table written out again reads the same; renamed, it compares as
    // the table compares with itself, issue for issue.
    const Table again = read(as_text(gold.rows, false));
    if (!again.ok || !same_rows(again.rows, gold.rows))
        report_difference("a table written out reads differently", input, again.error, "");
    const Outcome self = check_compare(gold, gold, input);
    if (self.issues.size() != 0 &&
        std::none_of(self.issues.begin(), self.issues.end(),
                     [](const std::string& i) { return i.rfind("no row for", 0) == 0; }))
        report_difference("a table differs from itself", input, joined(self.issues), "");
    const Table other = read(as_text(gold.rows, true));
    if (!other.ok) report_difference("a renamed table does not read", input, other.error, "");
    const Outcome renamed_outcome = check_compare(gold, other, input);
    if (renamed_outcome.issues.size() != self.issues.size())
        report_difference("a renamed table compares differently", input,
                          joined(renamed_outcome.issues), joined(self.issues));
    return 0;
}

// Equivalence of two transition tables up to a renaming of states: the state
// correspondence, the walk over the reference table with its trace on
// standard error, and the difference report.
#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iostream>
#include <queue>
#include <string>
#include <string_view>
#include <utility>

#include "ttable.hpp"

namespace transitionTable {

state_t stateidmap::get_test(state_t gold) const {
    auto it = std::map<state_t, state_t>::find(gold);
    if (it == end()) throw error("stateidmap::get_test not found");
    return it->second;
}

stateidmap::match_result stateidmap::match(state_t gold, state_t test) {
    auto it = lower_bound(gold);
    if (it == end() || it->first != gold) {
        emplace_hint(it, gold, test);
        return {outcome::unknown_added, test};
    }
    if (it->second == test) return {outcome::known, test};
    return {outcome::known_different, it->second};
}

void stateidmap::get_or_create(state_t gold, state_t test) {
    const match_result r = match(gold, test);
    switch (r.kind) {
    case outcome::unknown_added:
        throw stateidmap_unknown_added{};
    case outcome::known:
        throw stateidmap_known{};
    case outcome::known_different:
        throw stateidmap_known_different(r.existing);
    }
    throw stateidmap_known{};  // unreachable: every outcome is handled above
}

std::ostream& operator<<(std::ostream& os, const transitiontable::transitiontable_notequal& report) {
    for (const std::string& issue : report.issues)
        os << "transition table '" << report.testid << "': " << issue << '\n';
    return os;
}

namespace {

// The trace lines, gathered in a buffer and written to standard error in
// large pieces; a million states write tens of millions of bytes.
class trace {
public:
    trace() { buf_.reserve(limit + 128); }
    ~trace() { flush(); }

    trace& operator<<(std::string_view s) {
        buf_ += s;
        return *this;
    }
    trace& operator<<(char c) {
        buf_ += c;
        if (c == '\n' && buf_.size() >= limit) flush();
        return *this;
    }
    trace& operator<<(state_t n) {
        char digits[16];
        buf_.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
        return *this;
    }
    void flush() {
        if (!buf_.empty()) std::cerr.write(buf_.data(), std::streamsize(buf_.size()));
        buf_.clear();
    }

private:
    static constexpr size_t limit = 1 << 16;
    std::string buf_;
};

std::string num(state_t n) { return std::to_string(n); }

// An issue about one column of test state t, compared with gold state g.
std::string column_issue(state_t t, state_t g, size_t column, std::string_view what) {
    return num(t) + " (gold state " + num(g) + ") alphabet column " + std::to_string(column) +
           std::string(what);
}

// Where the row of a state id stands in a table whose rows are sorted by id:
// the id itself when the ids are 0 to n-1, otherwise found by binary search
// over a compact copy of the ids.
class rowindex {
public:
    static constexpr size_t none = SIZE_MAX;

    explicit rowindex(const transitiontable& table) : size_(table.size()) {
        for (size_t i = 0; i < size_ && dense_; ++i) dense_ = table[i].stateid == state_t(i);
        if (dense_) return;
        ids_.reserve(size_);
        for (const ttrow& row : table) ids_.push_back(row.stateid);
        assert(std::is_sorted(ids_.begin(), ids_.end()));
    }
    size_t size() const { return size_; }
    size_t of(state_t id) const {
        if (dense_) return id >= 0 && size_t(id) < size_ ? size_t(id) : none;
        auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        return it != ids_.end() && *it == id ? size_t(it - ids_.begin()) : none;
    }

private:
    size_t size_;
    bool dense_ = true;
    std::vector<state_t> ids_;
};

// The correspondence from gold ids to test ids: an array over the gold
// table's rows, and a stateidmap for gold ids that have no row. A map alone
// would do, but at a million states its lookups cost seconds.
class correspondence {
public:
    explicit correspondence(const rowindex& gold) : gold_(gold), test_of_(gold.size(), ERR) {}

    stateidmap::match_result match(state_t g, state_t t) {
        const size_t i = gold_.of(g);
        if (i == rowindex::none) return rowless_.match(g, t);
        state_t& mapped = test_of_[i];
        if (mapped == ERR) {
            mapped = t;
            return {stateidmap::outcome::unknown_added, t};
        }
        if (mapped == t) return {stateidmap::outcome::known, t};
        return {stateidmap::outcome::known_different, mapped};
    }

private:
    const rowindex& gold_;
    std::vector<state_t> test_of_;  // ERR while unmapped
    stateidmap rowless_;
};

}  // namespace

bool transitiontable::operator==(const transitiontable& test) const {
    const transitiontable& gold = *this;
    const rowindex goldrows(gold), testrows(test);
    transitiontable_notequal report;
    auto& issues = report.issues;
    trace out;

    // The start states correspond.
    correspondence map(goldrows);
    map.match(0, 0);
    // Gold states still to compare, smallest id first, each with the test
    // state it is mapped to. A gold state enters once, when it is mapped.
    using pair = std::pair<state_t, state_t>;
    std::priority_queue<pair, std::vector<pair>, std::greater<pair>> todo;
    todo.emplace(0, 0);

    while (!todo.empty()) {
        const auto [g, t] = todo.top();
        todo.pop();
        out << "equating states " << g << ' ' << t << '\n';

        // A target without a row is reported, and its pair goes no further.
        const size_t gi = goldrows.of(g);
        if (gi == rowindex::none) {
            out << "wt?, could not find gold[].stateid=" << g << '\n';
            issues.push_back("no row for gold state " + num(g) + " (mapped to state " + num(t) + ")");
        }
        const size_t ti = testrows.of(t);
        if (ti == rowindex::none) {
            out << "wt?, could not find test[].stateid=" << t << '\n';
            issues.push_back("no row for state " + num(t) + " (mapped to gold state " + num(g) + ")");
        }
        if (gi == rowindex::none || ti == rowindex::none) continue;
        const ttrow& grow = gold[gi];
        const ttrow& trow = test[ti];

        const size_t columns = std::min(grow.tdata.size(), trow.tdata.size());
        for (size_t i = 0; i < columns; ++i) {
            const state_t a = grow.tdata[i];
            const state_t b = trow.tdata[i];
            if (a == ERR || b == ERR) {
                if (a != b)
                    issues.push_back(column_issue(t, g, i + 1, a == ERR ? " should be ERR" : " should not be ERR"));
                continue;
            }
            const stateidmap::match_result r = map.match(a, b);
            switch (r.kind) {
            case stateidmap::outcome::unknown_added:
                out << "new   map " << a << ' ' << b << '\n';
                todo.emplace(a, b);
                break;
            case stateidmap::outcome::known:
                out << "known map " << a << ' ' << b << '\n';
                break;
            case stateidmap::outcome::known_different:
                out << "conflict  " << a << ' ' << b << '(' << r.existing << ')' << '\n';
                issues.push_back(column_issue(t, g, i + 1, " should be " + num(r.existing)));
                break;
            }
        }
        if (grow.tdata.size() > columns)
            issues.push_back("too small an alphabet for state " + num(t) + " (mapped to gold state " + num(g) + ")");
        else if (trow.tdata.size() > columns)
            issues.push_back("too large an alphabet for state " + num(t) + " (mapped to gold state " + num(g) + ")");
        if (grow.accepting != trow.accepting)
            issues.push_back("state " + num(t) + "(gold state " + num(g) + ") should " +
                             (grow.accepting ? "" : "not ") + "be accepting");
    }
    if (gold.size() != test.size())
        issues.push_back("should have " + std::to_string(gold.size()) + " states, has " +
                         std::to_string(test.size()));

    out.flush();
    if (!issues.empty()) throw report;
    return true;
}

}  // namespace transitionTable

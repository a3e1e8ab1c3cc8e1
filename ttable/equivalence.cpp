// Equivalence of two transition tables up to a renaming of states: the state
// correspondence, the walk over the reference table with its trace on
// standard error, and the difference report.
#include <algorithm>
#include <cassert>
#include <bit>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <set>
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
    if (r.kind == outcome::unknown_added) throw stateidmap_unknown_added{};
    if (r.kind == outcome::known) throw stateidmap_known{};
    throw stateidmap_known_different(r.existing);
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
    bool dense() const { return dense_; }
    size_t of(state_t id) const {
        if (dense_) return id >= 0 && size_t(id) < size_ ? size_t(id) : none;
        auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        return it != ids_.end() && *it == id ? size_t(it - ids_.begin()) : none;
    }
    state_t id(size_t index) const { return dense_ ? state_t(index) : ids_[index]; }

private:
    size_t size_;
    bool dense_ = true;
    std::vector<state_t> ids_;
};

// A set of indices below n that yields its smallest first: a bitmap, with
// levels above it holding a bit for each non-empty word of the level below.
class indexset {
public:
    static constexpr size_t none = SIZE_MAX;

    explicit indexset(size_t n) {
        size_t words = n;
        do {
            words = words / 64 + 1;
            levels_.emplace_back(words, 0);
        } while (words > 1);
    }
    void insert(size_t i) {
        for (auto& level : levels_) {
            std::uint64_t& word = level[i / 64];
            const bool had_bits = word != 0;
            word |= std::uint64_t{1} << (i % 64);
            if (had_bits) return;
            i /= 64;
        }
    }
    size_t min() const {
        if (levels_.back()[0] == 0) return none;
        size_t i = 0;
        for (auto level = levels_.rbegin(); level != levels_.rend(); ++level)
            i = i * 64 + size_t(std::countr_zero((*level)[i]));
        return i;
    }
    void erase(size_t i) {
        for (auto& level : levels_) {
            std::uint64_t& word = level[i / 64];
            word &= ~(std::uint64_t{1} << (i % 64));
            if (word != 0) return;
            i /= 64;
        }
    }

private:
    std::vector<std::vector<std::uint64_t>> levels_;  // the bitmap first
};

// The correspondence from gold ids to test ids, and the gold states still to
// compare, smallest id first; a gold state is to be compared once, from the
// moment it is mapped. Gold states with a row are kept by row index, the
// test id in an array and the to-do entry in an indexset; gold ids without a
// row (a fault of the gold table) in a stateidmap and an ordered set. A map
// and a set alone would do, but at a million states their lookups and
// rebalancing cost seconds.
class correspondence {
public:
    struct pair {
        state_t g, t;
        size_t grow;  // the gold row's index, or rowindex::none
    };

    explicit correspondence(const rowindex& gold) : gold_(gold), test_of_(gold.size(), ERR), todo_(gold.size()) {}

    // Starts fetching the entry of gold state g, so that the lookups of one
    // row's targets overlap rather than wait for one another.
    void prefetch(state_t g) const {
        if (gold_.dense() && g >= 0 && size_t(g) < test_of_.size()) __builtin_prefetch(&test_of_[size_t(g)]);
    }

    stateidmap::match_result match(state_t g, state_t t) {
        const size_t i = gold_.of(g);
        if (i == rowindex::none) {
            const stateidmap::match_result r = rowless_.match(g, t);
            if (r.kind == stateidmap::outcome::unknown_added) rowless_todo_.insert(g);
            return r;
        }
        state_t& mapped = test_of_[i];
        if (mapped == ERR) {
            mapped = t;
            todo_.insert(i);
            return {stateidmap::outcome::unknown_added, t};
        }
        if (mapped == t) return {stateidmap::outcome::known, t};
        return {stateidmap::outcome::known_different, mapped};
    }

    // The gold row likely to come next, for prefetching: the smallest to-do
    // row, unless a smaller one is added meanwhile; or indexset::none.
    size_t upcoming() const { return todo_.min(); }
    state_t test_of(size_t grow) const { return test_of_[grow]; }

    // Takes the to-do gold state with the smallest id; false when none is left.
    bool next(pair& p) {
        const size_t i = todo_.min();
        if (!rowless_todo_.empty() && (i == indexset::none || *rowless_todo_.begin() < gold_.id(i))) {
            p.g = *rowless_todo_.begin();
            rowless_todo_.erase(rowless_todo_.begin());
            p.t = rowless_.get_test(p.g);
            p.grow = rowindex::none;
            return true;
        }
        if (i == indexset::none) return false;
        todo_.erase(i);
        p = {gold_.id(i), test_of_[i], i};
        return true;
    }

private:
    const rowindex& gold_;
    std::vector<state_t> test_of_;  // by gold row; ERR while unmapped
    indexset todo_;                 // gold rows
    stateidmap rowless_;
    std::set<state_t> rowless_todo_;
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

    correspondence::pair p;
    while (map.next(p)) {
        const state_t g = p.g, t = p.t;
        out << "equating states " << g << ' ' << t << '\n';

        // A target without a row is reported, and its pair goes no further.
        if (p.grow == rowindex::none) {
            out << "wt?, could not find gold[].stateid=" << g << '\n';
            issues.push_back("no row for gold state " + num(g) + " (mapped to state " + num(t) + ")");
        }
        const size_t ti = testrows.of(t);
        if (ti == rowindex::none) {
            out << "wt?, could not find test[].stateid=" << t << '\n';
            issues.push_back("no row for state " + num(t) + " (mapped to gold state " + num(g) + ")");
        }
        if (p.grow == rowindex::none || ti == rowindex::none) continue;
        const ttrow& grow = gold[p.grow];
        const ttrow& trow = test[ti];
        // Memory latency dominates on large tables: start fetching the
        // rows of the pair likely to come next, and the correspondence
        // entries of this row's targets, before they are needed.
        if (const size_t ng = map.upcoming(); ng != indexset::none) {
            __builtin_prefetch(&gold[ng]);
            if (const size_t nt = testrows.of(map.test_of(ng)); nt != rowindex::none) __builtin_prefetch(&test[nt]);
        }
        for (state_t a : grow.tdata) map.prefetch(a);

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

// Equivalence of two transition tables up to a renaming of states: the walk
// over the reference table with its trace on standard error, and the
// difference report.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ttable.hpp"

namespace transitionTable {

std::ostream& operator<<(std::ostream& os,
                         const transitiontable::transitiontable_notequal& report) {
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

// The rows of a table, sorted by id, found by id. When the ids are 0 to n-1,
// the usual case, the row of id i is row i; otherwise a binary search finds
// it.
class rowsbyid {
public:
    explicit rowsbyid(const transitiontable& table) : table_(table) {
        for (size_t i = 0; i < table.size() && dense_; ++i)
            dense_ = table[i].stateid == state_t(i);
    }
    bool dense() const { return dense_; }
    // The row of a state, or null when the table has none.
    const ttrow* of(state_t id) const {
        if (dense_) return id >= 0 && size_t(id) < table_.size() ? &table_[size_t(id)] : nullptr;
        return search(id);
    }

private:
    const ttrow* search(state_t id) const {
        auto it = std::lower_bound(table_.begin(), table_.end(), ttrow(id));
        return it != table_.end() && it->stateid == id ? &*it : nullptr;
    }

    const transitiontable& table_;
    bool dense_ = true;
};

// The gold states that the walk can meet: the start state, every row and
// every target that a row names, numbered from 0 in ascending order of their
// ids, so that the numbers order the states as their ids do. When the rows'
// ids are 0 to n-1 and every target has a row, the usual case, a state's
// number is its id.
class goldstates {
public:
    explicit goldstates(const transitiontable& gold) : rows_(gold), count_(gold.size()) {
        std::vector<state_t> rowless{};
        if (rows_.of(0) == nullptr) rowless.push_back(0);
        for (const ttrow& row : gold)
            for (const state_t a : row.tdata)
                if (a != ERR && rows_.of(a) == nullptr) rowless.push_back(a);
        if (rows_.dense() && rowless.empty()) return;
        for (const ttrow& row : gold)
            ids_.push_back(row.stateid);
        ids_.insert(ids_.end(), rowless.begin(), rowless.end());
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        count_ = ids_.size();
    }

    size_t count() const { return count_; }
    // The number of a state that the walk can meet.
    size_t number(state_t id) const {
        if (ids_.empty()) return size_t(id);
        return size_t(std::lower_bound(ids_.begin(), ids_.end(), id) - ids_.begin());
    }
    state_t id(size_t number) const { return ids_.empty() ? state_t(number) : ids_[number]; }
    // The state's row, or null when the gold table has none.
    const ttrow* row(size_t number) const { return rows_.of(id(number)); }

private:
    rowsbyid rows_;
    size_t count_;
    std::vector<state_t> ids_;  // empty when the numbers are the ids
};

// A set of numbers below n that gives up its smallest first: a bitmap, with
// levels above it holding a bit for each non-empty word of the level below,
// so that finding the smallest reads one word a level.
class smallest_first {
public:
    static constexpr size_t none = SIZE_MAX;

    explicit smallest_first(size_t n) {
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
    // The smallest number in the set, or none.
    size_t smallest() const {
        if (levels_.back()[0] == 0) return none;
        size_t i = 0;
        for (auto level = levels_.rbegin(); level != levels_.rend(); ++level)
            i = i * 64 + size_t(std::countr_zero((*level)[i]));
        return i;
    }
    // Removes the smallest number and returns it, or none.
    size_t take_smallest() {
        const size_t smallest = this->smallest();
        if (smallest == none) return none;
        size_t i = smallest;
        for (auto& level : levels_) {
            std::uint64_t& word = level[i / 64];
            word &= ~(std::uint64_t{1} << (i % 64));
            if (word != 0) break;
            i /= 64;
        }
        return smallest;
    }

private:
    std::vector<std::vector<std::uint64_t>> levels_;  // the bitmap first
};

}  // namespace

bool transitiontable::operator==(const transitiontable& test) const {
    const transitiontable& gold = *this;
    const goldstates states(gold);
    const rowsbyid testrows(test);
    transitiontable_notequal report;
    auto& issues = report.issues;
    trace out;

    // The correspondence, by gold state number: the test state, or ERR while
    // there is none. The gold states still to compare, smallest first; a
    // state enters once, when its correspondence is recorded.
    std::vector<state_t> test_of(states.count(), ERR);
    smallest_first todo(states.count());

    // The start states correspond.
    test_of[states.number(0)] = 0;
    todo.insert(states.number(0));

    for (size_t gn; (gn = todo.take_smallest()) != smallest_first::none;) {
        // Take the smallest gold state still to compare, and its test state.
        const state_t g = states.id(gn), t = test_of[gn];
        out << "equating states " << g << ' ' << t << '\n';

        // Find both rows; a state without a row is reported, and its pair
        // goes no further.
        const ttrow* grow = states.row(gn);
        if (grow == nullptr) {
            out << "wt?, could not find gold[].stateid=" << g << '\n';
            issues.push_back("no row for gold state " + num(g) + " (mapped to state " + num(t) +
                             ")");
        }
        const ttrow* trow = testrows.of(t);
        if (trow == nullptr) {
            out << "wt?, could not find test[].stateid=" << t << '\n';
            issues.push_back("no row for state " + num(t) + " (mapped to gold state " + num(g) +
                             ")");
        }
        if (grow == nullptr || trow == nullptr) continue;

        // Memory latency dominates on large tables: start fetching what the
        // next steps read, the correspondence of this row's targets and the
        // rows of the pair likely to come next, before it is needed.
        for (const state_t a : grow->tdata)
            if (a != ERR) __builtin_prefetch(&test_of[states.number(a)]);
        if (const size_t next = todo.smallest(); next != smallest_first::none) {
            __builtin_prefetch(states.row(next));
            __builtin_prefetch(testrows.of(test_of[next]));
        }

        // Compare the rows column by column, as far as both go. Where both
        // have a target, the gold target's correspondence is recorded when it
        // is new, and is a conflict when it names another test state.
        const size_t columns = std::min(grow->tdata.size(), trow->tdata.size());
        for (size_t i = 0; i < columns; ++i) {
            const state_t a = grow->tdata[i];
            const state_t b = trow->tdata[i];
            if (a == ERR || b == ERR) {
                if (a != b)
                    issues.push_back(column_issue(
                        t, g, i + 1, a == ERR ? " should be ERR" : " should not be ERR"));
                continue;
            }
            const size_t an = states.number(a);
            state_t& mapped = test_of[an];
            if (mapped == ERR) {
                mapped = b;
                todo.insert(an);
                out << "new   map " << a << ' ' << b << '\n';
            } else if (mapped == b) {
                out << "known map " << a << ' ' << b << '\n';
            } else {
                out << "conflict  " << a << ' ' << b << '(' << mapped << ')' << '\n';
                issues.push_back(column_issue(t, g, i + 1, " should be " + num(mapped)));
            }
        }

        // What is left of the two rows: their lengths and accepting flags.
        if (grow->tdata.size() > columns)
            issues.push_back("too small an alphabet for state " + num(t) +
                             " (mapped to gold state " + num(g) + ")");
        else if (trow->tdata.size() > columns)
            issues.push_back("too large an alphabet for state " + num(t) +
                             " (mapped to gold state " + num(g) + ")");
        if (grow->accepting != trow->accepting)
            issues.push_back("state " + num(t) + "(gold state " + num(g) + ") should " +
                             (grow->accepting ? "" : "not ") + "be accepting");
    }
    if (gold.size() != test.size())
        issues.push_back("should have " + std::to_string(gold.size()) + " states, has " +
                         std::to_string(test.size()));

    out.flush();
    if (!issues.empty()) throw report;
    return true;
}

}  // namespace transitionTable

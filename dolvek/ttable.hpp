// Transition tables of deterministic finite automata: the text format, the
// in-memory table, its reader with validation, and the equivalence of two
// tables up to a renaming of states.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace transitionTable {

using state_t = std::int32_t;

// As a transition target: no transition, the automaton rejects.
constexpr state_t ERR = -1;

// Every error a table file can cause; the payload is the message text alone.
class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One state with its outgoing transitions, one entry per alphabet column.
class ttrow {
public:
    state_t stateid = -1;
    bool accepting = false;
    std::vector<state_t> tdata;

    ttrow() = default;
    explicit ttrow(state_t id) : stateid(id) {}

    bool operator==(const state_t& id) const { return stateid == id; }
    // Rows are the same row when their ids agree; flags and entries aside.
    bool operator==(const ttrow& other) const { return stateid == other.stateid; }
    bool operator<(const ttrow& other) const { return stateid < other.stateid; }
};

// A table: rows of one alphabet size. After a successful read the rows are
// sorted by id, ids are unique, row 0 (the start state) comes first, and at
// least one row is accepting.
class transitiontable : public std::vector<ttrow> {
public:
    // The differences between a reference table and a table under test,
    // raised by operator== when there is at least one.
    class transitiontable_notequal : public std::exception {
    public:
        std::string testid = "unknown";
        std::vector<std::string> issues;

        transitiontable_notequal() = default;
        transitiontable_notequal(const transitiontable_notequal&) = default;
        transitiontable_notequal(transitiontable_notequal&&) = default;
        transitiontable_notequal& operator=(const transitiontable_notequal&) = default;
        transitiontable_notequal& operator=(transitiontable_notequal&&) = default;

        void set_testid(const std::string& id) { testid = id; }
        const char* what() const noexcept override { return "transition tables differ"; }
    };

    transitiontable() = default;
    explicit transitiontable(std::istream& is);

    // Called on the reference table with the table under test. Writes the
    // trace of the walk to standard error; true when the tables describe the
    // same automaton up to renaming, otherwise raises transitiontable_notequal.
    bool operator==(const transitiontable& test) const;

    // The checks every table read passes; raises error on the first problem.
    void validate();
};

// Reads a whole table and validates it. Each row is an attribute '+' or '-',
// the state id, then the entries up to the end of that line ("E" for ERR).
// A row cut off at the end of the input before its entries is dropped. A
// stream that fails for another
// reason than its end (an input error) is returned failed, unvalidated.
std::istream& operator>>(std::istream& is, transitiontable& table);

// One line per issue: "transition table '<testid>': <issue>".
std::ostream& operator<<(std::ostream& os, const transitiontable::transitiontable_notequal& report);

}  // namespace transitionTable

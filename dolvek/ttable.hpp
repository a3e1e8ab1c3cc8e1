// Transition tables of deterministic finite automata: the text format, the
// in-memory table, its reader with validation, and the equivalence of two
// tables up to a renaming of states.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace transitionTable {

using state_t = std::int32_t;

// As a transition target: no transition, the automaton rejects.
constexpr state_t ERR = -1;

// Every error a table file can cause, and a stateidmap lookup of an unmapped
// id; the payload is the message text alone.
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

// Reads one row: attribute '+' or '-', the state id, then the entries up to
// the end of that line ("E" for ERR). At a clean end of input the stream is
// left failed and the row is to be ignored.
std::istream& operator>>(std::istream& is, ttrow& row);

// A correspondence from reference ("gold") state ids to the ids of the table
// under test, built one pair at a time. (The comparison keeps its own, by
// gold state, in an array.)
class stateidmap : public std::map<state_t, state_t> {
public:
    // Outcomes of get_or_create.
    struct stateidmap_unknown_added {};
    struct stateidmap_known {};
    struct stateidmap_known_different {
        state_t existing_test_stateid;
        explicit stateidmap_known_different(state_t existing) : existing_test_stateid(existing) {}
    };

    // The test id mapped to a gold id; an error when it is not mapped.
    state_t get_test(state_t gold) const;

    // Maps gold to test when gold is new, and reports the outcome by raising
    // one of the three types above; a known gold id keeps its mapping.
    [[noreturn]] void get_or_create(state_t gold, state_t test);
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

// Reads a whole table and validates it. A stream that fails for another
// reason than its end (an input error) is returned failed, unvalidated.
std::istream& operator>>(std::istream& is, transitiontable& table);

// One line per issue: "transition table '<testid>': <issue>".
std::ostream& operator<<(std::ostream& os, const transitiontable::transitiontable_notequal& report);

}  // namespace transitionTable

// The transition-table file format: reading rows and tables, and the checks a
// table passes before it is compared.
//
// Rows are read straight from the stream buffer, a character at a time,
// with the rules of formatted extraction in the "C" locale: blanks skipped
// before the attribute and the id, an optional sign before digits, digits up
// to the first other character. This keeps a million-row file to a fraction
// of a second.
#include "ttable.hpp"

#include <algorithm>
#include <cstdint>
#include <streambuf>

namespace transitionTable {

namespace {

using iostate = std::ios_base::iostate;
constexpr iostate eof_fail = std::ios_base::eofbit | std::ios_base::failbit;

// An exception from the stream buffer (a read error) while reading a row.
struct input_broken {};

// Blanks of the "C" locale, without the newline that ends a row's entries.
inline bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
inline bool is_space(int c) { return is_blank(c) || c == '\n'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Characters of one stream buffer; EOF is std::char_traits<char>::eof().
class source {
public:
    explicit source(std::streambuf& sb) : sb_(sb) {}

    int peek() {
        try {
            return sb_.sgetc();
        } catch (...) {
            throw input_broken{};
        }
    }
    void bump() {
        try {
            sb_.sbumpc();
        } catch (...) {
            throw input_broken{};
        }
    }
    // The first character that is not white space, left unread; or EOF.
    int skip_space() {
        int c = peek();
        while (is_space(c)) {
            bump();
            c = peek();
        }
        return c;
    }

private:
    std::streambuf& sb_;
};

constexpr int END = std::char_traits<char>::eof();

// A decimal number as formatted extraction reads it: optional sign, then
// digits. `ok` is false when there are no digits or the value does not fit a
// state_t; the characters read stay read either way.
struct number {
    bool ok = false;
    state_t value = 0;
};

number read_number(source& in, int c) {
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        in.bump();
        c = in.peek();
    }
    constexpr std::uint64_t cap = std::uint64_t{1} << 32;  // beyond any state_t
    std::uint64_t magnitude = 0;
    bool digits = false;
    while (is_digit(c)) {
        digits = true;
        if (magnitude < cap) magnitude = magnitude * 10 + std::uint64_t(c - '0');
        in.bump();
        c = in.peek();
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (!digits || magnitude > limit) return {};
    const std::int64_t v = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    return {true, state_t(v)};
}

// One entry word, whose first character c is not a blank: "E" is ERR, any
// other word must begin with a non-negative number. The rest of the word is
// skipped.
state_t read_entry(source& in, int c) {
    if (c == 'E') {
        in.bump();
        c = in.peek();
        if (is_space(c) || c == END) return ERR;
        throw error("invalid state id from alphabet column");
    }
    const number n = read_number(in, c);
    if (!n.ok || n.value < 0) throw error("invalid state id from alphabet column");
    for (c = in.peek(); c != END && !is_space(c); c = in.peek()) in.bump();
    return n.value;
}

// Reads one row and returns the state the stream is to take.
iostate read_row(source& in, ttrow& row) {
    int c = in.skip_space();
    if (c == END) return eof_fail;
    in.bump();
    if (c == '+')
        row.accepting = true;
    else if (c == '-')
        row.accepting = false;
    else
        throw error("expecting -/+ accepting attribute as first element of transition table row");

    c = in.skip_space();
    if (c == END) return eof_fail;
    const number id = read_number(in, c);
    c = in.peek();
    if (!id.ok) {
        // A trailing attribute or a cut-off id at the end of the input is
        // not a row.
        if (c == END) return eof_fail;
        throw error("error finding integer state id as second element of transition row");
    }
    if (id.value < 0) throw error("negative state id as second element of transition row");
    row.stateid = id.value;

    // The entries: the rest of this line. An id that ends the input leaves
    // no line to read, and the row is dropped.
    if (c == END) return eof_fail;
    for (;;) {
        if (c == END) return std::ios_base::eofbit;
        if (c == '\n') {
            in.bump();
            return std::ios_base::goodbit;
        }
        if (is_blank(c)) {
            in.bump();
        } else {
            row.tdata.push_back(read_entry(in, c));
        }
        c = in.peek();
    }
}

}  // namespace

std::istream& operator>>(std::istream& is, ttrow& row) {
    row.tdata.clear();
    if (!is.good()) {
        is.setstate(std::ios_base::failbit);
        return is;
    }
    if (is.tie()) is.tie()->flush();
    iostate state;
    try {
        source in(*is.rdbuf());
        state = read_row(in, row);
    } catch (const input_broken&) {
        state = std::ios_base::badbit | std::ios_base::failbit;
    }
    if (state != std::ios_base::goodbit) is.setstate(state);
    return is;
}

std::istream& operator>>(std::istream& is, transitiontable& table) {
    table.clear();
    for (;;) {
        ttrow row;
        if (!(is >> row)) break;
        table.push_back(std::move(row));
    }
    if (!is.eof()) return is;
    is.clear();
    table.validate();
    return is;
}

transitiontable::transitiontable(std::istream& is) { is >> *this; }

void transitiontable::validate() {
    if (empty()) throw error("empty transition table file");
    // Stable, so that rows with equal ids keep their order in the file and
    // the first problem found does not depend on the sort.
    if (!std::is_sorted(begin(), end())) std::stable_sort(begin(), end());
    if (front().stateid != 0) throw error("transition table missing starting state");
    if (front().tdata.empty()) throw error("transition table has no alphabet");
    bool accepting = front().accepting;
    for (size_t i = 1; i < size(); ++i) {
        const ttrow& a = (*this)[i - 1];
        const ttrow& b = (*this)[i];
        accepting = accepting || b.accepting;
        if (a.stateid == b.stateid) throw error("duplicate state ids detected in transition table");
        if (a.tdata.size() != b.tdata.size())
            throw error("inconsistent alphabet size in transition table");
    }
    if (!accepting) throw error("transition table missing accepting state");
}

}  // namespace transitionTable

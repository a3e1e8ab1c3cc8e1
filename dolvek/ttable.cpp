// The transition-table file format: reading rows and tables, and the checks a
// table passes before it is compared.
//
// Rows are read a character at a time from blocks taken from the stream
// buffer, with the rules of formatted extraction in the "C" locale: white
// space skipped before the attribute and the id, an optional sign before
// digits, digits up to the first other character. This keeps a million-row
// file to a fraction of a second.
#include "ttable.hpp"

#include <algorithm>
#include <cstdint>
#include <streambuf>

namespace transitionTable {

namespace {

using iostate = std::ios_base::iostate;
constexpr iostate eof_fail = std::ios_base::eofbit | std::ios_base::failbit;
constexpr int END = std::char_traits<char>::eof();

// An exception from the stream buffer (a read error) while reading.
struct input_broken {};

// Blanks of the "C" locale, without the newline that ends a row's entries.
inline bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
inline bool is_space(int c) { return is_blank(c) || c == '\n'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The characters of a stream buffer, taken from it in blocks: the reader
// reads to the end of its input anyway. peek() gives the next character or
// END, bump() passes over the character just peeked.
class blocksource {
public:
    explicit blocksource(std::streambuf& sb) : sb_(sb) {}

    // Characters read so far.
    size_t consumed() const { return size_t(fetched_ - (end_ - next_)); }

    // Characters known to be left in the stream buffer at the start, such
    // as a file's size; 0 when it cannot tell.
    size_t available() {
        try {
            const std::streamsize n = sb_.in_avail();
            return n > 0 ? size_t(n) : 0;
        } catch (...) {
            return 0;
        }
    }

    int peek() {
        if (next_ == end_ && !fill()) return END;
        return static_cast<unsigned char>(*next_);
    }
    void bump() { ++next_; }

private:
    bool fill() {
        std::streamsize got;
        try {
            got = sb_.sgetn(buf_, sizeof buf_);
        } catch (...) {
            throw input_broken{};
        }
        next_ = buf_;
        end_ = buf_ + (got > 0 ? got : 0);
        fetched_ += got > 0 ? got : 0;
        return got > 0;
    }

    std::streambuf& sb_;
    std::streamsize fetched_ = 0;
    char buf_[1 << 16];
    const char* next_ = buf_;
    const char* end_ = buf_;
};

// The first character that is not white space, left unread; or END.
int skip_space(blocksource& in) {
    int c = in.peek();
    while (is_space(c)) {
        in.bump();
        c = in.peek();
    }
    return c;
}

// A decimal number as formatted extraction reads it: optional sign, then
// digits. `ok` is false when there are no digits or the value does not fit a
// state_t; the characters read stay read either way.
struct number {
    bool ok = false;
    state_t value = 0;
};

number read_number(blocksource& in, int c) {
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
state_t read_entry(blocksource& in, int c) {
    if (c == 'E') {
        in.bump();
        c = in.peek();
        if (is_space(c) || c == END) return ERR;
        throw error("invalid state id from alphabet column");
    }
    const number n = read_number(in, c);
    if (!n.ok || n.value < 0) throw error("invalid state id from alphabet column");
    for (c = in.peek(); c != END && !is_space(c); c = in.peek())
        in.bump();
    return n.value;
}

// Reads one row and returns the state the stream is to take.
iostate read_row(blocksource& in, ttrow& row) {
    int c = skip_space(in);
    if (c == END) return eof_fail;
    in.bump();
    if (c == '+')
        row.accepting = true;
    else if (c == '-')
        row.accepting = false;
    else
        throw error("expecting -/+ accepting attribute as first element of transition table row");

    c = skip_space(in);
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

// Makes room for about `rows` rows; a hint only, dropped when the room
// cannot be had.
void expect_rows(transitiontable& table, double rows) {
    try {
        table.reserve(size_t(rows * 1.05));
    } catch (const std::exception&) {
        // the table grows row by row instead
    }
}

}  // namespace

std::istream& operator>>(std::istream& is, transitiontable& table) {
    table.clear();
    if (!is.good()) {
        is.setstate(std::ios_base::failbit);
        return is;
    }
    if (is.tie()) is.tie()->flush();
    // Rows one after the other, up to the end of the input or an input
    // error.
    iostate state = std::ios_base::goodbit;
    try {
        blocksource in(*is.rdbuf());
        // Files tell their size: the first rows then tell how many rows to
        // make room for, which spares the copies of a growing table.
        const size_t size = in.available();
        constexpr size_t sample = 1024;
        while (state == std::ios_base::goodbit) {
            if (table.size() == sample && size > 0)
                expect_rows(table, double(size) / double(in.consumed()) * sample);
            ttrow row;
            // Rows are as wide as the one before them, as a rule; the hint
            // stays small so that one wide row cannot inflate all others.
            if (!table.empty()) row.tdata.reserve(std::min<size_t>(table.back().tdata.size(), 64));
            state = read_row(in, row);
            if (!(state & std::ios_base::failbit)) table.push_back(std::move(row));
        }
    } catch (const input_broken&) {
        state = std::ios_base::badbit | std::ios_base::failbit;
    }
    is.setstate(state);
    if (!is.eof()) return is;
    is.clear();
    table.validate();
    return is;
}

transitiontable::transitiontable(std::istream& is) { is >> *this; }

namespace {

// Sorts rows by id, rows with equal ids in their order in the file, so that
// the first problem the checks find does not depend on the sort. Ids that
// are 0 to n-1 in any order, the usual case, are all different, and the
// faster unstable sort gives the same order.
void sort_rows(std::vector<ttrow>& rows) {
    if (std::is_sorted(rows.begin(), rows.end())) return;
    const size_t n = rows.size();
    std::vector<bool> seen(n);
    for (const ttrow& row : rows) {
        if (size_t(row.stateid) >= n || seen[size_t(row.stateid)]) {
            std::stable_sort(rows.begin(), rows.end());
            return;
        }
        seen[size_t(row.stateid)] = true;
    }
    std::sort(rows.begin(), rows.end());
}

}  // namespace

void transitiontable::validate() {
    if (empty()) throw error("empty transition table file");
    sort_rows(*this);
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

// What one instruction did, and --trace: a line for every instruction that
// runs, with what it wrote.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program.hpp"

namespace tarvo {

class Session;

// The effects of one instruction, as the loop's hooks collect them: what it
// wrote and what it read from memory, each in order, and the item it
// emitted. Values are read from the machine once the instruction has run.
struct Effects {
    struct Write {
        enum Kind : uint8_t { r, f, word, flt, sp, fp, ra } kind;
        uint32_t index;  // the register's cell, or the memory cell
    };
    // A memory word read as an integer or a float, or the bytes of a string
    // that emit read, one run of them.
    struct Read {
        enum Kind : uint8_t { word, flt, bytes } kind;
        uint32_t first;  // the memory cell, or the address of the first byte
        uint32_t last;   // the same cell, or the address of the last byte
    };
    const Slot* slot = nullptr;  // the instruction dispatched; null for none
    std::vector<Write> writes;
    std::vector<Read> reads;
    bool emitted = false;
    std::string out;  // the emitted text, its line prefix included

    void read_word(uint32_t cell, bool flt) {
        reads.push_back({flt ? Read::flt : Read::word, cell, cell});
    }
    void read_byte(uint32_t address) {
        if (!reads.empty() && reads.back().kind == Read::bytes && reads.back().last + 1 == address)
            reads.back().last = address;
        else
            reads.push_back({Read::bytes, address, address});
    }
    void clear() {
        slot = nullptr;
        writes.clear();
        reads.clear();
        emitted = false;
        out.clear();
    }
};

// The lines of a program's source text.
class SourceLines {
public:
    explicit SourceLines(const std::string& source);
    // Line n, from 1, without its newline; empty beyond the last.
    std::string_view line(int n) const;
    int count() const { return static_cast<int>(lines_.size()); }

private:
    const std::string& source_;
    std::vector<std::pair<size_t, size_t>> lines_;
};

// "rN=V fN=V sp=V [@A]=V pc=@A out=ITEM <[@A] <[@A..@B]": what the
// instruction at `address` wrote, with the values the machine holds now,
// then the memory it read, words by their address and the bytes of a string
// as their range; separated by blanks, empty when it did neither. pc is
// named when the next instruction is not the one after it.
std::string describe(const Session& s, const Effects& effects, size_t address);

// The statement's source text without its surrounding blanks: "return" for
// the return that -test appends.
std::string source_text(const Session& s, const SourceLines& lines, const Slot* slot);

// --trace: runs the replications as Session::run does, with a line for
// every instruction that runs, "STEP @ADDR LINE: TEXT ; EFFECTS", and
// "# replication K" before the first instruction of replication K from 2
// on. The lines go to the file as they come, at most `limit` of them, after
// which the trace says "# trace cut after N lines" and the run goes on
// untraced; or, with `last` (--trace-last), the last `last` instruction lines
// of the whole run are kept, with the replication lines among them, and
// finish() writes them after "# last N of M lines" ("# all M lines" when
// M <= N).
class Trace {
public:
    Trace(FILE* out, uint64_t limit, std::optional<uint64_t> last = std::nullopt);
    // Raises what stops the run; the lines so far stay traced.
    void run(Session& s);
    // Writes the kept lines, once, whatever stopped the run; nothing without
    // `last`.
    void finish();

private:
    void put(const std::string& text);
    void header(const std::string& text);  // a "#" line, before an instruction's
    void line(std::string text);           // an instruction's line

    FILE* out_;
    uint64_t limit_;
    std::optional<uint64_t> last_;
    uint64_t lines_ = 0;               // instruction lines so far
    std::vector<std::string> window_;  // the last ones, each after its "#" lines
    size_t oldest_ = 0;                // where the window starts, once full
    std::string pending_;              // "#" lines before the next instruction's
    bool finished_ = false;
};

}  // namespace tarvo

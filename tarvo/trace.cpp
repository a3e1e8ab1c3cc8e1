#include "trace.hpp"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "error.hpp"
#include "report.hpp"
#include "session.hpp"

namespace tarvo {

SourceLines::SourceLines(const std::string& source) : source_(source) {
    for (size_t begin = 0; begin < source.size();) {
        size_t end = source.find('\n', begin);
        if (end == std::string::npos) end = source.size();
        lines_.emplace_back(begin, end);
        begin = end + 1;
    }
}

std::string_view SourceLines::line(int n) const {
    if (n < 1 || static_cast<size_t>(n) > lines_.size()) return {};
    const auto [begin, end] = lines_[static_cast<size_t>(n) - 1];
    return std::string_view(source_).substr(begin, end - begin);
}

std::string source_text(const Session& s, const SourceLines& lines, const Slot* slot) {
    const size_t index = s.program.index(slot);
    if (s.settings.test_address && index + 1 == s.program.statements.size()) return "return";
    std::string_view text = lines.line(s.program.statements[index].line);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string describe(const Session& s, const Effects& effects, size_t address) {
    const Registers& r = s.regs;
    std::vector<std::string> parts;
    std::vector<std::pair<Effects::Write::Kind, uint32_t>> seen;
    for (const Effects::Write& w : effects.writes) {
        if (std::find(seen.begin(), seen.end(), std::pair{w.kind, w.index}) != seen.end()) continue;
        seen.emplace_back(w.kind, w.index);
        const Cell& reg = r.cells[std::min<size_t>(w.index, r.cells.size() - 1)];
        switch (w.kind) {
        case Effects::Write::r:
            parts.push_back('r' + std::to_string(w.index - 1) + '=' + std::to_string(reg.word));
            break;
        case Effects::Write::f: {
            const uint32_t n = r.overlap ? w.index - 1 : w.index - 1 - r.gregs;
            parts.push_back('f' + std::to_string(n) + '=' + shortest(reg.flt));
            break;
        }
        case Effects::Write::word:
        case Effects::Write::flt: {
            const Cell& cell = s.memory.cells[w.index];
            parts.push_back(
                "[@" + std::to_string(w.index * cell_bytes) + "]=" +
                (w.kind == Effects::Write::word ? std::to_string(cell.word) : shortest(cell.flt)));
            break;
        }
        case Effects::Write::sp: parts.push_back("sp=" + std::to_string(r.sp)); break;
        case Effects::Write::fp: parts.push_back("fp=" + std::to_string(r.fp)); break;
        case Effects::Write::ra: parts.push_back("ra=" + std::to_string(r.ra)); break;
        }
    }
    if (r.pc != address + cell_bytes) parts.push_back("pc=@" + std::to_string(r.pc));
    if (effects.emitted && !effects.out.empty()) {
        std::string_view item = effects.out;
        item.remove_prefix(item.starts_with("OUTPUT ") ? 7 : item.starts_with(' ') ? 1 : 0);
        // The line end that a run falling off the end writes is no part of it.
        if (item.ends_with('\n')) item.remove_suffix(1);
        parts.push_back("out=" + std::string(item));
    }
    for (const Effects::Read& read : effects.reads) {
        const std::string first = std::to_string(
            read.kind == Effects::Read::bytes ? read.first : read.first * cell_bytes);
        parts.push_back(read.kind == Effects::Read::bytes
                            ? "<[@" + first + "..@" + std::to_string(read.last) + ']'
                            : "<[@" + first + ']');
    }
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

Trace::Trace(FILE* out, uint64_t limit, std::optional<uint64_t> last)
    : out_(out), limit_(last ? UINT64_MAX : limit), last_(last) {}

// Writes `text`; a failed write is reported when the trace is closed.
void Trace::put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

void Trace::header(const std::string& text) {
    if (last_)
        pending_ += text;
    else
        put(text);
}

void Trace::line(std::string text) {
    ++lines_;
    if (!last_) return put(text);
    if (*last_ == 0) return pending_.clear();
    text.insert(0, std::exchange(pending_, {}));
    if (window_.size() < *last_) {
        window_.push_back(std::move(text));
    } else {
        window_[oldest_] = std::move(text);
        oldest_ = (oldest_ + 1) % window_.size();
    }
}

void Trace::finish() {
    if (!last_ || finished_) return;
    finished_ = true;
    put(lines_ > *last_
            ? "# last " + std::to_string(*last_) + " of " + std::to_string(lines_) + " lines\n"
            : "# all " + std::to_string(lines_) + " lines\n");
    for (size_t k = 0; k < window_.size(); ++k)
        put(window_[(oldest_ + k) % window_.size()]);
    if (*last_ > 0) put(pending_);
    window_.clear();
    pending_.clear();
}

void Trace::run(Session& s) {
    const SourceLines lines(s.source);
    Effects effects;
    const auto trace_line = [&] {
        const Slot* slot = effects.slot;
        const size_t address = s.program.address_of(slot);
        std::string text = std::to_string(lines_ + 1) + " @" + std::to_string(address) + ' ' +
                           std::to_string(s.program.statement(slot).line) + ": " +
                           source_text(s, lines, slot);
        const std::string done = describe(s, effects, address);
        if (!done.empty()) text += " ; " + done;
        line(text + '\n');
    };
    // One instruction, traced; false once the replication has returned.
    const auto step = [&] {
        effects.clear();
        s.tracing = &effects;
        Exit exit;
        try {
            exit = s.resume(1);
        } catch (...) {
            s.tracing = nullptr;
            s.output.capture(nullptr);
            if (effects.slot != nullptr) trace_line();
            throw;
        }
        s.tracing = nullptr;
        s.output.capture(nullptr);
        if (effects.slot != nullptr) trace_line();
        return exit != Exit::returned;
    };
    bool cut = false;
    while (s.next_replication()) {
        bool running = true;
        if (s.replication() >= 2 && lines_ < limit_)
            header("# replication " + std::to_string(s.replication()) + '\n');
        while (running) {
            if (!cut && lines_ >= limit_) {
                put("# trace cut after " + std::to_string(limit_) + " lines\n");
                cut = true;
            }
            if (cut) {
                s.resume();
                running = false;
            } else {
                running = step();
            }
        }
    }
    s.finish();
}

}  // namespace tarvo

// The page's engine: a tarvo run under run control (the debugger's timeline,
// breakpoints and watches), which the page's worker drives through the C
// functions at the end of this file. A move forwards (continue, step, the
// History slider going forwards) runs in slices of instructions, tarvo_run
// by tarvo_run; going back is done at once. Every function returns the
// engine's state as one JSON object, valid until the next call, which the
// worker hands to the page as data; numbers that the page shows come as
// their text, as tarvo prints them.
//
//   phase        "none" (no program read), "stopped" (before an
//                instruction), "running" (a move forwards goes on) or
//                "ended"
//   seed, steps, replication, replications
//                the seed, the instructions run, the replications started
//                and asked for, as text
//   step, low, high
//                the instructions run, and the earliest and the furthest
//                step that the History slider reaches, as numbers
//   high_text    the furthest step as text
//   line         the line of the instruction about to run, or null
//   output       {"reset": whether the text replaces what the page holds
//                (the run went back, or more was written than one state
//                holds), "text": what to append, or the end of the run's
//                OUTPUT text up to the current step: at most 256 KiB after
//                going back, 64 KiB as the run goes on}
//   output_cut   whether that end leaves earlier text out
//   warnings     {"reset", "list"} likewise: the warnings given up to the
//                current step, each {"line": L or null, "text": the line
//                as tarvo writes it}
//   end          null unless the run has ended: {"status", "stopped_by": as
//                the report names it, "error": null or {"line", "message":
//                the lines tarvo writes on standard error, "reason": the
//                error's own text}}
//   full         whether the rest is there: while a move goes on, the
//                state holds only the fields above
//   stop         why the run is where it is: {"reason": "start", "step",
//                "next", "breakpoint" (with "number"), "watch" (with
//                "changes": [{"number", "name", "line", "old", "new"}]),
//                "returned" (finish: with "function" and "line" of the
//                call, and "values": [{"name", "text"}] of r1 and f1),
//                "replication" (one started: finish and next's call wait no
//                more), "stop", "back", "history" or "end"}
//   message      what the last command said (a refusal) or null
//   watch_message
//                what the last watch said (set, or refused), or what the
//                watches of the run before that a new run refused; or null
//   registers    [{"name", "text" as print shows it, "hex" as p/x does,
//                "written": by the last step}]
//   memory       {"error": the Address field's refusal or null, "blocks":
//                [{"title", "words": [{"address", "kind": "nothing",
//                "word", "float" or "instruction", "text" as x shows the
//                word, "hex" as x/x does, "read", "written" (by the last
//                step), "marks": ["sp", "fp"]}]}]}
//   last_step    null, or {"line", "source", "reads": [names], "writes":
//                [names]} of the instruction before the current step
//   breakpoints  [{"number", "line", "address"}], null without a run
//   watches      [{"number", "name", "text", "hits"}], null without a run
//   calls        null where tarvo knows no calls of the program, else
//                {"open": how many calls are open, "frames": [{"number":
//                "#0", "function", "line" (or null), "where": "line L" or
//                the address, "sp", "fp"}], innermost first, as bt lists
//                them}
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "debugger.hpp"
#include "error.hpp"
#include "expression.hpp"
#include "json.hpp"
#include "report.hpp"
#include "session.hpp"
#include "timeline.hpp"

namespace {

using tarvo::RunControl;
using tarvo::RunState;

// A C stream whose bytes collect in a string until taken.
class Collector {
public:
    Collector() {
        static const cookie_io_functions_t io = {nullptr, &Collector::write, nullptr, nullptr};
        stream_ = fopencookie(this, "w", io);
        std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
    ~Collector() { std::fclose(stream_); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    FILE* stream() const { return stream_; }
    std::string take() { return std::exchange(text_, {}); }

private:
    static ssize_t write(void* self, const char* data, size_t size) {
        static_cast<Collector*>(self)->text_.append(data, size);
        return static_cast<ssize_t>(size);
    }
    FILE* stream_;
    std::string text_;
};

// Text as a JSON string, without the line ends after it.
std::string json_text(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return tarvo::json_string(text);
}

std::string json_bool(bool b) { return b ? "true" : "false"; }
std::string json_line(int line) { return line > 0 ? std::to_string(line) : "null"; }

// A field of the page's options: empty, or a whole number up to `max`.
std::optional<uint64_t> whole_number(const char* field, std::string_view text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t n = 0;
    bool valid = text.size() <= 20;
    for (const char c : text) {
        valid = valid && c >= '0' && c <= '9' && n <= (max - static_cast<uint64_t>(c - '0')) / 10;
        if (valid) n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!valid)
        throw tarvo::Error::plain(std::string(field) + ": '" + std::string(text) +
                                      "' is not a whole number from 0 to " + std::to_string(max) +
                                      '\n',
                                  tarvo::status_reading)
            .stop(tarvo::Error::Stop::none);
    return n;
}

// The most OUTPUT text that the page holds, and that one state appends.
constexpr size_t output_kept = 256 * 1024;
constexpr size_t output_sent = 64 * 1024;
// The words of the Memory pane: around sp and fp, or from the address
// typed.
constexpr uint64_t words_around = 6, words_from = 16;

// A move forwards, run in slices: up to a step (the slider: breakpoints and
// watches do not stop it), or for so many instructions, or until a call
// returns (next over a call, finish), or until a breakpoint or a watch
// stops it.
struct Move {
    uint64_t target = UINT64_MAX;
    bool stops = true;              // breakpoints and watches stop it
    const char* reason = "step";    // the stop's reason when it reaches its target
    bool started = false;           // a slice has run
    std::optional<size_t> depth;    // until a return leaves at most this many calls open
    std::optional<size_t> next_of;  // next: once its step has run, over a call it made
};

class Engine {
public:
    // Reads the program with the options of the page's fields (--check is
    // always on) and starts the run, stopped before its first instruction:
    // `at_start` for the user, as Reset shows it, so that a breakpoint there
    // does not stop the run that goes on from it; otherwise as a run that
    // goes on at once (Run, or Step before any run) would stop there.
    void load(const char* program, const char* name, const char* arch, const char* seed,
              const char* replications, const char* precision, const char* max_steps,
              bool at_start) {
        drop();
        name_ = name;
        try {
            tarvo::Settings s;
            s.arch = *arch != '\0' ? *arch : tarvo::default_architecture;
            s.seed = whole_number("seed", seed, UINT64_MAX)
                         .value_or(static_cast<uint64_t>(std::time(nullptr)));
            s.replications = whole_number("replications", replications, UINT64_MAX).value_or(100);
            if (const auto p = whole_number("precision", precision, INT32_MAX))
                s.precision = static_cast<int>(*p);
            s.max_steps = whole_number("max steps", max_steps, UINT64_MAX);
            s.check = true;
            s.keep_source = true;
            seed_ = s.seed;
            session_ = std::make_unique<tarvo::Session>(s, out_.stream(), err_.stream());
            const std::unique_ptr<FILE, int (*)(FILE*)> in(
                fmemopen(const_cast<char*>(program), std::strlen(program), "r"), std::fclose);
            session_->read(in.get(), name_);
        } catch (tarvo::Error& e) {
            e.in_phase(tarvo::status_reading, tarvo::Error::Stop::read_error);
            read_error_ = e;
            return;
        }
        tarvo::DebugOptions o;
        o.output_kept = output_kept;
        o.input_argument = name_;
        debugger_ = std::make_unique<tarvo::Debugger>(*session_, o);
        control().start();
        control().stopped_here(at_start);
        stop_ = R"({"reason":"start"})";
        if (control().phase() == RunControl::Phase::ended) stop_ = R"({"reason":"end"})";
    }

    // Forgets the run.
    void drop() {
        move_.reset();
        debugger_.reset();
        session_.reset();
        read_error_.reset();
        out_.take();
        err_.take();
        message_.clear();
        watch_message_.clear();
        sent_output_ = sent_warnings_ = 0;
        reset_output_ = reset_warnings_ = true;
    }

    // Continue (count 0) or step `count` instructions.
    void go(uint64_t count) {
        message_.clear();
        if (!stopped()) return;
        Move m;
        if (count > 0) m.target = control().step() + std::min(count, UINT64_MAX - control().step());
        move_ = m;
    }

    // Next: a step, over the call that it makes, as the debugger's next.
    void next() {
        message_.clear();
        if (!stopped()) return;
        Move m;
        m.target = control().step() + 1;
        m.next_of = control().depth();
        m.reason = "next";
        move_ = m;
    }

    // Finish: until the innermost open call returns.
    void finish_call() {
        message_.clear();
        if (!stopped() || !control().calls_known()) return;
        const std::vector<RunState::Call> calls = control().calls();
        if (calls.empty()) return;
        finishing_ = calls[0];
        Move m;
        m.depth = calls.size() - 1;
        m.reason = "returned";
        move_ = m;
    }

    // Runs the move on for at most `budget` instructions.
    void run(uint64_t budget) {
        using Stop = RunControl::Stop;
        if (!move_) return;
        RunControl& c = control();
        while (budget > 0) {
            if (move_->started) c.stopped_here(false);
            move_->started = true;
            const uint64_t before = c.step();
            const uint64_t n = std::min(budget, move_->target - before);
            Stop why;
            {
                std::optional<tarvo::LiftedBreakpoints> lifted;
                if (!move_->stops) lifted.emplace(session_->program);
                why = move_->depth ? c.run_until_depth(*move_->depth, n) : c.run_for(n);
            }
            budget -= std::min(budget, c.step() - before);
            switch (why) {
            case Stop::replication:
                // which empties the open calls that a return was awaited of
                if (move_->depth) return finish("replication");
                continue;
            case Stop::interrupted:
            case Stop::count:
                if (c.step() < move_->target) continue;
                if (move_->next_of && c.depth() > *move_->next_of) {
                    move_->depth = move_->next_of;
                    move_->next_of.reset();
                    move_->target = UINT64_MAX;
                    continue;
                }
                return finish(move_->reason);
            case Stop::breakpoint:
                if (move_->stops) return finish("breakpoint");
                continue;
            case Stop::watch:
                if (move_->stops) return finish("watch");
                continue;
            case Stop::returned:
            case Stop::reached:
            case Stop::history_start: return finish(move_->reason);
            case Stop::ended: return finish("end");
            }
        }
    }

    // Stop: the move ends where it is.
    void stop() {
        if (move_) finish("stop");
    }

    // Back `count` instructions, at most to the earliest step kept.
    void back(uint64_t count) {
        message_.clear();
        if (!control_ready() || move_) return;
        RunControl& c = control();
        const uint64_t step = c.step();
        if (step <= c.low()) {
            message_ = step == 0 ? "This is the start of the run: there is nothing to undo."
                                 : "The history holds no earlier step.";
            return;
        }
        back_to(step - std::min(count, step - c.low()), "back");
    }

    // The History slider: to any step from low to high, back at once,
    // forwards as a move that breakpoints and watches do not stop.
    void to(uint64_t target) {
        message_.clear();
        if (!control_ready() || move_) return;
        RunControl& c = control();
        target = std::clamp(target, c.low(), c.high());
        if (target < c.step()) {
            back_to(target, "history");
        } else if (target > c.step() && c.phase() == RunControl::Phase::stopped) {
            Move m;
            m.target = target;
            m.stops = false;
            m.reason = "history";
            move_ = m;
        }
    }

    // A click on a line number: the breakpoints of the instruction of the
    // line (or of the next line that holds one) go, or one is set.
    void toggle_breakpoint(int line) {
        message_.clear();
        if (!debugger_) return;
        const tarvo::Program& program = session_->program;
        const tarvo::Slot* slot = nullptr;
        for (size_t i = 0; i < program.statements.size() && slot == nullptr; ++i)
            if (program.statements[i].line >= line) slot = &program.slots[i];
        if (slot == nullptr) {
            message_ = "No instruction at or after line " + std::to_string(line) + '.';
            return;
        }
        const size_t index = program.index(slot);
        bool removed = false;
        for (size_t k = control().points().size(); k-- > 0;) {
            const RunControl::Point p = control().points()[k];
            if (p.kind == RunControl::Point::breakpoint && p.index == index)
                removed = control().remove(p.number);
        }
        if (!removed) control().add_breakpoint(index);
    }

    // The Watch field: a register or a memory word, as the debugger's watch
    // takes it; the debugger's answer is the watch message. `again`: a watch
    // of the run before, set on a new run, whose answer is kept only when
    // the watch is refused.
    void watch(const char* text, bool again) {
        message_.clear();
        std::string answer;
        const size_t before = debugger_ ? control().points().size() : 0;
        if (!debugger_) {
            answer = "watch: there is no run to watch: the program could not be read.";
        } else if (std::strpbrk(text, "\n\r") != nullptr) {
            answer = "watch: one register or memory word.";
        } else {
            err_.take();
            debugger_->command(std::string("watch ") + text);
            answer = err_.take();
            while (!answer.empty() && answer.back() == '\n')
                answer.pop_back();
        }
        const bool refused = !debugger_ || control().points().size() == before;
        if (!again)
            watch_message_ = answer;
        else if (refused)
            watch_message_ += (watch_message_.empty() ? "" : "\n") + answer;
    }

    void unwatch(int number) {
        message_.clear();
        if (debugger_) control().remove(number);
    }

    // The Address field: empty for the words around sp and fp.
    void view(const char* address) {
        message_.clear();
        address_ = address;
    }

    const char* state() {
        std::string j = "{\"phase\":\"" + phase() + '"';
        const bool run = control_ready();
        const auto text = [&](uint64_t n) { return '"' + std::to_string(n) + '"'; };
        j += ",\"seed\":" + text(seed_);
        j += ",\"steps\":" + text(run ? control().step() : 0);
        j += ",\"replication\":" + text(session_ ? session_->replication() : 0);
        j += ",\"replications\":" + text(session_ ? session_->settings.replications : 0);
        j += ",\"step\":" + std::to_string(run ? control().step() : 0);
        j += ",\"low\":" + std::to_string(run ? control().low() : 0);
        j += ",\"high\":" + std::to_string(run ? control().high() : 0);
        j += ",\"high_text\":" + text(run ? control().high() : 0);
        j += ",\"line\":" + json_line(run ? line_about_to_run() : 0);
        j += ",\"output\":" + output();
        j += ",\"warnings\":" + warnings();
        j += ",\"end\":" + end();
        j += ",\"full\":" + json_bool(!move_);
        if (!move_) {
            j += ",\"stop\":" + (run ? stop_ : std::string("null"));
            j += ",\"message\":" + (message_.empty() ? "null" : tarvo::json_string(message_));
            j += ",\"watch_message\":" +
                 (watch_message_.empty() ? "null" : tarvo::json_string(watch_message_));
            if (run) {
                const RunState st = control().state();
                j += ",\"registers\":" + registers(st);
                j += ",\"memory\":" + memory(st);
                j += ",\"last_step\":" + last_step(st);
                j += ",\"breakpoints\":" + breakpoints();
                j += ",\"watches\":" + watches();
            } else {
                j += R"(,"registers":[],"memory":{"error":null,"blocks":[]},"last_step":null)";
                j += R"(,"breakpoints":null,"watches":null)";
            }
            j += ",\"calls\":" + (run ? calls() : std::string("null"));
        }
        state_ = j + '}';
        return state_.c_str();
    }

private:
    RunControl& control() { return debugger_->control(); }
    bool control_ready() const { return debugger_ != nullptr; }
    bool stopped() { return control_ready() && control().phase() == RunControl::Phase::stopped; }

    std::string phase() {
        if (!control_ready()) return read_error_ ? "ended" : "none";
        if (move_) return "running";
        return control().phase() == RunControl::Phase::ended ? "ended" : "stopped";
    }

    void finish(const char* reason) {
        RunControl& c = control();
        move_.reset();
        stop_ = std::string("{\"reason\":\"") + reason + '"';
        if (std::strcmp(reason, "breakpoint") == 0) {
            stop_ += ",\"number\":" + std::to_string(c.hit());
        } else if (std::strcmp(reason, "watch") == 0) {
            std::string list;
            for (const RunControl::Change& change : c.changes()) {
                const auto& points = c.points();
                const auto p = std::find_if(points.begin(), points.end(), [&](const auto& q) {
                    return q.number == change.number;
                });
                if (p == points.end()) continue;
                const bool flt = session_->program.statement(change.writer).flt;
                list += std::string(list.empty() ? "" : ",") +
                        "{\"number\":" + std::to_string(change.number) +
                        ",\"name\":" + tarvo::json_string(point_name(*p)) +
                        ",\"line\":" + json_line(session_->program.statement(change.writer).line) +
                        ",\"old\":" + tarvo::json_string(value_text(*p, change.before, flt)) +
                        ",\"new\":" + tarvo::json_string(value_text(*p, change.after, flt)) + '}';
            }
            stop_ += ",\"changes\":[" + list + ']';
        } else if (std::strcmp(reason, "returned") == 0) {
            // The call's value, where the common convention returns it.
            std::string values;
            const tarvo::Registers& r = session_->regs;
            for (const tarvo::Reg reg :
                 {tarvo::Reg{tarvo::Reg::r, 1}, tarvo::Reg{tarvo::Reg::f, 1}}) {
                if ((reg.kind == tarvo::Reg::r ? r.gregs : r.fregs) < 2) continue;
                const RunState::Register shown = c.register_state(reg);
                values += std::string(values.empty() ? "" : ",") + "{\"name\":\"" + shown.name +
                          "\",\"text\":" + tarvo::json_string(shown.value.text) + '}';
            }
            stop_ += ",\"function\":" + tarvo::json_string(finishing_.function) +
                     ",\"line\":" + json_line(finishing_.line) + ",\"values\":[" + values + ']';
        }
        stop_ += '}';
    }

    void back_to(uint64_t target, const char* reason) {
        control().back_to(target);
        stop_ = control().phase() == RunControl::Phase::ended
                    ? R"({"reason":"end"})"
                    : std::string("{\"reason\":\"") + reason + "\"}";
    }

    int line_about_to_run() {
        if (control().phase() == RunControl::Phase::idle) return 0;
        const tarvo::Slot* slot = session_->program.at(session_->regs.pc);
        if (slot == nullptr || slot == session_->program.end()) return 0;
        return session_->program.statement(slot).line;
    }

    // What the page holds of the OUTPUT text is its end up to byte
    // sent_output_: a run that went on is sent what it wrote since, and a
    // run that went back, or wrote more than a state holds, the end of its
    // text afresh.
    std::string output() {
        std::string_view kept;
        uint64_t from = 0;
        if (control_ready()) {
            kept = control().output();
            from = control().output_from();
        }
        const uint64_t end = from + kept.size();
        const bool back = reset_output_ || end < sent_output_;
        const bool much = !back && (sent_output_ < from || end - sent_output_ > output_sent);
        const bool reset = back || much;
        std::string_view text = reset ? kept : kept.substr(sent_output_ - from);
        const size_t most = much ? output_sent : output_kept;
        bool cut = reset && from > 0;
        if (text.size() > most) {
            text.remove_prefix(text.size() - most);
            cut = true;
        }
        reset_output_ = false;
        if (text.empty() && !reset) return R"({"reset":false,"text":""},"output_cut":false)";
        sent_output_ = end;
        return "{\"reset\":" + json_bool(reset) + ",\"text\":" + tarvo::json_string(text) +
               "},\"output_cut\":" + json_bool(cut);
    }

    std::string warnings() {
        std::string list;
        const std::vector<tarvo::Warning> none;
        const std::vector<tarvo::Warning>& given = session_ ? session_->warnings : none;
        const bool reset = reset_warnings_ || given.size() < sent_warnings_;
        for (size_t i = reset ? 0 : sent_warnings_; i < given.size(); ++i)
            list += std::string(list.empty() ? "" : ",") + "{\"line\":" + json_line(given[i].line) +
                    ",\"text\":" + tarvo::json_string(given[i].text) + '}';
        sent_warnings_ = given.size();
        reset_warnings_ = false;
        return "{\"reset\":" + json_bool(reset) + ",\"list\":[" + list + "]}";
    }

    std::string end() {
        const tarvo::Error* e = read_error_ ? &*read_error_ : nullptr;
        if (e == nullptr) {
            if (!control_ready() || move_ || control().phase() != RunControl::Phase::ended)
                return "null";
            if (!control().error())
                return "{\"status\":" + std::to_string(control().status()) +
                       R"(,"stopped_by":"return","error":null})";
            e = &*control().error();
        }
        return "{\"status\":" + std::to_string(e->status()) +
               ",\"stopped_by\":" + tarvo::json_string(tarvo::stop_name(e->stop())) +
               ",\"error\":{\"line\":" + json_line(e->report_line()) +
               ",\"message\":" + json_text(e->lines(name_, name_)) +
               ",\"reason\":" + json_text(e->text()) + "}}";
    }

    static std::string value_json(const RunState::Value& v, const std::string& hex) {
        return ",\"text\":" + tarvo::json_string(v.text) + ",\"hex\":\"" + hex + '"';
    }

    std::string registers(const RunState& st) {
        std::string j;
        for (const RunState::Register& r : st.registers) {
            // p/x: an integer register's 32 bits, the others' 64.
            const bool word =
                r.name[0] == 'r' && std::isdigit(static_cast<unsigned char>(r.name[1]));
            const std::string hex = tarvo::hex_text(r.value.bits, !word);
            j += std::string(j.empty() ? "" : ",") + "{\"name\":\"" + r.name + '"' +
                 value_json(r.value, hex) + ",\"written\":" + json_bool(r.written) + '}';
        }
        return '[' + j + ']';
    }

    std::string word(const RunState& st, uint64_t address) {
        using Kind = RunState::Word::Kind;
        const RunState::Word& w = st.memory[address / tarvo::cell_bytes];
        const char* kind = "nothing";
        std::string hex = tarvo::hex_text(w.value.bits, false);
        switch (w.kind) {
        case Kind::nothing: break;
        case Kind::word: kind = "word"; break;
        case Kind::flt: kind = "float", hex = tarvo::hex_text(w.value.bits, true); break;
        case Kind::instruction: kind = "instruction", hex = w.value.text; break;
        }
        std::string marks;
        if (address == session_->regs.sp) marks += "\"sp\"";
        if (address == session_->regs.fp) marks += std::string(marks.empty() ? "" : ",") + "\"fp\"";
        return "{\"address\":\"" + tarvo::address_text(address) + "\",\"kind\":\"" + kind + '"' +
               value_json(w.value, hex) + ",\"read\":" + json_bool(w.read) +
               ",\"written\":" + json_bool(w.written) + ",\"marks\":[" + marks + "]}";
    }

    // The words from `first` for `count`, within memory, as a block.
    std::string block(const RunState& st, const std::string& title, int64_t first, uint64_t count) {
        constexpr auto last_word = static_cast<int64_t>(tarvo::memory_bytes - tarvo::cell_bytes);
        first = std::clamp<int64_t>(first, 0, last_word);
        first -= first % static_cast<int64_t>(tarvo::cell_bytes);
        std::string words;
        for (uint64_t k = 0; k < count; ++k) {
            const auto a = static_cast<uint64_t>(first) + k * tarvo::cell_bytes;
            if (a > static_cast<uint64_t>(last_word)) break;
            words += (k ? "," : "") + word(st, a);
        }
        return "{\"title\":" + tarvo::json_string(title) + ",\"words\":[" + words + "]}";
    }

    std::string memory(const RunState& st) {
        const auto cell = static_cast<int64_t>(tarvo::cell_bytes);
        std::string error = "null", blocks;
        if (!address_.empty()) {
            // As x reads an address, and refuses one.
            try {
                const tarvo::Expression e = tarvo::parse_address(address_, session_->regs);
                const tarvo::Located at = tarvo::locate(e, session_->regs);
                if (at.problem == tarvo::Located::Problem::none)
                    blocks = block(st, tarvo::address_text(static_cast<uint64_t>(at.address)),
                                   at.address, words_from);
                else
                    error = tarvo::json_string("Address: " + tarvo::problem_text(e, at));
            } catch (const tarvo::BadExpression& b) {
                error = tarvo::json_string("Address: " + b.text);
            }
        } else {
            // sp and fp in one block when they are near, else one block each;
            // an fp of 0, which no frame has set, in none.
            const auto sp = static_cast<int64_t>(std::min<uint64_t>(session_->regs.sp, INT64_MAX));
            const auto fp = static_cast<int64_t>(std::min<uint64_t>(session_->regs.fp, INT64_MAX));
            const int64_t low = std::min(sp, fp), high = std::max(sp, fp);
            const auto around = static_cast<int64_t>(words_around) * cell;
            if (fp == 0 && sp > 4 * around) {
                blocks = block(st, "sp", sp - around, 2 * words_around + 1);
            } else if (high - low <= 4 * around) {
                const std::string title = sp == fp ? "sp and fp" : "sp to fp";
                blocks = block(st, title, low - around,
                               static_cast<uint64_t>((high - low) / cell) + 2 * words_around + 1);
            } else {
                blocks = block(st, "sp", sp - around, 2 * words_around + 1) + ',' +
                         block(st, "fp", fp - around, 2 * words_around + 1);
            }
        }
        return "{\"error\":" + error + ",\"blocks\":[" + blocks + "]}";
    }

    static std::string names(const std::vector<RunState::Access>& accesses) {
        std::string j;
        for (const RunState::Access& a : accesses)
            j += std::string(j.empty() ? "" : ",") + tarvo::json_string(a.name);
        return '[' + j + ']';
    }

    std::string last_step(const RunState& st) {
        if (!st.last_step) return "null";
        const RunState::Step& s = *st.last_step;
        return "{\"line\":" + json_line(s.line) + ",\"source\":" + tarvo::json_string(s.source) +
               ",\"reads\":" + names(s.reads) + ",\"writes\":" + names(s.writes) + '}';
    }

    std::string breakpoints() {
        std::string j;
        const tarvo::Program& program = session_->program;
        for (const RunControl::Point& p : control().points()) {
            if (p.kind != RunControl::Point::breakpoint) continue;
            const tarvo::Slot* slot = &program.slots[p.index];
            j += std::string(j.empty() ? "" : ",") + "{\"number\":" + std::to_string(p.number) +
                 ",\"line\":" + std::to_string(program.statement(slot).line) + ",\"address\":\"" +
                 tarvo::address_text(program.address_of(slot)) + "\"}";
        }
        return '[' + j + ']';
    }

    std::string watches() {
        std::string j;
        for (const RunControl::Point& p : control().points()) {
            if (p.kind == RunControl::Point::breakpoint) continue;
            j += std::string(j.empty() ? "" : ",") + "{\"number\":" + std::to_string(p.number) +
                 ",\"name\":" + tarvo::json_string(point_name(p)) +
                 ",\"text\":" + tarvo::json_string(watched_text(p)) + ",\"hits\":\"" +
                 std::to_string(p.hits) + "\"}";
        }
        return '[' + j + ']';
    }

    // The open calls and the frames, as bt lists them; null where tarvo
    // knows no calls of the program.
    std::string calls() {
        RunControl& c = control();
        if (!c.calls_known()) return "null";
        std::string frames;
        size_t k = 0;
        for (const RunState::Frame& f : c.frames()) {
            const std::string where =
                f.line != 0 ? "line " + std::to_string(f.line) : tarvo::address_text(f.address);
            frames += std::string(frames.empty() ? "" : ",") + "{\"number\":\"#" +
                      std::to_string(k++) + "\",\"function\":" + tarvo::json_string(f.function) +
                      ",\"line\":" + json_line(f.line) + ",\"where\":\"" + where + "\",\"sp\":\"" +
                      std::to_string(f.sp) + "\",\"fp\":\"" + std::to_string(f.fp) + "\"}";
        }
        return "{\"open\":" + std::to_string(c.depth()) + ",\"frames\":[" + frames + "]}";
    }

    static std::string point_name(const RunControl::Point& p) {
        using P = RunControl::Point;
        switch (p.kind) {
        case P::reg: return 'r' + std::to_string(p.index);
        case P::flt: return 'f' + std::to_string(p.index);
        case P::memory: return tarvo::address_text(p.index);
        case P::sp: return "sp";
        case P::fp: return "fp";
        case P::ra: return "ra";
        case P::breakpoint: break;
        }
        return "";
    }

    // A watch's value now, as the Registers and Memory panes show it.
    std::string watched_text(const RunControl::Point& p) {
        using P = RunControl::Point;
        const auto n = static_cast<uint32_t>(p.index);
        switch (p.kind) {
        case P::reg: return control().register_state({tarvo::Reg::r, n}).value.text;
        case P::flt: return control().register_state({tarvo::Reg::f, n}).value.text;
        case P::memory: return control().word_state(p.index).value.text;
        case P::sp: return control().register_state({tarvo::Reg::sp, 0}).value.text;
        case P::fp: return control().register_state({tarvo::Reg::fp, 0}).value.text;
        case P::ra: return control().register_state({tarvo::Reg::ra, 0}).value.text;
        case P::breakpoint: break;
        }
        return "";
    }

    // A watch's value before or after a change, as bits: a word written by
    // a float instruction is a float.
    static std::string value_text(const RunControl::Point& p, uint64_t bits, bool flt) {
        using P = RunControl::Point;
        tarvo::Cell c;
        c.bits = bits;
        if (p.kind == P::flt || (p.kind == P::memory && flt)) return tarvo::float_text(c.flt);
        if (p.kind == P::reg || p.kind == P::memory)
            return tarvo::integer_text(static_cast<int32_t>(static_cast<uint32_t>(bits)));
        return std::to_string(bits);
    }

    Collector out_, err_;
    std::unique_ptr<tarvo::Session> session_;
    std::unique_ptr<tarvo::Debugger> debugger_;
    std::optional<tarvo::Error> read_error_;
    std::optional<Move> move_;
    RunState::Call finishing_;  // the call that finish waits for
    std::string name_;
    uint64_t seed_ = 0;
    std::string stop_;  // the stop's JSON object
    std::string message_;
    std::string watch_message_;  // what the last watch said
    std::string address_;        // the Address field
    uint64_t sent_output_ = 0;
    size_t sent_warnings_ = 0;
    bool reset_output_ = true, reset_warnings_ = true;
    std::string state_;
};

Engine& engine() {
    static Engine e;
    return e;
}

// A count from JavaScript, a number that it holds exactly.
uint64_t count_of(double n) {
    return n < 1 ? 0 : n >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(n);
}

}  // namespace

extern "C" {

// The letters of the architectures, in the catalogue's order, as a JSON
// array.
EMSCRIPTEN_KEEPALIVE const char* tarvo_architectures() {
    static const std::string list = [] {
        std::string l = "[";
        for (const tarvo::Architecture& a : tarvo::architectures)
            l += std::string(l.size() > 1 ? "," : "") + '"' + a.id + '"';
        return l + ']';
    }();
    return list.c_str();
}

// Reads a program, forgetting any run before it, and starts its run,
// stopped before the first instruction (for the user where `at_start`:
// Reset). The options are the page's fields as typed: an architecture's
// letter, then seed, replications, precision and max steps, each empty for
// tarvo's default.
EMSCRIPTEN_KEEPALIVE const char* tarvo_load(const char* program, const char* name, const char* arch,
                                            const char* seed, const char* replications,
                                            const char* precision, const char* max_steps,
                                            int at_start) {
    engine().load(program, name, arch, seed, replications, precision, max_steps, at_start != 0);
    return engine().state();
}

// Forgets the run.
EMSCRIPTEN_KEEPALIVE const char* tarvo_drop() {
    engine().drop();
    return engine().state();
}

// Continue (0) or step `count` instructions: a move that tarvo_run runs.
EMSCRIPTEN_KEEPALIVE const char* tarvo_go(double count) {
    engine().go(count_of(count));
    return engine().state();
}

// Next: a step, over a call that it makes; finish: until the innermost
// open call returns. Moves that tarvo_run runs.
EMSCRIPTEN_KEEPALIVE const char* tarvo_next() {
    engine().next();
    return engine().state();
}
EMSCRIPTEN_KEEPALIVE const char* tarvo_finish() {
    engine().finish_call();
    return engine().state();
}

// Runs the move on for at most `budget` more instructions.
EMSCRIPTEN_KEEPALIVE const char* tarvo_run(double budget) {
    engine().run(count_of(budget));
    return engine().state();
}

// Ends the move where it is.
EMSCRIPTEN_KEEPALIVE const char* tarvo_stop() {
    engine().stop();
    return engine().state();
}

// Back `count` instructions.
EMSCRIPTEN_KEEPALIVE const char* tarvo_back(double count) {
    engine().back(count_of(count));
    return engine().state();
}

// To step `step` of the run, as far as the history reaches.
EMSCRIPTEN_KEEPALIVE const char* tarvo_to(double step) {
    engine().to(count_of(step));
    return engine().state();
}

// Sets or deletes the breakpoints of a line.
EMSCRIPTEN_KEEPALIVE const char* tarvo_break(int line) {
    engine().toggle_breakpoint(line);
    return engine().state();
}

// Watches a register or a memory word, written as the debugger's watch
// takes it (`again`: a watch of the run before, on a new run); deletes the
// watch of a number.
EMSCRIPTEN_KEEPALIVE const char* tarvo_watch(const char* what, int again) {
    engine().watch(what, again != 0);
    return engine().state();
}
EMSCRIPTEN_KEEPALIVE const char* tarvo_unwatch(int number) {
    engine().unwatch(number);
    return engine().state();
}

// The address that the Memory pane shows words from, as x takes one; empty
// for the words around sp and fp.
EMSCRIPTEN_KEEPALIVE const char* tarvo_view(const char* address) {
    engine().view(address);
    return engine().state();
}

}  // extern "C"

#include "debugger.hpp"

#include <gsl/gsl_rng.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>

#include "alphabetencoding.hpp"
#include "report.hpp"

namespace tarvo {

// One command: its name, its short form, what it does, whether an empty line
// repeats it, and its help.
struct Debugger::Command {
    const char* name;
    const char* alias;  // "" for none
    void (Debugger::*run)(const Args&);
    bool repeats;
    const char* usage;
    const char* summary;
    const char* details;  // lines, each ended
};

namespace {

// A command that cannot be done: its one-line message.
struct Refusal {
    std::string text;
};

[[noreturn]] void refuse(std::string text) { throw Refusal{std::move(text)}; }

constexpr uint64_t least_spacing = 100'000;

const char not_running[] = "The program is not being run.";

// A word the user typed, shown in a message: at most 40 characters, bytes
// outside printable ASCII as \xNN.
std::string shown(std::string_view word) {
    std::string s;
    for (size_t i = 0; i < word.size() && i < 40; ++i) {
        const auto u = static_cast<unsigned char>(word[i]);
        if (u >= 0x20 && u < 0x7f) {
            s += word[i];
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            s += buf;
        }
    }
    if (word.size() > 40) s += "...";
    return '"' + s + '"';
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        w.push_back(word);
    return w;
}

// Decimal digits that fit in 64 bits.
std::optional<uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// The count argument of step and back: 1 when left out.
uint64_t count_of(const std::vector<std::string>& args, const char* command) {
    if (args.size() > 1)
        refuse(std::string(command) + ": one count at most, as in \"" + command + " 10\".");
    if (args.empty()) return 1;
    const std::optional<uint64_t> n = number(args[0]);
    if (!n)
        refuse(std::string(command) + ": the count must be a whole number from 1 to " +
               std::to_string(UINT64_MAX) + ", not " + shown(args[0]) + '.');
    if (*n == 0) refuse(std::string(command) + ": the count must be at least 1.");
    return *n;
}

std::string plural(uint64_t n, const char* word) {
    return std::to_string(n) + ' ' + word + (n == 1 ? "" : "s");
}

bool is_prefix(std::string_view prefix, std::string_view word) {
    return !prefix.empty() && word.substr(0, prefix.size()) == prefix;
}

// A file that discards what is written to it.
ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

}  // namespace

// ---------------------------------------------------------------------------
// The commands

namespace {

const char run_help[] =
    "Starts the run from a fresh state: registers 0, replication 1, the random\n"
    "generator seeded as given, the limits counted afresh. It goes on until a\n"
    "breakpoint, a watch, an error or the end. An OUTPUT line that the run before\n"
    "left open is ended first.\n";
const char continue_help[] =
    "Runs on from where the run stopped, until a breakpoint, a watch, an error or\n"
    "the end. Before the first run, it starts one. Ctrl-C stops it on a terminal.\n";
const char step_help[] =
    "Executes N instructions, 1 when N is left out, then shows the line about to\n"
    "run. A breakpoint, a watch, an error or the end stops it sooner.\n"
    "Before the first run, it starts one.\n"
    "Examples: step, s 10\n";
const char back_help[] =
    "Undoes the last N instructions, 1 when N is left out: the registers and\n"
    "memory words they wrote, the random generator, the replication and the\n"
    "instruction count come back as they were. OUTPUT already written stays\n"
    "written; back says so when it steps back over an emit. It goes back at most\n"
    "to the start of the run, or as far as the history reaches (the last\n"
    "--debug-history instructions, 10,000,000 by default), and says so when it\n"
    "stops there.\n"
    "Examples: back, back 100\n";
const char break_help[] =
    "Stops the run before the instruction of source line LINE (or of the next\n"
    "line that holds one), or before the instruction at address ADDR. Without an\n"
    "argument, before the instruction about to run.\n"
    "Examples: break 12, b @40\n";
const char watch_help[] =
    "Stops the run after an instruction that changes a register or the memory\n"
    "word at ADDR, and shows the old and the new value. The value is compared:\n"
    "a write of the same value does not stop, and on an architecture whose rN and\n"
    "fN share a register, a write to f3 stops a watch on r3. A memory word is\n"
    "shown as a float when a float was stored. ADDR is written as in x.\n"
    "Examples: watch r3, watch f0, watch @4000, watch @-4(fp)\n";
const char delete_help[] =
    "Deletes the breakpoints and watches with the numbers given, or all of them.\n"
    "Examples: delete 2, delete 1 3, delete\n";
const char info_help[] =
    "info breakpoints (info b): the breakpoints and watches, with their hits.\n"
    "info registers (info r): every register; a * marks those that changed since\n"
    "the stop before.\n";
const char print_help[] =
    "Prints a register: rN, fN, pc, sp, fp or ra. Integers are written in\n"
    "decimal, floats in the shortest form that reads back, pc as an address.\n"
    "Examples: print r1, p f0, p sp\n";
const char x_help[] =
    "Shows N memory words, 1 when N is left out, from ADDR on: as integers, as\n"
    "floats (x/f), or as their 4 bytes in the alphabet encoding (x/c). The words\n"
    "of the program's instructions show as <instruction>. ADDR is written as in\n"
    "the program: @N, @REG or @OFFSET(REG). A bare x goes on after the last word\n"
    "shown.\n"
    "Examples: x @4000 4, x/f @sp 2, x/c @-8(fp) 2, x\n";
const char list_help[] =
    "Lists ten lines of the source around LINE, or around the line about to run.\n"
    "A bare list goes on after the lines it listed last.\n"
    "Examples: list, list 30, l\n";
const char where_help[] =
    "Shows the address, the replication and the instructions run so far, and\n"
    "the line about to run.\n";
const char help_help[] =
    "Lists the commands, or tells more of one.\n"
    "Examples: help, help back\n";
const char quit_help[] =
    "Ends tarvo with the status of the last run that ended: 0, 1, 2 or 3, as a\n"
    "normal run would; 0 when no run ended. The end of the input does the same.\n";

}  // namespace

// The table, in the order help lists it.
std::span<const Debugger::Command> Debugger::commands() {
    static constexpr Command table[] = {
        {"run", "r", &Debugger::run, false, "run", "start the run from a fresh state", run_help},
        {"continue", "c", &Debugger::continue_, true, "continue",
         "run until a breakpoint, a watch, an error or the end", continue_help},
        {"step", "s", &Debugger::step_command, true, "step [N]", "execute N instructions (1)",
         step_help},
        {"back", "", &Debugger::back, true, "back [N]", "undo the last N instructions (1)",
         back_help},
        {"break", "b", &Debugger::break_, false, "break LINE|@ADDR",
         "stop before the instruction of a line or address", break_help},
        {"watch", "", &Debugger::watch, false, "watch rN|fN|@ADDR",
         "stop after an instruction that changes the value", watch_help},
        {"delete", "", &Debugger::delete_, false, "delete [N...]",
         "delete breakpoints and watches (all without N)", delete_help},
        {"info", "", &Debugger::info, false, "info breakpoints|registers",
         "list breakpoints and watches, or the registers", info_help},
        {"print", "p", &Debugger::print, false, "print REG", "print rN, fN, pc, sp, fp or ra",
         print_help},
        {"x", "", &Debugger::examine, true, "x[/f|/c] @ADDR [N]",
         "N memory words from ADDR: integers, floats or bytes", x_help},
        {"list", "l", &Debugger::list, true, "list [LINE]", "the source around a line", list_help},
        {"where", "", &Debugger::where, false, "where", "line, address and replication",
         where_help},
        {"help", "", &Debugger::help, false, "help [COMMAND]", "this list, or more of one command",
         help_help},
        {"quit", "q", &Debugger::quit, false, "quit", "end tarvo with the last run's status",
         quit_help},
    };
    return table;
}

// The command a word names: its name, its short form, or a prefix of one
// name only; null for none.
const Debugger::Command* Debugger::find_command(const std::string& word) {
    for (const Command& c : commands())
        if (word == c.name || (*c.alias != '\0' && word == c.alias)) return &c;
    const Command* found = nullptr;
    std::string all;
    int n = 0;
    for (const Command& c : commands()) {
        if (!is_prefix(word, c.name)) continue;
        found = &c;
        all += (n++ ? ", " : "") + std::string(c.name);
    }
    if (n > 1) refuse("Ambiguous command " + shown(word) + ": " + all + '.');
    return found;
}

std::vector<std::string> Debugger::command_names() {
    std::vector<std::string> names;
    for (const Command& c : commands())
        names.emplace_back(c.name);
    return names;
}

Debugger::Debugger(Session& session, DebugOptions options)
    : s_(session),
      o_(std::move(options)),
      lines_(session.source),
      mute_(fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, discard, nullptr, nullptr})),
      spacing_(o_.snapshot_every != 0 ? o_.snapshot_every
                                      : std::max(least_spacing, o_.history / 100)),
      before_(session.regs),
      err_(session.err()) {
    if (mute_ == nullptr) throw std::bad_alloc();
    s_.debugging = true;
}

Debugger::~Debugger() {
    s_.output.stream(out_stream());
    std::fclose(mute_);
}

FILE* Debugger::out_stream() const { return out_ != nullptr ? out_ : s_.output.stream(); }

bool Debugger::command(const std::string& line) {
    if (o_.interrupted != nullptr) *o_.interrupted = 0;
    std::vector<std::string> w = words(line);
    if (w.empty()) {
        if (!o_.repeat || repeat_.empty()) return true;
        w = words(repeat_);
    }
    const std::string word = w[0];
    const size_t slash = word.find('/');
    const std::string name = word.substr(0, slash);
    format_ = slash == std::string::npos ? std::optional<std::string>() : word.substr(slash + 1);
    const Args args(w.begin() + 1, w.end());
    try {
        const Command* c = find_command(name);
        if (c == nullptr) refuse("Undefined command: " + shown(word) + ". Try \"help\".");
        if (format_ && c->run != &Debugger::examine)
            refuse(std::string(c->name) + " takes no /FORMAT; only x does.");
        repeat_.clear();
        (this->*c->run)(args);
        if (c->repeats) {
            if (c->run == &Debugger::list || c->run == &Debugger::examine)
                repeat_ = c->name;
            else
                repeat_ = std::string(c->name) + (args.empty() ? "" : ' ' + args[0]);
        }
    } catch (const Refusal& r) {
        say(r.text);
    }
    return !quit_;
}

// ---------------------------------------------------------------------------
// Running

void Debugger::run(const Args& args) {
    if (!args.empty()) refuse("run takes no arguments: the program's options are tarvo's.");
    start();
    if (state_ == State::stopped) moved(advance(UINT64_MAX, false));
}

void Debugger::continue_(const Args& args) {
    if (!args.empty()) refuse("continue takes no arguments.");
    go(UINT64_MAX);
}

void Debugger::step_command(const Args& args) { go(count_of(args, "step")); }

// Runs on from the stop, or starts the run first, for at most n
// instructions.
void Debugger::go(uint64_t n) {
    if (state_ == State::ended) refuse(ended_text());
    const bool from_stop = state_ == State::stopped;
    if (from_stop) {
        new_stop();
    } else {
        start();
        if (state_ != State::stopped) return;
    }
    moved(advance(n, from_stop));
}

std::string Debugger::ended_text() const {
    return "The run has ended: \"run\" starts it again, \"back\" steps back into it.";
}

// A command moves the run: the registers as they are now are those of the
// stop before, and the lines and words that list and x go on from are
// forgotten.
void Debugger::new_stop() {
    before_ = s_.regs;
    list_next_ = 0;
    changes_.clear();
}

void Debugger::fresh_state() {
    Registers& r = s_.regs;
    for (Cell& c : r.cells)
        c.bits = 0;
    r.pc = r.sp = r.fp = r.ra = 0;
    s_.memory = s_.image;
    s_.replication(0);
    s_.draws = 0;
    s_.steps_left = s_.settings.max_steps.value_or(UINT64_MAX);
    s_.output.limit(s_.settings.max_output);
    s_.output.line_open(false);
    for (Slot& slot : s_.program.slots)
        slot.count = 0;
    if (s_.checker) s_.checker = std::make_unique<Checker>();
}

void Debugger::start() {
    end_stream_line();  // which an abandoned run left open
    fresh_state();
    new_stop();
    ++runs_;
    step_ = high_ = 0;
    snapshots_.clear();
    error_.reset();
    state_ = State::stopped;
    say("Starting " + s_.input_name() + " (seed " + std::to_string(s_.settings.seed) + ").");
    bool started = false;
    try {
        started = s_.next_replication();
    } catch (Error& e) {
        fail(e);
        return;
    }
    if (!started) {
        end_normally();
        return;
    }
    take_snapshot();
    refresh_watches();
}

// The program wrote to its output stream when the count of OUTPUT bytes
// moved: the stream's last line is open as the run's OUTPUT line is.
void Debugger::wrote(uint64_t written_before) {
    if (s_.output.written() == written_before) return;
    stream_open_ = s_.output.line_open();
    separated_ = false;
}

// Ends the line that standard output shows open: a line left by an
// abandoned run, or one that back returned to before the line began.
void Debugger::end_stream_line() {
    if (!stream_open_) return;
    FILE* out = out_stream();
    std::fputc('\n', out);
    std::fflush(out);
    stream_open_ = false;
}

bool Debugger::interrupted() const { return o_.interrupted != nullptr && *o_.interrupted != 0; }

// Runs at most `count` instructions, crossing replications, and says why it
// stopped. From a stop, the instruction about to run runs even where it has
// a breakpoint. A snapshot is taken at every multiple of the spacing.
Debugger::Stop Debugger::advance(uint64_t count, bool from_stop) {
    Program& program = s_.program;
    const bool watching = std::any_of(points_.begin(), points_.end(),
                                      [](const Point& p) { return p.kind != Point::breakpoint; });
    bool first = from_stop;
    while (count > 0) {
        if (interrupted()) return Stop::interrupted;
        uint64_t n = watching ? 1 : std::min(count, spacing_ - step_ % spacing_);
        const Slot* here = program.at(s_.regs.pc);
        std::optional<size_t> lifted;
        if (first && here != nullptr && program.breakpoints[program.index(here)]) {
            lifted = program.index(here);
            program.breakpoint(*lifted, false);
            n = 1;
        }
        first = false;
        Exit exit;
        const uint64_t written = s_.output.written();
        try {
            exit = s_.resume(n);
        } catch (Error& e) {
            if (lifted) program.breakpoint(*lifted, true);
            wrote(written);
            step_ += n - s_.pause_left;
            high_ = std::max(high_, step_);
            fail(e);
            return Stop::ended;
        }
        if (lifted) program.breakpoint(*lifted, true);
        wrote(written);
        const uint64_t ran = n - s_.pause_left;
        step_ += ran;
        count -= ran;
        high_ = std::max(high_, step_);
        if (exit == Exit::returned) {
            bool more = false;
            try {
                more = s_.next_replication();
            } catch (Error& e) {
                fail(e);
                return Stop::ended;
            }
            if (!more) {
                end_normally();
                return Stop::ended;
            }
            say("Replication " + std::to_string(s_.replication()) + " of " +
                std::to_string(s_.settings.replications) + '.');
            refresh_watches();  // memory starts again from the program's image
        }
        if (step_ % spacing_ == 0 && (snapshots_.empty() || snapshots_.back().step < step_))
            take_snapshot();
        if (exit == Exit::breakpoint) {
            const size_t index = program.index(program.at(s_.regs.pc));
            for (Point& p : points_) {
                if (p.kind == Point::breakpoint && p.index == index) {
                    ++p.hits;
                    if (hit_ == 0) hit_ = p.number;
                }
            }
            return Stop::breakpoint;
        }
        if (watching && exit != Exit::returned && check_watches(here)) return Stop::watch;
    }
    return Stop::count;
}

void Debugger::end_normally() {
    try {
        s_.finish();
    } catch (Error& e) {
        fail(e);
        return;
    }
    state_ = State::ended;
    status_ = 0;
    say(end_message());
}

void Debugger::fail(Error& e) {
    state_ = State::ended;
    status_ = e.status();
    error_ = e;
    const std::string text = e.printed(s_.input_name(), o_.input_argument);
    say(text.substr(0, text.size() - 1));
    const Slot* at = s_.program.at(s_.regs.pc);
    if (e.raised_by_instruction()) {
        for (const Slot& slot : std::span(s_.program.slots).first(s_.program.statements.size()))
            if (s_.program.statement(&slot).line == e.report_line()) {
                say(line_of(&slot));
                break;
            }
    } else if (at == nullptr) {
        say('@' + std::to_string(s_.regs.pc) + ": no instruction");
    }
    say(end_message());
}

std::string Debugger::end_message() const {
    return "The run ended with status " + std::to_string(status_) + " after " +
           plural(step_, "instruction") + " in " + plural(s_.replication(), "replication") + '.';
}

// What the debugger says when a command moved the run.
void Debugger::moved(Stop why) {
    switch (why) {
    case Stop::ended: return;  // said already
    case Stop::count: break;
    case Stop::interrupted: say("Interrupted."); break;
    case Stop::breakpoint:
        say("Breakpoint " + std::to_string(hit_) + ", @" + std::to_string(s_.regs.pc));
        break;
    case Stop::watch:
        for (const Change& c : changes_)
            say("Watch " + std::to_string(c.number) + ": " + c.what + "\nOld value = " + c.before +
                "\nNew value = " + c.after);
        break;
    }
    hit_ = 0;
    stop_line();
}

void Debugger::stop_line() const {
    const Slot* slot = s_.program.at(s_.regs.pc);
    say(slot != nullptr ? line_of(slot) : '@' + std::to_string(s_.regs.pc) + ": no instruction");
}

std::string Debugger::line_of(const Slot* slot) const {
    return std::to_string(s_.program.statement(slot).line) + ": " + source_text(s_, lines_, slot);
}

// ---------------------------------------------------------------------------
// Snapshots and back

uint64_t Debugger::low() const { return high_ > o_.history ? high_ - o_.history : 0; }

void Debugger::take_snapshot() {
    Snapshot& p = snapshots_.emplace_back();
    p.step = step_;
    const Registers& r = s_.regs;
    p.regs = r.cells;
    p.pc = r.pc, p.sp = r.sp, p.fp = r.fp, p.ra = r.ra;
    p.memory = s_.memory.cells;
    const gsl_rng* g = s_.random.generator();
    const auto* state = static_cast<const unsigned char*>(gsl_rng_state(g));
    p.random.assign(state, state + gsl_rng_size(g));
    p.replication = s_.replication();
    p.draws = s_.draws;
    p.steps_left = s_.steps_left;
    p.written = s_.output.written();
    p.line_open = s_.output.line_open();
    p.counts.reserve(s_.program.slots.size());
    for (const Slot& slot : s_.program.slots)
        p.counts.push_back(slot.count);
    if (s_.checker) p.checker = std::make_unique<Checker>(*s_.checker);
    // The oldest snapshot is kept while back may need it.
    while (snapshots_.size() >= 2 && snapshots_[1].step <= low())
        snapshots_.pop_front();
}

void Debugger::restore(const Snapshot& p) {
    Registers& r = s_.regs;
    r.cells = p.regs;
    r.pc = p.pc, r.sp = p.sp, r.fp = p.fp, r.ra = p.ra;
    s_.memory.cells = p.memory;
    std::memcpy(gsl_rng_state(s_.random.generator()), p.random.data(), p.random.size());
    s_.replication(p.replication);
    s_.draws = p.draws;
    s_.steps_left = p.steps_left;
    s_.output.written(p.written);
    s_.output.line_open(p.line_open);
    for (size_t i = 0; i < s_.program.slots.size(); ++i)
        s_.program.slots[i].count = p.counts[i];
    if (p.checker) s_.checker = std::make_unique<Checker>(*p.checker);
    step_ = p.step;
}

// Runs `count` instructions as they ran before: the output and the warnings
// go nowhere, breakpoints are lifted. Ctrl-C stops it where it is. False
// when it met an error, which ended the run.
bool Debugger::replay(uint64_t count) {
    Program& program = s_.program;
    FILE* const err = s_.err();
    out_ = s_.output.stream();
    s_.output.stream(mute_);
    s_.err(mute_);
    std::vector<size_t> lifted;
    for (size_t i = 0; i < program.breakpoints.size(); ++i)
        if (program.breakpoints[i]) {
            program.breakpoint(i, false);
            lifted.push_back(i);
        }
    const auto unmute = [&] {
        s_.output.stream(out_);
        out_ = nullptr;
        s_.err(err);
        for (const size_t i : lifted)
            program.breakpoint(i, true);
    };
    try {
        while (count > 0 && !interrupted()) {
            const uint64_t n = std::min<uint64_t>(count, 1'000'000);
            const Exit exit = s_.resume(n);
            const uint64_t ran = n - s_.pause_left;
            step_ += ran;
            count -= ran;
            if (exit == Exit::returned && !s_.next_replication()) break;
        }
    } catch (Error& e) {
        // A replay runs only what ran before without an error.
        unmute();
        fail(e);
        return false;
    }
    unmute();
    return true;
}

bool Debugger::go_back_to(uint64_t target) {
    while (snapshots_.size() > 1 && snapshots_.back().step > target)
        snapshots_.pop_back();
    restore(snapshots_.back());
    return replay(target - step_);
}

uint64_t Debugger::emits() const {
    uint64_t n = 0;
    for (size_t i = 0; i < s_.program.statements.size(); ++i)
        if (s_.program.handlers[i] == Handler::emit) n += s_.program.slots[i].count;
    return n;
}

void Debugger::back(const Args& args) {
    const uint64_t n = count_of(args, "back");
    if (state_ == State::idle) refuse(not_running);
    if (o_.history == 0) refuse("back: no history is kept (--debug-history 0).");
    if (step_ == 0) refuse("back: this is the start of the run; there is nothing to undo.");
    const uint64_t low = this->low();
    if (step_ <= low)
        refuse("back: the history holds the last " + plural(o_.history, "instruction") +
               ", and they are all undone.");
    uint64_t target = step_ - std::min(n, step_ - low);
    std::string note;
    if (n > step_ - low) {
        note = low == 0 ? "Only " + plural(step_, "instruction") +
                              " had run: back at the start of the run."
                        : "The history holds the last " + plural(o_.history, "instruction") +
                              ": back " + std::to_string(step_ - low) + '.';
    }
    const uint64_t emits_before = emits(), written_before = s_.output.written();
    new_stop();
    if (!go_back_to(target)) return;  // the replay failed, and said so
    state_ = State::stopped;
    if (!s_.output.line_open()) end_stream_line();
    error_.reset();
    refresh_watches();
    if (step_ != target) {
        say("Interrupted: back stopped " + plural(step_ - target, "instruction") +
            " short of where it was going.");
    } else if (!note.empty()) {
        say(note);
    }
    const uint64_t undone = emits_before - emits();
    if (undone > 0)
        say("Stepped back over " + plural(undone, "emit") + ": OUTPUT already written stays " +
            "written.");
    else if (s_.output.written() < written_before)
        say("Stepped back over the end of an OUTPUT line: it stays written.");
    stop_line();
}

// ---------------------------------------------------------------------------
// Breakpoints and watches

uint64_t Debugger::watched(const Point& p) const {
    const Registers& r = s_.regs;
    switch (p.kind) {
    case Point::reg:
        return static_cast<uint32_t>(r.cells[r.g(static_cast<uint32_t>(p.index))].word);
    case Point::flt: return r.cells[r.f(static_cast<uint32_t>(p.index))].bits;
    case Point::memory: return s_.memory.cells[p.index / cell_bytes].bits;
    case Point::breakpoint: break;
    }
    return 0;
}

std::string Debugger::value_text(const Point& p, uint64_t bits, bool flt) const {
    Cell c;
    c.bits = bits;
    if (p.kind == Point::flt || (p.kind == Point::memory && flt)) return shortest(c.flt);
    return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(bits)));
}

void Debugger::refresh_watches() {
    for (Point& p : points_)
        if (p.kind != Point::breakpoint) p.value = watched(p);
}

bool Debugger::check_watches(const Slot* ran) {
    const bool flt = ran != nullptr && s_.program.statement(ran).flt;
    for (Point& p : points_) {
        if (p.kind == Point::breakpoint) continue;
        const uint64_t now = watched(p);
        if (now == p.value) continue;
        changes_.push_back(
            {p.number, point_where(p), value_text(p, p.value, flt), value_text(p, now, flt)});
        p.value = now;
        ++p.hits;
    }
    return !changes_.empty();
}

std::string Debugger::point_where(const Point& p) const {
    switch (p.kind) {
    case Point::breakpoint: {
        const Slot* slot = &s_.program.slots[p.index];
        return '@' + std::to_string(s_.program.address_of(slot)) + ", line " + line_of(slot);
    }
    case Point::reg: return 'r' + std::to_string(p.index);
    case Point::flt: return 'f' + std::to_string(p.index);
    case Point::memory: return '@' + std::to_string(p.index);
    }
    return "";
}

// A register operand: rN, fN, pc, sp, fp or ra, within the architecture's
// registers.
Reg Debugger::register_of(const std::string& word, const char* command) const {
    Reg reg;
    if (word == "pc" || word == "sp" || word == "fp" || word == "ra") {
        reg.kind = word == "pc"   ? Reg::pc
                   : word == "sp" ? Reg::sp
                   : word == "fp" ? Reg::fp
                                  : Reg::ra;
        return reg;
    }
    const char bank = word.empty() ? 0 : word[0];
    const unsigned int count = bank == 'r' ? s_.regs.gregs : bank == 'f' ? s_.regs.fregs : 0;
    const uint64_t n =
        number(std::string_view(word).substr(word.empty() ? 0 : 1)).value_or(UINT64_MAX);
    if (count == 0 || n == UINT64_MAX)
        refuse(std::string(command) + ": " + shown(word) +
               " is no register: rN, fN, pc, sp, fp or ra.");
    if (n >= count)
        refuse(std::string(command) + ": there is no " + word + ": the registers are r0 to r" +
               std::to_string(s_.regs.gregs - 1) + " and f0 to f" +
               std::to_string(s_.regs.fregs - 1) + '.');
    reg.kind = bank == 'r' ? Reg::r : Reg::f;
    reg.num = static_cast<uint32_t>(n);
    return reg;
}

std::string Debugger::register_text(const Registers& r, const Reg& reg) const {
    switch (reg.kind) {
    case Reg::r: return std::to_string(r.R(reg.num));
    case Reg::f: return shortest(r.F(reg.num));
    case Reg::pc: return '@' + std::to_string(r.pc);
    case Reg::sp: return std::to_string(r.sp);
    case Reg::fp: return std::to_string(r.fp);
    case Reg::ra: return std::to_string(r.ra);
    }
    return "";
}

// A memory address as the program writes one: @N, @REG or @OFFSET(REG); a
// word's, within memory.
size_t Debugger::address_of(const std::string& word, const char* command) const {
    const std::string what = std::string(command) + ": ";
    if (word.size() < 2 || word[0] != '@')
        refuse(what + "an address is written @N, @REG or @OFFSET(REG), as in @4000 or @-4(fp); " +
               "not " + shown(word) + '.');
    std::string_view text = std::string_view(word).substr(1);
    int64_t offset = 0;
    std::string base;
    const size_t paren = text.find('(');
    const bool digits = !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
    if (paren != std::string_view::npos) {
        if (text.back() != ')')
            refuse(what + shown(word) + " lacks its closing parenthesis, as in @-4(fp).");
        base = std::string(text.substr(paren + 1, text.size() - paren - 2));
        text = text.substr(0, paren);
    } else if (!digits) {
        base = std::string(text);
        text = "0";
    }
    const bool negative = !text.empty() && text[0] == '-';
    const std::optional<uint64_t> magnitude = number(text.substr(negative ? 1 : 0));
    if (!magnitude || *magnitude > static_cast<uint64_t>(INT64_MAX))
        refuse(what + shown(word) + " is no address: @N, @REG or @OFFSET(REG).");
    offset = negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
    int64_t address = offset;
    if (!base.empty()) {
        const Reg reg = register_of(base, command);
        const Registers& r = s_.regs;
        const int64_t value = reg.kind == Reg::r    ? r.R(reg.num)
                              : reg.kind == Reg::pc ? static_cast<int64_t>(r.pc)
                              : reg.kind == Reg::sp ? static_cast<int64_t>(r.sp)
                              : reg.kind == Reg::fp ? static_cast<int64_t>(r.fp)
                              : reg.kind == Reg::ra ? static_cast<int64_t>(r.ra)
                                                    : INT64_MIN;
        if (value == INT64_MIN || reg.kind == Reg::f)
            refuse(what + "an address's register is rN, pc, sp, fp or ra, not " + base + '.');
        if (__builtin_add_overflow(value, offset, &address))
            refuse(what + shown(word) + " is outside the memory.");
    }
    if (address < 0 || static_cast<uint64_t>(address) > memory_bytes - cell_bytes)
        refuse(what + '@' + std::to_string(address) + " is outside the memory (@0 to @" +
               std::to_string(memory_bytes - cell_bytes) + ").");
    if (address % static_cast<int64_t>(cell_bytes) != 0)
        refuse(what + '@' + std::to_string(address) +
               " is not the address of a word: words are at "
               "multiples of " +
               std::to_string(cell_bytes) + '.');
    return static_cast<size_t>(address);
}

void Debugger::break_(const Args& args) {
    if (args.size() > 1) refuse("break: one LINE or @ADDR, as in \"break 12\" or \"break @40\".");
    Program& program = s_.program;
    const Slot* slot = nullptr;
    if (args.empty()) {
        slot = state_ == State::stopped ? program.at(s_.regs.pc) : nullptr;
        if (slot == nullptr) refuse("break: no instruction is about to run; give a LINE or @ADDR.");
    } else if (args[0][0] == '@') {
        const size_t a = address_of(args[0], "break");
        slot = program.at(a);
        if (slot == nullptr) refuse("break: no instruction at @" + std::to_string(a) + '.');
    } else {
        const std::optional<uint64_t> line = number(args[0]);
        if (!line) refuse("break: " + shown(args[0]) + " is no LINE or @ADDR.");
        if (*line == 0 || *line > static_cast<uint64_t>(lines_.count()))
            refuse("break: line " + std::to_string(*line) + " is outside " + s_.input_name() +
                   " (" + plural(static_cast<uint64_t>(lines_.count()), "line") + ").");
        for (const Slot& s : std::span(program.slots).first(program.statements.size()))
            if (static_cast<uint64_t>(program.statement(&s).line) >= *line) {
                slot = &s;
                break;
            }
        if (slot == nullptr)
            refuse("break: no instruction at or after line " + std::to_string(*line) + '.');
    }
    const size_t index = program.index(slot);
    for (const Point& p : points_)
        if (p.kind == Point::breakpoint && p.index == index)
            say("Note: breakpoint " + std::to_string(p.number) + " is also set at @" +
                std::to_string(program.address_of(slot)) + '.');
    points_.push_back({next_point_++, Point::breakpoint, index, 0, 0});
    program.breakpoint(index, true);
    say("Breakpoint " + std::to_string(points_.back().number) + " at @" +
        std::to_string(program.address_of(slot)) + ": line " +
        std::to_string(program.statement(slot).line) + '.');
}

void Debugger::watch(const Args& args) {
    if (args.size() != 1)
        refuse("watch: one rN, fN or @ADDR, as in \"watch r3\" or \"watch @4000\".");
    Point p;
    if (args[0][0] == '@') {
        p.kind = Point::memory;
        p.index = address_of(args[0], "watch");
        if (s_.memory.in_text(p.index))
            refuse("watch: @" + std::to_string(p.index) +
                   " holds an instruction, which never changes.");
    } else {
        const Reg reg = register_of(args[0], "watch");
        if (!reg.bank()) refuse("watch: only rN, fN and memory words @ADDR can be watched.");
        p.kind = reg.kind == Reg::r ? Point::reg : Point::flt;
        p.index = reg.num;
    }
    p.number = next_point_++;
    p.value = watched(p);
    points_.push_back(p);
    say("Watch " + std::to_string(p.number) + ": " + point_where(p) + " = " +
        value_text(p, p.value, false));
}

void Debugger::delete_(const Args& args) {
    Program& program = s_.program;
    const auto remove = [&](size_t k) {
        const Point p = points_[k];
        points_.erase(points_.begin() + static_cast<ptrdiff_t>(k));
        if (p.kind != Point::breakpoint) return;
        const bool still = std::any_of(points_.begin(), points_.end(), [&](const Point& q) {
            return q.kind == Point::breakpoint && q.index == p.index;
        });
        if (!still) program.breakpoint(p.index, false);
    };
    if (args.empty()) {
        if (points_.empty()) refuse("delete: there are no breakpoints or watches.");
        while (!points_.empty())
            remove(points_.size() - 1);
        say("Deleted all breakpoints and watches.");
        return;
    }
    std::vector<int> numbers;
    for (const std::string& a : args) {
        const std::optional<uint64_t> n = number(a);
        const auto it = std::find_if(points_.begin(), points_.end(), [&](const Point& p) {
            return n && static_cast<uint64_t>(p.number) == *n;
        });
        if (!n) refuse("delete: " + shown(a) + " is no breakpoint or watch number.");
        if (it == points_.end())
            refuse("delete: no breakpoint or watch number " + std::to_string(*n) + '.');
        numbers.push_back(it->number);
    }
    for (const int number : numbers) {
        const auto it = std::find_if(points_.begin(), points_.end(),
                                     [&](const Point& p) { return p.number == number; });
        if (it == points_.end()) continue;  // named twice
        const bool breakpoint = it->kind == Point::breakpoint;
        remove(static_cast<size_t>(it - points_.begin()));
        say(std::string("Deleted ") + (breakpoint ? "breakpoint " : "watch ") +
            std::to_string(number) + '.');
    }
}

// ---------------------------------------------------------------------------
// Looking at the machine

void Debugger::info(const Args& args) {
    if (args.size() != 1)
        refuse("info: \"info breakpoints\" (info b) or \"info registers\" (info r).");
    if (is_prefix(args[0], "breakpoints") || is_prefix(args[0], "watches")) {
        if (points_.empty()) {
            say("No breakpoints or watches.");
            return;
        }
        std::string text = "Num  Type        Where";
        for (const Point& p : points_) {
            std::string num = std::to_string(p.number);
            num.resize(std::max<size_t>(num.size() + 1, 5), ' ');
            text += '\n' + num + (p.kind == Point::breakpoint ? "breakpoint  " : "watch       ") +
                    point_where(p);
            if (p.kind != Point::breakpoint) text += " = " + value_text(p, p.value, false);
            if (p.hits > 0) text += " (hit " + plural(p.hits, "time") + ')';
        }
        say(text);
    } else if (is_prefix(args[0], "registers")) {
        registers();
    } else {
        refuse("info: " + shown(args[0]) + " is neither breakpoints nor registers.");
    }
}

// Every register as "NAME = VALUE", four to a line, with a * before those
// that changed since the stop before.
void Debugger::registers() const {
    const Registers& r = s_.regs;
    std::vector<std::string> entries;
    const auto add = [&](const Reg& reg, bool changed) {
        static const char* const special[] = {"", "", "pc", "sp", "fp", "ra"};
        const std::string name = reg.bank()
                                     ? (reg.kind == Reg::r ? "r" : "f") + std::to_string(reg.num)
                                     : special[reg.kind];
        entries.push_back((changed ? "*" : " ") + name + " = " + register_text(r, reg));
    };
    for (uint32_t n = 0; n < r.gregs; ++n)
        add(Reg{Reg::r, n}, r.R(n) != before_.R(n));
    for (uint32_t n = 0; n < r.fregs; ++n)
        add(Reg{Reg::f, n}, r.cells[r.f(n)].bits != before_.cells[before_.f(n)].bits);
    add(Reg{Reg::pc, 0}, r.pc != before_.pc);
    add(Reg{Reg::sp, 0}, r.sp != before_.sp);
    add(Reg{Reg::fp, 0}, r.fp != before_.fp);
    add(Reg{Reg::ra, 0}, r.ra != before_.ra);
    size_t width = 0;
    for (const std::string& e : entries)
        width = std::max(width, e.size());
    // Rows of four: the general purpose registers, the floating point ones,
    // then the special ones.
    std::string text;
    const size_t groups[] = {r.gregs, r.fregs, 4};
    size_t i = 0;
    for (const size_t group : groups) {
        for (size_t k = 0; k < group; ++k, ++i) {
            std::string e = entries[i];
            const bool row_end = k % 4 == 3 || k + 1 == group;
            if (!row_end) e.resize(width + 2, ' ');
            text += e;
            if (row_end && i + 1 < entries.size()) text += '\n';
        }
    }
    say(text);
}

void Debugger::print(const Args& args) {
    if (args.size() != 1)
        refuse("print: one register: rN, fN, pc, sp, fp or ra, as in \"print r1\".");
    if (args[0][0] == '@') refuse("print: registers only; \"x " + args[0] + "\" shows memory.");
    const Reg reg = register_of(args[0], "print");
    say(args[0] + " = " + register_text(s_.regs, reg));
}

void Debugger::examine(const Args& args) {
    char format = 'd';
    std::optional<uint64_t> count;
    if (format_) {
        std::string_view f = *format_;
        size_t digits = 0;
        while (digits < f.size() && f[digits] >= '0' && f[digits] <= '9')
            ++digits;
        if (digits > 0) {
            count = number(f.substr(0, digits));
            if (!count || *count == 0) refuse("x: the count must be a whole number from 1 on.");
        }
        f.remove_prefix(digits);
        if (f == "f" || f == "c" || f == "d")
            format = f[0];
        else if (!f.empty() || digits == 0)
            refuse("x: the format is /f (floats) or /c (characters), as in \"x/f @4000 2\".");
    }
    if (args.size() > 2) refuse("x: an address and a count at most, as in \"x @4000 4\".");
    size_t address;
    if (args.empty()) {
        if (!x_next_) refuse("x: give an address, as in \"x @4000 4\".");
        if (*x_next_ >= memory_bytes)
            refuse("x: the memory ends at @" + std::to_string(memory_bytes) + '.');
        address = *x_next_;
        if (!format_) format = x_format_;
        if (!count) count = x_count_;
    } else {
        address = address_of(args[0], "x");
    }
    if (args.size() == 2) {
        if (count) refuse("x: the count is given twice.");
        count = number(args[1]);
        if (!count || *count == 0)
            refuse("x: the count must be a whole number from 1 on, not " + shown(args[1]) + '.');
    }
    const uint64_t n = count.value_or(1);
    const uint64_t room = (memory_bytes - address) / cell_bytes;
    const uint64_t shown_words = std::min(n, room);
    std::string text;
    for (uint64_t k = 0; k < shown_words; ++k) {
        const size_t a = address + k * cell_bytes;
        if (k % 4 == 0) text += (k ? "\n@" : "@") + std::to_string(a) + ':';
        text += '\t';
        const Cell& c = s_.memory.cells[a / cell_bytes];
        if (s_.memory.in_text(a)) {
            text += "<instruction>";
        } else if (format == 'f') {
            text += shortest(c.flt);
        } else if (format == 'c') {
            std::ostringstream os;
            for (const uint8_t byte : c.bytes)
                os << alphabetencoding::string(static_cast<char>(byte));
            text += os.str();
        } else {
            text += std::to_string(c.word);
        }
    }
    if (shown_words < n) text += "\n(the memory ends at @" + std::to_string(memory_bytes) + ')';
    say(text);
    x_next_ = address + shown_words * cell_bytes;
    x_format_ = format;
    x_count_ = n;
}

void Debugger::list(const Args& args) {
    if (args.size() > 1) refuse("list: one LINE at most, as in \"list 30\".");
    const int total = lines_.count();
    if (total == 0) refuse("list: " + s_.input_name() + " is empty.");
    int first;
    if (!args.empty()) {
        const std::optional<uint64_t> line = number(args[0]);
        if (!line) refuse("list: " + shown(args[0]) + " is no line number.");
        if (*line == 0 || *line > static_cast<uint64_t>(total))
            refuse("list: line " + std::to_string(*line) + " is outside " + s_.input_name() + " (" +
                   plural(static_cast<uint64_t>(total), "line") + ").");
        first = std::max(1, static_cast<int>(*line) - 5);
    } else if (list_next_ > 0) {
        if (list_next_ > total)
            refuse("list: that was the end of " + s_.input_name() + " (" +
                   plural(static_cast<uint64_t>(total), "line") + ").");
        first = list_next_;
    } else {
        const Slot* slot = s_.program.at(state_ == State::idle ? s_.program.begin : s_.regs.pc);
        if (slot == nullptr && !s_.program.statements.empty()) slot = &s_.program.slots[0];
        const int center = slot != nullptr ? s_.program.statement(slot).line : 1;
        first = std::max(1, center - 5);
    }
    const int last = std::min(total, first + 9);
    std::string text;
    for (int n = first; n <= last; ++n)
        text += (n > first ? "\n" : "") + std::to_string(n) + '\t' + std::string(lines_.line(n));
    say(text);
    list_next_ = last + 1;
}

void Debugger::where(const Args& args) {
    if (!args.empty()) refuse("where takes no arguments.");
    if (state_ == State::idle) refuse(not_running);
    if (state_ == State::ended) {
        say(end_message());
        return;
    }
    say("At @" + std::to_string(s_.regs.pc) + " in replication " +
        std::to_string(s_.replication()) + ", after " + plural(step_, "instruction") + ':');
    stop_line();
}

void Debugger::help(const Args& args) {
    if (args.size() > 1) refuse("help: one command at most, as in \"help step\".");
    if (args.empty()) {
        std::string text = "Commands (short forms in brackets):";
        for (const Command& c : commands()) {
            std::string usage = c.usage;
            if (*c.alias) usage += std::string(" [") + c.alias + ']';
            usage.resize(std::max<size_t>(usage.size() + 2, 32), ' ');
            text += "\n  " + usage + c.summary;
        }
        text +=
            "\nOn a terminal, an empty line repeats step, back, continue, list and x.\n"
            "\"help COMMAND\" tells more of one.";
        say(text);
        return;
    }
    const Command* c = find_command(args[0]);
    if (c == nullptr)
        refuse("help: there is no command " + shown(args[0]) + "; \"help\" lists them.");
    std::string text = std::string("Usage: ") + c->usage +
                       (*c->alias ? std::string(" (short form ") + c->alias + ")" : "") + '\n' +
                       c->details;
    text.pop_back();
    say(text);
}

void Debugger::quit(const Args& args) {
    if (!args.empty()) refuse("quit takes no arguments.");
    quit_ = true;
}

// ---------------------------------------------------------------------------

// Flushes the program's output first, so that on a terminal the two streams
// show in order; an open OUTPUT line stays open, and on a shared terminal
// the first thing said after it starts on a line of its own.
void Debugger::say(const std::string& text) const {
    std::fflush(out_stream());
    std::string line = text + '\n';
    if (o_.shared_terminal && stream_open_ && !separated_) line.insert(0, 1, '\n');
    separated_ = true;
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
}

}  // namespace tarvo

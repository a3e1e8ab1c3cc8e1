#include "debugger.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>

#include "alphabetencoding.hpp"

namespace tarvo {

// One command: its name, its short form, what it does, what it needs, what
// an empty line does after it, whether it takes a /FORMAT, the set of
// commands it came with, and its help.
//
// A prefix of names names the one command it begins; where it begins
// several, the one among them of the earliest set, so that a command added
// later never takes a prefix from one that was there before ("ba" stays
// back, not backtrace).
struct Debugger::Command {
    enum class Needs { nothing, run };  // run: a run started, even if it ended
    enum class Repeat {
        no,       // an empty line after it does nothing
        same,     // the command again, with its first argument
        goes_on,  // the bare command, which goes on where it stopped
    };
    const char* name;
    const char* alias;  // "" for none
    void (Debugger::*run)(const Args&);
    Needs needs;
    Repeat repeat;
    bool format;
    int set;  // 1: the first commands; 2: those that came with calls, conditions and going back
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

const char not_running[] = "The program is not being run.";
const char run_ended[] = "The run has ended: \"run\" starts it again, \"back\" steps back into it.";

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
               std::to_string(UINT64_MAX) + ", not " + quoted(args[0]) + '.');
    if (*n == 0) refuse(std::string(command) + ": the count must be at least 1.");
    return *n;
}

std::string plural(uint64_t n, const char* word) {
    return std::to_string(n) + ' ' + word + (n == 1 ? "" : "s");
}

bool is_prefix(std::string_view prefix, std::string_view word) {
    return !prefix.empty() && word.substr(0, prefix.size()) == prefix;
}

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
    "written; back says so when it steps back over an emit. When it steps back\n"
    "over the end of an OUTPUT line, the run writes the line it is in again from\n"
    "its start when it goes on, so that every line shows whole. It goes back at\n"
    "most to the start of the run, or as far as the history reaches (the last\n"
    "--debug-history instructions, 10,000,000 by default), and says so when it\n"
    "stops there.\n"
    "Examples: back, back 100\n";
const char next_help[] =
    "Executes N instructions, 1 when N is left out, and runs a call that one of\n"
    "them makes as one: to the instruction the call returns to. A call is a jump\n"
    "to a function or a label made with the address after the jump in ra (see\n"
    "tarvo(1)). Then shows the line about to run. A breakpoint, a watch, an error\n"
    "or the end stops it sooner. Before the first run, it starts one.\n"
    "Examples: next, n 5\n";
const char until_help[] =
    "Runs until the instruction of LINE (or of the next line that holds one) is\n"
    "reached in the current call, or the call returns. Without LINE, it is next,\n"
    "but one that does not go back in a loop: it runs on until an instruction\n"
    "after this one is reached in the current call, or the call returns.\n"
    "Examples: until, u, until 30\n";
const char finish_help[] =
    "Runs until the current call returns, then shows the line it returned to and\n"
    "r1 and f1, the registers that the common convention returns a value in.\n"
    "A breakpoint, a watch, an error or the end stops it sooner.\n";
const char reverse_next_help[] =
    "Undoes N instructions, 1 when N is left out, and a call that one of them\n"
    "returned from with it, back to the jump that made the call: next, going\n"
    "backwards.\n"
    "Examples: reverse-next, rn 3\n";
const char reverse_finish_help[] =
    "Goes back to the call of the current function: the run stands before the\n"
    "jump that called it.\n";
const char backtrace_help[] =
    "Lists the frames of the open calls, innermost first: frame 0 at the line\n"
    "about to run, each outer frame at the line of the call it is making, with\n"
    "the sp and fp at that call (the current ones for frame 0). A frame is named\n"
    "by the function or label that its call called; the outermost frame by the\n"
    "function whose function line comes before its line, else (top). With N,\n"
    "the N innermost frames.\n"
    "Examples: bt, backtrace 3\n";
const char reverse_continue_help[] =
    "Runs backwards to the last breakpoint or watch hit before the current point,\n"
    "where a run going forwards would have stopped, or to the start of the\n"
    "history when there is none. A breakpoint at the current point is not\n"
    "reported again. It replays the history from its snapshots, at most the\n"
    "instructions that --debug-history keeps and a few more; Ctrl-C stops it on\n"
    "a terminal.\n";
const char reverse_step_help[] =
    "The same as back, by gdb's name for it: each line holds one instruction, so\n"
    "a step back over a line and over an instruction are one.\n"
    "Examples: reverse-step, rsi 10\n";
const char break_help[] =
    "Stops the run before the instruction of source line LINE (or of the next\n"
    "line that holds one), before the instruction at address ADDR, or at every\n"
    "address that a function or label named NAME has. Without a location, before\n"
    "the instruction about to run. With \"if COND\", the breakpoint stops the run\n"
    "only where COND holds: one comparison of a register (rN, fN, pc, sp, fp, ra)\n"
    "or a memory word (@N, @OFFSET(REG)) with a number, decimal, 0x hexadecimal,\n"
    "or a float for fN, with ==, !=, <, <=, > or >=, in either order. Integers\n"
    "compare as signed words; a hexadecimal number of 8 digits or fewer is a word\n"
    "too (0xffffffd6 is -42).\n"
    "Examples: break 12, b @40, break fact, break 16 if r2 == 5, b 9 if @-4(fp) < 0\n";
const char condition_help[] =
    "Makes breakpoint N stop the run only where COND holds, written as for break;\n"
    "without COND, the breakpoint stops wherever the run reaches it.\n"
    "Examples: condition 1 r1 == 3, condition 1\n";
const char watch_help[] =
    "Stops the run after an instruction that changes a register (rN, fN, sp, fp\n"
    "or ra) or the memory word at ADDR, and shows that instruction, the old and\n"
    "the new value. The value is compared: a write of the same value does not\n"
    "stop, and on an architecture whose rN and fN share a register, a write to f3\n"
    "stops a watch on r3. A memory word is shown as a float when a float was\n"
    "stored. ADDR is written as in x. pc, which every instruction changes, is not\n"
    "watched: break stops at an instruction.\n"
    "Examples: watch r3, watch f0, watch sp, watch @4000, watch @-4(fp)\n";
const char delete_help[] =
    "Deletes the breakpoints and watches with the numbers given, or all of them.\n"
    "Examples: delete 2, delete 1 3, delete\n";
const char display_help[] =
    "Shows a register or memory word now and at every stop, numbered, as\n"
    "\"1: r1 = 5\", in the formats that print takes. The address of a memory word\n"
    "is read at each stop, so that @-4(fp) follows fp. A bare display shows them\n"
    "all.\n"
    "Examples: display r1, disp/x @-4(fp), display\n";
const char undisplay_help[] =
    "Removes the displays with the numbers given, or all of them.\n"
    "Examples: undisplay 2, undisplay\n";
const char info_help[] =
    "info breakpoints (info b): the breakpoints and watches, with their hits and\n"
    "conditions.\n"
    "info registers (info r): every register; a * marks those that changed since\n"
    "the stop before.\n"
    "info display: the displays.\n"
    "info frame: frame 0's line, the line of its call, sp, fp and ra, and the\n"
    "words of its frame from sp up: to fp, or 8 words when fp is not above sp,\n"
    "32 at most.\n";
const char print_help[] =
    "Prints a register (rN, fN, pc, sp, fp or ra) or a memory word (@N, @REG or\n"
    "@OFFSET(REG)). Integers are written in decimal, floats in the shortest form\n"
    "that reads back, pc as an address, and a memory word as what was last\n"
    "written there: an integer, a float or <instruction>. p/x writes an integer's\n"
    "32 bits in hexadecimal, and a float's or a special register's 64; p/d an\n"
    "integer in decimal; p/f a float, or a memory word read as one.\n"
    "Examples: print r1, p f0, p @-4(fp), p/x r1, p/x f0\n";
const char x_help[] =
    "Shows N memory words, 1 when N is left out, from ADDR on, each as what was\n"
    "last written there: an integer, a float, or <instruction> for the words of\n"
    "the program's instructions. x/d shows the words as integers, x/x in\n"
    "hexadecimal as p/x does, x/f as floats, x/c as their 4 bytes in the alphabet\n"
    "encoding; x/i shows N instructions as their source lines. ADDR is written as\n"
    "in the program: @N, @REG or @OFFSET(REG). A bare x goes on after the last\n"
    "word shown.\n"
    "Examples: x @4000 4, x/f @sp 2, x/x @-8(fp) 2, x/i @16 3, x\n";
const char list_help[] =
    "Lists ten lines of the source around LINE, or around the line about to run,\n"
    "which => marks. A bare list goes on after the lines it listed last.\n"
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
    using N = Command::Needs;
    using R = Command::Repeat;
    static constexpr Command table[] = {
        {"run", "r", &Debugger::run, N::nothing, R::no, false, 1, "run",
         "start the run from a fresh state", run_help},
        {"continue", "c", &Debugger::continue_, N::nothing, R::same, false, 1, "continue",
         "run until a breakpoint, a watch, an error or the end", continue_help},
        {"step", "s", &Debugger::step_command, N::nothing, R::same, false, 1, "step [N]",
         "execute N instructions (1)", step_help},
        {"next", "n", &Debugger::next, N::nothing, R::same, false, 2, "next [N]",
         "execute N instructions, a call as one (1)", next_help},
        {"until", "u", &Debugger::until, N::run, R::same, false, 2, "until [LINE]",
         "run to LINE, or past this line, in this call", until_help},
        {"finish", "fin", &Debugger::finish, N::run, R::same, false, 2, "finish",
         "run until the current call returns", finish_help},
        {"back", "", &Debugger::back, N::run, R::same, false, 1, "back [N]",
         "undo the last N instructions (1)", back_help},
        {"reverse-continue", "rc", &Debugger::reverse_continue, N::run, R::same, false, 2,
         "reverse-continue", "run backwards to the last breakpoint or watch hit",
         reverse_continue_help},
        {"reverse-next", "rn", &Debugger::reverse_next, N::run, R::same, false, 2,
         "reverse-next [N]", "undo N instructions, a call as one (1)", reverse_next_help},
        {"reverse-finish", "", &Debugger::reverse_finish, N::run, R::same, false, 2,
         "reverse-finish", "go back to the call of the current function", reverse_finish_help},
        {"reverse-step", "rs", &Debugger::back, N::run, R::same, false, 2, "reverse-step [N]",
         "the same as back", reverse_step_help},
        {"reverse-stepi", "rsi", &Debugger::back, N::run, R::same, false, 2, "reverse-stepi [N]",
         "the same as back", reverse_step_help},
        {"break", "b", &Debugger::break_, N::nothing, R::no, false, 1, "break LOCATION [if COND]",
         "stop before a line, an address or a function", break_help},
        {"condition", "", &Debugger::condition, N::nothing, R::no, false, 2, "condition N [COND]",
         "stop at breakpoint N only where COND holds", condition_help},
        {"watch", "", &Debugger::watch, N::nothing, R::no, false, 1, "watch REG|@ADDR",
         "stop after an instruction that changes the value", watch_help},
        {"delete", "", &Debugger::delete_, N::nothing, R::no, false, 1, "delete [N...]",
         "delete breakpoints and watches (all without N)", delete_help},
        {"display", "disp", &Debugger::display, N::nothing, R::no, true, 2, "display[/F] [EXPR]",
         "show a register or memory word at every stop", display_help},
        {"undisplay", "", &Debugger::undisplay, N::nothing, R::no, false, 2, "undisplay [N...]",
         "remove displays (all without N)", undisplay_help},
        {"info", "", &Debugger::info, N::nothing, R::no, false, 1, "info b|r|display|frame",
         "breakpoints, registers, displays or frame 0", info_help},
        {"backtrace", "bt", &Debugger::backtrace, N::run, R::no, false, 2, "backtrace [N]",
         "the frames of the open calls, innermost first", backtrace_help},
        {"print", "p", &Debugger::print, N::nothing, R::no, true, 1, "print[/F] EXPR",
         "print a register or memory word (/x, /d, /f)", print_help},
        {"x", "", &Debugger::examine, N::nothing, R::goes_on, true, 1, "x[/F] @ADDR [N]",
         "N memory words or instructions from ADDR", x_help},
        {"list", "l", &Debugger::list, N::nothing, R::goes_on, false, 1, "list [LINE]",
         "the source around a line", list_help},
        {"where", "", &Debugger::where, N::run, R::no, false, 1, "where",
         "line, address and replication", where_help},
        {"help", "", &Debugger::help, N::nothing, R::no, false, 1, "help [COMMAND]",
         "this list, or more of one command", help_help},
        {"quit", "q", &Debugger::quit, N::nothing, R::no, false, 1, "quit",
         "end tarvo with the last run's status", quit_help},
    };
    return table;
}

// The command a word names: its name, its short form, or a prefix (see
// Command); null for none.
const Debugger::Command* Debugger::find_command(const std::string& word) {
    for (const Command& c : commands())
        if (word == c.name || (*c.alias != '\0' && word == c.alias)) return &c;
    int earliest = INT32_MAX;
    for (const Command& c : commands())
        if (is_prefix(word, c.name)) earliest = std::min(earliest, c.set);
    const Command* found = nullptr;
    std::string all;
    int n = 0;
    for (const Command& c : commands()) {
        if (!is_prefix(word, c.name) || c.set != earliest) continue;
        found = &c;
        all += (n++ ? ", " : "") + std::string(c.name);
    }
    if (n > 1) refuse("Ambiguous command " + quoted(word) + ": " + all + '.');
    return found;
}

std::vector<std::string> Debugger::command_names() {
    std::vector<std::string> names;
    for (const Command& c : commands())
        names.emplace_back(c.name);
    return names;
}

namespace {

// "a, b and c".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Text broken into lines of at most 79 characters, at blanks.
std::string wrapped(const std::string& text) {
    std::string out;
    size_t line = 0;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (line > 0 && line + 1 + word.size() > 79) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
    }
    return out;
}

// What an empty line does on a terminal, from the table.
std::string repeats(std::span<const Debugger::Command> table) {
    std::vector<std::string> same, goes_on;
    for (const Debugger::Command& c : table) {
        if (c.repeat == Debugger::Command::Repeat::same) same.emplace_back(c.name);
        if (c.repeat == Debugger::Command::Repeat::goes_on) goes_on.emplace_back(c.name);
    }
    return wrapped("On a terminal, an empty line repeats " + listed(same) + ", and " +
                   listed(goes_on) + " go on where they stopped.");
}

// "only x does", "only print and x do": the commands that take a /FORMAT.
std::string format_takers(std::span<const Debugger::Command> table) {
    std::vector<std::string> names;
    for (const Debugger::Command& c : table)
        if (c.format) names.emplace_back(c.name);
    return "only " + listed(names) + (names.size() == 1 ? " does" : " do");
}

}  // namespace

Debugger::Debugger(Session& session, DebugOptions options)
    : s_(session),
      o_(std::move(options)),
      control_(session, o_),
      lines_(session.source),
      before_(session.regs),
      err_(session.err()) {}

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
        if (c == nullptr) refuse("Undefined command: " + quoted(word) + ". Try \"help\".");
        if (format_ && !c->format)
            refuse(std::string(c->name) + " takes no /FORMAT; " + format_takers(commands()) + '.');
        if (c->needs == Command::Needs::run && control_.phase() == RunControl::Phase::idle)
            refuse(not_running);
        repeat_.clear();
        command_ = c;
        (this->*c->run)(args);
        switch (c->repeat) {
        case Command::Repeat::no: break;
        case Command::Repeat::same:
            repeat_ = std::string(c->name) + (args.empty() ? "" : ' ' + args[0]);
            break;
        case Command::Repeat::goes_on: repeat_ = c->name; break;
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
    if (stopped()) run_on(UINT64_MAX);
}

void Debugger::continue_(const Args& args) {
    if (!args.empty()) refuse("continue takes no arguments.");
    go(UINT64_MAX);
}

void Debugger::step_command(const Args& args) { go(count_of(args, "step")); }

// Runs on from the stop, or starts the run first, for at most n
// instructions.
void Debugger::go(uint64_t n) {
    if (ready()) run_on(n);
}

// A command that moves the run forward may: the run is stopped, or it
// starts one first, which may end at once.
bool Debugger::ready() {
    if (control_.phase() == RunControl::Phase::ended) refuse(run_ended);
    if (stopped()) {
        new_stop();
        return true;
    }
    start();
    return stopped();
}

// Runs one step of next: one instruction, and the call it makes, if any,
// to its return. A replication that starts ends the step, and is said.
RunControl::Stop Debugger::next_once() {
    using Stop = RunControl::Stop;
    const size_t depth = control_.depth();
    Stop why = control_.run_for(1);
    if (why == Stop::count && control_.depth() > depth) {
        // A breakpoint on the first instruction of the call stops it.
        control_.stopped_here(false);
        why = control_.run_until_depth(depth);
    }
    if (why == Stop::replication) replication_started();
    return why;
}

void Debugger::next(const Args& args) {
    using Stop = RunControl::Stop;
    const uint64_t n = count_of(args, "next");
    if (!ready()) return;
    Stop why = Stop::count;
    for (uint64_t k = 0; k < n; ++k) {
        why = next_once();
        if (why != Stop::count && why != Stop::returned && why != Stop::replication) break;
    }
    report(why, "");
}

// The calls that finish, reverse-finish, backtrace and info frame need.
void Debugger::need_calls() const {
    if (!control_.calls_known())
        refuse("no calls known: the program makes none that tarvo can see (see tarvo(1))");
}

void Debugger::until(const Args& args) {
    using Stop = RunControl::Stop;
    if (args.size() > 1) refuse("until: one LINE at most, as in \"until 30\".");
    std::vector<const Slot*> to;
    if (!args.empty()) to = slots_of(args[0]);
    if (!ready()) return;
    const Program& program = s_.program;
    const size_t depth = control_.depth();
    std::vector<size_t> slots;
    Stop why;
    if (!to.empty()) {
        for (const Slot* slot : to)
            slots.push_back(program.index(slot));
        why = control_.run_to(slots, depth);
    } else {
        // A step of next, then, if it went back, on to an instruction after
        // this one, up to the next function's entry.
        const uint64_t from = s_.regs.pc;
        why = next_once();
        if ((why == Stop::count || why == Stop::returned) && control_.depth() == depth &&
            s_.regs.pc <= from) {
            const Slot* here = program.at(from);
            size_t end = program.statements.size();
            for (const Name& n : program.names)
                if (n.function && n.address > from && program.at(n.address) != nullptr)
                    end = std::min(end, program.index(program.at(n.address)));
            for (size_t i = program.index(here) + 1; i < end; ++i)
                slots.push_back(i);
            why = control_.run_to(slots, depth);
        }
    }
    if (why == Stop::replication) replication_started();
    report(why, "");
}

void Debugger::finish(const Args& args) {
    using Stop = RunControl::Stop;
    if (!args.empty()) refuse("finish takes no arguments.");
    if (control_.phase() == RunControl::Phase::ended) refuse(run_ended);
    need_calls();
    const std::vector<RunState::Call> calls = control_.calls();
    if (calls.empty()) refuse("finish: not in a call");
    new_stop();
    say("Run till exit from " + calls[0].function + " (called at line " +
        std::to_string(calls[0].line) + ')');
    const Stop why = control_.run_until_depth(calls.size() - 1);
    if (why == Stop::replication) replication_started();
    if (why != Stop::returned) {
        report(why, "");
        return;
    }
    // The value, where the common convention returns it.
    std::string value;
    for (const char* name : {"r1", "f1"}) {
        const Reg reg{name[0] == 'r' ? Reg::r : Reg::f, 1};
        if ((reg.kind == Reg::r ? s_.regs.gregs : s_.regs.fregs) < 2) continue;
        value += (value.empty() ? "" : "   ") + std::string(name) + " = " +
                 control_.register_state(reg).value.text;
    }
    report(why, "", value);
}

// A command moves the run: the registers as they are now are those of the
// stop before, and the lines that list goes on from are forgotten.
void Debugger::new_stop() {
    before_ = s_.regs;
    list_next_ = 0;
}

void Debugger::start() {
    control_.end_stream_line();  // which an abandoned run left open
    say("Starting " + s_.input_name() + " (seed " + std::to_string(s_.settings.seed) + ").");
    control_.start();
    new_stop();
    if (!stopped()) ended();
}

// Runs on for n instructions at most, crossing replications, and says why
// the run stopped.
void Debugger::run_on(uint64_t n) {
    using Stop = RunControl::Stop;
    const uint64_t target = control_.step() + std::min(n, UINT64_MAX - control_.step());
    Stop why;
    for (;;) {
        why = control_.run_for(target - control_.step());
        if (why != Stop::replication) break;
        replication_started();
        if (control_.step() >= target) {
            why = Stop::count;
            break;
        }
    }
    report(why, "");
}

// Says why the run stopped, and shows the line about to run and the
// displays; `going` follows the first line of a stop going back.
void Debugger::report(RunControl::Stop why, const char* going, const std::string& after) {
    using Stop = RunControl::Stop;
    switch (why) {
    case Stop::ended: ended(); return;
    case Stop::replication:
    case Stop::returned:
    case Stop::reached:
    case Stop::count: break;
    case Stop::history_start: {
        const uint64_t low = control_.low();
        say(low == 0 ? "No earlier stop in the history: at the start of replication 1"
                     : "No earlier stop in the history: at its start, in replication " +
                           std::to_string(s_.replication()) + " (it holds the last " +
                           plural(control_.history(), "instruction") + ')');
        break;
    }
    case Stop::interrupted: say("Interrupted."); break;
    case Stop::breakpoint:
        if (!control_.condition_problem().empty())
            say(control_.condition_problem() + going);
        else
            say("Breakpoint " + std::to_string(control_.hit()) + ", @" +
                std::to_string(s_.regs.pc) + going);
        break;
    case Stop::watch:
        for (const RunControl::Change& c : control_.changes()) {
            const auto& points = control_.points();
            const Point& p = *std::find_if(points.begin(), points.end(),
                                           [&](const Point& q) { return q.number == c.number; });
            const bool flt = s_.program.statement(c.writer).flt;
            say("Watch " + std::to_string(c.number) + ": " + point_where(p) + ", changed by line " +
                line_of(c.writer) + going + "\nOld value = " + value_text(p, c.before, flt) +
                "\nNew value = " + value_text(p, c.after, flt));
        }
        break;
    }
    stop_line();
    if (!after.empty()) say(after);
    for (size_t i = 0; i < displays_.size(); ++i)
        show_display(i);
}

// The run ended: by an error, shown as a normal run shows it with the line
// that raised it, or by its last return.
void Debugger::ended() {
    if (const std::optional<Error>& e = control_.error()) {
        const std::string text = e->printed(s_.input_name(), o_.input_argument);
        say(text.substr(0, text.size() - 1));
        if (e->raised_by_instruction()) {
            for (const Slot& slot : std::span(s_.program.slots).first(s_.program.statements.size()))
                if (s_.program.statement(&slot).line == e->report_line()) {
                    say(line_of(&slot));
                    break;
                }
        } else if (s_.program.at(s_.regs.pc) == nullptr) {
            say('@' + std::to_string(s_.regs.pc) + ": no instruction");
        }
    }
    say(end_message());
}

std::string Debugger::end_message() const {
    return "The run ended with status " + std::to_string(control_.status()) + " after " +
           plural(control_.step(), "instruction") + " in " +
           plural(s_.replication(), "replication") + '.';
}

void Debugger::replication_started() const {
    say("Replication " + std::to_string(s_.replication()) + " of " +
        std::to_string(s_.settings.replications) + '.');
}

void Debugger::stop_line() const {
    const Slot* slot = s_.program.at(s_.regs.pc);
    say(slot != nullptr ? line_of(slot) : '@' + std::to_string(s_.regs.pc) + ": no instruction");
}

std::string Debugger::line_of(const Slot* slot) const {
    return std::to_string(s_.program.statement(slot).line) + ": " + source_text(s_, lines_, slot);
}

// ---------------------------------------------------------------------------
// back

// How far back the history lets a command go from here: refused when it is
// nothing.
uint64_t Debugger::room_back() const {
    const std::string name = command_->name;
    const uint64_t step = control_.step(), history = control_.history();
    if (history == 0) refuse(name + ": no history is kept (--debug-history 0).");
    if (step == 0) refuse(name + ": this is the start of the run; there is nothing to undo.");
    if (step <= control_.low())
        refuse(name + ": the history holds the last " + plural(history, "instruction") +
               ", and they are all undone.");
    return step - control_.low();
}

void Debugger::back(const Args& args) {
    const uint64_t n = count_of(args, command_->name);
    const uint64_t room = room_back();
    const uint64_t step = control_.step(), history = control_.history(), low = control_.low();
    const uint64_t target = step - std::min(n, room);
    std::string note;
    if (n > room) {
        note = low == 0 ? "Only " + plural(step, "instruction") +
                              " had run: back at the start of the run."
                        : "The history holds the last " + plural(history, "instruction") +
                              ": back " + std::to_string(room) + '.';
    }
    new_stop();
    const RunControl::Back b = control_.back_to(target);
    if (!stopped()) {
        ended();  // the replay met an error
        return;
    }
    if (!b.reached) {
        say("Interrupted: back stopped " + plural(control_.step() - target, "instruction") +
            " short of where it was going.");
    } else if (!note.empty()) {
        say(note);
    }
    undone(b);
    report(RunControl::Stop::count, "");
}

// What going back undid of the output: emits, and line ends, after which the
// run writes the line it is in again from its start when it goes on.
void Debugger::undone(const RunControl::Back& b) {
    const std::string ends = b.line_ends == 1
                                 ? "the end of an OUTPUT line"
                                 : "the ends of " + std::to_string(b.line_ends) + " OUTPUT lines";
    const std::string again = b.line_ends == 1
                                  ? "the line will be written again from its start."
                                  : "the lines will be written again from their start.";
    if (b.emits > 0 && b.line_ends > 0)
        say("Stepped back over " + plural(b.emits, "emit") + " and " + ends + ": " + again);
    else if (b.emits > 0)
        say("Stepped back over " + plural(b.emits, "emit") +
            ": OUTPUT already written stays written.");
    else if (b.line_ends > 0)
        say("Stepped back over " + ends + ": " + again);
}

void Debugger::reverse_finish(const Args& args) {
    if (!args.empty()) refuse("reverse-finish takes no arguments.");
    need_calls();
    const std::vector<RunState::Call> calls = control_.calls();
    if (calls.empty()) refuse("reverse-finish: not in a call");
    room_back();
    const RunState::Call& call = calls[0];
    if (call.step < control_.low())
        refuse("reverse-finish: the call of " + call.function + " at line " +
               std::to_string(call.line) + " is before the start of the history, which holds " +
               "the last " + plural(control_.history(), "instruction") + '.');
    new_stop();
    say("Run back to call of " + call.function + " (called at line " + std::to_string(call.line) +
        ')');
    const RunControl::Back b = control_.back_to(call.step);
    if (!stopped()) {
        ended();  // the replay met an error
        return;
    }
    if (!b.reached)
        say("Interrupted: reverse-finish stopped " +
            plural(control_.step() - call.step, "instruction") + " short of the call.");
    undone(b);
    report(RunControl::Stop::count, "");
}

void Debugger::reverse_next(const Args& args) {
    const uint64_t n = count_of(args, command_->name);
    room_back();
    new_stop();
    RunControl::Back all;
    for (uint64_t k = 0; k < n && control_.step() > control_.low(); ++k) {
        // An instruction back, and when that was a return, back to its call.
        const size_t depth = control_.depth();
        RunControl::Back b = control_.back_to(control_.step() - 1);
        if (stopped() && b.reached && control_.depth() > depth) {
            const std::vector<RunState::Call> calls = control_.calls();
            const uint64_t call = calls[calls.size() - depth - 1].step;
            if (call >= control_.low()) {
                const RunControl::Back more = control_.back_to(call);
                b.reached = more.reached;
                b.emits += more.emits;
                b.line_ends += more.line_ends;
            }
        }
        all.emits += b.emits;
        all.line_ends += b.line_ends;
        if (!stopped()) {
            ended();  // the replay met an error
            return;
        }
        if (!b.reached) {
            say("Interrupted.");
            break;
        }
    }
    undone(all);
    report(RunControl::Stop::count, "");
}

void Debugger::reverse_continue(const Args& args) {
    if (!args.empty()) refuse(std::string(command_->name) + " takes no arguments.");
    room_back();
    new_stop();
    RunControl::Back b;
    const RunControl::Stop why = control_.reverse_continue(b);
    if (why == RunControl::Stop::ended) {
        ended();  // the replay met an error
        return;
    }
    undone(b);
    report(why, " (going back)");
}

// ---------------------------------------------------------------------------
// Breakpoints and watches

std::string Debugger::value_text(const Point& p, uint64_t bits, bool flt) const {
    Cell c;
    c.bits = bits;
    switch (p.kind) {
    case Point::flt: return float_text(c.flt);
    case Point::memory:
        if (flt) return float_text(c.flt);
        [[fallthrough]];
    case Point::reg: return integer_text(static_cast<int32_t>(static_cast<uint32_t>(bits)));
    case Point::sp:
    case Point::fp:
    case Point::ra: return std::to_string(bits);
    case Point::breakpoint: break;
    }
    return "";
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
    case Point::sp: return "sp";
    case Point::fp: return "fp";
    case Point::ra: return "ra";
    }
    return "";
}

// The operands, whose problems the command names.
Reg Debugger::register_of(const std::string& word) const {
    try {
        return parse_register(word, s_.regs);
    } catch (const BadExpression& e) {
        refuse(std::string(command_->name) + ": " + e.text);
    }
}

Expression Debugger::expression_of(const std::string& word) const {
    try {
        return parse_expression(word, s_.regs);
    } catch (const BadExpression& e) {
        refuse(std::string(command_->name) + ": " + e.text);
    }
}

// A memory word's address as the registers give it now.
size_t Debugger::address_of(const std::string& word) const {
    Expression e;
    try {
        e = parse_address(word, s_.regs);
    } catch (const BadExpression& b) {
        refuse(std::string(command_->name) + ": " + b.text);
    }
    const Located at = locate(e, s_.regs);
    if (at.problem != Located::Problem::none)
        refuse(std::string(command_->name) + ": " + problem_text(e, at));
    return static_cast<size_t>(at.address);
}

Condition Debugger::condition_of(const Args& words) const {
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + w;
    try {
        return parse_condition(text, s_.regs);
    } catch (const BadExpression& e) {
        refuse(std::string(command_->name) + ": " + e.text);
    }
}

// The instructions that a location names: the one of a source line (or
// of the next line that holds one), of an address, or every one that a
// function or label of a name has.
std::vector<const Slot*> Debugger::slots_of(const std::string& location) const {
    const Program& program = s_.program;
    const std::string what = std::string(command_->name) + ": ";
    const std::span<const Slot> slots(program.slots.data(), program.statements.size());
    if (location[0] == '@') {
        const size_t a = address_of(location);
        const Slot* slot = program.at(a);
        if (slot == nullptr) refuse(what + "no instruction at @" + std::to_string(a) + '.');
        return {slot};
    }
    if (location[0] >= '0' && location[0] <= '9') {
        const std::optional<uint64_t> line = number(location);
        if (!line) refuse(what + quoted(location) + " is no LINE, @ADDR or NAME.");
        if (*line == 0 || *line > static_cast<uint64_t>(lines_.count()))
            refuse(what + "line " + std::to_string(*line) + " is outside " + s_.input_name() +
                   " (" + plural(static_cast<uint64_t>(lines_.count()), "line") + ").");
        for (const Slot& slot : slots)
            if (static_cast<uint64_t>(program.statement(&slot).line) >= *line) return {&slot};
        refuse(what + "no instruction at or after line " + std::to_string(*line) + '.');
    }
    const std::vector<size_t> addresses = program.addresses_of(location);
    if (addresses.empty()) {
        const bool named = std::any_of(program.names.begin(), program.names.end(),
                                       [&](const Name& n) { return n.name == location; });
        if (!named) refuse(what + "no function or label is named " + quoted(location) + '.');
        refuse(what + location + " names no instruction.");
    }
    std::vector<const Slot*> found;
    for (const size_t a : addresses)
        found.push_back(program.at(a));
    return found;
}

void Debugger::break_(const Args& args) {
    const auto if_at = std::find(args.begin(), args.end(), "if");
    const Args where(args.begin(), if_at);
    if (where.size() > 1)
        refuse(
            "break: one LINE, @ADDR or NAME, as in \"break 12\" or \"break fact\"; "
            "a condition follows \"if\".");
    std::optional<Condition> condition;
    if (if_at != args.end()) {
        if (if_at + 1 == args.end())
            refuse("break: \"if\" needs a condition, as in \"break 16 if r2 == 5\".");
        condition = condition_of(Args(if_at + 1, args.end()));
    }
    Program& program = s_.program;
    std::vector<const Slot*> slots;
    if (where.empty()) {
        const Slot* slot = stopped() ? program.at(s_.regs.pc) : nullptr;
        if (slot == nullptr)
            refuse("break: no instruction is about to run; give a LINE, @ADDR or NAME.");
        slots.push_back(slot);
    } else {
        slots = slots_of(where[0]);
    }
    for (const Slot* slot : slots) {
        const size_t index = program.index(slot);
        for (const Point& p : control_.points())
            if (p.kind == Point::breakpoint && p.index == index)
                say("Note: breakpoint " + std::to_string(p.number) + " is also set at @" +
                    std::to_string(program.address_of(slot)) + '.');
        const Point& p = control_.add_breakpoint(index, condition);
        say("Breakpoint " + std::to_string(p.number) + " at @" +
            std::to_string(program.address_of(slot)) + ": line " +
            std::to_string(program.statement(slot).line) + '.');
    }
}

void Debugger::condition(const Args& args) {
    if (args.empty())
        refuse(
            "condition: give a breakpoint number, and a condition to set one, as in "
            "\"condition 1 r2 == 5\".");
    const std::optional<uint64_t> n = number(args[0]);
    if (!n) refuse("condition: " + quoted(args[0]) + " is no breakpoint number.");
    const auto& points = control_.points();
    const auto it = std::find_if(points.begin(), points.end(), [&](const Point& p) {
        return static_cast<uint64_t>(p.number) == *n;
    });
    if (it == points.end()) refuse("condition: no breakpoint number " + std::to_string(*n) + '.');
    if (it->kind != Point::breakpoint)
        refuse("condition: " + std::to_string(*n) + " is a watch; conditions are for breakpoints.");
    const int number = it->number;
    if (args.size() == 1) {
        control_.condition(number, std::nullopt);
        say("Breakpoint " + std::to_string(number) + " now unconditional.");
        return;
    }
    control_.condition(number, condition_of(Args(args.begin() + 1, args.end())));
}

void Debugger::watch(const Args& args) {
    if (args.size() != 1)
        refuse("watch: one rN, fN, sp, fp, ra or @ADDR, as in \"watch r3\" or \"watch @4000\".");
    Point::Kind kind = Point::memory;
    size_t index = 0;
    if (args[0][0] == '@') {
        kind = Point::memory;
        index = address_of(args[0]);
        if (s_.memory.in_text(index))
            refuse("watch: @" + std::to_string(index) +
                   " holds an instruction, which never changes.");
    } else {
        const Reg reg = register_of(args[0]);
        switch (reg.kind) {
        case Reg::r: kind = Point::reg; break;
        case Reg::f: kind = Point::flt; break;
        case Reg::sp: kind = Point::sp; break;
        case Reg::fp: kind = Point::fp; break;
        case Reg::ra: kind = Point::ra; break;
        case Reg::pc:
            refuse(
                "watch: pc changes with every instruction and cannot be watched; "
                "\"break\" stops before an instruction.");
        }
        index = reg.num;
    }
    const Point& p = control_.add_watch(kind, index);
    say("Watch " + std::to_string(p.number) + ": " + point_where(p) + " = " +
        value_text(p, p.value, false));
}

void Debugger::delete_(const Args& args) {
    const std::vector<Point>& points = control_.points();
    if (args.empty()) {
        if (points.empty()) refuse("delete: there are no breakpoints or watches.");
        while (!points.empty())
            control_.remove(points.back().number);
        say("Deleted all breakpoints and watches.");
        return;
    }
    std::vector<int> numbers;
    for (const std::string& a : args) {
        const std::optional<uint64_t> n = number(a);
        const auto it = std::find_if(points.begin(), points.end(), [&](const Point& p) {
            return n && static_cast<uint64_t>(p.number) == *n;
        });
        if (!n) refuse("delete: " + quoted(a) + " is no breakpoint or watch number.");
        if (it == points.end())
            refuse("delete: no breakpoint or watch number " + std::to_string(*n) + '.');
        numbers.push_back(it->number);
    }
    for (const int number : numbers) {
        const auto it = std::find_if(points.begin(), points.end(),
                                     [&](const Point& p) { return p.number == number; });
        if (it == points.end()) continue;  // named twice
        const bool breakpoint = it->kind == Point::breakpoint;
        control_.remove(number);
        say(std::string("Deleted ") + (breakpoint ? "breakpoint " : "watch ") +
            std::to_string(number) + '.');
    }
}

// ---------------------------------------------------------------------------
// Looking at the machine

void Debugger::info(const Args& args) {
    if (args.size() != 1)
        refuse(
            "info: \"info breakpoints\" (info b), \"info registers\" (info r), "
            "\"info display\" or \"info frame\".");
    if (is_prefix(args[0], "breakpoints") || is_prefix(args[0], "watches")) {
        if (control_.points().empty()) {
            say("No breakpoints or watches.");
            return;
        }
        std::string text = "Num  Type        Where";
        for (const Point& p : control_.points()) {
            std::string num = std::to_string(p.number);
            num.resize(std::max<size_t>(num.size() + 1, 5), ' ');
            text += '\n' + num + (p.kind == Point::breakpoint ? "breakpoint  " : "watch       ") +
                    point_where(p);
            if (p.kind != Point::breakpoint) text += " = " + value_text(p, p.value, false);
            if (p.hits > 0) text += " (hit " + plural(p.hits, "time") + ')';
            if (p.condition) text += "\n     stop only if " + p.condition->text;
        }
        say(text);
    } else if (is_prefix(args[0], "registers")) {
        registers();
    } else if (is_prefix(args[0], "frame")) {
        frame();
    } else if (is_prefix(args[0], "display")) {
        if (displays_.empty()) {
            say("No displays.");
            return;
        }
        std::string text = "Displays:";
        for (const Display& d : displays_)
            text += '\n' + std::to_string(d.number) + ": " + d.shown;
        say(text);
    } else {
        refuse("info: " + quoted(args[0]) +
               " is none of breakpoints, registers, display and frame.");
    }
}

// Every register as "NAME = VALUE", four to a line, with a * before those
// that changed since the stop before.
void Debugger::registers() const {
    const Registers& r = s_.regs;
    std::vector<std::string> entries;
    const auto add = [&](const Reg& reg, bool changed) {
        const RunState::Register shown = control_.register_state(reg);
        entries.push_back((changed ? "*" : " ") + shown.name + " = " + shown.value.text);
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

// The /FORMAT of print or display: one of the letters `formats` allows.
Format Debugger::format_of(const char* formats) const {
    if (!format_) return Format::natural;
    const std::string& f = *format_;
    if (f.size() == 1 && std::strchr(formats, f[0]) != nullptr) {
        switch (f[0]) {
        case 'x': return Format::hex;
        case 'd': return Format::decimal;
        case 'f': return Format::flt;
        default: break;
        }
    }
    refuse(std::string(command_->name) + ": the format is /x, /d or /f, as in \"" + command_->name +
           "/x r1\"; not " + quoted('/' + f) + '.');
}

// What an expression holds now, in a format.
std::string Debugger::held_text(const Expression& e, Format format) const {
    uint64_t address = 0;
    if (e.kind == Expression::Kind::memory) {
        const Located at = locate(e, s_.regs);
        if (at.problem != Located::Problem::none) return '<' + problem_text(e, at, true) + '>';
        address = static_cast<uint64_t>(at.address);
    }
    const Held h = held(s_, e, address, format);
    return h.refused.empty() ? h.text : '<' + h.refused + '>';
}

// The run may be looked at as it stands in a call: stopped, or ended by an
// error.
void Debugger::need_frames() const {
    if (control_.phase() == RunControl::Phase::idle) refuse(not_running);
    if (control_.phase() == RunControl::Phase::ended && !control_.error()) refuse(run_ended);
    need_calls();
}

void Debugger::backtrace(const Args& args) {
    need_frames();
    const std::vector<RunState::Frame> frames = control_.frames();
    const uint64_t n = args.empty() ? frames.size() : count_of(args, command_->name);
    std::string text;
    for (size_t k = 0; k < frames.size() && k < n; ++k) {
        const RunState::Frame& f = frames[k];
        std::string number = '#' + std::to_string(k);
        number.resize(std::max<size_t>(number.size(), 3), ' ');
        text += (k ? "\n" : "") + number + ' ' + f.function + " at " +
                (f.line != 0 ? "line " + std::to_string(f.line) : address_text(f.address)) +
                ", sp " + std::to_string(f.sp) + " fp " + std::to_string(f.fp);
    }
    if (n < frames.size()) text += "\n(More frames follow...)";
    say(text);
}

// info frame: frame 0 and the words of its frame.
void Debugger::frame() const {
    need_frames();
    const std::vector<RunState::Frame> frames = control_.frames();
    const std::vector<RunState::Call> calls = control_.calls();
    const RunState::Frame& f = frames[0];
    std::string text =
        "Frame 0: " + f.function + " at " +
        (f.line != 0 ? "line " + std::to_string(f.line) : address_text(f.address)) +
        (calls.empty() ? ", in no call" : ", called at line " + std::to_string(calls[0].line)) +
        "\nsp " + std::to_string(s_.regs.sp) + ", fp " + std::to_string(s_.regs.fp) + ", ra " +
        std::to_string(s_.regs.ra);
    for (const RunState::Word& w : control_.frame_words())
        text += '\n' + address_text(w.address) + ": " + w.value.text;
    say(text);
}

void Debugger::print(const Args& args) {
    if (args.size() != 1)
        refuse("print: one register or memory word, as in \"print r1\" or \"print @-4(fp)\".");
    const Format format = format_of("xdf");
    const Expression e = expression_of(args[0]);
    uint64_t address = 0;
    if (e.kind == Expression::Kind::memory) address = address_of(args[0]);
    const Held h = held(s_, e, address, format);
    if (!h.refused.empty()) refuse("print: " + h.refused + '.');
    say(args[0] + " = " + h.text);
}

void Debugger::display(const Args& args) {
    if (args.size() > 1)
        refuse(
            "display: one register or memory word, as in \"display r1\" or "
            "\"display/x @-4(fp)\".");
    if (args.empty()) {
        if (format_) refuse("display: a format needs a register or memory word to show.");
        if (displays_.empty()) refuse("display: there are no displays; \"display r1\" adds one.");
        for (size_t i = 0; i < displays_.size(); ++i)
            show_display(i);
        return;
    }
    const Format format = format_of("xdf");
    const Expression e = expression_of(args[0]);
    // A format that this register never takes is refused now.
    if (e.kind == Expression::Kind::reg) {
        const Held h = held(s_, e, 0, format);
        if (!h.refused.empty()) refuse("display: " + h.refused + '.');
    }
    displays_.push_back(
        {next_display_++, e, format, (format_ ? '/' + *format_ + ' ' : "") + e.text});
    show_display(displays_.size() - 1);
}

void Debugger::show_display(size_t index) const {
    const Display& d = displays_[index];
    say(std::to_string(d.number) + ": " + d.shown + " = " + held_text(d.expression, d.format));
}

void Debugger::undisplay(const Args& args) {
    if (args.empty()) {
        if (displays_.empty()) refuse("undisplay: there are no displays.");
        displays_.clear();
        say("Deleted all displays.");
        return;
    }
    std::vector<int> numbers;
    for (const std::string& a : args) {
        const std::optional<uint64_t> n = number(a);
        if (!n) refuse("undisplay: " + quoted(a) + " is no display number.");
        const auto it = std::find_if(displays_.begin(), displays_.end(), [&](const Display& d) {
            return static_cast<uint64_t>(d.number) == *n;
        });
        if (it == displays_.end())
            refuse("undisplay: no display number " + std::to_string(*n) + '.');
        numbers.push_back(it->number);
    }
    for (const int number : numbers) {
        const auto it = std::find_if(displays_.begin(), displays_.end(),
                                     [&](const Display& d) { return d.number == number; });
        if (it == displays_.end()) continue;  // named twice
        displays_.erase(it);
        say("Deleted display " + std::to_string(number) + '.');
    }
}

void Debugger::examine(const Args& args) {
    char format = 0;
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
        if (f.size() == 1 && std::strchr("dxfci", f[0]) != nullptr)
            format = f[0];
        else if (!f.empty() || digits == 0)
            refuse("x: the format is /d, /x, /f, /c or /i, as in \"x/f @4000 2\".");
    }
    if (args.size() > 2) refuse("x: an address and a count at most, as in \"x @4000 4\".");
    size_t address;
    if (args.empty()) {
        if (!x_next_) refuse("x: give an address, as in \"x @4000 4\".");
        if (!format_) format = x_format_;
        if (*x_next_ >= memory_bytes)
            refuse("x: the memory ends at @" + std::to_string(memory_bytes) + '.');
        address = *x_next_;
        if (!count) count = x_count_;
    } else {
        address = address_of(args[0]);
    }
    if (args.size() == 2) {
        if (count) refuse("x: the count is given twice.");
        count = number(args[1]);
        if (!count || *count == 0)
            refuse("x: the count must be a whole number from 1 on, not " + quoted(args[1]) + '.');
    }
    const uint64_t n = count.value_or(1);
    x_format_ = format;
    x_count_ = n;
    if (format == 'i') {
        instructions(address, n);
        return;
    }
    const uint64_t room = (memory_bytes - address) / cell_bytes;
    const uint64_t shown_words = std::min(n, room);
    const Format as = format == 'd'   ? Format::decimal
                      : format == 'x' ? Format::hex
                      : format == 'f' ? Format::flt
                                      : Format::natural;
    Expression word;
    word.kind = Expression::Kind::memory;
    std::string text;
    for (uint64_t k = 0; k < shown_words; ++k) {
        const size_t a = address + k * cell_bytes;
        if (k % 4 == 0) text += (k ? "\n@" : "@") + std::to_string(a) + ':';
        text += '\t';
        if (format == 'c' && !s_.memory.in_text(a)) {
            std::ostringstream os;
            for (const uint8_t byte : s_.memory.cells[a / cell_bytes].bytes)
                os << alphabetencoding::string(static_cast<char>(byte));
            text += os.str();
        } else {
            text += held(s_, word, a, as).text;
        }
    }
    if (shown_words < n) text += "\n(the memory ends at @" + std::to_string(memory_bytes) + ')';
    say(text);
    x_next_ = address + shown_words * cell_bytes;
}

// x/i: `count` instructions from `address` on, as "@16  6: ifnz r2 @8".
void Debugger::instructions(size_t address, uint64_t count) {
    const Program& program = s_.program;
    const Slot* slot = program.at(address);
    if (slot == nullptr) refuse("x: no instruction at @" + std::to_string(address) + '.');
    const size_t left = program.statements.size() - program.index(slot);
    const uint64_t shown = std::min<uint64_t>(count, left);
    std::string text;
    for (uint64_t k = 0; k < shown; ++k, ++slot)
        text += (k ? "\n@" : "@") + std::to_string(program.address_of(slot)) + "  " + line_of(slot);
    if (shown < count)
        text += "\n(the program ends at @" + std::to_string(program.address_of(slot)) + ')';
    say(text);
    x_next_ = program.address_of(slot);
}

void Debugger::list(const Args& args) {
    if (args.size() > 1) refuse("list: one LINE at most, as in \"list 30\".");
    const int total = lines_.count();
    if (total == 0) refuse("list: " + s_.input_name() + " is empty.");
    int first;
    if (!args.empty()) {
        const std::optional<uint64_t> line = number(args[0]);
        if (!line) refuse("list: " + quoted(args[0]) + " is no line number.");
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
        const Slot* slot = s_.program.at(
            control_.phase() == RunControl::Phase::idle ? s_.program.begin : s_.regs.pc);
        if (slot == nullptr && !s_.program.statements.empty()) slot = &s_.program.slots[0];
        const int center = slot != nullptr ? s_.program.statement(slot).line : 1;
        first = std::max(1, center - 5);
    }
    // The line about to run, which => marks.
    const Slot* here = stopped() ? s_.program.at(s_.regs.pc) : nullptr;
    const int marked = here != nullptr ? s_.program.statement(here).line : 0;
    const int last = std::min(total, first + 9);
    std::string text;
    for (int n = first; n <= last; ++n)
        text += (n > first ? "\n" : "") + std::string(n == marked ? "=> " : "   ") +
                std::to_string(n) + '\t' + std::string(lines_.line(n));
    say(text);
    list_next_ = last + 1;
}

void Debugger::where(const Args& args) {
    if (!args.empty()) refuse("where takes no arguments.");
    if (control_.phase() == RunControl::Phase::ended) {
        say(end_message());
        return;
    }
    say("At @" + std::to_string(s_.regs.pc) + " in replication " +
        std::to_string(s_.replication()) + ", after " + plural(control_.step(), "instruction") +
        ':');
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
        text += '\n' + repeats(commands()) + "\n\"help COMMAND\" tells more of one.";
        say(text);
        return;
    }
    const Command* c = find_command(args[0]);
    if (c == nullptr)
        refuse("help: there is no command " + quoted(args[0]) + "; \"help\" lists them.");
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
    std::fflush(control_.out());
    std::string line = text + '\n';
    if (o_.shared_terminal && control_.stream_open() && said_at_ != control_.stream_bytes())
        line.insert(0, 1, '\n');
    said_at_ = control_.stream_bytes();
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
}

}  // namespace tarvo

// tarvo --debug: a debugger for a person at a terminal, with gdb's command
// names. It drives a session step by step: breakpoints, stepping forwards
// and backwards, watches on registers and memory words, and views of the
// registers, memory and source. The program's OUTPUT goes where the session
// writes it; everything the debugger says goes to the error stream.
//
// It has three parts, as rr has its GdbServer, ReplayTimeline and
// ReplaySession: the timeline (timeline.hpp) keeps snapshots of the run and
// goes back by replaying from one; run control (run_control.hpp) runs the
// session on, stops it at breakpoints and watches, and offers its state as
// data; the commands (here) are the table, the parsing, help and the views,
// and put what run control returns into words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "expression.hpp"
#include "machine.hpp"
#include "run_control.hpp"
#include "session.hpp"
#include "trace.hpp"

namespace tarvo {

struct DebugOptions : RunOptions {
    // An empty command line repeats the last step, back, continue, list or
    // x (on a terminal).
    bool repeat = false;
    // Standard output and the error stream show on one terminal: a stop
    // line after an open OUTPUT line starts on a line of its own.
    bool shared_terminal = false;
};

class Debugger {
public:
    // The session has read its program, with its source kept; no
    // replication has started.
    Debugger(Session& session, DebugOptions options);
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Executes one command line; false after quit.
    bool command(const std::string& line);

    // The status tarvo ends with: the last run's that ended, 0 for none.
    int status() const { return control_.status(); }
    // Runs started, and instructions run in the current one.
    uint64_t runs() const { return control_.runs(); }
    uint64_t step() const { return control_.step(); }
    // A run is going, stopped before an instruction (not ended by an error
    // or its last return).
    bool stopped() const { return control_.phase() == RunControl::Phase::stopped; }
    // Run control, whose state a front end reads as data.
    RunControl& control() { return control_; }

    // The names of the commands, for completion.
    static std::vector<std::string> command_names();

    struct Command;

private:
    using Args = std::vector<std::string>;
    using Point = RunControl::Point;

    static std::span<const Command> commands();
    static const Command* find_command(const std::string& word);

    // The commands.
    void run(const Args& args);
    void continue_(const Args& args);
    void step_command(const Args& args);
    void next(const Args& args);
    void until(const Args& args);
    void finish(const Args& args);
    void back(const Args& args);
    void reverse_next(const Args& args);
    void reverse_finish(const Args& args);
    void reverse_continue(const Args& args);
    void break_(const Args& args);
    void condition(const Args& args);
    void watch(const Args& args);
    void delete_(const Args& args);
    void display(const Args& args);
    void undisplay(const Args& args);
    void info(const Args& args);
    void backtrace(const Args& args);
    void print(const Args& args);
    void examine(const Args& args);
    void list(const Args& args);
    void where(const Args& args);
    void help(const Args& args);
    void quit(const Args& args);

    // Running, and what is said of it.
    void start();
    void go(uint64_t n);
    bool ready();
    RunControl::Stop next_once();
    void need_calls() const;
    void need_frames() const;
    void run_on(uint64_t n);
    void new_stop();
    void report(RunControl::Stop why, const char* going, const std::string& after = "");
    void ended();
    void undone(const RunControl::Back& back);
    uint64_t room_back() const;
    std::string end_message() const;

    // Operands and views.
    Reg register_of(const std::string& word) const;
    Expression expression_of(const std::string& word) const;
    size_t address_of(const std::string& word) const;
    Condition condition_of(const Args& words) const;
    Format format_of(const char* formats) const;
    std::string held_text(const Expression& e, Format format) const;
    std::string value_text(const Point& point, uint64_t bits, bool flt) const;
    std::string point_where(const Point& point) const;
    std::vector<const Slot*> slots_of(const std::string& location) const;
    void registers() const;
    void frame() const;
    void show_display(size_t index) const;
    void instructions(size_t address, uint64_t count);

    // What the debugger says.
    void say(const std::string& text) const;
    void stop_line() const;
    void replication_started() const;
    std::string line_of(const Slot* slot) const;

    Session& s_;
    DebugOptions o_;
    RunControl control_;
    SourceLines lines_;
    Registers before_;  // the registers at the stop before
    FILE* err_;
    // The program's stream had this many bytes when the debugger last said
    // something: after an open line, what it says then starts on a line of
    // its own.
    mutable std::optional<uint64_t> said_at_;
    const Command* command_ = nullptr;   // the command being run, as the user named it
    std::optional<std::string> format_;  // the command's /FORMAT
    std::string repeat_;                 // what an empty line repeats
    int list_next_ = 0;                  // where a bare list goes on; 0: around the stop
    std::optional<size_t> x_next_;       // where a bare x goes on
    char x_format_ = 0;                  // 0 for each word as what was last written there
    uint64_t x_count_ = 1;
    // What display shows at every stop.
    struct Display {
        int number;
        Expression expression;
        Format format;
        std::string shown;  // "/x r1", as the list of displays names it
    };
    std::vector<Display> displays_;
    int next_display_ = 1;
    bool quit_ = false;
};

// Reads commands from standard input until quit or its end and returns the
// status tarvo ends with. On a terminal: the prompt "(tarvo) ", line editing
// and history (GNU readline), the repeat of an empty line, and an interrupt
// (Ctrl-C) that stops the run and returns to the prompt.
int debug(Session& session, DebugOptions options);

}  // namespace tarvo

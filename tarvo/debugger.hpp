// tarvo --debug: a debugger for a person at a terminal, with gdb's command
// names. It drives a session step by step: breakpoints, stepping forwards
// and backwards, watches on registers and memory words, and views of the
// registers, memory and source. The program's OUTPUT goes where the session
// writes it; everything the debugger says goes to the error stream.
//
// Stepping backwards replays: the debugger keeps snapshots of the run's
// state (registers, memory, the random generator, the replication, the
// budgets, the dispatch counts, the OUTPUT line) every so many instructions,
// and `back` restores the latest one before the instruction it returns to
// and runs forward from there with the output and the warnings muted.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "error.hpp"
#include "machine.hpp"
#include "session.hpp"
#include "trace.hpp"

namespace tarvo {

struct DebugOptions {
    // back reaches this many instructions behind the furthest one run.
    uint64_t history = 10'000'000;
    // Instructions between two snapshots; 0 chooses from the history: a
    // hundredth of it, at least 100,000.
    uint64_t snapshot_every = 0;
    // The input argument as typed, which run-time errors may name.
    std::string input_argument;
    // An empty command line repeats the last step, back, continue, list or
    // x (on a terminal).
    bool repeat = false;
    // Standard output and the error stream show on one terminal: a stop
    // line after an open OUTPUT line starts on a line of its own.
    bool shared_terminal = false;
    // Set (by a signal handler) to interrupt a run; cleared by each command.
    volatile std::sig_atomic_t* interrupted = nullptr;
};

class Debugger {
public:
    // The session has read its program, with its source kept and its
    // dispatches counted; no replication has started.
    Debugger(Session& session, DebugOptions options);
    ~Debugger();
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Executes one command line; false after quit.
    bool command(const std::string& line);

    // The status tarvo ends with: the last run's that ended, 0 for none.
    int status() const { return status_; }
    // Runs started, and instructions run in the current one.
    uint64_t runs() const { return runs_; }
    uint64_t step() const { return step_; }
    // A run is going, stopped before an instruction (not ended by an error
    // or its last return).
    bool stopped() const { return state_ == State::stopped; }

    // The names of the commands, for completion.
    static std::vector<std::string> command_names();

    // The state that back restores, at a step of the run.
    struct Snapshot {
        uint64_t step = 0;
        std::vector<Cell> regs;
        uint64_t pc = 0, sp = 0, fp = 0, ra = 0;
        std::array<Cell, memory_cells> memory;
        std::vector<unsigned char> random;  // the generator's state
        uint64_t replication = 0, draws = 0, steps_left = 0;
        uint64_t written = 0;  // OUTPUT bytes counted against the limit
        bool line_open = false;
        std::vector<uint64_t> counts;  // the slots' dispatches
        std::unique_ptr<Checker> checker;
    };
    // A breakpoint or a watch, numbered together as gdb numbers them.
    struct Point {
        enum Kind { breakpoint, reg, flt, memory };
        int number = 0;
        Kind kind = breakpoint;
        size_t index = 0;    // the slot, the register's number or the address
        uint64_t value = 0;  // a watch's value as last seen, as bits
        uint64_t hits = 0;
    };
    // A watch's value changed by an instruction.
    struct Change {
        int number;
        std::string what, before, after;
    };
    struct Command;

private:
    enum class State { idle, stopped, ended };
    enum class Stop { count, breakpoint, watch, ended, interrupted };
    using Args = std::vector<std::string>;

    static std::span<const Command> commands();
    static const Command* find_command(const std::string& word);

    // The commands.
    void run(const Args& args);
    void continue_(const Args& args);
    void step_command(const Args& args);
    void go(uint64_t n);
    void back(const Args& args);
    void break_(const Args& args);
    void watch(const Args& args);
    void delete_(const Args& args);
    void info(const Args& args);
    void print(const Args& args);
    void examine(const Args& args);
    void list(const Args& args);
    void where(const Args& args);
    void help(const Args& args);
    void quit(const Args& args);

    // The run.
    void start();
    void fresh_state();
    void new_stop();
    Stop advance(uint64_t count, bool from_stop);
    void end_normally();
    void fail(Error& error);
    void moved(Stop why);
    bool interrupted() const;
    void wrote(uint64_t written_before);
    void end_stream_line();

    // Snapshots and replay.
    uint64_t low() const;
    void take_snapshot();
    void restore(const Snapshot& snapshot);
    bool replay(uint64_t count);
    bool go_back_to(uint64_t target);
    uint64_t emits() const;

    // Watches.
    uint64_t watched(const Point& point) const;
    void refresh_watches();
    bool check_watches(const Slot* ran);
    std::string value_text(const Point& point, uint64_t bits, bool flt) const;
    std::string point_where(const Point& point) const;

    // Operands and views.
    Reg register_of(const std::string& word, const char* command) const;
    std::string register_text(const Registers& registers, const Reg& reg) const;
    size_t address_of(const std::string& word, const char* command) const;
    void registers() const;

    // What the debugger says.
    void say(const std::string& text) const;
    void stop_line() const;
    std::string line_of(const Slot* slot) const;
    std::string end_message() const;
    std::string ended_text() const;
    FILE* out_stream() const;

    Session& s_;
    DebugOptions o_;
    SourceLines lines_;
    FILE* mute_;
    FILE* out_ = nullptr;  // the program's output stream while a replay mutes it
    State state_ = State::idle;
    int status_ = 0;
    uint64_t runs_ = 0;
    uint64_t step_ = 0;  // instructions run in this run
    uint64_t high_ = 0;  // the furthest step reached
    uint64_t spacing_;   // instructions between snapshots
    std::deque<Snapshot> snapshots_;
    std::vector<Point> points_;
    int next_point_ = 1;
    int hit_ = 0;                  // the breakpoint the run stopped at
    std::vector<Change> changes_;  // what the last watch stop saw
    std::optional<Error> error_;   // what ended the run, if an error did
    Registers before_;             // the registers at the stop before
    FILE* err_;
    // Standard output's last line is open (the program wrote no newline after
    // it), and whether the debugger said something after it.
    bool stream_open_ = false;
    mutable bool separated_ = false;
    std::optional<std::string> format_;  // the command's /FORMAT
    std::string repeat_;                 // what an empty line repeats
    int list_next_ = 0;                  // where a bare list goes on; 0: around the stop
    std::optional<size_t> x_next_;       // where a bare x goes on
    char x_format_ = 'd';
    uint64_t x_count_ = 1;
    bool quit_ = false;
};

// Reads commands from standard input until quit or its end and returns the
// status tarvo ends with. On a terminal: the prompt "(tarvo) ", line editing
// and history (GNU readline), the repeat of an empty line, and an interrupt
// (Ctrl-C) that stops the run and returns to the prompt.
int debug(Session& session, DebugOptions options);

}  // namespace tarvo

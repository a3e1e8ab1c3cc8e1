// One run of tarvo as a value: the machine, the loaded program, the output,
// the random generator and the budgets, owned by one session object. Two
// sessions share nothing.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arch.hpp"
#include "calls.hpp"
#include "check.hpp"
#include "machine.hpp"
#include "output.hpp"
#include "program.hpp"
#include "trace.hpp"

#include <gsl/gsl_rng.h>

namespace tarvo {

// What a run is asked to do: the command line's settings.
struct Settings {
    char arch = default_architecture;
    unsigned int iregs = 16;
    unsigned int fregs = 16;
    std::optional<uint64_t> test_address;  // -test: the initial address, and a return appended
    uint64_t seed = 0;
    uint64_t replications = 100;
    std::optional<int> precision;
    std::optional<uint64_t> max_steps;  // over all replications together
    uint64_t max_output = Output::unlimited;
    bool strict = false;
    bool count = false;        // count the dispatches of every instruction
    bool keep_source = false;  // keep the program's text in source
    bool check = false;        // warn of the classic bugs of generated code
    // Follow the program's calls, with the names of its labels and
    // functions kept (the debugger); --check follows them too.
    bool calls = false;
    uint64_t trace_limit = 100000;
};

// GSL's taus2 generator.
class Random {
public:
    Random();
    ~Random();
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;
    void seed(uint64_t seed);
    double uniform_pos();
    gsl_rng* generator() const { return rng_; }
    // The generator's state, as bytes.
    std::vector<unsigned char> state() const;
    void state(const std::vector<unsigned char>& bytes);

private:
    gsl_rng* rng_;
};

// Why the fetch-execute loop handed control back.
enum class Exit {
    returned,    // the replication executed a return
    paused,      // the pause budget is spent before the next instruction
    breakpoint,  // the next instruction has a breakpoint
    watched,     // the instruction before wrote a watched cell
    depth,       // the jump before returned from a call, leaving fewer open than stop_depth
};

// A warning that a run gave on the error stream: the line it concerns (0 for
// none) and its text as written there, without the newline.
struct Warning {
    int line = 0;
    std::string text;
    bool operator==(const Warning&) const = default;
};

// The cells that a debugger's watches look at. While a session points at
// one, a write to one of them ends the loop after the instruction, which
// `writer` names: the write hook sets the loop's budget, which it keeps
// here, to 0, and the loop stops before the next instruction and takes back
// what was left.
struct Watched {
    std::vector<uint8_t> regs;                   // by register cell: 1 for watched
    std::array<uint8_t, memory_cells> memory{};  // by memory cell
    bool sp = false, fp = false, ra = false;
    const Slot* writer = nullptr;  // null until an instruction writes a watched cell
    uint64_t left = 0;             // the loop's budget while it runs
    uint64_t kept = 0;             // what was left of it at the write

    void written_by(const Slot* ip) {
        if (writer == nullptr) kept = left;
        writer = ip;
        left = 0;
    }
};

class Session {
public:
    // Builds the machine of the settings' architecture; raises the errors
    // of an unknown architecture and of register counts that do not fit.
    explicit Session(const Settings& settings, FILE* out = stdout, FILE* err = stderr);

    // --regs, --bits, --mem, in this order, on the error stream.
    void show_metrics(bool regs, bool bits, bool mem);

    // Reads the whole program into memory: from the named file, or from
    // standard input for an empty name.
    void read(const std::string& file_name);
    // From an open stream, named `name` in messages.
    void read(FILE* in, const std::string& name);

    // Runs the replications, each from the initial address to its first
    // return, the way tarvo does; raises the error that stops them.
    void run();

    // The same step by step. next_replication() starts the next
    // replication, false when no further one is due; resume() runs the
    // current one for at most `pause` instructions.
    bool next_replication();
    Exit resume(uint64_t pause = UINT64_MAX);
    // Ends a run: flushes what the scanner copied through.
    void finish();

    const std::string& input_name() const { return input_name_; }
    FILE* err() const { return err_; }
    // Replications started so far.
    uint64_t replication() const { return replication_; }

    // Writes a warning on the error stream and keeps it (the first
    // `warnings_kept` of a run).
    void warn(Warning warning);
    static constexpr size_t warnings_kept = 1000;

    // Everything a run changes, as one value: the machine, the generator,
    // the replication and its draws, the budgets, the output's line state,
    // the dispatch counts, the checker, the warnings given and the open
    // calls. What a run comes to change besides belongs here, and save,
    // restore and restart take it with the rest.
    struct Saved {
        Registers regs;
        std::array<Cell, memory_cells> memory;
        std::array<Stored, memory_cells> stored;
        std::vector<unsigned char> random;
        uint64_t replication = 0;
        uint64_t draws = 0;
        uint64_t emits = 0;
        uint64_t steps_left = 0;
        Output::State output;
        std::vector<uint64_t> counts;
        std::optional<Checker> checker;
        std::vector<Warning> warnings;
        std::optional<Calls> calls;
        bool operator==(const Saved&) const = default;
    };
    Saved save() const;
    void restore(const Saved& saved);
    // The state of a run not started: registers 0, memory as the program
    // left it, no replication, the limits counted afresh.
    void restart();

    // For the debugger, which replays a run with the warnings muted.
    void err(FILE* stream) { err_ = stream; }

    // Instructions run since the run started, over all replications.
    uint64_t steps_run() const { return settings.max_steps.value_or(UINT64_MAX) - steps_left; }
    // Whether the program has calls that the session can see: it declares a
    // function, or the run made a call.
    bool calls_known() const {
        return program.declares_functions() || (calls && calls->made() > 0);
    }

    // The state, which the loop, the general path and the tools that look
    // at a run read and write.
    const Settings settings;
    const Limits limits;
    Registers regs;
    Memory memory;
    Memory image;  // memory as the program left it when read
    Program program;
    Output output;
    Random random;
    uint64_t steps_left = UINT64_MAX;  // the --max-steps budget
    uint64_t pause_left = UINT64_MAX;  // what resume() may still run
    uint64_t draws = 0;                // rand executions in this replication
    uint64_t emits = 0;                // emit executions in the run
    std::vector<Warning> warnings;     // given in the run, the first warnings_kept
    std::string source;                // the program's text, when kept
    std::optional<Checker> checker;    // with settings.check
    std::optional<Calls> calls;        // with settings.calls or settings.check
    // With debugging: a call that returns and leaves fewer calls open than
    // this ends the loop after its jump; 0 for none.
    size_t stop_depth = 0;
    Effects* tracing = nullptr;  // collects what instructions do, while set
    bool debugging = false;      // the program's breakpoints stop the loop
    Watched* watched = nullptr;  // the watched cells, while set (with debugging)

private:
    void set_test_address();
    void load(FILE* in, const std::string& name);

    FILE* err_;
    std::string input_name_;
    uint64_t replication_ = 0;
};

}  // namespace tarvo

// One run of tarvo as a value: the machine, the loaded program, the output,
// the random generator and the budgets, owned by one session object. Two
// sessions share nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "arch.hpp"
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
    bool check = false;        // warn of reads of what was never written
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

private:
    gsl_rng* rng_;
};

// Why the fetch-execute loop handed control back.
enum class Exit {
    returned,    // the replication executed a return
    paused,      // the pause budget is spent before the next instruction
    breakpoint,  // the next instruction has a breakpoint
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

    // For the debugger, which restores a run's state and replays it with
    // the warnings muted: the replication count, and the error stream.
    void replication(uint64_t n) { replication_ = n; }
    void err(FILE* stream) { err_ = stream; }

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
    std::string source;                // the program's text, when kept
    std::unique_ptr<Checker> checker;  // with settings.check
    Effects* tracing = nullptr;        // collects what instructions do, while set
    bool debugging = false;            // the program's breakpoints stop the loop

private:
    void set_test_address();
    void load(FILE* in, const std::string& name);

    FILE* err_;
    std::string input_name_;
    uint64_t replication_ = 0;
};

}  // namespace tarvo

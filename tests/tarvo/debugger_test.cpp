// The debugger's back: from every step of a run, back lands in exactly the
// state the run was in when it passed there (registers, memory, the random
// generator, the replication, the budgets, the OUTPUT line, the counts), with
// snapshots a few instructions apart so that back restores one and replays;
// the replay writes nothing; the history bounds how far back goes.
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "debugger.hpp"
#include "fdio.hpp"
#include "session.hpp"

namespace {

// Draws, stores, pushes, a loop and emits over three replications, on
// architecture B, where f3 shares the cell of r3.
const char program[] =
    "data @4000 #5\n"
    "init @0\n"
    "ld r1 #3\n"
    "rand f3\n"       // @4
    "ld r2 @4000\n"   // @8
    "add r2 r2 r3\n"  // @12
    "st r2 @4000\n"   // @16
    "push r2\n"       // @20
    "emit r2\n"       // @24
    "pop r4\n"        // @28
    "sub r1 r1 #1\n"  // @32
    "ifnz r1 @4\n"    // @36
    "st f3 @4004\n"   // @40
    "return\n";

// Everything back restores, part by part.
using State = std::map<std::string, std::string>;

State state(const tarvo::Session& s) {
    const auto bytes = [](const void* p, size_t n) {
        return std::string(static_cast<const char*>(p), n);
    };
    const auto value = [&](uint64_t x) { return std::to_string(x); };
    const gsl_rng* g = s.random.generator();
    std::string counts;
    for (const tarvo::Slot& slot : s.program.slots)
        counts += value(slot.count) + ' ';
    return {
        {"registers", bytes(s.regs.cells.data(), s.regs.cells.size() * sizeof(tarvo::Cell))},
        {"pc sp fp ra", value(s.regs.pc) + ' ' + value(s.regs.sp) + ' ' + value(s.regs.fp) + ' ' +
                            value(s.regs.ra)},
        {"memory", bytes(s.memory.cells.data(), sizeof s.memory.cells)},
        {"generator", bytes(gsl_rng_state(g), gsl_rng_size(g))},
        {"replication", value(s.replication())},
        {"draws", value(s.draws)},
        {"steps left", value(s.steps_left)},
        {"output", value(s.output.written()) + (s.output.line_open() ? " open" : " closed")},
        {"counts", counts},
    };
}

// The parts that differ, by name.
std::string differences(const State& a, const State& b) {
    std::string names;
    for (const auto& [name, text] : a)
        if (b.at(name) != text) names += name + "; ";
    return names;
}

struct Debugged {
    fuzz::MemoryStream out, err;
    tarvo::Session session;
    tarvo::Debugger debugger;

    static tarvo::Settings settings() {
        tarvo::Settings s;
        s.arch = 'B';
        s.seed = 3;
        s.replications = 3;
        s.max_steps = 1000;
        s.count = s.keep_source = true;
        return s;
    }
    static tarvo::DebugOptions options(uint64_t history) {
        tarvo::DebugOptions o;
        o.history = history;
        o.snapshot_every = 5;
        o.input_argument = "p.s";
        return o;
    }
    explicit Debugged(uint64_t history = 1000)
        : session(settings(), out.get(), err.get()), debugger(load(session), options(history)) {}
    static tarvo::Session& load(tarvo::Session& s) {
        FILE* in = fmemopen(const_cast<char*>(program), sizeof program - 1, "r");
        s.read(in, "p.s");
        std::fclose(in);
        return s;
    }
    void command(const std::string& line) { ASSERT_TRUE(debugger.command(line)) << line; }
};

TEST(DebuggerBack, LandsInTheStateTheRunPassedThrough) {
    Debugged d;
    std::vector<State> states;  // at each step of the run
    d.command("step");
    states.emplace_back();  // step 0 is not seen by stepping; not compared
    while (d.debugger.stopped()) {
        ASSERT_EQ(d.debugger.step(), states.size());
        states.push_back(state(d.session));
        d.command("step");
    }
    // The run ended after its last return, one step after the last stop.
    const uint64_t steps = d.debugger.step();
    ASSERT_EQ(steps, states.size());
    ASSERT_GT(steps, 40u);  // three replications of a loop

    // Back by every distance from the end of the run, which steps forward
    // to the end again each time.
    for (uint64_t n = 1; n < steps; ++n) {
        d.command("back " + std::to_string(n));
        ASSERT_EQ(d.debugger.step(), steps - n);
        ASSERT_EQ(differences(state(d.session), states[steps - n]), "") << "back " << n;
        d.command("step " + std::to_string(n));
        ASSERT_FALSE(d.debugger.stopped());
    }
    // Back one at a time from the middle of a run started afresh. What back
    // replays writes nothing; it may end a line that it returns to before.
    d.command("break @0");
    d.command("run");
    d.command("delete");
    ASSERT_EQ(d.debugger.step(), 0u);
    d.command("step " + std::to_string(steps / 2));
    for (uint64_t t = steps / 2; t > 1; --t) {
        const std::string out = d.out.text();
        d.command("back");
        ASSERT_EQ(differences(state(d.session), states[t - 1]), "") << "back to step " << t - 1;
        const std::string after = d.out.text();
        EXPECT_TRUE(after == out || after == out + "\n") << "back to step " << t - 1;
    }
}

TEST(DebuggerBack, GoesAsFarAsTheHistoryHolds) {
    Debugged d(7);
    d.command("step 30");
    d.command("back 3");
    EXPECT_EQ(d.debugger.step(), 27u);
    d.command("back 100");
    EXPECT_EQ(d.debugger.step(), 23u);  // the furthest step, 30, less 7
    d.command("step 4");
    d.command("back 100");
    EXPECT_EQ(d.debugger.step(), 23u);
    d.command("step 10");
    d.command("back 100");
    EXPECT_EQ(d.debugger.step(), 26u);  // the furthest step is now 33
}

}  // namespace

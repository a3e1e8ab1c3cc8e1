// The debugger's back: from every step of a run, back lands in exactly the
// state the run was in when it passed there (the session's saved state,
// compared whole), with snapshots a few instructions apart so that back
// restores one and replays; the replay writes nothing; the history bounds
// how far back goes. Run control's state as data says what the commands
// show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugger.hpp"
#include "fdio.hpp"
#include "session.hpp"

namespace {

// Draws, stores, pushes, a loop and emits over three replications, on
// architecture B, where f3 shares the cell of r3; under --check, r5 is read
// before it is written.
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
    "add r5 r5 r4\n"  // @32
    "sub r1 r1 #1\n"  // @36
    "ifnz r1 @4\n"    // @40
    "st f3 @4004\n"   // @44
    "return\n";

using Saved = tarvo::Session::Saved;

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
        s.check = s.keep_source = s.calls = true;
        return s;
    }
    static tarvo::DebugOptions options(uint64_t history) {
        tarvo::DebugOptions o;
        o.history = history;
        o.snapshot_every = 5;
        o.input_argument = "p.s";
        return o;
    }
    explicit Debugged(uint64_t history = 1000, const char* text = program)
        : session(settings(), out.get(), err.get()),
          debugger(load(session, text), options(history)) {}
    static tarvo::Session& load(tarvo::Session& s, const char* text) {
        FILE* in = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
        s.read(in, "p.s");
        std::fclose(in);
        return s;
    }
    void command(const std::string& line) { ASSERT_TRUE(debugger.command(line)) << line; }
};

TEST(DebuggerBack, LandsInTheStateTheRunPassedThrough) {
    Debugged d;
    std::vector<Saved> states;  // at each step of the run, from its start
    d.command("break @0");
    d.command("run");
    d.command("delete");
    while (d.debugger.stopped()) {
        ASSERT_EQ(d.debugger.step(), states.size());
        states.push_back(d.session.save());
        d.command("step");
    }
    // The run ended after its last return, one step after the last stop.
    const uint64_t steps = d.debugger.step();
    ASSERT_EQ(steps, states.size());
    ASSERT_GT(steps, 40u);  // three replications of a loop

    // Back by every distance from the end of the run, which steps forward
    // to the end again each time.
    for (uint64_t n = 1; n <= steps; ++n) {
        d.command("back " + std::to_string(n));
        ASSERT_EQ(d.debugger.step(), steps - n);
        ASSERT_TRUE(d.session.save() == states[steps - n]) << "back " << n;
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
        ASSERT_TRUE(d.session.save() == states[t - 1]) << "back to step " << t - 1;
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

// reverse-continue lands on each stop that continue made, in the reverse
// order, in the very state the run had there (snapshots 5 instructions
// apart, across replications), then at the start of the history; a short
// history holds only the latest stops.
TEST(DebuggerReverseContinue, LandsOnTheStopsContinueMade) {
    for (const uint64_t history : {1000u, 20u}) {
        Debugged d(history);
        d.command("break @24 if r2 > 6");  // the emit, where the sum is over 6
        d.command("watch @4004");          // the float store, once in each replication
        d.command("run");
        std::vector<std::pair<uint64_t, Saved>> stops;
        while (d.debugger.stopped()) {
            stops.emplace_back(d.debugger.step(), d.session.save());
            d.command("continue");
        }
        ASSERT_GT(stops.size(), 6u) << history;
        const uint64_t low = d.debugger.control().low();
        const std::string out = d.out.text();
        for (auto it = stops.rbegin(); it != stops.rend() && it->first >= low; ++it) {
            d.command("reverse-continue");
            ASSERT_EQ(d.debugger.step(), it->first) << history;
            ASSERT_TRUE(d.session.save() == it->second)
                << "history " << history << ", step " << it->first;
        }
        d.command("reverse-continue");
        EXPECT_EQ(d.debugger.step(), low) << history;
        // Going back wrote nothing; it ended the line that the run left open.
        const std::string after = d.out.text();
        EXPECT_TRUE(after == out || after == out + "\n") << history;
    }
}

}  // namespace

// Run control's state as data: the position, the registers and memory words
// with their text and what the last step wrote, what was last stored in
// each word, the output and the warnings up to the current step, the error
// that ended the run.
TEST(RunState, SaysWhatTheCommandsShow) {
    using Kind = tarvo::RunState::Word::Kind;
    Debugged d(1000,
               "data @4000 #5\n"
               "data @4004 #1.5\n"
               "init @0\n"
               "ld r1 #7\n"      // @0, line 4
               "push r1\n"       // @4
               "ld f2 #0.25\n"   // @8
               "st f2 @4000\n"   // @12
               "emit r1\n"       // @16, line 8
               "ld r2 @4100\n"   // @20: never stored
               "div r3 r1 r4\n"  // @24: by zero
               "return\n");
    tarvo::RunControl& control = d.debugger.control();
    EXPECT_EQ(control.state().phase, tarvo::RunState::Phase::idle);

    d.command("step 2");
    tarvo::RunState st = control.state();
    EXPECT_EQ(st.phase, tarvo::RunState::Phase::stopped);
    EXPECT_EQ(st.step, 2u);
    EXPECT_EQ(st.pc.text, "@8");
    EXPECT_EQ(st.line, 6);
    EXPECT_EQ(st.source, "ld f2 #0.25");
    ASSERT_TRUE(st.last_step);
    EXPECT_EQ(st.last_step->address, 4u);
    EXPECT_EQ(st.last_step->source, "push r1");
    std::vector<std::string> written;
    for (const auto& a : st.last_step->writes)
        written.push_back(a.name);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"@8188", "sp"}));
    EXPECT_TRUE(st.last_step->reads.empty());
    const auto reg = [&](const std::string& name) {
        return *std::find_if(st.registers.begin(), st.registers.end(),
                             [&](const auto& r) { return r.name == name; });
    };
    EXPECT_EQ(reg("r1").value.text, "7");
    EXPECT_FALSE(reg("r1").written);
    EXPECT_EQ(reg("sp").value.text, "8188");
    EXPECT_TRUE(reg("sp").written);
    EXPECT_EQ(reg("pc").value.text, "@8");
    ASSERT_EQ(st.memory.size(), tarvo::memory_cells);
    const auto word = [&](uint64_t a) { return st.memory[a / tarvo::cell_bytes]; };
    EXPECT_EQ(word(8188).kind, Kind::word);
    EXPECT_EQ(word(8188).value.text, "7");
    EXPECT_TRUE(word(8188).written);
    EXPECT_EQ(word(4004).kind, Kind::flt);
    EXPECT_EQ(word(4004).value.text, "1.5");
    EXPECT_EQ(word(4000).kind, Kind::word);
    EXPECT_EQ(word(4100).kind, Kind::nothing);
    EXPECT_EQ(word(4).kind, Kind::instruction);
    EXPECT_EQ(word(4).value.text, "<instruction>");

    d.command("step 4");  // the float load and store, the emit, the unstored load
    st = control.state();
    ASSERT_TRUE(st.last_step);  // the load: the word it read, from the hooks that trace reads
    ASSERT_EQ(st.last_step->reads.size(), 1u);
    EXPECT_EQ(st.last_step->reads[0].name, "@4100");
    EXPECT_TRUE(word(4100).read);
    EXPECT_FALSE(word(4000).read);
    EXPECT_EQ(word(4000).kind, Kind::flt);
    EXPECT_EQ(word(4000).value.text, "0.25");
    EXPECT_EQ(st.output, "OUTPUT 7\n");  // the load ended the line
    ASSERT_EQ(st.warnings.size(), 1u);
    EXPECT_EQ(st.warnings[0].line, 9);
    EXPECT_EQ(st.warnings[0].text, "p.s:9: warning: memory at @4100 is read before it is written");

    d.command("back 2");  // before the emit: its output and the warning undone
    st = control.state();
    EXPECT_EQ(st.output, "");
    EXPECT_TRUE(st.warnings.empty());
    EXPECT_EQ(word(4000).kind, Kind::flt);

    d.command("continue");
    st = control.state();
    EXPECT_EQ(st.phase, tarvo::RunState::Phase::ended);
    EXPECT_EQ(st.status, 2);
    ASSERT_TRUE(st.error);
    EXPECT_NE(st.error->find("integer division by zero"), std::string::npos);
    EXPECT_EQ(st.error_line, 10);
    ASSERT_TRUE(st.last_step);
    EXPECT_EQ(st.last_step->source, "div r3 r1 r4");
    EXPECT_EQ(st.output, "OUTPUT 7\n");
}

// The open calls as data, innermost first, from a recursion of the kind a
// code generator writes: finish is a run until one call fewer is open, and
// the step of a call is where reverse-finish goes back to.
TEST(RunState, FollowsTheCallsOfARecursion) {
    const char fact[] =
        "function main/_//\n"
        "init @0\n"
        "mv fp sp\n"
        "ld r1 #3\n"
        "ld ra #16\n"
        "jump @24\n"  // line 6: main calls fact(3)
        "emit r1\n"
        "return\n"
        "function fact/i//i\n"
        "push ra\n"  // @24
        "push fp\n"
        "mv fp sp\n"
        "push r1\n"
        "ld r1 @-4(fp)\n"
        "lte r1 r1 #1\n"
        "ifz r1 @60\n"
        "ld r1 #1\n"  // line 17: the base case
        "jump @96\n"
        "label @60 _endif3\n"
        "ld r1 @-4(fp)\n"
        "push r1\n"
        "ld r1 @-4(fp)\n"
        "sub r1 r1 #1\n"
        "ld ra #84\n"
        "jump @24\n"  // line 25: fact calls fact(n - 1)
        "mv r2 r1\n"  // @84
        "pop r1\n"
        "mul r1 r1 r2\n"
        "label @96 _fact_return\n"
        "mv sp fp\n"
        "pop fp\n"
        "pop ra\n"
        "jump @ra\n";
    using Stop = tarvo::RunControl::Stop;
    Debugged d(1000, fact);
    tarvo::RunControl& control = d.debugger.control();
    EXPECT_TRUE(control.calls_known());  // from the function lines
    d.command("break 17");
    d.command("run");
    tarvo::RunState st = control.state();
    EXPECT_TRUE(st.calls_known);
    const auto summary = [](const tarvo::RunState::Call& c) {
        return c.function + " @" + std::to_string(c.entry) + " line " + std::to_string(c.line) +
               " to @" + std::to_string(c.return_address) + " sp " + std::to_string(c.sp) + " fp " +
               std::to_string(c.fp);
    };
    std::vector<std::string> calls;
    for (const auto& c : st.calls)
        calls.push_back(summary(c));
    EXPECT_EQ(calls, (std::vector<std::string>{"fact @24 line 25 to @84 sp 8160 fp 8168",
                                               "fact @24 line 25 to @84 sp 8176 fp 8184",
                                               "fact @24 line 6 to @16 sp 8192 fp 8192"}));
    ASSERT_EQ(control.depth(), 3u);
    // The frames as a backtrace lists them: each outer one at the call it
    // makes, with the sp and fp there; the outermost named by its function
    // line.
    std::vector<std::string> frames;
    for (const auto& f : st.frames)
        frames.push_back(f.function + " line " + std::to_string(f.line) + " sp " +
                         std::to_string(f.sp) + " fp " + std::to_string(f.fp));
    EXPECT_EQ(frames, (std::vector<std::string>{
                          "fact line 17 sp 8148 fp 8152", "fact line 25 sp 8160 fp 8168",
                          "fact line 25 sp 8176 fp 8184", "main line 6 sp 8192 fp 8192"}));
    const tarvo::Session::Saved in_base_case = d.session.save();
    const uint64_t base_case = control.step();

    // finish: the innermost call returns to fact's call site after it.
    EXPECT_EQ(control.run_until_depth(2), Stop::returned);
    EXPECT_EQ(d.session.regs.pc, 84u);
    EXPECT_EQ(control.depth(), 2u);
    EXPECT_EQ(d.session.regs.sp, 8160u);
    // Back to the call of the current one: before its jump, one call fewer.
    const uint64_t called_at = control.calls().front().step;
    control.back_to(called_at);
    EXPECT_EQ(d.session.regs.pc, 80u);
    EXPECT_EQ(control.depth(), 1u);
    // Back to the base case: the calls as they were there.
    control.back_to(base_case);
    EXPECT_TRUE(d.session.save() == in_base_case);
    // A finish to the outermost depth returns from all three into main.
    EXPECT_EQ(control.run_until_depth(0), Stop::returned);
    EXPECT_EQ(d.session.regs.pc, 16u);
    EXPECT_EQ(d.session.regs.R(1), 6);
    EXPECT_TRUE(control.calls().empty());
    EXPECT_EQ(control.run_until_depth(0), Stop::ended);
}

// Without function lines, calls are known once the run makes one: a jump to
// a labelled address with ra holding the address after the jump.
TEST(RunState, KnowsCallsToLabelsOnceOneIsMade) {
    Debugged d(1000,
               "init @0\n"
               "ld r1 #2\n"
               "ld ra #12\n"
               "jump @20\n"  // line 4: a call of twice
               "emit r1\n"
               "return\n"
               "label @20 twice\n"
               "add r1 r1 r1\n"
               "jump @ra\n");
    tarvo::RunControl& control = d.debugger.control();
    d.command("step 2");
    EXPECT_FALSE(control.calls_known());
    d.command("step");
    EXPECT_TRUE(control.calls_known());
    ASSERT_EQ(control.calls().size(), 1u);
    EXPECT_EQ(control.calls()[0].function, "twice");
    EXPECT_EQ(control.calls()[0].line, 4);
    d.command("step 2");
    EXPECT_TRUE(control.calls().empty());
    d.command("back 3");
    EXPECT_FALSE(control.calls_known());
}

// A call that writes a watched register as it jumps (pop pc, with sp
// watched): the watch stops the run after it, and the call's step is still
// the one before its jump.
TEST(RunState, AWatchedCallKeepsItsStep) {
    Debugged d(1000,
               "init @0\n"
               "ld r1 #20\n"
               "push r1\n"
               "ld ra #16\n"
               "pop pc\n"  // @12, line 5: a call of f
               "return\n"
               "label @20 f\n"
               "jump @ra\n");
    tarvo::RunControl& control = d.debugger.control();
    d.command("watch sp");
    d.command("run");  // push r1 changes sp
    d.command("continue");
    EXPECT_EQ(control.step(), 4u);
    ASSERT_EQ(control.calls().size(), 1u);
    EXPECT_EQ(control.calls()[0].line, 5);
    EXPECT_EQ(control.calls()[0].step, 3u);
    EXPECT_EQ(control.run_until_depth(0), tarvo::RunControl::Stop::returned);
    EXPECT_EQ(d.session.regs.pc, 16u);
}

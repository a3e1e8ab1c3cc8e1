// Sessions: a run is a value. Two sessions in one process share nothing, a
// session runs step by step as well as whole, and its errors carry the
// status of the phase that raised them.
#include <gtest/gtest.h>

#include <gsl/gsl_rng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "error.hpp"
#include "fdio.hpp"
#include "session.hpp"

namespace {

using tarvo::Exit;
using tarvo::Session;
using tarvo::Settings;

// A program text as a stream to read.
struct Source {
    explicit Source(const std::string& text) : file(std::tmpfile()) {
        std::fputs(text.c_str(), file);
        std::rewind(file);
    }
    ~Source() { std::fclose(file); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    FILE* file;
};

// A session with its own output and error streams, its program read.
struct Loaded {
    fuzz::MemoryStream out, err;
    Session session;
    Loaded(const Settings& settings, const std::string& program)
        : session(settings, out.get(), err.get()) {
        const Source source(program);
        session.read(source.file, "p.s");
    }
};

// Counts 10 down to 1, summing into r2, and emits every partial sum.
const std::string sums =
    "init @0\nld r1 #10\nld r2 #0\nadd r2 r2 r1\nemit r2\nsub r1 r1 #1\nifnz r1 @8\n"
    "return\n";
// Draws floats on architecture B, where f3 shares the cell of r3, and
// stores and loads them; three replications.
const std::string draws =
    "data @4000 #7\ninit @0\nrand f3\nemit f3\nemit r3\nld r4 @4000\nadd r4 r4 #1\n"
    "st r4 @4000\nemit r4\nreturn\n";

Settings arch_b() {
    Settings s;
    s.arch = 'B';
    s.seed = 11;
    s.replications = 3;
    return s;
}

std::vector<int32_t> words(const tarvo::Registers& regs) {
    std::vector<int32_t> v;
    for (const tarvo::Cell& c : regs.cells)
        v.push_back(c.word);
    return v;
}

TEST(Sessions, RunInterleavedOneStepEachAsTheyRunAlone) {
    Loaded alone_a(Settings{}, sums), alone_b(arch_b(), draws);
    alone_a.session.run();
    alone_b.session.run();

    Loaded a(Settings{}, sums), b(arch_b(), draws);
    bool a_more = a.session.next_replication(), b_more = b.session.next_replication();
    int steps = 0;
    while (a_more || b_more) {
        for (auto [run, more] : {std::pair{&a, &a_more}, std::pair{&b, &b_more}}) {
            if (*more && run->session.resume(1) == Exit::returned)
                *more = run->session.next_replication();
        }
        ++steps;
    }
    EXPECT_GT(steps, 30);
    EXPECT_EQ(a.out.text(), alone_a.out.text());
    EXPECT_EQ(b.out.text(), alone_b.out.text());
    EXPECT_EQ(a.out.text().substr(0, 28), "OUTPUT 10\nOUTPUT 19\nOUTPUT 2");
    EXPECT_EQ(b.err.text(), "");
    EXPECT_EQ(words(a.session.regs), words(alone_a.session.regs));
    EXPECT_EQ(words(b.session.regs), words(alone_b.session.regs));
    EXPECT_EQ(a.session.regs.R(2), 55);
    EXPECT_EQ(b.session.memory.word(4000), 8);  // each replication starts from the image
}

TEST(Sessions, RunInTwoThreadsAsTheyRunAlone) {
    Loaded alone_a(Settings{}, sums), alone_b(arch_b(), draws);
    alone_a.session.run();
    alone_b.session.run();
    Loaded a(Settings{}, sums), b(arch_b(), draws);
    std::thread ta([&] { a.session.run(); });
    std::thread tb([&] { b.session.run(); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.out.text(), alone_a.out.text());
    EXPECT_EQ(b.out.text(), alone_b.out.text());
    EXPECT_EQ(words(b.session.regs), words(alone_b.session.regs));
}

// A pause between two emits leaves the line open; the instruction after
// the last emit ends it when it runs, not before.
TEST(Sessions, APauseLeavesTheOutputLineOpen) {
    Loaded r(Settings{}, "init @0\nld r1 #1\nemit r1\nemit r1\nld r2 #2\nreturn\n");
    ASSERT_TRUE(r.session.next_replication());
    EXPECT_EQ(r.session.resume(3), Exit::paused);
    EXPECT_EQ(r.out.text(), "OUTPUT 1 1");
    EXPECT_EQ(r.session.regs.pc, 12u);
    EXPECT_EQ(r.session.resume(), Exit::returned);
    EXPECT_EQ(r.out.text(), "OUTPUT 1 1\n");
    EXPECT_FALSE(r.session.next_replication());
}

// The step budget spans the resumptions; a pause that spends it is no
// error, the next instruction is.
TEST(Sessions, StepBudgetAndPause) {
    Settings s;
    s.max_steps = 5;
    Loaded r(s, "init @0\nld r1 #1\nld r1 #2\nld r1 #3\nreturn\n");
    ASSERT_TRUE(r.session.next_replication());
    EXPECT_EQ(r.session.resume(3), Exit::paused);
    EXPECT_EQ(r.session.steps_left, 2u);
    EXPECT_EQ(r.session.resume(), Exit::returned);
    EXPECT_EQ(r.session.steps_left, 1u);

    s.max_steps = 2;
    Loaded limited(s, "init @0\nld r1 #1\nld r1 #2\nld r1 #3\nreturn\n");
    ASSERT_TRUE(limited.session.next_replication());
    EXPECT_EQ(limited.session.resume(2), Exit::paused);
    try {
        limited.session.resume();
        ADD_FAILURE() << "no step limit";
    } catch (const tarvo::Error& e) {
        EXPECT_EQ(e.status(), 3);
        EXPECT_EQ(e.text(), "step limit of 2 instructions reached");
        EXPECT_EQ(e.report_line(), 4);
    }
    EXPECT_EQ(limited.session.regs.pc, 8u);
}

// What a run changes is one value: restored, it runs the rest of the run
// exactly as before (the generator, the replications, the open OUTPUT line,
// the checker and its warnings included); restart() is the state of a run
// not started.
TEST(Sessions, ARestoredStateRunsOnAsBefore) {
    Settings settings = arch_b();
    settings.check = true;
    Loaded r(settings,
             "data @4000 #7\ninit @0\nadd r5 r5 #1\nrand f3\nemit f3\nemit r3\n"
             "ld r4 @4000\nadd r4 r4 #1\nst r4 @4000\nemit r4\nreturn\n");
    const Session::Saved fresh = r.session.save();
    const auto rest = [&] {
        while (r.session.resume() == Exit::returned && r.session.next_replication()) {
        }
        return r.session.save();
    };
    ASSERT_TRUE(r.session.next_replication());
    ASSERT_EQ(r.session.resume(4), Exit::paused);  // in an OUTPUT line, after a warning
    ASSERT_TRUE(r.session.output.line_open());
    ASSERT_EQ(r.session.warnings.size(), 1u);
    const Session::Saved middle = r.session.save();
    const std::string before = r.out.text(), warned = r.err.text();
    const Session::Saved end = rest();
    const std::string after = r.out.text().substr(before.size());
    EXPECT_EQ(r.session.replication(), 3u);

    r.session.restore(middle);
    EXPECT_TRUE(r.session.save() == middle);
    EXPECT_FALSE(r.session.save() == end);
    EXPECT_TRUE(rest() == end);
    EXPECT_EQ(r.out.text(), before + after + after);
    EXPECT_EQ(r.err.text(), warned);  // given once, as the restored checker knows

    r.session.restart();
    EXPECT_TRUE(r.session.save() == fresh);
}

TEST(Sessions, ErrorsCarryTheStatusOfTheirPhase) {
    struct Case {
        const char* program;
        int status;
        const char* printed;
    } cases[] = {
        {"init @0\nld r99 #1\n", 1, "p.s:2:invalid general purpose register r99 (LOC)\n\n"},
        {"init @0\nld r1 #1\ndiv r1 r1 r2\nreturn\n", 2,
         "emulation time error: line 3 opcode 31\np.s:3:integer division by zero (LOC)\n\n"},
        {"init @0\nemit r1\n", 1,
         "OUTPUT 0\n::run mem->getcode(pc) returned nullptr with pc @ 4; did you forget a "
         "'return' statement?\n"},
        {"init @0\nadd r1 r1 \n", 1, "syntax error on line 3 token type eol\n\n"},
    };
    for (const Case& c : cases) {
        fuzz::MemoryStream out, err;
        std::string printed;
        try {
            Session session(Settings{}, out.get(), err.get());
            const Source source(c.program);
            session.read(source.file, "p.s");
            session.run();
            ADD_FAILURE() << c.program << ": no error";
        } catch (const tarvo::Error& e) {
            EXPECT_EQ(e.status(), c.status) << c.program;
            printed = out.text() + e.printed("p.s", "p.s");
        }
        const auto at = printed.find(" (tarvo/");
        if (at != std::string::npos) printed.replace(at + 1, printed.find(')', at) - at, "(LOC)");
        EXPECT_EQ(printed, c.printed) << c.program;
    }
}

// A seed puts taus2 in the state that GSL gives it for the whole 64-bit seed,
// where unsigned long holds 64 bits, though it hands GSL only 32 of them.
TEST(Random, SeedsLeaveTaus2AsGslDoesWithAllTheirBits) {
    gsl_rng* whole = gsl_rng_alloc(gsl_rng_taus2);
    ASSERT_NE(whole, nullptr);
    static_assert(sizeof(unsigned long) == 8, "GSL's own seeding is the oracle");
    for (const uint64_t k : {0ull, 1ull, 2ull, 3ull, 0xffffull, 0xffffffffull})
        for (const uint64_t low : {0ull, 1ull, 2ull, 0xfffffffeull, 0xffffffffull}) {
            const uint64_t seed = k << 32 | low;
            tarvo::Random random;
            random.seed(seed);
            gsl_rng_set(whole, seed);
            EXPECT_EQ(std::memcmp(gsl_rng_state(random.generator()), gsl_rng_state(whole),
                                  gsl_rng_size(whole)),
                      0)
                << "seed " << seed;
        }
    gsl_rng_free(whole);
}

}  // namespace

// Fuzz harness for tarvo --debug: the input is debugger command lines, one a
// line, fed to a debugging session of a small program run with a step
// budget (as --max-steps sets it), so that continue ends.
//
// The first byte chooses the setting: its low two bits the program (a loop
// with a store and an emit, draws over replications, a division by zero, a
// float program on architecture B whose f and r registers share cells); bit
// 2 --check; bit 3 the repeat of empty lines, as on a terminal; bits 4 and 5
// the history (0, 5, 40 or 1000 instructions). Snapshots are taken every 8
// instructions, so that back restores and replays across them.
//
// Besides crashes, sanitizer reports and leaks, the harness checks that back
// is exact: every time a run stops at the same step, registers, memory, the
// random generator, the replication, the budgets, the OUTPUT line and the
// dispatch counts are the same as the first time.
#include <gsl/gsl_rng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "debugger.hpp"
#include "error.hpp"
#include "fdio.hpp"
#include "session.hpp"

namespace {

const char* const programs[] = {
    // A countdown that sums, stores the sum and emits it: branches, a store,
    // open OUTPUT lines.
    "init @0\nld r1 #6\nld r2 #0\nlabel @8 top\nadd r2 r2 r1\nst r2 @4000\nemit r2\n"
    "emit r1\nsub r1 r1 #1\nifnz r1 @8\nld r3 @4000\nemit r3\nreturn\ndata @4000 #7\n",
    // Draws over replications, pushes and pops, a computed jump.
    "data @4000 #1\ninit @16\nrand r1\nld r4 @4000\nadd r4 r4 r1\nst r4 @4000\nld r2 #0\n"
    "ld r3 #9\nrand r5 r2 r3\npush r5\npop r6\nemit r6\nld r7 #64\njump @r7\nreturn\n",
    // An integer division by zero after an emit.
    "init @0\nld r1 #7\nld r2 #3\nemit r1\ndiv r3 r1 r2\nsub r2 r2 #1\nifnz r2 @8\n"
    "return\n",
    // Floats on architecture B, where f3 is r3: a draw, a float store.
    "init @0\nrand f3\nemit r3\nadd f1 f3 #0.5\nst f1 @4000\nld f2 @4000\nemit f2\n"
    "return\n",
};

// A fingerprint of the state that back restores.
uint64_t fingerprint(const tarvo::Session& s) {
    uint64_t h = 14695981039346656037ull;
    const auto mix = [&](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    const auto value = [&](uint64_t v) { mix(&v, sizeof v); };
    mix(s.regs.cells.data(), s.regs.cells.size() * sizeof(tarvo::Cell));
    value(s.regs.pc), value(s.regs.sp), value(s.regs.fp), value(s.regs.ra);
    mix(s.memory.cells.data(), sizeof s.memory.cells);
    const gsl_rng* g = s.random.generator();
    mix(gsl_rng_state(g), gsl_rng_size(g));
    value(s.replication()), value(s.draws), value(s.steps_left);
    value(s.output.written()), value(s.output.line_open());
    for (const tarvo::Slot& slot : s.program.slots)
        value(slot.count);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned setting = data[0];
    const std::string_view commands(reinterpret_cast<const char*>(data) + 1, size - 1);

    tarvo::Settings settings;
    const unsigned program = setting & 3;
    settings.arch = program == 3 ? 'B' : 'A';
    settings.check = (setting & 4) != 0;
    settings.seed = 5;
    settings.replications = 3;
    settings.max_steps = 3000;
    settings.max_output = 1 << 14;
    settings.count = settings.keep_source = true;

    const fuzz::MemoryStream out, err;
    tarvo::Session session(settings, out.get(), err.get());
    const char* text = programs[program];
    FILE* in = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
    session.read(in, "p.s");
    std::fclose(in);

    tarvo::DebugOptions options;
    static const uint64_t histories[] = {0, 5, 40, 1000};
    options.history = histories[(setting >> 4) & 3];
    options.snapshot_every = 8;
    options.input_argument = "p.s";
    options.repeat = (setting & 8) != 0;
    tarvo::Debugger debugger(session, options);

    std::map<uint64_t, uint64_t> seen;  // step -> fingerprint, in this run
    uint64_t run = 0;
    size_t begin = 0;
    while (begin < commands.size()) {
        size_t end = commands.find('\n', begin);
        if (end == std::string_view::npos) end = commands.size();
        const bool more = debugger.command(std::string(commands.substr(begin, end - begin)));
        begin = end + 1;
        if (debugger.runs() != run) {
            run = debugger.runs();
            seen.clear();
        }
        if (debugger.stopped()) {
            const uint64_t f = fingerprint(session);
            const auto [it, first] = seen.emplace(debugger.step(), f);
            if (!first && it->second != f)
                fuzz::report_difference("the state differs from the last time at this step",
                                        commands, std::to_string(f), std::to_string(it->second));
        }
        if (!more) break;
    }
    return 0;
}

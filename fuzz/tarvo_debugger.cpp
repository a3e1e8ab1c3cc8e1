// Fuzz harness for tarvo --debug: the input is debugger command lines, one a
// line, fed to a debugging session of a small program run with a step
// budget (as --max-steps sets it), so that continue ends.
//
// The first byte chooses the setting: its low two bits and bit 6 the program
// (a loop with a store and an emit, draws over replications with the frame
// registers written, a division by zero, a float program on architecture B
// whose f and r registers share cells, a recursion with frames over
// replications, calls of labels that return with pop pc and by an outer
// call's return address); bit 2 --check; bit 3 the repeat of empty lines,
// as on a terminal; bits 4 and 5 the history (0, 5, 40 or 1000
// instructions). Snapshots are taken every 8 instructions, so that back
// and reverse-continue restore and replay across them.
//
// Besides crashes, sanitizer reports and leaks, the harness checks that back
// is exact: every time a run stops at the same step, the session's saved
// state (everything a run changes) is the same as the first time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
    // Draws over replications, pushes and pops, fp and ra written, a computed
    // jump.
    "data @4000 #1\ninit @16\nrand r1\nld r4 @4000\nadd r4 r4 r1\nst r4 @4000\nld r2 #0\n"
    "ld r3 #9\nrand r5 r2 r3\npush r5\nmv fp sp\npop r6\nemit r6\nld ra #68\njump @ra\n"
    "return\n",
    // An integer division by zero after an emit.
    "init @0\nld r1 #7\nld r2 #3\nemit r1\ndiv r3 r1 r2\nsub r2 r2 #1\nifnz r2 @8\n"
    "return\n",
    // Floats on architecture B, where f3 is r3: a draw, a float store.
    "init @0\nrand f3\nemit r3\nadd f1 f3 #0.5\nst f1 @4000\nld f2 @4000\nemit f2\n"
    "return\n",
    // A recursion of the kind a code generator writes, with frames, on a
    // drawn argument over replications: the open calls change at every
    // call and return, and are emptied when a replication starts.
    "function main/_//\ninit @0\nmv fp sp\nld r2 #1\nld r3 #4\nrand r1 r2 r3\nld ra #24\n"
    "jump @32\nemit r1\nreturn\nfunction fact/i//i\npush ra\npush fp\nmv fp sp\npush r1\n"
    "lte r2 r1 #1\nifz r2 @60\njump @80\nlabel @60 _rec\nsub r1 r1 #1\nld ra #72\njump @32\n"
    "ld r2 @-4(fp)\nmul r1 r1 r2\nlabel @80 _ret\nmv sp fp\npop fp\npop ra\njump @ra\n",
    // Calls of labels: a return by pop pc, and one to an outer call's
    // return address, which closes the call inside it too.
    "init @0\nld ra #8\njump @16\nemit r1\nreturn\nlabel @16 outer\npush ra\nld ra #28\n"
    "jump @32\npop pc\nlabel @32 inner\nld r1 #5\npop r2\npush r2\njump @0(r2)\n",
};

// What the report of a difference shows of a state.
std::string summary(const tarvo::Session::Saved& s) {
    return "pc " + std::to_string(s.regs.pc) + ", replication " + std::to_string(s.replication) +
           ", " + std::to_string(s.output.written) + " bytes written";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned setting = data[0];
    const std::string_view commands(reinterpret_cast<const char*>(data) + 1, size - 1);

    tarvo::Settings settings;
    const unsigned program = ((setting & 3) | ((setting >> 4) & 4)) % std::size(programs);
    settings.arch = program == 3 ? 'B' : 'A';
    settings.check = (setting & 4) != 0;
    settings.seed = 5;
    settings.replications = 3;
    settings.max_steps = 3000;
    settings.max_output = 1 << 14;
    settings.count = settings.keep_source = settings.calls = true;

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

    std::map<uint64_t, tarvo::Session::Saved> seen;  // by step, in this run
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
            tarvo::Session::Saved now = session.save();
            const auto [it, first] = seen.try_emplace(debugger.step(), now);
            if (!first && !(it->second == now))
                fuzz::report_difference("the state differs from the last time at this step",
                                        commands, summary(now), summary(it->second));
        }
        if (!more) break;
    }
    return 0;
}

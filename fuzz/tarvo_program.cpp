// Fuzz harness for tarvo: the input is program text, read and run through a
// session the way tarvo does, within a step budget and an output limit as
// --max-steps and --max-output set them.
//
// The input's length chooses the settings, so that mutations explore all of
// them: odd lengths use architecture B (overlapping registers), even ones A;
// lengths of 2 or 3 modulo 4 read the program the way "-test 16" does
// (initial address set before reading, a return appended after it); lengths
// of 4 to 7 modulo 8 read it the way --strict does; lengths of 8 to 15
// modulo 16 run it with --check, and of 16 to 31 modulo 32 with --trace:
// at most 64 lines, or, for lengths of 48 to 63 modulo 64, the last 8 lines
// as --trace-last keeps them. Every run counts its instructions and writes
// its report and its profile, as --report and --profile do.
//
// A run with --check, whose loop follows the program's calls, is run again
// without: the two must write the same OUTPUT and end in the same way, for
// the checks and the call model only look.
//
// Every error a program can cause is an ordinary outcome, printed as tarvo
// prints it; anything else escaping, a sanitizer report, a leak or an
// assertion is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "fdio.hpp"
#include "report.hpp"
#include "session.hpp"
#include "trace.hpp"

namespace {

// What a run did that the user sees, besides the warnings.
std::string outcome_of(const std::string& out, const tarvo::Outcome& o) {
    return out + "| status " + std::to_string(o.status) + ", stop " +
           std::to_string(static_cast<int>(o.stop)) + ", " + o.error_message;
}

// The same run as a plain one, without --check.
std::string plain_run(tarvo::Settings settings, const uint8_t* data, size_t size) {
    settings.check = false;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    const fuzz::MemoryStream out, err;
    tarvo::Outcome outcome;
    try {
        tarvo::Session session(settings, out.get(), err.get());
        session.read(in, "fuzz");
        session.run();
    } catch (const tarvo::Error& e) {
        outcome.status = e.status();
        outcome.stop = e.stop();
        outcome.error_message = e.lines("fuzz", "-");
    }
    std::fclose(in);
    return outcome_of(out.text(), outcome);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvo::Settings settings;
    settings.arch = size % 2 ? 'B' : 'A';
    if (size % 4 >= 2) settings.test_address = 16;
    settings.strict = size % 8 >= 4;
    settings.check = size % 16 >= 8;
    const bool trace = size % 32 >= 16;
    const std::optional<uint64_t> last =
        size % 64 >= 48 ? std::optional<uint64_t>(8) : std::nullopt;
    settings.count = true;
    settings.keep_source = true;
    settings.replications = 2;
    settings.max_steps = 40000;
    settings.max_output = 1 << 16;

    // fmemopen refuses an empty buffer: an empty program is read from a
    // buffer of one byte that is read before the program.
    static const char nothing[1] = {0};
    FILE* in = size != 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                         : fmemopen(const_cast<char*>(nothing), 1, "r");
    if (size == 0) std::fgetc(in);
    const fuzz::MemoryStream out, err, files;
    std::unique_ptr<tarvo::Session> session;
    tarvo::Trace tracer(files.get(), 64, last);
    tarvo::Outcome outcome;
    try {
        session = std::make_unique<tarvo::Session>(settings, out.get(), err.get());
        session->read(in, "fuzz");
        if (trace)
            tracer.run(*session);
        else
            session->run();
        tracer.finish();
    } catch (const tarvo::Error& e) {
        tracer.finish();
        const std::string printed = e.printed("fuzz", "-");
        std::fwrite(printed.data(), 1, printed.size(), err.get());
        outcome.failed = true;
        outcome.status = e.status();
        outcome.stop = e.stop();
        outcome.error_message = e.lines("fuzz", "-");
        outcome.error_line = e.report_line();
    }
    tarvo::write_report(files.get(), session.get(), outcome);
    if (session) tarvo::write_profile(files.get(), *session);
    std::fclose(in);
    if (settings.check && !trace && size != 0) {
        const std::string checked = outcome_of(out.text(), outcome);
        const std::string plain = plain_run(settings, data, size);
        if (checked != plain)
            fuzz::report_difference("--check changes the run",
                                    std::string_view(reinterpret_cast<const char*>(data), size),
                                    checked, plain);
    }
    return 0;
}

// Fuzz harness for tarvo's front end: the input is program text, read the
// way parse mode reads it (scanner, parser, rule actions, construction
// checks, loading into memory), then run like the replications of a run,
// within a step budget and an output limit as --max-steps and --max-output
// set them.
//
// The input's length chooses the setting, so that mutations explore all of
// them: odd lengths use architecture B (overlapping registers), even ones A;
// lengths of 2 or 3 modulo 4 read the program the way "-test 16" does
// (initial address set before reading, a return appended after it); lengths
// of 4 to 7 modulo 8 read it the way --strict does.
//
// The process-ending conditions (syntax error, instruction before the
// initial address) throw here instead of ending the process. What tarvo's
// driver catches is an ordinary outcome; anything else escaping, a sanitizer
// report, a leak or an assertion is a finding.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gsl/gsl_rng.h>

#include "actions.hpp"
#include "arch.hpp"
#include "instr.hpp"
#include "machine.hpp"
#include "memory.hpp"
#include "msgexc.hpp"
#include "output.hpp"
#include "parser.hpp"
#include "scanner.hpp"
#include "terminals.hpp"
#include "token.hpp"

namespace {

using tarvo::instr::Instr;
using tarvo::instr::Op_emit;
using tarvo::instr::Op_rand;

// Instructions the replications together may execute, and bytes of OUTPUT
// text they may write.
constexpr uint64_t STEPS = 40000;
constexpr uint64_t OUTPUT_BYTES = 1 << 16;
constexpr int REPLICATIONS = 2;
constexpr size_t MEMORY_BYTES = 8192;
constexpr size_t TEST_ADDRESS = 16;

struct ProcessEnd {
    int status;
};

[[noreturn]] void throw_process_end(int status) { throw ProcessEnd{status}; }

// What a run writes on standard error goes to the log while it lives.
class ErrorsToLog {
public:
    explicit ErrorsToLog(std::ostream& log) : saved(std::cerr.rdbuf(log.rdbuf())) {}
    ~ErrorsToLog() { std::cerr.rdbuf(saved); }
    ErrorsToLog(const ErrorsToLog&) = delete;
    ErrorsToLog& operator=(const ErrorsToLog&) = delete;

private:
    std::streambuf* saved;
};

// What the driver reports for an error while reading or running, written
// where the driver would write it: exercises the printed forms.
template <typename F>
bool reported(std::ostream& log, F&& step) {
    try {
        step();
        return true;
    } catch (const tarvo::MsgExc& e) {
        log << e;
    } catch (const std::string& e) {
        log << e << '\n';
    } catch (const char* e) {
        log << e << '\n';
    } catch (const std::runtime_error& e) {
        log << e.what() << '\n';
    }
    return false;
}

void read_and_run(const uint8_t* data, size_t size, const tarvo::arch::ArchMap& archs,
                  std::ostream& log) {
    const char arch = size % 2 ? 'B' : 'A';
    const bool test_mode = size % 4 >= 2;
    tarvo::parser::strict = size % 8 >= 4;
    const tarvo::arch::Machine machine = archs.build(arch, 16, 16, MEMORY_BYTES);
    tarvo::cpu = machine.cpu.get();
    tarvo::mem = machine.mem.get();
    Op_emit::prefix = &Op_emit::OUTPUT;
    tarvo::output::set_limit(OUTPUT_BYTES);

    // fmemopen refuses an empty buffer; an empty program is one blank-free
    // byte shorter than anything.
    static const char nothing[1] = {0};
    FILE* in = size != 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                         : fmemopen(const_cast<char*>(nothing), 1, "r");
    if (size == 0) std::fgetc(in);
    tarvo::parser::restart_scanner(in);
    tarvo::reset_instr_state();

    bool loaded = false;
    try {
        loaded = reported(log, [&] {
            if (test_mode) machine.mem->set_init_addr(TEST_ADDRESS);
            tarvo::parser::read_program();
            if (test_mode) tarvo::claim_cur(Instr::return_);
        });
    } catch (const ProcessEnd& end) {
        log << "process ends with status " << end.status << '\n';
    }
    std::fclose(in);
    if (tarvo::parser::Token::token_msgexc != nullptr) {
        delete tarvo::parser::Token::token_msgexc;
        tarvo::parser::Token::token_msgexc = nullptr;
    }

    if (loaded) {
        const tarvo::arch::Machine image = archs.build(arch, 16, 16, MEMORY_BYTES);
        *image.mem = *machine.mem;
        machine.cpu->limit_steps(STEPS);
        const ErrorsToLog errors(log);
        for (int repl = 0; repl < REPLICATIONS; ++repl) {
            gsl_rng_set(Op_rand::rng, static_cast<unsigned long>(repl));
            bool ran = false;
            try {
                ran = reported(log, [&] { machine.cpu->run(machine.mem.get()); });
            } catch (const ProcessEnd& end) {
                log << "process ends with status " << end.status << '\n';
            }
            if (!ran || Op_rand::count == 0) break;
            Op_rand::count = 0;
            *machine.mem = *image.mem;
        }
    }
    Op_rand::count = 0;
    tarvo::cpu = nullptr;
    tarvo::mem = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setup_instructions_symbols();
    tarvo::parser::_inputname = "fuzz";
    tools::process_end = throw_process_end;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const tarvo::arch::ArchMap archs;
    // OUTPUT lines and the scanner's copied characters go to memory.
    char* out_text = nullptr;
    size_t out_size = 0;
    FILE* out = open_memstream(&out_text, &out_size);
    FILE* const saved_stdout = stdout;
    stdout = out;
    yyout = out;
    std::ostringstream log;
    read_and_run(data, size, archs, log);
    stdout = saved_stdout;
    yyout = saved_stdout;
    std::fclose(out);
    std::free(out_text);
    return 0;
}

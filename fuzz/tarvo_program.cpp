// Fuzz harness for tarvo's front end: the input is program text, read the
// way parse mode reads it (scanner, parser, rule actions, construction
// checks, loading into memory), then run like the replications of a run,
// each bounded by an executed-instruction budget that only this harness has.
//
// The input's length chooses the setting, so that mutations explore all of
// them: odd lengths use architecture B (overlapping registers), even ones A;
// lengths of 2 or 3 modulo 4 read the program the way "-test 16" does
// (initial address set before reading, a return appended after it).
//
// The process-ending conditions (syntax error, instruction before the
// initial address) throw here instead of ending the process. What tarvo's
// driver catches is an ordinary outcome; anything else escaping, a sanitizer
// report, a leak or an assertion is a finding.
#include <cstdint>
#include <cstdio>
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
#include "parser.hpp"
#include "terminals.hpp"

namespace {

using tarvo::instr::Instr;
using tarvo::instr::Op_emit;
using tarvo::instr::Op_rand;

// Instructions one replication may execute.
constexpr uint64_t BUDGET = 20000;
constexpr int REPLICATIONS = 2;
constexpr size_t MEMORY_BYTES = 8192;
constexpr size_t TEST_ADDRESS = 16;

struct ProcessEnd {
    int status;
};

[[noreturn]] void throw_process_end(int status) { throw ProcessEnd{status}; }

using Memory = tarvo::memory::Memory<int, float, int>;
using CPU = tarvo::machine::CPU<int, float, int>;

// A machine of the catalogue, with the instructions its memory holds;
// everything is released when it goes.
struct Machine {
    CPU* cpu;
    Memory* mem;

    Machine(const tarvo::arch::ArchMap& archs, char arch) {
        auto [c, m] = archs.make(arch, 16, 16, MEMORY_BYTES);
        cpu = static_cast<CPU*>(c);
        mem = static_cast<Memory*>(m);
    }
    ~Machine() {
        delete cpu;
        delete mem;
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The text segment holds one instruction object per cell.
    void release_instructions() {
        if (mem->get_end_of_text_segment() == 0)
            return;
        for (size_t a = mem->get_init_addr(); a < mem->get_end_of_text_segment(); a += 4)
            delete mem->getcode(a);
    }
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

// The fetch-execute loop of one replication, stopped after `budget`
// instructions.
void run(Machine& m, std::ostream& log) {
    m.cpu->pc = m.mem->get_init_addr();
    m.cpu->sp = m.mem->memsize();
    for (uint64_t executed = 0; executed < BUDGET; ++executed) {
        const Instr* instruction = m.mem->getcode(m.cpu->pc);
        if (instruction == nullptr)
            break;
        m.cpu->pc += m.mem->codesize();
        if (!reported(log, [&] { instruction->exec(m.cpu, m.mem); })) {
            log << "emulation time error: " << *instruction << '\n';
            break;
        }
        if (instruction->op == Instr::return_)
            break;
    }
    Op_emit::flush();
}

void read_and_run(const uint8_t* data, size_t size, const tarvo::arch::ArchMap& archs,
                  std::ostream& log) {
    const char arch = size % 2 ? 'B' : 'A';
    const bool test_mode = size % 4 >= 2;
    Machine machine(archs, arch);
    tarvo::cpu = machine.cpu;
    tarvo::mem = machine.mem;

    // fmemopen refuses an empty buffer; an empty program is one blank-free
    // byte shorter than anything.
    static const char nothing[1] = {0};
    FILE* in = size != 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                         : fmemopen(const_cast<char*>(nothing), 1, "r");
    if (size == 0)
        std::fgetc(in);
    tarvo::parser::restart_scanner(in);
    tarvo::reset_instr_state();

    bool loaded = false;
    try {
        loaded = reported(log, [&] {
            if (test_mode)
                machine.mem->set_init_addr(TEST_ADDRESS);
            tarvo::parser::read_program();
            if (test_mode)
                tarvo::claim_cur(Instr::return_);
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
        Machine image(archs, arch);
        *image.mem = *machine.mem;
        for (int repl = 0; repl < REPLICATIONS; ++repl) {
            gsl_rng_set(Op_rand::rng, static_cast<unsigned long>(repl));
            run(machine, log);
            if (Op_rand::count == 0)
                break;
            Op_rand::count = 0;
            *machine.mem = *image.mem;
        }
    }
    Op_rand::count = 0;
    machine.release_instructions();
    tarvo::cpu = nullptr;
    tarvo::mem = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setup_instructions_symbols();
    tarvo::parser::_inputname = "fuzz";
    tarvo::process_end = throw_process_end;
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

// tarvo: reads a program in the machine's instruction language, checks it
// against the chosen architecture, loads it into memory and runs it once or
// as many replications as asked.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gsl/gsl_rng.h>

#include "actions.hpp"
#include "alphabetencoding.hpp"
#include "arch.hpp"
#include "instr.hpp"
#include "machine.hpp"
#include "msgexc.hpp"
#include "output.hpp"
#include "parser.hpp"
#include "scanner.hpp"
#include "terminals.hpp"

namespace {

constexpr size_t memory_bytes = 8192;
constexpr uint64_t not_given = UINT64_MAX;
constexpr uint64_t default_replications = 100;
static_assert(default_replications == 100, "the usage text names the default replications");

struct Settings {
    bool lexical_only = false;
    int iregs = 16;
    int fregs = 16;
    char arch = tarvo::arch::ArchMap::defaultarch;
    bool regs = false, bits = false, mem = false;
    uint64_t seed = not_given;
    uint64_t replications = default_replications;
    uint64_t test_addr = not_given;
    std::optional<int> precision;
    // Extensions for grading: deterministic limits and the strict front end.
    std::optional<uint64_t> max_steps;
    uint64_t max_output = tarvo::output::unlimited;
    bool strict = false;
    const char* input = nullptr;  // the first argument that is not an option
};

[[noreturn]] void usage(std::ostream& os, int status) {
    os << "usage:  tarvo [options] {inputfile|-}\n"
          "        tarvo [options] <inputfile\n"
          " - as a filename forces instructions read from stdin\n"
          "options:\n"
          " -h, --help   This drivel\n"
          " -l   Lexical analysis only\n"
          " -Nr R  Number of general purpose registers\n"
          " -Nf F  Number of floating point registers\n"
          " -A ARCH  Choose architecture ARCH, default is '"
       << tarvo::arch::ArchMap::defaultarch
       << "'\n"
          " --regs   Output register bank metrics\n"
          " --bits   Output instruction set metrics\n"
          " --mem    Output memory banks and cache metrics\n"
          " --cpu?   Print known CPU architectures and exit\n"
          " -test ADDR  Set PC initial address (decimal value); useful when unit testing one "
          "line instruction sequences\n"
          "             eg: $ ./tarvo -test 16 -repl 5 <(echo \"rand f1\"; echo \"emit f1\")\n"
          " -s    SEED  Seed for rand instructions\n"
          " -repl REPL  Number of replications to run (if rand is used, default 100)\n"
          " -precision P  Sets precision for OUTPUT floating point values, default "
       << tarvo::instr::Op_emit::DEFAULTPRECISION << "\n\n";
    os.flush();
    std::exit(status);
}

// Reads an option value with formatted input from the whole argument;
// leading blanks are skipped and anything after the value is ignored.
template <typename T>
void read_value(const char* what, const char* arg, T& value, bool positive = false) {
    std::istringstream in(arg ? arg : "");
    T v{};
    if (arg && (in >> v) && (!positive || v > 0)) {
        value = v;
        return;
    }
    std::cerr << "error reading " << what << " from '" << (arg ? arg : "") << "'\n";
    usage(std::cerr, 1);
}

Settings scan_options(int argc, char** argv, const tarvo::arch::ArchMap& archs) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (opt == "-h" || opt == "--help") {
            usage(std::cout, 0);
        } else if (opt == "-l") {
            s.lexical_only = true;
        } else if (opt == "-Nr") {
            read_value("Nr", value, s.iregs, true), ++i;
        } else if (opt == "-Nf") {
            read_value("Nf", value, s.fregs, true), ++i;
        } else if (opt == "-A") {
            read_value("ARCH", value, s.arch), ++i;
        } else if (opt == "-s") {
            read_value("SEED", value, s.seed), ++i;
        } else if (opt == "-test") {
            read_value("Addr", value, s.test_addr), ++i;
        } else if (opt == "-repl") {
            read_value("REPL", value, s.replications), ++i;
        } else if (opt == "-precision") {
            int p = 0;
            read_value("P", value, p), ++i;
            s.precision = p;
        } else if (opt == "--regs") {
            s.regs = true;
        } else if (opt == "--bits") {
            s.bits = true;
        } else if (opt == "--mem") {
            s.mem = true;
        } else if (opt == "--max-steps") {
            uint64_t n = 0;
            read_value("STEPS", value, n), ++i;
            s.max_steps = n;
        } else if (opt == "--max-output") {
            read_value("BYTES", value, s.max_output), ++i;
        } else if (opt == "--strict") {
            s.strict = true;
        } else if (opt == "--cpu?") {
            std::cout << archs << std::endl;
            std::exit(0);
        } else {
            s.input = argv[i];
            break;
        }
    }
    return s;
}

// The machine of the run and the one whose memory holds the saved image of
// the loaded program; main owns them, so that they live until the process
// ends.
struct Machines {
    tarvo::arch::Machine run;
    tarvo::arch::Machine image;
};

// Builds the machine, reads the program and runs the replications.
int run_sequence(const Settings& s, const tarvo::arch::ArchMap& archs, Machines& machines) {
    using tarvo::instr::Op_emit;
    using tarvo::instr::Op_rand;
    assert(Op_rand::rng != nullptr);
    setup_instructions_symbols();
    if (s.precision) Op_emit::setprecision(*s.precision);
    const uint64_t seed = s.seed != not_given ? s.seed : static_cast<uint64_t>(std::time(nullptr));

    tarvo::parser::strict = s.strict;
    tarvo::output::set_limit(s.max_output);

    tarvo_exit_status = 1;
    if (s.lexical_only) {
        tarvo::parser::lexer(s.input ? s.input : "");
        return 0;
    }
    machines.run = archs.build(s.arch, static_cast<unsigned>(s.iregs),
                               static_cast<unsigned>(s.fregs), memory_bytes);
    tarvo::machine::BaseCPU* const cpu = machines.run.cpu.get();
    tarvo::memory::BaseMemory* const mem = machines.run.mem.get();
    tarvo::cpu = cpu;
    tarvo::mem = mem;

    if (s.regs) cpu->show_reg_bits(std::cerr);
    if (s.bits) cpu->show_instruction_bits(std::cerr);
    if (s.mem) mem->show_mem_bits(std::cerr);
    std::cerr.flush();

    if (s.test_addr != not_given) mem->set_init_addr(s.test_addr);

    const std::string input = s.input && std::string(s.input) != "-" ? s.input : "";
    tarvo::parser::parser(input.c_str());
    if (s.test_addr != not_given) tarvo::claim_cur(tarvo::instr::Instr::return_);

    // The saved image: every replication starts from memory as it was loaded.
    // Its machine's processor is not used.
    machines.image = archs.build(s.arch, static_cast<unsigned>(s.iregs),
                                 static_cast<unsigned>(s.fregs), memory_bytes);
    tarvo::memory::BaseMemory* const image = machines.image.mem.get();
    *image = *mem;

    if (s.max_steps) cpu->limit_steps(*s.max_steps);
    tarvo_exit_status = 2;
    for (uint64_t repl = 0; repl < s.replications; ++repl) {
        gsl_rng_set(Op_rand::rng, seed + repl);
        cpu->run(mem);
        if (repl == 0 && Op_rand::count == 0) break;
        if (repl != 0 && Op_rand::count == 0)
            std::cerr << "warning:  rand  not used in subsequent replications?  seed=" << seed
                      << '\n';
        Op_rand::count = 0;
        *mem = *image;
    }
    // What the scanner copied through may still wait in the buffer.
    tarvo::output::flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::arch::ArchMap archs;
    const Settings settings = scan_options(argc, argv, archs);
    const char* input_arg = settings.input ? settings.input : "stdin";
    Machines machines;
    try {
        return run_sequence(settings, archs, machines);
    } catch (const tarvo::MsgExc& e) {
        std::cerr << e << std::endl;
    } catch (const std::string& e) {
        std::cerr << "error:" << input_arg << ": " << e << std::endl;
    } catch (const char* e) {
        std::cerr << "error:" << input_arg << ": " << e << std::endl;
    } catch (const alphabetencoding::decode_error& e) {
        // Its whole text: what() ends at a NUL that the text may hold.
        std::cerr << "error:" << input_arg << ": " << e.text() << std::endl;
    } catch (const std::runtime_error& e) {
        std::cerr << "error:" << input_arg << ": " << e.what() << std::endl;
    }
    return tarvo_exit_status;
}

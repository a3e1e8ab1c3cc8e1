// tarvo: reads a program in the machine's instruction language, checks it
// against the chosen architecture, loads it into memory and runs it once or
// as many replications as asked.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "debugger.hpp"
#include "error.hpp"
#include "frontend.hpp"
#include "outputs.hpp"
#include "report.hpp"
#include "session.hpp"
#include "trace.hpp"

namespace {

constexpr uint64_t not_given = UINT64_MAX;
constexpr uint64_t default_replications = 100;
static_assert(default_replications == 100, "the usage text names the default replications");

// The command line of the WebAssembly build (tarvo-cli.js) has no debugger:
// the page has one.
#ifdef TARVO_NO_DEBUGGER
constexpr bool has_debugger = false;
#else
constexpr bool has_debugger = true;
#endif

struct Options {
    tarvo::Settings settings;
    bool lexical_only = false;
    bool regs = false, bits = false, mem = false;
    uint64_t seed = not_given;
    tarvo::OutputFile report{"--report"}, profile{"--profile"}, trace{"--trace"};
    bool trace_limit = false;            // --trace-limit was given
    std::optional<uint64_t> trace_last;  // --trace-last N
    const char* input = nullptr;         // the first argument that is not an option
    // --debug: commands from standard input drive the run.
    bool debug = false;
    uint64_t debug_history = tarvo::DebugOptions{}.history;
};

// Ends tarvo with `status`, or with 2 after reporting a failed write to
// standard output, which the programs' own writes have not reported yet.
int finish(int status, std::string* message = nullptr) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const std::string text = std::string("stdout: ") + std::strerror(errno) + '\n';
        std::fputs(text.c_str(), stderr);
        if (message != nullptr) *message = text;
        return 2;
    }
    return status;
}

std::string usage_text() {
    std::ostringstream os;
    os << "usage:  tarvo [options] {inputfile|-}\n"
          "        tarvo [options] <inputfile\n"
          " - as a filename forces instructions read from stdin\n"
          "options:\n"
          " -h, --help   This drivel\n"
          " -l   Lexical analysis only\n"
          " -Nr R  Number of general purpose registers\n"
          " -Nf F  Number of floating point registers\n"
          " -A ARCH  Choose architecture ARCH, default is '"
       << tarvo::default_architecture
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
       << tarvo::Output::default_precision << "\n\n";
    return os.str();
}

// An option that ends tarvo where it is met: its text, where it goes and the
// status.
struct Early {
    std::string text;
    FILE* stream;
    int status;
};

[[noreturn]] void refuse(const char* what, const char* arg) {
    throw Early{
        std::string("error reading ") + what + " from '" + (arg ? arg : "") + "'\n" + usage_text(),
        stderr, 1};
}

// Reads an option value with formatted input from the whole argument;
// leading blanks are skipped and anything after the value is ignored. A
// count of steps or bytes takes no minus sign.
template <typename T>
void read_value(const char* what, const char* arg, T& value, bool positive = false,
                bool unsigned_only = false) {
    std::istringstream in(arg ? arg : "");
    T v{};
    if (arg && !(unsigned_only && (in >> std::ws).peek() == '-') && (in >> v) &&
        (!positive || v > 0)) {
        value = v;
        return;
    }
    throw Early{
        std::string("error reading ") + what + " from '" + (arg ? arg : "") + "'\n" + usage_text(),
        stderr, 1};
}

// The debugger reads its commands from standard input, so the program must
// come from a file, and the options that do something else with the run
// cannot go with it.
void check_debug(const Options& o) {
    if (!o.debug) return;
    if (!has_debugger)
        throw Early{"tarvo: --debug is not in this build: open index.html\n", stderr, 1};
    const char* other = o.lexical_only                    ? "-l"
                        : o.trace.asked() || o.trace_last ? "--trace"
                        : o.report.asked()                ? "--report"
                        : o.profile.asked()               ? "--profile"
                                                          : nullptr;
    if (other != nullptr)
        throw Early{std::string("tarvo: --debug cannot be used with ") + other + '\n', stderr, 1};
    if (o.input == nullptr || std::string(o.input) == "-")
        throw Early{
            "tarvo: --debug needs the program in a file: the debugger's commands come from "
            "standard input\n",
            stderr, 1};
}

Options scan_options(int argc, char** argv) {
    Options o;
    tarvo::Settings& s = o.settings;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (opt == "-h" || opt == "--help") {
            throw Early{usage_text(), stdout, 0};
        } else if (opt == "-l") {
            o.lexical_only = true;
        } else if (opt == "-Nr") {
            int n = 0;
            read_value("Nr", value, n, true), ++i;
            s.iregs = static_cast<unsigned>(n);
        } else if (opt == "-Nf") {
            int n = 0;
            read_value("Nf", value, n, true), ++i;
            s.fregs = static_cast<unsigned>(n);
        } else if (opt == "-A") {
            read_value("ARCH", value, s.arch), ++i;
        } else if (opt == "-s") {
            read_value("SEED", value, o.seed), ++i;
        } else if (opt == "-test") {
            uint64_t a = 0;
            read_value("Addr", value, a), ++i;
            s.test_address = a;
            if (a == not_given) s.test_address.reset();
        } else if (opt == "-repl") {
            read_value("REPL", value, s.replications), ++i;
        } else if (opt == "-precision") {
            int p = 0;
            read_value("P", value, p), ++i;
            s.precision = p;
        } else if (opt == "--regs") {
            o.regs = true;
        } else if (opt == "--bits") {
            o.bits = true;
        } else if (opt == "--mem") {
            o.mem = true;
        } else if (opt == "--max-steps") {
            uint64_t n = 0;
            read_value("STEPS", value, n, false, true), ++i;
            s.max_steps = n;
        } else if (opt == "--max-output") {
            read_value("BYTES", value, s.max_output, false, true), ++i;
        } else if (opt == "--strict") {
            s.strict = true;
        } else if (opt == "--check") {
            s.check = true;
        } else if (opt == "--report" || opt == "--profile" || opt == "--trace") {
            // A file name is taken whole, blanks included.
            tarvo::OutputFile& f = opt == "--report"    ? o.report
                                   : opt == "--profile" ? o.profile
                                                        : o.trace;
            if (value == nullptr || *value == '\0') refuse("FILE", value);
            f.name = value, f.position = i, ++i;
        } else if (opt == "--trace-limit") {
            read_value("LINES", value, s.trace_limit, false, true), ++i;
            o.trace_limit = true;
        } else if (opt == "--trace-last") {
            uint64_t n = 0;
            read_value("LINES", value, n, false, true), ++i;
            o.trace_last = n;
        } else if (opt == "--debug") {
            o.debug = true;
        } else if (opt == "--debug-history") {
            read_value("INSTRUCTIONS", value, o.debug_history, false, true), ++i;
        } else if (opt == "--cpu?") {
            std::ostringstream os;
            tarvo::show_architectures(os);
            throw Early{os.str() + '\n', stdout, 0};
        } else {
            o.input = argv[i];
            break;
        }
    }
    check_debug(o);
    if (o.trace_last && !o.trace.asked())
        throw Early{"tarvo: --trace-last needs --trace FILE\n", stderr, 1};
    if (o.trace_last && o.trace_limit)
        throw Early{"tarvo: --trace-last and --trace-limit cannot be used together\n", stderr, 1};
    return o;
}

std::vector<tarvo::OutputFile*> outputs(Options& o) { return {&o.report, &o.profile, &o.trace}; }

// Builds the machine, reads the program and runs the replications, or
// hands them to the debugger; returns the status to end with.
int run(const Options& o, std::unique_ptr<tarvo::Session>& session, std::string& input_name,
        tarvo::Trace* trace) {
    if (o.lexical_only) {
        tarvo::list_tokens(o.input ? o.input : "", o.settings.strict, stdout, input_name);
        return 0;
    }
    tarvo::Settings settings = o.settings;
    settings.seed = o.seed != not_given ? o.seed : static_cast<uint64_t>(std::time(nullptr));
    settings.count = o.report.asked() || o.profile.asked();
    settings.keep_source = o.profile.asked() || o.trace.asked();
    if (o.debug) settings.keep_source = settings.calls = true;
    session = std::make_unique<tarvo::Session>(settings);
    session->show_metrics(o.regs, o.bits, o.mem);
    const std::string input = o.input && std::string(o.input) != "-" ? o.input : "";
    try {
        session->read(input);
    } catch (...) {
        input_name = session->input_name();
        throw;
    }
    input_name = session->input_name();
    if constexpr (has_debugger) {
        if (o.debug) {
            tarvo::DebugOptions debug;
            debug.history = o.debug_history;
            debug.input_argument = o.input;
            return tarvo::debug(*session, debug);
        }
    }
    if (trace != nullptr)
        trace->run(*session);
    else
        session->run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = scan_options(argc, argv);
    } catch (const Early& early) {
        std::fputs(early.text.c_str(), early.stream);
        return finish(early.status);
    }
    const std::string input_argument = options.input ? options.input : "stdin";
    std::unique_ptr<tarvo::Session> session;
    std::unique_ptr<tarvo::Trace> trace;
    std::string input_name;
    tarvo::Outcome outcome;
    // With an option that explains a run, a closed pipe is a write error,
    // so that what explains the run is still written.
    if (options.report.asked() || options.profile.asked() || options.trace.asked())
        std::signal(SIGPIPE, SIG_IGN);
    try {
        tarvo::check_outputs(outputs(options), options.input && std::string(options.input) != "-"
                                                   ? options.input
                                                   : "");
        tarvo::open_outputs(outputs(options));
        if (options.trace.asked())
            trace = std::make_unique<tarvo::Trace>(
                options.trace.stream, options.settings.trace_limit, options.trace_last);
        const int status = run(options, session, input_name, trace.get());
        // The end of the run's trace comes before tarvo's last words.
        if (trace) trace->finish();
        outcome.status = finish(status, &outcome.error_message);
        if (outcome.status != status) {
            outcome.failed = true;
            outcome.stop = tarvo::Error::Stop::write_error;
        }
    } catch (tarvo::Error& e) {
        if (trace) trace->finish();
        e.in_phase(tarvo::status_reading, tarvo::Error::Stop::read_error);
        const std::string text = e.printed(input_name, input_argument);
        std::fwrite(text.data(), 1, text.size(), stderr);
        outcome.status = e.status();
        outcome.stop = e.stop();
        outcome.failed = true;
        outcome.error_message = e.lines(input_name, input_argument);
        outcome.error_line = e.report_line();
    }
    if (options.report.stream) tarvo::write_report(options.report.stream, session.get(), outcome);
    if (options.profile.stream && session) tarvo::write_profile(options.profile.stream, *session);
    return tarvo::close_outputs(outputs(options), outcome.status);
}

#include "session.hpp"

#include <gsl/gsl_rng.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include "error.hpp"
#include "execute.hpp"
#include "frontend.hpp"

namespace tarvo {

Random::Random() : rng_(gsl_rng_alloc(gsl_rng_taus2)) {
    if (rng_ == nullptr) throw std::bad_alloc();
}

Random::~Random() { gsl_rng_free(rng_); }

namespace {

constexpr uint32_t taus2_multiplier = 69069;

// The inverse of an odd number modulo 2^32, by Newton's iteration: each
// step doubles the bits that are right, from the 3 of x = a.
constexpr uint32_t inverse(uint32_t a) {
    uint32_t x = a;
    for (int i = 0; i < 4; ++i)
        x *= 2 - a * x;
    return x;
}
static_assert(taus2_multiplier * inverse(taus2_multiplier) == 1);

}  // namespace

// gsl_rng_set takes an unsigned long, which holds only 32 bits in some builds
// (WebAssembly), and taus2 reads only a seed's low 32 bits, but for one case:
// a seed of 0 stands for 1. A seed whose low 32 bits are 0 and the rest are
// not starts taus2's first state word at 69069 * 0 = 0, which taus2 raises
// to 2; as 32 bits, it would be a seed of 0. The 32-bit seed that starts the
// word at 2 directly gives the same state in every build.
void Random::seed(uint64_t seed) {
    auto low = static_cast<uint32_t>(seed);
    if (low == 0 && seed != 0) low = 2 * inverse(taus2_multiplier);
    gsl_rng_set(rng_, low);
}

// The result lies strictly between 0 and 1, so a logarithm of it is finite.
double Random::uniform_pos() { return gsl_rng_uniform_pos(rng_); }

std::vector<unsigned char> Random::state() const {
    const auto* bytes = static_cast<const unsigned char*>(gsl_rng_state(rng_));
    return {bytes, bytes + gsl_rng_size(rng_)};
}

void Random::state(const std::vector<unsigned char>& bytes) {
    std::memcpy(gsl_rng_state(rng_), bytes.data(), std::min(bytes.size(), gsl_rng_size(rng_)));
}

Session::Session(const Settings& settings, FILE* out, FILE* err)
    : settings(settings),
      limits(limits_of(settings.arch, settings.iregs, settings.fregs)),
      regs(limits),
      output(out),
      err_(err) {
    if (settings.precision) output.precision(*settings.precision);
    output.limit(settings.max_output);
    if (settings.max_steps) steps_left = *settings.max_steps;
    if (settings.check) checker.emplace();
    if (settings.calls || settings.check) calls.emplace();
    random.seed(settings.seed);  // as restart() leaves it
}

void Session::show_metrics(bool show_regs, bool show_bits, bool show_mem) {
    std::ostringstream os;
    if (show_regs) show_register_metrics(os, limits);
    if (show_bits) show_instruction_metrics(os, limits, opcode_count);
    if (show_mem) show_memory_metrics(os, memory_bytes);
    const std::string text = os.str();
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

// Reading: the initial address of -test first, before the input is named,
// then the program, then the return that -test appends. The image that
// every replication starts from is memory as the program left it.
void Session::read(const std::string& file_name) {
    // Comes before the file is opened, so a bad test address is reported even when the file does
    // not exist.
    set_test_address();
    if (file_name.empty()) {
        load(stdin, "stdin");
        return;
    }
    input_name_ = file_name;
    // The pointer closes the file on return and when load throws; for a null pointer the deleter
    // is not called.
    const std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file_name.c_str(), "r"), std::fclose);
    if (!in)
        throw(Error(__FILE__, __LINE__, " error opening input file '") << file_name << "'")
            .in_phase(status_reading, Error::Stop::read_error);
    load(in.get(), file_name);
}

void Session::read(FILE* in, const std::string& name) {
    set_test_address();
    load(in, name);
}

void Session::set_test_address() {
    if (!settings.test_address) return;
    try {
        memory.set_init(*settings.test_address);
    } catch (Error& e) {
        e.in_phase(status_reading, Error::Stop::read_error);
        throw;
    }
}

void Session::load(FILE* in, const std::string& name) {
    input_name_ = name;
    try {
        Frontend::Options options;
        options.strict = settings.strict;
        options.echo = output.stream();
        // --check names the instruction of a jump to nowhere by its text.
        if (settings.keep_source || settings.check) options.source = &source;
        options.names = calls.has_value();
        Frontend fe(in, name, options, limits, memory);
        fe.read_program();
        if (settings.test_address) fe.claim(Opcode::return_);
        program.load(std::move(fe.statements()), memory.text_begin, regs, std::move(fe.names()));
    } catch (Error& e) {
        e.in_phase(status_reading, Error::Stop::read_error);
        throw;
    }
    image = memory;
}

bool Session::next_replication() {
    if (replication_ > 0) {
        // The program that draws no number runs once.
        if (replication_ == 1 && draws == 0) return false;
        if (replication_ > 1 && draws == 0)
            warn({0, "warning:  rand  not used in subsequent replications?  seed=" +
                         std::to_string(settings.seed)});
        if (replication_ >= settings.replications) return false;
        memory = image;
    } else if (settings.replications == 0) {
        return false;
    }
    random.seed(settings.seed + replication_);
    draws = 0;
    regs.pc = memory.text_begin;
    regs.sp = memory_bytes;
    ++replication_;
    if (checker) checker->start(*this);
    if (calls) calls->start();
    return true;
}

void Session::warn(Warning warning) {
    const std::string text = warning.text + '\n';
    std::fwrite(text.data(), 1, text.size(), err_);
    if (warnings.size() < warnings_kept) warnings.push_back(std::move(warning));
}

Session::Saved Session::save() const {
    Saved saved{regs,    memory.cells, memory.stored, random.state(), replication_,
                draws,   emits,        steps_left,    output.state(), {},
                checker, warnings,     calls};
    saved.counts.reserve(program.slots.size());
    for (const Slot& slot : program.slots)
        saved.counts.push_back(slot.count);
    return saved;
}

void Session::restore(const Saved& saved) {
    regs = saved.regs;
    memory.cells = saved.memory;
    memory.stored = saved.stored;
    random.state(saved.random);
    replication_ = saved.replication;
    draws = saved.draws;
    emits = saved.emits;
    steps_left = saved.steps_left;
    output.state(saved.output);
    for (size_t i = 0; i < program.slots.size() && i < saved.counts.size(); ++i)
        program.slots[i].count = saved.counts[i];
    checker = saved.checker;
    warnings = saved.warnings;
    calls = saved.calls;
}

void Session::restart() {
    for (Cell& c : regs.cells)
        c.bits = 0;
    regs.pc = regs.sp = regs.fp = regs.ra = 0;
    memory = image;
    random.seed(settings.seed);
    replication_ = 0;
    draws = emits = 0;
    steps_left = settings.max_steps.value_or(UINT64_MAX);
    output.limit(settings.max_output);
    output.state({});
    for (Slot& slot : program.slots)
        slot.count = 0;
    if (checker) checker.emplace();
    warnings.clear();
    if (calls) calls.emplace();
}

// The pause budget is set anew on each call, whereas steps_left is not touched here and keeps
// shrinking over the replications.
Exit Session::resume(uint64_t pause) {
    pause_left = pause;
    try {
        return execute(*this);
    } catch (Error& e) {
        e.in_phase(status_running, Error::Stop::runtime_error);
        throw;
    }
}

void Session::run() {
    while (next_replication())
        resume();
    finish();
}

// What the scanner copied through may still wait in the buffer.
void Session::finish() {
    try {
        output.flush();
    } catch (Error& e) {
        e.in_phase(status_running, Error::Stop::write_error);
        throw;
    }
}

}  // namespace tarvo

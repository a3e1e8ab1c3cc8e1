// The page's engine: a tarvo session that the page's worker drives through
// the C functions at the end of this file, one run at a time, in slices of
// instructions. Every function returns the engine's state as one JSON
// object, valid until the next call, which the worker hands to the page as
// data. Numbers that tarvo prints come as their text.
//
//   phase        "ready" (read, nothing run yet), "running" (more to run)
//                or "ended"
//   seed         the seed of the run, as text
//   steps        instructions run so far, as text
//   replication  replications started so far, as text
//   line         the line of the instruction about to run, or null
//   output       the OUTPUT text written since the last call, at most its
//                last 64 KiB
//   output_cut   whether text written before those was left out
//   warnings     what the run said on its error stream since the last call
//                (--check's warnings, and others): {"line": L or null,
//                "text": the line as tarvo writes it}
//   end          null until the run has ended, then {"status": the exit
//                status tarvo would end with (null when stopped),
//                "stopped_by": as the report names it, or "stop",
//                "error": null or {"line": L or null, "message": the lines
//                tarvo writes on standard error, "reason": the error's own
//                text, without where it was found}}
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json.hpp"
#include "report.hpp"
#include "session.hpp"

namespace {

// A C stream whose bytes collect in a string until taken.
class Collector {
public:
    Collector() {
        static const cookie_io_functions_t io = {nullptr, &Collector::write, nullptr, nullptr};
        stream_ = fopencookie(this, "w", io);
        std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
    ~Collector() { std::fclose(stream_); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    FILE* stream() const { return stream_; }
    std::string take() { return std::exchange(text_, {}); }

private:
    static ssize_t write(void* self, const char* data, size_t size) {
        static_cast<Collector*>(self)->text_.append(data, size);
        return static_cast<ssize_t>(size);
    }
    FILE* stream_;
    std::string text_;
};

// Text as a JSON string, without the line ends after it.
std::string json_text(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return tarvo::json_string(text);
}

// A field of the page's options: empty, or a whole number up to `max`.
std::optional<uint64_t> whole_number(const char* field, std::string_view text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t n = 0;
    bool valid = text.size() <= 20;
    for (const char c : text) {
        valid = valid && c >= '0' && c <= '9' && n <= (max - static_cast<uint64_t>(c - '0')) / 10;
        if (valid) n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!valid)
        throw tarvo::Error::plain(std::string(field) + ": '" + std::string(text) +
                                      "' is not a whole number from 0 to " + std::to_string(max) +
                                      '\n',
                                  tarvo::status_reading)
            .stop(tarvo::Error::Stop::none);
    return n;
}

// The most OUTPUT text that one state holds: a run that writes more in a
// slice has the rest left out, which no page would show.
constexpr size_t output_sent = 64 * 1024;

class Engine {
public:
    // Reads the program with the options of the page's fields; --check is
    // always on.
    void start(const char* program, const char* name, const char* arch, const char* seed,
               const char* replications, const char* precision, const char* max_steps) {
        session_.reset();
        end_.clear();
        name_ = name;
        out_.take();
        err_.take();
        started_ = false;
        try {
            tarvo::Settings s;
            s.arch = *arch != '\0' ? *arch : tarvo::default_architecture;
            s.seed = whole_number("seed", seed, UINT64_MAX)
                         .value_or(static_cast<uint64_t>(std::time(nullptr)));
            s.replications = whole_number("replications", replications, UINT64_MAX).value_or(100);
            if (const auto p = whole_number("precision", precision, INT32_MAX))
                s.precision = static_cast<int>(*p);
            s.max_steps = whole_number("max steps", max_steps, UINT64_MAX);
            s.check = true;
            s.count = true;
            seed_ = s.seed;
            session_ = std::make_unique<tarvo::Session>(s, out_.stream(), err_.stream());
            const std::unique_ptr<FILE, int (*)(FILE*)> in(
                fmemopen(const_cast<char*>(program), std::strlen(program), "r"), std::fclose);
            session_->read(in.get(), name_);
        } catch (tarvo::Error& e) {
            ended(e);
        }
    }

    // Runs at most `budget` instructions.
    void run(uint64_t budget) {
        if (!session_ || !end_.empty()) return;
        tarvo::Session& s = *session_;
        try {
            while (budget > 0) {
                if (!started_ && !s.next_replication()) {
                    s.finish();
                    end_ = R"({"status":0,"stopped_by":"return","error":null})";
                    return;
                }
                started_ = true;
                const tarvo::Exit exit = s.resume(budget);
                budget = s.pause_left;
                if (exit == tarvo::Exit::returned) started_ = false;
            }
        } catch (tarvo::Error& e) {
            ended(e);
        }
    }

    void stop() {
        if (session_ && end_.empty()) end_ = R"({"status":null,"stopped_by":"stop","error":null})";
    }

    const char* state() {
        std::string j = "{\"phase\":";
        j += !end_.empty()                             ? "\"ended\""
             : session_ && session_->replication() > 0 ? "\"running\""
                                                       : "\"ready\"";
        j += ",\"seed\":\"" + std::to_string(seed_) + '"';
        j += ",\"steps\":\"" + std::to_string(session_ ? tarvo::steps(session_->program) : 0) + '"';
        j += ",\"replication\":\"" + std::to_string(session_ ? session_->replication() : 0) + '"';
        j += ",\"line\":" + line_about_to_run();
        std::string output = out_.take();
        const bool cut = output.size() > output_sent;
        if (cut) output.erase(0, output.size() - output_sent);
        j += ",\"output\":" + tarvo::json_string(output);
        j += cut ? ",\"output_cut\":true" : ",\"output_cut\":false";
        j += ",\"warnings\":[" + warnings() + ']';
        j += ",\"end\":" + (end_.empty() ? std::string("null") : end_) + '}';
        state_ = std::move(j);
        return state_.c_str();
    }

private:
    void ended(tarvo::Error& e) {
        e.in_phase(tarvo::status_reading, tarvo::Error::Stop::read_error);
        const int line = e.report_line();
        end_ = "{\"status\":" + std::to_string(e.status()) +
               ",\"stopped_by\":" + tarvo::json_string(tarvo::stop_name(e.stop())) +
               ",\"error\":{\"line\":" + (line > 0 ? std::to_string(line) : "null") +
               ",\"message\":" + json_text(e.lines(name_, name_)) +
               ",\"reason\":" + json_text(e.text()) + "}}";
    }

    std::string line_about_to_run() const {
        if (!session_ || !started_) return "null";
        const tarvo::Slot* slot = session_->program.at(session_->regs.pc);
        if (slot == nullptr || slot == session_->program.end()) return "null";
        return std::to_string(session_->program.statement(slot).line);
    }

    // The whole lines written to the error stream since the last call; a
    // line "NAME:L: warning: ..." concerns line L.
    std::string warnings() {
        pending_ += err_.take();
        std::string list;
        const std::string prefix = name_ + ':';
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            const std::string text = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            std::string line = "null";
            if (text.compare(0, prefix.size(), prefix) == 0) {
                const size_t digits = text.find_first_not_of("0123456789", prefix.size());
                if (digits != std::string::npos && digits > prefix.size() &&
                    text.compare(digits, 11, ": warning: ") == 0)
                    line = text.substr(prefix.size(), digits - prefix.size());
            }
            if (!list.empty()) list += ',';
            list += "{\"line\":" + line + ",\"text\":" + tarvo::json_string(text) + '}';
        }
        return list;
    }

    Collector out_, err_;
    std::unique_ptr<tarvo::Session> session_;
    std::string name_;
    uint64_t seed_ = 0;
    bool started_ = false;  // a replication has started and not returned
    std::string end_;       // the end's JSON object, once the run has ended
    std::string pending_;   // the error stream's last line, not yet ended
    std::string state_;
};

Engine& engine() {
    static Engine e;
    return e;
}

}  // namespace

extern "C" {

// The letters of the architectures, in the catalogue's order, as a JSON
// array.
EMSCRIPTEN_KEEPALIVE const char* tarvo_architectures() {
    static const std::string list = [] {
        std::string l = "[";
        for (const tarvo::Architecture& a : tarvo::architectures)
            l += std::string(l.size() > 1 ? "," : "") + '"' + a.id + '"';
        return l + ']';
    }();
    return list.c_str();
}

// Reads a program, ending any run before it. The options are the page's
// fields as typed: an architecture's letter, then seed, replications,
// precision and max steps, each empty for tarvo's default.
EMSCRIPTEN_KEEPALIVE const char* tarvo_start(const char* program, const char* name,
                                             const char* arch, const char* seed,
                                             const char* replications, const char* precision,
                                             const char* max_steps) {
    engine().start(program, name, arch, seed, replications, precision, max_steps);
    return engine().state();
}

// Runs at most `budget` more instructions (a count that a JavaScript number
// holds exactly).
EMSCRIPTEN_KEEPALIVE const char* tarvo_run(double budget) {
    engine().run(budget < 1 ? 0 : static_cast<uint64_t>(budget));
    return engine().state();
}

// Ends the run where it is.
EMSCRIPTEN_KEEPALIVE const char* tarvo_stop() {
    engine().stop();
    return engine().state();
}

}  // extern "C"

#include "report.hpp"

#include <cmath>

#include "json.hpp"

namespace tarvo {

uint64_t steps(const Program& program) {
    uint64_t n = 0;
    for (size_t i = 0; i + 1 < program.slots.size(); ++i)
        n += program.slots[i].count;
    return n;
}

std::map<int, uint64_t> line_counts(const Program& program) {
    std::map<int, uint64_t> counts;
    for (size_t i = 0; i < program.statements.size(); ++i)
        counts[program.statements[i].line] += program.slots[i].count;
    return counts;
}

const char* stop_name(Error::Stop stop) {
    switch (stop) {
    case Error::Stop::read_error: return "read error";
    case Error::Stop::runtime_error: return "runtime error";
    case Error::Stop::no_instruction: return "no instruction";
    case Error::Stop::step_limit: return "step limit";
    case Error::Stop::output_limit: return "output limit";
    case Error::Stop::write_error: return "write error";
    case Error::Stop::none:
    case Error::Stop::unset: break;
    }
    return "none";
}

namespace {

std::string json_number(double v) {
    const std::string s = shortest(v);
    return std::isfinite(v) ? s : '"' + s + '"';
}

// Members of a JSON object, one a line within it.
class Object {
public:
    explicit Object(std::string& out, const char* indent) : out_(out), indent_(indent) {
        out_ += '{';
    }
    void member(const std::string& key, const std::string& value) {
        out_ += first_ ? "\n" : ",\n";
        out_ += indent_;
        out_ += json_string(key) + ": " + value;
        first_ = false;
    }
    void close(const char* outer_indent) {
        if (!first_) out_ += std::string("\n") + outer_indent;
        out_ += '}';
    }

private:
    std::string& out_;
    const char* indent_;
    bool first_ = true;
};

}  // namespace

void write_report(FILE* out, const Session* session, const Outcome& outcome) {
    std::string text;
    Object report(text, "  ");
    const bool returned = !outcome.failed && session != nullptr && session->replication() > 0;
    report.member("status", std::to_string(outcome.status));
    report.member("stopped_by", json_string(returned ? "return" : stop_name(outcome.stop)));
    report.member("replications", std::to_string(session ? session->replication() : 0));
    report.member("steps", std::to_string(session ? steps(session->program) : 0));
    report.member("output_bytes", std::to_string(session ? session->output.written() : 0));

    std::string opcodes;
    std::string lines;
    std::string registers;
    std::string memory;
    Object op_object(opcodes, "    "), line_object(lines, "    "), reg_object(registers, "    "),
        mem_object(memory, "    ");
    if (session != nullptr) {
        const Program& program = session->program;
        std::map<std::string, uint64_t> by_mnemonic;
        for (size_t i = 0; i < program.statements.size(); ++i)
            if (program.slots[i].count > 0)
                by_mnemonic[mnemonic(program.statements[i].op)] += program.slots[i].count;
        for (const auto& [name, count] : by_mnemonic)
            op_object.member(name, std::to_string(count));
        for (const auto& [line, count] : line_counts(program))
            line_object.member(std::to_string(line), std::to_string(count));

        const Registers& r = session->regs;
        for (uint32_t n = 0; n < r.gregs; ++n)
            reg_object.member("r" + std::to_string(n), std::to_string(r.R(n)));
        for (uint32_t n = 0; n < r.fregs; ++n)
            reg_object.member("f" + std::to_string(n), json_number(r.F(n)));
        reg_object.member("pc", std::to_string(r.pc));
        reg_object.member("sp", std::to_string(r.sp));
        reg_object.member("fp", std::to_string(r.fp));
        reg_object.member("ra", std::to_string(r.ra));

        const Memory& m = session->memory;
        for (size_t cell = 0; cell < memory_cells; ++cell) {
            const size_t address = cell * cell_bytes;
            if (m.in_text(address) || m.cells[cell].word == session->image.cells[cell].word)
                continue;
            mem_object.member("@" + std::to_string(address), std::to_string(m.cells[cell].word));
        }
    }
    op_object.close("  ");
    line_object.close("  ");
    reg_object.close("  ");
    mem_object.close("  ");
    report.member("opcodes", opcodes);
    report.member("lines", lines);
    if (outcome.failed) {
        std::string message = outcome.error_message;
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        std::string error;
        Object error_object(error, "    ");
        error_object.member("line",
                            outcome.error_line ? std::to_string(outcome.error_line) : "null");
        error_object.member("message", json_string(message));
        error_object.close("  ");
        report.member("error", error);
    } else {
        report.member("error", "null");
    }
    report.member("registers", registers);
    report.member("memory", memory);
    report.close("");
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out);
}

void write_profile(FILE* out, const Session& session) {
    const std::map<int, uint64_t> counts = line_counts(session.program);
    const std::string& source = session.source;
    size_t begin = 0;
    for (int line = 1; begin < source.size(); ++line) {
        size_t end = source.find('\n', begin);
        if (end == std::string::npos) end = source.size();
        const auto it = counts.find(line);
        const std::string count = it == counts.end() ? "-"
                                  : it->second == 0  ? "#####"
                                                     : std::to_string(it->second);
        std::fprintf(out, "%9s:%5d:", count.c_str(), line);
        std::fwrite(source.data() + begin, 1, end - begin, out);
        std::fputc('\n', out);
        begin = end + 1;
    }
}

}  // namespace tarvo

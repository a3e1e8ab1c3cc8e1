// Fuzz harness for fendra's line processing: the whole pass over standard
// input, with its line buffer, OUTPUT lines, values, messages and status.
//
// The first byte chooses the setting, the rest is standard input:
//   bit 0:    line mode (-L)
//   bits 1-3: MAXLINESIZE: 4096, 2, 1, 0, 9, 16, 40 or 200
//   bits 4-7: reads return at most 1, 2, 3, 5, 8, 13, 64, 1000 bytes, or
//             whatever is there (8 to 15)
//
// The results (standard output, standard error, status) are checked against
// the filter as defined, written out here one line at a time: a line is at
// most MAXLINESIZE - 1 bytes with its newline, its text ends at its first
// NUL byte, tokens are split at blanks, tabs and newlines, values are the
// numeric literals of the five-class automaton and the colon-quoted strings.
#include <string>
#include <string_view>

#include "fdio.hpp"
#include "filter.hpp"

namespace {

using fuzz::report_difference;

const size_t max_line_sizes[] = {4096, 2, 1, 0, 9, 16, 40, 200};
const size_t read_limits[] = {1, 2, 3, 5, 8, 13, 64, 1000};

bool numeric_literal(std::string_view tok) {
    // State, then the next state for '.', a digit, 'E' or 'e', a sign.
    static const int next[9][4] = {
        {4, 8, -1, 3},  {-1, 7, -1, -1}, {-1, 7, -1, 1},  {4, 8, -1, -1}, {-1, 5, -1, -1},
        {-1, 5, 2, -1}, {-1, 6, 2, -1},  {-1, 7, -1, -1}, {6, 8, -1, -1},
    };
    static const bool accepting[9] = {false, false, false, false, false, true, true, true, true};
    int state = 0;
    for (const char c : tok) {
        const int k = c == '.'               ? 0
                      : c >= '0' && c <= '9' ? 1
                      : c == 'e' || c == 'E' ? 2
                      : c == '+' || c == '-' ? 3
                                             : -1;
        if (k < 0) return false;
        state = next[state][k];
        if (state < 0) return false;
    }
    return accepting[state];
}

bool delimiter(char c) { return c == ' ' || c == '\t' || c == '\n'; }

struct Expected {
    std::string out, err;
    int status = 0;
};

struct Reference {
    char value_sep = '\n';
    unsigned long values = 0;
    Expected e;

    // "line N: OUTPUT ... <from prev to the end of the token> ... <rest>".
    void context(unsigned long lineno, std::string_view text, size_t prev, size_t end) {
        const size_t rest = end < text.size() && text[end] != '\n' ? end + 1 : end;
        std::string_view tail = text.substr(rest);
        e.err += "line " + std::to_string(lineno) + ": OUTPUT ... ";
        e.err += text.substr(prev, end - prev);
        e.err += " ... ";
        e.err += tail;
        if (tail.empty() || tail.back() != '\n') e.err += '\n';
    }

    // The text after "OUTPUT" and its delimiter. False on an ill-formed
    // colon-quoted string.
    bool output_line(std::string_view text, size_t start, unsigned long lineno) {
        bool warned = false;
        bool pending = false;
        size_t prev = start;
        size_t pos = start;
        for (;;) {
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
                ++pos;
            if (pos == text.size() || text[pos] == '\n') break;
            size_t end = pos;
            while (end < text.size() && !delimiter(text[end]))
                ++end;
            const std::string_view tok = text.substr(pos, end - pos);
            bool keep = false;
            if (tok[0] == '\'' || tok[0] == '"' || tok[0] == '`' || tok[0] == '\\') {
                if (!warned) {
                    e.err +=
                        "warning: conventional quoting characters and escaping \\ have no special "
                        "meaning on OUTPUT lines.\n";
                    context(lineno, text, prev, end);
                    warned = true;
                }
            } else if (tok[0] == ':') {
                if (tok.size() < 2 || tok.back() != ':' ||
                    tok.substr(1, tok.size() - 2).find(':') != std::string_view::npos) {
                    e.err +=
                        "error: colon-quoted string ill formed (contains whitespace or "
                        "intermediate colon\n";
                    context(lineno, text, prev, end);
                    return false;
                }
                keep = true;
            } else {
                keep = numeric_literal(tok);
            }
            if (keep) {
                if (pending) e.out += value_sep;
                pending = true;
                e.out += tok;
                ++values;
            }
            if (end == text.size() || text[end] == '\n') break;
            pos = prev = end + 1;
        }
        if (values != 0) e.out += '\n';
        return true;
    }

    bool line(std::string_view text, unsigned long lineno) {
        size_t p = 0;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (text.substr(p, 6) != "OUTPUT") return true;
        if (p + 6 == text.size()) return output_line(text, p + 6, lineno);
        if (text[p + 6] == ' ' || text[p + 6] == '\t') return output_line(text, p + 7, lineno);
        return true;
    }

    void run(std::string_view input, size_t maxline) {
        if (maxline < 2) return;
        const size_t limit = maxline - 1;
        unsigned long lineno = 0;
        while (!input.empty()) {
            size_t len = input.find('\n');
            len = len == std::string_view::npos ? input.size() : len + 1;
            ++lineno;
            if (len > limit || (len == limit && input[len - 1] != '\n')) {
                e.err += "error: line " + std::to_string(lineno) + " too long\n";
                e.status = 1;
                return;
            }
            std::string_view text = input.substr(0, len);
            text = text.substr(0, text.find('\0'));
            if (!line(text, lineno)) {
                e.status = 1;
                return;
            }
            input.remove_prefix(len);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::report_channel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t maxline = max_line_sizes[(flags >> 1) & 7];
    const size_t read_limit = flags >> 4 < 8 ? read_limits[flags >> 4] : 0;

    Reference ref;
    ref.value_sep = flags & 1 ? ' ' : '\n';
    ref.run(input, maxline);

    filter_options options;
    options.value_sep = flags & 1 ? ' ' : '\n';
    options.maxline = maxline;
    int status;
    std::string out, err;
    {
        fuzz::StandardInput in(input, read_limit);
        fuzz::Descriptor stdout_file(STDOUT_FILENO);
        fuzz::CStream stderr_stream(stderr);
        status = filter_input(options);
        out = stdout_file.text();
        err = stderr_stream.text();
    }
    if (status != ref.e.status)
        report_difference("exit status differs", input, std::to_string(status),
                          std::to_string(ref.e.status));
    if (out != ref.e.out) report_difference("standard output differs", input, out, ref.e.out);
    if (err != ref.e.err) report_difference("standard error differs", input, err, ref.e.err);
    return 0;
}

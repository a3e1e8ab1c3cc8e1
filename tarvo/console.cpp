// The debugger's command input: GNU readline on a terminal (the prompt,
// line editing, history, completion of command names, Ctrl-C), plain lines
// otherwise.
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "debugger.hpp"

namespace tarvo {

namespace {

// Set by Ctrl-C: the debugger stops the run it is running; at the prompt,
// the line is dropped.
volatile std::sig_atomic_t interrupt_requested = 0;

void on_interrupt(int) { interrupt_requested = 1; }

// Readline calls this after a signal reached the program while it reads a
// line: an interrupt drops the line and shows a fresh prompt.
int after_signal() {
    if (interrupt_requested != 0) {
        interrupt_requested = 0;
        rl_replace_line("", 0);
        rl_crlf();
        rl_on_new_line();
        rl_redisplay();
    }
    return 0;
}

char* command_name(const char* text, int state) {
    static std::vector<std::string> names;
    static size_t next;
    if (state == 0) {
        names = Debugger::command_names();
        next = 0;
    }
    const size_t length = std::strlen(text);
    while (next < names.size()) {
        const std::string& name = names[next++];
        if (name.compare(0, length, text) == 0) return strdup(name.c_str());
    }
    return nullptr;
}

// Completion of the command's name; nothing else is completed.
char** complete(const char* text, int start, int) {
    rl_attempted_completion_over = 1;
    return start == 0 ? rl_completion_matches(text, command_name) : nullptr;
}

std::optional<std::string> read_terminal() {
    char* text = readline("(tarvo) ");
    if (text == nullptr) return std::nullopt;
    std::string line = text;
    std::free(text);
    if (line.find_first_not_of(" \t") != std::string::npos) {
        const HIST_ENTRY* last = history_length > 0 ? history_get(history_length) : nullptr;
        if (last == nullptr || line != last->line) add_history(line.c_str());
    }
    return line;
}

std::optional<std::string> read_plain() {
    char* text = nullptr;
    size_t capacity = 0;
    const ssize_t n = getline(&text, &capacity, stdin);
    std::optional<std::string> line;
    if (n >= 0) {
        line.emplace(text, static_cast<size_t>(n));
        if (!line->empty() && line->back() == '\n') line->pop_back();
    }
    std::free(text);
    return line;
}

}  // namespace

int debug(Session& session, DebugOptions options) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    options.repeat = terminal;
    options.shared_terminal = isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
    struct sigaction previous {};
    if (terminal) {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous);
        options.interrupted = &interrupt_requested;
        rl_readline_name = "tarvo";
        rl_outstream = stderr;
        rl_attempted_completion_function = complete;
        rl_signal_event_hook = after_signal;
    }
    Debugger debugger(session, std::move(options));
    for (;;) {
        const std::optional<std::string> line = terminal ? read_terminal() : read_plain();
        if (!line) {
            if (terminal) std::fputs("quit\n", stderr);
            break;
        }
        if (!debugger.command(*line)) break;
    }
    if (terminal) sigaction(SIGINT, &previous, nullptr);
    return debugger.status();
}

}  // namespace tarvo

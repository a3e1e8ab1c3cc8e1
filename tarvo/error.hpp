// The one error type of the emulator: every error that a user can cause,
// with the exit status it ends tarvo with and the form it is printed in.
#pragma once

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace tarvo {

class Error : public std::exception {
public:
    enum class Form {
        // "INPUT:LINE:text (FILE:LINE)", the program line left out when it is
        // 0; an empty line follows it.
        located,
        // The text as it stands, every line of it ended.
        plain,
        // "error:ARG: text", where ARG is the input argument as typed.
        argument,
    };

    // What stopped a run, as its report names it.
    enum class Stop {
        unset,
        none,  // nothing was read or run
        read_error,
        runtime_error,
        no_instruction,
        step_limit,
        output_limit,
        write_error,
    };

    // A located error of program line `line` (0: none), raised at
    // cxxfile:cxxline of the emulator's source.
    Error(const char* cxxfile, int cxxline, int line);
    // A located error whose text starts with `text` and names no program line.
    Error(const char* cxxfile, int cxxline, const char* text);
    // An error printed as its text stands, ending tarvo with `status`.
    static Error plain(std::string text, int status);
    // An error of the alphabet decoder, named by the input argument.
    static Error argument(std::string text);

    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const { return text_; }
    Form form() const { return form_; }
    int line() const { return line_; }

    // The exit status: 0 until the raiser or the phase in which the error
    // came up names one (reading 1, running 2).
    int status() const { return status_; }
    Error& status(int status) {
        status_ = status;
        return *this;
    }
    Error& status_if_unset(int status) {
        if (status_ == 0) status_ = status;
        return *this;
    }
    Stop stop() const { return stop_; }
    Error& stop(Stop stop) {
        stop_ = stop;
        return *this;
    }
    // The status and the stop of the phase in which the error came up,
    // where the raiser named none.
    Error& in_phase(int status, Stop stop) {
        if (stop_ == Stop::unset) stop_ = stop;
        return status_if_unset(status);
    }

    // The run-time error of an instruction, whose printed form ("line L
    // opcode C") the error line follows.
    void raised_by(std::string instruction, int line) {
        instruction_ = std::move(instruction);
        instruction_line_ = line;
    }
    bool raised_by_instruction() const { return !instruction_.empty(); }
    // The line a report names: the failing instruction's, else the error's
    // own; 0 for none.
    int report_line() const { return raised_by_instruction() ? instruction_line_ : line_; }
    // For a syntax error, whose text has no line of its own to name.
    Error& report_line(int line) {
        line_ = line;
        return *this;
    }

    // The lines standard error shows, each ended: without the empty line
    // that follows a located error (printed() adds it).
    std::string lines(const std::string& input_name, const std::string& input_argument) const;
    std::string printed(const std::string& input_name, const std::string& input_argument) const;

    template <typename T>
    Error& operator<<(const T& value) & {
        std::ostringstream os;
        os << value;
        text_ += os.str();
        return *this;
    }
    Error& operator<<(const char* text) & {
        text_ += text;
        return *this;
    }
    Error& operator<<(const std::string& text) & {
        text_ += text;
        return *this;
    }
    // Appending to the temporary of a raising expression.
    template <typename T>
    Error&& operator<<(const T& value) && {
        *this << value;
        return std::move(*this);
    }

private:
    Error() = default;

    Form form_ = Form::located;
    std::string text_;
    std::string cxxfile_;
    int cxxline_ = 0;
    int line_ = 0;
    int status_ = 0;
    Stop stop_ = Stop::unset;
    std::string instruction_;
    int instruction_line_ = 0;
};

// Exit statuses that an error names itself.
inline constexpr int status_reading = 1;
inline constexpr int status_running = 2;
inline constexpr int status_limit = 3;

}  // namespace tarvo

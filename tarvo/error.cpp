/*
 * Builds errors and renders them as text: a located error starts with little or no message and
 * grows through <<, and the input's name is supplied only when the text is printed.
 */
#include "error.hpp"

#include <utility>

namespace tarvo {

Error::Error(const char* cxxfile, int cxxline, int line)
    : cxxfile_(cxxfile), cxxline_(cxxline), line_(line) {}

Error::Error(const char* cxxfile, int cxxline, const char* text)
    : text_(text), cxxfile_(cxxfile), cxxline_(cxxline) {}

Error Error::plain(std::string text, int status) {
    Error e;
    e.form_ = Form::plain;
    e.text_ = std::move(text);
    e.status_ = status;
    return e;
}

// The status stays 0, so in_phase() can still fill it in; plain() sets its own.
Error Error::argument(std::string text) {
    Error e;
    e.form_ = Form::argument;
    e.text_ = std::move(text);
    return e;
}

std::string Error::lines(const std::string& input_name, const std::string& input_argument) const {
    std::string s;
    if (raised_by_instruction()) s += "emulation time error: " + instruction_ + '\n';
    switch (form_) {
    case Form::located:
        s += input_name + ':';
        if (line_ != 0) s += std::to_string(line_) + ':';
        s += text_ + " (" + cxxfile_ + ':' + std::to_string(cxxline_) + ")\n";
        break;
    // No newline is added here, so the text must bring its own.
    case Form::plain: s += text_; break;
    case Form::argument: s += "error:" + input_argument + ": " + text_ + '\n'; break;
    }
    return s;
}

std::string Error::printed(const std::string& input_name, const std::string& input_argument) const {
    std::string s = lines(input_name, input_argument);
    if (form_ == Form::located) s += '\n';
    return s;
}

}  // namespace tarvo

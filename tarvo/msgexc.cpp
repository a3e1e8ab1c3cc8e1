/*
 * Builds, copies and prints the emulator's exception, whose text lives in its own string stream.
 * It also defines the exit status and the input name that starts each printed message.
 */
#include "msgexc.hpp"

int tarvo_exit_status = 0;

namespace tarvo {

namespace parser {
std::string _inputname;
const std::string& inputname = _inputname;
}  // namespace parser

MsgExc::MsgExc(const char* file, int line, int program_line)
    : oss(*this),
      cxxfile(file),
      cxxline(static_cast<uint32_t>(line)),
      asmline(static_cast<uint32_t>(program_line)) {}

MsgExc::MsgExc(const char* file, int line, const char* msg)
    : oss(*this), cxxfile(file), cxxline(static_cast<uint32_t>(line)), asmline(0) {
    oss << msg;
}

// A string stream cannot be copied, so str() carries the text over. Opening it at the end (ate)
// makes later output append instead of overwriting that text, and oss refers to this copy, not to
// other.
MsgExc::MsgExc(const MsgExc& other)
    : std::basic_ios<char>(),
      std::ostringstream(other.str(), std::ios_base::out | std::ios_base::ate),
      oss(*this),
      cxxfile(other.cxxfile),
      cxxline(other.cxxline),
      asmline(other.asmline) {}

MsgExc::~MsgExc() = default;

std::ostream& operator<<(std::ostream& os, const MsgExc& e) {
    os << parser::inputname << ':';
    if (e.asmline != 0 && !e.cxxfile.empty())
        os << e.asmline << ':' << e.str() << " (" << e.cxxfile << ':' << e.cxxline << ')';
    else if (!e.cxxfile.empty())
        os << e.str() << " (" << e.cxxfile << ':' << e.cxxline << ')';
    else
        os << e.str();
    os << std::endl;
    return os;
}

}  // namespace tarvo

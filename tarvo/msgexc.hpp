// The emulator's one exception type: a message built by streaming, the
// emulator source location that raised it, and the program line it concerns.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "end_process.hpp"

namespace tarvo {

class MsgExc : public std::ostringstream {
public:
    std::ostringstream& oss;
    std::string cxxfile;
    uint32_t cxxline;
    uint32_t asmline;

    MsgExc(const char* cxxfile, int cxxline, int asmline);
    MsgExc(const char* cxxfile, int cxxline, const char* msg);
    MsgExc(const MsgExc& other);
    virtual ~MsgExc();

    // Appending works on the temporary of a raising expression as well as on
    // a named object.
    template <typename T>
    MsgExc& operator<<(const T& value) & {
        oss << value;
        return *this;
    }
};

// Appending to the temporary of a raising expression.
template <typename T>
MsgExc& operator<<(MsgExc&& e, const T& value) {
    return e << value;
}

// One line: "inputname:asmline:text (file:line)", with the parts that are
// unknown left out; ends with a newline and a flush.
std::ostream& operator<<(std::ostream& os, const MsgExc& e);

// The few conditions that stop the emulator where they are found (a syntax
// error, an instruction stored before the initial address, a read error)
// end the process through the toolkit's one seam.
using tools::end_process;

namespace parser {
// Name of the program input in messages: empty until the input is opened,
// then "stdin" or the file name as typed.
extern std::string _inputname;
extern const std::string& inputname;
}  // namespace parser

}  // namespace tarvo

// Exit status used when an exception reaches the driver: 1 while the machine
// is built and the program read, 2 while it runs.
extern int tarvo_exit_status;

// The text of a double wherever tarvo shows one beyond OUTPUT lines: the
// report, the trace and the debugger. Every build gives the same text, with
// or without a C++ library whose std::to_chars takes doubles.
#pragma once

#include <string>

namespace tarvo {

// The shortest decimal form that reads back to the same double, as
// std::to_chars writes it and JSON takes it: fixed notation where it is no
// longer than scientific ("0.1", "-3", "10000", "123456789012345683968"),
// else scientific ("1e+05", "1.5e-07", "5e-324"); "nan", "inf" and "-inf"
// otherwise.
std::string shortest(double value);

}  // namespace tarvo

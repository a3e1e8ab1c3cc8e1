// The one way the programs end the process where a condition is found (a
// write error, a failing field, a syntax error): end_process.
#pragma once

namespace tools {

// Ends the process at once with `status`, through process_end, which is
// std::exit; a test harness that must survive such a condition replaces it
// with a function that throws.
[[noreturn]] void end_process(int status);
extern void (*process_end)(int status);

}  // namespace tools

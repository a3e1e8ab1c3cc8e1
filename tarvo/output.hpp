// The program's OUTPUT text on standard output: every byte that emit writes
// goes through here, is counted against the output limit, and is checked for
// write errors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgexc.hpp"

namespace tarvo::output {

// No limit: the default.
inline constexpr uint64_t unlimited = UINT64_MAX;

// At most `bytes` bytes of OUTPUT text reach standard output from now on.
void set_limit(uint64_t bytes);

// Each write returns false when its text would pass the limit: then only the
// bytes that fit are written, standard output is flushed, and nothing is
// written after them. A write error ends the process (write_failed).
bool write(const char* text, size_t size);
bool put(char c);
// A double in fixed notation with `decimals` decimals, as printf's "%.*f".
bool put_fixed(double value, int decimals);

// Flushes standard output; a write error ends the process.
void flush();

// Reports a failed write to standard output, "stdout: " and the system's
// error text, and ends the process with status 2.
[[noreturn]] void write_failed();

// The error of a run stopped by the output limit, at statement `line` (0
// when no statement is concerned); the exit status becomes 3.
MsgExc limit_reached(const char* cxxfile, int cxxline, int line);

}  // namespace tarvo::output

// The exit status of a run stopped by a limit.
inline constexpr int limit_exit_status = 3;

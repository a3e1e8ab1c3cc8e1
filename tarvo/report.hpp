// What tarvo says about a run beyond its output: the machine-readable report
// and the source annotated with counts. shortest.hpp has the text of a
// double that they, the trace and the debugger share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "error.hpp"
#include "session.hpp"
#include "shortest.hpp"

namespace tarvo {

// Instructions dispatched in all replications together, the sum of the
// counts of the program's slots.
uint64_t steps(const Program& program);
// The count of each source line that holds an instruction.
std::map<int, uint64_t> line_counts(const Program& program);

// What stopped a run, as the report names it: "read error", ..., "none".
const char* stop_name(Error::Stop stop);

// How a run ended: its exit status and the error that ended it, if any.
struct Outcome {
    int status = 0;
    Error::Stop stop = Error::Stop::unset;
    std::string error_message;  // the lines standard error showed, each ended
    int error_line = 0;         // 0: none
    bool failed = false;
};

// The JSON object of --report; `session` is null when none was built.
void write_report(FILE* out, const Session* session, const Outcome& outcome);
// The program's source with the count of every line, as --profile writes it.
void write_profile(FILE* out, const Session& session);

}  // namespace tarvo

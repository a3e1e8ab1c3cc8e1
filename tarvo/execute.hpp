// The fetch-execute loop.
#pragma once

#include "session.hpp"

namespace tarvo {

// Runs the session's current replication from its pc until it returns, the
// pause budget is spent or a breakpoint is reached; raises the error of an
// instruction, of a limit or of a missing instruction.
Exit execute(Session& s);

}  // namespace tarvo

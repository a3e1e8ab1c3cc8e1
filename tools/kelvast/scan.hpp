// kelvast's work: the scan of standard input into lines and fields, each
// field checked against its spec, accepted lines copied to standard output.
#pragma once

// Parses the nspecs specs (texts), then checks standard input against them.
// Returns the exit status: 0 when every line was accepted, 1 for a bad spec
// (reported by the spec parser) or a failed write of standard output. The
// first failing field, and a read error, are reported and end the process
// (tools::end_process).
int check_input(char* const* texts, int nspecs);

// Argument parsing: convert one command-line argument with a scanf format
// and report a failure in one common wording.
#pragma once

#include <cstddef>
#include <cstdio>

// General form: scans `text` with `format` into `result`. Returns 1 when
// exactly one item was converted, 0 otherwise. On failure, when
// `description` is not null, writes
//   "error parsing a(n) <type_name> from '<text>' for <description>\n"
// to `out` (the standard error stream when `out` is null).
int parse_arg(const char* text, const char* format, const char* type_name, void* result,
              const char* description, FILE* out);

// A size, as -Z takes it: scanned with "%lu", reported as a size_t on the
// standard error stream.
int parse_size_t(const char* text, size_t* result, const char* description);

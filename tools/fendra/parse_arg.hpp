// Typed argument parsers: convert one command-line argument with a scanf
// format and report a failure in one common wording.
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

int parse_char(const char* text, char* result, const char* description);
int parse_int(const char* text, int* result, const char* description);
int parse_unsigned(const char* text, unsigned* result, const char* description);
int parse_unsigned_long(const char* text, unsigned long* result, const char* description);
int parse_size_t(const char* text, size_t* result, const char* description);
int parse_double(const char* text, double* result, const char* description);

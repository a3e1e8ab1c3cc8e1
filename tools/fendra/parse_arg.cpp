/*
 * Scans an argument with sscanf and words the failure message; parse_size_t fixes the format and
 * type name, and its null stream selects standard error.
 */
#include "parse_arg.hpp"

#include <type_traits>

// parse_size_t scans with "%lu".
static_assert(std::is_same_v<size_t, unsigned long>, "size_t must be unsigned long");

int parse_arg(const char* text, const char* format, const char* type_name, void* result,
              const char* description, FILE* out) {
    // Empty text makes sscanf return EOF, so success is tested as exactly 1.
    if (std::sscanf(text, format, result) == 1) return 1;
    if (description)
        std::fprintf(out ? out : stderr, "error parsing a(n) %s from '%s' for %s\n", type_name,
                     text, description);
    return 0;
}

int parse_size_t(const char* text, size_t* result, const char* description) {
    return parse_arg(text, "%lu", "size_t", result, description, nullptr);
}

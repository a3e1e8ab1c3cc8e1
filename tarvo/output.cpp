#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tarvo::output {

namespace {
uint64_t max_bytes = unlimited;
uint64_t written = 0;  // counted only while there is a limit
}  // namespace

void set_limit(uint64_t bytes) {
    max_bytes = bytes;
    written = 0;
}

void write_failed() {
    const int error = errno;
    std::fprintf(stderr, "stdout: %s\n", std::strerror(error));
    std::fflush(stderr);
    end_process(2);
}

void flush() {
    if (std::fflush(stdout) != 0) write_failed();
}

bool write(const char* text, size_t size) {
    bool whole = true;
    if (max_bytes != unlimited) {
        const uint64_t room = max_bytes - written;
        if (size > room) {
            size = static_cast<size_t>(room);
            whole = false;
        }
        written += size;
    }
    if (std::fwrite(text, 1, size, stdout) != size) write_failed();
    if (!whole) flush();
    return whole;
}

bool put(char c) { return write(&c, 1); }

bool put_fixed(double value, int decimals) {
    char small[64];
    const int n = std::snprintf(small, sizeof small, "%.*f", decimals, value);
    if (n < 0) write_failed();
    const auto size = static_cast<size_t>(n);
    if (size < sizeof small) return write(small, size);
    if (max_bytes == unlimited || size <= max_bytes - written) {
        // A long number is written straight to the stream, never held whole.
        if (std::fprintf(stdout, "%.*f", decimals, value) < 0) write_failed();
        if (max_bytes != unlimited) written += size;
        return true;
    }
    // It passes the limit: only its first bytes are written.
    std::string head(static_cast<size_t>(max_bytes - written) + 1, '\0');
    std::snprintf(head.data(), head.size(), "%.*f", decimals, value);
    write(head.data(), head.size() - 1);
    flush();
    return false;
}

MsgExc limit_reached(const char* cxxfile, int cxxline, int line) {
    tarvo_exit_status = limit_exit_status;
    MsgExc e(cxxfile, cxxline, line);
    e << "output limit of " << max_bytes << " bytes reached";
    return e;
}

}  // namespace tarvo::output

#include "output.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "error.hpp"

namespace tarvo {

void Output::write_failed() const {
    throw Error::plain(std::string("stdout: ") + std::strerror(errno) + '\n', status_running)
        .stop(Error::Stop::write_error);
}

void Output::flush() {
    if (std::fflush(stream_) != 0) write_failed();
}

bool Output::write(const char* text, size_t size) {
    bool whole = true;
    const uint64_t room = limit_ - written_;
    if (size > room) {
        size = static_cast<size_t>(room);
        whole = false;
    }
    written_ += size;
    if (capture_ != nullptr) capture_->append(text, size);
    if (keep_line_) line_.append(text, size);
    if (std::fwrite(text, 1, size, stream_) != size) write_failed();
    if (!whole) flush();
    return whole;
}

bool Output::item_begin() {
    const bool first = !line_open_;
    line_open_ = true;
    return first ? write("OUTPUT ", 7) : put(' ');
}

bool Output::end_line() {
    line_open_ = false;
    ++lines_;
    const bool whole = put('\n');
    line_.clear();
    flush();
    return whole;
}

void Output::state(const State& state) {
    written_ = state.written;
    lines_ = state.lines;
    line_open_ = state.line_open;
    line_ = state.line;
}

// Decimal, minimal digits, '-' for negative values.
bool Output::item_int(int64_t v) {
    if (!item_begin()) return false;
    char buf[24];
    char* p = buf + sizeof buf;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    return write(p, static_cast<size_t>(buf + sizeof buf - p));
}

bool Output::item_float(double v) {
    return item_begin() && put_fixed(v, precision_ < 0 ? 6 : precision_);
}

// Fixed notation with `decimals` decimals, as printf's "%.*f". A double's
// exact decimal expansion ends within 1074 decimals, after which fixed
// notation only adds zeros: those are written a block at a time, so a huge
// precision takes no memory and stops at the output limit.
bool Output::put_fixed(double v, int decimals) {
    constexpr int exact = 1074;
    // A sign, 309 integer digits, the point and the decimals.
    char text[1 + 309 + 1 + exact + 1];
    const int n = std::snprintf(text, sizeof text, "%.*f", std::min(decimals, exact), v);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) write_failed();
    if (!write(text, static_cast<size_t>(n))) return false;
    if (decimals <= exact || !std::isfinite(v)) return true;
    static constexpr auto zeros = [] {
        std::array<char, 4096> z{};
        z.fill('0');
        return z;
    }();
    for (uint64_t left = static_cast<uint64_t>(decimals - exact); left > 0;) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        if (!write(zeros.data(), k)) return false;
        left -= k;
    }
    return true;
}

}  // namespace tarvo

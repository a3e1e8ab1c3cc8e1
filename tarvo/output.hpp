// A run's OUTPUT text: every byte that emit writes goes through here, is
// counted against the output limit and checked for write errors. The line
// state: consecutive emits share one line, which any other instruction ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvo {

class Output {
public:
    static constexpr uint64_t unlimited = UINT64_MAX;
    static constexpr int default_precision = 5;

    // What a run changes: the bytes counted against the limit, the lines
    // ended, whether a line is open, and the open line's text while it is
    // kept.
    struct State {
        uint64_t written = 0;
        uint64_t lines = 0;
        bool line_open = false;
        std::string line;
        bool operator==(const State&) const = default;
    };

    explicit Output(FILE* stream) : stream_(stream) {}

    FILE* stream() const { return stream_; }
    // Decimals of float items; a negative precision means six.
    void precision(int decimals) { precision_ = decimals; }
    // At most `bytes` bytes of OUTPUT text from now on.
    void limit(uint64_t bytes) {
        limit_ = bytes;
        written_ = 0;
        lines_ = 0;
    }
    uint64_t limit() const { return limit_; }
    // Bytes of OUTPUT text written since the limit was last set.
    uint64_t written() const { return written_; }
    bool line_open() const { return line_open_; }
    // Lines ended since the limit was last set.
    uint64_t lines() const { return lines_; }
    // While set, every byte written is appended here as well.
    void capture(std::string* text) { capture_ = text; }
    // While set, the text of the open line is kept, from its "OUTPUT ".
    void keep_line(bool keep) { keep_line_ = keep; }
    const std::string& line() const { return line_; }

    State state() const { return {written_, lines_, line_open_, line_}; }
    // For the debugger, which restores a run's state and replays it into a
    // stream that discards what it gets.
    void state(const State& state);
    void stream(FILE* stream) { stream_ = stream; }

    // The items of an OUTPUT line: "OUTPUT " before the first, a blank
    // before every further one. Each returns false when its text passed the
    // limit: then only the bytes that fit are written and flushed.
    bool item_int(int64_t value);
    bool item_float(double value);
    bool item_begin();  // the prefix of an item written piece by piece
    bool put(char c) { return write(&c, 1); }
    bool write(const char* text, size_t size);
    // Ends an open line and flushes; false when the line end passed the
    // limit.
    bool end_line();

    // Flushes the stream; raises the write error when that fails.
    void flush();
    // Raises "stdout: " and the system's error text, status 2.
    [[noreturn]] void write_failed() const;

private:
    bool put_fixed(double value, int decimals);

    FILE* stream_;
    int precision_ = default_precision;
    uint64_t limit_ = unlimited;
    uint64_t written_ = 0;
    uint64_t lines_ = 0;
    bool line_open_ = false;
    bool keep_line_ = false;
    std::string line_;
    std::string* capture_ = nullptr;
};

}  // namespace tarvo

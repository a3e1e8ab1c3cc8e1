// A stream over memory whose text can be read while it is open, for the
// streams that sessions take as parameters.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

class Capture {
public:
    Capture() : stream_(open_memstream(&text_, &size_)) {}
    ~Capture() {
        std::fclose(stream_);
        std::free(text_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    FILE* get() const { return stream_; }
    std::string text() const {
        std::fflush(stream_);
        return std::string(text_, size_);
    }

private:
    char* text_ = nullptr;
    size_t size_ = 0;
    FILE* stream_;
};

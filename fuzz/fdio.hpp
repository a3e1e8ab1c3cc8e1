// Standard streams for harnesses whose code under test reads file
// descriptor 0 and writes descriptor 1 or the C streams stdout and stderr:
// input is served from memory, outputs are gathered in in-memory files.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

// The standard error the process started with, for the harness's own
// reports: the code under test may have its standard error discarded or
// captured. Take it once before anything is redirected (libFuzzer closes
// the standard streams of the code under test after initialisation).
inline int report_channel() {
    static const int fd = ::dup(2);
    return fd;
}

// Text for a report: bytes outside printable ASCII as \xNN.
inline std::string shown(std::string_view text) {
    std::string s;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && u != '\\') {
            s += c;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            s += buf;
        }
    }
    return s;
}

// Reports a difference from the expected behaviour and aborts, which the
// fuzzer records as a crash with the input.
[[noreturn]] inline void report_difference(const char* what, std::string_view input,
                                           std::string_view got, std::string_view want) {
    ::dprintf(report_channel(), "%s\ninput:  '%s'\ngot:    '%s'\nwanted: '%s'\n", what,
              shown(input).c_str(), shown(got).c_str(), shown(want).c_str());
    std::abort();
}

// Standard input served by a wrapped read(2) (GNU ld --wrap=read): while
// alive, reads of descriptor 0 take `data` from its start, at most `limit`
// bytes at a time when limit is not 0, as reads of a pipe or a terminal
// may; without a system call, so a harness can cut input into single bytes.
// fuzz/wrap_read.cpp defines __wrap_read as a call of StandardInput::read.
class StandardInput {
public:
    StandardInput(std::string_view data, size_t limit) : data_(data), limit_(limit) {
        current() = this;
    }
    ~StandardInput() { current() = nullptr; }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

    // The wrapped read.
    static ssize_t read(int fd, void* buf, size_t n, ssize_t (*real)(int, void*, size_t)) {
        StandardInput* in = current();
        if (fd != 0 || in == nullptr) return real(fd, buf, n);
        if (in->limit_ != 0 && n > in->limit_) n = in->limit_;
        n = std::min(n, in->data_.size());
        std::memcpy(buf, in->data_.data(), n);
        in->data_.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }

private:
    static StandardInput*& current() {
        static StandardInput* in = nullptr;
        return in;
    }
    std::string_view data_;
    size_t limit_;
};

// An anonymous in-memory file.
inline int memory_file() {
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return fd;
}

inline std::string read_all(int fd) {
    // By position: the file's offset, shared with a stream writing it, stays.
    std::string text;
    char buf[1 << 14];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// While alive, descriptor `target` collects what is written to it; the
// descriptor's former file comes back at destruction.
class Descriptor {
public:
    explicit Descriptor(int target) : target_(target), file_(memory_file()) { redirect(); }
    ~Descriptor() {
        ::dup2(saved_, target_);
        ::close(saved_);
        ::close(file_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    std::string text() const { return read_all(file_); }

private:
    void redirect() {
        saved_ = ::dup(target_);
        ::dup2(file_, target_);
    }
    int target_;
    int file_;
    int saved_ = -1;
};

// While alive, the C stream variable `stream` (stdout or stderr) is a new
// stream on an in-memory file; text() gives what was written to it. The
// stream is an ordinary file stream, so the code under test may change its
// buffering.
class CStream {
public:
    explicit CStream(FILE*& stream) : var_(stream), saved_(stream), file_(memory_file()) {
        stream_ = ::fdopen(::dup(file_), "w");
        if (stream_ == nullptr) {
            std::perror("fdopen");
            std::abort();
        }
        var_ = stream_;
    }
    ~CStream() {
        var_ = saved_;
        std::fclose(stream_);
        ::close(file_);
    }
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    std::string text() {
        std::fflush(stream_);
        return read_all(file_);
    }

private:
    FILE*& var_;
    FILE* saved_;
    FILE* stream_;
    int file_;
};

// A stream over memory, for code under test that takes its streams as
// parameters; closed and freed with its object.
class MemoryStream {
public:
    MemoryStream() : stream_(open_memstream(&text_, &size_)) {}
    ~MemoryStream() {
        std::fclose(stream_);
        std::free(text_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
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

}  // namespace fuzz

#include "outputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace tarvo {

namespace {

// A path as its folder and its last part.
std::pair<std::string, std::string> split(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The folder with its links resolved; empty when it cannot be.
std::string real_folder(const std::string& folder) {
    const std::unique_ptr<char, void (*)(void*)> real(realpath(folder.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

// Whether the name leads, through its links, into a folder of descriptors
// (/proc/PID/fd, where /dev/fd and /dev/stderr lead): then it names the
// stream of a descriptor, whatever file that is.
bool names_descriptor(std::string path) {
    for (int links = 0; links < 40; ++links) {
        const auto [folder, last] = split(path);
        const std::string real = real_folder(folder);
        if (real.empty()) return false;
        if (real.starts_with("/proc/") && real.ends_with("/fd")) return true;
        const std::string whole = real + (real == "/" ? "" : "/") + last;
        struct stat st {};
        if (lstat(whole.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
        char target[PATH_MAX];
        const ssize_t n = readlink(whole.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) == sizeof target) return false;
        const std::string_view to(target, static_cast<size_t>(n));
        path = to.front() == '/' ? std::string(to) : real + '/' + std::string(to);
    }
    return false;
}

// What a name refers to: an existing regular file by device and inode, one
// that does not exist yet by its folder's and its last part.
struct Identity {
    dev_t device;
    ino_t inode;
    std::string last;  // empty for an existing file
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> regular(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, ""};
}

std::optional<Identity> identity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return regular(st);
    if (errno != ENOENT) return std::nullopt;
    const auto [folder, last] = split(path);
    if (last.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, last};
}

[[noreturn]] void refuse(const std::string& text) {
    throw Error::plain("tarvo: " + text + '\n', 1).stop(Error::Stop::none);
}

}  // namespace

void check_outputs(const std::vector<OutputFile*>& files, const std::string& input) {
    std::optional<Identity> program;
    if (input.empty()) {
        struct stat st {};
        if (fstat(STDIN_FILENO, &st) == 0) program = regular(st);
    } else {
        program = identity(input);
    }
    std::vector<OutputFile*> ordered;
    for (OutputFile* f : files)
        if (f->asked()) ordered.push_back(f);
    std::stable_sort(ordered.begin(), ordered.end(), [](const OutputFile* a, const OutputFile* b) {
        return a->position < b->position;
    });
    std::vector<std::pair<const OutputFile*, Identity>> seen;
    for (const OutputFile* f : ordered) {
        if (f->name == "-" || names_descriptor(f->name)) continue;
        const std::optional<Identity> id = identity(f->name);
        if (!id) continue;
        if (id == program) refuse(std::string(f->option) + " '" + f->name + "' is the input file");
        for (const auto& [other, other_id] : seen)
            if (other_id == *id)
                refuse(std::string(other->option) + " and " + f->option + " name the same file '" +
                       f->name + "'");
        seen.emplace_back(f, *id);
    }
}

void open_outputs(const std::vector<OutputFile*>& files) {
    for (OutputFile* f : files) {
        if (!f->asked()) continue;
        if (f->name == "-") {
            f->stream = stderr;
            continue;
        }
        const int fd = open(f->name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            if (error == ENXIO && stat(f->name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
                refuse("cannot write '" + f->name + "': no process reads it");
            refuse("cannot write '" + f->name + "': " + std::strerror(error));
        }
        const int flags = fcntl(fd, F_GETFL);
        f->stream =
            flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ? nullptr : fdopen(fd, "w");
        if (f->stream == nullptr) {
            const int error = errno;
            close(fd);
            refuse("cannot write '" + f->name + "': " + std::strerror(error));
        }
    }
}

int close_outputs(const std::vector<OutputFile*>& files, int status) {
    for (const OutputFile* f : files) {
        if (f->stream == nullptr) continue;
        const bool failed = std::ferror(f->stream) != 0;
        const int error = errno;
        const bool closed =
            f->stream == stderr ? std::fflush(f->stream) == 0 : std::fclose(f->stream) == 0;
        if (failed || !closed) {
            std::fprintf(stderr, "tarvo: cannot write '%s': %s\n", f->name.c_str(),
                         std::strerror(failed ? error : errno));
            if (status == 0) status = 2;
        }
    }
    return status;
}

}  // namespace tarvo

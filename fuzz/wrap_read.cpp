// The wrapped read(2) (GNU ld --wrap=read) of the harnesses whose code under
// test reads standard input: reads of descriptor 0 are served by the
// harness's fuzz::StandardInput. add_fuzz_harness links this file for
// WRAP read.
#include "fdio.hpp"

extern "C" ssize_t __real_read(int fd, void* buf, size_t n);

extern "C" ssize_t __wrap_read(int fd, void* buf, size_t n) {
    return fuzz::StandardInput::read(fd, buf, n, __real_read);
}

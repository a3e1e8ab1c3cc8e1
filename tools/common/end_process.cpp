#include "end_process.hpp"

#include <cstdlib>

namespace tools {

void (*process_end)(int) = std::exit;

void end_process(int status) {
    process_end(status);
    std::exit(status);  // a replacement that returns still ends the process
}

}  // namespace tools

// The files that --report, --profile and --trace name: checked against the
// input and against each other before any is opened, opened without
// blocking, and closed with what went wrong in writing them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tarvo {

// A file that an option names: "-" is standard error.
struct OutputFile {
    explicit OutputFile(const char* option) : option(option) {}
    const char* option;  // "--report", ...
    std::string name;
    int position = 0;  // where on the command line it was named
    FILE* stream = nullptr;
    bool asked() const { return !name.empty(); }
};

// Raises, with status 1, "tarvo: OPTION 'F' is the input file" for a file
// that is the program's input (`input`: its name, empty for standard
// input), and "tarvo: OPTION and OPTION name the same file 'F'" for one that
// another names too; the files are taken in command-line order. Only named
// regular files are compared: "-", terminals, pipes, devices and the names
// of descriptors (/dev/stderr) are not. Existing files are the same when
// their device and inode are; files that do not exist yet when their
// folders' are and their names.
void check_outputs(const std::vector<OutputFile*>& files, const std::string& input);

// Opens each file asked for, truncated, in place; a FIFO is opened without
// blocking, and is "tarvo: cannot write 'F': no process reads it" when no
// process has it open for reading. Raises "tarvo: cannot write 'F': REASON",
// with status 1, for one that cannot be opened.
void open_outputs(const std::vector<OutputFile*>& files);

// Closes them; a write that failed is reported as "tarvo: cannot write 'F':
// REASON", and makes a status of 0 into 2. Returns the status.
int close_outputs(const std::vector<OutputFile*>& files, int status);

}  // namespace tarvo

// dolvek: compares a transition table under test with a reference table and
// says whether they describe the same automaton up to a renaming of states.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ttable.hpp"

using transitionTable::transitiontable;

namespace {

void usage() {
    std::cerr << "\n"
                 "usage: dolvek gold.tt test.tt\n"
                 "where gold.tt is a transition table file presumed correct\n"
                 "and   test.tt is a transition table file to test against gold.tt\n"
                 "\n"
                 "exit status 0 if tables are equal, exit status 1 otherwise (with messages)\n"
                 "\n";
}

// Reads the table file `name`; false, with the error line written, when it
// cannot be opened or read to its end. Format errors are raised.
bool load(const std::string& name, transitiontable& table) {
    std::ifstream in(name);
    if (!in) {
        std::cerr << "error opening '" << name << "'\n";
        return false;
    }
    in >> table;
    if (!in) {
        std::cerr << "error reading '" << name << "'\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        usage();
        return 0;
    }
    try {
        transitiontable gold, test;
        if (!load(argv[1], gold)) return 1;
        if (argc < 3) {
            std::cerr << "error opening test table: no second file name given\n";
            return 1;
        }
        if (!load(argv[2], test)) return 1;
        try {
            (void)(gold == test);
            return 0;
        } catch (transitiontable::transitiontable_notequal& report) {
            report.set_testid(argv[2]);
            std::ostringstream text;
            text << report << '\n';
            std::cerr << text.str();
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

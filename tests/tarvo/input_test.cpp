// The program input: read errors, interrupted reads, and a terminal read a
// line at a time.
#include <gtest/gtest.h>

#include <pthread.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "error.hpp"
#include "frontend.hpp"
#include "session.hpp"

namespace {

TEST(Input, AnInputThatCannotBeReadEndsWithStatus2) {
    FILE* dir = std::fopen(".", "r");
    ASSERT_NE(dir, nullptr);
    tarvo::Session session{tarvo::Settings{}};
    try {
        session.read(dir, "dir");
        ADD_FAILURE() << "no error";
    } catch (const tarvo::Error& e) {
        EXPECT_EQ(e.status(), 2);
        EXPECT_EQ(e.printed("dir", "dir"), "dir: error reading input: Is a directory\n");
    }
    std::fclose(dir);
}

// Lists the tokens of `in` into a pipe in a thread of its own and exits 0
// once the listing holds `expected`.
[[noreturn]] void list_until(FILE* in, const std::string& expected) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(3);
    std::thread lister([in, out = fdopen(fds[1], "w")] {
        std::string name;
        try {
            tarvo::Frontend::Options options;
            const tarvo::Limits limits;
            tarvo::Memory memory;
            tarvo::Frontend fe(in, "in", options, limits, memory);
            fe.list_tokens(out);
        } catch (const tarvo::Error& e) {
            std::fputs(e.printed("in", "in").c_str(), stderr);
            std::exit(5);
        }
        std::fclose(out);
    });
    lister.detach();
    // The alarm is for the lister, whose reads it interrupts or ends.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::string listing;
    char c;
    while (listing.size() < expected.size() && read(fds[0], &c, 1) == 1)
        listing += c;
    if (listing == expected) std::exit(0);
    std::fprintf(stderr, "listed: %s\n", listing.c_str());
    std::exit(4);
}

void ignore_signal(int) {}

// A pipe whose writer is late: the first read is interrupted by a signal
// and must be retried.
[[noreturn]] void list_after_interrupted_read() {
    int fds[2];
    if (pipe(fds) != 0) std::exit(3);
    struct sigaction sa {};
    sa.sa_handler = ignore_signal;  // no SA_RESTART: the read fails with EINTR
    sigaction(SIGALRM, &sa, nullptr);
    std::thread writer([fd = fds[1]] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        usleep(300000);
        if (write(fd, "emit\n", 5) != 5) std::exit(3);
        close(fd);
    });
    writer.detach();
    ualarm(50000, 0);
    list_until(fdopen(fds[0], "r"), "in:1:emit:emit:\nin:2:eol:\n:\n");
}

// One line typed on a terminal that stays open: its tokens come without
// more input.
[[noreturn]] void list_terminal_line() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::exit(3);
    alarm(5);
    if (write(master, "emit r1\n", 8) != 8) std::exit(3);
    list_until(fdopen(slave, "r"), "in:1:emit:emit:\nin:1:greg:r1:\nin:2:eol:\n:\n");
}

TEST(InputDeathTest, InterruptedReadIsRetried) {
    EXPECT_EXIT(list_after_interrupted_read(), ::testing::ExitedWithCode(0), "");
}

TEST(InputDeathTest, TerminalInputIsReadLineByLine) {
    EXPECT_EXIT(list_terminal_line(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

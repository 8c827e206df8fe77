/*
 * Each save runs in a forked child, and pid_ holds the one child not yet reaped, or -1. Both
 * starting methods call finish() first, so a second child never overlaps the first.
 * save_in_place() then polls until the child exits or blocks on a lease, while hold_open() and
 * save_held() trade single bytes with it over two pipes.
 */
#include "tests/inspect/game_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "tests/inspect/platform_calls.h"

namespace {

bool write_all(int fd, const Bytes &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

/* Whether pid waits to open a file someone holds a lease on: the system
   lists it as the lease's breaker ("1: -> LEASE  BREAKER   WRITE 4242 ..."). */
bool waits_at_open(pid_t pid) {
    FILE *locks = std::fopen("/proc/locks", "r");
    if (locks == nullptr) return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, locks) != nullptr) {
        std::istringstream words(line);
        std::string word, type;
        long who = 0;
        // Stops at BREAKER or at the line's end, so that in "LEASE BREAKER WRITE 4242" the next
        // two reads give WRITE and 4242.
        while (words >> word && word != "BREAKER") {
        }
        found = word == "BREAKER" && (words >> type >> who) && who == (long)pid;
    }
    std::fclose(locks);
    return found;
}

}  // namespace

void GameProcess::wait_until_saved_or_waiting() {
    waited_ = false;
    /* Ten seconds: a fork and an open, even under emulation on busy cores. */
    for (int i = 0; i < 10000; ++i) {
        int status;
        // With WNOHANG this is 0 while the child still runs. Once it is reaped, pid_ becomes -1 so
        // that finish() does not wait for it again.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the game's save failed";
            pid_ = -1;
            return;
        }
        if (waits_at_open(pid_)) {
            waited_ = true;
            return;
        }
        usleep(1000);
    }
    ADD_FAILURE() << "the game neither saved nor waited at its open";
}

void GameProcess::save_in_place(const std::string &path, const Bytes &bytes) {
    finish();
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        // fork copies the test's callback too; cleared so that the child's own calls do not run
        // it.
        on_platform_call(nullptr);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = fd >= 0 && write_all(fd, bytes) && close(fd) == 0;
        _exit(ok ? 0 : 1);
    }
    wait_until_saved_or_waiting();
}

void GameProcess::hold_open(const std::string &path, const Bytes &bytes) {
    finish();
    int command[2], done[2];
    ASSERT_EQ(0, pipe(command));
    ASSERT_EQ(0, pipe(done));
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        on_platform_call(nullptr);
        // Holding its own copy of this write end, the child would never read the end of the pipe.
        close(command[1]);
        close(done[0]);
        int fd = open(path.c_str(), O_WRONLY);
        char c = fd >= 0 ? 'o' : 'x';
        bool ok = fd >= 0 && write(done[1], &c, 1) == 1;
        while (ok && read(command[0], &c, 1) == 1)
            ok = ftruncate(fd, 0) == 0 && write_all(fd, bytes) && write(done[1], &c, 1) == 1;
        ok = ok && close(fd) == 0;
        _exit(ok ? 0 : 1);
    }
    close(command[0]);
    close(done[1]);
    command_ = command[1];
    done_ = done[0];
    char c = 0;
    ASSERT_EQ(1, read(done_, &c, 1));
    ASSERT_EQ('o', c) << "the game could not open " << path;
}

void GameProcess::save_held() {
    ASSERT_GE(command_, 0);
    char c = 'w';
    ASSERT_EQ(1, write(command_, &c, 1));
    ASSERT_EQ(1, read(done_, &c, 1)) << "the game's save failed";
}

bool GameProcess::finish() {
    // Must come before waitpid: a child from hold_open() stays in its read loop until command_
    // closes, so waiting first would hang.
    for (int *fd : {&command_, &done_}) {
        if (*fd >= 0) close(*fd); /* the game closes a file it holds */
        *fd = -1;
    }
    if (pid_ < 0) return true;
    int status = 0;
    pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

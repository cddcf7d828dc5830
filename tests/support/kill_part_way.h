#pragma once

#include "support/child_part.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qrtest {

// Waits for the child to end, or until the test is stuck; a child still
// running then is killed, and false comes back.
inline bool WaitForChild(pid_t child, int& status)
{
    const auto until = StuckDeadline();
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}

// Runs the child part (a fresh start of the test program, see child_part.h)
// and kills it with SIGKILL at a random moment soon after reached() says it
// has got that far. True when it was killed so, mid-work. A child that ends
// before it gets there is not killed (and must end well): false. One still
// short of the point when the test is stuck is hung: the test fails, naming
// the part and waitingFor (what reached() looks for, "5 copies in the
// card's folder"), and the child is killed; false.
inline bool KillPartWay(const std::string& part, const std::vector<std::string>& args, const std::string& waitingFor,
                        const std::function<bool()>& reached, std::mt19937& random)
{
    const pid_t child = StartChildPart(part, args);
    if (child < 0) {
        ADD_FAILURE() << "the child part " << part << " did not start";
        return false;
    }
    int status = 0;
    while (!reached()) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the child part " << part << " failed before " << waitingFor;
            return false;
        }
        if (std::chrono::steady_clock::now() >= StuckDeadline()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the child part " << part << " hung: still short of " << waitingFor
                          << " when the test was stuck";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A random moment within the next few milliseconds: mid-write as likely as between files.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child part " << part << " failed";
    return false;
}

// Runs round() (sets up, kills with KillPartWay, checks; true when killed
// mid-work) again while its batch ended before its kill, which fast work on
// a fast machine may: it ends with a round killed mid-work, at the first
// round that failed, or with a failure once the test is stuck.
template <class Round>
void UntilKilledMidWork(Round round)
{
    for (int n = 1;; ++n) {
        if (std::chrono::steady_clock::now() >= StuckDeadline()) {
            ADD_FAILURE() << "no round was killed mid-work before the test was stuck";
            return;
        }
        SCOPED_TRACE("round " + std::to_string(n));
        if (round() || ::testing::Test::HasFailure())
            return;
    }
}

// The entries of a folder, hidden ones too.
inline size_t EntryCount(const std::filesystem::path& folder)
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

} // namespace qrtest

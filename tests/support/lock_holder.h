#pragma once

// Another process that holds a lock file under flock until it is let go: a
// program's lock held by someone else, for as long as the test says. Include
// it in one file of a test program: it registers the child part there.

#include "support/child_part.h"
#include "support/kill_part_way.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// args: the lock file, a file it makes once it holds the lock (holding the
// number of the process that keeps it), a file whose coming lets the lock
// go, and "leave" when the process that took the lock is to end at once and
// leave it to its child (which inherits the descriptor, and the lock with it).
QR_CHILD_PART(HoldLockFile)
{
    if (args.size() != 3 && args.size() != 4)
        return 2;
    const int fd = ::open(args[0].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return 3;
    // This process runs no thread but its own: a fork keeps all it holds.
    if (args.size() == 4 && args[3] == "leave") {
        const pid_t keeper = ::fork();
        if (keeper < 0)
            return 4;
        if (keeper > 0)
            return 0;
    }
    const std::string pid = std::to_string(::getpid());
    qrtest::WriteBytes(args[1], std::vector<unsigned char>(pid.begin(), pid.end()));
    const auto until = qrtest::StuckDeadline();
    std::error_code ec;
    while (!std::filesystem::exists(args[2], ec) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(fd);
    if (args.size() == 4)
        ::_exit(0); // the keeper runs none of the test program's ends
    return 0;
}

namespace qrtest {

class LockHeldElsewhere {
public:
    // takerLeaves: the process that took the lock ends at once, and its
    // child keeps the lock.
    explicit LockHeldElsewhere(const std::filesystem::path& lockFile, bool takerLeaves = false)
        : m_lockFile(lockFile), m_held(m_dir / "held"), m_release(m_dir / "release")
    {
        std::vector<std::string> args{lockFile.string(), m_held.string(), m_release.string()};
        if (takerLeaves)
            args.push_back("leave");
        m_child = StartChildPart("HoldLockFile", args);
        EXPECT_GE(m_child, 0);
        if (takerLeaves && m_child >= 0) {
            int status = 0;
            EXPECT_TRUE(WaitForChild(m_child, status));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            m_child = -1;
            m_keeperOnly = true;
        }
        const auto until = StuckDeadline();
        std::error_code ec;
        while (!HeldFileDone() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(HeldFileDone()) << "the other process did not take " << lockFile;
    }
    ~LockHeldElsewhere() { Release(); }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    // The process that keeps the lock.
    pid_t Pid() const
    {
        const std::vector<unsigned char> bytes = ReadBytes(m_held);
        return pid_t(std::atol(std::string(bytes.begin(), bytes.end()).c_str()));
    }

    // Lets the lock go; returns once the other process has ended (the
    // keeper, not a child of this one: once the lock is free).
    void Release()
    {
        if (m_child < 0 && !m_keeperOnly)
            return;
        WriteBytes(m_release, {'x'});
        if (m_child >= 0) {
            int status = 0;
            EXPECT_TRUE(WaitForChild(m_child, status));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            m_child = -1;
        }
        if (m_keeperOnly) {
            const int fd = ::open(m_lockFile.c_str(), O_RDWR | O_CLOEXEC);
            const auto until = StuckDeadline();
            while (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (fd >= 0)
                ::close(fd);
            m_keeperOnly = false;
        }
    }

private:
    bool HeldFileDone() const
    {
        std::error_code ec;
        return std::filesystem::exists(m_held, ec) && Pid() > 0;
    }
    TempDir m_dir;
    std::filesystem::path m_lockFile;
    std::filesystem::path m_held;
    std::filesystem::path m_release;
    pid_t m_child = -1;
    bool m_keeperOnly = false;
};

} // namespace qrtest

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

// args: the lock file, a file it makes once it holds the lock, a file whose
// coming lets the lock go.
QR_CHILD_PART(HoldLockFile)
{
    if (args.size() != 3)
        return 2;
    const int fd = ::open(args[0].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return 3;
    qrtest::WriteBytes(args[1], {'x'});
    const auto until = qrtest::StuckDeadline();
    std::error_code ec;
    while (!std::filesystem::exists(args[2], ec) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(fd);
    return 0;
}

namespace qrtest {

class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::filesystem::path& lockFile)
        : m_held(m_dir / "held"), m_release(m_dir / "release")
    {
        m_child = StartChildPart("HoldLockFile", {lockFile.string(), m_held.string(), m_release.string()});
        EXPECT_GE(m_child, 0);
        const auto until = StuckDeadline();
        std::error_code ec;
        while (m_child >= 0 && !std::filesystem::exists(m_held, ec) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(std::filesystem::exists(m_held, ec)) << "the other process did not take " << lockFile;
    }
    ~LockHeldElsewhere() { Release(); }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    pid_t Pid() const { return m_child; }

    // Lets the lock go; returns once the other process has ended.
    void Release()
    {
        if (m_child < 0)
            return;
        WriteBytes(m_release, {'x'});
        int status = 0;
        EXPECT_TRUE(WaitForChild(m_child, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        m_child = -1;
    }

private:
    TempDir m_dir;
    std::filesystem::path m_held;
    std::filesystem::path m_release;
    pid_t m_child = -1;
};

} // namespace qrtest

/*
 * Keeps the per-test stuck clock and the helpers the tests share for temporary folders, files,
 * sockets, programs on the PATH and child processes. The clock is one atomic start time:
 * StartStuckClock resets it as each test begins, StuckSooner moves it for a while, and
 * StuckDeadline and MsUntilStuck read it from any thread. SetProgramBoundsToStuckLimit runs once
 * in main, before child parts and tests, so that every process the tests start inherits the same
 * bounds.
 */
#include "support/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace qrtest {

namespace {

using Clock = std::chrono::steady_clock;
// Read by other threads of a test (a watchdog, a worker's wait).
std::atomic<Clock::rep> g_testStart{Clock::now().time_since_epoch().count()};

} // namespace

void StartStuckClock() { g_testStart = Clock::now().time_since_epoch().count(); }

// Sets the start so that start plus kStuckAfter falls at now plus fromNow: with fromNow 50 ms and
// kStuckAfter 240 s the start becomes now minus 239.95 s, and the deadline comes 50 ms from now.
// The previous start is kept so that the destructor can restore it.
StuckSooner::StuckSooner(std::chrono::milliseconds fromNow) : m_start(g_testStart.load())
{
    g_testStart = (Clock::now() + fromNow - kStuckAfter).time_since_epoch().count();
}

StuckSooner::~StuckSooner() { g_testStart = m_start; }

Clock::time_point StuckDeadline() { return Clock::time_point(Clock::duration(g_testStart.load())) + kStuckAfter; }

int MsUntilStuck()
{
    // A deadline already passed gives a negative count, which is clamped to 0 so that a bound
    // never goes negative.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(StuckDeadline() - Clock::now()).count();
    return int(std::max<decltype(left)>(left, 0));
}

void SetProgramBoundsToStuckLimit()
{
    const auto stuckMs = std::chrono::duration_cast<std::chrono::milliseconds>(kStuckAfter).count();
    // The thumbnail loader's retries pause at most 3.2 s each: this many last past the limit.
    const auto thumbnailTries = kStuckAfter / std::chrono::seconds(3) + 8;
    const std::pair<const char*, long long> bounds[] = {
        {"QR_MAIL_QUERY_MS", stuckMs},
        {"QR_INSTANCE_ANSWER_MS", stuckMs},
        {"QR_THUMBNAIL_TRIES", thumbnailTries},
        // Parallel test programs share one settings file and its lock.
        {"QR_SETTINGS_LOCK_WAIT_MS", stuckMs},
        {"QR_HAND_OVER_WAIT_MS", stuckMs},
    };
    // The last argument 0 leaves any value already in the environment as it is, so a run can set
    // its own bounds.
    for (const auto& [name, value] : bounds)
        setenv(name, std::to_string(value).c_str(), 0);
}

std::filesystem::path DataPath(const std::string& name)
{
    return std::filesystem::path(QR_TEST_DATA_DIR) / name;
}

TempDir::TempDir()
{
    // temp_directory_path honours TMPDIR, which main points at the run's own folder, so each
    // TempDir lands inside that folder; mkdtemp fills in the XXXXXX in place.
    std::string pattern = (std::filesystem::temp_directory_path() / "qrtest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator yields entries in no fixed order; sorting lets a test compare against a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void MakeSocketFile(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, hence the strict less-than and the copy
    // of size plus one bytes.
    ASSERT_LT(path.string().size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.string().size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    ::close(fd);
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current folder: "/usr/bin::/bin" tries /usr/bin, then
        // ., then /bin.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ChildEnd WaitForChild(pid_t child)
{
    ChildEnd end;
    int status = 0;
    rusage usage{};
    pid_t got;
    // A signal interrupting the wait is retried rather than taken as the child's end.
    while ((got = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    // A failed wait leaves the default exit code -1 and peak 0.
    if (got != child)
        return end;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024; // counted in kilobytes
    return end;
}

} // namespace qrtest

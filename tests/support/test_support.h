#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qrtest {

// The face of the font shipped with the tests (tests/data/fonts), loaded by
// every test program and its default font: text measures alike everywhere.
inline constexpr char kTestFace[] = "Quiram Test Sans";

// A test still running this long after it began is stuck. Far beyond what
// the slowest machine needs (a sanitizer build beside other builds), yet
// short of ctest's 300 s for a test: a stuck test then ends with its own
// message, not killed without one. Every wait of a test for the program, for
// another thread or for another process lasts at most until then, however
// many waits the test makes.
inline constexpr std::chrono::seconds kStuckAfter{240};
// When the running test becomes stuck (the clock starts with each test).
std::chrono::steady_clock::time_point StuckDeadline();
// What is left until then, in milliseconds (0 once it has passed), for calls
// that take a bound.
int MsUntilStuck();
// Restarts the clock; the test programs' main calls it as each test starts.
void StartStuckClock();
// Makes the running test stuck after the given time from now, until the
// object goes (a test of what a helper does once a test is stuck).
class StuckSooner {
public:
    explicit StuckSooner(std::chrono::milliseconds fromNow);
    ~StuckSooner();
    StuckSooner(const StuckSooner&) = delete;
    StuckSooner& operator=(const StuckSooner&) = delete;

private:
    std::chrono::steady_clock::rep m_start;
};

// The program's own bounds on waiting for something outside it (see
// platform/time_bound.h), set by every test program for itself and what it
// starts, unless already set: an answer that comes late on a crowded machine
// is waited for until the test is stuck, never taken for no answer.
void SetProgramBoundsToStuckLimit();

// tests/data in the source tree.
std::filesystem::path DataPath(const std::string& name);

// A test over a whole set (every fixture, every seed) goes in shards, each a
// test of its own well within a test's bound on a busy machine: shard
// `shard` of `shards` takes every shards-th item from its place, so that each
// takes some of every group of a sorted set and together they take each once.
template <class T>
std::vector<T> ShardOf(std::vector<T> all, int shard, int shards)
{
    std::vector<T> share;
    for (size_t i = size_t(shard); i < all.size(); i += size_t(shards))
        share.push_back(std::move(all[i]));
    return share;
}

// A fresh folder removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path);
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& dir);
void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
// A socket bound at path and closed again: its file stays, with nobody listening.
void MakeSocketFile(const std::filesystem::path& path);

// A program's path as found on the PATH; empty when it is not installed.
std::string FindProgram(const std::string& name);

// What a child process ended with: its exit code (-1 when it did not exit
// on its own) and the most memory it held at once. A child of its own
// measures a step from nothing: this process's peak would hide any growth
// below what an earlier test already took.
struct ChildEnd {
    int exitCode = -1;
    uint64_t peakBytes = 0;
};
ChildEnd WaitForChild(pid_t child);

// An environment variable set (or, for a null value, removed) while the
// object lives, then put back as it was.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace qrtest

// Skips the test, saying why, where an outside program it asks is not
// installed (scripts/install-deps --tests installs every one the tests use).
#define QR_SKIP_WITHOUT_PROGRAM(name)                                                              \
    do {                                                                                           \
        if (::qrtest::FindProgram(name).empty())                                                   \
            GTEST_SKIP() << name << " is not installed (scripts/install-deps --tests installs it)";\
    } while (0)

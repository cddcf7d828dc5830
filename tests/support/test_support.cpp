#include "support/test_support.h"

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace qrtest {

namespace {

using Clock = std::chrono::steady_clock;
// Read by other threads of a test (a watchdog, a worker's wait).
std::atomic<Clock::rep> g_testStart{Clock::now().time_since_epoch().count()};

} // namespace

void StartStuckClock() { g_testStart = Clock::now().time_since_epoch().count(); }

Clock::time_point StuckDeadline() { return Clock::time_point(Clock::duration(g_testStart.load())) + kStuckAfter; }

int MsUntilStuck()
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(StuckDeadline() - Clock::now()).count();
    return int(std::max<decltype(left)>(left, 0));
}

std::filesystem::path DataPath(const std::string& name)
{
    return std::filesystem::path(QR_TEST_DATA_DIR) / name;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qrtest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

uint64_t PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024; // counted in kilobytes
}

} // namespace qrtest

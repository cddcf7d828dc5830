// The user comment written into camera photographs, one file after another
// as the browser writes it (each new file read back before it replaces the
// old one), beside exiv2 setting the same comment in the same files in the
// same run, in turns: CPU seconds (user and system) and the wall time a
// user waits, a file, and ours against exiv2's (target: CPU at most 1,
// vs_exiv2). The files: each real camera's Exif segment of tests/data in
// front of a 12-megapixel picture, as many as QR_BENCH_FILES (100); each
// run starts from the files as the camera left them. Without exiv2
// (Debian's exiv2, which scripts/install-deps --bench installs) the
// comparison reports an error.
#include "bench/bench_photos.h"
#include "bench/browser_store.h"
#include "imaging/exif_file.h"
#include "platform/file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Longer than any comment a camera leaves: the update builds a new directory.
// Written as UTF-16, as the browser writes a comment.
const std::string kComment = "At the sea on the second evening of the holidays, all of us together";

// CPU seconds, user and system apart, and the wall time between two marks.
struct Spent {
    double user = 0, sys = 0, wall = 0;
    double Cpu() const { return user + sys; }
    Spent& operator+=(const Spent& o)
    {
        user += o.user;
        sys += o.sys;
        wall += o.wall;
        return *this;
    }
};

Spent Now(int who)
{
    rusage u{};
    getrusage(who, &u);
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) * 1e-6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) * 1e-6, double(t.tv_sec) + double(t.tv_nsec) * 1e-9};
}

Spent Since(const Spent& from, int who)
{
    const Spent to = Now(who);
    return {to.user - from.user, to.sys - from.sys, to.wall - from.wall};
}

struct Photos {
    fs::path root;
    fs::path pristine, work;
    std::vector<fs::path> files; // in work

    Photos()
    {
        std::string pattern = "/tmp/qrexifupdate-XXXXXX";
        root = mkdtemp(pattern.data());
        pristine = root / "camera";
        work = root / "work";
        fs::create_directories(pristine);
        fs::create_directories(work);
        const std::vector<uint8_t> picture = qrbench::MakePhoto(4000, 3000);
        // In the order of their names, the same each run.
        std::vector<fs::path> cameras;
        for (const auto& e : fs::directory_iterator(QR_BENCH_DATA_DIR))
            if (e.path().filename().string().rfind("camera_", 0) == 0)
                cameras.push_back(e.path());
        std::sort(cameras.begin(), cameras.end());
        std::vector<std::vector<uint8_t>> segments;
        for (const fs::path& camera : cameras) {
            std::vector<uint8_t> bytes(fs::file_size(camera));
            CFile in(camera.string(), CFile::modeRead);
            in.Read(bytes.data(), bytes.size());
            if (const auto s = FindExifSegment(bytes))
                segments.emplace_back(bytes.begin() + ptrdiff_t(s->marker + 4), bytes.begin() + ptrdiff_t(s->End()));
        }
        const int count = qrbench::EnvCount("QR_BENCH_FILES", 100);
        for (int i = 0; i < count && !segments.empty(); ++i) {
            const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
            qrbench::WriteAll(pristine / name, qrbench::WithApp1(picture, segments[size_t(i) % segments.size()]));
            files.push_back(work / name);
        }
    }
    ~Photos() { fs::remove_all(root); }
    Photos(const Photos&) = delete;
    Photos& operator=(const Photos&) = delete;

    // The files as the camera left them, on the disk and in memory, as a
    // user's photographs are when the browser has shown them: each run
    // starts from the same state (none has dirty pages to write or drop).
    void Restore() const
    {
        for (const fs::path& f : files) {
            fs::copy_file(pristine / f.filename(), f, fs::copy_options::overwrite_existing);
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
    }
};

Photos& TheFiles()
{
    static Photos photos;
    return photos;
}

// exiv2 over all the files in one process (its start is its own cost). It
// rewrites each file in place: no temporary file, nothing flushed to the
// disk, where ours writes a new file, flushes it and its folder and renames
// it over the old one, so that a crash never costs a photograph.
bool RunExiv2(const Photos& photos, Spent& spent)
{
    std::vector<std::string> args{"exiv2", "-M", "set Exif.Photo.UserComment charset=Unicode " + kComment, "mo"};
    for (const fs::path& f : photos.files)
        args.push_back(f.string());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its warnings about the cameras' notes would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const Spent start = Now(RUSAGE_CHILDREN);
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawnp(&pid, "exiv2", &quiet, nullptr, argv.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    spent = Since(start, RUSAGE_CHILDREN);
    posix_spawn_file_actions_destroy(&quiet);
    return ran;
}

// Ours, as the browser sets a comment: one file after another.
bool RunOurs(const Photos& photos, const std::vector<BYTE>& value, Spent& spent, std::string& failed)
{
    const Spent start = Now(RUSAGE_SELF);
    for (const fs::path& f : photos.files) {
        CFile file;
        CExifFile exif;
        if (!file.Open(f.string(), CFile::modeReadWrite) ||
            exif.SetUserComment(&file, kExifJpeg, 2, value.data(), value.size()) != 0) {
            failed = f.string();
            return false;
        }
    }
    spent = Since(start, RUSAGE_SELF);
    return true;
}

// Both in each round, in turns (exiv2 first in every other round), each from
// the files as the camera left them, so that a machine whose load changes
// weighs on both alike. The counters: CPU (user and system) and the wall
// time a user waits, a file, ours and exiv2's; vs_exiv2 is CPU against
// exiv2's (target: at most 1), wall_vs_exiv2 the wait against its.
void BM_CommentUpdate(benchmark::State& state)
{
    const Photos& photos = TheFiles();
    if (system("command -v exiv2 >/dev/null 2>&1") != 0) {
        state.SkipWithError("exiv2 is not installed (Debian's exiv2, scripts/install-deps --bench)");
        return;
    }
    std::vector<BYTE> value;
    for (char c : kComment) {
        value.push_back(BYTE(c));
        value.push_back(0);
    }
    Spent ours, theirs;
    int round = 0;
    for (auto _ : state) {
        Spent o, t;
        std::string failed;
        for (int turn = 0; turn < 2; ++turn) {
            photos.Restore();
            if ((turn == 0) == (round % 2 == 0)) {
                if (!RunExiv2(photos, t)) {
                    state.SkipWithError("exiv2 failed");
                    return;
                }
            } else if (!RunOurs(photos, value, o, failed)) {
                state.SkipWithError(("the comment was not written into " + failed).c_str());
                return;
            }
        }
        ours += o;
        theirs += t;
        state.SetIterationTime(o.wall);
        ++round;
    }
    const double files = double(state.iterations()) * double(photos.files.size());
    state.counters["cpu_ms_per_file"] = ours.Cpu() / files * 1e3;
    state.counters["user_ms_per_file"] = ours.user / files * 1e3;
    state.counters["sys_ms_per_file"] = ours.sys / files * 1e3;
    state.counters["wall_ms_per_file"] = ours.wall / files * 1e3;
    state.counters["exiv2_cpu_ms_per_file"] = theirs.Cpu() / files * 1e3;
    state.counters["exiv2_user_ms_per_file"] = theirs.user / files * 1e3;
    state.counters["exiv2_sys_ms_per_file"] = theirs.sys / files * 1e3;
    state.counters["exiv2_wall_ms_per_file"] = theirs.wall / files * 1e3;
    if (theirs.Cpu() > 0)
        state.counters["vs_exiv2"] = ours.Cpu() / theirs.Cpu();
    if (theirs.wall > 0)
        state.counters["wall_vs_exiv2"] = ours.wall / theirs.wall;
}

} // namespace

BENCHMARK(BM_CommentUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

BENCHMARK_MAIN();

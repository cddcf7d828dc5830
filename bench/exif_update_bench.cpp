// The user comment written into camera photographs, one file after another
// as the browser writes it (each new file read back before it replaces the
// old one), beside exiv2 setting the same comment in the same files in one
// run of its own: CPU seconds a file, and ours against exiv2's (target: at
// most 1, vs_exiv2). The files: each real camera's Exif segment of
// tests/data in front of a 12-megapixel picture, as many as QR_BENCH_FILES
// (100); each run starts from the files as the camera left them. Without
// exiv2 (Debian's exiv2, which scripts/install-deps --bench installs) the
// comparison reports an error.
#include "bench/bench_photos.h"
#include "bench/browser_store.h"
#include "imaging/exif_file.h"
#include "platform/file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Longer than any comment a camera leaves: the update builds a new directory.
// Written as UTF-16, as the browser writes a comment.
const std::string kComment = "At the sea on the second evening of the holidays, all of us together";

double ChildCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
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

    // The files as the camera left them.
    void Restore() const
    {
        for (const fs::path& f : files)
            fs::copy_file(pristine / f.filename(), f, fs::copy_options::overwrite_existing);
    }
};

Photos& TheFiles()
{
    static Photos photos;
    return photos;
}

double g_exiv2CpuPerFile = 0;

void BM_CommentUpdateExiv2(benchmark::State& state)
{
    const Photos& photos = TheFiles();
    if (system("command -v exiv2 >/dev/null 2>&1") != 0) {
        state.SkipWithError("exiv2 is not installed (Debian's exiv2, scripts/install-deps --bench)");
        return;
    }
    std::vector<std::string> args{"exiv2", "-M", "set Exif.Photo.UserComment charset=Unicode " + kComment, "mo"};
    for (const fs::path& f : photos.files)
        args.push_back(f.string());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    double cpu = 0;
    for (auto _ : state) {
        photos.Restore();
        const double start = ChildCpuSeconds();
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "exiv2", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("exiv2 failed");
            return;
        }
        const double spent = ChildCpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
    }
    g_exiv2CpuPerFile = cpu / double(state.iterations()) / double(photos.files.size());
    state.counters["cpu_ms_per_file"] = g_exiv2CpuPerFile * 1e3;
}

void BM_CommentUpdate(benchmark::State& state)
{
    const Photos& photos = TheFiles();
    std::vector<BYTE> value;
    for (char c : kComment) {
        value.push_back(BYTE(c));
        value.push_back(0);
    }
    double cpu = 0;
    for (auto _ : state) {
        photos.Restore();
        const double start = qrbench::CpuSeconds();
        for (const fs::path& f : photos.files) {
            CFile file;
            CExifFile exif;
            if (!file.Open(f.string(), CFile::modeReadWrite) ||
                exif.SetUserComment(&file, kExifJpeg, 2, value.data(), value.size()) != 0) {
                state.SkipWithError(("the comment was not written into " + f.string()).c_str());
                return;
            }
        }
        const double spent = qrbench::CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
    }
    const double perFile = cpu / double(state.iterations()) / double(photos.files.size());
    state.counters["cpu_ms_per_file"] = perFile * 1e3;
    if (g_exiv2CpuPerFile > 0)
        state.counters["vs_exiv2"] = perFile / g_exiv2CpuPerFile;
}

} // namespace

BENCHMARK(BM_CommentUpdateExiv2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CommentUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();

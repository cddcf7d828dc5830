// Loading a folder into the browser beside a plain listing of the same folder
// with each file's status, the least any listing does: folders of 1,000 and
// 10,000 camera JPEG files (an Exif block with a 160 x 120 thumbnail in front
// of each frame, a tenth with voice notes). Each iteration runs both, in
// turn, so that the load of a shared machine falls on both alike; the ratio
// of their CPU times is the counter vs_listing (target: at most 3 at 10,000),
// and scan_us_per_file and listing_us_per_file say where each stands.
#include "bench/bench_photos.h"
#include "bench/browser_store.h"
#include "browser/file_item_store.h"
#include "browser/folder_scan.h"
#include "browser/sort_key.h"
#include "tests/support/exif_thumbnail_block.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qrbench::CpuSeconds;

qrbench::BrowserStore* g_store = nullptr;

// A folder of n camera pictures, every tenth with its voice note.
fs::path CameraFolder(int n)
{
    const fs::path folder = g_store->root / ("scan" + std::to_string(n));
    if (fs::exists(folder))
        return folder;
    fs::create_directories(folder);
    // A thumbnail with grain compresses as a camera's does (a few kilobytes).
    std::vector<uint8_t> thumbnail = qrbench::MakePhoto(160, 120);
    const std::vector<uint8_t> picture =
        qrbench::WithApp1(qrbench::MakePhoto(320, 240), qrtest::ExifBlockWithThumbnail(thumbnail));
    const std::vector<uint8_t> note(2048, 0);
    for (int i = 0; i < n; ++i) {
        const std::string stem = "IMG_" + std::to_string(10000 + i);
        qrbench::WriteAll(folder / (stem + ".JPG"), picture);
        if (i % 10 == 0)
            qrbench::WriteAll(folder / (stem + ".WAV"), note);
    }
    return folder;
}

// The reference: the folder's names and each file's status, nothing more.
size_t PlainListing(const fs::path& folder)
{
    std::vector<std::pair<std::string, struct stat>> listed;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st{};
        const std::string path = folder.string() + "/" + e->d_name;
        if (stat(path.c_str(), &st) == 0)
            listed.emplace_back(e->d_name, st);
    }
    closedir(dir);
    benchmark::DoNotOptimize(listed.data());
    return listed.size();
}

void BM_FolderScanVsListing(benchmark::State& state)
{
    const int n = int(state.range(0));
    const fs::path folder = CameraFolder(n);
    double scanCpu = 0, listingCpu = 0;
    size_t entries = 0;
    bool listingFirst = true;
    for (auto _ : state) {
        double scan = 0, listing = 0;
        auto runListing = [&] {
            const double start = CpuSeconds();
            entries = PlainListing(folder);
            listing = CpuSeconds() - start;
        };
        auto runScan = [&] {
            std::atomic<uint32_t> total{0}, done{0};
            const double start = CpuSeconds();
            CFolderScanDlog::ScanFolder(folder.string(), kSortByFoundOrder, false, {}, total, done);
            scan = CpuSeconds() - start;
        };
        if (listingFirst) {
            runListing();
            runScan();
        } else {
            runScan();
            runListing();
        }
        listingFirst = !listingFirst;
        scanCpu += scan;
        listingCpu += listing;
        state.SetIterationTime(scan);
    }
    if (GetFileItemCount() != n)
        state.SkipWithError("the scan did not list every picture");
    const double iterations = double(state.iterations());
    state.counters["items"] = double(GetFileItemCount());
    state.counters["entries"] = double(entries);
    state.counters["scan_us_per_file"] = scanCpu / iterations / double(entries) * 1e6;
    state.counters["listing_us_per_file"] = listingCpu / iterations / double(entries) * 1e6;
    state.counters["vs_listing"] = listingCpu > 0 ? scanCpu / listingCpu : 0;
    ClearFileItems(TRUE);
}

} // namespace

BENCHMARK(BM_FolderScanVsListing)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    qrbench::BrowserStore store("qrfolderscan");
    g_store = &store;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_store = nullptr;
    return 0;
}

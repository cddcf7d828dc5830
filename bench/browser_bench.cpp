// The browser's model at the sizes people's folders have, each beside a
// reference measured in the same run, as a ratio of CPU time:
// - sorting 10,000 items in every order beside a plain stable sort of the
//   same keys taken beforehand (target: within 2 times);
// - thumbnails of 200 12-megapixel JPEG files made one after another as the
//   loader makes them, beside vipsthumbnail with one thread over the same
//   files (target: at least as many files a second without Exif thumbnails,
//   at least five times as many with them); the same for the picture as PNG,
//   GIF, uncompressed TIFF and BMP (at most 20 files of each; target: at
//   least as many files a second as vipsthumbnail). Without vipsthumbnail
//   (Debian's libvips-tools, which scripts/install-deps --bench installs)
//   that comparison reports an error.
// - Rename All over 1,000 and 10,000 pictures (a tenth with voice notes)
//   beside a plain loop of the one rename call over the same files, and the companion
//   lookup that Delete, Copy, Move and a drag do over the same selection
//   (targets: at 10,000 within 3 times the loop, and 10,000 within 12 times
//   1,000: the cost grows as the number of files);
// - Resize All of a 6000 x 4000 JPEG file to 1920 x 1280, decode, resample
//   and JPEG file written, beside vipsthumbnail with one thread doing the same
//   (target: at most its CPU time); beside it a decode at a DCT reduction, its
//   CPU time and the PSNR of its copy against Resize All's (at least 40 dB
//   would let Resize All take it; a camera photograph gives about 33).
// - Resize All of a batch of 12-megapixel camera photographs (as many as the
//   12-megapixel files, at most 20) to 1920 x 1280, CPU over the whole batch,
//   beside its floor in the same run: libjpeg's whole decode, the same
//   bilinear resampling and libjpeg's encode into buffers the batch keeps
//   (target: at most 1.15 times); and beside vipsthumbnail with one thread
//   over the same files. cpu_s (ours), floor_cpu_s and child_cpu_s
//   (vipsthumbnail's, which cpu_time never counts) are the CPU seconds of one
//   batch; the floor runs in the same iteration as Resize All.
// QR_BENCH_FILES sets the number of 12-megapixel files (200).
#include "bench/bench_photos.h"
#include "bench/browser_store.h"
#include "bench/gif_photo.h"
#include "bench/libjpeg_direct.h"
#include "bench/vips_spawn.h"
#include "browser/file_item_store.h"
#include "browser/file_rename.h"
#include "browser/folder_scan.h"
#include "browser/resize_all.h"
#include "browser/sort_key.h"
#include "browser/thumbnail_cache.h"
#include "util/companion_files.h"
#include "util/string_util.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_save.h"
#include "imaging/jpeg_codec.h"
#include "imaging/resample.h"
#include "util/geometry.h"
#include "util/reg_settings.h"
#include "platform/framework/message_box.h"
#include "platform/file.h"
#include "platform/registry.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

using qrbench::CpuSeconds;
using qrbench::WriteAll;

constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;

// The thumbnail folders: JPEG without and with an Exif thumbnail, then the
// other kinds.
enum ThumbnailFolder { kJpeg, kJpegWithExif, kPng, kGif, kTiff, kBmp, kThumbnailFolders };
const char* const kKindExtensions[kThumbnailFolders] = {".JPG", ".JPG", ".png", ".gif", ".tif", ".bmp"};

// PNG at Qt's usual compression; GIF with a 3-3-2 palette; TIFF uncompressed
// in libtiff's usual strips; BMP 24 bits a pixel.
bool WriteKind(int kind, const std::vector<uint8_t>& rows, const fs::path& path)
{
    const int w = kPhotoWidth, h = kPhotoHeight;
    const size_t stride = size_t(w) * 3;
    if (kind == kPng || kind == kBmp) {
        const QImage picture(rows.data(), w, h, int(stride), QImage::Format_RGB888);
        return picture.save(QString::fromStdString(path.string()), kind == kPng ? "PNG" : "BMP");
    }
    if (kind == kTiff) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        if (!t)
            return false;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        bool ok = true;
        for (int y = 0; y < h && ok; ++y)
            ok = TIFFWriteScanline(t, const_cast<uint8_t*>(rows.data() + stride * size_t(y)), uint32_t(y), 0) == 1;
        TIFFClose(t);
        return ok;
    }
    return kind == kGif && qrbench::WriteGif332(path, rows, w, h);
}
constexpr int kSortedItems = 10000;

double ChildCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

int PhotoCount() { return qrbench::EnvCount("QR_BENCH_FILES", 200); }

// Everything the benchmarks read and write, under one temporary folder.
struct Workspace {
    qrbench::BrowserStore store{"qrbrowser"};
    fs::path root = store.root;

    // A folder of n small camera JPEG files, every tenth with its voice note.
    fs::path ScanFolder(int n)
    {
        const fs::path folder = root / ("scan" + std::to_string(n));
        if (fs::exists(folder))
            return folder;
        fs::create_directories(folder);
        const std::vector<uint8_t> picture =
            qrbench::WithApp1(qrbench::MakePhoto(320, 240), qrbench::ExifWithThumbnail());
        const std::vector<uint8_t> note(2048, 0);
        for (int i = 0; i < n; ++i) {
            const std::string stem = "IMG_" + std::to_string(10000 + i);
            WriteAll(folder / (stem + ".JPG"), picture);
            if (i % 10 == 0)
                WriteAll(folder / (stem + ".WAV"), note);
        }
        return folder;
    }

    // A folder of n pictures named "<prefix><number>.JPG", every tenth with a
    // voice note whose extension is in the other case.
    fs::path RenameFolder(int n)
    {
        const fs::path folder = root / ("rename" + std::to_string(n));
        if (fs::exists(folder))
            return folder;
        fs::create_directories(folder);
        for (int i = 0; i < n; ++i) {
            const std::string stem = RenamedStem("IMG_", i);
            WriteAll(folder / (stem + ".JPG"), {'j'});
            if (i % 10 == 0)
                WriteAll(folder / (stem + ".wav"), {'w'});
        }
        return folder;
    }
    static std::string RenamedStem(const std::string& prefix, int i) { return MakeSerialName(i, prefix, "00000"); }

    // One 6000 x 4000 photograph for Resize All.
    fs::path ResizePhoto()
    {
        const fs::path file = root / "resize" / "DSC_6000.JPG";
        if (!fs::exists(file)) {
            fs::create_directories(file.parent_path());
            WriteAll(file, qrbench::MakePhoto(6000, 4000));
        }
        return file;
    }

    // A batch of camera photographs for Resize All.
    fs::path ResizeBatch()
    {
        const fs::path folder = root / "resize-batch";
        if (!fs::exists(folder))
            qrbench::WriteCameraBatch(folder, ResizeBatchCount());
        return folder;
    }
    static int ResizeBatchCount() { return std::min(PhotoCount(), 20); }

    // The picture of the photo folders as the other kinds a folder holds,
    // each written once as programs usually write it and copied.
    fs::path KindFolder(int kind)
    {
        const fs::path folder = root / ("photos" + std::string(kKindExtensions[kind]));
        if (fs::exists(folder))
            return folder;
        fs::create_directories(folder);
        const fs::path first = folder / ("DSC_1000" + std::string(kKindExtensions[kind]));
        const std::vector<uint8_t> rows = qrbench::PhotoRows(kPhotoWidth, kPhotoHeight);
        if (!WriteKind(kind, rows, first))
            return {};
        for (int i = 1; i < KindFileCount(); ++i)
            fs::copy_file(first, folder / ("DSC_" + std::to_string(1000 + i) + kKindExtensions[kind]));
        return folder;
    }
    static int KindFileCount() { return std::min(PhotoCount(), 20); }

    // Folders of 12-megapixel pictures, without and with Exif thumbnails.
    fs::path PhotoFolder(bool withExif)
    {
        const fs::path folder = root / (withExif ? "photos-exif" : "photos");
        if (fs::exists(folder))
            return folder;
        fs::create_directories(folder);
        const std::vector<uint8_t> photo = qrbench::MakePhoto(kPhotoWidth, kPhotoHeight);
        const std::vector<uint8_t> bytes = withExif ? qrbench::WithApp1(photo, qrbench::ExifWithThumbnail()) : photo;
        for (int i = 0; i < PhotoCount(); ++i)
            WriteAll(folder / ("DSC_" + std::to_string(1000 + i) + ".JPG"), bytes);
        return folder;
    }
};

Workspace* g_space = nullptr;

void Scan(const fs::path& folder, int mode)
{
    std::atomic<uint32_t> total{0}, done{0};
    CFolderScanDlog::ScanFolder(folder.string(), mode, false, {}, total, done);
}

// ---- sorting

double g_plainSortCpu[kSortModeCount][2] = {};

// The store's items in one fixed shuffled order, so that every run starts alike.
std::vector<CFileItem*>& Shuffled()
{
    static std::vector<CFileItem*> items;
    if (items.empty()) {
        Scan(g_space->ScanFolder(kSortedItems), kSortByInfo); // reads every item's information
        for (auto& item : GetFileItemArray())
            items.push_back(item.get());
        std::shuffle(items.begin(), items.end(), std::mt19937(11));
    }
    return items;
}

void PutInOrder(const std::vector<CFileItem*>& order)
{
    FileItemArray& array = GetFileItemArray();
    std::unordered_map<CFileItem*, std::unique_ptr<CFileItem>> owned;
    for (auto& slot : array)
        owned.emplace(slot.get(), std::move(slot));
    array.clear();
    for (CFileItem* item : order)
        array.push_back(std::move(owned[item]));
}

template <typename Key>
double PlainStableSort(const std::vector<Key>& keys, bool descending)
{
    std::vector<std::pair<Key, uint32_t>> work(keys.size());
    for (uint32_t i = 0; i < keys.size(); ++i)
        work[i] = {keys[i], i};
    const double start = CpuSeconds();
    auto less = [](const Key& a, const Key& b) {
        if constexpr (std::is_same_v<Key, int64_t>)
            return a < b;
        else
            return CompareNoCase(a, b) < 0;
    };
    if (descending)
        std::stable_sort(work.begin(), work.end(), [&](auto& a, auto& b) { return less(b.first, a.first); });
    else
        std::stable_sort(work.begin(), work.end(), [&](auto& a, auto& b) { return less(a.first, b.first); });
    benchmark::DoNotOptimize(work.data());
    return CpuSeconds() - start;
}

// The reference: the same keys, taken beforehand, sorted by the standard library.
void BM_PlainSortOfKeys(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool descending = state.range(1) != 0;
    const std::vector<CFileItem*>& items = Shuffled();
    std::unique_ptr<CSortKey> key = MakeSortKey(mode);
    std::vector<int64_t> numbers;
    std::vector<std::string> texts;
    for (CFileItem* item : items) {
        const SortKeyValue v = key->Value(item);
        if (const auto* n = std::get_if<int64_t>(&v))
            numbers.push_back(*n);
        else
            texts.push_back(std::get<std::string>(v));
    }
    double cpu = 0;
    for (auto _ : state) {
        const double spent = texts.empty() ? PlainStableSort(numbers, descending) : PlainStableSort(texts, descending);
        cpu += spent;
        state.SetIterationTime(spent);
    }
    g_plainSortCpu[mode][descending] = cpu / double(state.iterations());
}

void BM_SortItems(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool descending = state.range(1) != 0;
    const std::vector<CFileItem*>& items = Shuffled();
    double cpu = 0;
    for (auto _ : state) {
        PutInOrder(items);
        const double start = CpuSeconds();
        SortFileItems(mode, descending);
        const double spent = CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
    }
    const double reference = g_plainSortCpu[mode][descending];
    if (reference > 0)
        state.counters["vs_plain_sort"] = cpu / double(state.iterations()) / reference;
}

// ---- thumbnails

double g_vipsCpuPerFile[kThumbnailFolders] = {};

// The folder of the benchmark's argument, named in its label; empty (and
// the benchmark told) when its pictures could not be written.
fs::path ThumbnailFolderOf(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const fs::path folder =
        kind <= kJpegWithExif ? g_space->PhotoFolder(kind == kJpegWithExif) : g_space->KindFolder(kind);
    if (folder.empty())
        state.SkipWithError("the pictures could not be written");
    state.SetLabel(kKindExtensions[kind] + (kind == kJpegWithExif ? std::string(" with Exif") : std::string()));
    return folder;
}

bool HasVipsThumbnail() { return system("command -v vipsthumbnail >/dev/null 2>&1") == 0; }

// Runs vipsthumbnail with the arguments on one thread; its CPU seconds, or
// -1 when it failed.
double RunVips(std::vector<std::string> args)
{
    const double start = ChildCpuSeconds();
    int status = 0;
    const pid_t pid = qrbench::SpawnOneThreaded(std::move(args));
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return ChildCpuSeconds() - start;
}

// Each iteration one run of vipsthumbnail: its CPU seconds per run, or 0
// when it failed (the benchmark then says so).
double TimeVips(benchmark::State& state, const std::vector<std::string>& args)
{
    if (!HasVipsThumbnail()) {
        state.SkipWithError("vipsthumbnail is not installed (Debian's libvips-tools, scripts/install-deps --bench)");
        return 0;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double spent = RunVips(args);
        if (spent < 0) {
            state.SkipWithError("vipsthumbnail failed");
            return 0;
        }
        cpu += spent;
        state.SetIterationTime(spent);
    }
    return cpu / double(state.iterations());
}

// vipsthumbnail over every file of the folder in one run, with one thread.
void BM_VipsThumbnail(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const fs::path folder = ThumbnailFolderOf(state);
    if (folder.empty())
        return;
    const fs::path out = g_space->root / "vips-out";
    fs::create_directories(out);
    std::vector<std::string> args{"vipsthumbnail", "--size", "160x160", "-o", (out / "%s.jpg").string()};
    for (const auto& e : fs::directory_iterator(folder))
        args.push_back(e.path().string());
    const size_t files = args.size() - 5;
    const double cpu = TimeVips(state, args);
    if (cpu <= 0)
        return;
    g_vipsCpuPerFile[kind] = cpu / double(files);
    state.counters["files_per_cpu_s"] = double(files) / cpu;
}

// The loader's way: each item's thumbnail made and stored in turn.
void BM_LoaderThumbnails(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const fs::path folder = ThumbnailFolderOf(state);
    if (folder.empty())
        return;
    Scan(folder, kSortByFoundOrder);
    const int n = GetFileItemCount();
    double cpu = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        for (int i = 0; i < n; ++i)
            if (!LoadItemThumbnail(i)) {
                state.SkipWithError("a thumbnail was not made");
                return;
            }
        const double spent = CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
    }
    const double perFile = cpu / double(state.iterations()) / double(n);
    state.counters["files_per_cpu_s"] = 1.0 / perFile;
    if (g_vipsCpuPerFile[kind] > 0)
        state.counters["files_per_s_vs_vips"] = g_vipsCpuPerFile[kind] / perFile;
}

// ---- Rename All and companions

double g_plainRenameCpu[2] = {0, 0}; // per run, for 1,000 and 10,000 files
double g_renameAllCpu = 0, g_lookupCpu = 0; // at 1,000 files

// Files of the rename folder under their current prefix: pictures, then notes.
std::vector<std::pair<std::string, std::string>> RenameFiles(int n)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i)
        files.emplace_back(Workspace::RenamedStem("", i), ".JPG");
    for (int i = 0; i < n; i += 10)
        files.emplace_back(Workspace::RenamedStem("", i), ".wav");
    return files;
}

// The names alternate between two prefixes, so every iteration renames.
const char* const kPrefixes[] = {"IMG_", "Trip"};

// The reference: the one rename call of platform/ over the same files,
// nothing more (one renameat2 each): what Rename All is measured against.
void BM_PlainRename(benchmark::State& state)
{
    const int n = int(state.range(0));
    const fs::path folder = g_space->RenameFolder(n);
    const auto files = RenameFiles(n);
    double cpu = 0;
    int turn = 0;
    for (auto _ : state) {
        const std::string from = kPrefixes[turn % 2], to = kPrefixes[(turn + 1) % 2];
        const double start = CpuSeconds();
        for (const auto& [number, ext] : files)
            if (RenameNoReplace((folder / (from + number + ext)).string(), (folder / (to + number + ext)).string()) != 0)
                state.SkipWithError("rename failed");
        const double spent = CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
        ++turn;
    }
    // Back to the first names for the next benchmark.
    if (turn % 2)
        for (const auto& [number, ext] : files)
            RenameNoReplace((folder / (kPrefixes[1] + number + ext)).string(),
                            (folder / (kPrefixes[0] + number + ext)).string());
    g_plainRenameCpu[n > 1000] = cpu / double(state.iterations());
    state.counters["files"] = double(files.size());
}

// Ratios against the plain loop at the same size and against the 1,000 case.
void ReportRenameRatios(benchmark::State& state, double perIteration, double& at1000)
{
    const int n = int(state.range(0));
    if (g_plainRenameCpu[n > 1000] > 0)
        state.counters["vs_plain_rename"] = perIteration / g_plainRenameCpu[n > 1000];
    if (n <= 1000)
        at1000 = perIteration;
    else if (at1000 > 0)
        state.counters["vs_1000"] = perIteration / at1000;
}

// Rename All as the browser does it, over every picture of the folder.
void BM_RenameAll(benchmark::State& state)
{
    const int n = int(state.range(0));
    const fs::path folder = g_space->RenameFolder(n);
    ClearFileItems(FALSE);
    std::vector<int> items;
    for (int i = 0; i < n; ++i) {
        AppendFileItem((folder / (Workspace::RenamedStem(kPrefixes[0], i) + ".JPG")).string());
        items.push_back(i);
    }
    double cpu = 0;
    int turn = 0;
    for (auto _ : state) {
        std::string error;
        const double start = CpuSeconds();
        if (!RenameItems(items, kPrefixes[(turn + 1) % 2], "00000", error))
            state.SkipWithError(("Rename All failed: " + error).c_str());
        const double spent = CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
        ++turn;
    }
    if (turn % 2) {
        std::string error;
        RenameItems(items, kPrefixes[0], "00000", error);
    }
    ClearFileItems(FALSE);
    ReportRenameRatios(state, cpu / double(state.iterations()), g_renameAllCpu);
}

// The companions Delete, Copy, Move and a drag add to a selection of every picture.
void BM_CompanionLookup(benchmark::State& state)
{
    const int n = int(state.range(0));
    const fs::path folder = g_space->RenameFolder(n);
    std::vector<std::string> pictures;
    for (int i = 0; i < n; ++i)
        pictures.push_back((folder / (Workspace::RenamedStem(kPrefixes[0], i) + ".JPG")).string());
    double cpu = 0;
    size_t found = 0;
    for (auto _ : state) {
        std::vector<std::string> paths = pictures;
        const double start = CpuSeconds();
        AddCompanionFiles(paths);
        const double spent = CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
        found = paths.size() - pictures.size();
    }
    state.counters["companions"] = double(found);
    ReportRenameRatios(state, cpu / double(state.iterations()), g_lookupCpu);
}

// ---- Resize All

constexpr int kResizeWidth = 1920, kResizeHeight = 1280, kResizeQuality = 95;
double g_vipsResizeCpu = 0;

void BM_VipsThumbnailResize(benchmark::State& state)
{
    const fs::path out = g_space->root / "vips-resized";
    fs::create_directories(out);
    const std::vector<std::string> args{"vipsthumbnail", "--size",
                                        std::to_string(kResizeWidth) + "x" + std::to_string(kResizeHeight), "-o",
                                        (out / ("%s.jpg[Q=" + std::to_string(kResizeQuality) + "]")).string(),
                                        g_space->ResizePhoto().string()};
    g_vipsResizeCpu = TimeVips(state, args);
}

// Peak signal-to-noise ratio of two JPEG files of one size, in dB.
double Psnr(const fs::path& a, const fs::path& b)
{
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> x = read(a), y = read(b);
    CDibBitmap dx, dy;
    if (!JpegDecodeToDibSection(x.data(), x.size(), dx) || !JpegDecodeToDibSection(y.data(), y.size(), dy) ||
        dx.GetSize() != dy.GetSize())
        return 0;
    double squares = 0;
    const size_t bytes = dx.GetDibImageSize();
    for (size_t i = 0; i < bytes; ++i) {
        const double d = double(dx.GetBits()[i]) - double(dy.GetBits()[i]);
        squares += d * d;
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / double(bytes)));
}

// What Resize All needs around it here: the exporters beside the program,
// and a message box answered at once (it would wait for a user), its text kept.
struct ResizeAllScene {
    std::string told;
    ResizeAllScene()
    {
        const fs::path exe = fs::read_symlink("/proc/self/exe");
        RegWriteString(0, "HomePath", (exe.parent_path().parent_path() / "bin").string() + "/", HKEY_LOCAL_MACHINE);
        SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            told = text;
            return IDOK;
        });
    }
    ~ResizeAllScene() { SetMessageBoxHandler(nullptr); }
    ResizeAllScene(const ResizeAllScene&) = delete;
    ResizeAllScene& operator=(const ResizeAllScene&) = delete;
};

// One picture of Resize All as the browser makes it, bilinear, into a JPEG file:
// the whole picture decoded. Beside it, once, the same with the JPEG decoded at
// a DCT reduction: its CPU beside vipsthumbnail's (reduced_decode_vs_vipsthumbnail)
// and how near its copy comes to the one Resize All writes
// (psnr_reduced_vs_full_decode), the reason Resize All does not take it.
void BM_ResizeAllPhoto(benchmark::State& state)
{
    ResizeAllScene scene;
    const std::string& told = scene.told;
    ClearFileItems(FALSE);
    AppendFileItem(g_space->ResizePhoto().string());
    const fs::path reduced = g_space->root / "resized.jpg", whole = g_space->root / "resized-whole.jpg";
    auto resize = [](const fs::path& target, bool reducedDecode) {
        return ResizeOnePicture(nullptr, 0, target.string(), CSize(kResizeWidth, kResizeHeight),
                                CImageBuffer::kBilinear, true, kResizeQuality, ImageSaveValues{}, reducedDecode);
    };
    double cpu = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        if (!resize(whole, false)) {
            state.SkipWithError(("Resize All failed: " + told).c_str());
            return;
        }
        const double spent = CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
    }
    const double reducedStart = CpuSeconds();
    if (!resize(reduced, true)) {
        state.SkipWithError(("Resize All with a reduced decode failed: " + told).c_str());
        return;
    }
    const double reducedCpu = CpuSeconds() - reducedStart;
    state.counters["psnr_reduced_vs_full_decode"] = Psnr(reduced, whole);
    if (g_vipsResizeCpu > 0) {
        state.counters["vs_vipsthumbnail"] = cpu / double(state.iterations()) / g_vipsResizeCpu;
        state.counters["reduced_decode_vs_vipsthumbnail"] = reducedCpu / g_vipsResizeCpu;
    }
    ClearFileItems(FALSE);
}

// ---- Resize All of a batch, beside its floor and beside vipsthumbnail

double g_vipsBatchCpu = 0;

std::vector<fs::path> BatchFiles()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(g_space->ResizeBatch()))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

fs::path EmptyFolder(const char* name)
{
    const fs::path folder = g_space->root / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// CPU seconds of a benchmark's iterations, as a figure of its own in the JSON
// (cpu_time counts only this process's threads, never a child's).
void ReportCpu(benchmark::State& state, double cpu, const char* name)
{
    state.counters[name] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// What the floor keeps from one picture to the next.
struct FloorBuffers {
    std::vector<uint8_t> file, decoded, resized;
};

// The least the work of one picture can be: the file read, libjpeg's whole
// decode into a buffer the batch keeps, the program's own bilinear
// resampling into another kept buffer, libjpeg's encode of it into the file
// at the same quality and resolution.
bool FloorResizeOne(const fs::path& source, const fs::path& target, FloorBuffers& b)
{
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in)
        return false;
    b.file.resize(size_t(fs::file_size(source)));
    const bool read = std::fread(b.file.data(), 1, b.file.size(), in) == b.file.size();
    std::fclose(in);
    if (!read)
        return false;
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, b.file.data(), b.file.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const int w = int(d.output_width), h = int(d.output_height);
    const size_t stride = qrbench::BgrStride(size_t(w));
    b.decoded.resize(stride * size_t(h));
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION count = std::min<JDIMENSION>(16, d.output_height - d.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = b.decoded.data() + (size_t(h) - 1 - d.output_scanline - i) * stride;
        jpeg_read_scanlines(&d, rows, count);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);

    const RECT bound{0, 0, kResizeWidth, kResizeHeight}, picture{0, 0, w, h};
    RECT fitted{};
    ScaleRectKeepAspect(&bound, &picture, &fitted, 1);
    const int fw = int(fitted.right - fitted.left), fh = int(fitted.bottom - fitted.top);
    const size_t fstride = qrbench::BgrStride(size_t(fw));
    b.resized.resize(fstride * size_t(fh));
    const RasterView from{b.decoded.data() + (size_t(h) - 1) * stride, -ptrdiff_t(stride), w, h};
    const RasterView to{b.resized.data() + (size_t(fh) - 1) * fstride, -ptrdiff_t(fstride), fw, fh};
    resample::Bilinear(from, to, 3, 1);

    FILE* out = std::fopen(target.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(fw);
    c.image_height = JDIMENSION(fh);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kResizeQuality, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = 96;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = to.Row(int(c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

// The floor over the whole batch, its buffers living as long as the batch:
// its CPU seconds, or -1 when a copy could not be written.
double FloorBatch(const std::vector<fs::path>& files, const fs::path& out)
{
    const double start = CpuSeconds();
    FloorBuffers buffers;
    for (const fs::path& file : files)
        if (!FloorResizeOne(file, out / file.filename(), buffers))
            return -1;
    return CpuSeconds() - start;
}

// vipsthumbnail over the whole batch in one run, one thread.
void BM_VipsThumbnailResizeBatch(benchmark::State& state)
{
    const fs::path out = EmptyFolder("vips-batch");
    std::vector<std::string> args{"vipsthumbnail", "--size",
                                  std::to_string(kResizeWidth) + "x" + std::to_string(kResizeHeight), "-o",
                                  (out / ("%s.jpg[Q=" + std::to_string(kResizeQuality) + "]")).string()};
    for (const fs::path& file : BatchFiles())
        args.push_back(file.string());
    g_vipsBatchCpu = TimeVips(state, args);
    ReportCpu(state, g_vipsBatchCpu * double(state.iterations()), "child_cpu_s");
}

// Resize All's conversion pass over the batch as the browser runs it, every
// picture decoded whole, resampled bilinear and written as a JPEG file; in
// each iteration the floor does the same batch just before, so that the two
// are compared under the same load of the machine.
void BM_ResizeAllBatch(benchmark::State& state)
{
    ResizeAllScene scene;
    const std::string& told = scene.told;
    const std::vector<fs::path> files = BatchFiles();
    ClearFileItems(FALSE);
    for (const fs::path& file : files)
        AppendFileItem(file.string());
    const fs::path out = EmptyFolder("batch-resized"), floorOut = EmptyFolder("floor-resized");
    const int n = int(files.size());
    double cpu = 0, floorCpu = 0;
    for (auto _ : state) {
        const double floorSpent = FloorBatch(files, floorOut);
        if (floorSpent < 0) {
            state.SkipWithError("the floor could not write its copy");
            return;
        }
        floorCpu += floorSpent;
        const double start = CpuSeconds();
        ResizeAllBuffers buffers;
        for (int i = 0; i < n; ++i)
            if (!ResizeOnePicture(nullptr, i, (out / files[size_t(i)].filename()).string(),
                                  CSize(kResizeWidth, kResizeHeight), CImageBuffer::kBilinear, true, kResizeQuality,
                                  ImageSaveValues{i + 1, n, 0, 0}, false, &buffers)) {
                state.SkipWithError(("Resize All failed: " + told).c_str());
                return;
            }
        const double spent = CpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime(spent);
    }
    ClearFileItems(FALSE);
    const double perBatch = cpu / double(state.iterations());
    ReportCpu(state, cpu, "cpu_s");
    ReportCpu(state, floorCpu, "floor_cpu_s");
    state.counters["pictures"] = double(n);
    state.counters["vs_floor"] = cpu / floorCpu;
    if (g_vipsBatchCpu > 0)
        state.counters["vs_vipsthumbnail"] = perBatch / g_vipsBatchCpu;
}

} // namespace

// Each reference runs before what is measured against it.
BENCHMARK(BM_PlainSortOfKeys)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SortItems)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainRename)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RenameAll)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_CompanionLookup)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

// The rest in main, each vipsthumbnail reference before what it is compared
// with. A reference that cannot run reports an error (a benchmark that does
// fails the benchmarks' check): a comparison is never left out unseen.
static void RegisterComparedBenchmarks()
{
    benchmark::RegisterBenchmark("BM_VipsThumbnailResize", BM_VipsThumbnailResize)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RegisterBenchmark("BM_ResizeAllPhoto", BM_ResizeAllPhoto)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RegisterBenchmark("BM_VipsThumbnailResizeBatch", BM_VipsThumbnailResizeBatch)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_ResizeAllBatch", BM_ResizeAllBatch)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_VipsThumbnail", BM_VipsThumbnail)
        ->DenseRange(0, kThumbnailFolders - 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_LoaderThumbnails", BM_LoaderThumbnails)
        ->DenseRange(0, kThumbnailFolders - 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterComparedBenchmarks();
    Workspace space;
    g_space = &space;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_space = nullptr;
    return 0;
}

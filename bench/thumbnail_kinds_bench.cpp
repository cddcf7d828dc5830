// Thumbnails of a 12-megapixel picture in every kind and coding a folder
// holds (JPEG baseline and progressive, PNG, GIF, BMP; TIFF in strips, in
// one strip, in separate planes and in tiles, uncompressed, LZW, deflate and
// JPEG), each beside the two references a desktop has: vipsthumbnail (one
// thread) and the desktop's thumbnailer (gdk-pixbuf-thumbnailer). All three
// stand on the same footing: each thumbnail is a whole process of its own,
// start-up included, as the desktop's thumbnailer runs; ours is
// make_thumbnail, the browser loader's maker and the plug-ins in a process.
// Each is started under /usr/bin/time, which forks it afresh: its CPU time
// is what wait4 gives for the pair (time's own is a millisecond), its peak
// memory the one time reports for it alone (a child started straight from
// this program would count this program's memory in its peak).
// Counters of ours: cpu_vs_vips, cpu_vs_desktop and cpu_vs_better (target:
// at most 1, the CPU of the better reference), peak_vs_vips and
// peak_vs_desktop. A reference that cannot read a kind says so in its label
// and gives no ratio; one that is not installed is an error
// (scripts/install-deps --bench installs them). QR_BENCH_RUNS: runs of each
// program on each kind (3).
#include "bench/bench_photos.h"
#include "bench/browser_store.h"
#include "bench/gif_photo.h"
#include "bench/vips_spawn.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

enum class Coding { Jpeg, JpegProgressive, Png, Gif, Bmp, Tiff };

struct Kind {
    const char* name;
    const char* file;
    Coding coding;
    uint16_t compression = COMPRESSION_NONE; // TIFF only
    uint32_t rowsPerStrip = 0;               // 0: libtiff's usual strips; kHeight: one strip
    uint32_t tile = 0;                       // tiles of tile x tile
    bool planes = false;
};

const Kind kKinds[] = {
    {"jpeg baseline", "photo.jpg", Coding::Jpeg},
    {"jpeg progressive", "progressive.jpg", Coding::JpegProgressive},
    {"png", "photo.png", Coding::Png},
    {"gif", "photo.gif", Coding::Gif},
    {"bmp", "photo.bmp", Coding::Bmp},
    {"tiff strips", "strips.tif", Coding::Tiff, COMPRESSION_NONE},
    {"tiff strips lzw", "strips-lzw.tif", Coding::Tiff, COMPRESSION_LZW},
    {"tiff strips deflate", "strips-deflate.tif", Coding::Tiff, COMPRESSION_ADOBE_DEFLATE},
    {"tiff strips jpeg", "strips-jpeg.tif", Coding::Tiff, COMPRESSION_JPEG, 16},
    {"tiff one strip deflate", "one-strip-deflate.tif", Coding::Tiff, COMPRESSION_ADOBE_DEFLATE, kHeight},
    {"tiff one strip lzw", "one-strip-lzw.tif", Coding::Tiff, COMPRESSION_LZW, kHeight},
    {"tiff planes one strip deflate", "planes-deflate.tif", Coding::Tiff, COMPRESSION_ADOBE_DEFLATE, kHeight, 0, true},
    {"tiff planes strips lzw", "planes-lzw.tif", Coding::Tiff, COMPRESSION_LZW, 0, 0, true},
    {"tiff tiles 256 deflate", "tiles256-deflate.tif", Coding::Tiff, COMPRESSION_ADOBE_DEFLATE, 0, 256},
    {"tiff tiles 1024 deflate", "tiles1024-deflate.tif", Coding::Tiff, COMPRESSION_ADOBE_DEFLATE, 0, 1024},
    {"tiff tiles 256 jpeg", "tiles256-jpeg.tif", Coding::Tiff, COMPRESSION_JPEG, 0, 256},
};
constexpr int kKindCount = int(std::size(kKinds));

bool WriteJpeg(const fs::path& path, const std::vector<uint8_t>& rows, bool progressive)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rows.data() + size_t(c.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

// PNG at Qt's usual compression; BMP 24 bits a pixel.
bool WriteWithQt(const fs::path& path, const std::vector<uint8_t>& rows, const char* format)
{
    const QImage picture(rows.data(), kWidth, kHeight, kWidth * 3, QImage::Format_RGB888);
    return picture.save(QString::fromStdString(path.string()), format);
}

bool WriteTiff(const fs::path& path, const std::vector<uint8_t>& rows, const Kind& k)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    if (k.compression == COMPRESSION_JPEG) {
        // Stored as YCbCr subsampled two each way, as programs write it.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    if (k.compression == COMPRESSION_LZW || k.compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    bool ok = true;
    const int planes = k.planes ? 3 : 1;
    auto sample = [&](uint32_t x, uint32_t y, int p, std::vector<uint8_t>& out) {
        const uint8_t* px = rows.data() + (size_t(y) * kWidth + x) * 3;
        if (p < 0)
            out.insert(out.end(), px, px + 3);
        else
            out.push_back(px[p]);
    };
    std::vector<uint8_t> piece;
    if (k.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, k.tile);
        for (int p = 0; p < planes && ok; ++p)
            for (uint32_t y0 = 0; y0 < uint32_t(kHeight) && ok; y0 += k.tile)
                for (uint32_t x0 = 0; x0 < uint32_t(kWidth) && ok; x0 += k.tile) {
                    piece.clear();
                    for (uint32_t y = y0; y < y0 + k.tile; ++y)
                        for (uint32_t x = x0; x < x0 + k.tile; ++x)
                            sample(std::min<uint32_t>(x, kWidth - 1), std::min<uint32_t>(y, kHeight - 1),
                                   k.planes ? p : -1, piece);
                    ok = TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, uint16_t(p)), piece.data(),
                                              tmsize_t(piece.size())) >= 0;
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip ? k.rowsPerStrip : TIFFDefaultStripSize(t, 0));
        for (int p = 0; p < planes && ok; ++p)
            for (uint32_t y = 0; y < uint32_t(kHeight) && ok; ++y) {
                piece.clear();
                for (uint32_t x = 0; x < uint32_t(kWidth); ++x)
                    sample(x, y, k.planes ? p : -1, piece);
                ok = TIFFWriteScanline(t, piece.data(), y, uint16_t(p)) == 1;
            }
    }
    TIFFClose(t);
    return ok;
}

bool WriteKind(const fs::path& path, const std::vector<uint8_t>& rows, const Kind& k)
{
    switch (k.coding) {
    case Coding::Jpeg: return WriteJpeg(path, rows, false);
    case Coding::JpegProgressive: return WriteJpeg(path, rows, true);
    case Coding::Png: return WriteWithQt(path, rows, "PNG");
    case Coding::Gif: return qrbench::WriteGif332(path, rows, kWidth, kHeight);
    case Coding::Bmp: return WriteWithQt(path, rows, "BMP");
    case Coding::Tiff: return WriteTiff(path, rows, k);
    }
    return false;
}

// The pictures, each written once, under one temporary folder.
struct Workspace {
    fs::path root;
    fs::path out;
    std::vector<fs::path> files;
    Workspace()
    {
        char pattern[] = "/tmp/qrkinds-XXXXXX";
        root = mkdtemp(pattern);
        out = root / "out";
        fs::create_directories(out);
        const std::vector<uint8_t> rows = qrbench::PhotoRows(kWidth, kHeight);
        for (const Kind& k : kKinds) {
            files.push_back(root / k.file);
            if (!WriteKind(files.back(), rows, k))
                files.back().clear();
        }
    }
    ~Workspace() { fs::remove_all(root); }
};

Workspace* g_space = nullptr;

// One whole process: its CPU seconds (with its time's) and its peak memory.
struct Run {
    bool started = false;
    int exitCode = -1;
    double cpu = 0;
    double peakBytes = 0;
};

Run Measure(const std::vector<std::string>& command)
{
    Run run;
    const fs::path report = g_space->root / "time.txt";
    std::vector<std::string> line{"/usr/bin/time", "-f", "%M", "-o", report.string(), "--"};
    line.insert(line.end(), command.begin(), command.end());
    const pid_t pid = qrbench::SpawnOneThreaded(std::move(line));
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.started = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::ifstream in(report);
    std::string last, word;
    while (in >> word)
        last = word; // the command's own complaints come first
    run.peakBytes = std::atof(last.c_str()) * 1024;
    return run;
}

enum Program { kVips, kDesktop, kOurs, kPrograms };
const char* const kProgramNames[kPrograms] = {"vipsthumbnail", "gdk-pixbuf-thumbnailer", "make_thumbnail"};

// Per kind and program: CPU seconds and peak bytes of a run, 0 when it did not read the kind.
double g_cpu[kKindCount][kPrograms] = {};
double g_peak[kKindCount][kPrograms] = {};

std::vector<std::string> Command(Program program, const fs::path& file, int kind)
{
    const std::string out = (g_space->out / (std::to_string(kind) + kProgramNames[program])).string();
    switch (program) {
    case kVips: return {"vipsthumbnail", "--size", "160x160", "-o", out + ".jpg", file.string()};
    case kDesktop: return {"gdk-pixbuf-thumbnailer", "-s", "160", file.string(), out + ".png"};
    default: {
        const fs::path exe = fs::read_symlink("/proc/self/exe");
        return {(exe.parent_path() / "make_thumbnail").string(), file.string(), out + ".bmp"};
    }
    }
}

bool Installed(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

int Runs() { return qrbench::EnvCount("QR_BENCH_RUNS", 3); }

void BM_Thumbnail(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const auto program = Program(state.range(1));
    const fs::path& file = g_space->files[size_t(kind)];
    state.SetLabel(std::string(kKinds[kind].name) + ", " + kProgramNames[program]);
    if (file.empty()) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    if (!Installed("/usr/bin/time") || (program != kOurs && !Installed(kProgramNames[program]))) {
        state.SkipWithError("a program the comparison runs is not installed (scripts/install-deps --bench)");
        return;
    }
    double cpu = 0, peak = 0;
    bool read = true;
    for (auto _ : state) {
        const Run run = Measure(Command(program, file, kind));
        if (!run.started) {
            state.SkipWithError("the program could not be started");
            return;
        }
        read = read && run.exitCode == 0;
        cpu += run.cpu;
        peak = std::max(peak, run.peakBytes);
        state.SetIterationTime(run.cpu);
    }
    if (!read) {
        // Ours must read every kind; a reference that cannot gives no ratio.
        if (program == kOurs)
            state.SkipWithError("our thumbnail was not made");
        else
            state.SetLabel(std::string(kKinds[kind].name) + ", " + kProgramNames[program] + " cannot read it");
        return;
    }
    g_cpu[kind][program] = cpu / double(state.iterations());
    g_peak[kind][program] = peak;
    state.counters["cpu_s"] = g_cpu[kind][program];
    state.counters["peak_MB"] = peak / double(1 << 20);
    if (program != kOurs)
        return;
    const double* refCpu = g_cpu[kind];
    const double* refPeak = g_peak[kind];
    if (refCpu[kVips] > 0) {
        state.counters["cpu_vs_vips"] = refCpu[kOurs] / refCpu[kVips];
        state.counters["peak_vs_vips"] = refPeak[kOurs] / refPeak[kVips];
    }
    if (refCpu[kDesktop] > 0) {
        state.counters["cpu_vs_desktop"] = refCpu[kOurs] / refCpu[kDesktop];
        state.counters["peak_vs_desktop"] = refPeak[kOurs] / refPeak[kDesktop];
    }
    double better = 0;
    for (Program p : {kVips, kDesktop})
        if (refCpu[p] > 0 && (better == 0 || refCpu[p] < better))
            better = refCpu[p];
    if (better > 0)
        state.counters["cpu_vs_better"] = refCpu[kOurs] / better;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Workspace space;
    g_space = &space;
    // Each kind's references before ours, whose ratios they give.
    for (int kind = 0; kind < kKindCount; ++kind)
        for (int program = 0; program < kPrograms; ++program)
            benchmark::RegisterBenchmark("BM_Thumbnail", BM_Thumbnail)
                ->Args({kind, program})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(Runs());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_space = nullptr;
    return 0;
}

// Our importer and exporter plug-ins driven through their entry points, as
// the hosts call them: what an exporter writes, the matching importer reads.
#include "bench/libjpeg_direct.h"
#include "imaging/exif_file.h"
#include "imaging/image_buffer.h"
#include "imaging/image_exporter.h"
#include "imaging/image_importer.h"
#include "imaging/plugin_api.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "support/child_part.h"
#include "support/exif_tool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <tiffio.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace {

struct Module {
    void* handle = nullptr;
    explicit Module(const std::string& path) { handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
    ~Module()
    {
        if (handle)
            dlclose(handle);
    }
    template <typename F>
    F Get(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

std::string Importer(const char* name) { return std::string(QR_BIN_DIR) + "/Importer/" + name + "_importer.gim"; }
std::string Exporter(const char* name) { return std::string(QR_BIN_DIR) + "/Exporter/" + name + "_exporter.gex"; }

// A picture as the image buffer holds it: bottom-up rows padded to 4 bytes.
struct Picture {
    int32_t type = 11;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;

    uint8_t* Row(int32_t top) { return pixels.data() + static_cast<size_t>(height - 1 - top) * stride; }
};

Picture MakeColour(int32_t w, int32_t h)
{
    Picture p;
    p.type = 11;
    p.width = w;
    p.height = h;
    p.stride = ((w * 24 + 31) / 32) * 4;
    p.pixels.assign(static_cast<size_t>(p.stride) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = p.Row(y) + 3 * x;
            px[0] = static_cast<uint8_t>(x * 255 / (w - 1));       // blue ramp left to right
            px[1] = static_cast<uint8_t>(y * 255 / (h - 1));       // green ramp top to bottom
            px[2] = static_cast<uint8_t>((x + y) * 255 / (w + h)); // red diagonal
        }
    return p;
}

Picture MakeGrey(int32_t w, int32_t h)
{
    Picture p;
    p.type = 14;
    p.width = w;
    p.height = h;
    p.stride = ((w * 8 + 31) / 32) * 4;
    p.pixels.assign(static_cast<size_t>(p.stride) * h, 0);
    p.palette.resize(256 * 4);
    for (int i = 0; i < 256; ++i)
        p.palette[4 * i] = p.palette[4 * i + 1] = p.palette[4 * i + 2] = static_cast<uint8_t>(i);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p.Row(y)[x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    return p;
}

Picture MakePaletted(int32_t w, int32_t h)
{
    Picture p;
    p.type = 8;
    p.width = w;
    p.height = h;
    p.stride = ((w * 8 + 31) / 32) * 4;
    p.pixels.assign(static_cast<size_t>(p.stride) * h, 0);
    p.palette.assign(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        p.palette[4 * i] = static_cast<uint8_t>(i);
        p.palette[4 * i + 1] = static_cast<uint8_t>(255 - i);
        p.palette[4 * i + 2] = static_cast<uint8_t>(i * 3);
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p.Row(y)[x] = static_cast<uint8_t>((x + 3 * y) % 256);
    return p;
}

// As the host calls it: the plug-in fills the file writer's temporary file,
// which replaces path only when the plug-in succeeded.
uint16_t Export(const Module& m, const std::string& path, const Picture& p, uint32_t quality = 95,
                const std::vector<uint8_t>& b1 = {}, const std::vector<uint8_t>& b2 = {},
                const std::vector<uint8_t>& b3 = {}, QrProgressProc progress = nullptr)
{
    auto proc = m.Get<ImageExportMapProcFn>("ImageExportMapProc");
    CReplaceFile out;
    if (!proc || !out.Open(path))
        return 0xFFFF;
    const uint16_t result =
        proc(out.WritePath().c_str(), p.type, p.pixels.data(), -1, -1, 0, 1,
             p.palette.empty() ? nullptr : p.palette.data(), p.width, p.height, 96.0f, 96.0f, p.stride,
             p.type == 11 ? 3 : 1, 8, quality, b1.empty() ? nullptr : b1.data(), static_cast<uint32_t>(b1.size()),
             b2.empty() ? nullptr : b2.data(), static_cast<uint32_t>(b2.size()), b3.empty() ? nullptr : b3.data(),
             static_cast<uint32_t>(b3.size()), b1.empty() ? 1 : 0, progress, 0);
    if (result == 0 && !out.Commit())
        return 0xFFFE;
    return result;
}

// The information pass, as the hosts make it: out gets the described size
// and buffers of the host's layout (rows filled with 0xCD).
bool ImportInfo(const Module& m, const std::string& path, Picture& out, const QrDecodeRect* options = nullptr)
{
    auto info = m.Get<ImageRawInfoExProcFn>("ImageRawInfoExProc");
    QrRawImageInfo ri{};
    if (!info || info(path.c_str(), options, &ri, 0) != 0)
        return false;
    out.type = ri.pixelType;
    out.width = ri.width;
    out.height = ri.height;
    const int bpp = ri.bitsFactor1 * ri.bitsFactor2;
    out.stride = ((ri.width * bpp + 31) / 32) * 4;
    out.pixels.assign(static_cast<size_t>(out.stride) * ri.height, 0xCD);
    // As the hosts do: a palette buffer only for types that have one.
    out.palette.assign(static_cast<size_t>(QrPaletteEntriesForType(ri.pixelType)) * 4, 0);
    return true;
}

// The data pass into the buffers the information pass made.
bool ImportData(const Module& m, const std::string& path, Picture& out, const QrDecodeRect* options = nullptr)
{
    auto data = m.Get<ImageRawDataExProcFn>("ImageRawDataExProc");
    const int bpp = out.type == 11 ? 24 : out.type == 1 ? 1 : out.type == 4 ? 4 : 8;
    const QrImportBuffer buffer{out.width, out.height, bpp, out.stride, out.pixels.size(),
                                static_cast<uint32_t>(out.palette.size()), 0};
    return data && data(path.c_str(), options, out.pixels.data(), out.palette.empty() ? nullptr : out.palette.data(),
                        nullptr, nullptr, nullptr, nullptr, 0, 0, 0, &buffer) == 0;
}

bool Import(const Module& m, const std::string& path, Picture& out, const QrDecodeRect* options = nullptr)
{
    return ImportInfo(m, path, out, options) && ImportData(m, path, out, options);
}

// Colour of a pixel as (r, g, b) whatever the type.
std::array<int, 3> Rgb(Picture& p, int32_t x, int32_t y)
{
    const uint8_t* row = p.Row(y);
    if (p.type == 11)
        return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    const int index = p.type == 1   ? (row[x >> 3] >> (7 - (x & 7))) & 1
                      : p.type == 4 ? ((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4)
                                    : row[x];
    const uint8_t* q = &p.palette[4 * size_t(index)];
    return {q[2], q[1], q[0]};
}

// Lossless formats must match exactly; lossy ones on average within a bound.
double Difference(Picture& a, Picture& b, bool lossy)
{
    double worst = 0, sum = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            auto ca = Rgb(a, x, y), cb = Rgb(b, x, y);
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, double(std::abs(ca[c] - cb[c])));
                sum += std::abs(ca[c] - cb[c]);
            }
        }
    return lossy ? sum / (3.0 * a.width * a.height) : worst;
}

// A small Intel-order Exif block: Make in directory 0, DateTimeOriginal in the Exif directory.
std::vector<uint8_t> SmallExifBlock()
{
    std::vector<uint8_t> b{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto p16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(uint16_t(v)); p16(uint16_t(v >> 16)); };
    // directory 0 at 8: 2 entries -> 8 + 2 + 24 + 4 = 38
    p16(2);
    p16(271); p16(2); p32(8); p32(38);      // Make "Quiram\0" + pad at 38
    p16(34665); p16(4); p32(1); p32(46);    // Exif directory at 46
    p32(0);
    const char make[8] = {'Q', 'u', 'i', 'r', 'a', 'm', 0, 0};
    b.insert(b.end(), make, make + 8);      // 38..45
    p16(1);                                  // 46
    p16(36867); p16(2); p32(20); p32(64);   // value at 46 + 2 + 12 + 4 = 64
    p32(0);
    const char date[20] = "2024:05:06 07:08:09";
    b.insert(b.end(), date, date + 20);
    return b;
}

// One main-tag record (68 bytes) holding Make.
std::vector<uint8_t> MakeRecord()
{
    std::vector<uint8_t> r(68, 0);
    r[0] = 271 & 0xFF;
    r[1] = 271 >> 8;
    std::memcpy(&r[4], "Quiram", 6);
    return r;
}

struct Format {
    const char* name;
    const char* ext;
    int tolerance; // mean difference allowed for lossy formats; 0 = exact
};

const Format kFormats[] = {{"jpeg", "jpg", 8}, {"png", "png", 0}, {"tiff", "tif", 0}, {"bmp", "bmp", 0}};

// The rectangle the thumbnail maker hands the importers.
const QrDecodeRect kThumbnailBound{0, 0, 120, 160};

} // namespace

TEST(OurPlugins, EveryImporterReadsWhatItsExporterWrote)
{
    qrtest::TempDir dir;
    for (const Format& f : kFormats) {
        Module ex(Exporter(f.name)), im(Importer(f.name));
        ASSERT_TRUE(ex.handle && im.handle) << f.name << ": " << dlerror();
        for (Picture source : {MakeColour(67, 41), MakeGrey(33, 17), MakePaletted(29, 23)}) {
            const std::string path = (dir / (std::string("p") + std::to_string(source.type) + "." + f.ext)).string();
            ASSERT_EQ(Export(ex, path, source), 0) << f.name << " type " << source.type;
            Picture back;
            ASSERT_TRUE(Import(im, path, back)) << f.name << " type " << source.type;
            ASSERT_EQ(back.width, source.width);
            ASSERT_EQ(back.height, source.height);
            EXPECT_LE(Difference(source, back, f.tolerance > 0), f.tolerance) << f.name << " type " << source.type;
        }
    }
}

// 24-bit rows reach the encoder as they lie, in either channel order: the
// same picture held blue-green-red and red-green-blue makes one file.
TEST(OurPlugins, JpegOfEitherChannelOrderIsOneFile)
{
    qrtest::TempDir dir;
    Module ex(Exporter("jpeg"));
    Picture bgr = MakeColour(67, 41);
    Picture rgb = bgr;
    rgb.type = 16;
    for (int32_t y = 0; y < rgb.height; ++y)
        for (int32_t x = 0; x < rgb.width; ++x)
            std::swap(rgb.Row(y)[3 * x], rgb.Row(y)[3 * x + 2]);
    const std::string a = (dir / "bgr.jpg").string(), b = (dir / "rgb.jpg").string();
    ASSERT_EQ(Export(ex, a, bgr), 0);
    ASSERT_EQ(Export(ex, b, rgb), 0);
    EXPECT_EQ(qrtest::ReadBytes(a), qrtest::ReadBytes(b));
    Module im(Importer("jpeg"));
    Picture back;
    ASSERT_TRUE(Import(im, a, back));
    EXPECT_LE(Difference(bgr, back, true), kFormats[0].tolerance);
}

// A scratch target kept over a batch takes each picture in the memory it
// already holds when that has room, the picture whole as a fresh buffer gets
// it; a failed decode leaves it empty.
TEST(OurPlugins, AScratchTargetTakesEachPictureInItsOwnMemory)
{
    qrtest::TempDir dir;
    Module ex(Exporter("jpeg"));
    const std::string big = (dir / "big.jpg").string(), small = (dir / "small.jpg").string();
    ASSERT_EQ(Export(ex, big, MakeColour(67, 41)), 0);
    ASSERT_EQ(Export(ex, small, MakeColour(29, 23)), 0);
    qrtest::WriteBytes((dir / "bad.jpg").string(), {0xFF, 0xD8, 0xFF, 0xDB, 0});
    const std::string pattern = std::string(QR_BIN_DIR) + "/Importer/*.gim";
    auto decode = [&](const std::string& path, CImageBuffer& into, bool scratch) {
        CImageImporter host(pattern);
        host.SetReuseTarget(scratch);
        return host.TryDecodeToBuffer(path, into, nullptr, -1);
    };
    auto rows = [](const CImageBuffer& b) {
        std::vector<uint8_t> all;
        for (int y = 0; y < b.GetHeight(); ++y)
            all.insert(all.end(), b.GetRowPointer(y), b.GetRowPointer(y) + b.GetStride());
        return all;
    };
    CImageBuffer scratch;
    ASSERT_TRUE(decode(big, scratch, true));
    const BYTE* memory = scratch.GetBits();
    for (const std::string& path : {small, big}) {
        ASSERT_TRUE(decode(path, scratch, true)) << path;
        EXPECT_EQ(scratch.GetBits(), memory) << path;
        CImageBuffer fresh;
        ASSERT_TRUE(decode(path, fresh, false)) << path;
        EXPECT_EQ(scratch.GetSize(), fresh.GetSize()) << path;
        EXPECT_EQ(rows(scratch), rows(fresh)) << path;
    }
    EXPECT_FALSE(decode((dir / "bad.jpg").string(), scratch, true));
    EXPECT_FALSE(scratch.IsValid());
    // Without scratch, a failure leaves the target as it was.
    CImageBuffer kept;
    ASSERT_TRUE(decode(small, kept, false));
    EXPECT_FALSE(decode((dir / "bad.jpg").string(), kept, false));
    EXPECT_TRUE(kept.IsValid());
}

TEST(OurPlugins, CancelledExportLeavesNoFile)
{
    qrtest::TempDir dir;
    for (const Format& f : kFormats) {
        Module ex(Exporter(f.name));
        const std::string path = (dir / (std::string("c.") + f.ext)).string();
        auto stop = [](int32_t done, int32_t, uintptr_t) -> int32_t { return done >= 3 ? 1 : 0; };
        EXPECT_EQ(Export(ex, path, MakeColour(20, 20), 90, {}, {}, {}, stop), QR_PLUGIN_CANCELLED) << f.name;
        EXPECT_FALSE(std::filesystem::exists(path)) << f.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << f.name;
    }
}

TEST(OurPlugins, FailedExportKeepsTheOldFile)
{
    qrtest::TempDir dir;
    const std::string path = (dir / "keep.png").string();
    qrtest::WriteBytes(path, {1, 2, 3});
    Module ex(Exporter("png"));
    Picture bad = MakeColour(8, 8);
    bad.type = 19; // no pixels of its own
    EXPECT_NE(Export(ex, path, bad), 0);
    EXPECT_EQ(qrtest::ReadBytes(path), (std::vector<unsigned char>{1, 2, 3}));
}

TEST(OurPlugins, JpegDecodesAtReducedScale)
{
    qrtest::TempDir dir;
    const std::string path = (dir / "big.jpg").string();
    Module ex(Exporter("jpeg")), im(Importer("jpeg"));
    ASSERT_EQ(Export(ex, path, MakeColour(640, 480)), 0);
    struct Row {
        QrDecodeRect wanted;
        int32_t width, height;
    };
    // 640 x 480 fitted into the rectangle decides the smallest scale that covers it.
    const Row rows[] = {{{0, 0, 120, 160}, 160, 120}, {{0, 0, 80, 60}, 80, 60}, {{0, 0, 170, 130}, 320, 240},
                        {{0, 0, 320, 240}, 320, 240}, {{0, 0, 1000, 1000}, 640, 480}, {{0, 0, 0, 0}, 640, 480}};
    for (const Row& r : rows) {
        Picture p;
        ASSERT_TRUE(Import(im, path, p, &r.wanted));
        EXPECT_EQ(p.width, r.width) << r.wanted.right;
        EXPECT_EQ(p.height, r.height) << r.wanted.right;
    }
}

namespace {

// A w x h colour gradient written as a progressive JPEG (the library's usual
// ten scans).
void WriteProgressiveJpeg(const std::string& path, int w, int h)
{
    const size_t stride = qrbench::BgrStride(size_t(w));
    std::vector<uint8_t> bits(stride * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bits[size_t(y) * stride + 3 * size_t(x)];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x + y) % 256);
        }
    qrtest::WriteBytes(path, qrbench::DirectEncode(bits.data(), w, h, 90, true));
}

// The rows the host was asked about, and the ask that answers stop (0: none).
struct Asks {
    std::vector<int32_t> rows;
    size_t stopAt = 0;
    static int32_t Ask(int32_t done, int32_t, uintptr_t user)
    {
        auto& asks = *reinterpret_cast<Asks*>(user);
        asks.rows.push_back(done);
        return asks.rows.size() == asks.stopAt ? 1 : 0;
    }
};

} // namespace

// A progressive picture is read whole, every scan, before its first row
// comes out: the host is asked during that reading too, so that a Cancel or
// a thumbnail giving way to a load the user waits for ends it there.
TEST(OurPlugins, AProgressiveJpegAsksTheHostWhileItReadsItsScans)
{
    qrtest::TempDir dir;
    const std::string path = (dir / "progressive.jpg").string();
    WriteProgressiveJpeg(path, 320, 240);
    Module im(Importer("jpeg"));
    auto data = im.Get<ImageRawDataExProcFn>("ImageRawDataExProc");
    ASSERT_NE(data, nullptr);
    struct Row {
        size_t stopAt;
        uint16_t result;
    };
    const Row rows[] = {{0, QR_PLUGIN_OK}, {2, QR_PLUGIN_CANCELLED}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stopAt);
        Picture p;
        ASSERT_TRUE(ImportInfo(im, path, p));
        Asks asks;
        asks.stopAt = r.stopAt;
        const QrImportBuffer buffer{p.width, p.height, 24, p.stride, p.pixels.size(), 0, 0};
        EXPECT_EQ(data(path.c_str(), nullptr, p.pixels.data(), nullptr, nullptr, nullptr, nullptr, Asks::Ask, 0, 0,
                       reinterpret_cast<uintptr_t>(&asks), &buffer),
                  r.result);
        // Asked before any row came out, at least once for each scan.
        const auto before = std::find_if(asks.rows.begin(), asks.rows.end(), [](int32_t row) { return row > 0; });
        if (r.stopAt) {
            EXPECT_EQ(asks.rows, std::vector<int32_t>(r.stopAt, 0)) << "the decode was not asked before its rows";
        } else {
            EXPECT_GE(before - asks.rows.begin(), 10);
            EXPECT_EQ(asks.rows.back(), 240);
        }
    }
}

TEST(OurPlugins, MetadataBlocksReachTheFileAndValidate)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    qrtest::TempDir dir;
    // A real profile, made by the colour library.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<uint8_t> profile(size);
    cmsSaveProfileToMem(srgb, profile.data(), &size);
    cmsCloseProfile(srgb);
    for (const Format& f : {kFormats[0], kFormats[2]}) {
        Module ex(Exporter(f.name));
        const std::string path = (dir / (std::string("meta.") + f.ext)).string();
        ASSERT_EQ(Export(ex, path, MakeColour(40, 30), 90, SmallExifBlock(), profile, MakeRecord()), 0) << f.name;
        const std::string tags = qrtest::ExifTool({"-s", "-s", "-s", "-Make", "-DateTimeOriginal", "-ProfileClass", path}).out;
        EXPECT_NE(tags.find("Quiram"), std::string::npos) << f.name << tags;
        EXPECT_NE(tags.find("2024:05:06 07:08:09"), std::string::npos) << f.name << tags;
        EXPECT_NE(tags.find("Display Device Profile"), std::string::npos) << f.name << tags;
        const qrtest::ExifToolAnswer check = qrtest::ExifTool({"-validate", "-warning", "-error", "-a", path});
        EXPECT_EQ((check.out + check.err).find("Error"), std::string::npos) << f.name << check.out << check.err;
    }
}

TEST(OurPlugins, ExtensionListsCarryTheirDots)
{
    for (const char* name : {"jpeg", "png", "tiff", "gif", "bmp"}) {
        Module im(Importer(name));
        auto ext = im.Get<ImportExtProcFn>("ImportExtProc");
        ASSERT_TRUE(ext) << name;
        char entries[QR_EXT_ENTRIES][QR_EXT_ENTRY_SIZE];
        const int16_t n = ext(entries, QR_EXT_ENTRIES);
        ASSERT_GT(n, 0);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(entries[i][0], '.') << name;
    }
}

namespace {

// Writes a GIF whose pixel (x, y) has colour index (x + 2 * y) % 16.
bool WriteGif(const std::string& path, int w, int h, bool interlaced)
{
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif)
        return false;
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = GifColorType{static_cast<GifByteType>(i * 16), static_cast<GifByteType>(255 - i * 16),
                                  static_cast<GifByteType>(i * 8)};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    bool ok = EGifPutScreenDesc(gif, w, h, 4, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr) != GIF_ERROR;
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    auto put = [&](int y) {
        for (int x = 0; x < w; ++x)
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + 2 * y) % 16);
        ok = ok && EGifPutLine(gif, line.data(), w) != GIF_ERROR;
    };
    if (interlaced) {
        for (int p = 0; p < 4; ++p)
            for (int y = kStart[p]; y < h; y += kStep[p])
                put(y);
    } else {
        for (int y = 0; y < h; ++y)
            put(y);
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &err) != GIF_ERROR && ok;
}

} // namespace

TEST(OurPlugins, GifRowsComeOutInPictureOrder)
{
    qrtest::TempDir dir;
    Module im(Importer("gif"));
    for (bool interlaced : {false, true}) {
        const std::string path = (dir / (interlaced ? "i.gif" : "p.gif")).string();
        ASSERT_TRUE(WriteGif(path, 13, 11, interlaced));
        Picture p;
        ASSERT_TRUE(Import(im, path, p));
        ASSERT_EQ(p.type, 8);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(p.Row(y)[x], (x + 2 * y) % 16) << interlaced << " " << x << "," << y;
        EXPECT_EQ(p.palette[4 * 3 + 2], 48); // red of entry 3 in the blue-green-red-reserved order
    }
}

namespace {

// A picture's rows decoded by libjpeg from the file's bytes in memory, top
// row first, blue-green-red; a file cut short ends as libjpeg ends it.
std::vector<std::vector<uint8_t>> DecodeFromMemory(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    err.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    std::vector<std::vector<uint8_t>> rows(d.output_height, std::vector<uint8_t>(size_t(d.output_width) * 3));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = rows[d.output_scanline].data();
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return rows;
}

} // namespace

// The importer reads a whole picture in large blocks of its own: a file
// longer than several blocks, with segments in front that are skipped across
// block ends, decodes to the very pixels libjpeg makes of it in memory,
// whole or cut short in its data.
TEST(OurPlugins, JpegReadInBlocksDecodesAsFromMemory)
{
    qrtest::TempDir dir;
    Module ex(Exporter("jpeg")), im(Importer("jpeg"));
    Picture noise = MakeColour(900, 700);
    uint32_t seed = 12345;
    for (uint8_t& b : noise.pixels) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    const std::string plain = (dir / "plain.jpg").string();
    ASSERT_EQ(Export(ex, plain, noise, 100), 0);
    std::vector<uint8_t> file = qrtest::ReadBytes(plain);
    // Six full APP2 segments (about 390 KB) behind the start of image.
    std::vector<uint8_t> segments;
    for (int i = 0; i < 6; ++i) {
        segments.insert(segments.end(), {0xFF, 0xE2, 0xFF, 0xFF});
        segments.insert(segments.end(), 65533, static_cast<uint8_t>(i));
    }
    file.insert(file.begin() + 2, segments.begin(), segments.end());
    ASSERT_GT(file.size(), 1000000u);
    for (const size_t length : {file.size(), file.size() * 3 / 4}) {
        const std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
        const std::string path = (dir / "blocks.jpg").string();
        qrtest::WriteBytes(path, bytes);
        const std::vector<std::vector<uint8_t>> expected = DecodeFromMemory(bytes);
        Picture back;
        ASSERT_TRUE(Import(im, path, back)) << length;
        ASSERT_EQ(size_t(back.height), expected.size());
        for (int32_t y = 0; y < back.height; ++y)
            ASSERT_TRUE(std::equal(expected[size_t(y)].begin(), expected[size_t(y)].end(), back.Row(y)))
                << "row " << y << " of a file of " << length << " bytes";
    }
}

// What the JPEG importer read damaged is offered in libjpeg's words, cut to
// the room the host gives, and only after the load it belongs to.
TEST(OurPlugins, JpegImporterOffersWhatItReadDamagedForThatLoadOnly)
{
    qrtest::TempDir dir;
    Module ex(Exporter("jpeg")), im(Importer("jpeg"));
    auto warning = im.Get<ImportWarningProcFn>("ImportWarningProc");
    ASSERT_NE(warning, nullptr);
    const std::string whole = (dir / "whole.jpg").string(), cut = (dir / "cut.jpg").string();
    ASSERT_EQ(Export(ex, whole, MakeColour(200, 150), 90), 0);
    const std::vector<uint8_t> bytes = qrtest::ReadBytes(whole);
    qrtest::WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2)));
    const struct {
        std::string path;
        std::string says;
    } rows[] = {{cut, "Premature end of JPEG file"}, {whole, ""}, {cut, "Premature end of JPEG file"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        Picture p;
        ASSERT_TRUE(Import(im, r.path, p));
        char text[64];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(warning(text, sizeof text), r.says.size());
        EXPECT_EQ(std::string(text), r.says);
    }
    char small[8];
    EXPECT_EQ(warning(small, sizeof small), 7u);
    EXPECT_EQ(std::string(small), "Prematu");
}

TEST(OurPlugins, DamagedFilesFailCleanly)
{
    qrtest::TempDir dir;
    for (const char* name : {"jpeg", "png", "tiff", "gif", "bmp"}) {
        Module im(Importer(name));
        const std::string path = (dir / (std::string("bad.") + name)).string();
        for (const std::vector<unsigned char>& bytes :
             {std::vector<unsigned char>{}, std::vector<unsigned char>{0xFF, 0xD8, 0xFF}, std::vector<unsigned char>(64, 0x47)}) {
            qrtest::WriteBytes(path, bytes);
            Picture p;
            EXPECT_FALSE(Import(im, path, p)) << name << " " << bytes.size();
        }
    }
}

TEST(OurPlugins, FileChangedBetweenThePassesIsRefused)
{
    qrtest::TempDir dir;
    struct Row {
        const char* name;
        const char* ext;
        int32_t type;
    };
    // Larger (one more row), and the same size at another depth.
    const Row rows[] = {{"jpeg", "jpg", 11}, {"png", "png", 11}, {"png", "png", 8}, {"tiff", "tif", 11},
                        {"bmp", "bmp", 11},  {"bmp", "bmp", 8}};
    for (const Row& r : rows) {
        Module ex(Exporter(r.name)), im(Importer(r.name));
        const std::string path = (dir / (std::string("changing.") + r.ext)).string();
        ASSERT_EQ(Export(ex, path, r.type == 8 ? MakePaletted(24, 10) : MakeColour(24, 10)), 0) << r.name;
        Picture p;
        ASSERT_TRUE(ImportInfo(im, path, p)) << r.name;
        ASSERT_EQ(Export(ex, path, r.type == 8 ? MakeColour(24, 10) : MakeColour(24, 11)), 0) << r.name;
        const std::vector<uint8_t> before = p.pixels;
        EXPECT_FALSE(ImportData(im, path, p)) << r.name << " " << r.type;
        EXPECT_EQ(p.pixels, before) << r.name << " wrote into a buffer made for another picture";
    }
    // A GIF whose screen grew.
    Module gif(Importer("gif"));
    const std::string path = (dir / "changing.gif").string();
    ASSERT_TRUE(WriteGif(path, 13, 11, false));
    Picture p;
    ASSERT_TRUE(ImportInfo(gif, path, p));
    ASSERT_TRUE(WriteGif(path, 13, 12, false));
    EXPECT_FALSE(ImportData(gif, path, p));
    // A data pass with no room given writes nothing.
    auto data = gif.Get<ImageRawDataExProcFn>("ImageRawDataExProc");
    EXPECT_NE(data(path.c_str(), nullptr, p.pixels.data(), p.palette.data(), nullptr, nullptr, nullptr, nullptr, 0, 0,
                   0, nullptr),
              0);
}

TEST(OurPlugins, GifTransparencyIsLaidOverWhite)
{
    qrtest::TempDir dir;
    const std::string path = (dir / "see-through.gif").string();
    // A 10 x 8 screen with a 5 x 4 picture at (2, 2); colour 0 is black and
    // transparent, as is the background colour.
    int err = 0;
    GifFileType* out = EGifOpenFileName(path.c_str(), false, &err);
    ASSERT_TRUE(out);
    GifColorType colours[4] = {{0, 0, 0}, {200, 10, 20}, {0, 0, 0}, {30, 40, 250}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 0;
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    GifByteType ext[4];
    const size_t extLength = EGifGCBToExtension(&gcb, ext);
    bool ok = EGifPutScreenDesc(out, 10, 8, 2, 0, map) != GIF_ERROR &&
              EGifPutExtension(out, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) != GIF_ERROR &&
              EGifPutImageDesc(out, 2, 2, 5, 4, false, nullptr) != GIF_ERROR;
    for (int y = 0; y < 4; ++y) {
        GifPixelType line[5];
        for (int x = 0; x < 5; ++x)
            line[x] = static_cast<GifPixelType>(x % 2 ? 0 : 3);
        ok = ok && EGifPutLine(out, line, 5) != GIF_ERROR;
    }
    GifFreeMapObject(map);
    ASSERT_TRUE(EGifCloseFile(out, &err) != GIF_ERROR && ok);

    Module im(Importer("gif"));
    Picture p;
    ASSERT_TRUE(Import(im, path, p));
    const std::array<int, 3> white{255, 255, 255}, blue{30, 40, 250};
    EXPECT_EQ(Rgb(p, 0, 0), white) << "the screen around the picture";
    EXPECT_EQ(Rgb(p, 9, 7), white);
    EXPECT_EQ(Rgb(p, 3, 2), white) << "a transparent pixel of the picture";
    EXPECT_EQ(Rgb(p, 2, 2), blue);
    EXPECT_EQ(Rgb(p, 6, 5), blue);
    // Without a transparent colour the screen keeps its background colour.
    ASSERT_TRUE(WriteGif(path, 13, 11, false));
    ASSERT_TRUE(Import(im, path, p));
    EXPECT_EQ(Rgb(p, 0, 0), (std::array<int, 3>{0, 255, 0}));
}

namespace {

// A PNG of w x h pixels with alpha (colour or grey, 8 or 16 bits): every
// level of alpha from clear to opaque over samples that vary in their low
// bits too.
bool WriteAlphaPng(const std::string& path, bool colour, int depth, bool interlaced, bool gamma = false)
{
    const int w = 32, h = 24, channels = colour ? 4 : 2, bytes = depth / 8;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && setjmp(png_jmpbuf(png)) == 0;
    if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, depth, colour ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_GRAY_ALPHA,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (gamma)
            png_set_gAMA(png, info, 1 / 2.2);
        png_write_info(png, info);
        std::vector<png_byte> rows(static_cast<size_t>(w) * h * channels * bytes);
        std::vector<png_bytep> pointers;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                const uint32_t values[4] = {uint32_t(i * 97 % 65536), uint32_t((x * 2053 + y * 911) % 65536),
                                            uint32_t(65535 - i * 61 % 65536), uint32_t(i * 65535 / (w * h - 1))};
                for (int c = 0; c < channels; ++c) {
                    const uint32_t v = values[c == channels - 1 ? 3 : c];
                    png_byte* s = &rows[(static_cast<size_t>(i) * channels + c) * bytes];
                    if (bytes == 2) {
                        s[0] = png_byte(v >> 8);
                        s[1] = png_byte(v);
                    } else {
                        s[0] = png_byte(v >> 8);
                    }
                }
            }
            pointers.push_back(&rows[static_cast<size_t>(y) * w * channels * bytes]);
        }
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::fclose(f) == 0 && ok;
}

// The Python with the picture library of the distribution, or empty.
std::string PythonWithPil()
{
    for (const char* python : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0)
            return python;
    return {};
}

// What a shell command prints.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// The picture library's own flattening over white, as rows of r, g, b.
std::string PilOverWhite(const std::string& python, const std::string& path)
{
    return Shell(python + " -c 'import sys\nfrom PIL import Image\n"
                          "im = Image.open(sys.argv[1]).convert(\"RGBA\")\n"
                          "white = Image.new(\"RGBA\", im.size, (255, 255, 255, 255))\n"
                          "sys.stdout.buffer.write(Image.alpha_composite(white, im).convert(\"RGB\").tobytes())' '" +
                 path + "'");
}

} // namespace

TEST(OurPlugins, PngAlphaIsLaidOverWhiteAsOtherProgramsDo)
{
    const std::string python = PythonWithPil();
    if (python.empty())
        GTEST_SKIP() << "python3 with PIL (Debian's python3-pil) is not installed: no reference to compare with";
    qrtest::TempDir dir;
    Module im(Importer("png"));
    struct Row {
        const char* what;
        bool colour;
        int depth;
        bool interlaced;
        bool gamma;
    } rows[] = {
        {"RGBA 8", true, 8, false, false},
        {"RGBA 16", true, 16, false, false},
        {"RGBA 8 with its gamma", true, 8, false, true},
        {"RGBA 16 with its gamma", true, 16, false, true},
        {"RGBA 8 interlaced", true, 8, true, true},
        {"RGBA 16 interlaced", true, 16, true, false},
        {"grey+alpha 8", false, 8, false, true},
        {"grey+alpha 16", false, 16, false, false},
    };
    for (const Row& row : rows) {
        const std::string path = (dir / "alpha.png").string();
        ASSERT_TRUE(WriteAlphaPng(path, row.colour, row.depth, row.interlaced, row.gamma)) << row.what;
        Picture p;
        ASSERT_TRUE(Import(im, path, p)) << row.what;
        const std::string reference = PilOverWhite(python, path);
        ASSERT_EQ(reference.size(), size_t(p.width) * p.height * 3) << row.what;
        int worst = 0;
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x) {
                const auto rgb = Rgb(p, x, y);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(rgb[c] - uint8_t(reference[(size_t(y) * p.width + x) * 3 + c])));
            }
        EXPECT_LE(worst, 1) << row.what;
    }
}

TEST(OurPlugins, PngGreyAlphaOverWhiteIsExact)
{
    qrtest::TempDir dir;
    Module im(Importer("png"));
    const std::string path = (dir / "grey.png").string();
    ASSERT_TRUE(WriteAlphaPng(path, false, 8, false, true));
    Picture p;
    ASSERT_TRUE(Import(im, path, p));
    ASSERT_EQ(p.type, 14);
    // The same samples the writer made, flattened by hand and rounded.
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const int i = y * p.width + x;
            const int grey = i * 97 % 65536 >> 8, alpha = i * 65535 / (p.width * p.height - 1) >> 8;
            const int expected = (grey * alpha + 255 * (255 - alpha) + 127) / 255;
            ASSERT_EQ(Rgb(p, x, y)[0], expected) << x << "," << y;
        }
}

namespace {

// Files this process writes may not grow past limit bytes while it lives, so
// that a write fails as on a full disk (EFBIG instead of ENOSPC, and no signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

TEST(OurPlugins, WriteErrorFailsAndKeepsTheOldFile)
{
    qrtest::TempDir dir;
    const std::vector<unsigned char> old{'o', 'l', 'd'};
    // Noise, so that no format packs it into the room left.
    Picture noise = MakeColour(300, 200);
    uint32_t state = 12345;
    for (uint8_t& b : noise.pixels)
        b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    for (const Format& f : kFormats) {
        Module ex(Exporter(f.name));
        const std::string path = (dir / (std::string("full.") + f.ext)).string();
        qrtest::WriteBytes(path, old);
        uint16_t result = 0;
        {
            FileSizeLimit full(4096);
            result = Export(ex, path, noise, 100);
        }
        EXPECT_NE(result, 0) << f.name;
        EXPECT_NE(result, QR_PLUGIN_CANCELLED) << f.name;
        EXPECT_EQ(qrtest::ReadBytes(path), old) << f.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << f.name << " left a file";
        // Through the host the user's save ends in the export host's code.
        CImageBuffer image;
        ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(noise.width, noise.height), 11));
        for (int32_t y = 0; y < noise.height; ++y)
            std::memcpy(image.GetRowPointer(y), noise.Row(y), static_cast<size_t>(noise.stride));
        int code = 0;
        {
            FileSizeLimit full(4096);
            try {
                CImageExporter(std::string(QR_BIN_DIR) + "/Exporter/*.gex")
                    .Export(path, image, nullptr, 0, nullptr, 0, nullptr, 0, true);
            } catch (int c) {
                code = c;
            }
        }
        EXPECT_EQ(code, kExportGaveUp) << f.name;
        EXPECT_EQ(qrtest::ReadBytes(path), old) << f.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << f.name << " left a file";
        // With room again the same export succeeds.
        EXPECT_EQ(Export(ex, path, noise, 100), 0) << f.name;
        std::filesystem::remove(path);
    }
}

// Old-style JPEG TIFFs (compression 6), laid out as scanners and early
// cameras wrote them and built from a picture of known colours: red rising
// left to right, green top to bottom, blue in 16-row stripes of 40 and 200
// (the grey one rises along the diagonal). Tables as TIFF fields with the
// scan in one strip (with and without RowsPerStrip), or a whole JPEG stream
// as the strip. Each decodes whole: no band of rows repeats another.
TEST(OurPlugins, OldStyleJpegTiffsDecodeWhole)
{
    Module im(Importer("tiff"));
    struct Row {
        const char* file;
        int32_t width, height;
        bool grey;
    };
    const Row rows[] = {{"ojpeg_tables_160x160.tif", 160, 160, false},
                        {"ojpeg_tables_234x213.tif", 234, 213, false},
                        {"ojpeg_stream_234x213.tif", 234, 213, false},
                        {"ojpeg_grey_93x61.tif", 93, 61, true}};
    for (const Row& r : rows) {
        const std::string path = qrtest::DataPath(r.file).string();
        for (const QrDecodeRect* options : {static_cast<const QrDecodeRect*>(nullptr), &kThumbnailBound}) {
            Picture p;
            ASSERT_TRUE(Import(im, path, p, options)) << r.file;
            ASSERT_EQ(p.width, r.width) << r.file;
            ASSERT_EQ(p.height, r.height) << r.file;
            // Compared band by band, so that a repeated band cannot hide in the mean.
            for (int32_t y0 = 0; y0 < r.height; y0 += 16) {
                double sum = 0;
                int count = 0;
                for (int32_t y = y0; y < std::min(y0 + 16, r.height); ++y)
                    for (int32_t x = 0; x < r.width; ++x) {
                        const std::array<int, 3> got = Rgb(p, x, y);
                        std::array<int, 3> want;
                        if (r.grey) {
                            const int v = (x + y) * 255 / (r.width + r.height - 2);
                            want = {v, v, v};
                        } else {
                            want = {x * 255 / (r.width - 1), y * 255 / (r.height - 1), (y / 16) % 2 ? 200 : 40};
                        }
                        for (int c = 0; c < 3; ++c)
                            sum += std::abs(got[c] - want[c]);
                        count += 3;
                    }
                EXPECT_LT(sum / count, 6.0) << r.file << " rows from " << y0;
            }
        }
    }
}

// Small files whose frame header declares a picture no decode could hold
// (49157 x 27397 in 542 bytes, progressive), or one within the pixel limit
// (16000 x 15000) with far too few bytes for it, are refused from their
// header, in the information pass and, should a host ask, in the data pass.
namespace {

// Both passes over each frame past the limits, as the test below asks for
// them: 0 when every one was refused and the buffer left untouched.
QR_CHILD_PART(JpegFramesPastTheLimits)
{
    Module im(Importer("jpeg"));
    auto info = im.Get<ImageRawInfoExProcFn>("ImageRawInfoExProc");
    int refused = 0;
    for (const char* name : {"huge_frame_progressive.jpg", "large_frame_progressive.jpg"}) {
        const std::string path = qrtest::DataPath(name).string();
        for (const QrDecodeRect* options : {static_cast<const QrDecodeRect*>(nullptr), &kThumbnailBound}) {
            QrRawImageInfo ri{};
            refused += info(path.c_str(), options, &ri, 0) != 0;
        }
    }
    // Room for the eighth-scale decode of the 16000 x 15000 frame.
    Picture p = MakeColour(2000, 1875);
    const std::vector<uint8_t> untouched = p.pixels;
    const bool decoded = ImportData(im, qrtest::DataPath("large_frame_progressive.jpg").string(), p, &kThumbnailBound);
    return refused == 4 && !decoded && p.pixels == untouched ? 0 : 1;
}

} // namespace

TEST(OurPlugins, JpegFramesPastTheLimitsAreRefusedFromTheHeader)
{
    int code = -1;
    // The 2000 x 1875 buffer the part makes room for takes 11 MB of it.
    EXPECT_LT(qrtest::ChildPartGrowth("JpegFramesPastTheLimits", {}, &code), 64u << 20);
    EXPECT_EQ(code, 0);
}

namespace {

// An uncompressed Intel-order TIFF of w x h pixels in strips of 10 rows whose
// stored pixel (x, row) is value(x, row) (grey) or red row, green 30 x (colour).
std::vector<unsigned char> PlainTiff(int w, int h, bool grey, uint16_t orientation)
{
    const int samples = grey ? 1 : 3, rowsPerStrip = 10, strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<unsigned char> t{'I', 'I', 42, 0, 0, 0, 0, 0};
    auto p16 = [&](uint32_t v) { t.push_back(uint8_t(v)); t.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
    std::vector<uint32_t> offsets, counts;
    for (int s = 0; s < strips; ++s) {
        offsets.push_back(uint32_t(t.size()));
        for (int y = s * rowsPerStrip; y < std::min(h, (s + 1) * rowsPerStrip); ++y)
            for (int x = 0; x < w; ++x) {
                if (grey) {
                    t.push_back(uint8_t(y + 7 * x));
                } else {
                    t.insert(t.end(), {uint8_t(y), uint8_t(30 * x), 0});
                }
            }
        counts.push_back(uint32_t(t.size()) - offsets.back());
    }
    const uint32_t bitsAt = uint32_t(t.size());
    p16(8), p16(8), p16(8);
    const uint32_t offsetsAt = uint32_t(t.size());
    for (uint32_t o : offsets)
        p32(o);
    const uint32_t countsAt = uint32_t(t.size());
    for (uint32_t c : counts)
        p32(c);
    const uint32_t ifd = uint32_t(t.size());
    t[4] = uint8_t(ifd), t[5] = uint8_t(ifd >> 8), t[6] = uint8_t(ifd >> 16), t[7] = uint8_t(ifd >> 24);
    const uint32_t entries[][4] = {{256, 3, 1, uint32_t(w)},           {257, 3, 1, uint32_t(h)},
                                   {258, 3, uint32_t(samples), grey ? 8 : bitsAt},
                                   {259, 3, 1, 1},                      {262, 3, 1, grey ? 1u : 2u},
                                   {273, 4, uint32_t(strips), offsetsAt}, {274, 3, 1, orientation},
                                   {277, 3, 1, uint32_t(samples)},       {278, 3, 1, uint32_t(rowsPerStrip)},
                                   {279, 4, uint32_t(strips), countsAt}, {284, 3, 1, 1}};
    p16(uint32_t(std::size(entries)));
    for (const auto& e : entries) {
        p16(e[0]), p16(e[1]), p32(e[2]);
        // A single SHORT sits in the low half of the value field.
        e[1] == 3 && e[2] == 1 ? (p16(e[3]), p16(0)) : p32(e[3]);
    }
    p32(0);
    return t;
}

} // namespace

// A decode into 5 x 5 against the whole decode: reduced by the largest
// whole factor that still covers its fit, each pixel the mean of the block
// it stands for.
void ExpectReducedIsMeanOfWhole(const Module& im, const std::string& path)
{
    const QrDecodeRect bound{0, 0, 5, 5};
    Picture whole, reduced;
    ASSERT_TRUE(Import(im, path, whole)) << path;
    ASSERT_TRUE(Import(im, path, reduced, &bound)) << path;
    const int w = whole.width, h = whole.height;
    const int fw = w >= h ? 5 : std::max(1, w * 5 / h), fh = h >= w ? 5 : std::max(1, h * 5 / w);
    int f = 1;
    while ((w + f) / (f + 1) >= fw && (h + f) / (f + 1) >= fh)
        ++f;
    ASSERT_GE(f, 2) << path;
    ASSERT_EQ(reduced.width, (w + f - 1) / f) << path;
    ASSERT_EQ(reduced.height, (h + f - 1) / f) << path;
    for (int ry = 0; ry < reduced.height; ++ry)
        for (int rx = 0; rx < reduced.width; ++rx) {
            std::array<int64_t, 3> sum{};
            int64_t n = 0;
            for (int y = ry * f; y < std::min(h, (ry + 1) * f); ++y)
                for (int x = rx * f; x < std::min(w, (rx + 1) * f); ++x, ++n) {
                    const auto c = Rgb(whole, x, y);
                    for (int k = 0; k < 3; ++k)
                        sum[k] += c[k];
                }
            const auto got = Rgb(reduced, rx, ry);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(got[k], (sum[k] + n / 2) / n, 1) << path << " at " << rx << "," << ry;
        }
}

// A TIFF stored bottom row first (or right to left) comes out top-left first
// as a whole, grey or colour, though it is read band by band. One whose rows
// stand as columns (a portrait photograph's copy) comes out as stored, as a
// JPEG does whatever its Exif orientation: never mirrored.
TEST(OurPlugins, TiffOrientationsAreBroughtTopLeftFirst)
{
    qrtest::TempDir dir;
    Module im(Importer("tiff"));
    const int w = 8, h = 200;
    for (bool grey : {true, false})
        for (uint16_t orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
            const std::string path = (dir / "turned.tif").string();
            qrtest::WriteBytes(path, PlainTiff(w, h, grey, orientation));
            Picture p;
            ASSERT_TRUE(Import(im, path, p)) << grey << " " << orientation;
            ASSERT_EQ(p.width, w);
            ASSERT_EQ(p.height, h);
            const bool vertical = orientation == 3 || orientation == 4, horizontal = orientation == 2 || orientation == 3;
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int row = vertical ? h - 1 - y : y, column = horizontal ? w - 1 - x : x;
                    const std::array<int, 3> want =
                        grey ? std::array<int, 3>{uint8_t(row + 7 * column), uint8_t(row + 7 * column),
                                                  uint8_t(row + 7 * column)}
                             : std::array<int, 3>{row, 30 * column, 0};
                    wrong += Rgb(p, x, y) != want;
                }
            EXPECT_EQ(wrong, 0) << (grey ? "grey" : "colour") << " orientation " << orientation;
        }
}

// A BigTIFF, and a scanner's TIFF cut short inside its strip, open as they
// did after their user comment is set (a BigTIFF's is refused and leaves it
// as it was): an update had written a classic offset into the BigTIFF's
// header and left the other's strip entries out, and neither opened again.
TEST(OurPlugins, TiffsOpenAsBeforeAfterTheirCommentIsSet)
{
    struct Row {
        const char* fixture;
        short result;
        int wholeRows; // the rows the file held whole before
    } rows[] = {
        {"bigtiff_exif_update_destroys.tif", -1, 8},
        {"tiff_strip_past_end_update_drops_picture.tif", 0, 8},
    };
    Module im(Importer("tiff"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fixture);
        qrtest::TempDir dir;
        const std::string path = (dir / "scan.tif").string();
        qrtest::WriteBytes(path, qrtest::ReadBytes(qrtest::DataPath(r.fixture)));
        Picture before, after;
        ASSERT_TRUE(Import(im, path, before));
        {
            CFile file(path, CFile::modeReadWrite);
            CExifFile exif;
            EXPECT_EQ(exif.SetUserComment(&file, kExifTiff, 0, reinterpret_cast<const BYTE*>("sea"), 3), r.result);
        }
        ASSERT_TRUE(Import(im, path, after));
        ASSERT_EQ(after.width, 16);
        ASSERT_EQ(after.height, 8);
        int wrong = 0;
        for (int y = 0; y < r.wholeRows; ++y)
            for (int x = 0; x < 16; ++x)
                wrong += Rgb(before, x, y) != Rgb(after, x, y) || Rgb(after, x, y)[0] != ((x * 16 + y) & 0xFF);
        EXPECT_EQ(wrong, 0);
    }
}

// A TIFF whose pixels carry alpha is laid over white (its premultiplied
// colour plus what the alpha leaves uncovered), whole or reduced; one without
// alpha keeps its samples.
TEST(OurPlugins, TiffAlphaIsLaidOverWhite)
{
    qrtest::TempDir dir;
    Module im(Importer("tiff"));
    const uint32_t w = 40, h = 30;
    auto sample = [](uint32_t x, uint32_t y, int c) {
        const int a = int((x * 7 + y * 3) % 256);
        // Premultiplied: no colour above its alpha.
        return c == 3 ? a : std::min(a, int((x * 13 + y * 5 + c * 70) % 256));
    };
    for (int samples : {4, 3}) {
        SCOPED_TRACE(samples == 4 ? "with alpha" : "without");
        const std::string path = (dir / "alpha.tif").string();
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        if (samples == 4) {
            const uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        std::vector<uint8_t> line(size_t(w) * samples);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < samples; ++c)
                    line[size_t(x) * samples + c] = uint8_t(sample(x, y, c));
            ASSERT_EQ(TIFFWriteScanline(t, line.data(), y, 0), 1);
        }
        TIFFClose(t);
        Picture p;
        ASSERT_TRUE(Import(im, path, p));
        int wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int uncovered = samples == 4 ? 255 - sample(x, y, 3) : 0;
                std::array<int, 3> want{};
                for (int c = 0; c < 3; ++c)
                    want[size_t(c)] = std::min(255, sample(x, y, c) + uncovered);
                wrong += Rgb(p, int32_t(x), int32_t(y)) != want;
            }
        EXPECT_EQ(wrong, 0);
        ExpectReducedIsMeanOfWhole(im, path);
    }
}

// A strip taller than a band (a picture stored as one strip, as many
// programs write them) is decoded once, its lines read in order, on the
// reduced road as on the whole one: every kind of sample the reader
// converts, compressed or not, in both row orders, comes out as the whole
// decode's means. The kinds go in shards, each a test of its own: all of
// them ran past a test's bound on a busy machine.
constexpr int kOneStripShards = 7;

class OneStripTiffs : public ::testing::TestWithParam<int> {};

TEST_P(OneStripTiffs, AreReadALineAtATime)
{
    qrtest::TempDir dir;
    Module im(Importer("tiff"));
    struct Kind {
        const char* what;
        uint16_t photometric, bits, samples, compression;
    };
    const std::vector<Kind> kinds = {
        {"rgb deflate", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_ADOBE_DEFLATE},
        {"rgb 16-bit", PHOTOMETRIC_RGB, 16, 3, COMPRESSION_NONE},
        {"rgba lzw", PHOTOMETRIC_RGB, 8, 4, COMPRESSION_LZW},
        {"bilevel g4", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4},
        {"palette 4-bit", PHOTOMETRIC_PALETTE, 4, 1, COMPRESSION_PACKBITS},
        {"grey 16-bit", PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_ADOBE_DEFLATE},
        {"jpeg ycbcr", PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG},
    };
    // Wide and tall enough that one strip's RGBA rows pass a reduced band's bytes.
    const uint32_t w = 2100, h = 2200;
    for (const Kind& k : qrtest::ShardOf(kinds, GetParam(), kOneStripShards))
        for (uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTRIGHT}) {
            SCOPED_TRACE(std::string(k.what) + " orientation " + std::to_string(orientation));
            const std::string path = (dir / "one-strip.tif").string();
            TIFF* t = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(t, nullptr);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
            TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
            TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
            if (k.compression == COMPRESSION_JPEG) {
                // Written from RGB lines, stored as subsampled YCbCr.
                TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
                TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
            if (k.samples == 4) {
                const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
            }
            std::vector<uint16_t> map(size_t(1) << k.bits);
            if (k.photometric == PHOTOMETRIC_PALETTE) {
                std::vector<uint16_t> red(map.size()), green(map.size()), blue(map.size());
                for (size_t i = 0; i < map.size(); ++i)
                    red[i] = uint16_t(i * 4369), green[i] = uint16_t(65535 - i * 4369), blue[i] = uint16_t(i * 2000);
                TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
            }
            const tmsize_t scan = TIFFScanlineSize(t);
            std::vector<uint8_t> line(size_t(scan), 0);
            for (uint32_t y = 0; y < h; ++y) {
                // Stripes and ramps, different in each sample and along both sides.
                for (uint32_t x = 0; x < w; ++x)
                    for (uint16_t c = 0; c < k.samples; ++c) {
                        const uint32_t v = (x * (c + 1) + y * (3 - c % 3) + (x / 64 + y / 32) % 2 * 97) & 0xFFFF;
                        const size_t at = size_t(x) * k.samples + c;
                        if (k.bits == 16) {
                            reinterpret_cast<uint16_t*>(line.data())[at] = uint16_t(v * 31);
                        } else if (k.bits == 8) {
                            line[at] = uint8_t(v);
                        } else {
                            const uint32_t levels = (1u << k.bits) - 1, value = (v >> 3) & levels;
                            const size_t bit = at * k.bits;
                            line[bit / 8] = uint8_t(line[bit / 8] | value << (8 - k.bits - bit % 8));
                        }
                    }
                ASSERT_EQ(TIFFWriteScanline(t, line.data(), y, 0), 1);
                std::fill(line.begin(), line.end(), 0);
            }
            TIFFClose(t);
            ExpectReducedIsMeanOfWhole(im, path);
        }
}

INSTANTIATE_TEST_SUITE_P(Shard, OneStripTiffs, ::testing::Range(0, kOneStripShards));

// A picture wanted in a rectangle far smaller than itself comes reduced by
// the largest whole factor that still covers its fit, each pixel the mean
// of the block it stands for (in colour for a paletted source): so a
// thumbnail is made a row, or an interlace pass's row, at a time. Checked
// against each importer's whole decode, for every kind of row it reads.
TEST(OurPlugins, ReducedDecodesAreMeansOfTheWholePicture)
{
    qrtest::TempDir dir;
    struct Row {
        const char* importer;
        std::string path;
    };
    std::vector<Row> rows;
    for (const char* format : {"png", "tiff"}) {
        Module ex(Exporter(format));
        for (Picture source : {MakeColour(67, 41), MakeGrey(33, 17), MakePaletted(29, 23)}) {
            const std::string path = (dir / (std::to_string(source.type) + "." + format)).string();
            ASSERT_EQ(Export(ex, path, source), 0) << path;
            rows.push_back({format, path});
        }
    }
    for (bool interlaced : {false, true}) {
        const std::string gif = (dir / (interlaced ? "i.gif" : "p.gif")).string();
        ASSERT_TRUE(WriteGif(gif, 13, 11, interlaced));
        rows.push_back({"gif", gif});
        const std::string png = (dir / (interlaced ? "ia.png" : "pa.png")).string();
        ASSERT_TRUE(WriteAlphaPng(png, interlaced, interlaced ? 16 : 8, interlaced));
        rows.push_back({"png", png});
    }
    for (const Row& row : rows) {
        Module im(Importer(row.importer));
        ExpectReducedIsMeanOfWhole(im, row.path);
    }
}

// Codec streams begun while a picture is read: libtiff starts its deflate
// decoder (inflateReset) and its JPEG decoder (jpeg_start_decompress) once
// for each strip or tile it decodes from the start (zlib's set-up of a
// decoder resets it too, which is not counted). The test program exports
// them (CMakeLists.txt), so the plug-ins' libtiff calls these, which count
// and pass on.
namespace {
std::atomic<int> g_inflateStarts{0};
std::atomic<int> g_jpegStarts{0};
thread_local bool t_inflateSetUp = false;
} // namespace

extern "C" int inflateInit_(z_streamp stream, const char* version, int size)
{
    static const auto real = reinterpret_cast<int (*)(z_streamp, const char*, int)>(dlsym(RTLD_NEXT, "inflateInit_"));
    t_inflateSetUp = true;
    const int result = real(stream, version, size);
    t_inflateSetUp = false;
    return result;
}

extern "C" int inflateReset(z_streamp stream)
{
    static const auto real = reinterpret_cast<int (*)(z_streamp)>(dlsym(RTLD_NEXT, "inflateReset"));
    if (!t_inflateSetUp)
        ++g_inflateStarts;
    return real(stream);
}

extern "C" boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    static const auto real = reinterpret_cast<boolean (*)(j_decompress_ptr)>(dlsym(RTLD_NEXT, "jpeg_start_decompress"));
    ++g_jpegStarts;
    return real(cinfo);
}

namespace {

// How a TIFF lays out its samples: in strips of rowsPerStrip rows (0: one
// strip), or in tiles, samples side by side or in separate planes.
struct Layout {
    const char* what;
    uint32_t rowsPerStrip, tileWidth, tileLength;
    bool planes;
};

enum class Coding { RgbDeflate, RgbaDeflate, YcbcrDeflate, JpegYcbcr, JpegRgb, RgbLzw };

// The picture of a coding as stored sample c of pixel (x, y).
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c)
{
    return uint8_t((x * (c + 1) + y * (3 - c % 3) + (x / 8 + y / 4) % 2 * 97) & 0xFF);
}

// Writes the picture of the coding in the layout; the strips or tiles it
// holds (of every plane).
uint32_t WriteLayout(const std::string& path, Coding coding, const Layout& l, uint32_t w, uint32_t h,
                     uint16_t orientation)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return 0;
    const uint16_t samples = coding == Coding::RgbaDeflate ? 4 : 3;
    const bool ycbcr = coding == Coding::YcbcrDeflate;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    const bool jpeg = coding == Coding::JpegYcbcr || coding == Coding::JpegRgb;
    TIFFSetField(t, TIFFTAG_COMPRESSION, jpeg                        ? COMPRESSION_JPEG
                                         : coding == Coding::RgbLzw ? COMPRESSION_LZW
                                                                    : COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, coding == Coding::JpegYcbcr || ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
    if (coding == Coding::RgbaDeflate) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (coding == Coding::JpegYcbcr) {
        // Given as RGB, stored as YCbCr subsampled by two each way.
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (ycbcr)
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    const bool tiled = l.tileWidth != 0;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileLength);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip ? l.rowsPerStrip : h);
    }
    // A piece of the picture (a strip or a tile, of a plane or of every
    // sample) as the file holds it; outside the picture the edge is repeated.
    std::vector<uint8_t> piece;
    auto make = [&](uint32_t x0, uint32_t y0, uint32_t pw, uint32_t ph, int plane) {
        piece.clear();
        auto at = [&](uint32_t x, uint32_t y, uint32_t c) { return Sample(std::min(x, w - 1), std::min(y, h - 1), c); };
        if (ycbcr) {
            // Blocks of 2 x 2: four luma samples, then blue and red chroma.
            for (uint32_t by = y0; by < y0 + ph; by += 2)
                for (uint32_t bx = x0; bx < x0 + pw; bx += 2) {
                    for (uint32_t k = 0; k < 4; ++k)
                        piece.push_back(at(bx + k % 2, by + k / 2, 0));
                    piece.push_back(at(bx, by, 1));
                    piece.push_back(at(bx, by, 2));
                }
            return;
        }
        const uint32_t first = plane < 0 ? 0 : uint32_t(plane), last = plane < 0 ? samples : first + 1;
        piece.resize(size_t(pw) * ph * (last - first));
        uint8_t* out = piece.data();
        for (uint32_t y = y0; y < y0 + ph; ++y)
            for (uint32_t x = x0; x < x0 + pw; ++x)
                for (uint32_t c = first; c < last; ++c)
                    *out++ = Sample(std::min(x, w - 1), std::min(y, h - 1), c);
    };
    bool ok = true;
    const int planes = l.planes ? samples : 1;
    if (tiled) {
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < h; y += l.tileLength)
                for (uint32_t x = 0; x < w; x += l.tileWidth) {
                    make(x, y, l.tileWidth, l.tileLength, l.planes ? p : -1);
                    ok = ok && TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, uint16_t(p)), piece.data(),
                                                    tmsize_t(piece.size())) >= 0;
                }
    } else {
        const uint32_t rows = l.rowsPerStrip ? l.rowsPerStrip : h;
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < h; y += rows) {
                // The last strip holds only the picture's rows (rounded up to a block).
                const uint32_t ph = std::min(rows, ycbcr ? (h - y + 1) / 2 * 2 : h - y);
                make(0, y, ycbcr ? (w + 1) / 2 * 2 : w, ph, l.planes ? p : -1);
                ok = ok && TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y, uint16_t(p)), piece.data(),
                                                 tmsize_t(piece.size())) >= 0;
            }
    }
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    TIFFClose(t);
    return ok ? pieces : 0;
}

bool IsJpeg(Coding coding) { return coding == Coding::JpegYcbcr || coding == Coding::JpegRgb; }

int DecodeStarts(Coding coding) { return IsJpeg(coding) ? g_jpegStarts.load() : g_inflateStarts.load(); }

} // namespace

// One picture in every layout a TIFF can give it, in each coding: strips of
// a few rows, strips taller than a band, one strip, separate planes, tiles
// of sizes that do and do not divide the picture. Each comes out with the
// same pixels (the picture turned half round for a file stored bottom right
// first), on the whole road and the thumbnail's, and each of its strips and
// tiles, of every plane, is decoded once on each. The larger pictures'
// strips and rows of tiles pass what a thumbnail's band may hold.
TEST(OurPlugins, TiffLayoutsGiveOnePictureDecodingEachStripOnce)
{
    qrtest::TempDir dir;
    Module im(Importer("tiff"));
    const Layout small[] = {
        {"strips of 8 rows", 8, 0, 0, false},       {"strips of 96 rows", 96, 0, 0, false},
        {"one strip", 0, 0, 0, false},              {"tiles 16 x 16", 0, 16, 16, false},
        {"tiles 48 x 32", 0, 48, 32, false},        {"planes in strips of 8 rows", 8, 0, 0, true},
        {"planes in one strip", 0, 0, 0, true},     {"planes in tiles 32 x 16", 0, 32, 16, true},
    };
    const Layout large[] = {
        {"strips of 16 rows", 16, 0, 0, false},
        {"planes in one strip", 0, 0, 0, true},
        {"tiles 2048 x 2048", 0, 2048, 2048, false},
    };
    struct Case {
        Coding coding;
        const char* what;
        uint32_t w, h;
        std::vector<Layout> layouts;
    };
    const auto subsampled = [&] {
        std::vector<Layout> l;
        for (const Layout& layout : small)
            if (!layout.planes && layout.rowsPerStrip != 8)
                l.push_back(layout);
        l.insert(l.begin(), {"strips of 16 rows", 16, 0, 0, false});
        return l;
    }();
    const Case cases[] = {
        {Coding::RgbDeflate, "rgb deflate", 150, 130, {std::begin(small), std::end(small)}},
        {Coding::RgbaDeflate, "rgba deflate", 150, 130, {std::begin(small), std::end(small)}},
        {Coding::YcbcrDeflate, "ycbcr 2x2 deflate", 150, 130, subsampled},
        {Coding::JpegYcbcr, "jpeg ycbcr 2x2", 150, 130, subsampled},
        // Lines a plane at a time, side by side: not deflate, so not decoded whole.
        {Coding::JpegRgb, "jpeg rgb", 150, 130, {
             {"strips of 16 rows", 16, 0, 0, false}, {"one strip", 0, 0, 0, false},
             {"planes in one strip", 0, 0, 0, true}, {"planes in strips of 96 rows", 96, 0, 0, true},
             {"tiles 48 x 32", 0, 48, 32, false}, {"planes in tiles 32 x 16", 0, 32, 16, true},
         }},
        {Coding::RgbDeflate, "rgb deflate, large", 2100, 2200, {std::begin(large), std::end(large)}},
    };
    const QrDecodeRect thumbnail{0, 0, 5, 5};
    for (const Case& c : cases) {
        Picture first;
        for (const Layout& layout : c.layouts)
            for (uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTRIGHT}) {
                if (c.w > 1000 && orientation != ORIENTATION_TOPLEFT)
                    continue;
                SCOPED_TRACE(std::string(c.what) + ", " + layout.what + ", orientation " +
                             std::to_string(orientation));
                const std::string path = (dir / "layout.tif").string();
                const uint32_t pieces = WriteLayout(path, c.coding, layout, c.w, c.h, orientation);
                ASSERT_GT(pieces, 0u);
                Picture whole, reduced;
                const std::pair<Picture*, const QrDecodeRect*> roads[] = {{&whole, nullptr}, {&reduced, &thumbnail}};
                for (auto [picture, bound] : roads) {
                    ASSERT_TRUE(ImportInfo(im, path, *picture, bound));
                    const int before = DecodeStarts(c.coding);
                    ASSERT_TRUE(ImportData(im, path, *picture, bound));
                    EXPECT_EQ(DecodeStarts(c.coding) - before, int(pieces)) << (bound ? "thumbnail" : "whole");
                }
                if (first.pixels.empty()) {
                    first = whole;
                    continue;
                }
                // Lossless codings match exactly; JPEG data coded in other
                // pieces differ a little at the pieces' edges.
                const bool turned = orientation == ORIENTATION_BOTRIGHT;
                double worst = 0, sum = 0;
                for (int32_t y = 0; y < whole.height; ++y)
                    for (int32_t x = 0; x < whole.width; ++x) {
                        const auto got = Rgb(whole, x, y);
                        const auto want =
                            turned ? Rgb(first, whole.width - 1 - x, whole.height - 1 - y) : Rgb(first, x, y);
                        for (int k = 0; k < 3; ++k) {
                            worst = std::max(worst, double(std::abs(got[k] - want[k])));
                            sum += std::abs(got[k] - want[k]);
                        }
                    }
                if (IsJpeg(c.coding))
                    EXPECT_LE(sum / (3.0 * whole.width * whole.height), 3.0);
                else
                    EXPECT_EQ(worst, 0);
                // The small pictures' thumbnails stand for the roads' (a check of every pixel is slow).
                if (c.w * c.h < 1000000)
                    ExpectReducedIsMeanOfWhole(im, path);
            }
    }
}

namespace {

// A BMP file of w x h pixels of the given depth and compression (BI_RGB,
// BI_RLE8, or BI_BITFIELDS with 5-6-5 masks), stored bottom row first or top
// row first; its pixel (x, y), y from the top, is BmpColour(...).
struct BmpKind {
    const char* what;
    int bits;
    uint32_t compression;
    bool topDown;
};

// Palette entry i and the colours the kinds store.
std::array<int, 3> BmpEntry(int i) { return {(i * 37) & 0xFF, (255 - i * 11) & 0xFF, (i * 73) & 0xFF}; }
int BmpIndex(int bits, int x, int y) { return (x * 3 + y * 5) % (1 << std::min(bits, 8)); }
int Expand(int v, int max) { return (v * 255 + max / 2) / max; }

std::array<int, 3> BmpColour(const BmpKind& k, int x, int y)
{
    if (k.bits <= 8)
        return BmpEntry(BmpIndex(k.bits, x, y));
    const int r = (x * 7 + y) & 31, g = (x + y * 3) & 63, b = (x * 2 + y * 9) & 31;
    if (k.bits == 16)
        return k.compression == 3 ? std::array<int, 3>{Expand(r, 31), Expand(g, 63), Expand(b, 31)}
                                  : std::array<int, 3>{Expand(r, 31), Expand(g & 31, 31), Expand(b, 31)};
    return {(x * 5) & 0xFF, (y * 7) & 0xFF, (x + y) & 0xFF};
}

std::vector<unsigned char> BmpFile(const BmpKind& k, int w, int h)
{
    std::vector<unsigned char> pixels;
    const size_t stride = (size_t(w) * k.bits + 31) / 32 * 4;
    for (int i = 0; i < h; ++i) {
        const int y = k.topDown ? i : h - 1 - i;
        if (k.compression == 1) {
            // Runs of one pixel each, then the end of the line.
            for (int x = 0; x < w; ++x)
                pixels.insert(pixels.end(), {1, uint8_t(BmpIndex(8, x, y))});
            pixels.insert(pixels.end(), {0, 0});
            continue;
        }
        std::vector<unsigned char> row(stride, 0);
        for (int x = 0; x < w; ++x) {
            const auto c = BmpColour(k, x, y);
            if (k.bits < 8) {
                const int bit = x * k.bits;
                row[size_t(bit / 8)] |= uint8_t(BmpIndex(k.bits, x, y) << (8 - k.bits - bit % 8));
            } else if (k.bits == 8) {
                row[size_t(x)] = uint8_t(BmpIndex(8, x, y));
            } else if (k.bits == 16) {
                const int r = (x * 7 + y) & 31, g = (x + y * 3) & 63, b = (x * 2 + y * 9) & 31;
                const int v = k.compression == 3 ? r << 11 | g << 5 | b : r << 10 | (g & 31) << 5 | b;
                row[size_t(2 * x)] = uint8_t(v), row[size_t(2 * x + 1)] = uint8_t(v >> 8);
            } else {
                const size_t at = size_t(x) * size_t(k.bits / 8);
                row[at] = uint8_t(c[2]), row[at + 1] = uint8_t(c[1]), row[at + 2] = uint8_t(c[0]);
            }
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    if (k.compression == 1)
        pixels.insert(pixels.end(), {0, 1});
    const int entries = k.bits <= 8 ? 1 << k.bits : 0;
    const uint32_t tableBytes = uint32_t(entries * 4 + (k.compression == 3 ? 12 : 0));
    const uint32_t offBits = 14 + 40 + tableBytes;
    std::vector<unsigned char> f{'B', 'M'};
    auto p16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
    p32(offBits + uint32_t(pixels.size())), p32(0), p32(offBits);
    p32(40), p32(uint32_t(w)), p32(k.topDown ? uint32_t(-h) : uint32_t(h)), p16(1), p16(uint32_t(k.bits));
    p32(k.compression), p32(uint32_t(pixels.size())), p32(2835), p32(2835), p32(uint32_t(entries)), p32(0);
    if (k.compression == 3)
        p32(0xF800), p32(0x07E0), p32(0x001F);
    for (int i = 0; i < entries; ++i) {
        const auto e = BmpEntry(i);
        f.insert(f.end(), {uint8_t(e[2]), uint8_t(e[1]), uint8_t(e[0]), 0});
    }
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

const BmpKind kBmpKinds[] = {
    {"1-bit", 1, 0, false},           {"4-bit", 4, 0, false},   {"8-bit", 8, 0, false},
    {"8-bit run-length", 8, 1, false}, {"16-bit 5-5-5", 16, 0, false}, {"16-bit 5-6-5 fields", 16, 3, false},
    {"24-bit", 24, 0, false},         {"24-bit top down", 24, 0, true}, {"32-bit", 32, 0, false},
};

} // namespace

// BMP files of every depth and storage come out with their pixels, whole
// and (each pixel the mean of its block, in colour) as a thumbnail, read a
// row at a time.
TEST(OurPlugins, BmpFilesOfEveryDepthDecodeWholeAndReduced)
{
    qrtest::TempDir dir;
    Module im(Importer("bmp"));
    const int w = 37, h = 23;
    for (const BmpKind& k : kBmpKinds) {
        SCOPED_TRACE(k.what);
        const std::string path = (dir / "kind.bmp").string();
        qrtest::WriteBytes(path, BmpFile(k, w, h));
        Picture whole;
        ASSERT_TRUE(Import(im, path, whole));
        ASSERT_EQ(whole.width, w);
        ASSERT_EQ(whole.height, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += Rgb(whole, x, y) != BmpColour(k, x, y);
        EXPECT_EQ(wrong, 0);
        ExpectReducedIsMeanOfWhole(im, path);
    }
}

namespace {

// A thumbnail (args[1] "thumbnail") or a whole decode of the BMP at args[0]
// through the importer, as the hosts ask for it: 0 when it was made.
QR_CHILD_PART(BmpDecode)
{
    Module im(Importer("bmp"));
    Picture p;
    return args.size() == 2 && Import(im, args[0], p, args[1] == "thumbnail" ? &kThumbnailBound : nullptr) ? 0 : 1;
}

// A whole decode of the BMP at path holds its picture (bytes) once, a
// thumbnail little more than itself, beyond a decode of the one-pixel BMP
// at least (the importer's own code, as this machine holds it).
void ExpectHeldOnce(const std::string& path, const std::string& least, uint64_t picture)
{
    int code = -1;
    EXPECT_LT(qrtest::ChildPartGrowthOver("BmpDecode", {path, "whole"}, {least, "whole"}, &code),
              picture + (20u << 20));
    EXPECT_EQ(code, 0);
    EXPECT_LT(qrtest::ChildPartGrowthOver("BmpDecode", {path, "thumbnail"}, {least, "thumbnail"}, &code), 20u << 20);
    EXPECT_EQ(code, 0);
}

} // namespace

// A BMP is read a row at a time into the host's rows, never held whole
// beside them: a whole decode holds the picture once, a thumbnail little
// more than itself (beside the importer's own code). The file is written a
// row at a time: the child's peak counts this process's memory at its start.
TEST(OurPlugins, BmpRowsAreReadAsTheDecodeTakesThem)
{
    qrtest::TempDir dir;
    const std::string path = (dir / "large.bmp").string();
    const uint32_t w = 4000, h = 3000, stride = w * 3;
    {
        std::vector<unsigned char> head = BmpFile({"24-bit", 24, 0, false}, 1, 1);
        head.resize(54);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                head[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        put32(2, 54 + stride * h), put32(18, w), put32(22, h), put32(34, stride * h);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        std::vector<char> row(stride);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t i = 0; i < stride; ++i)
                row[i] = char((i + y) & 0xFF);
            out.write(row.data(), std::streamsize(row.size()));
        }
        ASSERT_TRUE(out.good());
    }
    const std::string least = (dir / "least.bmp").string();
    qrtest::WriteBytes(least, BmpFile({"24-bit", 24, 0, false}, 1, 1));
    const uint64_t picture = uint64_t(stride) * h; // 36 MB
    ExpectHeldOnce(path, least, picture);
}

// Run-length rows too are expanded one at a time as the decode takes them,
// never into a whole picture of their own beside the host's.
TEST(OurPlugins, BmpRunLengthRowsAreReadAsTheDecodeTakesThem)
{
    qrtest::TempDir dir;
    const std::string path = (dir / "runs.bmp").string();
    const uint32_t w = 8000, h = 6000;
    std::vector<unsigned char> runs;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; x += 250)
            runs.insert(runs.end(), {uint8_t(std::min(250u, w - x)), uint8_t(x / 250 + y)});
        runs.insert(runs.end(), {0, 0});
    }
    runs.insert(runs.end(), {0, 1});
    std::vector<unsigned char> file = BmpFile({"8-bit run-length", 8, 1, false}, 1, 1);
    const uint32_t offBits = 14 + 40 + 256 * 4;
    file.resize(offBits);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(2, offBits + uint32_t(runs.size())), put32(18, w), put32(22, h), put32(34, uint32_t(runs.size()));
    file.insert(file.end(), runs.begin(), runs.end());
    qrtest::WriteBytes(path, file);
    const std::string least = (dir / "least.bmp").string();
    qrtest::WriteBytes(least, BmpFile({"8-bit run-length", 8, 1, false}, 1, 1));
    const uint64_t picture = uint64_t(w) * h; // 48 MB
    ExpectHeldOnce(path, least, picture);
}

// A TIFF whose strip is damaged part way opens with what it holds, on the
// whole road and the thumbnail's, as the RGBA reader gives the strips it
// reads: read a line at a time, the rows before the damage come out as
// written; decoded whole, the strip comes out as libtiff leaves it.
TEST(OurPlugins, TiffStripsDamagedPartWayGiveWhatTheyHold)
{
    qrtest::TempDir dir;
    Module im(Importer("tiff"));
    const uint32_t w = 150, h = 130;
    const struct {
        Coding coding;
        Layout layout;
    } rows[] = {
        {Coding::RgbLzw, {"lzw, one strip, a line at a time", 0, 0, 0, false}},
        {Coding::RgbLzw, {"lzw, planes in one strip, a line at a time", 0, 0, 0, true}},
        {Coding::RgbDeflate, {"deflate, one strip, whole", 0, 0, 0, false}},
        {Coding::RgbDeflate, {"deflate, planes in one strip, whole", 0, 0, 0, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layout.what);
        const std::string path = (dir / "damaged.tif").string();
        ASSERT_GT(WriteLayout(path, row.coding, row.layout, w, h, ORIENTATION_TOPLEFT), 0u);
        Picture intact;
        ASSERT_TRUE(Import(im, path, intact));
        // The second half of each strip's bytes overwritten.
        std::vector<std::pair<uint64_t, uint64_t>> strips;
        if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
            for (uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i)
                strips.emplace_back(TIFFGetStrileOffset(t, i), TIFFGetStrileByteCount(t, i));
            TIFFClose(t);
        }
        ASSERT_FALSE(strips.empty());
        {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            for (const auto& [offset, bytes] : strips) {
                f.seekp(std::streamoff(offset + bytes / 2));
                const std::vector<char> junk(bytes - bytes / 2, char(0xFF));
                f.write(junk.data(), std::streamsize(junk.size()));
            }
            ASSERT_TRUE(f.good());
        }
        const QrDecodeRect thumbnail{0, 0, 5, 5};
        Picture whole, reduced;
        ASSERT_TRUE(Import(im, path, whole));
        ASSERT_TRUE(Import(im, path, reduced, &thumbnail));
        int wrong = 0;
        for (int32_t y = 0; row.coding == Coding::RgbLzw && y < 8; ++y)
            for (int32_t x = 0; x < whole.width; ++x)
                wrong += Rgb(whole, x, y) != Rgb(intact, x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// Ordinary pictures of every kind the importers read, in every coding, bit
// depth and layout (strips, one strip, separate planes, tiles), each through
// every road a picture takes (the folder scan and its thumbnail, the
// viewer's and the editor's open, Save As's load and Resize All) in a
// process of its own: each opens without a word to the user, shows its own
// colour, reports its rows in order, and takes memory in proportion to its
// pixels. What a coding expands (a bit to a byte, an index to a colour, 16
// bits to 8, min-is-white to grey) is no compression to hold against the
// file's bytes.
#include "picture_roads.h"

#include "imaging/image_importer.h"
#include "imaging/program_folders.h"
#include "platform/framework/message_box.h"
#include "util/reg_settings.h"
#include "support/child_part.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The one colour every picture here shows: grey 0x60 (a palette's entry 1,
// min-is-white 0x9F, 16-bit 0x6000, bilevel pictures black).
constexpr uint8_t kGrey = 0x60;

struct Tiff {
    uint16_t photometric;
    uint16_t bits;
    uint16_t samples;
    uint16_t compression;
    enum Layout { kStrips, kOneStrip, kPlanes, kTiles } layout;
};

// The value of every sample of a picture of this kind that shows kGrey (or
// black, for a bilevel one).
uint16_t SampleFor(const Tiff& t)
{
    if (t.photometric == PHOTOMETRIC_PALETTE)
        return 1;
    if (t.bits == 1)
        return t.photometric == PHOTOMETRIC_MINISWHITE ? 1 : 0;
    const uint16_t grey = t.photometric == PHOTOMETRIC_MINISWHITE ? 0xFF - kGrey : kGrey;
    return t.bits == 16 ? uint16_t(grey << 8) : grey;
}

// Writes a w x h TIFF of one colour in the given kind, coding and layout.
bool WriteTiff(const fs::path& path, uint32_t w, uint32_t h, const Tiff& t)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    const bool ycbcr = t.photometric == PHOTOMETRIC_YCBCR;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.layout == Tiff::kPlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (t.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(size_t(1) << t.bits, 0xFFFF);
        map[1] = kGrey << 8;
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (ycbcr)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    if (t.layout == Tiff::kTiles) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 64);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 64);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.layout == Tiff::kOneStrip ? h : 16u);
    }
    const uint16_t sample = SampleFor(t);
    // Every chunk (strip, plane's strip, tile) is the same bytes; the sides
    // are whole chunks.
    const bool tiled = TIFFIsTiled(tif);
    const uint64_t bytes = uint64_t(tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
    std::vector<uint8_t> chunk;
    if (ycbcr) { // units of 2 x 2 luma, then blue and red difference at mid-grey
        chunk.assign(size_t(bytes), 128);
        for (size_t u = 0; u + 6 <= chunk.size(); u += 6)
            std::fill_n(chunk.begin() + ptrdiff_t(u), 4, kGrey);
    } else if (t.bits == 16) {
        chunk.resize(size_t(bytes));
        for (size_t i = 0; i + 1 < chunk.size(); i += 2)
            std::memcpy(&chunk[i], &sample, 2);
    } else {
        uint8_t byte = 0;
        for (int b = 0; b < 8; b += t.bits)
            byte = uint8_t(byte << t.bits | sample);
        chunk.assign(size_t(bytes), byte);
    }
    bool ok = true;
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < chunks && ok; ++i)
        ok = (tiled ? TIFFWriteEncodedTile(tif, i, chunk.data(), tmsize_t(bytes))
                    : TIFFWriteEncodedStrip(tif, i, chunk.data(), tmsize_t(bytes))) >= 0;
    TIFFClose(tif);
    return ok;
}

} // namespace

namespace {

struct Png {
    int colorType; // PNG_COLOR_TYPE_*
    int bits;
    bool trns;
    bool interlaced;
};

// Writes a w x h PNG of one colour: palette entry 1, or kGrey at the bit
// depth (black for 1-bit grey), with entry 0 transparent when trns.
bool WritePng(const fs::path& path, uint32_t w, uint32_t h, const Png& p)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, p.bits, p.colorType, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    uint32_t value = 1;
    if (p.colorType == PNG_COLOR_TYPE_PALETTE) {
        const png_color colours[2] = {{255, 255, 255}, {kGrey, kGrey, kGrey}};
        png_set_PLTE(png, info, colours, 2);
        if (p.trns) {
            const png_byte alpha[1] = {0};
            png_set_tRNS(png, info, alpha, 1, nullptr);
        }
    } else {
        value = p.bits == 1 ? 0 : p.bits == 16 ? kGrey << 8 : kGrey;
    }
    png_write_info(png, info);
    const size_t rowBytes = (size_t(w) * p.bits + 7) / 8;
    std::vector<png_byte> row(rowBytes, 0);
    for (uint32_t x = 0; x < w; ++x) {
        const size_t bit = size_t(x) * p.bits;
        if (p.bits == 16) {
            row[2 * x] = png_byte(value >> 8), row[2 * x + 1] = png_byte(value);
        } else {
            row[bit / 8] |= png_byte(value << (8 - p.bits - bit % 8));
        }
    }
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The rows a decode reports as it goes.
struct Rows {
    int32_t calls = 0, last = 0, total = 0;
    bool backwards = false;
};

} // namespace

// Every road for the picture named (args: path, the colour it shows, "black"
// or "grey"): 0 when each opened without a box, the whole decode reported no
// row twice and ended at the last, and the thumbnail and the decode show its
// colour; otherwise a code saying which failed.
QR_CHILD_PART(PictureKindRoads)
{
    return qrtest::InFixture<roads::Child>([&](roads::Child& t) {
        std::vector<std::string> boxes;
        const std::string path = roads::TakePicture(t, args.at(0), boxes);
        const uint8_t shown = args.at(1) == "black" ? 0 : kGrey;
        auto isShown = [&](COLORREF c) { return GetRValue(c) == shown && GetGValue(c) == shown && GetBValue(c) == shown; };
        // The whole decode, its rows reported as it goes.
        CImageImporter decoder(GetItemImporterPattern());
        Rows rows;
        decoder.SetProgressCallback(
            [](int32_t done, int32_t total, uintptr_t user) -> int32_t {
                Rows& r = *reinterpret_cast<Rows*>(user);
                ++r.calls;
                r.backwards = r.backwards || done < r.last || done > total;
                r.last = done;
                r.total = total;
                return 0;
            },
            reinterpret_cast<uintptr_t>(&rows));
        CImageBuffer whole;
        try {
            decoder.DecodeToBuffer(path, whole, nullptr, nullptr, -1);
        } catch (int) {
            return 2;
        }
        // The rows are told in order, each pass of an interlaced picture a
        // row at a time at most, none past the last: no part of the picture
        // is read over again from its start.
        if (rows.backwards || rows.calls > 7 * rows.total + 2 || rows.total != whole.GetHeight())
            return 3;
        std::unique_ptr<CDibBitmap> dib = whole.CreateDib();
        if (!dib || !isShown(dib->GetPixel(whole.GetWidth() / 2, whole.GetHeight() / 2)))
            return 4;
        // The folder scan and the thumbnail.
        const CDibBitmap thumbnail = roads::ScanAndThumbnail(t, path);
        const CSize size = thumbnail.GetSize();
        if (!thumbnail.IsValid() || !isShown(thumbnail.GetPixel(size.cx / 2, size.cy / 2)))
            return 5;
        // The viewer's and the editor's open, Save As's load, Resize All.
        const roads::Opened opened = roads::OpenEveryWay(t, path);
        if (!opened.viewed || !opened.edited || !opened.loaded || !opened.resized)
            return 6;
        SetMessageBoxHandler(nullptr);
        for (const std::string& box : boxes)
            std::fprintf(stderr, "box: %s\n", box.c_str());
        return boxes.empty() ? 0 : 10;
    });
}

// The pictures go in shards, each a test of its own: a process for each of
// them, one after another, ran near a test's bound on a busy machine.
constexpr int kKindShards = 6;

class PictureKinds : public ::testing::TestWithParam<int> {};

// Every kind, coding, bit depth and layout at an ordinary size, each through
// every road in a process of its own whose memory stays within a few copies
// of the picture as the program holds it (three bytes a pixel).
TEST_P(PictureKinds, EveryKindCodingDepthAndLayoutOpensOnEveryRoad)
{
    qrtest::TempDir dir;
    const uint32_t w = 640, h = 448;
    struct Row {
        std::string name;
        std::function<bool(const fs::path&)> write;
        const char* shows;
        uint64_t pixels;
    };
    std::vector<Row> rows;
    auto tiff = [&](const std::string& name, Tiff t) {
        const char* shows = t.bits == 1 && t.photometric != PHOTOMETRIC_PALETTE ? "black" : "grey";
        rows.push_back({name + ".tif", [=](const fs::path& p) { return WriteTiff(p, w, h, t); }, shows, uint64_t(w) * h});
    };
    auto png = [&](const std::string& name, Png p, uint32_t pw, uint32_t ph) {
        const char* shows = p.colorType != PNG_COLOR_TYPE_PALETTE && p.bits == 1 ? "black" : "grey";
        rows.push_back({name + ".png", [=](const fs::path& f) { return WritePng(f, pw, ph, p); }, shows,
                        uint64_t(pw) * ph});
    };
    // Uncompressed: each kind whose held pixels outgrow its coded bytes.
    tiff("bilevel_none_strips", {PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_NONE, Tiff::kStrips});
    tiff("bilevel_black_none_one_strip", {PHOTOMETRIC_MINISBLACK, 1, 1, COMPRESSION_NONE, Tiff::kOneStrip});
    tiff("palette1_none_strips", {PHOTOMETRIC_PALETTE, 1, 1, COMPRESSION_NONE, Tiff::kStrips});
    tiff("palette4_none_one_strip", {PHOTOMETRIC_PALETTE, 4, 1, COMPRESSION_NONE, Tiff::kOneStrip});
    tiff("palette8_none_tiles", {PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_NONE, Tiff::kTiles});
    tiff("grey8_miniswhite_none_strips", {PHOTOMETRIC_MINISWHITE, 8, 1, COMPRESSION_NONE, Tiff::kStrips});
    tiff("grey16_none_one_strip", {PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_NONE, Tiff::kOneStrip});
    tiff("grey16_none_tiles", {PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_NONE, Tiff::kTiles});
    tiff("rgb16_none_planes", {PHOTOMETRIC_RGB, 16, 3, COMPRESSION_NONE, Tiff::kPlanes});
    tiff("rgb8_none_tiles", {PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE, Tiff::kTiles});
    tiff("ycbcr_none_strips", {PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_NONE, Tiff::kStrips});
    // Each coding, blank data packing as tightly as it can.
    tiff("bilevel_g4_one_strip", {PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, Tiff::kOneStrip});
    tiff("bilevel_g3_strips", {PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX3, Tiff::kStrips});
    tiff("bilevel_rle_strips", {PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTRLE, Tiff::kStrips});
    tiff("bilevel_packbits_tiles", {PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_PACKBITS, Tiff::kTiles});
    tiff("palette8_lzw_one_strip", {PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_LZW, Tiff::kOneStrip});
    tiff("grey8_deflate_tiles", {PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE, Tiff::kTiles});
    tiff("grey16_lzw_strips", {PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_LZW, Tiff::kStrips});
    tiff("rgb8_deflate_planes", {PHOTOMETRIC_RGB, 8, 3, COMPRESSION_ADOBE_DEFLATE, Tiff::kPlanes});
    tiff("rgb8_packbits_one_strip", {PHOTOMETRIC_RGB, 8, 3, COMPRESSION_PACKBITS, Tiff::kOneStrip});
    tiff("rgb16_lzw_tiles", {PHOTOMETRIC_RGB, 16, 3, COMPRESSION_LZW, Tiff::kTiles});
    // PNG: palettes with transparency and flat 1-bit pictures, whose
    // deflated rows are a few hundred bytes.
    png("palette2_trns", {PNG_COLOR_TYPE_PALETTE, 2, true, false}, 900, 600);
    png("palette1_trns_interlaced", {PNG_COLOR_TYPE_PALETTE, 1, true, true}, 900, 600);
    png("grey1_flat", {PNG_COLOR_TYPE_GRAY, 1, false, false}, 300, 300);
    png("grey1_a4_page", {PNG_COLOR_TYPE_GRAY, 1, false, false}, 2480, 3508);
    png("grey16_flat", {PNG_COLOR_TYPE_GRAY, 16, false, true}, 640, 448);
    ASSERT_TRUE(WritePng(dir / "tiny.png", 64, 48, {PNG_COLOR_TYPE_GRAY, 8, false, false}));
    const qrtest::ChildEnd small =
        qrtest::WaitForChild(qrtest::StartChildPart("PictureKindRoads", {(dir / "tiny.png").string(), "grey"}));
    ASSERT_EQ(small.exitCode, 0);
    for (const Row& row : qrtest::ShardOf(rows, GetParam(), kKindShards)) {
        ASSERT_TRUE(row.write(dir / row.name)) << row.name;
        const qrtest::ChildEnd end =
            qrtest::WaitForChild(qrtest::StartChildPart("PictureKindRoads", {(dir / row.name).string(), row.shows}));
        EXPECT_EQ(end.exitCode, 0) << row.name;
        EXPECT_LT(end.peakBytes, small.peakBytes + (64u << 20) + 8 * 3 * row.pixels) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Shard, PictureKinds, ::testing::Range(0, kKindShards));

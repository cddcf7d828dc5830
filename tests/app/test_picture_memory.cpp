// Small files that declare huge pictures, through every road a picture takes
// (the folder scan, its thumbnail, the viewer's and the editor's open, Save
// As and Resize All), each in a process of its own whose peak memory is read
// when it ends, and which counts the rows its roads decoded: a picture's
// memory and work stay bounded by its file's bytes.
#include "picture_roads.h"

#include "browser/file_item.h"
#include "browser/item_output.h"
#include "browser/resize_all.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/decode_limits.h"
#include "imaging/image_importer.h"
#include "imaging/image_save.h"
#include "imaging/program_folders.h"
#include "message/aphoto_doc.h"
#include "platform/framework/message_box.h"
#include "util/reg_settings.h"
#include "viewer/image_file_tests.h"
#include "viewer/image_load_progress_dlog.h"
#include "viewer/viewer_ids.h"
#include "support/child_part.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
void Put32Big(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

void PngChunk(Bytes& png, const char* type, const Bytes& data)
{
    Put32Big(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32Big(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// A true-colour PNG of w x h whose data hold `rows` rows of one colour. With
// rows < h the file ends there, as a cut or forged one does.
Bytes Png(uint32_t w, uint32_t h, uint32_t rows)
{
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32Big(header, w), Put32Big(header, h);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PngChunk(png, "IHDR", header);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes row(1 + size_t(w) * 3, 0x60), out(1 << 16), data;
    row[0] = 0; // no filter
    for (uint32_t y = 0; y < rows; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == h ? Z_FINISH : y + 1 == rows ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    PngChunk(png, "IDAT", data);
    if (rows == h)
        PngChunk(png, "IEND", {});
    return png;
}

// A GIF whose screen is w x h and whose one picture is a single pixel.
Bytes GifScreen(uint16_t w, uint16_t h)
{
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    Put16(gif, w), Put16(gif, h);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255}); // two colours
    gif.push_back(0x2C);
    Put16(gif, 0), Put16(gif, 0), Put16(gif, 1), Put16(gif, 1);
    // Code size 2: clear (4), index 0, end (5), in 3-bit codes.
    gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return gif;
}

// A TIFF of w x h of one colour, 8-bit RGB (samples 3) or bilevel white
// (samples 1), in strips of rowsPerStrip rows.
Bytes TiffOfOneColour(const fs::path& path, uint32_t w, uint32_t h, uint16_t samples, uint16_t compression,
                      uint32_t rowsPerStrip)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, samples == 3 ? 8 : 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    Bytes row(samples == 3 ? size_t(w) * 3 : (w + 7) / 8, samples == 3 ? 0x60 : 0);
    for (uint32_t y = 0; y < h; ++y)
        TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
    return qrtest::ReadBytes(path);
}

// A true-colour TIFF of w x h in strips of one row of one colour. With
// repeat, every strip points at the first strip's bytes: the file keeps
// them all, but holds a picture only as large as one strip's data.
Bytes Tiff(const fs::path& path, uint32_t w, uint32_t h, uint16_t compression, bool repeat)
{
    Bytes file = TiffOfOneColour(path, w, h, 3, compression, 1);
    if (!repeat)
        return file;
    // The strip offsets (tag 273, longs) of the one directory, all made the first.
    auto get32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &file[at], 4); return v; };
    const uint32_t ifd = get32(4);
    const uint16_t entries = uint16_t(file[ifd] | file[ifd + 1] << 8);
    for (uint16_t i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + 12 * size_t(i);
        if ((file[e] | file[e + 1] << 8) != 273)
            continue;
        const uint32_t count = get32(e + 4), at = get32(e + 8);
        for (uint32_t s = 1; s < count; ++s)
            std::memcpy(&file[at + 4 * size_t(s)], &file[at], 4);
    }
    return file;
}

// A PNG of w x h of the given bit depth and colour type (0 grey, 3 palette of
// two colours, with a transparent one when trns) whose rows are all zero,
// padded by a private chunk to fileBytes exactly (0: not padded).
Bytes PaddedPng(uint32_t w, uint32_t h, int depth, int colorType, bool trns, size_t fileBytes)
{
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32Big(header, w), Put32Big(header, h);
    header.insert(header.end(), {uint8_t(depth), uint8_t(colorType), 0, 0, 0});
    PngChunk(png, "IHDR", header);
    if (colorType == 3)
        PngChunk(png, "PLTE", {0x60, 0x60, 0x60, 255, 255, 255});
    if (trns)
        PngChunk(png, "tRNS", {255, 0});
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes row(1 + (size_t(w) * depth + 7) / 8, 0), out(1 << 16), data;
    for (uint32_t y = 0; y < h; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH);
            data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    PngChunk(png, "IDAT", data);
    const size_t rest = png.size() + 12 + 12; // the padding chunk's frame and IEND
    if (fileBytes > 0) {
        EXPECT_LE(rest, fileBytes);
        PngChunk(png, "prVt", Bytes(fileBytes - std::min(rest, fileBytes), 0));
    }
    PngChunk(png, "IEND", {});
    return png;
}

// A PNG of w x h of the given bit depth and colour type (0 grey, 3 palette of
// two colours, with a transparent one when trns) whose rows are all zero,
// its IDAT data cut short to idatBytes when they are fewer than the rows
// deflate to.
Bytes CutPng(uint32_t w, uint32_t h, int depth, int colorType, bool trns, size_t idatBytes)
{
    Bytes png = PaddedPng(w, h, depth, colorType, trns, 0);
    // The IDAT chunk stands after IHDR (25 bytes from byte 8), PLTE and tRNS.
    const uint8_t idat[] = {'I', 'D', 'A', 'T'};
    const auto at = std::search(png.begin(), png.end(), std::begin(idat), std::end(idat)) - png.begin();
    const size_t length = size_t(png[at - 4]) << 24 | size_t(png[at - 3]) << 16 | size_t(png[at - 2]) << 8 | png[at - 1];
    if (idatBytes >= length)
        return png;
    Bytes data(png.begin() + at + 4, png.begin() + at + 4 + ptrdiff_t(idatBytes));
    png.resize(size_t(at - 4));
    PngChunk(png, "IDAT", data);
    return png;
}

// A one-strip bilevel TIFF of w x h, white, in the given coding, whose strip
// is moved to the file's end and padded there to stripBytes (or cut short
// to them): the strip's bytes are all the data the picture has.
Bytes BilevelTiff(const fs::path& path, uint32_t w, uint32_t h, uint16_t compression, size_t stripBytes)
{
    Bytes file = TiffOfOneColour(path, w, h, 1, compression, h);
    auto get32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &file[at], 4); return v; };
    const uint32_t ifd = get32(4);
    const uint16_t entries = uint16_t(file[ifd] | file[ifd + 1] << 8);
    size_t offsetAt = 0, countAt = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + 12 * size_t(i);
        const int tag = file[e] | file[e + 1] << 8;
        if (tag == 273)
            offsetAt = e + 8;
        if (tag == 279)
            countAt = e + 8;
    }
    EXPECT_NE(offsetAt, 0u);
    EXPECT_NE(countAt, 0u);
    const uint32_t from = get32(offsetAt), count = get32(countAt);
    Bytes strip(file.begin() + from, file.begin() + from + count);
    strip.resize(stripBytes, 0); // padded, or cut short
    const uint32_t at = uint32_t(file.size());
    file.insert(file.end(), strip.begin(), strip.end());
    std::memcpy(&file[offsetAt], &at, 4);
    const uint32_t bytes = uint32_t(stripBytes);
    std::memcpy(&file[countAt], &bytes, 4);
    return file;
}

// A GIF whose screen is w x h with one 1 x 1 picture, and `padding` bytes of
// comment in front of the picture or of data blocks after its codes' end.
Bytes PaddedGif(uint16_t w, uint16_t h, size_t padding, bool comment)
{
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    Put16(gif, w), Put16(gif, h);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    if (comment) {
        gif.insert(gif.end(), {0x21, 0xFE});
        for (size_t left = padding; left > 0;) {
            const size_t block = std::min<size_t>(left, 255);
            gif.push_back(uint8_t(block));
            gif.insert(gif.end(), block, 'c');
            left -= block;
        }
        gif.push_back(0);
    }
    gif.push_back(0x2C);
    Put16(gif, 0), Put16(gif, 0), Put16(gif, 1), Put16(gif, 1);
    gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01});
    // Data blocks past the codes' end, which the picture's data bytes count.
    for (size_t left = comment ? 0 : padding; left > 0;) {
        const size_t block = std::min<size_t>(left, 255);
        gif.push_back(uint8_t(block));
        gif.insert(gif.end(), block, 0);
        left -= block;
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

// An 8-bit run-length BMP of w x h whose data end the picture at once and
// are padded to dataBytes.
Bytes PaddedBmpRle(int32_t w, int32_t h, uint32_t dataBytes)
{
    Bytes bmp{'B', 'M'};
    Put32(bmp, 14 + 40 + 8 + dataBytes), Put32(bmp, 0), Put32(bmp, 14 + 40 + 8);
    Put32(bmp, 40), Put32(bmp, uint32_t(w)), Put32(bmp, uint32_t(h)), Put16(bmp, 1), Put16(bmp, 8);
    Put32(bmp, 1 /* run-length, 8 bits */), Put32(bmp, dataBytes), Put32(bmp, 2835), Put32(bmp, 2835);
    Put32(bmp, 2), Put32(bmp, 0);
    bmp.insert(bmp.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    bmp.insert(bmp.end(), {0, 1}); // end of the picture
    bmp.insert(bmp.end(), dataBytes - 2, 0);
    return bmp;
}

// The fewest coded bytes that may hold `held` bytes at a coding's best.
size_t LeastBytesFor(uint64_t held, uint64_t bestRatio) { return size_t((held - 1) / bestRatio + 1); }

} // namespace

// Every road a picture takes, for the file named (args: path, then "all" or
// "thumbnail"), as the browser, the viewer and the editor take it. 0 unless
// the fixture could not be set up, or a thumbnail alone was asked for and is
// not the picture's grey (2).
QR_CHILD_PART(PictureRoads)
{
    return qrtest::InFixture<roads::Child>([&](roads::Child& t) {
        std::vector<std::string> boxes;
        const std::string path = roads::TakePicture(t, args.at(0), boxes);
        // With a third word, the picture's decode must give it ("fits") or be
        // refused from its header as too large ("past"), and every box the
        // roads show says so.
        const std::string expect = args.size() > 2 ? args.at(2) : "";
        if (!expect.empty()) {
            CImageImporter decoder(GetItemImporterPattern());
            CImageBuffer whole;
            int code = 0;
            try {
                decoder.DecodeToBuffer(path, whole, nullptr, nullptr, -1);
            } catch (int c) {
                code = c;
            }
            if (code != (expect == "past" ? int(kLoadTooLarge) : 0))
                return 3;
        }
        // The roads' decoding work, the check's own decode above left out.
        const uint64_t rowsBefore = RowsGivenToImporters();
        // The folder scan, and for "all" the roads that open the picture,
        // which refuse what they cannot take from its header.
        const CDibBitmap thumbnail = roads::ScanAndThumbnail(t, path);
        if (args.at(1) == "all")
            roads::OpenEveryWay(t, path);
        SetMessageBoxHandler(nullptr);
        const std::string rows = std::to_string(RowsGivenToImporters() - rowsBefore);
        qrtest::WriteBytes(args.at(0) + ".rows", Bytes(rows.begin(), rows.end()));
        for (const std::string& box : boxes)
            if (!expect.empty() && (expect == "past") != (box == "Image is too large."))
                return 4;
        if (args.at(1) == "all")
            return 0;
        // A thumbnail alone must be the picture's, not the placeholder.
        const CSize size = thumbnail.GetSize();
        const COLORREF middle = thumbnail.IsValid() ? thumbnail.GetPixel(size.cx / 2, size.cy / 2) : 0;
        return GetRValue(middle) == 0x60 && GetGValue(middle) == 0x60 && GetBValue(middle) == 0x60 ? 0 : 2;
    });
}

namespace {

struct Row {
    const char* name;
    Bytes bytes;
};

// What a file's roads took: the child's end (its peak memory) and the rows
// of pictures its roads handed to the importers to decode.
struct RoadsEnd {
    qrtest::ChildEnd end;
    uint64_t rows = 0;
};

// The file written to dir under name, then through the roads (args of
// PictureRoads) in a process of its own.
RoadsEnd RunRoads(const fs::path& dir, const std::string& name, const Bytes& bytes,
                  std::vector<std::string> args)
{
    const fs::path path = dir / name;
    qrtest::WriteBytes(path, bytes);
    args.insert(args.begin(), path.string());
    RoadsEnd done;
    done.end = qrtest::WaitForChild(qrtest::StartChildPart("PictureRoads", args));
    const Bytes rows = fs::exists(path.string() + ".rows") ? qrtest::ReadBytes(path.string() + ".rows") : Bytes{};
    std::string count = "0";
    count.append(rows.begin(), rows.end());
    done.rows = std::stoull(count);
    return done;
}

// A small real picture through the same roads: what any picture costs.
constexpr uint32_t kSmallHeight = 48;
RoadsEnd SmallPicture(const fs::path& dir, const char* roads)
{
    RoadsEnd small = RunRoads(dir, "small.png", Png(64, kSmallHeight, kSmallHeight), {roads});
    EXPECT_EQ(small.end.exitCode, 0);
    return small;
}

// Each file through the roads (all of them, or the thumbnail's) in a process
// of its own, which may take 64 MB more than a small real picture takes.
// Refused: no road hands the picture to its importer to decode.
void ExpectEachWithinSmallPicturesMemory(const fs::path& dir, const std::vector<Row>& rows, const char* roads,
                                         bool refused)
{
    const RoadsEnd small = SmallPicture(dir, roads);
    ASSERT_EQ(small.end.exitCode, 0);
    for (const Row& row : rows) {
        const RoadsEnd done = RunRoads(dir, row.name, row.bytes, {roads});
        EXPECT_EQ(done.end.exitCode, 0) << row.name;
        EXPECT_LT(done.end.peakBytes, small.end.peakBytes + (64u << 20))
            << row.name << ", " << row.bytes.size() << " bytes";
        if (refused) {
            EXPECT_EQ(done.rows, 0u) << row.name;
        }
    }
}

} // namespace

// A few bytes declaring a picture of hundreds of megabytes, of each kind and
// each coding that packs most: each is refused from its header on every
// road, so no road decodes any of it or takes more than a small real picture
// takes. The repeating TIFF strips keep all their bytes in the file, so that
// only counting each byte once refuses them.
TEST(PictureMemory, SmallFilesDeclaringHugePicturesTakeLittleOnEveryRoad)
{
    qrtest::TempDir dir;
    std::vector<Row> rows;
    rows.push_back({"deflate_cut.png", Png(20000, 20000, 2500)});
    rows.push_back({"screen.gif", GifScreen(20000, 20000)});
    rows.push_back({"rle8.bmp", PaddedBmpRle(20000, 20000, 2)});
    rows.push_back({"lzw_strips.tif", Tiff(dir / "lzw.tmp", 8000, 8000, COMPRESSION_LZW, true)});
    rows.push_back({"deflate_strips.tif", Tiff(dir / "deflate.tmp", 8000, 8000, COMPRESSION_ADOBE_DEFLATE, true)});
    ExpectEachWithinSmallPicturesMemory(dir.path(), rows, "all", true);
}

namespace {

// A real picture far larger than the editor takes, whose file is small
// because it packs well.
struct LargePicture {
    const char* name;
    Bytes (*make)(const fs::path& dir);
};

const LargePicture kLargePictures[] = {
    {"flat.png", [](const fs::path&) { return Png(12000, 9000, 9000); }},
    {"flat.tif",
     [](const fs::path& dir) { return Tiff(dir / "flat.tmp", 12000, 9000, COMPRESSION_ADOBE_DEFLATE, false); }},
};

void PrintTo(const LargePicture& p, std::ostream* out) { *out << p.name; }

// Each picture is a test of its own: both took most of a test's bound on a
// busy machine.
class PictureMemoryLargePicture : public ::testing::TestWithParam<LargePicture> {};

} // namespace

// The picture gets its thumbnail from rows taken in one at a time: the
// folder shows it without the memory of the whole picture.
TEST_P(PictureMemoryLargePicture, ThumbnailIsMadeARowAtATime)
{
    qrtest::TempDir dir;
    const LargePicture& p = GetParam();
    ExpectEachWithinSmallPicturesMemory(dir.path(), {{p.name, p.make(dir.path())}}, "thumbnail", false);
}

INSTANTIATE_TEST_SUITE_P(Picture, PictureMemoryLargePicture, ::testing::ValuesIn(kLargePictures));

namespace {

// The side of the square pictures at the limit.
constexpr uint32_t kSide = 4096;
constexpr uint64_t kPixels = uint64_t(kSide) * kSide;
// Inflated 1-bit rows and their filter bytes.
constexpr uint64_t kBilevelRows = uint64_t(kSide) * (1 + kSide / 8);

// A kind of picture at the least data that may carry its coded data.
struct LimitKind {
    const char* name;
    uint64_t held; // bytes the program holds of the whole picture
    Bytes (*make)(const fs::path& dir, size_t n); // the file at so many bytes of data (0: as the coding writes them)
    size_t least;  // the fewest bytes of data that may hold it
    size_t fitsAt; // the bytes of data it opens at
};

const LimitKind kLimitKinds[] = {
    {"grey1.png", kPixels,
     [](const fs::path&, size_t n) { return CutPng(kSide, kSide, 1, 0, false, n ? n : SIZE_MAX); },
     LeastBytesFor(kBilevelRows, kDeflateBestRatio), 0},
    {"palette1_trns.png", 3 * kPixels,
     [](const fs::path&, size_t n) { return CutPng(kSide, kSide, 1, 3, true, n ? n : SIZE_MAX); },
     LeastBytesFor(kBilevelRows, kDeflateBestRatio), 0},
    {"bilevel_g4.tif", 3 * kPixels,
     [](const fs::path& dir, size_t n) { return BilevelTiff(dir / "g4.tmp", kSide, kSide, COMPRESSION_CCITTFAX4, n); },
     size_t((kSide - 1) / kFaxRowsPerByte + 1), size_t((kSide - 1) / kFaxRowsPerByte + 1)},
    {"bilevel_deflate.tif", 3 * kPixels,
     [](const fs::path& dir, size_t n) {
         return n ? BilevelTiff(dir / "deflate.tmp", kSide, kSide, COMPRESSION_ADOBE_DEFLATE, n)
                  : TiffOfOneColour(dir / "deflate.tmp", kSide, kSide, 1, COMPRESSION_ADOBE_DEFLATE, kSide);
     },
     LeastBytesFor(kPixels / 8, kDeflateBestRatio), 0},
    {"screen.gif", kPixels, [](const fs::path&, size_t n) { return PaddedGif(kSide, kSide, n - 2, false); },
     LeastBytesFor(kPixels, kLzwBestRatio), LeastBytesFor(kPixels, kLzwBestRatio)},
    {"rle8.bmp", kPixels, [](const fs::path&, size_t n) { return PaddedBmpRle(kSide, kSide, uint32_t(n)); },
     LeastBytesFor(kPixels, kBmpRlePixelsPerByte), LeastBytesFor(kPixels, kBmpRlePixelsPerByte)},
};

// A kind is named by its file (ctest names each kind's test so).
void PrintTo(const LimitKind& k, std::ostream* out) { *out << k.name; }

// Each kind is a test of its own: all of them, each twice through every road
// in processes of their own, took most of a test's bound on a busy machine.
class PictureMemoryAtTheLimit : public ::testing::TestWithParam<LimitKind> {};

} // namespace

// Every kind at the least data that may carry its coded data (a PNG's
// inflated rows, a fax page's rows, a GIF's pixels from its image blocks, a
// run-length BMP's pixels), and a byte short of it, through every road: at
// the limit (or as the coding writes it, just past the limit) the picture
// opens, each road that decodes a small picture decodes it once at most, and
// it costs what a small picture costs plus a few copies of what the program
// holds; short of it, the picture is refused as too large from its header,
// no road decodes any of it, and it costs what a small picture costs. What
// the program makes of the data (a byte of a bit, colour of a palette index)
// is no compression held against them. The work is counted in rows decoded,
// never in time, which moves with the machine's load.
TEST_P(PictureMemoryAtTheLimit, OpensAtItsLimitAndIsRefusedAsTooLargeJustPastIt)
{
    qrtest::TempDir dir;
    const LimitKind& k = GetParam();
    const RoadsEnd small = SmallPicture(dir.path(), "all");
    ASSERT_EQ(small.end.exitCode, 0);
    const uint64_t roads = small.rows / kSmallHeight; // the roads that decode a picture
    ASSERT_GT(roads, 0u);
    const RoadsEnd fits = RunRoads(dir.path(), std::string("fits_") + k.name, k.make(dir.path(), k.fitsAt),
                                   {"all", "fits"});
    EXPECT_EQ(fits.end.exitCode, 0);
    EXPECT_LT(fits.end.peakBytes, small.end.peakBytes + (64u << 20) + 6 * k.held);
    EXPECT_GT(fits.rows, 0u);
    EXPECT_LE(fits.rows, roads * kSide);
    const RoadsEnd past = RunRoads(dir.path(), std::string("past_") + k.name, k.make(dir.path(), k.least - 1),
                                   {"all", "past"});
    EXPECT_EQ(past.end.exitCode, 0);
    EXPECT_LT(past.end.peakBytes, small.end.peakBytes + (64u << 20));
    EXPECT_EQ(past.rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kind, PictureMemoryAtTheLimit, ::testing::ValuesIn(kLimitKinds));

// What holds no coded data does not count, however many bytes it has: the
// screen and bytes of a GIF at its limit, the padding a comment in front of
// the picture, and a PNG padded by a private chunk far past its data's
// limit are each refused from its header as too large, and nothing of them
// is decoded.
TEST(PictureMemory, WhatHoldsNoCodedDataDoesNotCount)
{
    qrtest::TempDir dir;
    const std::vector<Row> rows = {
        {"comment.gif", PaddedGif(kSide, kSide, LeastBytesFor(kPixels, kLzwBestRatio), true)},
        {"padded.png", PaddedPng(65535, 2048, 8, 2, false, 4u << 20)},
    };
    for (const Row& row : rows) {
        const RoadsEnd done = RunRoads(dir.path(), row.name, row.bytes, {"all", "past"});
        EXPECT_EQ(done.end.exitCode, 0) << row.name;
        EXPECT_EQ(done.rows, 0u) << row.name;
    }
}

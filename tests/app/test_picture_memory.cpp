// Small files that declare huge pictures, through every road a picture takes
// (the folder scan, its thumbnail, the viewer's and the editor's open, Save
// As and Resize All), each in a process of its own whose peak memory is read
// when it ends: a picture's memory stays bounded by its file's bytes.
#include "../browser/browser_fixture.h"

#include "browser/file_item.h"
#include "browser/item_output.h"
#include "browser/resize_all.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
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

#include <cstring>
#include <filesystem>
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

// An 8-bit run-length BMP of w x h whose data end the picture at once.
Bytes BmpRle(int32_t w, int32_t h)
{
    Bytes bmp{'B', 'M'};
    Put32(bmp, 14 + 40 + 8 + 2), Put32(bmp, 0), Put32(bmp, 14 + 40 + 8);
    Put32(bmp, 40), Put32(bmp, uint32_t(w)), Put32(bmp, uint32_t(h)), Put16(bmp, 1), Put16(bmp, 8);
    Put32(bmp, 1 /* run-length, 8 bits */), Put32(bmp, 2), Put32(bmp, 2835), Put32(bmp, 2835);
    Put32(bmp, 2), Put32(bmp, 0);
    bmp.insert(bmp.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    bmp.insert(bmp.end(), {0, 1}); // end of the picture
    return bmp;
}

// A true-colour TIFF of w x h in strips of one row of one colour. With
// repeat, every strip points at the first strip's bytes: the file keeps
// them all, but holds a picture only as large as one strip's data.
Bytes Tiff(const fs::path& path, uint32_t w, uint32_t h, uint16_t compression, bool repeat)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    Bytes row(size_t(w) * 3, 0x60);
    for (uint32_t y = 0; y < h; ++y)
        TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
    Bytes file = qrtest::ReadBytes(path);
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

struct RoadsChild : qrtest::BrowserTest {
    using BrowserTest::Fill;
    using BrowserTest::m_dir;
    using BrowserTest::Pic;
    using BrowserTest::Pics;
    using BrowserTest::SetUp;
    using BrowserTest::TearDown;
    void TestBody() override {}
};

} // namespace

// Every road a picture takes, for the file named (args: path, then "all" or
// "thumbnail"), as the browser, the viewer and the editor take it. 0 unless
// the fixture could not be set up, or a thumbnail alone was asked for and is
// not the picture's grey (2).
QR_CHILD_PART(PictureRoads)
{
    return qrtest::InFixture<RoadsChild>([&](RoadsChild& t) {
        RegWriteString(0, "HomePath", QR_BIN_DIR, HKEY_LOCAL_MACHINE);
        SetMessageBoxHandler([](const std::string&, UINT, UINT) { return IDOK; });
        const std::string path = t.Pic(fs::path(args.at(0)).filename().string());
        fs::copy_file(args.at(0), path);
        // The folder scan: the item and the information its order may need.
        t.Fill({path});
        CImageImporter importer(GetItemImporterPattern());
        GetFileItem(0)->ResetThumbnail(TRUE, &importer);
        CDibBitmap thumbnail;
        MakeItemThumbnail(GetFileItem(0), thumbnail);
        if (args.at(1) == "all") {
            // The viewer's and the editor's open refuse what they cannot take from its header.
            if (IsImportableFile(path) && IsLoadableImageFile(path)) {
                CImageBuffer viewed;
                CImageLoadProgressDlog job(nullptr, IDD_VIEWER_LOAD_PROGRESS, GetHomePath(), FALSE, 0, path, &viewed,
                                           0, 1, TRUE);
                job.DoModal();
                CImageBuffer edited;
                CAPhotoDoc::LoadPictureFile(path, edited, FALSE);
            }
            CImageBuffer saved;
            LoadItemImageBuffer(0, saved, 8, TRUE);
            fs::create_directories(t.m_dir / "out");
            ResizeOnePicture(nullptr, 0, (t.m_dir / "out" / "copy.jpg").string(), CSize(100, 100), 0, true, 95, {});
        }
        SetMessageBoxHandler(nullptr);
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

// Each file through the roads (all of them, or the thumbnail's) in a process
// of its own, which may take 64 MB more than a small real picture takes.
void ExpectEachWithinSmallPicturesMemory(const fs::path& dir, const std::vector<Row>& rows, const char* roads)
{
    qrtest::WriteBytes(dir / "small.png", Png(64, 48, 48));
    const qrtest::ChildEnd small =
        qrtest::WaitForChild(qrtest::StartChildPart("PictureRoads", {(dir / "small.png").string(), roads}));
    ASSERT_EQ(small.exitCode, 0);
    for (const Row& row : rows) {
        qrtest::WriteBytes(dir / row.name, row.bytes);
        const qrtest::ChildEnd end =
            qrtest::WaitForChild(qrtest::StartChildPart("PictureRoads", {(dir / row.name).string(), roads}));
        EXPECT_EQ(end.exitCode, 0) << row.name;
        EXPECT_LT(end.peakBytes, small.peakBytes + (64u << 20)) << row.name << ", " << row.bytes.size() << " bytes";
    }
}

} // namespace

// A few bytes declaring a picture of hundreds of megabytes, of each kind and
// each coding that packs most: each is refused from its header on every
// road, so no road takes more than a small real picture takes. The repeating
// TIFF strips keep all their bytes in the file, so that only counting each
// byte once refuses them.
TEST(PictureMemory, SmallFilesDeclaringHugePicturesTakeLittleOnEveryRoad)
{
    qrtest::TempDir dir;
    std::vector<Row> rows;
    rows.push_back({"deflate_cut.png", Png(20000, 20000, 2500)});
    rows.push_back({"screen.gif", GifScreen(20000, 20000)});
    rows.push_back({"rle8.bmp", BmpRle(20000, 20000)});
    rows.push_back({"lzw_strips.tif", Tiff(dir / "lzw.tmp", 8000, 8000, COMPRESSION_LZW, true)});
    rows.push_back({"deflate_strips.tif", Tiff(dir / "deflate.tmp", 8000, 8000, COMPRESSION_ADOBE_DEFLATE, true)});
    ExpectEachWithinSmallPicturesMemory(dir.path(), rows, "all");
}

// A real picture far larger than the editor takes, whose file is small
// because it packs well, gets its thumbnail from rows taken in one at a
// time: the folder shows it without the memory of the whole picture.
TEST(PictureMemory, ThumbnailsOfPicturesLargerThanTheEditorTakesAreMadeARowAtATime)
{
    qrtest::TempDir dir;
    std::vector<Row> rows;
    rows.push_back({"flat.png", Png(12000, 9000, 9000)});
    rows.push_back({"flat.tif", Tiff(dir / "flat.tmp", 12000, 9000, COMPRESSION_ADOBE_DEFLATE, false)});
    ExpectEachWithinSmallPicturesMemory(dir.path(), rows, "thumbnail");
}

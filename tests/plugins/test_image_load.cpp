// The loading front end: which road a file takes and what each road gives.
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "imaging/image_load.h"
#include "platform/file.h"
#include "support/child_part.h"
#include "support/fake_plugin.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <fstream>

namespace {

// Fake joins its file argument onto this directory, so "Importer/a_fake.gim" names kFakes +
// "/Importer/a_fake.gim".
const std::string kFakes = std::string(QR_TEST_BUILD_DIR) + "/tests/fakes";

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement. Binary mode writes
    // the text's bytes without newline translation.
    std::ofstream(path, std::ios::binary) << text;
}

struct Fake : qrtest::FakePlugin {
    explicit Fake(const std::string& file) : FakePlugin(kFakes + "/" + file) {}
};

// Turns the int that DecodeToDib throws into a return value, and returns 0 when nothing is thrown.
// Tests can then compare codes such as kLoadGaveUp or kLoadTooLarge directly.
int Load(CImageImporter& host, const std::string& path, CDibBitmap& out, const RECT* rect = nullptr)
{
    try {
        host.DecodeToDib(path, out, rect, nullptr, -1);
    } catch (int code) {
        return code;
    }
    return 0;
}

} // namespace

TEST(LoadingFrontEnd, RoadsByExtension)
{
    qrtest::TempDir dir;
    qrtest::TempDir noPlugins;
    // The pattern names an empty temporary directory, so no plug-in matches it. Every file below
    // must then be loaded by the host's own roads.
    const std::string pattern = (noPlugins.path() / "*.gim").string();
    // The mixed-case "TxT" is expected to take the text road, so the extension is matched whatever
    // its case.
    WriteText(dir / "notes.TxT", "Hello\tworld\n");
    WriteText(dir / "letter.doc", "not a picture");
    WriteText(dir / "driver.sys", "x");
    WriteText(dir / "tool.exe", "x");
    WriteText(dir / "README", "x");
    // "folder.d/plain" is expected on the OLE road like README: the dot in the directory's name
    // does not count as the file's extension.
    std::filesystem::create_directory(dir / "folder.d");
    WriteText(dir / "folder.d" / "plain", "x");
    struct Row {
        const char* file;
        int kind;
        int width, height, bits;
    };
    // Each row gives the road expected and the bitmap it yields. Text renders 300 x 300 at 1 bit,
    // OLE documents 160 x 96 at 24 bits, and .sys and .exe files 32 x 32 icons.
    const Row rows[] = {
        {"notes.TxT", kLoadKindText, 300, 300, 1},
        {"letter.doc", kLoadKindOle, 160, 96, 24},
        {"README", kLoadKindOle, 160, 96, 24},
        {"folder.d/plain", kLoadKindOle, 160, 96, 24},
        {"driver.sys", kLoadKindIcon, 32, 32, 24},
        {"tool.exe", kLoadKindIcon, 32, 32, 24},
    };
    for (const Row& r : rows) {
        // A fresh host for each row, so LastLoadKind reports only that file's road.
        CImageImporter host(pattern);
        CDibBitmap bmp;
        ASSERT_EQ(Load(host, (dir / r.file).string(), bmp), 0) << r.file;
        EXPECT_EQ(host.LastLoadKind(), r.kind) << r.file;
        EXPECT_EQ(bmp.GetSize(), CSize(r.width, r.height)) << r.file;
        EXPECT_EQ(bmp.GetBitsPerPixel(), r.bits) << r.file;
    }
}

TEST(LoadingFrontEnd, TextRenderingUsesTheAreaAndInk)
{
    qrtest::TempDir dir;
    std::string lines;
    // Each line is 32 bytes, so the loop stops after 2188 lines, at 70016 bytes.
    while (lines.size() < 70000)
        lines += "Wide words wrap within the area\n";
    WriteText(dir / "a.log", lines);
    CDibBitmap bmp;
    const RECT area{0, 0, 640, 480};
    ASSERT_TRUE(RenderTextFileToDib((dir / "a.log").string(), bmp, &area));
    EXPECT_EQ(bmp.GetSize(), CSize(640, 480));
    // The size check above runs before this skip, so it holds even without a font. Ink is counted
    // only when the system font has a glyph for 'W'.
    if (!QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).inFont(QChar('W')))
        GTEST_SKIP() << "no font to draw with";
    int black = 0;
    // Only the top 40 rows are scanned, 25600 pixels. More than 100 pure black ones count as drawn
    // text.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 640; ++x)
            black += bmp.GetPixel(x, y) == RGB(0, 0, 0);
    EXPECT_GT(black, 100) << "no text was drawn";
    // A missing file gives false even with no area given.
    EXPECT_FALSE(RenderTextFileToDib((dir / "missing.txt").string(), bmp, nullptr));
}

TEST(LoadingFrontEnd, BrokenBmpIsAFailure)
{
    qrtest::TempDir dir;
    qrtest::TempDir noPlugins;
    CDibBitmap good;
    // A solid 5 x 4 picture; reading pixel (2, 2) back checks that the pixels survive Write and
    // the BMP road.
    ASSERT_TRUE(good.CreateDib(CSize(5, 4), 24, nullptr, nullptr, RGB(10, 20, 30)));
    {
        CFile f((dir / "good.bmp").string(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_TRUE(good.Write(f));
    }
    // The data start with the BMP signature "BM" but carry no valid header. The load must give up
    // rather than take another road.
    WriteText(dir / "bad.bmp", "BM nonsense");
    CImageImporter ok((noPlugins.path() / "*.gim").string());
    CDibBitmap bmp;
    EXPECT_EQ(Load(ok, (dir / "good.bmp").string(), bmp), 0);
    EXPECT_EQ(ok.LastLoadKind(), kLoadKindBmp);
    EXPECT_EQ(bmp.GetPixel(2, 2), RGB(10, 20, 30));
    CImageImporter bad((noPlugins.path() / "*.gim").string());
    EXPECT_EQ(Load(bad, (dir / "bad.bmp").string(), bmp), kLoadGaveUp);
}

TEST(LoadingFrontEnd, BitmapRoadDepths)
{
    qrtest::TempDir dir;
    WriteText(dir / "p.fak", "x");
    struct Row {
        long bits, clrUsed;
        int depth, entries;
        DWORD redMask;
    };
    const Row rows[] = {
        {2, 0, 4, 16, 0},        // 2-bit results become 4-bit pixels
        {8, 0, 8, 256, 0},       // no colour count: the full table
        {15, 0, 16, 0, 0x7C00},  // 15 bits: 16-bit bit fields, 5-5-5
        {16, 0, 16, 0, 0xF800},  // 16 bits: 5-6-5
        {24, 0, 24, 0, 0},
    };
    for (const Row& r : rows) {
        // A new Fake for each row, set up before the host that loads through it is made.
        Fake a("Importer/a_fake.gim");
        a.Set("dib_bits", r.bits);
        a.Set("clr_used", r.clrUsed);
        a.Set("fill", 0xE4); // 2-bit pixels 3, 2, 1, 0
        CImageImporter host(kFakes + "/Importer/*.gim");
        CDibBitmap bmp;
        ASSERT_EQ(Load(host, (dir / "p.fak").string(), bmp), 0) << r.bits;
        EXPECT_EQ(host.LastLoadKind(), kLoadKindPlugin);
        EXPECT_EQ(bmp.GetBitsPerPixel(), r.depth) << r.bits;
        if (r.entries) {
            EXPECT_EQ(bmp.GetPaletteSize(), r.entries) << r.bits;
        }
        if (r.redMask) {
            EXPECT_EQ(bmp.GetBitMasks()[0], r.redMask) << r.bits;
        }
        if (r.bits == 2) {
            // Each 2-bit value lands unchanged in a 4-bit pixel.
            EXPECT_EQ(bmp.GetBits()[0], 0x32);
            EXPECT_EQ(bmp.GetBits()[1], 0x10);
        }
    }
}

TEST(LoadingFrontEnd, PluginCancelOnTheBitmapRoadIsGaveUp)
{
    qrtest::TempDir dir;
    WriteText(dir / "c.fak", "x");
    Fake a("Importer/a_fake.gim");
    CImageImporter host(kFakes + "/Importer/*.gim");
    // The callback answers 1 on every call. The test expects that to end the decode as kLoadGaveUp
    // and leave bmp invalid.
    host.SetProgressCallback([](int32_t, int32_t, uintptr_t) -> int32_t { return 1; }, 0);
    CDibBitmap bmp;
    EXPECT_EQ(Load(host, (dir / "c.fak").string(), bmp), kLoadGaveUp);
    EXPECT_FALSE(bmp.IsValid());
}

// A small JPEG declaring a frame past the limits fails as too large on both
// of the host's roads, the buffer road (editor, viewer, Save As) and the
// bitmap road alike, before the memory such a frame would take is allocated.
namespace {

// 0 when each frame past the limits failed on both roads, leaving nothing.
QR_CHILD_PART(JpegFramesPastTheLimitsOnBothRoads)
{
    qrtest::TempDir dir;
    // The program's built importers, not the fakes, so the JPEG frame limits are the real ones.
    const std::string importers = std::string(QR_BIN_DIR) + "/Importer/*.gim";
    int failed = 0;
    for (const char* name : {"huge_frame_progressive.jpg", "large_frame_progressive.jpg"}) {
        std::filesystem::copy_file(qrtest::DataPath(name), dir / name);
        const std::string path = (dir / name).string();
        CImageImporter buffers(importers);
        CImageBuffer picture;
        // A buffer-road failure counts only when all three hold: a false return, an invalid
        // picture and kLoadTooLarge as the result code.
        failed += !buffers.TryDecodeToBuffer(path, picture, nullptr, -1) && !picture.IsValid() &&
                  buffers.ResultCode() == kLoadTooLarge;
        CImageImporter bitmaps(importers);
        CDibBitmap bmp;
        failed += Load(bitmaps, path, bmp) == kLoadTooLarge && !bmp.IsValid();
    }
    // Two files on two roads each: 4 failures are needed for success.
    return failed == 4 ? 0 : 1;
}

} // namespace

TEST(LoadingFrontEnd, JpegFramesPastTheLimitsFailOnEveryRoad)
{
    int code = -1;
    // The growth reported for the named part must stay below 64 << 20 bytes, 64 MiB. code must
    // come back 0, the value the part returns on success.
    EXPECT_LT(qrtest::ChildPartGrowth("JpegFramesPastTheLimitsOnBothRoads", {}, &code), 64u << 20);
    EXPECT_EQ(code, 0);
}

/*
 * Tests the DIB bitmap reader and writer against BMP files that MakeBmp assembles from a
 * BmpLayout, so the reader meets bytes it did not write itself. ReadBytes and WriteBytes pass a
 * CDibBitmap through in-memory files, and Bits copies its pixel storage so it can be compared with
 * what was stored. The tests cover a round trip at each depth, header variants, run-length
 * decoding, refusal of broken input, partial reading of damaged files, raw bitmap records, files
 * on disk, creation under the memory budget, and the standard palettes.
 */
#include "imaging/dib_bitmap.h"
#include "imaging/memory_budget.h"
#include "platform/file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// BMP fields are little-endian, so the low byte goes first; Put32 writes the low half and then the
// high half, so 0x12345678 becomes 78 56 34 12.
void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }

// A BMP file put together field by field, so the reader is tested against
// bytes it did not write itself.
struct BmpLayout {
    // 12 selects the core header, which has 16-bit width and height and no compression fields. 40
    // is the info header. Larger sizes put the three masks at the start of the extension and pad
    // with zeros up to the size.
    uint32_t headerSize = 40;
    int32_t width = 5;
    int32_t height = 3;  // negative: top-down
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    // Kept apart from clrUsed, so the declared colour count and the table actually written can
    // disagree.
    uint32_t tableEntries = 0;   // written colour table entries
    // With a 40-byte header the masks are written as separate fields between the header and the
    // table.
    std::vector<uint32_t> masks; // R, G, B (inside large headers, else behind)
    std::vector<uint8_t> pixels; // as stored
    int64_t offBits = -1;        // -1: right behind the table
    uint32_t sizeImage = 0;
    // Bytes of 0xEE inserted after the table. Because the default offset is computed after them,
    // it points past the gap.
    uint32_t gapBeforePixels = 0;
};

// Builds the header, table, gap and pixels in body first. Only then are the file size (14 plus the
// body) and the pixel offset known for the 14-byte file header put in front.
std::vector<uint8_t> MakeBmp(const BmpLayout& s)
{
    std::vector<uint8_t> body;
    Put32(body, s.headerSize);
    if (s.headerSize == 12) {
        // The casts truncate to 16 bits, so a negative height keeps its sign only in two's
        // complement.
        Put16(body, uint16_t(s.width));
        Put16(body, uint16_t(s.height));
        Put16(body, 1);
        Put16(body, s.bits);
    } else {
        Put32(body, uint32_t(s.width));
        Put32(body, uint32_t(s.height));
        Put16(body, 1);
        Put16(body, s.bits);
        Put32(body, s.compression);
        Put32(body, s.sizeImage);
        // 2835 pixels per metre in each direction, which is 72 dpi. Important colours are written
        // as 0.
        Put32(body, 2835);
        Put32(body, 2835);
        Put32(body, s.clrUsed);
        Put32(body, 0);
        if (s.headerSize > 40) {
            for (size_t i = 0; i < 3; ++i)
                Put32(body, i < s.masks.size() ? s.masks[i] : 0);
            // Zero-fills the rest of a v4 or v5 header, so unset fields such as colour space read
            // as zero.
            body.resize(s.headerSize, 0);
        } else {
            for (uint32_t m : s.masks)
                Put32(body, m);
        }
    }
    // Entry i holds blue i*37 (mod 256), green 255 minus that, and red i, so entries can be told
    // apart. The core form uses three bytes per entry, the others four.
    for (uint32_t i = 0; i < s.tableEntries; ++i) {
        const uint8_t c = uint8_t(i * 37);
        body.push_back(c);
        body.push_back(uint8_t(255 - c));
        body.push_back(uint8_t(i));
        if (s.headerSize != 12)
            body.push_back(0);
    }
    body.resize(body.size() + s.gapBeforePixels, 0xEE);
    // Example: a 40-byte header with 256 four-byte entries and no gap gives 14 + 40 + 1024 = 1078.
    const uint32_t off = s.offBits >= 0 ? uint32_t(s.offBits) : uint32_t(14 + body.size());
    body.insert(body.end(), s.pixels.begin(), s.pixels.end());
    std::vector<uint8_t> file{'B', 'M'};
    Put32(file, uint32_t(14 + body.size()));
    Put32(file, 0);
    Put32(file, off);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Bytes i*7+3 (3, 10, 17, …) are distinct over short runs, so a shifted, swapped or dropped row
// shows up in a comparison.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 3);
    return v;
}

bool ReadBytes(CDibBitmap& dib, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes.data(), bytes.size());
    return dib.Read(file);
}

// The write must succeed. The result is the file's bytes at the given dpi.
std::vector<uint8_t> WriteBytes(const CDibBitmap& dib, float dpi = 96.0f)
{
    CMemFile file;
    EXPECT_TRUE(dib.Write(file, dpi));
    return file.Data();
}

uint32_t Le32(const std::vector<uint8_t>& v, size_t at)
{
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does
    // not overflow int.
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

// Copies exactly GetDibImageSize bytes from GetBits, which include row padding.
std::vector<uint8_t> Bits(const CDibBitmap& dib)
{
    return {dib.GetBits(), dib.GetBits() + dib.GetDibImageSize()};
}

} // namespace

TEST(DibBitmap, BmpRoundTripOverEveryDepth)
{
    struct Row {
        uint16_t bits;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint32_t tableEntries;
    };
    const Row rows[] = {
        {1, 0, {}, 2},
        {4, 0, {}, 16},
        {8, 0, {}, 256},
        {16, 0, {}, 0},
        {16, 3, {0xF800, 0x07E0, 0x001F}, 0},
        {24, 0, {}, 0},
        {32, 0, {}, 0},
        {32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, 0},
    };
    for (const Row& r : rows) {
        BmpLayout s;
        s.width = 7;
        s.height = 3;
        s.bits = r.bits;
        s.compression = r.compression;
        s.masks = r.masks;
        s.tableEntries = r.tableEntries;
        // Rows are padded to four bytes. At 24 bits, 7 pixels take 21 bytes, padded to 24, times 3
        // rows is 72.
        s.pixels = Pattern(DibRowBytes(7, r.bits) * 3);
        const auto file = MakeBmp(s);
        CDibBitmap dib;
        ASSERT_TRUE(ReadBytes(dib, file)) << r.bits;
        EXPECT_EQ(dib.GetSize(), CSize(7, 3));
        EXPECT_EQ(dib.GetBitsPerPixel(), r.bits);
        EXPECT_EQ(Bits(dib), s.pixels) << r.bits;
        EXPECT_EQ(dib.GetPaletteSize(), int(r.tableEntries));

        // Written at 96 dpi: one file header, the 40-byte header, the masks or
        // the table, the bits; the reader gives back the same picture.
        const auto written = WriteBytes(dib);
        // Only the 40-byte header is written back, followed by four bytes per table entry or 12
        // bytes of masks. At 8 bits the offset is 54 + 1024 = 1078.
        const uint32_t behind = r.tableEntries * 4 + (r.masks.empty() ? 0 : 12);
        EXPECT_EQ(Le32(written, 10), 54 + behind) << r.bits;
        EXPECT_EQ(Le32(written, 2), written.size());
        EXPECT_EQ(Le32(written, 14), 40u);
        // The X resolution sits 24 bytes into the info header. 96 dpi is 96 / 0.0254 = 3779.5
        // pixels per metre, stored as 3779.
        EXPECT_EQ(Le32(written, 14 + 24), 3779u);
        for (size_t i = 0; i < r.masks.size(); ++i)
            EXPECT_EQ(Le32(written, 54 + 4 * i), r.masks[i]) << r.bits;
        CDibBitmap back;
        ASSERT_TRUE(ReadBytes(back, written)) << r.bits;
        EXPECT_EQ(Bits(back), s.pixels) << r.bits;
        EXPECT_EQ(back.GetPalette(), dib.GetPalette());
        EXPECT_EQ(std::memcmp(back.GetBitMasks(), dib.GetBitMasks(), 12), 0);

        // The packed clipboard form carries the same.
        CDibBitmap packed;
        // The bitmap round-trips through CopyToGlobal and ReadFromGlobal with its bits unchanged.
        ASSERT_TRUE(packed.ReadFromGlobal(dib.CopyToGlobal())) << r.bits;
        EXPECT_EQ(Bits(packed), s.pixels);
    }
}

TEST(DibBitmap, HeaderForms)
{
    // 3 x 2 at 8 bits: rows of 4 bytes.
    const std::vector<uint8_t> pixels{1, 2, 3, 0, 4, 5, 6, 0};
    struct Row {
        const char* what;
        BmpLayout layout;
        std::vector<uint8_t> expectBits;
    };
    BmpLayout core;
    // The core form stores 256 three-byte table entries.
    core.headerSize = 12, core.width = 3, core.height = 2, core.bits = 8, core.tableEntries = 256, core.pixels = pixels;
    BmpLayout v4 = core;
    // Only 7 entries are written and declared. The reader must fill out the other 249 and still
    // find entry 5 in the file's table.
    v4.headerSize = 108, v4.tableEntries = 7, v4.clrUsed = 7;
    BmpLayout v5 = core;
    v5.headerSize = 124, v5.tableEntries = 256;
    BmpLayout topDown = core;
    // The pixel storage is bottom-up, so the top-down file's first row (1 2 3) becomes the second
    // stored row, as the expected bits show.
    topDown.headerSize = 40, topDown.height = -2;
    BmpLayout gap = core;
    gap.headerSize = 40, gap.gapBeforePixels = 100;  // a larger pixel-data offset is honoured
    BmpLayout zeroOffset = core;
    zeroOffset.headerSize = 40, zeroOffset.offBits = 0;  // taken as "right behind the table"
    // More entries than 8 bits index: the first 256 are the colours, the
    // bits follow the whole table (or the offset).
    BmpLayout fuller = core;
    // At 300 entries of four bytes the default offset is 14 + 40 + 1200 = 1254. The reader must
    // skip the 44 extra entries to reach the bits.
    fuller.headerSize = 40, fuller.tableEntries = 300, fuller.clrUsed = 300;
    BmpLayout fullerZeroOffset = fuller;
    fullerZeroOffset.offBits = 0;
    const Row rows[] = {
        {"core", core, pixels},
        {"v4 with 7 colours", v4, pixels},
        {"v5", v5, pixels},
        {"top-down", topDown, {4, 5, 6, 0, 1, 2, 3, 0}},
        {"gap", gap, pixels},
        {"zero offset", zeroOffset, pixels},
        {"fuller table", fuller, pixels},
        {"fuller table, zero offset", fullerZeroOffset, pixels},
    };
    for (const Row& r : rows) {
        CDibBitmap dib;
        ASSERT_TRUE(ReadBytes(dib, MakeBmp(r.layout))) << r.what;
        EXPECT_EQ(dib.GetSize(), CSize(3, 2)) << r.what;
        EXPECT_EQ(Bits(dib), r.expectBits) << r.what;
        // Tables of fewer entries are filled out to the depth's full count.
        ASSERT_EQ(dib.GetPaletteSize(), 256) << r.what;
        // RGBQUAD is blue, green, red, reserved. Entry 5 from MakeBmp is 185, 70, 5.
        EXPECT_EQ(dib.GetPalette()[5], (RGBQUAD{uint8_t(5 * 37), uint8_t(255 - 5 * 37), 5, 0})) << r.what;
    }

    // Bit fields inside a 124-byte header.
    BmpLayout fields;
    fields.headerSize = 124, fields.width = 2, fields.height = 1, fields.bits = 16, fields.compression = 3;
    fields.masks = {0xF800, 0x07E0, 0x001F};
    // Little-endian words 0xF800 and 0x07E0 fill exactly the red and the green mask.
    fields.pixels = {0x00, 0xF8, 0xE0, 0x07};  // pure red, pure green
    CDibBitmap dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(fields)));
    EXPECT_EQ(dib.GetBitMasks()[0], 0xF800u);
    EXPECT_EQ(dib.GetBitMasks()[1], 0x07E0u);
}

TEST(DibBitmap, RunLengthData)
{
    BmpLayout s;
    s.width = 6, s.height = 3, s.bits = 8, s.compression = 1, s.tableEntries = 256;
    // Row 0: run of 3 x 9, absolute 3 pixels (7 8 9, padded); row 1: delta
    // (2, 1) to row 2 x 2, a run past the right edge; end of bitmap.
    s.pixels = {3, 9, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 2, 1, 9, 5, 0, 1};
    CDibBitmap dib;
    // Traced: run 3 of 9; absolute 7 8 9 plus a pad byte to keep runs word-aligned; end of line;
    // delta right 2, down 1; run 9 of 5 clipped at x = 6, leaving four 5s; end of bitmap. Rows are
    // 6 bytes padded to 8.
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    const std::vector<uint8_t> expect{9, 9, 9, 7, 8, 9, 0, 0,  // rows of 8 bytes
                                      0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 5, 5, 5, 5, 0, 0};
    EXPECT_EQ(Bits(dib), expect);

    BmpLayout s4;
    s4.width = 5, s4.height = 1, s4.bits = 4, s4.compression = 2, s4.tableEntries = 16;
    // RLE4 fills nibbles high first. The run gives 1 2 1, and the absolute A B follows; C would
    // fall at x = 5, past the width. This yields 0x12 0x1A 0xB0, and the 3 bytes are padded to 4.
    s4.pixels = {3, 0x12, 0, 3, 0xAB, 0xC0, 0, 1};  // 1 2 1, then absolute A B (C cut at the edge)
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s4)));
    EXPECT_EQ(Bits(dib), (std::vector<uint8_t>{0x12, 0x1A, 0xB0, 0x00}));

    // Deltas and runs that point far outside stay inside the bitmap.
    BmpLayout wild = s;
    // A delta of 255 right and 255 down, a run of 255, a zero delta, then an absolute run of 200
    // with only one byte behind it.
    wild.pixels = {0, 2, 255, 255, 255, 7, 0, 2, 0, 0, 0, 200, 1};
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(wild)));
    EXPECT_EQ(dib.GetSize(), CSize(6, 3));
}

TEST(DibBitmap, BadFilesAreRefused)
{
    BmpLayout good;
    good.width = 4, good.height = 2, good.bits = 24, good.pixels = Pattern(24);
    const auto goodFile = MakeBmp(good);
    CDibBitmap check;
    ASSERT_TRUE(ReadBytes(check, goodFile));

    auto with = [&](auto change) {
        BmpLayout s = good;
        change(s);
        return MakeBmp(s);
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The table run needs 0x40000000 entries of four bytes, which is 2^32 bytes and wraps to 0 in
    // 32 bits. The refusal must not depend on that product. RLE8 is only valid at 8 bits.
    const Row rows[] = {
        {"empty", {}},
        {"file header only", {goodFile.begin(), goodFile.begin() + 14}},
        {"cut in the info header", {goodFile.begin(), goodFile.begin() + 30}},
        {"unknown header size", with([](BmpLayout& s) { s.headerSize = 66; })},
        {"no bits at all", {goodFile.begin(), goodFile.end() - 24}},
        {"cut far beyond what is there", with([](BmpLayout& s) { s.width = 2000; s.height = 2000; })},
        {"zero width", with([](BmpLayout& s) { s.width = 0; })},
        {"negative width", with([](BmpLayout& s) { s.width = -4; })},
        {"zero height", with([](BmpLayout& s) { s.height = 0; })},
        {"most negative height", with([](BmpLayout& s) { s.height = INT32_MIN; })},
        {"huge size", with([](BmpLayout& s) { s.width = 0x7FFFFFFF; s.height = 0x7FFFFFFF; })},
        {"size past the data", with([](BmpLayout& s) { s.width = 40000; s.height = 40000; })},
        {"bad depth", with([](BmpLayout& s) { s.bits = 7; })},
        {"unknown compression", with([](BmpLayout& s) { s.compression = 4; })},
        {"RLE8 at 24 bits", with([](BmpLayout& s) { s.compression = 1; })},
        {"fuller table past the end", with([](BmpLayout& s) { s.bits = 8; s.clrUsed = 0x40000000; s.tableEntries = 257; s.pixels = Pattern(8); })},
        {"table past the end", with([](BmpLayout& s) { s.bits = 8; s.clrUsed = 0; s.tableEntries = 10; s.pixels = {}; })},
        {"offset past the end", with([](BmpLayout& s) { s.offBits = 100000; })},
        {"bit fields cut", with([](BmpLayout& s) { s.bits = 16; s.compression = 3; s.pixels = {}; })},
    };
    for (const Row& r : rows) {
        // Each read starts from a valid copy, so the check after it shows that a failed read also
        // drops the old picture.
        CDibBitmap dib = check;
        EXPECT_FALSE(ReadBytes(dib, r.bytes)) << r.what;
        EXPECT_FALSE(dib.IsValid()) << r.what;
    }
    CDibBitmap dib;
    // The packed form is the file without its 14-byte header. With its last 3 pixel bytes gone it
    // is refused, unlike the file one byte short below.
    EXPECT_FALSE(dib.ReadFromGlobal({}));
    EXPECT_FALSE(dib.ReadFromGlobal({goodFile.begin() + 14, goodFile.end() - 3}));
}

// A file damaged where its rows or runs are gives what can be read, as
// other programs show it: the rows that are there (the rest black or index
// 0), runs stored top row first, a planes field that is not 1.
TEST(DibBitmap, DamagedFilesGiveWhatCanBeRead)
{
    BmpLayout good;
    good.width = 4, good.height = 2, good.bits = 24, good.pixels = Pattern(24);
    const auto goodFile = MakeBmp(good);
    // One byte short means the last stored byte reads as 0.
    std::vector<uint8_t> cutBits = Pattern(24);
    std::fill(cutBits.begin() + 23, cutBits.end(), 0);
    // Twelve bytes is one 4 × 24-bit row, so the whole second stored row reads as 0.
    std::vector<uint8_t> cutRow = Pattern(24);
    std::fill(cutRow.begin() + 12, cutRow.end(), 0);
    // The negative height makes the first decoded run row (7 7 7 7) the top, which is stored last.
    BmpLayout topDownRle;
    topDownRle.width = 4, topDownRle.height = -2, topDownRle.bits = 8, topDownRle.compression = 1;
    topDownRle.tableEntries = 256, topDownRle.pixels = {4, 7, 0, 0, 2, 9, 0, 1};
    BmpLayout rlePastTheEnd = topDownRle;
    // The file declares 5000 bytes of run data but ends without an end-of-bitmap code. The rows
    // decoded so far are kept.
    rlePastTheEnd.height = 2, rlePastTheEnd.sizeImage = 5000, rlePastTheEnd.pixels = {4, 7, 0, 0, 2, 9};
    std::vector<uint8_t> planes = goodFile;
    // Byte 26 is the planes field (14 + 12).
    planes[26] = 3;
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expectBits;
    };
    const Row rows[] = {
        {"a byte short", {goodFile.begin(), goodFile.end() - 1}, cutBits},
        {"a row short", {goodFile.begin(), goodFile.end() - 12}, cutRow},
        {"top-down runs", MakeBmp(topDownRle), {9, 9, 0, 0, 7, 7, 7, 7}},
        {"runs past the end", MakeBmp(rlePastTheEnd), {7, 7, 7, 7, 9, 9, 0, 0}},
        {"planes 3", planes, Pattern(24)},
    };
    for (const Row& r : rows) {
        CDibBitmap dib;
        ASSERT_TRUE(ReadBytes(dib, r.bytes)) << r.what;
        EXPECT_EQ(Bits(dib), r.expectBits) << r.what;
    }
}

TEST(DibBitmap, RawBitmapRecord)
{
    // Record: type, width 3, height 2, 4 row bytes, planes 1, 8 bits, pointer; top-down rows.
    std::vector<uint8_t> rec;
    // 24 bytes of fields followed by rows of 4 bytes. The stored order comes out swapped, so
    // record rows are taken top-down.
    Put32(rec, 0), Put32(rec, 3), Put32(rec, 2), Put32(rec, 4), Put16(rec, 1), Put16(rec, 8), Put32(rec, 0);
    rec.insert(rec.end(), {1, 2, 3, 0, 4, 5, 6, 0});
    CDibBitmap dib;
    ASSERT_TRUE(ReadBytes(dib, rec));
    EXPECT_EQ(dib.GetSize(), CSize(3, 2));
    EXPECT_EQ(Bits(dib), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
    EXPECT_EQ(dib.GetPaletteSize(), 256);

    // Unlike a BMP file, a record that is one byte short is refused.
    std::vector<uint8_t> cut(rec.begin(), rec.end() - 1);
    EXPECT_FALSE(ReadBytes(dib, cut));
    std::vector<uint8_t> narrow = rec;
    // Byte 12 is the row-bytes field, and 3 pixels at 8 bits need at least 3.
    narrow[12] = 2;  // fewer row bytes than three pixels need
    EXPECT_FALSE(ReadBytes(dib, narrow));

    // Planes and bits of 65535 each: their product does not fit an int, and
    // the record is refused for its planes before they are multiplied.
    EXPECT_FALSE(ReadBytes(dib, qrtest::ReadBytes(qrtest::DataPath("bitmap_record_planes_overflow.bin"))));
    EXPECT_FALSE(dib.IsValid());
}

TEST(DibBitmap, FilesOnDisk)
{
    qrtest::TempDir dir;
    CDibBitmap dib;
    ASSERT_TRUE(dib.CreateDib(CSize(4, 4), 24, nullptr, nullptr, RGB(1, 2, 3)));
    {
        CFile out((dir / "pic.BMP").string(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_TRUE(dib.Write(out, 300.0f));
    }
    const auto bytes = qrtest::ReadBytes(dir / "pic.BMP");
    // 300 dpi is 300 / 0.0254 = 11811.02 pixels per metre.
    EXPECT_EQ(Le32(bytes, 14 + 24), 11811u);  // 300 dpi in pixels per metre, truncated
    qrtest::WriteBytes(dir / "pic.dat", bytes);
    CDibBitmap back;
    EXPECT_TRUE(back.LoadFromFile((dir / "pic.BMP").string()));
    EXPECT_EQ(back.GetPixel(3, 3), RGB(1, 2, 3));
    // The same bytes under the .dat name load only when the second argument is true. The
    // upper-case .BMP loads without it.
    EXPECT_FALSE(back.LoadFromFile((dir / "pic.dat").string()));
    EXPECT_TRUE(back.LoadFromFile((dir / "pic.dat").string(), true));
    EXPECT_FALSE(back.LoadFromFile((dir / "missing.bmp").string()));
}

TEST(DibBitmap, CreateAndPixels)
{
    CDibBitmap dib;
    EXPECT_FALSE(dib.IsValid());
    EXPECT_EQ(dib.GetSize(), CSize());
    EXPECT_EQ(dib.GetPixel(0, 0), CLR_INVALID);
    EXPECT_FALSE(dib.CreateDib(CSize(0, 5), 24));
    EXPECT_FALSE(dib.CreateDib(CSize(5, 5), 12));
    EXPECT_FALSE(dib.CreateDib(CSize(1 << 20, 1 << 20), 24));  // over the size cap
    const uint64_t cap = PictureMemoryBudget();
    // 4 pixels at 3 bytes make a 12-byte row. Four rows fit the 48 bytes exactly, and five (60) do
    // not. The old budget is put back so later tests keep it.
    SetPictureMemoryBudget(4 * 12);  // exactly four rows of 4 x 24 bits
    EXPECT_TRUE(dib.CreateDib(CSize(4, 4), 24));
    EXPECT_FALSE(dib.CreateDib(CSize(4, 5), 24));
    SetPictureMemoryBudget(cap);

    struct Row {
        int bits;
        int stride;
        int pixelType;
        int samples;
        int paletteSize;
    };
    // The strides follow from 5 pixels: 1 bit needs 1 byte, 4 bits need 3 bytes, and both pad to
    // 4. 8 bits pad to 8, 15 and 16 bits give 10 bytes padded to 12, 24 bits give 15 padded to 16,
    // and 32 bits give 20. Only depths up to 8 get a table.
    const Row rows[] = {
        {1, 4, 1, 1, 2}, {4, 4, 4, 1, 16}, {8, 8, 8, 1, 256}, {15, 12, 9, 0, 0},
        {16, 12, 9, 0, 0}, {24, 16, 11, 3, 0}, {32, 20, 12, 4, 0},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(dib.CreateDib(CSize(5, 2), r.bits, nullptr, nullptr, RGB(255, 255, 255))) << r.bits;
        EXPECT_EQ(dib.GetStride(), r.stride) << r.bits;
        EXPECT_EQ(dib.GetPixelType(), r.pixelType) << r.bits;
        EXPECT_EQ(dib.GetSamplesPerPixel(), r.samples) << r.bits;
        EXPECT_EQ(dib.GetPaletteSize(), r.paletteSize) << r.bits;
        EXPECT_EQ(dib.GetInfoHeader().biXPelsPerMeter, 3779);
        if (r.bits == 1 || r.bits == 8 || r.bits == 24) {
            EXPECT_EQ(dib.GetPixel(4, 1), RGB(255, 255, 255)) << r.bits;
        }
    }

    // 24 bits: bytes (10, 20, 30) are blue, green, red; y counts from the top.
    std::vector<uint8_t> bits(8 * 2, 0);
    bits[0] = 10, bits[1] = 20, bits[2] = 30;  // bottom-left
    // Without a table the 24-bit pixel comes straight from the bytes. Row 1 counted from the top
    // is the first stored row.
    ASSERT_TRUE(dib.CreateDib(CSize(2, 2), 24, bits.data()));
    EXPECT_EQ(dib.GetPixel(0, 1), RGB(30, 20, 10));
    // x = 2 lies outside the 2-pixel width. SetPixel with a value at 24 bits is refused.
    EXPECT_EQ(dib.GetPixel(2, 0), CLR_INVALID);
    EXPECT_FALSE(dib.SetPixel(0, 0, 1));

    // 1 bit: the colour comes from the table, whichever way round it is.
    const RGBQUAD inverted[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    // Filling with white selects entry 0 here, so every bit stays clear.
    ASSERT_TRUE(dib.CreateDib(CSize(9, 1), 1, nullptr, inverted, RGB(255, 255, 255)));
    EXPECT_EQ(dib.GetBits()[0], 0x00);  // white is entry 0 here
    // Pixel 8 is the first of the second byte. Bits fill from the most significant, so setting it
    // gives 0x80.
    EXPECT_TRUE(dib.SetPixel(8, 0, 1));
    EXPECT_EQ(dib.GetBits()[1], 0x80);
    EXPECT_EQ(dib.GetPixel(8, 0), RGB(0, 0, 0));
    EXPECT_EQ(dib.GetPixel(7, 0), RGB(255, 255, 255));

    // 8 bits store the index; the standard table says what it shows.
    ASSERT_TRUE(dib.CreateDib(CSize(3, 3), 8, nullptr, nullptr, RGB(0, 0, 0)));
    EXPECT_TRUE(dib.SetPixel(1, 1, 234));
    // Index 234 holds white in the standard 256-entry table.
    EXPECT_EQ(dib.GetPixel(1, 1), RGB(255, 255, 255));

    // Copies are deep.
    CDibBitmap copy = dib;
    copy.SetPixel(1, 1, 0);
    EXPECT_EQ(dib.GetPixel(1, 1), RGB(255, 255, 255));
}

TEST(DibBitmap, StandardPalettesAndColourIndex)
{
    EXPECT_EQ(CDibBitmap::GetStandardPalette(3), nullptr);
    const RGBQUAD* p2 = CDibBitmap::GetStandardPalette(2);
    EXPECT_EQ(p2[1], (RGBQUAD{255, 255, 255, 0}));
    const RGBQUAD* p16 = CDibBitmap::GetStandardPalette(16);
    EXPECT_EQ(p16[9], (RGBQUAD{0, 202, 166, 0}));
    const RGBQUAD* p = CDibBitmap::GetStandardPalette(256);
    // In the checked entry the index is 10 + 36·5 + 6·1 + 2, and it holds red 255 (5·51), green 51
    // (1·51) and blue 102 (2·51).
    EXPECT_EQ(p[10 + 36 * 5 + 6 * 1 + 2], (RGBQUAD{102, 51, 255, 0}));
    EXPECT_EQ(p[226 + 3], (RGBQUAD{96, 96, 96, 0}));
    EXPECT_EQ(p[234], (RGBQUAD{255, 255, 255, 0}));
    EXPECT_EQ(p[240], (RGBQUAD{0, 0, 0, 0}));
    EXPECT_EQ(p[255], (RGBQUAD{255, 255, 255, 0}));

    struct Row {
        int r, g, b;
        int index;
    };
    // The components are passed scaled by 65536. The rows with -5 and 300 land on the same indices
    // as black and white, so out-of-range input is clamped.
    const int one = 65536;
    const Row rows[] = {
        {128, 128, 128, 7},      {0, 0, 0, 226},         {224, 224, 224, 233},
        {255, 255, 255, 225},    {255, 0, 0, 190},       {51, 102, 153, 10 + 36 + 12 + 3},
        {-5, 0, 0, 226},         {300, 300, 300, 225},   {100, 100, 100, 10 + 2 * 43},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ColorToStandardIndex(r.r * one, r.g * one, r.b * one), r.index) << r.r << "," << r.g << "," << r.b;
}

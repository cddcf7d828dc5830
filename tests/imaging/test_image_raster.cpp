/*
 * Tests CImageBuffer's raster operations: resizing, rotation, mirroring, fill, paste, depth
 * conversion, blending and DIB creation and sharing, plus the free functions BlendChannel and
 * resample::Filter. Each test creates a buffer with Create (storage kind, size, pixel type, then
 * optionally orientation, palette and x and y resolution), writes pixels with SetRows or Scramble,
 * runs one operation and compares the result through Rows. The helpers in the anonymous namespace
 * read and write only the bytes that hold pixels in each row, so expected vectors carry no stride
 * padding. Rows also clears the unused bits after the last sub-byte pixel, so stale bits there
 * never affect a comparison.
 */
#include "imaging/image_buffer.h"
#include "imaging/resample.h"

#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes of a row that hold pixels.
uint64_t UsedBytes(const CImageBuffer& image)
{
    // 15-bit pixels take 16 bits of storage, so they count as 16. The +7 rounds a partial byte up:
    // a 1-bit row of width 10 uses (10 + 7) / 8 = 2 bytes, and a 24-bit row of width 3 uses 9.
    const int bits = image.GetBitsPerPixel() == 15 ? 16 : image.GetBitsPerPixel();
    return (static_cast<uint64_t>(image.GetWidth()) * bits + 7) / 8;
}

// The pixel bits of every row from the top; bits after the last pixel are 0.
Bytes Rows(const CImageBuffer& image)
{
    const uint64_t used = UsedBytes(image);
    // The number of bits of the last used byte that belong to pixels. For a 1-bit row of width 3
    // it is 3, and the mask 0xFF << 5, cast to a byte, is 0xE0, which keeps the top three bits.
    // When the tail is 0 the last byte is whole and is left as it is.
    const int tail = static_cast<int>(image.GetWidth() * static_cast<uint64_t>(image.GetBitsPerPixel()) % 8);
    Bytes out;
    for (int y = 0; y < image.GetHeight(); ++y) {
        const BYTE* row = image.GetRowPointer(y);
        // Only the used bytes are copied, so stride padding between rows never reaches the result.
        out.insert(out.end(), row, row + used);
        if (tail)
            out.back() &= static_cast<BYTE>(0xFF << (8 - tail));
    }
    return out;
}

// The image's rows from the top, given as the bytes each pixel row uses.
void SetRows(CImageBuffer& image, const Bytes& bytes)
{
    const uint64_t used = UsedBytes(image);
    // A fatal assertion inside a void helper returns only from the helper, and the calling test
    // goes on; the size check stops the memcpy from reading past the vector.
    ASSERT_EQ(bytes.size(), used * image.GetHeight());
    // The input holds the rows back to back with no padding: row y starts at y * used.
    for (int y = 0; y < image.GetHeight(); ++y)
        std::memcpy(image.GetRowPointer(y), bytes.data() + y * used, used);
}

// Bytes of a picture where every byte differs from its neighbours.
void Scramble(CImageBuffer& image)
{
    const uint64_t used = UsedBytes(image);
    // Only the used bytes are written, so the padding keeps whatever Create left in it.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (uint64_t i = 0; i < used; ++i)
            image.GetRowPointer(y)[i] = static_cast<BYTE>((y * 131 + i * 29 + 7) & 0xFF);
}

} // namespace

// Resizing to the current size must leave pixels and resolution alone, while any real size change
// sets both resolutions to 96. A method value of 2 is refused with false.
TEST(ImageRaster, ResizeKeepsSameSizeAndResetsResolutionOtherwise)
{
    CImageBuffer image;
    // The trailing 1 is the orientation, which the sharing test below shows is not "top row
    // first", and 300 and 200 are the x and y resolution read back by GetResolution.
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(4, 4), PixelType::Bgr24, 1, nullptr, nullptr, 300, 200));
    Scramble(image);
    const Bytes before = Rows(image);
    // Bicubic at the same size still returns the exact bytes, so no filtering pass runs in this
    // case.
    ASSERT_TRUE(image.Resize(4, 4, CImageBuffer::kBicubic));
    EXPECT_EQ(Rows(image), before);
    float x, y;
    image.GetResolution(&x, &y);
    EXPECT_EQ(x, 300.0f);
    // Both the width and the height change here, so the resolution is reset on both axes.
    ASSERT_TRUE(image.Resize(8, 2, CImageBuffer::kBilinear));
    image.GetResolution(&x, &y);
    EXPECT_EQ(x, 96.0f);
    EXPECT_EQ(y, 96.0f);
    EXPECT_EQ(image.GetSize(), CSize(8, 2));
    EXPECT_FALSE(image.Resize(8, 4, 2));
}

// The expected values follow a map from each target column to source column x * from / to, with
// positions past the last source pixel clamped to it. For 2 to 4, x = 1 maps to 0.5, giving 100,
// and x = 3 maps to 1.5, which clamps to 200. For 2 x 2 to 3 x 3, point (1, 1) maps to (2/3, 2/3):
// the top edge gives 60, the bottom 150, and 60 + 90 * 2/3 = 120.
TEST(ImageRaster, BilinearWeighsTheFourNeighbours)
{
    struct Row {
        int type;
        CSize from, to;
        Bytes in, out;
    };
    const Row rows[] = {
        // Grey is one channel: 0 and 200 widened to four pixels.
        {PixelType::Grey8, {2, 1}, {4, 1}, {0, 200}, {0, 100, 200, 200}},
        // A 2 x 2 picture to 3 x 3: fractions of thirds, truncated.
        {PixelType::Grey8, {2, 2}, {3, 3}, {0, 90, 90, 180}, {0, 60, 90, 60, 120, 150, 90, 150, 180}},
        // 16-bit samples, little-endian.
        {PixelType::Grey16, {2, 1}, {4, 1}, {0, 0, 0x00, 0xC8}, {0, 0, 0x00, 0x64, 0x00, 0xC8, 0x00, 0xC8}},
        // Three channels move independently.
        {PixelType::Rgb24, {2, 1}, {4, 1}, {0, 40, 200, 200, 0, 40}, {0, 40, 200, 100, 20, 120, 200, 0, 40, 200, 0, 40}},
    };
    for (const Row& r : rows) {
        CImageBuffer image;
        // Created without orientation, palette or resolution, so Create's defaults apply.
        ASSERT_TRUE(image.Create(CImageBuffer::kHeap, r.from, r.type));
        SetRows(image, r.in);
        // Streaming r.type labels the failing table row.
        ASSERT_TRUE(image.Resize(r.to.cx, r.to.cy, CImageBuffer::kBilinear)) << r.type;
        EXPECT_EQ(Rows(image), r.out) << r.type;
    }
}

// Each row type widens by 1.6 (640 to 1024 pixels) and grows from 48 to 77 rows, so the kernel's
// taps reach the last source column and row.
TEST(ImageRaster, BicubicEnlargementStaysInsideTheSource)
{
    // Rows of exactly 1920 bytes, so the last stored row ends the block: a
    // read past a row or past the buffer is caught by the address sanitizer.
    const struct {
        int type, width;
    } rows[] = {{PixelType::Bgr24, 640}, {PixelType::Grey8, 1920}, {PixelType::Bgr48, 320}};
    for (const auto& r : rows) {
        CImageBuffer image;
        ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(r.width, 48), r.type));
        Scramble(image);
        // A copy taken before the resize, because Resize replaces the pixels of image itself.
        CImageBuffer source(image);
        ASSERT_TRUE(image.Resize(r.width * 1024 / 640, 77, CImageBuffer::kBicubic)) << r.type;
        // At 1.6 times, target column 8 lies exactly on source column 5, and
        // target row 0 copies source row 0.
        const int bytes = image.GetBytesPerPixel();
        // 8 / 1.6 = 5 with no fraction, so a bicubic kernel centred exactly on a source pixel must
        // reproduce it byte for byte.
        EXPECT_EQ(std::memcmp(image.GetRowPointer(0) + 8 * bytes, source.GetRowPointer(0) + 5 * bytes, bytes), 0)
            << r.type;
    }
}

TEST(ImageRaster, BicubicShrinkAndOnePixelSources)
{
    CImageBuffer wide;
    // A 101 x 37 to 37 x 11 shrink whose only check is that it succeeds without going outside the
    // source.
    ASSERT_TRUE(wide.Create(CImageBuffer::kHeap, CSize(101, 37), PixelType::Rgb24));
    Scramble(wide);
    ASSERT_TRUE(wide.Resize(37, 11, CImageBuffer::kBicubic));

    // A one-pixel-wide picture enlarged: that pixel across the whole row.
    CImageBuffer thin;
    ASSERT_TRUE(thin.Create(CImageBuffer::kHeap, CSize(1, 2), PixelType::Bgr24));
    SetRows(thin, {10, 20, 30, 40, 50, 60});
    // With one source column every tap clamps to it, so each of the five target pixels is a copy.
    ASSERT_TRUE(thin.Resize(5, 2, CImageBuffer::kBicubic));
    for (int x = 0; x < 5; ++x) {
        // Byte 2 of each row-0 pixel is 30 and byte 0 of each row-1 pixel is 40, the third and
        // fourth input bytes.
        EXPECT_EQ(thin.GetRowPointer(0)[x * 3 + 2], 30);
        EXPECT_EQ(thin.GetRowPointer(1)[x * 3], 40);
    }
}

// Indexes into a palette cannot be interpolated, so both smooth methods fall back to picking the
// nearest index. Column x takes source column x * 2 / 5 truncated: 0, 0, 0, 1, 1. That gives 3, 3,
// 3, 250, 250 on each of the two rows.
TEST(ImageRaster, PalettePicturesResizeByNearestIndexWithTheirPalette)
{
    RGBQUAD palette[256] = {};
    palette[3] = RGBQUAD{1, 2, 3, 0};
    palette[250] = RGBQUAD{9, 8, 7, 0};
    for (int method : {CImageBuffer::kBilinear, CImageBuffer::kBicubic}) {
        CImageBuffer image;
        ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(2, 1), PixelType::Palette8, 1, nullptr, palette));
        SetRows(image, {3, 250});
        ASSERT_TRUE(image.Resize(5, 2, method));
        EXPECT_EQ(Rows(image), (Bytes{3, 3, 3, 250, 250, 3, 3, 3, 250, 250}));
        RGBQUAD entries[256];
        // The resized picture still reports all 256 entries, and entry 250 is the one given to
        // Create.
        ASSERT_EQ(image.GetPalette(entries, 256), 256);
        EXPECT_EQ(entries[250], palette[250]);
    }
    // Sub-byte pixels too: 1-bit 1 0 1 doubled.
    CImageBuffer bits;
    ASSERT_TRUE(bits.Create(CImageBuffer::kHeap, CSize(3, 1), PixelType::Palette1));
    // 0xA0 is 1010 in the top bits: pixels 1, 0, 1.
    bits.GetRowPointer(0)[0] = 0xA0;
    ASSERT_TRUE(bits.Resize(6, 1, CImageBuffer::kBicubic));
    // Doubled, the pixels are 1 1 0 0 1 1, which is 0xCC in the top six bits; the mask drops the
    // two unused bits.
    EXPECT_EQ(bits.GetRowPointer(0)[0] & 0xFC, 0xCC);
}

TEST(ImageRaster, ResamplingNeedsWholeRanges)
{
    CImageBuffer file, target;
    ASSERT_TRUE(file.Create(CImageBuffer::kTempFile, CSize(4, 4), PixelType::Bgr24));
    ASSERT_TRUE(target.Create(CImageBuffer::kHeap, CSize(2, 2), PixelType::Bgr24));
    // A buffer in a temporary file cannot be resampled from: ResampleInto and ResizeToFit throw
    // CMemoryException, while Resize returns false.
    EXPECT_THROW(file.ResampleInto(target, CImageBuffer::kBilinear), CMemoryException);
    EXPECT_FALSE(file.Resize(2, 2, CImageBuffer::kBilinear));
    // The failed Resize leaves the size as it was.
    EXPECT_EQ(file.GetSize(), CSize(4, 4));
    EXPECT_THROW(file.ResizeToFit(2, 2, CImageBuffer::kBilinear), CMemoryException);

    // Mapped pictures resample, into a mapping when fitted.
    CImageBuffer mapped;
    ASSERT_TRUE(mapped.Create(CImageBuffer::kMapping, CSize(400, 100), PixelType::Bgr24));
    // Fitting keeps the aspect ratio: the scale is min(100 / 400, 100 / 100) = 0.25, so 400 x 100
    // becomes 100 x 25, still in a mapping.
    ASSERT_TRUE(mapped.ResizeToFit(100, 100, CImageBuffer::kBicubic));
    EXPECT_EQ(mapped.GetSize(), CSize(100, 25));
    EXPECT_EQ(mapped.GetStorageKind(), CImageBuffer::kMapping);
    // A box larger than the picture does not enlarge it: the size stays 100 x 25.
    ASSERT_TRUE(mapped.ResizeToFit(500, 500, CImageBuffer::kBilinear));
    EXPECT_EQ(mapped.GetSize(), CSize(100, 25));
}

// Covers every storage kind, sub-byte palettes with widths that do not fill the last byte, 48-bit
// and 15-bit pixels, with angles 90, -90 and 270.
TEST(ImageRaster, FourQuarterTurnsGiveTheOriginal)
{
    struct Row {
        int kind, type;
        CSize size;
    };
    const Row rows[] = {
        {CImageBuffer::kHeap, PixelType::Bgr24, {5, 3}},
        {CImageBuffer::kMapping, PixelType::Palette1, {10, 3}},
        {CImageBuffer::kHeap, PixelType::Palette4, {7, 6}},
        {CImageBuffer::kTempFile, PixelType::Rgb48, {4, 9}},
        {CImageBuffer::kHeap, PixelType::Bgr555, {6, 6}},
    };
    for (const Row& r : rows) {
        for (int angle : {90, -90, 270}) {
            CImageBuffer image;
            ASSERT_TRUE(image.Create(r.kind, r.size, r.type, 1, nullptr, nullptr, 100, 200));
            Scramble(image);
            const Bytes original = Rows(image);
            for (int turn = 0; turn < 4; ++turn) {
                ASSERT_TRUE(image.Rotate(angle));
                // The first and third turns swap width and height, and the second and fourth
                // restore them.
                EXPECT_EQ(image.GetSize(), turn % 2 == 0 ? CSize(r.size.cy, r.size.cx) : r.size);
            }
            // Four turns in one direction must restore the bytes exactly, which also shows that
            // the padding bits of sub-byte rows do not leak into pixels.
            EXPECT_EQ(Rows(image), original) << r.type << " " << angle;
            float x, y;
            image.GetResolution(&x, &y);
            // The resolution swaps with each turn and ends as it began; the storage kind is kept
            // throughout.
            EXPECT_EQ(x, 100.0f);
            EXPECT_EQ(image.GetStorageKind(), r.kind);
        }
    }
}

TEST(ImageRaster, RotationTurnsClockwise)
{
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(3, 2), PixelType::Grey8, 1, nullptr, nullptr, 100, 200));
    // Rows from the top are 1 2 3 and 4 5 6.
    SetRows(image, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(image.Rotate(90));
    // Clockwise, the left column read bottom up becomes the top row: 4 1, then 5 2, then 6 3.
    EXPECT_EQ(Rows(image), (Bytes{4, 1, 5, 2, 6, 3}));
    float x, y;
    image.GetResolution(&x, &y);
    // The x and y resolutions swap with the axes: 100 by 200 becomes 200 by 100.
    EXPECT_EQ(x, 200.0f);
    EXPECT_EQ(y, 100.0f);
    ASSERT_TRUE(image.Rotate(90));
    // Two clockwise turns give a half turn: the picture reversed, 6 5 4 over 3 2 1.
    EXPECT_EQ(Rows(image), (Bytes{6, 5, 4, 3, 2, 1}));
    image.GetResolution(&x, &y);
    EXPECT_EQ(x, 100.0f);

    // Whole turns leave the buffer as it is.
    const BYTE* bits = image.GetBits();
    for (int angle : {0, 360, -720})
        ASSERT_TRUE(image.Rotate(angle));
    // Multiples of 360 do nothing at all; even the pixel pointer stays the same, so no new buffer
    // is made.
    EXPECT_EQ(image.GetBits(), bits);

    // An oblique turn grows the bounds; corners without a source are zero.
    CImageBuffer square;
    ASSERT_TRUE(square.Create(CImageBuffer::kHeap, CSize(20, 20), PixelType::Bgr24));
    ASSERT_TRUE(square.Fill(0xFF));
    ASSERT_TRUE(square.Rotate(45));
    // A 20-pixel square turned 45 degrees needs 20 * sqrt(2), about 28.3 pixels, so 28 or 29
    // depending on rounding.
    EXPECT_GE(square.GetWidth(), 28);
    EXPECT_LE(square.GetWidth(), 29);
    EXPECT_EQ(square.GetRowPointer(0)[0], 0);
    const int mid = square.GetWidth() / 2;
    // The centre still comes from the white source, while the corner at (0, 0) has no source
    // pixel.
    EXPECT_EQ(square.GetRowPointer(mid)[mid * 3], 0xFF);
}

TEST(ImageRaster, MirrorFillAndPaste)
{
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(3, 2), PixelType::Bgr24));
    // Rows from the top are pixels (1,2,3)(4,5,6)(7,8,9) and (10,11,12)(13,14,15)(16,17,18).
    SetRows(image, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    ASSERT_TRUE(image.Mirror(true, false));
    // A horizontal mirror reverses the pixel order in each row but keeps the byte order inside
    // each pixel.
    EXPECT_EQ(Rows(image), (Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3, 16, 17, 18, 13, 14, 15, 10, 11, 12}));
    ASSERT_TRUE(image.Mirror(false, true));
    // The vertical flip moves the bytes: the orientation stays 0, and row 0 now begins with the
    // former row 1's last pixel, 16.
    EXPECT_EQ(image.GetOrientation(), 0);
    EXPECT_EQ(image.GetRowPointer(0)[0], 16);

    CImageBuffer bits;
    ASSERT_TRUE(bits.Create(CImageBuffer::kTempFile, CSize(10, 1), PixelType::Palette1));
    bits.GetRowPointer(0)[0] = 0xC0; // 1100000000
    ASSERT_TRUE(bits.Mirror(true, false));
    // Ten 1-bit pixels, 1100000000, mirror to 0000000011: the set bits move into the top of byte
    // 1, and the unused low bits of byte 1 are not checked.
    EXPECT_EQ(bits.GetRowPointer(0)[0], 0x00);
    EXPECT_EQ(bits.GetRowPointer(0)[1] & 0xC0, 0xC0);

    ASSERT_TRUE(image.Fill(0x5A));
    EXPECT_EQ(image.GetRowPointer(1)[11], 0x5A); // the padding too

    CImageBuffer target, grey;
    ASSERT_TRUE(target.Create(CImageBuffer::kMapping, CSize(5, 4), PixelType::Bgr24));
    ASSERT_TRUE(grey.Create(CImageBuffer::kHeap, CSize(3, 2), PixelType::Grey8));
    // Paste needs the same pixel type and a rectangle wholly inside the target. Grey into 24-bit,
    // a right edge of 6 on a width of 5, and a left edge of -1 each fail.
    EXPECT_FALSE(grey.PasteInto(target, CRect(0, 0, 3, 2)));
    EXPECT_FALSE(image.PasteInto(target, CRect(3, 0, 6, 2)));
    EXPECT_FALSE(image.PasteInto(target, CRect(-1, 0, 2, 2)));
    ASSERT_TRUE(image.PasteInto(target, CRect(2, 2, 5, 4)));
    // The new mapping starts at zero, so bytes outside the pasted 3 x 2 block stay 0. Byte 6 of
    // row 2 is the first channel of column 2, and byte 14 of row 3 is the last channel of column
    // 4.
    EXPECT_EQ(target.GetRowPointer(1)[6], 0);
    EXPECT_EQ(target.GetRowPointer(2)[5], 0);
    EXPECT_EQ(target.GetRowPointer(2)[6], 0x5A);
    EXPECT_EQ(target.GetRowPointer(3)[14], 0x5A);
}

TEST(ImageRaster, DepthConversions)
{
    // RGBQUAD holds blue, green, red, reserved, so entry 2 is red 10, green 20, blue 30, which
    // comes out as 10 20 30 in RGB order.
    RGBQUAD palette[256] = {};
    palette[1] = RGBQUAD{3, 2, 1, 0};
    palette[2] = RGBQUAD{30, 20, 10, 0};
    palette[5] = RGBQUAD{60, 50, 40, 0};
    struct Row {
        int from;
        Bytes in;
        int bitsPerPixel, bitsPerSample; // the request: one of them is 0
        bool ok;
        int to;
        Bytes out;
    };
    // Packed examples: 0x40 in 1 bit is indexes 0 and 1; 0x21 in 4 bits is 2 and 1; 0xA8 in 3 bits
    // is 101 010, indexes 5 and 2. The 15-bit word 0x001F is blue 31, widened to 31 << 3 = 248.
    // 16-bit samples keep their high byte, so 0x1234 becomes 0x12. Refused requests return false
    // and leave type and pixels unchanged.
    const Row rows[] = {
        {PixelType::Palette8, {2, 0}, 24, 0, true, PixelType::Rgb24, {10, 20, 30, 0, 0, 0}},
        // Packed indexes, the first pixel in the high bits.
        {PixelType::Palette1, {0x40}, 24, 0, true, PixelType::Rgb24, {0, 0, 0, 1, 2, 3}},
        {PixelType::Palette4, {0x21}, 24, 0, true, PixelType::Rgb24, {10, 20, 30, 1, 2, 3}},
        {PixelType::Palette3, {0xA8}, 24, 0, true, PixelType::Rgb24, {40, 50, 60, 10, 20, 30}},
        {PixelType::Grey8, {1, 200}, 24, 0, true, PixelType::Rgb24, {1, 1, 1, 200, 200, 200}},
        // Five bits per channel, each masked out of its word.
        {PixelType::Bgr555, {0x1F, 0x00, 0xE0, 0x03}, 24, 0, true, PixelType::Bgr24, {248, 0, 0, 0, 248, 0}},
        {PixelType::Bgr555, {0x00, 0x7C, 0xFF, 0x7F}, 24, 0, true, PixelType::Bgr24, {0, 0, 248, 248, 248, 248}},
        {PixelType::Grey16, {0x34, 0x12, 0xFF, 0x80}, 24, 0, true, PixelType::Rgb24, {0x12, 0x12, 0x12, 0x80, 0x80, 0x80}},
        {PixelType::Bgr48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 24, 0, true, PixelType::Bgr24, {2, 4, 6, 8, 10, 12}},
        {PixelType::Rgb48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 24, 0, true, PixelType::Rgb24, {2, 4, 6, 8, 10, 12}},
        {PixelType::Grey16, {0x34, 0x12, 0xFF, 0x80}, 0, 8, true, PixelType::Grey8, {0x12, 0x80}},
        {PixelType::Bgr48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 8, true, PixelType::Bgr24, {2, 4, 6, 8, 10, 12}},
        {PixelType::Rgb48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 8, true, PixelType::Rgb24, {2, 4, 6, 8, 10, 12}},
        // Already there.
        {PixelType::Bgr24, {1, 2, 3, 4, 5, 6}, 24, 0, true, PixelType::Bgr24, {1, 2, 3, 4, 5, 6}},
        {PixelType::Grey8, {1, 2}, 0, 8, true, PixelType::Grey8, {1, 2}},
        // Not offered.
        {PixelType::Rgb555, {1, 2, 3, 4}, 24, 0, false, PixelType::Rgb555, {1, 2, 3, 4}},
        {PixelType::Bgr48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 32, 0, false, PixelType::Bgr48,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {PixelType::Grey16, {1, 2, 3, 4}, 0, 4, false, PixelType::Grey16, {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        CImageBuffer image;
        // Created in a temporary file with orientation 0; 120 and 60 are the x and y resolution.
        ASSERT_TRUE(image.Create(CImageBuffer::kTempFile, CSize(2, 1), r.from, 0, nullptr, palette, 120, 60, 70));
        SetRows(image, r.in);
        const bool ok = r.bitsPerPixel ? image.ConvertToBitsPerPixel(r.bitsPerPixel)
                                       : image.ConvertToBitsPerSample(r.bitsPerSample);
        EXPECT_EQ(ok, r.ok) << r.from;
        EXPECT_EQ(image.GetPixelType(), r.to) << r.from;
        EXPECT_EQ(Rows(image), r.out) << r.from;
        float x, y;
        image.GetResolution(&x, &y);
        // Every conversion, refused or not, keeps the resolution, the orientation and the storage
        // kind.
        EXPECT_EQ(y, 60.0f);
        EXPECT_EQ(image.GetOrientation(), 0);
        EXPECT_EQ(image.GetStorageKind(), CImageBuffer::kTempFile);
    }
    // An index that runs over a byte boundary.
    CImageBuffer packed;
    ASSERT_TRUE(packed.Create(CImageBuffer::kHeap, CSize(3, 1), PixelType::Palette3, 0, nullptr, palette));
    // 0x2A 0x80 is 001 010 101 followed by unused bits: indexes 1, 2 and 5. The third index takes
    // bits from both bytes.
    SetRows(packed, {0x2A, 0x80});
    ASSERT_TRUE(packed.ConvertToBitsPerPixel(24));
    EXPECT_EQ(Rows(packed), (Bytes{1, 2, 3, 10, 20, 30, 40, 50, 60}));
}

TEST(ImageRaster, BlendModes)
{
    struct Row {
        int mode, d, s, p, out;
    };
    const Row rows[] = {
        {0, 100, 200, 50, 150}, {1, 100, 200, 50, 89},  {2, 100, 200, 50, 161},
        {3, 100, 200, 50, 128}, {4, 100, 200, 50, 114}, {5, 100, 200, 50, 144},
        {6, 100, 200, 50, 0},   {7, 100, 200, 50, 150}, {8, 100, 200, 50, 100},
        {3, 200, 100, 100, 188}, {5, 200, 60, 100, 94}, {6, 77, 77, 100, 0},
        {9, 100, 200, 50, 100},
    };
    // Mode 0 at 50 percent lands halfway from d to s: 100 to 200 gives 150. In this table mode 9
    // returns d unchanged.
    for (const Row& r : rows)
        EXPECT_EQ(BlendChannel(r.mode, r.d, r.s, r.p), r.out) << r.mode << " " << r.d << " " << r.s;
}

TEST(ImageRaster, BlendIntoACallersRaster)
{
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(2, 1), PixelType::Rgb24));
    SetRows(image, {200, 0, 0, 1, 2, 3});

    // A 3 x 2 bottom-up blue-green-red target, grey 100 everywhere.
    Bytes target(2 * 12, 100);
    // The first pointer is the top row, stored second at byte 12. The stride of -12 makes row 1
    // the first 12 bytes, as in a bottom-up bitmap; each row is 9 pixel bytes and 3 of padding.
    BlendTarget t{target.data() + 12, -12, 3, 2, PixelType::Bgr24};
    const COLORREF key = RGB(1, 2, 3);
    // The 2 x 1 image goes to x 1 and 2 of row 1. Red 200 at 50 percent over 100 gives 150, and
    // the other two channels give 50 from source 0.
    ASSERT_TRUE(image.BlendInto(t, CRect(1, 1, 3, 2), 0, 50, &key));
    // Top row untouched; bottom row (stored first) at x = 1 blended with red
    // 200 in the target's byte 2, x = 2 takes the key pixel as it is.
    EXPECT_EQ(Bytes(target.begin() + 12, target.end()), Bytes(12, 100));
    EXPECT_EQ(Bytes(target.begin(), target.begin() + 12), (Bytes{100, 100, 100, 50, 50, 150, 3, 2, 1, 100, 100, 100}));

    // Channel switches and a full mask keep the destination.
    std::fill(target.begin(), target.end(), 100);
    const bool onlyRed[3] = {false, false, true};
    const Bytes maskBytes = {0, 0, 0, 255, 255, 255};
    BlendMask mask{maskBytes.data(), 6};
    // Only the third channel, red in this blue-green-red target, may change, and the mask's 255
    // bytes hold back the second pixel as well.
    ASSERT_TRUE(image.BlendInto(t, CRect(0, 0, 2, 1), 6, 100, nullptr, &mask, onlyRed));
    EXPECT_EQ(Bytes(target.begin() + 12, target.begin() + 18), (Bytes{100, 100, 100, 100, 100, 100}));
    ASSERT_TRUE(image.BlendInto(t, CRect(0, 0, 2, 1), 6, 100, nullptr, nullptr, onlyRed));
    // Without the mask only byte 5, the red byte of the second pixel, changes: source 1 against
    // 100 gives 99 in mode 6.
    EXPECT_EQ(Bytes(target.begin() + 12, target.begin() + 18), (Bytes{100, 100, 100, 100, 100, 99}));

    CImageBuffer grey;
    ASSERT_TRUE(grey.Create(CImageBuffer::kHeap, CSize(2, 1), PixelType::Grey8));
    // A grey source cannot blend into a blue-green-red target.
    EXPECT_FALSE(grey.BlendInto(t, CRect(0, 0, 2, 1), 0, 50));
}

TEST(ImageRaster, DibOfEachLayout)
{
    struct Row {
        int type;
        Bytes in; // one row of two pixels
        int dibBits;
        Bytes out; // the DIB row's pixel bytes
    };
    // Alt layouts store every byte inverted: 0, 10, 255 come out as 255, 245, 0, and the RGB
    // variant also reverses the channels. 48-bit and 16-bit samples keep their high byte. In
    // Rgb555 the first and third five-bit fields change places. 2-bit and 5-bit indexes widen to
    // the next DIB depth: 0xB0 is 2 and 3, written as 0x23, and 0x28 0x80 is 00101 00010, written
    // as 5 and 2.
    const Row rows[] = {
        {PixelType::Bgr24, {1, 2, 3, 4, 5, 6}, 24, {1, 2, 3, 4, 5, 6}},
        {PixelType::Rgb24, {1, 2, 3, 4, 5, 6}, 24, {3, 2, 1, 6, 5, 4}},
        {PixelType::Bgr24Alt, {0, 10, 255, 1, 2, 3}, 24, {255, 245, 0, 254, 253, 252}},
        {PixelType::Rgb24Alt, {0, 10, 255, 1, 2, 3}, 24, {0, 245, 255, 252, 253, 254}},
        {PixelType::Bgr48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 24, {2, 4, 6, 8, 10, 12}},
        {PixelType::Rgb48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 24, {6, 4, 2, 12, 10, 8}},
        {PixelType::Grey16, {1, 2, 3, 4}, 8, {2, 4}},
        {PixelType::Grey8, {7, 9}, 8, {7, 9}},
        {PixelType::Bgr555, {0x1F, 0x00, 0x00, 0x7C}, 16, {0x1F, 0x00, 0x00, 0x7C}},
        {PixelType::Rgb555, {0x1F, 0x00, 0x00, 0x7C}, 16, {0x00, 0x7C, 0x1F, 0x00}},
        {PixelType::Palette8, {200, 3}, 8, {200, 3}},
        {PixelType::Palette4, {0x5A}, 4, {0x5A}},
        {PixelType::Palette2, {0xB0}, 4, {0x23}},  // indices 2 and 3 widened to 4 bits
        {PixelType::Palette5, {0x28, 0x80}, 8, {5, 2}},
        {PixelType::Palette1, {0x40}, 1, {0x40}},
    };
    for (const Row& r : rows) {
        RGBQUAD palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = RGBQUAD{BYTE(i), 0, BYTE(255 - i), 0};
        CImageBuffer image;
        ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(2, 2), r.type, 1, nullptr, palette));
        // Row 0 gets the test pixels and row 1 is zeros, so a DIB read from the wrong row fails.
        SetRows(image, [&] {
            Bytes both = r.in;
            both.insert(both.end(), r.in.size(), 0);
            return both;
        }());
        const auto dib = image.CreateDib();
        ASSERT_NE(dib, nullptr) << r.type;
        EXPECT_EQ(dib->GetBitsPerPixel(), r.dibBits == 15 ? 16 : r.dibBits) << r.type;
        // Row 0 from the top is the DIB's last stored row.
        const BYTE* top = dib->GetBits() + dib->GetStride();
        EXPECT_EQ(Bytes(top, top + r.out.size()), r.out) << r.type;
        const int entries = GetDibPaletteSize(r.type);
        ASSERT_EQ(dib->GetPaletteSize(), entries) << r.type;
        // Palette types carry their own palette into the DIB; a type with no palette that still
        // gets DIB palette entries gets a grey ramp, entry i being (i, i, i).
        if (entries > 0 && GetPixelTypeInfo(r.type).paletteEntries > 0) {
            EXPECT_EQ(dib->GetPalette()[1], palette[1]) << r.type;
        } else if (entries > 0) {
            EXPECT_EQ(dib->GetPalette()[77], (RGBQUAD{77, 77, 77, 0})) << r.type;
        }
    }

    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kMapping, CSize(4, 3), PixelType::Bgr24));
    Scramble(image);
    // The rectangle is clipped to the 4 x 3 picture: columns 2 and 3, rows 1 and 2.
    const auto part = image.CreateDibRect(CRect(2, 1, 9, 9));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetSize(), CSize(2, 2));
    // The clipped part's top row is picture row 1 from column 2, that is bytes 6 to 11.
    EXPECT_EQ(std::memcmp(part->GetBits() + part->GetStride(), image.GetRowPointer(1) + 6, 6), 0);
    // A rectangle that starts right of the picture has nothing left after clipping, so no DIB is
    // made.
    EXPECT_EQ(image.CreateDibRect(CRect(5, 0, 9, 3)), nullptr);
    CImageBuffer four;
    ASSERT_TRUE(four.Create(CImageBuffer::kHeap, CSize(2, 2), PixelType::Cmyk32));
    // Four-channel pixels have no DIB layout, and CreateDib returns null.
    EXPECT_EQ(four.CreateDib(), nullptr);
}

// A picture shown without a copy: where its rows are a DIB's already the DIB
// reads them in place, and outlives every change to the picture's store; a
// change to the DIB never reaches the picture. Any other layout is copied.
TEST(ImageRaster, ShownPictureIsSharedWhereItsRowsAreADibs)
{
    struct Row {
        const char* what;
        int storage;
        int type;
        int orientation;
        bool shared;
    } const rows[] = {
        {"heap colour", CImageBuffer::kHeap, PixelType::Bgr24, 1, true},
        {"mapping colour", CImageBuffer::kMapping, PixelType::Bgr24, 1, true},
        {"mapping grey", CImageBuffer::kMapping, PixelType::Grey8, 1, true},
        {"temporary file", CImageBuffer::kTempFile, PixelType::Bgr24, 1, false},
        {"top row first", CImageBuffer::kHeap, PixelType::Bgr24, 0, false},
        {"15-bit", CImageBuffer::kHeap, PixelType::Bgr555, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CImageBuffer image;
        ASSERT_TRUE(image.Create(r.storage, CSize(5, 3), r.type, r.orientation));
        Scramble(image);
        const auto copy = image.CreateDib();
        auto shown = image.ShareAsDib();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->SharesBits(), r.shared);
        if (r.shared) {
            // The cast picks the const GetBits. The non-const one, used further on, ends the
            // sharing, as the SharesBits check after its write shows.
            EXPECT_EQ(static_cast<const CDibBitmap&>(*shown).GetBits(), image.GetBits());
        }
        const auto same = [&](const CDibBitmap& dib) {
            // The shown DIB must match the copied DIB in size, depth, palette and every byte of
            // its image.
            return dib.GetSize() == copy->GetSize() && dib.GetBitsPerPixel() == copy->GetBitsPerPixel() &&
                   dib.GetPalette() == copy->GetPalette() &&
                   std::memcmp(dib.GetBits(), copy->GetBits(), copy->GetDibImageSize()) == 0;
        };
        EXPECT_TRUE(same(*shown));
        // Written, the DIB takes a copy of its own: the picture keeps its pixels.
        const Bytes before = Rows(image);
        // Copying a shared DIB gives the copy pixels of its own.
        CDibBitmap written(*shown);
        EXPECT_FALSE(written.SharesBits());
        auto changed = image.ShareAsDib();
        // The non-const GetBits gives this DIB its own pixels before returning, so the write lands
        // in them and the picture's rows stay as before.
        changed->GetBits()[0] ^= 0xFF;
        EXPECT_FALSE(changed->SharesBits());
        EXPECT_EQ(Rows(image), before);
        // The picture made anew in its buffer, then freed: the DIB still
        // reads the pixels it was made from (the memory stays its).
        ASSERT_TRUE(image.Recreate(r.storage, CSize(5, 3), r.type, r.orientation, nullptr, 96, 96, 100, false));
        EXPECT_EQ(Rows(image), Bytes(before.size(), 0));
        EXPECT_TRUE(same(*shown));
        CImageBuffer keeper;
        // TakeOver moves the buffer into keeper, and Free releases it; the DIB made before the
        // move still reads its pixels.
        keeper.TakeOver(image);
        keeper.Free();
        EXPECT_TRUE(same(*shown));
    }
}

namespace {

// Standard deviation of the 8-bit samples of a picture, a few pixels in from
// its edges.
double SampleDeviation(const CImageBuffer& image)
{
    // Each sample is read as one byte, so this is meant for 8-bit types. A picture under 5 pixels
    // on either side leaves count at 0, and the result is NaN.
    const int n = image.GetSamplesPerPixel();
    double sum = 0, squares = 0, count = 0;
    for (int y = 2; y < image.GetHeight() - 2; ++y)
        for (int x = 2 * n; x < (image.GetWidth() - 2) * n; ++x) {
            const double v = image.GetRowPointer(y)[x];
            sum += v;
            squares += v * v;
            ++count;
        }
    const double mean = sum / count;
    // Population deviation computed as the mean of the squares minus the square of the mean.
    return std::sqrt(squares / count - mean * mean);
}

} // namespace

TEST(ImageRaster, BicubicReductionAveragesFineDetailAway)
{
    // Black and white stripes one and two pixels wide reduced by 3.125 (6000
    // to 1920, as a camera picture to a screen): grey, not moire.
    for (int stripe : {1, 2}) {
        for (int type : {PixelType::Bgr24, PixelType::Grey8}) {
            CImageBuffer image;
            // 600 to 192 is the same 3.125 ratio as 6000 to 1920, and 48 to 16 reduces the height
            // by 3.
            ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(600, 48), type));
            const int n = image.GetSamplesPerPixel();
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 600; ++x)
                    std::memset(image.GetRowPointer(y) + x * n, (x / stripe) % 2 ? 255 : 0, n);
            ASSERT_TRUE(image.Resize(192, 16, CImageBuffer::kBicubic));
            EXPECT_LT(SampleDeviation(image), 5.0) << "stripes of " << stripe << ", type " << type;
            // The centre pixel of row 8 must lie within 6 of mid grey, the average of black and
            // white.
            EXPECT_NEAR(image.GetRowPointer(8)[96 * n], 127, 6);
        }
    }
    // An even picture stays exactly as it was, 16-bit samples included, and a
    // reduction along one axis only enlarges along the other.
    CImageBuffer deep;
    ASSERT_TRUE(deep.Create(CImageBuffer::kHeap, CSize(50, 3), PixelType::Bgr48));
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 150; ++i) {
            // Each 16-bit sample is 0x1234, little-endian, across the 50 * 3 samples of a row.
            deep.GetRowPointer(y)[i * 2] = 0x34;
            deep.GetRowPointer(y)[i * 2 + 1] = 0x12;
        }
    // The width shrinks from 50 to 7 while the height grows from 3 to 9, so both directions run
    // over a flat input.
    ASSERT_TRUE(deep.Resize(7, 9, CImageBuffer::kBicubic));
    for (int y = 0; y < 9; ++y)
        for (int i = 0; i < 21; ++i) {
            // A flat picture must stay exactly flat, so the kernel weights add up to one without
            // rounding drift, also for 16-bit samples.
            EXPECT_EQ(deep.GetRowPointer(y)[i * 2], 0x34);
            EXPECT_EQ(deep.GetRowPointer(y)[i * 2 + 1], 0x12);
        }
}

TEST(ImageRaster, FilterWindowMatchesTheWholeTarget)
{
    // A window of the target is made exactly as the same pixels of the whole.
    std::vector<uint8_t> pixels(97 * 61 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 29 + i / 291 * 131 + 7) & 0xFF);
    // The fields are the pixels, the row stride in bytes, the width and the height.
    const RasterView src{pixels.data(), 97 * 3, 97, 61};
    for (resample::Kernel kernel : {resample::Kernel::Nearest, resample::Kernel::Linear, resample::Kernel::Cubic}) {
        // One size reduces the 97 x 61 source and the other enlarges it, so each kernel is tested
        // both ways.
        for (CSize full : {CSize(40, 25), CSize(300, 190)}) {
            std::vector<uint8_t> whole(static_cast<size_t>(full.cx) * full.cy * 4);
            // The whole target: a 3-byte source written as 4-byte pixels, with the window starting
            // at (0, 0) of a full.cx x full.cy result.
            resample::Filter(src, 3, 1, kernel, full.cx, full.cy, 0, 0,
                             RasterView{whole.data(), full.cx * 4, full.cx, full.cy}, 4);
            const CRect window(7, 5, 31, 20);
            std::vector<uint8_t> part(static_cast<size_t>(window.Width()) * window.Height() * 4);
            // The same full size with offset (7, 5) and a 24 x 15 view. The filter must place
            // source positions by the full size and the offset, not by the view's own size.
            resample::Filter(src, 3, 1, kernel, full.cx, full.cy, window.left, window.top,
                             RasterView{part.data(), window.Width() * 4, window.Width(), window.Height()}, 4);
            for (int y = 0; y < window.Height(); ++y)
                ASSERT_EQ(std::memcmp(part.data() + y * window.Width() * 4,
                                      whole.data() + ((window.top + y) * full.cx + window.left) * 4, window.Width() * 4),
                          0)
                    << "kernel " << int(kernel) << " row " << y;
            EXPECT_EQ(whole[3], 255); // the fourth byte of each pixel
        }
    }
}

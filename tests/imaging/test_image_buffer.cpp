/*
 * Tests CImageBuffer, a pixel store that can live on the heap, in a mapping or in a temporary
 * file, through its raw file form and the archive form that wraps it. Helpers build patterned
 * buffers and write them into an in-memory file. The tests then compare exact bytes and read the
 * result back into every kind of store. They also damage single fields to check that each reader
 * throws or fails and leaves the buffer empty. The file layout spelled out by the tests is a
 * 64-byte header, a 4-byte palette byte count, the palette, a 4-byte pixel byte count and then the
 * rows as stored.
 */
#include "imaging/image_buffer.h"

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v little-endian into b[at..at+3], lowest byte first, which is how the file's 32-bit
// fields are laid out; 0x42C00000 becomes 00 00 C0 42. The caller must keep at + 4 within b.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every stored byte of the image: the row from the top and the byte in it.
Bytes RowsOf(const CImageBuffer& image, uint64_t bytesPerRow)
{
    // Takes only the first bytesPerRow bytes of each row. Callers pass the pixel bytes to compare
    // pictures while ignoring row padding, or pass the stride to include the padding. A missing
    // row fails the test, but the other rows are still collected.
    Bytes out;
    for (int y = 0; y < image.GetHeight(); ++y) {
        const BYTE* row = image.GetRowPointer(y);
        EXPECT_NE(row, nullptr);
        if (row)
            out.insert(out.end(), row, row + bytesPerRow);
    }
    return out;
}

// A buffer whose byte i of row y (from the top) is y * 40 + i + 1.
void MakePattern(CImageBuffer& image, int kind, CSize size, int type, const RGBQUAD* palette = nullptr)
{
    // Orientation 1, resolutions 72 and 300 and percentage 55 differ from the values the file test
    // sees by default, so the round-trip tests can see each of them come back.
    ASSERT_TRUE(image.Create(kind, size, type, 1, nullptr, palette, 72.0f, 300.0f, 55));
    for (int y = 0; y < size.cy; ++y) {
        BYTE* row = image.GetRowPointer(y);
        ASSERT_NE(row, nullptr);
        // Fills the whole stride, padding included, so the padding bytes are non-zero and values
        // wrap at 256; row 1, byte 1 holds 1 * 40 + 1 + 1 = 42.
        for (uint64_t i = 0; i < image.GetStride(); ++i)
            row[i] = static_cast<BYTE>(y * 40 + i + 1);
    }
}

Bytes Written(const CImageBuffer& image)
{
    // A failed write fails the calling test, but the bytes written so far are still returned.
    CMemFile file;
    EXPECT_TRUE(image.WriteFile(file));
    return file.Data();
}

// The file of a 2 x 2 8-bit paletted picture: header, 1024 palette bytes,
// 8 pixel bytes.
Bytes PalettedFile()
{
    // A full 256-entry palette with distinct entries, so a palette byte that is lost or misplaced
    // shows up as a changed file.
    RGBQUAD palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    CImageBuffer image;
    // At 8 bits, 2 pixels take 2 bytes per row, padded to 4, which gives the 8 pixel bytes.
    MakePattern(image, CImageBuffer::kHeap, CSize(2, 2), PixelType::Palette8, palette);
    return Written(image);
}

} // namespace

TEST(ImageBuffer, StrideFollowsTypeWidthAndPacking)
{
    struct Row {
        int type, width;
        bool packed;
        uint64_t stride;
    };
    // Without packing, a row is rounded up to a multiple of 4 bytes; with packing it is the pixel
    // bits rounded up to whole bytes. At 24 bits and width 3, 9 bytes become 12. At 1 bit and
    // width 10, 10 bits take 2 bytes packed and 4 unpacked. At 3 bits and width 5, 15 bits take 2
    // bytes.
    const Row rows[] = {
        {PixelType::Bgr24, 3, false, 12},
        {PixelType::Palette1, 10, true, 2}, // ten 1-bit pixels need two bytes
        {PixelType::Palette1, 10, false, 4},
        {PixelType::Palette3, 5, true, 2},
        {PixelType::Bgr555, 3, false, 8}, // 15 bits are laid out as 16
        {PixelType::Bgr555, 3, true, 6},
        {PixelType::Bgr48, 1, false, 8},
        {PixelType::Cmyk32, 2, true, 8},
    };
    for (const Row& r : rows) {
        CImageBuffer image;
        ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(r.width, 2), r.type, 1, nullptr, nullptr, 96, 96, 100,
                                 r.packed))
            << r.type;
        EXPECT_EQ(image.GetStride(), r.stride) << r.type << " " << r.width << " " << r.packed;
        EXPECT_TRUE(image.IsValid());
    }
}

TEST(ImageBuffer, CreateRefusesWhatItCannotHold)
{
    struct Row {
        int type, width, height;
    };
    // Each row must be refused: types 0, 21 and Word16, a zero width, a negative height, and a
    // 48-bit picture of 0x7FFFFFFF squared pixels.
    const Row rows[] = {
        {0, 4, 4}, {PixelType::Word16, 4, 4}, {21, 4, 4}, {PixelType::Bgr24, 0, 4},
        {PixelType::Bgr24, 4, -1}, {PixelType::Bgr48, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Row& r : rows) {
        CImageBuffer image;
        EXPECT_FALSE(image.Create(CImageBuffer::kHeap, CSize(r.width, r.height), r.type)) << r.type;
        // A refused Create leaves the buffer as if it had never been created: invalid, with stride
        // 0 and no rows.
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.GetStride(), 0u);
        EXPECT_EQ(image.GetRowPointer(0), nullptr);
    }
}

TEST(ImageBuffer, RawFileOf3x2At24BitsByteForByte)
{
    // Stored order: the bottom row first.
    const Bytes bits = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    CImageBuffer image;
    // With orientation 1 the supplied bytes are in stored order, bottom row first. The top row,
    // row 0, is therefore the second stored row, and its first byte is 1.
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(3, 2), PixelType::Bgr24, 1, bits.data()));
    EXPECT_EQ(image.GetRowPointer(0)[0], 1);

    // The expected file, field by field. The signature and its NUL fill the first 22 bytes, with
    // zeros up to 32. Then come version 1 at 32, the Bgr24 type code 11 at 36, orientation 1 at
    // 40, and resolution 96 at 44 and 48. Width 3 and height 2 sit at 52 and 56, and percentage
    // 100 at 60. A palette byte count of 0 at 64 is followed by a pixel byte count of 24, two
    // padded rows of 12, at 68.
    Bytes expected(72, 0);
    std::memcpy(expected.data(), "KelmarTrivon RawImage", 22);
    Put32(expected, 32, 1);
    Put32(expected, 36, 11);
    Put32(expected, 40, 1);
    Put32(expected, 44, 0x42C00000); // 96.0f
    Put32(expected, 48, 0x42C00000);
    Put32(expected, 52, 3);
    Put32(expected, 56, 2);
    Put32(expected, 60, 100);
    Put32(expected, 64, 0);
    Put32(expected, 68, 24);
    // The rows follow exactly as supplied, zero padding included.
    expected.insert(expected.end(), bits.begin(), bits.end());
    const Bytes written = Written(image);
    EXPECT_EQ(written, expected);

    CMemFile file(written);
    CImageBuffer back;
    // ReadFile reports a refused file by throwing CUserException, as the bad-file test expects, so
    // the checks after it run only on success.
    back.ReadFile(file, CImageBuffer::kHeap, false);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back.GetOrientation(), 1);
    // The file's 24 pixel bytes over 2 rows give a stride of 12 again, and orientation 1 comes
    // back from the header.
    EXPECT_EQ(back.GetStride(), 12u);
    EXPECT_EQ(RowsOf(back, 12), RowsOf(image, 12));
}

TEST(ImageBuffer, EveryStoreRoundTripsThroughTheFile)
{
    RGBQUAD palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{BYTE(i * 16), BYTE(i), BYTE(200 - i), 0};
    // Writes from each kind of store and reads into each kind, 9 pairs in all. The file must not
    // depend on where the pixels lived, and the reader must use the kind it is asked for.
    for (int kind : {CImageBuffer::kHeap, CImageBuffer::kMapping, CImageBuffer::kTempFile}) {
        CImageBuffer image;
        MakePattern(image, kind, CSize(7, 5), PixelType::Palette4, palette);
        const Bytes file = Written(image);

        for (int into : {CImageBuffer::kHeap, CImageBuffer::kMapping, CImageBuffer::kTempFile}) {
            CMemFile in(file);
            CImageBuffer back;
            back.ReadFile(in, into, false);
            ASSERT_TRUE(back.IsValid()) << kind << " " << into;
            EXPECT_EQ(back.GetStorageKind(), into);
            // Palette4 at width 7 is 28 bits, so the first 4 bytes of each row hold every pixel.
            EXPECT_EQ(RowsOf(back, 4), RowsOf(image, 4)) << kind << " " << into;
            RGBQUAD entries[16];
            // The palette, both resolutions and the percentage set by MakePattern must all survive
            // the round trip.
            ASSERT_EQ(back.GetPalette(entries, 16), 16);
            EXPECT_EQ(entries[5], palette[5]);
            float x, y;
            back.GetResolution(&x, &y);
            EXPECT_EQ(x, 72.0f);
            EXPECT_EQ(y, 300.0f);
            EXPECT_EQ(back.GetPercentage(), 55);
        }
    }
}

TEST(ImageBuffer, ReaderRefusesBadFiles)
{
    const Bytes good = PalettedFile();
    // 64 header bytes, the palette byte count, 256 four-byte entries, the pixel byte count and 8
    // pixel bytes make 1104 bytes.
    ASSERT_EQ(good.size(), 64 + 4 + 1024 + 4 + 8u);
    // Offset of the pixel byte count, just past the palette.
    const size_t countAt = 64 + 4 + 1024;
    struct Row {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Each row damages one copy of the good file in one way. The damage is a truncation, a wrong
    // signature byte, a refused header field, or a palette count that is not a multiple of 4, too
    // small or past the end. It can also be a pixel count that does not match width, height and
    // stride: 2 rows of 4 bytes give 8, and a height of 3 would need 12.
    const Row rows[] = {
        {"short header", [](Bytes& b) { b.resize(63); }},
        {"signature differs", [](Bytes& b) { b[5] = 'x'; }},
        {"signature without its NUL", [](Bytes& b) { b[21] = '!'; }},
        {"pixel type 0", [](Bytes& b) { Put32(b, 36, 0); }},
        {"pixel type 19", [](Bytes& b) { Put32(b, 36, 19); }},
        {"pixel type 21", [](Bytes& b) { Put32(b, 36, 21); }},
        {"width 0", [](Bytes& b) { Put32(b, 52, 0); }},
        {"negative height", [](Bytes& b) { Put32(b, 56, 0xFFFFFFFF); }},
        {"pixels above the cap", [](Bytes& b) { Put32(b, 52, 0x7FFFFFFF); Put32(b, 56, 0x7FFFFFFF); }},
        {"palette count not whole entries", [](Bytes& b) { Put32(b, 64, 1022); }},
        {"palette too small for the type", [](Bytes& b) { Put32(b, 64, 1020); }},
        {"no palette for a palette type", [](Bytes& b) { Put32(b, 64, 0); }},
        {"palette count beyond the file", [](Bytes& b) { Put32(b, 64, 0xFFFFFFF0); }},
        {"palette cut short", [](Bytes& b) { b.resize(600); }},
        {"pixel count missing", [countAt](Bytes& b) { b.resize(countAt + 2); }},
        {"pixel count one more", [countAt](Bytes& b) { Put32(b, countAt, 9); }},
        {"pixel count one less", [countAt](Bytes& b) { Put32(b, countAt, 7); }},
        {"pixel count of a larger picture", [countAt](Bytes& b) { Put32(b, countAt, 0x7FFFFFF0); }},
        {"pixels cut short", [](Bytes& b) { b.pop_back(); }},
        {"taller than its pixels", [](Bytes& b) { Put32(b, 56, 3); }},
    };
    for (const Row& r : rows) {
        Bytes bytes = good;
        r.damage(bytes);
        // Heap and mapping stores must refuse in the same way: throw CUserException and keep no
        // picture, not even a width.
        for (int kind : {CImageBuffer::kHeap, CImageBuffer::kMapping}) {
            CMemFile file(bytes);
            CImageBuffer image;
            EXPECT_THROW(image.ReadFile(file, kind, false), CUserException) << r.what;
            EXPECT_FALSE(image.IsValid()) << r.what;
            EXPECT_EQ(image.GetWidth(), 0) << r.what;
        }
    }
}

TEST(ImageBuffer, ReaderAcceptsFreeBytesAndEitherRowLayout)
{
    Bytes bytes = PalettedFile();
    // Byte 25 lies between the signature's NUL at 21 and the version at 32, so the reader must
    // ignore it.
    bytes[25] = 'q';       // after the signature's NUL
    Put32(bytes, 32, 7);   // the version is not examined
    CMemFile file(bytes);
    CImageBuffer image;
    image.ReadFile(file, CImageBuffer::kHeap, false);
    EXPECT_TRUE(image.IsValid());

    // Packed rows (9 bytes for three 24-bit pixels) read into padded rows of 12.
    CImageBuffer packed;
    // Packed 24-bit rows of 3 pixels are 9 bytes with no padding, so the file holds 18 pixel
    // bytes. The reader must spread them into its own 12-byte rows and zero the 3 bytes after each
    // row.
    ASSERT_TRUE(packed.Create(CImageBuffer::kHeap, CSize(3, 2), PixelType::Bgr24, 1, nullptr, nullptr, 96, 96,
                              100, true));
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i)
            packed.GetRowPointer(y)[i] = static_cast<BYTE>(y * 10 + i);
    CMemFile packedFile(Written(packed));
    CImageBuffer padded;
    padded.ReadFile(packedFile, CImageBuffer::kTempFile, false);
    ASSERT_TRUE(padded.IsValid());
    EXPECT_EQ(padded.GetStride(), 12u);
    EXPECT_EQ(RowsOf(padded, 9), RowsOf(packed, 9));
    EXPECT_EQ(padded.GetRowPointer(1)[11], 0);
}

TEST(ImageBuffer, LoadFileFromDisk)
{
    qrtest::TempDir dir;
    qrtest::WriteBytes(dir / "good.raw", PalettedFile());
    Bytes bad = PalettedFile();
    // Breaks the first signature byte, so this file must be refused.
    bad[0] = 'k';
    qrtest::WriteBytes(dir / "bad.raw", bad);

    CImageBuffer image;
    // LoadFile reports a refused file or a missing path by returning false rather than throwing.
    EXPECT_TRUE(image.LoadFile(CImageBuffer::kMapping, (dir / "good.raw").string(), false));
    // The pattern value 42 set by MakePattern for row 1, byte 1.
    EXPECT_EQ(image.GetRowPointer(1)[1], 42);
    EXPECT_FALSE(image.LoadFile(CImageBuffer::kMapping, (dir / "bad.raw").string(), false));
    // A failed load leaves the buffer empty, even though it held the good picture just before.
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.LoadFile(CImageBuffer::kHeap, (dir / "missing.raw").string(), false));
}

TEST(ImageBuffer, ArchiveFormRoundTripsAndRefusesBadCounts)
{
    CImageBuffer image;
    MakePattern(image, CImageBuffer::kHeap, CSize(3, 2), PixelType::Rgb24);
    CMemFile stored;
    {
        CArchive ar(&stored, CArchive::store);
        // The archive form is a 4-byte byte count followed by the raw file. The empty buffer
        // stores only a count of 0, which the size check below accounts for.
        ASSERT_TRUE(image.Serialize(ar));
        CImageBuffer empty;
        ASSERT_TRUE(empty.Serialize(ar));
    }
    const Bytes bytes = stored.Data();
    const Bytes file = Written(image);
    ASSERT_EQ(bytes.size(), 4 + file.size() + 4);
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 4 + file.size()), file);

    {
        CMemFile in(bytes);
        CArchive ar(&in, CArchive::load);
        CImageBuffer back;
        ASSERT_TRUE(back.Serialize(ar));
        // The picture loaded from the archive lands in a mapping, even though it was written from
        // the heap.
        EXPECT_EQ(back.GetStorageKind(), CImageBuffer::kMapping);
        EXPECT_EQ(RowsOf(back, 9), RowsOf(image, 9));
        // The empty buffer's count of 0 leaves the buffer empty.
        EXPECT_FALSE(back.Serialize(ar));
        EXPECT_FALSE(back.IsValid());
    }

    struct Row {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // The 3 x 2 Rgb24 file is 64 + 4 + 4 + 24 = 96 bytes, so a count of 90 ends inside it. A count
    // of 0x7FFFFFFF runs past the archive. A broken byte at offset 4 is the first signature byte,
    // so the file itself is refused.
    const Row rows[] = {
        {"negative count", [](Bytes& b) { Put32(b, 0, 0xFFFFFFFF); }},
        {"count beyond the archive", [](Bytes& b) { Put32(b, 0, 0x7FFFFFFF); }},
        {"short count", [](Bytes& b) { b.resize(3); }},
        {"refused picture", [](Bytes& b) { b[4] = 'x'; }},
        {"picture longer than its count", [](Bytes& b) { Put32(b, 0, 90); }},
    };
    for (const Row& r : rows) {
        Bytes damaged = bytes;
        r.damage(damaged);
        CMemFile in(damaged);
        CArchive ar(&in, CArchive::load);
        CImageBuffer back;
        // Each load starts from a valid 1 x 1 picture, so a failed load must also drop what the
        // buffer held.
        MakePattern(back, CImageBuffer::kHeap, CSize(1, 1), PixelType::Grey8);
        EXPECT_FALSE(back.Serialize(ar)) << r.what;
        EXPECT_FALSE(back.IsValid()) << r.what;
    }
}

TEST(ImageBuffer, CopyKeepsPaletteResolutionAndBits)
{
    RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    CImageBuffer image;
    // Orientation 0 with 1-bit pixels in a temp-file store; at width 12 the pixels take the first
    // 2 bytes of each row.
    ASSERT_TRUE(image.Create(CImageBuffer::kTempFile, CSize(12, 2), PixelType::Palette1, 0, nullptr, palette, 150.0f,
                             150.0f, 80));
    // Row 0: 1010 1100 0011 ..., row 1: all set.
    image.GetRowPointer(0)[0] = 0xAC;
    image.GetRowPointer(0)[1] = 0x30;
    std::memset(image.GetRowPointer(1), 0xFF, 2);

    // The copy constructor must keep the store kind, orientation, palette, resolution, percentage
    // and pixels.
    CImageBuffer copy(image);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetStorageKind(), CImageBuffer::kTempFile);
    EXPECT_EQ(copy.GetOrientation(), 0);
    RGBQUAD entries[2];
    ASSERT_EQ(copy.GetPalette(entries, 2), 2);
    EXPECT_EQ(entries[1], palette[1]);
    float x, y;
    copy.GetResolution(&x, &y);
    EXPECT_EQ(x, 150.0f);
    EXPECT_EQ(copy.GetPercentage(), 80);
    EXPECT_EQ(copy.GetRowPointer(0)[0], 0xAC);

    // A rectangle starting inside a byte: columns 3..8 of row 0 are 011000.
    CImageBuffer part;
    // CRect's right edge is exclusive, so columns 3 to 9 give a width of 6. Row 0 reads 1010 1100
    // 0011, so columns 3 to 8 are 0,1,1,0,0,0. They must move to the top of the copy's first byte
    // as 0110 00xx, and masking off the 2 unused bits gives 0x60.
    ASSERT_TRUE(part.CopyRect(image, CRect(3, 0, 9, 1)));
    EXPECT_EQ(part.GetWidth(), 6);
    EXPECT_EQ(part.GetRowPointer(0)[0] & 0xFC, 0x60);
    // A rectangle reaching outside is clipped to the picture.
    ASSERT_TRUE(part.CopyRect(image, CRect(10, 1, 40, 9)));
    // Clipped to the 12 x 2 picture, columns 10..40 and rows 1..9 leave only columns 10 and 11 of
    // row 1.
    EXPECT_EQ(part.GetSize(), CSize(2, 1));
    // A rectangle lying wholly outside the picture leaves nothing to copy, so CopyRect fails.
    EXPECT_FALSE(part.CopyRect(image, CRect(20, 0, 30, 1)));
}

// A buffer made to be overwritten (a decode, a copy) is written pixel for
// pixel; the bytes past each row's pixels must still be zeros, as they are in
// a cleared one, or files written from it would differ from run to run.
TEST(ImageBuffer, OverwrittenBuffersKeepZerosPastEachRow)
{
    const int types[] = {PixelType::Bgr24, PixelType::Grey8};
    for (int type : types)
        for (int kind : {CImageBuffer::kHeap, CImageBuffer::kMapping}) {
            CImageBuffer image;
            MakePattern(image, kind, CSize(5, 3), type);
            // Only the pixels of the pattern are kept; the rest of each row cleared.
            const uint64_t pixelBytes = (5ull * image.GetBitsPerPixel() + 7) / 8;
            for (int y = 0; y < 3; ++y)
                std::memset(image.GetRowPointer(y) + pixelBytes, 0, image.GetStride() - pixelBytes);
            CImageBuffer copy;
            // CopyRect writes the copy's pixels, but the copy's padding must still come out zero
            // to match the source's whole stride.
            ASSERT_TRUE(copy.CopyRect(image, CRect(0, 0, 5, 3))) << type;
            EXPECT_EQ(RowsOf(copy, copy.GetStride()), RowsOf(image, image.GetStride())) << type << " " << kind;
            CImageBuffer fresh;
            // CreateForOverwrite leaves the pixels to the caller, who writes only pixelBytes of
            // each row, so the padding must already be zero.
            ASSERT_TRUE(fresh.CreateForOverwrite(kind, CSize(5, 3), type));
            for (int y = 0; y < 3; ++y)
                std::memcpy(fresh.GetRowPointer(y), image.GetRowPointer(y), pixelBytes);
            EXPECT_EQ(RowsOf(fresh, fresh.GetStride()), RowsOf(image, image.GetStride())) << type << " " << kind;
        }
}

TEST(ImageBuffer, TakeOverMovesEveryStore)
{
    for (int kind : {CImageBuffer::kHeap, CImageBuffer::kMapping, CImageBuffer::kTempFile}) {
        CImageBuffer from, to;
        MakePattern(from, kind, CSize(5, 3), PixelType::Bgr24);
        const Bytes rows = RowsOf(from, 15);
        MakePattern(to, CImageBuffer::kHeap, CSize(1, 1), PixelType::Grey8);
        // TakeOver moves the store from `from` into `to` and drops the 1 x 1 picture `to` held.
        to.TakeOver(from);
        EXPECT_FALSE(from.IsValid());
        ASSERT_TRUE(to.IsValid()) << kind;
        EXPECT_EQ(to.GetStorageKind(), kind);
        EXPECT_EQ(RowsOf(to, 15), rows) << kind;
        // The bits pointer is checked only for heap and mapping stores.
        if (kind != CImageBuffer::kTempFile) {
            EXPECT_NE(to.GetBits(), nullptr);
        }
    }
}

// Recreated, a buffer keeps the heap block or mapping it holds when that has
// room (one picture after another in the same memory), cleared, or with only
// the bytes past each row's pixels cleared when the caller writes the pixels;
// a store without room, or of another kind, is made afresh.
TEST(ImageBuffer, RecreateKeepsAStoreWithRoom)
{
    for (int kind : {CImageBuffer::kHeap, CImageBuffer::kMapping}) {
        SCOPED_TRACE(kind);
        CImageBuffer image;
        // At 24 bits, 40 pixels make 120-byte rows, so 30 rows take 3600 bytes in all.
        ASSERT_TRUE(image.Create(kind, CSize(40, 30), PixelType::Bgr24));
        ASSERT_TRUE(image.Fill(7));
        const BYTE* memory = image.GetBits();
        // 33 x 20 needs 100-byte rows (99 bytes rounded up), 2000 bytes in all. That fits in 3600,
        // so the same memory is kept. With the last argument false, every byte is cleared, so the
        // 7s written by Fill are gone.
        ASSERT_TRUE(image.Recreate(kind, CSize(33, 20), PixelType::Bgr24, 0, nullptr, 72.0f, 72.0f, 80, false));
        EXPECT_EQ(image.GetBits(), memory);
        EXPECT_EQ(image.GetSize(), CSize(33, 20));
        EXPECT_EQ(image.GetOrientation(), 0);
        EXPECT_EQ(image.GetPercentage(), 80);
        EXPECT_EQ(RowsOf(image, image.GetStride()), Bytes(image.GetImageBytes(), 0));

        ASSERT_TRUE(image.Fill(7));
        // With the last argument true, the pixels are left to the caller. Only the byte after each
        // row's 99 pixel bytes must be zero.
        ASSERT_TRUE(image.Recreate(kind, CSize(33, 20), PixelType::Bgr24, 1, nullptr, 96.0f, 96.0f, 100, true));
        EXPECT_EQ(image.GetBits(), memory);
        for (int y = 0; y < 20; ++y) {
            const BYTE* row = image.GetRowPointer(y);
            EXPECT_EQ(Bytes(row + 99, row + image.GetStride()), Bytes(image.GetStride() - 99, 0)) << y;
        }

        // With a palette of its own.
        const RGBQUAD grey[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
        // 8 x 8 at 1 bit needs 4-byte rows, 32 bytes in all, so this still fits in the same store,
        // now with a 2-entry palette.
        ASSERT_TRUE(image.Recreate(kind, CSize(8, 8), PixelType::Palette1, 1, grey, 96.0f, 96.0f, 100, false));
        EXPECT_EQ(image.GetBits(), memory);
        RGBQUAD got[2] = {};
        ASSERT_EQ(image.GetPalette(got, 2), 2);
        EXPECT_EQ(std::memcmp(got, grey, sizeof grey), 0);

        // Larger than the store, or of the other kind: a new one.
        ASSERT_TRUE(image.Recreate(kind, CSize(80, 60), PixelType::Bgr24, 1, nullptr, 96.0f, 96.0f, 100, false));
        EXPECT_TRUE(image.IsValid());
        EXPECT_EQ(RowsOf(image, image.GetStride()), Bytes(image.GetImageBytes(), 0));
        const int other = kind == CImageBuffer::kHeap ? CImageBuffer::kMapping : CImageBuffer::kHeap;
        ASSERT_TRUE(image.Recreate(other, CSize(8, 8), PixelType::Bgr24, 1, nullptr, 96.0f, 96.0f, 100, true));
        EXPECT_EQ(image.GetStorageKind(), other);
    }
}

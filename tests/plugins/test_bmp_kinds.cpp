// BMP files of the kinds other programs open (both OS/2 forms, every header
// length, masks with alpha, run-length data with skips, files cut short)
// open through the importer host with the pixels those programs show.
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "support/test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Byte strings built by insert, inlined at -O3.
QR_GCC_IGNORE_VECTOR_GROWTH_BEGIN
namespace {

using Colour = std::array<int, 3>;

// Palette entry i of the files below.
Colour Entry(int i) { return {(i * 40) & 0xFF, (255 - i * 30) & 0xFF, (i * 7) & 0xFF}; }

// A BMP put together from its parts: the file header, an info header of
// headerSize bytes (its fields as far as it reaches: the OS/2 forms keep
// fewer), the masks (inside headers of 52 bytes and more, else behind the
// 40-byte one), tableEntries colours, and the rows or runs as stored.
struct BmpParts {
    uint32_t headerSize = 40;
    int32_t width = 2;
    int32_t height = 2;  // negative: top down
    uint16_t planes = 1;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
    std::vector<uint32_t> masks;  // red, green, blue (, alpha)
    int tableEntries = 0;
    std::vector<uint8_t> data;
    uint32_t cutBy = 0;  // bytes missing at the end
};

std::vector<uint8_t> BmpBytes(const BmpParts& p)
{
    std::vector<uint8_t> info(p.headerSize, 0);
    auto put = [&](size_t at, uint32_t v, size_t size) {
        for (size_t i = 0; i < size && at + i < info.size(); ++i)
            info[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, p.headerSize, 4);
    if (p.headerSize == 12) {
        put(4, uint32_t(p.width), 2), put(6, uint32_t(p.height), 2), put(8, p.planes, 2), put(10, p.bits, 2);
    } else {
        put(4, uint32_t(p.width), 4), put(8, uint32_t(p.height), 4), put(12, p.planes, 2), put(14, p.bits, 2);
        put(16, p.compression, 4), put(20, p.sizeImage, 4), put(32, p.clrUsed, 4);
        for (size_t i = 0; i < p.masks.size(); ++i)
            if (p.headerSize > 40)
                put(40 + 4 * i, p.masks[i], 4);
            else
                info.insert(info.end(), {uint8_t(p.masks[i]), uint8_t(p.masks[i] >> 8), uint8_t(p.masks[i] >> 16),
                                         uint8_t(p.masks[i] >> 24)});
    }
    for (int i = 0; i < p.tableEntries; ++i) {
        const Colour c = Entry(i);
        info.insert(info.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
        if (p.headerSize != 12)
            info.push_back(0);
    }
    const uint32_t offBits = uint32_t(14 + info.size());
    std::vector<uint8_t> f{'B', 'M'};
    const uint32_t size = offBits + uint32_t(p.data.size());
    for (uint32_t v : {size, 0u, offBits})
        f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    f.insert(f.end(), info.begin(), info.end());
    f.insert(f.end(), p.data.begin(), p.data.end());
    f.resize(f.size() - p.cutBy);
    return f;
}

// The picture the host makes of bytes, as colours row by row from the top.
std::vector<Colour> Decode(const std::vector<uint8_t>& bytes, int& width, int& height)
{
    qrtest::TempDir dir;
    const std::string path = (dir / "kind.bmp").string();
    qrtest::WriteBytes(path, bytes);
    CImageImporter host(std::string(QR_BIN_DIR) + "/Importer/*.gim");
    CImageBuffer picture;
    try {
        host.DecodeToBuffer(path, picture, nullptr, nullptr, -1);
    } catch (...) {
        return {};
    }
    if (!picture.ConvertToBitsPerPixel(24))
        return {};
    width = picture.GetWidth(), height = picture.GetHeight();
    const bool bgr = picture.GetPixelType() != PixelType::Rgb24;
    std::vector<Colour> out;
    for (int y = 0; y < height; ++y) {
        const BYTE* row = picture.GetRowPointer(y);
        for (int x = 0; x < width; ++x) {
            const BYTE* p = row + 3 * x;
            out.push_back(bgr ? Colour{p[2], p[1], p[0]} : Colour{p[0], p[1], p[2]});
        }
    }
    return out;
}

// Expected pictures of palette indices, row by row from the top.
std::vector<Colour> Indices(std::initializer_list<int> indices)
{
    std::vector<Colour> out;
    for (int i : indices)
        out.push_back(Entry(i));
    return out;
}

} // namespace
QR_GCC_IGNORE_END

TEST(BmpKinds, OtherProgramsPicturesOpenWithTheirPixels)
{
    // 2 x 2 at 8 bits, rows padded to 4 bytes, bottom row first.
    const std::vector<uint8_t> rows8{2, 3, 0, 0, 0, 1, 0, 0};
    const std::vector<Colour> picture8 = Indices({0, 1, 2, 3});

    BmpParts os2Short;  // the first OS/2 form, a table of only the colours used
    os2Short.headerSize = 12, os2Short.tableEntries = 4, os2Short.data = rows8;
    BmpParts os2v2Short;  // the second OS/2 form cut to 16 bytes: a full table
    os2v2Short.headerSize = 16, os2v2Short.tableEntries = 256, os2v2Short.data = rows8;
    BmpParts os2v2;  // the second OS/2 form's whole 64 bytes
    os2v2.headerSize = 64, os2v2.clrUsed = 4, os2v2.tableEntries = 4, os2v2.data = rows8;
    BmpParts fewerColours;  // 256 colours said, 4 written: the offset says where the rows begin
    fewerColours.tableEntries = 4, fewerColours.data = rows8;
    BmpParts planes;  // a planes field that is not 1
    planes.planes = 0, planes.tableEntries = 4, planes.data = rows8;

    // 16-bit 5-6-5 with its masks inside a 52-byte header: red, then green.
    BmpParts v2Masks;
    v2Masks.headerSize = 52, v2Masks.width = 2, v2Masks.height = 1, v2Masks.bits = 16, v2Masks.compression = 3;
    v2Masks.masks = {0xF800, 0x07E0, 0x001F}, v2Masks.data = {0x00, 0xF8, 0xE0, 0x07};
    // 32-bit with alpha, over white: opaque red, blue at half, a black that is not there.
    BmpParts v3Alpha;
    v3Alpha.headerSize = 56, v3Alpha.width = 3, v3Alpha.height = 1, v3Alpha.bits = 32, v3Alpha.compression = 3;
    v3Alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    v3Alpha.data = {0, 0, 255, 255, 255, 0, 0, 128, 0, 0, 0, 0};
    const std::vector<Colour> alphaPicture{{255, 0, 0}, {127, 127, 255}, {255, 255, 255}};
    BmpParts v5Alpha = v3Alpha;
    v5Alpha.headerSize = 124;

    // Run-length data: a delta over a pixel and an early end of the line
    // leave index 0; the data end before the top row.
    BmpParts rle8;
    rle8.width = 4, rle8.height = 3, rle8.compression = 1, rle8.clrUsed = 8, rle8.tableEntries = 8;
    rle8.data = {1, 5, 0, 2, 1, 0, 2, 6, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    BmpParts rle8TopDown = rle8;  // the same runs stored top row first
    rle8TopDown.height = -3;
    // RLE4 whose header promises more data than the file holds.
    BmpParts rle4Cut;
    rle4Cut.width = 4, rle4Cut.height = 2, rle4Cut.bits = 4, rle4Cut.compression = 2, rle4Cut.tableEntries = 16;
    rle4Cut.data = {4, 0x12, 0, 0, 2, 0x34}, rle4Cut.sizeImage = 40;
    // 24-bit rows cut in the top row: what is there, the rest black.
    BmpParts cut24;
    cut24.width = 2, cut24.height = 2, cut24.bits = 24;
    cut24.data = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0}, cut24.cutBy = 5;

    struct Row {
        const char* what;
        BmpParts parts;
        int width, height;
        std::vector<Colour> expect;
    };
    const Row rows[] = {
        {"OS/2 1.x with fewer colours than its depth", os2Short, 2, 2, picture8},
        {"OS/2 2.x header of 16 bytes", os2v2Short, 2, 2, picture8},
        {"OS/2 2.x header of 64 bytes", os2v2, 2, 2, picture8},
        {"fewer colours written than said", fewerColours, 2, 2, picture8},
        {"planes other than 1", planes, 2, 2, picture8},
        {"masks in a 52-byte header", v2Masks, 2, 1, {{255, 0, 0}, {0, 255, 0}}},
        {"alpha mask in a 56-byte header", v3Alpha, 3, 1, alphaPicture},
        {"alpha mask in a 124-byte header", v5Alpha, 3, 1, alphaPicture},
        {"RLE8 with a delta, an early end of line and of the data", rle8, 4, 3,
         Indices({0, 0, 0, 0, 1, 2, 3, 0, 5, 0, 6, 6})},
        {"RLE8 stored top down", rle8TopDown, 4, 3, Indices({5, 0, 6, 6, 1, 2, 3, 0, 0, 0, 0, 0})},
        {"RLE4 cut short", rle4Cut, 4, 2, Indices({3, 4, 0, 0, 1, 2, 1, 2})},
        {"24-bit rows cut short", cut24, 2, 2, {{90, 80, 70}, {0, 0, 0}, {30, 20, 10}, {60, 50, 40}}},
    };
    for (const Row& r : rows) {
        int width = 0, height = 0;
        const std::vector<Colour> got = Decode(BmpBytes(r.parts), width, height);
        if (got.empty()) {
            ADD_FAILURE() << r.what << ": refused";
            continue;
        }
        EXPECT_EQ(width, r.width) << r.what;
        EXPECT_EQ(height, r.height) << r.what;
        EXPECT_EQ(got, r.expect) << r.what;
    }
}

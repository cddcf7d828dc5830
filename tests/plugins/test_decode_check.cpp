// Every picture under a folder a maintainer names (scripts/check-decode
// FOLDER), decoded whole by the program's own importers as the viewer takes
// it: one line a file with the load's code and size, and its pixels as a
// PPM for the script to hold against reference decoders. Without a folder
// named, nothing is checked. Beside it, codings that reference decoders
// read and this program's libraries did not.
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "support/test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(DecodeCheck, AFolderAMaintainerNames)
{
    const char* named = std::getenv("QR_DECODE_CHECK_DIR");
    const char* out = std::getenv("QR_DECODE_CHECK_OUT");
    if (!named || !*named || !out || !*out)
        GTEST_SKIP() << "no folder named";
    const fs::path folder(named), results(out);
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        static const std::vector<std::string> kinds = {".jpg", ".jpeg", ".jpe", ".png", ".gif",
                                                       ".bmp", ".tif", ".tiff"};
        if (e.is_regular_file() && std::find(kinds.begin(), kinds.end(), ext) != kinds.end())
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::ofstream list(results / "decoded.tsv");
    const std::string importers = std::string(QR_BIN_DIR) + "/Importer/*.gim";
    for (size_t i = 0; i < files.size(); ++i) {
        // A folder takes as long as it holds: each picture is given the time a test is.
        qrtest::StartStuckClock();
        CImageImporter host(importers);
        CImageBuffer picture;
        int code = 0;
        try {
            host.DecodeToBuffer(files[i].string(), picture, nullptr, nullptr, -1);
        } catch (int c) {
            code = c;
        } catch (...) {
            code = host.ResultCode() ? host.ResultCode() : kLoadOtherError;
        }
        const std::string ppm = std::to_string(i) + ".ppm";
        if (code == 0 && !picture.ConvertToBitsPerPixel(24))
            code = 1; // decoded, but not made true colour
        list << fs::relative(files[i], folder).string() << '\t' << code << '\t' << picture.GetWidth() << '\t'
             << picture.GetHeight() << '\t' << (code == 0 ? ppm : "-") << '\n';
        if (code != 0)
            continue;
        std::ofstream image(results / ppm, std::ios::binary);
        image << "P6\n" << picture.GetWidth() << ' ' << picture.GetHeight() << "\n255\n";
        const bool bgr = picture.GetPixelType() != PixelType::Rgb24;
        std::vector<char> row(3 * static_cast<size_t>(picture.GetWidth()));
        for (int y = 0; y < picture.GetHeight(); ++y) {
            const BYTE* in = picture.GetRowPointer(y);
            for (size_t x = 0; x < row.size(); x += 3) {
                row[x] = static_cast<char>(in[x + (bgr ? 2 : 0)]);
                row[x + 1] = static_cast<char>(in[x + 1]);
                row[x + 2] = static_cast<char>(in[x + (bgr ? 0 : 2)]);
            }
            image.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
    }
    std::printf("DECODED %zu files\n", files.size());
}

// Byte strings built by insert, inlined at -O3.
QR_GCC_IGNORE_VECTOR_GROWTH_BEGIN
namespace {

// A GIF of w x h whose picture's codes start at codeSize + 1 bits and name
// one pixel each, index (x + y) % 4 of a four-colour table, with no clear
// code: the decoder's table fills (4096 entries) and the codes go on at 12
// bits, as encoders write them.
std::vector<uint8_t> GifFillingItsCodeTable(uint16_t w, uint16_t h, int codeSize)
{
    std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                             0x81, 0, 0}; // a table of four colours
    gif.insert(gif.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0,
                           uint8_t(codeSize)});
    std::vector<uint8_t> data;
    uint32_t bits = 0, held = 0;
    const int clear = 1 << codeSize;
    int width = codeSize + 1, next = clear + 2;
    auto put = [&](uint32_t code) {
        bits |= code << held;
        for (held += uint32_t(width); held >= 8; held -= 8, bits >>= 8)
            data.push_back(uint8_t(bits));
    };
    for (uint32_t i = 0; i < uint32_t(w) * h; ++i) {
        put((i % w + i / w) % 4);
        // The decoder makes an entry for every code after the first.
        if (i > 0 && next < 4096 && ++next == (1 << width) && width < 12)
            ++width;
    }
    put(uint32_t(clear + 1));
    if (held)
        data.push_back(uint8_t(bits));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        gif.push_back(uint8_t(n));
        gif.insert(gif.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

} // namespace
QR_GCC_IGNORE_END

// Codes that fill the table without a clear code, starting at 3 bits and at
// the widest start other decoders take (12 bits), give the picture's pixels.
TEST(GifCodes, ATableFilledWithoutAClearGivesThePicturesPixels)
{
    qrtest::TempDir dir;
    const uint16_t w = 100, h = 100;
    for (int codeSize : {2, 8, 11}) {
        const std::string path = (dir / ("codes" + std::to_string(codeSize) + ".gif")).string();
        qrtest::WriteBytes(path, GifFillingItsCodeTable(w, h, codeSize));
        CImageImporter host(std::string(QR_BIN_DIR) + "/Importer/*.gim");
        CImageBuffer picture;
        ASSERT_NO_THROW(host.DecodeToBuffer(path, picture, nullptr, nullptr, -1)) << codeSize;
        ASSERT_EQ(picture.GetSize(), CSize(w, h));
        const RGBQUAD* palette = picture.GetPaletteEntries();
        for (int y : {0, 41, 99})
            for (int x : {0, 57, 99}) {
                const RGBQUAD c = palette[picture.GetRowPointer(y)[x]];
                const uint8_t want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                const int i = (x + y) % 4;
                EXPECT_EQ(std::vector<int>({c.rgbRed, c.rgbGreen, c.rgbBlue}),
                          std::vector<int>({want[i][0], want[i][1], want[i][2]}))
                    << codeSize << " at " << x << ", " << y;
            }
    }
}

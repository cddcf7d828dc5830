// A small TIFF as the program's TIFF writer makes it, for the targets that
// hand it a picture's Exif block.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzztiff {

// One grey pixel in an Intel-order TIFF: header, a directory of eight entries, the pixel.
inline std::vector<uint8_t> WrittenFile()
{
    std::vector<uint8_t> f{'I', 'I', 42, 0, 8, 0, 0, 0};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 sees a copy past the end in its own vector insertion that cannot happen.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    auto put16 = [&](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)}); };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    const uint32_t entries = 8, pixel = 8 + 2 + 12 * entries + 4;
    const uint32_t tags[][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                                {262, 3, 1}, {273, 4, pixel}, {278, 3, 1}, {279, 4, 1}};
    put16(entries);
    for (const auto& t : tags) {
        put16(t[0]);
        put16(t[1]);
        put32(1);
        if (t[1] == 3) {
            put16(t[2]);
            put16(0);
        } else {
            put32(t[2]);
        }
    }
    put32(0);
    f.push_back(0x80);
    return f;
}

} // namespace fuzztiff

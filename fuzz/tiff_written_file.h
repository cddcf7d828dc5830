// A small TIFF as the program's TIFF writer makes it, for the targets that
// hand it a picture's Exif block.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzztiff {

// One grey pixel in an Intel-order TIFF: header, a directory of eight
// entries (nine with the camera's make, which the writer copies from the
// source and which tells the maker of a note without a header), the pixel.
inline std::vector<uint8_t> WrittenFile(const std::string& make = {})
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
    const uint32_t makeBytes = make.empty() ? 0 : uint32_t(make.size() + 1);
    const uint32_t entries = make.empty() ? 8 : 9, behind = 8 + 2 + 12 * entries + 4;
    const uint32_t makeAt = behind, pixel = behind + (makeBytes > 4 ? makeBytes : 0);
    std::vector<std::array<uint32_t, 3>> tags = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                                                 {262, 3, 1}, {273, 4, pixel}, {278, 3, 1}, {279, 4, 1}};
    if (!make.empty())
        tags.insert(tags.begin() + 5, {271, 2, makeAt});
    put16(entries);
    for (const auto& t : tags) {
        put16(t[0]);
        put16(t[1]);
        if (t[1] == 2) {
            put32(makeBytes);
            std::vector<uint8_t> text(make.begin(), make.end());
            text.resize(std::max<size_t>(makeBytes, 4), 0);
            if (makeBytes <= 4)
                f.insert(f.end(), text.begin(), text.begin() + 4);
            else
                put32(t[2]);
            continue;
        }
        put32(1);
        if (t[1] == 3) {
            put16(t[2]);
            put16(0);
        } else {
            put32(t[2]);
        }
    }
    put32(0);
    if (makeBytes > 4) {
        f.insert(f.end(), make.begin(), make.end());
        f.push_back(0);
    }
    f.push_back(0x80);
    return f;
}

} // namespace fuzztiff

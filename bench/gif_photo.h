#pragma once

// A photograph as a GIF file, as a program that writes GIF reduces one: a
// 3-3-2 palette of 256 colours. For the benchmarks that compare thumbnails.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gif_lib.h>

namespace qrbench {

// rows: width x height pixels, red, green and blue, top row first.
inline bool WriteGif332(const std::filesystem::path& path, const std::vector<uint8_t>& rows, int width, int height)
{
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif)
        return false;
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = GifColorType{GifByteType((i >> 5) * 255 / 7), GifByteType(((i >> 2) & 7) * 255 / 7),
                                  GifByteType((i & 3) * 255 / 3)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(static_cast<size_t>(width), 0);
    for (int y = 0; y < height && ok; ++y) {
        const uint8_t* p = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int x = 0; x < width; ++x, p += 3)
            line[static_cast<size_t>(x)] = GifPixelType((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
        ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &err) != GIF_ERROR && ok;
}

} // namespace qrbench

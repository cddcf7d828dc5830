// Importer plug-in for GIF files: the first picture, as 8-bit palette rows
// (type 8) on the logical screen, interlaced pictures put in order. A
// transparent colour is laid over white, as PNG alpha is: its palette entry
// becomes white and the screen around the picture takes it too. A picture
// wanted in a rectangle much smaller than itself (a thumbnail) is reduced as
// it is read, a line at a time, in colour.
#include "imaging/decode_limits.h"
#include "platform/regular_file.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/reduced_picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace {

struct File {
    GifFileType* gif = nullptr;
    ~File()
    {
        int err = 0;
        if (gif)
            DGifCloseFile(gif, &err);
    }
};

constexpr int kMaxSide = 65535;

uint16_t Run(const char* path, const void* options, QrRawImageInfo* infoOut, const qrplugin::ImportTarget* target,
             QrProgressProc progress, uintptr_t callbackUser)
{
    int err = 0;
    File f;
    const int fd = OpenRegularFileToRead(path);
    const int64_t fileBytes = fd >= 0 ? qrplugin::FileLength(fd) : -1;
    if (fd < 0 || !(f.gif = DGifOpenFileHandle(fd, &err))) // which closes fd when it fails
        return QR_PLUGIN_FAILED;
    const int width = f.gif->SWidth;
    const int height = f.gif->SHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || fileBytes < 0)
        return QR_PLUGIN_FAILED;
    // Up to the first picture, skipping extensions and counting their bytes,
    // which hold no pixels (a comment may pad a file to any size); the last
    // graphic control block before it says which colour is transparent.
    uint64_t extensionBytes = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    GifRecordType type;
    do {
        if (DGifGetRecordType(f.gif, &type) == GIF_ERROR)
            return QR_PLUGIN_FAILED;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(f.gif, &code, &ext) == GIF_ERROR)
                return QR_PLUGIN_FAILED;
            extensionBytes += 3; // introducer, label, terminator
            GraphicsControlBlock gcb;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
            while (ext) {
                extensionBytes += 1 + uint64_t(ext[0]);
                if (DGifGetExtensionNext(f.gif, &ext) == GIF_ERROR)
                    return QR_PLUGIN_FAILED;
            }
        }
    } while (type != IMAGE_DESC_RECORD_TYPE && type != TERMINATE_RECORD_TYPE);
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(f.gif) == GIF_ERROR)
        return QR_PLUGIN_FAILED;
    const GifImageDesc& d = f.gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : f.gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0)
        return QR_PLUGIN_FAILED;
    // The screen is held whole, an index a pixel, and the picture decoded
    // onto it: both are refused from the header when the bytes left for the
    // picture's data could never fill them (the sides are at most 65535, no
    // product wraps).
    const uint64_t dataBytes = uint64_t(fileBytes) - std::min(uint64_t(fileBytes), extensionBytes);
    if (!CodedBytesCanHold(dataBytes, uint64_t(width) * uint64_t(height), kLzwBestRatio) ||
        !CodedBytesCanHold(dataBytes, uint64_t(d.Width) * uint64_t(d.Height), kLzwBestRatio))
        return QR_PLUGIN_TOO_LARGE;
    const uint32_t factor = qrplugin::ReductionFor(width, height, static_cast<const QrDecodeRect*>(options));
    qrplugin::ReducedPicture reduced(factor > 1 ? width : 0, factor > 1 ? height : 0, 3, factor);
    const int outWidth = factor > 1 ? static_cast<int>(reduced.Width()) : width;
    const int outHeight = factor > 1 ? static_cast<int>(reduced.Height()) : height;
    if (infoOut) {
        infoOut->pixelType = factor > 1 ? 11 : 8;
        infoOut->orientation = 1;
        infoOut->width = outWidth;
        infoOut->height = outHeight;
        infoOut->xResolution = infoOut->yResolution = 96.0f;
        infoOut->bitsFactor1 = 8;
        infoOut->bitsFactor2 = factor > 1 ? 3 : 1;
        return QR_PLUGIN_OK;
    }
    if (!target || !target->Accepts(outWidth, outHeight, factor > 1 ? 24 : 8, factor > 1 ? 0 : 256))
        return QR_PLUGIN_FAILED;
    uint8_t palette[256 * 4];
    std::memset(palette, 0, sizeof palette);
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        palette[4 * i] = map->Colors[i].Blue;
        palette[4 * i + 1] = map->Colors[i].Green;
        palette[4 * i + 2] = map->Colors[i].Red;
    }
    const bool hasTransparency = transparent >= 0 && transparent < 256;
    if (hasTransparency)
        std::memset(palette + 4 * transparent, 255, 3);
    // The screen starts in the background colour, or see-through where the
    // picture has a transparent colour.
    const uint8_t background = static_cast<uint8_t>(hasTransparency ? transparent : f.gif->SBackGroundColor);
    if (factor > 1) {
        reduced.SetGround(palette + 4 * background);
    } else {
        std::memcpy(target->Palette(), palette, sizeof palette);
        for (int y = 0; y < height; ++y)
            std::memset(target->Row(y), background, static_cast<size_t>(width));
    }

    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    std::vector<uint8_t> colours(factor > 1 ? 3 * static_cast<size_t>(d.Width) : 0);
    // Row order of the four interlace passes.
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    std::vector<int> order;
    if (d.Interlace) {
        for (int p = 0; p < 4; ++p)
            for (int y = kStart[p]; y < d.Height; y += kStep[p])
                order.push_back(y);
    } else {
        for (int y = 0; y < d.Height; ++y)
            order.push_back(y);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        if (qrplugin::ShouldStop(progress, static_cast<int32_t>(i), d.Height, callbackUser))
            return QR_PLUGIN_CANCELLED;
        if (DGifGetLine(f.gif, line.data(), d.Width) == GIF_ERROR)
            return QR_PLUGIN_FAILED;
        const int y = d.Top + order[i];
        if (y < 0 || y >= height)
            continue;
        if (factor > 1) {
            for (int x = 0; x < d.Width; ++x) {
                const uint8_t* entry = palette + 4 * line[static_cast<size_t>(x)];
                std::memcpy(&colours[3 * static_cast<size_t>(x)], entry, 3);
            }
            reduced.Add(y, d.Left, 1, static_cast<uint32_t>(d.Width), colours.data());
            continue;
        }
        uint8_t* out = target->Row(y);
        for (int x = 0; x < d.Width; ++x) {
            const int sx = d.Left + x;
            if (sx >= 0 && sx < width)
                out[sx] = line[static_cast<size_t>(x)];
        }
    }
    for (uint32_t y = 0; factor > 1 && y < reduced.Height(); ++y)
        reduced.Mean(y, target->Row(y));
    qrplugin::ShouldStop(progress, d.Height, d.Height, callbackUser);
    return QR_PLUGIN_OK;
}

} // namespace

QR_IMPORTER_ENTRY_POINTS("GIF", Run, ".GIF")

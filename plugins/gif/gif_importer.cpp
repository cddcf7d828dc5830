// Importer plug-in for GIF files: the first picture, as 8-bit palette rows
// (type 8) on the logical screen, interlaced pictures put in order. A
// transparent colour is laid over white, as PNG alpha is: its palette entry
// becomes white and the screen around the picture takes it too. A picture
// wanted in a rectangle much smaller than itself (a thumbnail) is reduced as
// it is read, a line at a time, in colour.
#include "imaging/decode_limits.h"
#include "plugins/common/coded_data.h"
#include "platform/regular_file.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/reduced_picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

// The LZW codes of one picture, read from its data sub-blocks and decoded
// here: giflib refuses codes whose first width is past 9 bits, which
// encoders write to fill the code table (4096 entries) quickly, and other
// decoders read; a full table takes no more entries until a clear code, the
// codes going on at 12 bits.

// A picture's descriptor as the file has it.
struct Picture {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> colours; // its own table, red-green-blue; empty: the screen's
    int codeSize = 0;
    uint64_t codesAt = 0; // the first of its data sub-blocks
};

// The picture whose descriptor starts at offset (its 0x2C); a width of 0
// when it cannot be read.
Picture ReadPicture(qrplugin::FileWindow& file, uint64_t offset)
{
    Picture p;
    ByteReader r = file.At(offset, 10);
    std::optional<uint8_t> flags;
    std::optional<uint16_t> left, top, width, height;
    if (offset == 0 || !r.Skip(1) || !(left = r.U16()) || !(top = r.U16()) || !(width = r.U16()) ||
        !(height = r.U16()) || !(flags = r.U8()))
        return p;
    uint64_t at = offset + 10;
    if (*flags & 0x80) {
        const uint32_t bytes = 3u << ((*flags & 7) + 1);
        ByteReader table = file.At(at, bytes);
        const std::optional<std::span<const uint8_t>> colours = table.Take(bytes);
        if (!colours)
            return p;
        p.colours.assign(colours->begin(), colours->end());
        at += bytes;
    }
    const std::optional<uint8_t> codeSize = file.At(at, 1).U8();
    if (!codeSize)
        return p;
    p.left = *left, p.top = *top, p.width = *width, p.height = *height;
    p.interlaced = (*flags & 0x40) != 0;
    p.codeSize = *codeSize;
    p.codesAt = at + 1;
    return p;
}

class LzwDecoder {
public:
    LzwDecoder(qrplugin::FileWindow& file, uint64_t codesAt, int minimum)
        : m_file(file), m_offset(codesAt), m_minimum(minimum)
    {
    }

    // Fills line with the next width indices; false when the codes are
    // broken or end before them.
    bool Line(GifPixelType* line, int width)
    {
        for (int x = 0; x < width;) {
            if (m_pending == 0 && !Expand())
                return false;
            while (m_pending > 0 && x < width)
                line[x++] = m_stack[--m_pending];
        }
        return true;
    }

private:
    static constexpr int kMaxBits = 12;
    static constexpr int kTableSize = 1 << kMaxBits;

    bool Start()
    {
        if (m_minimum < 1 || m_minimum > kMaxBits - 1)
            return false;
        m_clear = 1 << m_minimum;
        Reset();
        for (int i = 0; i < m_clear; ++i) {
            m_prefix[i] = -1;
            m_suffix[i] = static_cast<uint8_t>(i);
        }
        m_started = true;
        return true;
    }

    // The next byte of the sub-blocks, or -1 after the last.
    int Byte()
    {
        if (m_left == 0) {
            const std::optional<uint8_t> size = m_file.At(m_offset, 1).U8();
            if (!size || *size == 0)
                return -1;
            ++m_offset;
            m_left = *size;
        }
        const std::optional<uint8_t> byte = m_file.At(m_offset, 1).U8();
        if (!byte)
            return -1;
        ++m_offset;
        --m_left;
        return *byte;
    }

    void Reset()
    {
        m_bits = m_minimum + 1;
        m_next = m_clear + 2;
        m_old = -1;
    }

    // The next code of m_bits bits, or -1 when the data end.
    int Code()
    {
        while (m_held < m_bits) {
            const int byte = Byte();
            if (byte < 0)
                return -1;
            m_buffer |= uint32_t(byte) << m_held;
            m_held += 8;
        }
        const int code = static_cast<int>(m_buffer & ((1u << m_bits) - 1));
        m_buffer >>= m_bits;
        m_held -= m_bits;
        return code;
    }

    // Puts the indices of the next code's string on the stack, last first.
    bool Expand()
    {
        if (!m_started && !Start())
            return false;
        for (;;) {
            const int code = Code();
            if (code < 0 || code == m_clear + 1)
                return false;
            if (code == m_clear) {
                Reset();
                continue;
            }
            if (m_old < 0) {
                if (code >= m_clear)
                    return false;
                m_stack[m_pending++] = m_suffix[code];
                m_first = m_suffix[code];
                m_old = code;
                return true;
            }
            if (code > m_next || (code == m_next && m_next >= kTableSize))
                return false;
            int walk = code;
            if (code == m_next) { // the string just being made: the last one and its own first index
                m_stack[m_pending++] = m_first;
                walk = m_old;
            }
            while (walk >= m_clear) {
                m_stack[m_pending++] = m_suffix[walk];
                walk = m_prefix[walk];
            }
            m_stack[m_pending++] = m_suffix[walk];
            m_first = m_suffix[walk];
            // A full table takes no more entries until a clear code.
            if (m_next < kTableSize) {
                m_prefix[m_next] = static_cast<int16_t>(m_old);
                m_suffix[m_next] = m_first;
                if (++m_next == (1 << m_bits) && m_bits < kMaxBits)
                    ++m_bits;
            }
            m_old = code;
            return true;
        }
    }

    qrplugin::FileWindow& m_file;
    uint64_t m_offset;
    uint32_t m_left = 0;
    uint32_t m_buffer = 0;
    int m_held = 0;
    bool m_started = false;
    int m_minimum, m_clear = 0, m_bits = 0, m_next = 0, m_old = -1;
    uint8_t m_first = 0;
    int16_t m_prefix[kTableSize] = {};
    uint8_t m_suffix[kTableSize] = {};
    // The longest string is the table's length.
    uint8_t m_stack[kTableSize + 1] = {};
    int m_pending = 0;
};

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
    // Up to the first picture, skipping extensions; the last graphic control
    // block before it says which colour is transparent.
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
            GraphicsControlBlock gcb;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
            while (ext) {
                if (DGifGetExtensionNext(f.gif, &ext) == GIF_ERROR)
                    return QR_PLUGIN_FAILED;
            }
        }
    } while (type != IMAGE_DESC_RECORD_TYPE && type != TERMINATE_RECORD_TYPE);
    if (type != IMAGE_DESC_RECORD_TYPE)
        return QR_PLUGIN_FAILED;
    // The picture's codes, in its image blocks, must make its pixels, and the
    // pictures' codes must be able to cover the screen the first is shown on
    // (which is held whole, an index a pixel): refused from the header when
    // they could not at LZW's best, whatever else pads the file (the sides
    // are at most 65535, no product wraps).
    const uint64_t screenPixels = uint64_t(width) * uint64_t(height);
    const qrplugin::GifDataBytes data =
        qrplugin::CountGifDataBytes(fd, uint64_t(fileBytes), (screenPixels - 1) / kLzwBestRatio + 1);
    // The picture's descriptor, colour table and codes are read here, from
    // where the walk found them: giflib refuses codes that start wider than
    // 9 bits, which other decoders read.
    qrplugin::FileWindow file(fd, uint64_t(fileBytes));
    const Picture d = ReadPicture(file, data.firstPictureAt);
    if (d.width <= 0 || d.height <= 0 || (d.colours.empty() && !f.gif->SColorMap))
        return QR_PLUGIN_FAILED;
    if (!CodedBytesCanHold(data.firstPicture, uint64_t(d.width) * uint64_t(d.height), kLzwBestRatio) ||
        !CodedBytesCanHold(data.pictures, screenPixels, kLzwBestRatio))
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
    if (!d.colours.empty()) {
        for (size_t i = 0; i < d.colours.size() / 3 && i < 256; ++i) {
            palette[4 * i] = d.colours[3 * i + 2];
            palette[4 * i + 1] = d.colours[3 * i + 1];
            palette[4 * i + 2] = d.colours[3 * i];
        }
    } else {
        const ColorMapObject* map = f.gif->SColorMap;
        for (int i = 0; i < map->ColorCount && i < 256; ++i) {
            palette[4 * i] = map->Colors[i].Blue;
            palette[4 * i + 1] = map->Colors[i].Green;
            palette[4 * i + 2] = map->Colors[i].Red;
        }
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

    std::vector<GifPixelType> line(static_cast<size_t>(d.width));
    auto codes = std::make_unique<LzwDecoder>(file, d.codesAt, d.codeSize);
    std::vector<uint8_t> colours(factor > 1 ? 3 * static_cast<size_t>(d.width) : 0);
    // Row order of the four interlace passes.
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    std::vector<int> order;
    if (d.interlaced) {
        for (int p = 0; p < 4; ++p)
            for (int y = kStart[p]; y < d.height; y += kStep[p])
                order.push_back(y);
    } else {
        for (int y = 0; y < d.height; ++y)
            order.push_back(y);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        if (qrplugin::ShouldStop(progress, static_cast<int32_t>(i), d.height, callbackUser))
            return QR_PLUGIN_CANCELLED;
        if (!codes->Line(line.data(), d.width))
            return QR_PLUGIN_FAILED;
        const int y = d.top + order[i];
        if (y < 0 || y >= height)
            continue;
        if (factor > 1) {
            for (int x = 0; x < d.width; ++x) {
                const uint8_t* entry = palette + 4 * line[static_cast<size_t>(x)];
                std::memcpy(&colours[3 * static_cast<size_t>(x)], entry, 3);
            }
            reduced.Add(y, d.left, 1, static_cast<uint32_t>(d.width), colours.data());
            continue;
        }
        uint8_t* out = target->Row(y);
        for (int x = 0; x < d.width; ++x) {
            const int sx = d.left + x;
            if (sx >= 0 && sx < width)
                out[sx] = line[static_cast<size_t>(x)];
        }
    }
    for (uint32_t y = 0; factor > 1 && y < reduced.Height(); ++y)
        reduced.Mean(y, target->Row(y));
    qrplugin::ShouldStop(progress, d.height, d.height, callbackUser);
    return QR_PLUGIN_OK;
}

} // namespace

QR_IMPORTER_ENTRY_POINTS("GIF", Run, ".GIF")

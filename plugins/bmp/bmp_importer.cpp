// Importer plug-in for BMP files, through the program's own BMP reader:
// 1-, 4- and 8-bit pictures stay paletted, everything else becomes 24-bit
// blue-green-red (an alpha mask's transparency laid over white). The rows,
// run-length ones too, are read from the file as the decode takes them,
// into the host's rows where they have its layout; a picture wanted in a
// rectangle much smaller than itself (a thumbnail) is reduced as it is read,
// in colour.
#include "imaging/dib_bitmap.h"
#include "imaging/dib_pixels.h"
#include "imaging/dib_rle.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/reduced_picture.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

bool IsPaletted(int depth) { return depth == 1 || depth == 4 || depth == 8; }

// The rows as the file stores them, one at a time: read as they are, or
// expanded from runs. A file cut short gives its rows as far as they go and
// blank ones after them.
class StoredRows {
public:
    StoredRows(CFile& file, const DibLayout& layout) : m_file(file), m_rowBytes(layout.rowBytes)
    {
        const BITMAPINFOHEADER& h = layout.header;
        m_used = (static_cast<uint64_t>(h.biWidth) * h.biBitCount + 7) / 8;
        if (h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8)
            m_runs.emplace(file, layout.dataBytes, h.biBitCount, h.biWidth, h.biHeight);
    }
    // The used bytes of the next row into out (the padding behind them is skipped).
    void Next(BYTE* out)
    {
        if (m_runs) {
            m_runs->NextRow(out);
            return;
        }
        const size_t got = m_cut ? 0 : m_file.Read(out, m_used);
        if (got < m_used) {
            m_cut = true;
            std::memset(out + got, 0, m_used - got);
        } else if (m_rowBytes > m_used) {
            m_file.Seek(static_cast<int64_t>(m_rowBytes - m_used), CFile::current);
        }
    }

private:
    CFile& m_file;
    uint64_t m_rowBytes, m_used = 0;
    std::optional<CDibRunLengthRows> m_runs;
    bool m_cut = false;
};

uint16_t Decode(CFile& file, const DibLayout& layout, uint32_t factor, const qrplugin::ImportTarget* target,
                QrProgressProc progress, uintptr_t callbackUser)
{
    const BITMAPINFOHEADER& h = layout.header;
    const int width = h.biWidth, height = h.biHeight, depth = h.biBitCount;
    const bool paletted = IsPaletted(depth) && factor == 1;
    qrplugin::ReducedPicture reduced(factor > 1 ? width : 0, factor > 1 ? height : 0, 3, factor);
    const int outWidth = factor > 1 ? static_cast<int>(reduced.Width()) : width;
    const int outHeight = factor > 1 ? static_cast<int>(reduced.Height()) : height;
    const int entries = paletted ? qrplugin::PaletteEntries(depth) : 0;
    if (!target || !target->Accepts(outWidth, outHeight, paletted ? depth : 24, entries))
        return QR_PLUGIN_FAILED;
    if (paletted) {
        uint8_t* palette = target->Palette();
        std::memset(palette, 0, static_cast<size_t>(entries) * 4);
        for (size_t i = 0; i < layout.palette.size() && static_cast<int>(i) < entries; ++i) {
            palette[4 * i] = layout.palette[i].rgbBlue;
            palette[4 * i + 1] = layout.palette[i].rgbGreen;
            palette[4 * i + 2] = layout.palette[i].rgbRed;
        }
    }
    StoredRows rows(file, layout);
    // Rows the host takes as they are stored go straight into its buffer.
    const bool direct = factor == 1 && (paletted || depth == 24);
    std::vector<BYTE> row(direct ? 0 : layout.rowBytes);
    std::vector<BYTE> colours(factor > 1 && depth != 24 ? 3 * static_cast<size_t>(width) : 0);
    for (int i = 0; i < height; ++i) {
        if (qrplugin::ShouldStop(progress, i, height, callbackUser))
            return QR_PLUGIN_CANCELLED;
        // File row i is the picture's row from the bottom (or the top).
        const int stored = layout.topDown ? height - 1 - i : i;
        if (direct) {
            rows.Next(target->StoredRow(stored));
            continue;
        }
        rows.Next(row.data());
        uint8_t* out = factor > 1 ? (depth == 24 ? nullptr : colours.data()) : target->StoredRow(stored);
        if (out)
            dib::RowToBgr(layout, row.data(), out);
        if (factor > 1)
            reduced.Add(height - 1 - stored, 0, 1, static_cast<uint32_t>(width), out ? out : row.data());
    }
    for (uint32_t y = 0; factor > 1 && y < reduced.Height(); ++y)
        reduced.Mean(y, target->Row(y));
    return QR_PLUGIN_OK;
}

uint16_t Run(const char* path, const void* options, QrRawImageInfo* info, const qrplugin::ImportTarget* target,
             QrProgressProc progress, uintptr_t callbackUser)
{
    try {
        CFile file(path, CFile::modeRead);
        DibLayout layout;
        bool tooLarge = false;
        if (!CDibBitmap::ReadLayout(file, layout, &tooLarge))
            return tooLarge ? QR_PLUGIN_TOO_LARGE : QR_PLUGIN_FAILED;
        const BITMAPINFOHEADER& h = layout.header;
        const uint32_t factor =
            qrplugin::ReductionFor(h.biWidth, h.biHeight, static_cast<const QrDecodeRect*>(options));
        if (!info)
            return Decode(file, layout, factor, target, progress, callbackUser);
        const int depth = h.biBitCount;
        const bool paletted = IsPaletted(depth) && factor == 1;
        const qrplugin::ReducedPicture reduced(factor > 1 ? h.biWidth : 0, factor > 1 ? h.biHeight : 0, 3, factor);
        info->pixelType = paletted ? depth : 11;
        info->orientation = 1;
        info->width = factor > 1 ? static_cast<int32_t>(reduced.Width()) : h.biWidth;
        info->height = factor > 1 ? static_cast<int32_t>(reduced.Height()) : h.biHeight;
        info->xResolution = h.biXPelsPerMeter > 0 ? h.biXPelsPerMeter * 0.0254f : 96.0f;
        info->yResolution = h.biYPelsPerMeter > 0 ? h.biYPelsPerMeter * 0.0254f : 96.0f;
        info->bitsFactor1 = paletted ? depth : 8;
        info->bitsFactor2 = paletted ? 1 : 3;
        return QR_PLUGIN_OK;
    } catch (const CException&) {
        return QR_PLUGIN_FAILED;
    }
}

} // namespace

QR_IMPORTER_ENTRY_POINTS("BMP", Run, ".BMP", ".DIB")

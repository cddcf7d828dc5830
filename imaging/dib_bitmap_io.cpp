// Reading and writing BMP data: files, packed DIBs and the raw bitmap record.
// Every count and offset in a header is checked in 64 bits against the bytes
// that are really there before anything is allocated.
#include "imaging/dib_bitmap.h"

#include "imaging/decode_limits.h"
#include "imaging/dib_rle.h"
#include "imaging/memory_budget.h"
#include "platform/byte_reader.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/path.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr double kInchesPerMeter = 39.370078740157474;

// The info header of the oldest form (sizes in 16 bits, 3-byte table entries).
constexpr uint32_t kCoreHeaderSize = 12;
// The later info headers: with the masks, with an alpha mask beside them,
// with colour space fields, with a profile.
constexpr uint32_t kInfoV2HeaderSize = 52;
constexpr uint32_t kInfoV3HeaderSize = 56;
constexpr uint32_t kInfoV4HeaderSize = 108;
constexpr uint32_t kInfoV5HeaderSize = 124;
// The second OS/2 form is 64 bytes, or as few of them as its writer kept.
constexpr uint32_t kOs2MinHeaderSize = 16;
constexpr uint32_t kOs2MaxHeaderSize = 64;
// The raw bitmap record in front of its rows.
constexpr size_t kBitmapRecordSize = 24;
// The most the headers and the colour table kept take: the largest info
// header, three masks and a full table of 256 entries.
constexpr uint64_t kMaxBmpHeadBytes = 124 + 12 + 256 * 4;
void Put16(BYTE* p, uint32_t v) { p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8); }
void Put32(BYTE* p, uint32_t v)
{
    p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16); p[3] = static_cast<BYTE>(v >> 24);
}

bool ReadExact(CFile& file, void* buffer, size_t count)
{
    return file.Read(buffer, count) == count;
}

} // namespace

bool CDibBitmap::LoadFromFile(const std::string& path, bool force)
{
    m_tooLarge = false;
    if (!force) {
        std::string ext = DottedExtensionOf(path);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".bmp")
            return false;
    }
    try {
        CFile file(path, CFile::modeRead);
        return Read(file);
    } catch (const CException&) {
        DeleteObject();
        return false;
    }
}

bool CDibBitmap::Read(CFile& file)
{
    const bool ok = ReadAny(file, nullptr);
    if (!ok)
        DeleteObject();
    return ok;
}

bool CDibBitmap::ReadHeader(CFile& file, BITMAPINFOHEADER& header, bool* tooLarge)
{
    DibLayout layout;
    const bool ok = ReadLayout(file, layout, tooLarge);
    if (ok)
        header = layout.header;
    return ok;
}

bool CDibBitmap::ReadLayout(CFile& file, DibLayout& layout, bool* tooLarge)
{
    CDibBitmap unused;
    const bool ok = unused.ReadAny(file, &layout);
    if (tooLarge)
        *tooLarge = unused.m_tooLarge;
    return ok;
}

bool CDibBitmap::ReadAny(CFile& file, DibLayout* layoutOnly)
{
    m_tooLarge = false;
    try {
        const uint64_t start = file.GetPosition();
        BYTE fileHeader[kBitmapFileHeaderSize];
        const size_t got = file.Read(fileHeader, sizeof fileHeader);
        if (got >= 2 && fileHeader[0] == 'B' && fileHeader[1] == 'M') {
            ByteReader header(std::span<const BYTE>(fileHeader, got));
            const std::optional<uint32_t> offBits = header.SeekTo(10) ? header.U32() : std::nullopt;
            return offBits && ReadBmpStream(file, true, start, *offBits, layoutOnly);
        }
        return ReadBitmapRecord(file, start, layoutOnly);
    } catch (const CException&) {
        return false;
    }
}

bool CDibBitmap::ReadFromGlobal(const std::vector<uint8_t>& packed)
{
    bool ok = false;
    if (!packed.empty()) {
        CMemFile file(packed.data(), packed.size());
        try {
            ok = ReadBmpStream(file, false, 0, 0);
        } catch (const CException&) {
            ok = false;
        }
    }
    if (!ok)
        DeleteObject();
    return ok;
}

// The info header, colour table and bits, from just behind the file header
// (withFileHeader) or from the start of a packed DIB. The headers and the
// table are read through one ByteReader; the bits go straight into the bitmap.
bool CDibBitmap::ReadBmpStream(CFile& file, bool withFileHeader, uint64_t base, uint32_t offBits,
                               DibLayout* layoutOnly)
{
    const uint64_t at = file.GetPosition();
    const std::vector<uint8_t> head = file.ReadUpTo(kMaxBmpHeadBytes);
    ByteReader r(head);
    const uint32_t headerSize = r.U32().value_or(0);
    const bool core = headerSize == kCoreHeaderSize;
    const bool windows = headerSize == kBitmapInfoHeaderSize || headerSize == kInfoV2HeaderSize ||
                         headerSize == kInfoV3HeaderSize || headerSize == kInfoV4HeaderSize ||
                         headerSize == kInfoV5HeaderSize;
    // The second OS/2 form: any length from its first 16 bytes to 64, the
    // fields it leaves out taken as zero.
    const bool os2 = !windows && headerSize >= kOs2MinHeaderSize && headerSize <= kOs2MaxHeaderSize;
    if (!(core || windows || os2) || !r.Fits(0, headerSize))
        return false;
    const auto u32 = [&](uint64_t offset) { return offset + 4 <= headerSize ? r.U32At(offset).value_or(0) : 0u; };
    const auto u16 = [&](uint64_t offset) { return offset + 2 <= headerSize ? r.U16At(offset).value_or(0) : 0u; };

    BITMAPINFOHEADER h;
    int64_t height = 0;
    if (core) {
        h.biWidth = static_cast<LONG>(u16(4));
        height = u16(6);
        h.biBitCount = static_cast<WORD>(u16(10));
    } else {
        h.biWidth = static_cast<LONG>(u32(4));
        height = static_cast<int32_t>(u32(8));
        h.biBitCount = static_cast<WORD>(u16(14));
        h.biCompression = u32(16);
        h.biSizeImage = u32(20);
        h.biXPelsPerMeter = static_cast<LONG>(u32(24));
        h.biYPelsPerMeter = static_cast<LONG>(u32(28));
        h.biClrUsed = u32(32);
    }
    // The planes field says nothing about the rows (it must be 1, and other
    // readers show a picture whose writer got it wrong): it is not looked at.
    const int bits = h.biBitCount;
    const DWORD compression = h.biCompression;
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (h.biWidth <= 0 || height <= 0 || height > 0x7FFFFFFF)
        return false;
    const bool depthOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!depthOk || (core && (bits == 16 || bits == 32)))
        return false;
    // The second OS/2 form gives 3 and 4 to codings of its own (Huffman,
    // 24-bit runs), not to bit fields: those are refused.
    if (!(compression == BI_RGB || (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4) ||
          (compression == BI_BITFIELDS && !os2 && (bits == 16 || bits == 32))))
        return false;
    h.biHeight = static_cast<LONG>(height);

    // Bit fields: three masks at offset 40, inside the larger headers or just
    // behind the 40-byte one, which the colour table then follows; the
    // headers of 56 bytes and more give an alpha mask beside them.
    DWORD masks[3] = {0, 0, 0};
    DWORD alphaMask = 0;
    uint64_t tableAt = headerSize;
    if (compression == BI_BITFIELDS) {
        r.SeekTo(kBitmapInfoHeaderSize);
        for (DWORD& m : masks)
            m = r.U32().value_or(0);
        if (!r.Ok())
            return false;
        if (headerSize == kBitmapInfoHeaderSize)
            tableAt = r.Position();
        else if (headerSize >= kInfoV3HeaderSize)
            alphaMask = u32(kInfoV2HeaderSize);
    }
    r.SeekTo(tableAt);

    // The colour table: for 8 bits or less biClrUsed entries (all of them when
    // 0), of which those the depth can index are kept: some writers store a
    // fuller table than that. A table given to deeper bitmaps is only a
    // display hint. Entries not kept are skipped, wherever the table ends.
    std::vector<RGBQUAD> palette;
    const uint64_t entrySize = core ? 3 : 4;
    uint64_t tableEntries = h.biClrUsed;
    uint64_t kept = 0;
    if (bits <= 8) {
        const uint32_t full = 1u << bits;
        if (tableEntries == 0)
            tableEntries = full;
        kept = std::min<uint64_t>(tableEntries, full);
        palette.assign(full, RGBQUAD{});
    }
    // At most 2^32 entries: no product wraps.
    const uint64_t tableEnd = at + tableAt + tableEntries * entrySize;
    // The pixel-data offset is honoured wherever it points behind the
    // headers; one inside the table ends it there (writers that store fewer
    // colours than the depth has, as the first OS/2 form allows, let the
    // rows begin behind the colours they wrote: the others stay black). A
    // smaller offset (some writers leave it 0) means the bits follow the
    // table.
    const uint64_t headersEnd = at + tableAt;
    uint64_t bitsAt = tableEnd;
    if (withFileHeader && base + offBits >= headersEnd) {
        if (offBits > file.GetLength() - base)
            return false;
        bitsAt = base + offBits;
    }
    const uint64_t tableStop = std::min(tableEnd, bitsAt);
    // Entries past the depth's (a fuller table, a deeper picture's display
    // hint) are said to be there: the whole table must then be in the file.
    if ((tableEntries > kept ? tableEnd : tableStop) > file.GetLength())
        return false;
    const uint64_t written = std::min<uint64_t>(kept, (tableStop - headersEnd) / entrySize);
    const auto table = r.Take(written * entrySize);
    if (!table)
        return false;
    for (size_t i = 0; i < written; ++i)
        palette[i] = {(*table)[i * entrySize], (*table)[i * entrySize + 1], (*table)[i * entrySize + 2], 0};
    file.Seek(static_cast<int64_t>(bitsAt), CFile::begin);

    const uint64_t stride = DibRowBytes(h.biWidth, bits);
    const uint64_t imageSize = stride * static_cast<uint64_t>(height);
    if (imageSize > PictureMemoryBudget()) {
        m_tooLarge = true;
        return false;
    }
    const bool rle = compression == BI_RLE4 || compression == BI_RLE8;
    // What the file holds of the rows or the runs: a file cut short shows
    // the rows that are there and leaves the rest blank, as long as those
    // bytes could stand for the picture (as runs that end early would). A
    // packed DIB is handed over whole: a short one was not.
    const uint64_t remaining = file.GetRemaining();
    const uint64_t declared = rle ? (h.biSizeImage ? h.biSizeImage : remaining) : imageSize;
    const uint64_t present = std::min(declared, remaining);
    if (present == 0 || (!withFileHeader && present < declared))
        return false;
    if (present < declared || rle) {
        const uint64_t pixels = static_cast<uint64_t>(h.biWidth) * static_cast<uint64_t>(height);
        if (!CodedBytesCanHold(present, pixels, kBmpRlePixelsPerByte)) {
            m_tooLarge = true;
            return false;
        }
    }
    if (layoutOnly) {
        layoutOnly->header = h;
        std::copy(masks, masks + 3, layoutOnly->masks);
        layoutOnly->alphaMask = alphaMask;
        layoutOnly->palette = std::move(palette);
        layoutOnly->topDown = topDown;
        layoutOnly->rowBytes = stride;
        layoutOnly->dataBytes = present;
        return true;
    }

    BITMAPINFOHEADER made = h;
    made.biCompression = compression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB;
    CDibBitmap dib;
    std::copy(masks, masks + 3, dib.m_masks);
    if (!dib.Allocate(made, std::move(palette), true))
        return false;
    // Stored row i is the bitmap's row i from the bottom, or from the top.
    const auto row = [&](int64_t i) {
        return dib.m_bits.get() + static_cast<uint64_t>(topDown ? height - 1 - i : i) * stride;
    };
    if (rle) {
        CDibRunLengthRows runs(file, present, bits, h.biWidth, h.biHeight);
        for (int64_t i = 0; i < height; ++i)
            runs.NextRow(row(i));
    } else {
        for (int64_t i = 0; i < height && file.Read(row(i), stride) == stride; ++i) {
        }
    }
    *this = std::move(dib);
    return true;
}

// The raw form: a 24-byte bitmap record (type, width, height, row bytes,
// planes, bits per pixel, a pointer) and top-down rows of row-bytes each.
bool CDibBitmap::ReadBitmapRecord(CFile& file, uint64_t start, DibLayout* layoutOnly)
{
    file.Seek(static_cast<int64_t>(start), CFile::begin);
    BYTE rec[kBitmapRecordSize];
    if (!ReadExact(file, rec, sizeof rec))
        return false;
    ByteReader r(rec);
    r.Skip(4);  // the type
    const int64_t width = r.I32().value_or(0);
    const int64_t height = r.I32().value_or(0);
    const int64_t widthBytes = r.I32().value_or(0);
    const uint16_t planes = r.U16().value_or(0);
    const uint16_t bitsPixel = r.U16().value_or(0);
    if (width < 1 || height < 1 || widthBytes < 1 || planes != 1)
        return false;
    // Only with the planes known to be one may they take part in arithmetic.
    const uint64_t bits = uint64_t(planes) * bitsPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
    const uint64_t total = static_cast<uint64_t>(widthBytes) * static_cast<uint64_t>(height);
    if (static_cast<uint64_t>(widthBytes) < rowBytes || total > file.GetRemaining())
        return false;
    if (total > PictureMemoryBudget()) {
        m_tooLarge = true;
        return false;
    }
    const int bitCount = static_cast<int>(bits);
    BITMAPINFOHEADER h;
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = static_cast<LONG>(height);
    h.biBitCount = static_cast<WORD>(bitCount);
    h.biXPelsPerMeter = h.biYPelsPerMeter = kPelsPerMeter96;
    std::vector<RGBQUAD> palette;
    if (bitCount <= 8)
        palette.assign(GetStandardPalette(1 << bitCount), GetStandardPalette(1 << bitCount) + (1 << bitCount));
    if (layoutOnly) {
        layoutOnly->header = h;
        layoutOnly->palette = std::move(palette);
        layoutOnly->topDown = true;
        layoutOnly->rowBytes = static_cast<uint64_t>(widthBytes);
        return true;
    }
    std::vector<BYTE> data(total);
    if (!ReadExact(file, data.data(), data.size()))
        return false;
    CDibBitmap dib;
    if (!dib.Allocate(h, std::move(palette), true))
        return false;
    const uint64_t stride = DibRowBytes(width, bitCount);
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(dib.m_bits.get() + static_cast<uint64_t>(height - 1 - y) * stride,
                    data.data() + static_cast<uint64_t>(y) * widthBytes, rowBytes);
    *this = std::move(dib);
    return true;
}

void CDibBitmap::WritePacked(CFile& file, LONG pelsPerMeter) const
{
    BYTE h[kBitmapInfoHeaderSize];
    Put32(h, 40);
    Put32(h + 4, static_cast<uint32_t>(m_header.biWidth));
    Put32(h + 8, static_cast<uint32_t>(m_header.biHeight));
    Put16(h + 12, 1);
    Put16(h + 14, m_header.biBitCount);
    Put32(h + 16, m_header.biCompression);
    Put32(h + 20, static_cast<uint32_t>(GetDibImageSize()));
    Put32(h + 24, static_cast<uint32_t>(pelsPerMeter));
    Put32(h + 28, static_cast<uint32_t>(pelsPerMeter));
    Put32(h + 32, static_cast<uint32_t>(m_palette.size()));
    Put32(h + 36, static_cast<uint32_t>(m_palette.size()));
    file.Write(h, sizeof h);
    if (m_header.biCompression == BI_BITFIELDS) {
        BYTE m[12];
        Put32(m, m_masks[0]), Put32(m + 4, m_masks[1]), Put32(m + 8, m_masks[2]);
        file.Write(m, sizeof m);
    }
    if (!m_palette.empty()) {
        std::vector<BYTE> table(m_palette.size() * 4);
        for (size_t i = 0; i < m_palette.size(); ++i) {
            table[i * 4] = m_palette[i].rgbBlue;
            table[i * 4 + 1] = m_palette[i].rgbGreen;
            table[i * 4 + 2] = m_palette[i].rgbRed;
            table[i * 4 + 3] = 0;
        }
        file.Write(table.data(), table.size());
    }
    file.Write(GetBits(), GetDibImageSize());
}

bool CDibBitmap::Write(CFile& file, float dotsPerInch) const
{
    if (!IsValid())
        return false;
    try {
        // Behind the headers: the colour table, or the three masks of a bit-field bitmap.
        const uint32_t tableBytes =
            static_cast<uint32_t>(m_palette.size() * 4) + (m_header.biCompression == BI_BITFIELDS ? 12 : 0);
        const uint32_t offBits = static_cast<uint32_t>(kBitmapFileHeaderSize + kBitmapInfoHeaderSize) + tableBytes;
        // The file's size fields are 32 bits wide.
        if (GetDibImageSize() + offBits > UINT32_MAX)
            return false;
        BYTE fh[kBitmapFileHeaderSize] = {'B', 'M'};
        Put32(fh + 2, static_cast<uint32_t>(GetDibImageSize()) + offBits);
        Put32(fh + 10, offBits);
        file.Write(fh, sizeof fh);
        WritePacked(file, static_cast<LONG>(dotsPerInch * kInchesPerMeter));
        return true;
    } catch (const CException&) {
        return false;
    }
}

std::vector<uint8_t> CDibBitmap::CopyToGlobal() const
{
    if (!IsValid() || GetDibImageSize() > UINT32_MAX - 1024)
        return {};
    CMemFile file;
    WritePacked(file, kPelsPerMeter96);
    return file.Detach();
}

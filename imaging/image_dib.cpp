// Image buffers as device-independent bitmaps.
#include "imaging/image_buffer.h"

#include "imaging/dib_bitmap.h"
#include "imaging/pixel_rows.h"

#include <algorithm>
#include <vector>

namespace {

// One DIB row of count pixels from a buffer row, starting at column left.
void ConvertRow(int type, int bits, int dibBits, const BYTE* in, uint64_t left, BYTE* out, uint64_t count)
{
    // Types whose bytes differ from the DIB layout are converted here and return; every other type
    // falls through to the plain index copy below.
    switch (type) {
    case PixelType::Grey16:
        for (uint64_t x = 0; x < count; ++x)
            out[x] = in[(left + x) * 2 + 1];
        return;
    case PixelType::Bgr48:
    case PixelType::Rgb48: {
        // Bgr48 keeps its channel order; Rgb48 writes channel k to slot 2 - k, so the output comes
        // out blue first.
        const bool reverse = type == PixelType::Rgb48;
        for (uint64_t x = 0; x < count; ++x)
            for (int k = 0; k < 3; ++k)
                out[x * 3 + (reverse ? 2 - k : k)] = in[(left + x) * 6 + k * 2 + 1];
        return;
    }
    case PixelType::Bgr24Alt:
    case PixelType::Rgb24:
    case PixelType::Rgb24Alt: {
        // Three bytes a pixel, as the type says; the inverted types flip each value.
        const bool reverse = type != PixelType::Bgr24Alt;
        // XOR with 0xFF gives 255 minus the value (0x30 becomes 0xCF); Rgb24 XORs with 0 and is
        // copied unchanged.
        const int invert = type == PixelType::Rgb24 ? 0 : 0xFF;
        for (uint64_t x = 0; x < count; ++x)
            for (int k = 0; k < 3; ++k)
                out[x * 3 + (reverse ? 2 - k : k)] = static_cast<BYTE>(in[(left + x) * 3 + k] ^ invert);
        return;
    }
    case PixelType::Rgb555:
        // Red in the low five bits: exchange it with blue for the DIB.
        for (uint64_t x = 0; x < count; ++x) {
            const BYTE* p = in + (left + x) * 2;
            const unsigned v = p[0] | (p[1] << 8);
            // Bits 0–4 and 10–14 trade places while green (bits 5–9) stays; bit 15 is dropped. For
            // example 0x001F becomes 0x7C00.
            const unsigned swapped = ((v & 0x1F) << 10) | (v & 0x3E0) | ((v >> 10) & 0x1F);
            out[x * 2] = static_cast<BYTE>(swapped);
            out[x * 2 + 1] = static_cast<BYTE>(swapped >> 8);
        }
        return;
    default:
        break;
    }
    // Same depth needs no widening: a straight bit copy starting at column left.
    if (bits == dibBits) {
        pixrow::Copy(out, 0, in, left, count, bits);
        return;
    }
    // 2-, 3-, 5-, 6- and 7-bit indices widen to the DIB's 4 or 8 bits.
    for (uint64_t x = 0; x < count; ++x)
        pixrow::SetBits(out, x, dibBits, pixrow::GetBits(in, left + x, bits));
}

// The DIB's colour table: the palette, or a grey ramp.
std::vector<RGBQUAD> DibColourTable(int pixelType, const RGBQUAD* palette, int count)
{
    // The table is sized by the pixel type, so it may be empty; CreateDibRect then passes null for
    // it.
    std::vector<RGBQUAD> table(static_cast<size_t>(GetDibPaletteSize(pixelType)));
    if (palette) {
        // A negative count copies nothing, and entries past count stay zero.
        std::copy(palette, palette + std::min<size_t>(static_cast<size_t>(std::max(count, 0)), table.size()),
                  table.begin());
    } else {
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    return table;
}

} // namespace

std::unique_ptr<CDibBitmap> CImageBuffer::CreateDibRect(const CRect& rect) const
{
    if (!IsValid())
        return nullptr;
    CRect area;
    // The request is clipped to the buffer; a rectangle that misses it gives no bitmap.
    if (!area.IntersectRect(rect, CRect(0, 0, m_width, m_height)))
        return nullptr;
    const int dibBits = GetPixelTypeInfo(m_pixelType).dibBitCount;
    // A DIB bit count of zero means the type has no DIB form.
    if (dibBits == 0)
        return nullptr;
    const std::vector<RGBQUAD> table = DibColourTable(m_pixelType, m_palette.get(), GetPaletteCount());
    auto dib = std::make_unique<CDibBitmap>();
    if (!dib->CreateDibForOverwrite(area.Size(), dibBits, table.empty() ? nullptr : table.data()))
        return nullptr;
    const uint64_t dibStride = static_cast<uint64_t>(dib->GetStride());
    // 15-bit pixels take 16 bits in the row, so they are read in 16-bit steps.
    const int bits = GetBitsPerPixel() == 15 ? 16 : GetBitsPerPixel();
    for (int y = 0; y < area.Height(); ++y) {
        const BYTE* in = GetRowPointer(area.top + y);
        // One unreadable row abandons the whole bitmap rather than returning it part filled.
        if (!in)
            return nullptr;
        // DIB rows run bottom-up: with a height of 10, area row 0 lands 9 strides into the bits.
        BYTE* out = dib->GetBits() + static_cast<uint64_t>(area.Height() - 1 - y) * dibStride;
        // Clears the row's padding past the pixels, which ConvertRow does not write.
        std::fill(out, out + dibStride, 0);
        ConvertRow(m_pixelType, bits, dibBits, in, static_cast<uint64_t>(area.left), out,
                   static_cast<uint64_t>(area.Width()));
    }
    return dib;
}

std::unique_ptr<CDibBitmap> CImageBuffer::CreateDib() const
{
    return CreateDibRect(CRect(0, 0, m_width, m_height));
}

std::unique_ptr<CDibBitmap> CImageBuffer::ShareAsDib() const
{
    const int dibBits = IsValid() ? GetPixelTypeInfo(m_pixelType).dibBitCount : 0;
    // The owner holds the heap block or mapped view alive for as long as the bitmap shares it.
    std::shared_ptr<const void> owner;
    if (m_storageKind == kHeap)
        owner = m_heap;
    else if (m_storageKind == kMapping)
        owner = m_mapped.ShareWholeView();
    const BYTE* bits = owner ? WholeRange() : nullptr;
    // Sharing needs the storage to be laid out as a DIB already: matching bit depth, bottom-up,
    // unpacked, with DIB row padding; otherwise a converted copy is made.
    if (!bits || dibBits != GetBitsPerPixel() || !IsBottomUp() || m_packed ||
        m_stride != DibRowBytes(m_width, dibBits))
        return CreateDib();
    const std::vector<RGBQUAD> table = DibColourTable(m_pixelType, m_palette.get(), GetPaletteCount());
    auto dib = std::make_unique<CDibBitmap>();
    // If sharing fails, the result still comes back as a copy.
    if (!dib->CreateDibSharing(GetSize(), dibBits, table.empty() ? nullptr : table.data(), std::move(owner), bits))
        return CreateDib();
    return dib;
}

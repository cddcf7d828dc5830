/*
 * Reads and writes single pixels of 1-, 4-, 8-, 16-, 24- and 32-bit bitmaps, addressed by stored
 * row. Reading decodes palette indices through the palette and 16- or 32-bit values through masks,
 * either the bitmap's own or the implied 5-5-5 and 8-8-8 layouts. Writing goes the other way:
 * Encode turns a colour into the nearest palette index or a packed value, and Store places it,
 * keeping the neighbouring bits of shared bytes. RowToBgr also lays pixels with alpha over white,
 * and FillRect converts y counted from the top into stored rows.
 */
#include "imaging/dib_pixels.h"

#include <bit>
#include <cstring>

namespace dib {
namespace {

// The masks a 16- or 32-bit pixel is read with: the bitmap's own, or the
// implied 5-5-5 and 8-8-8 layouts.
void MasksOf(DWORD compression, int bits, const DWORD* own, DWORD masks[3])
{
    if (compression == BI_BITFIELDS) {
        masks[0] = own[0], masks[1] = own[1], masks[2] = own[2];
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
}

// Scales a field to 0-255 with rounding. With mask 0x7C00 the shift is 10 and max is 31, so a
// field of 16 gives (4080 + 15) / 31 = 132. An empty mask gives 0.
int Extract(DWORD value, DWORD mask)
{
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    return static_cast<int>((((value & mask) >> shift) * 255 + max / 2) / max);
}

// The inverse of Extract: channel 132 under mask 0x7C00 gives (4092 + 127) / 255 = 16, shifted
// back into place.
DWORD Compose(int channel, DWORD mask)
{
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    return static_cast<DWORD>((static_cast<uint64_t>(channel) * max + 127) / 255) << shift & mask;
}

COLORREF Entry(const std::vector<RGBQUAD>& pal, unsigned index)
{
    // An index outside the palette reads as black.
    if (index >= pal.size())
        return RGB(0, 0, 0);
    return RGB(pal[index].rgbRed, pal[index].rgbGreen, pal[index].rgbBlue);
}

// The value of 16- or 32-bit pixel x of the stored row p.
DWORD ValueOf(const BYTE* p, int x, int bits)
{
    // Pixels are little-endian in the row.
    if (bits == 16)
        return p[x * 2] | (p[x * 2 + 1] << 8);
    p += x * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Pixel x of the stored row p.
COLORREF PixelOf(const BYTE* p, int x, int bits, const DWORD masks[3], const std::vector<RGBQUAD>& palette)
{
    switch (bits) {
    // The leftmost pixel is the most significant bit, or for 4 bits the high nibble.
    case 1: return Entry(palette, (p[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return Entry(palette, (x & 1) ? p[x >> 1] & 0x0F : p[x >> 1] >> 4);
    case 8: return Entry(palette, p[x]);
    case 24: p += x * 3; return RGB(p[2], p[1], p[0]);
    case 16:
    case 32: {
        const DWORD v = ValueOf(p, x, bits);
        return RGB(Extract(v, masks[0]), Extract(v, masks[1]), Extract(v, masks[2]));
    }
    default: return 0;
    }
}

// A channel laid over white by its alpha, as the pictures are shown.
BYTE OverWhite(int channel, int alpha)
{
    // With alpha 128 a channel of 0 becomes (0 + 32385 + 127) / 255 = 127.
    return static_cast<BYTE>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

} // namespace

COLORREF ReadPixel(const CDibBitmap& bmp, int x, int row)
{
    // Row 0 is the bottom row. Nothing here checks x or row against the bitmap, so callers keep
    // them inside it.
    const BYTE* p = bmp.GetBits() + static_cast<uint64_t>(row) * bmp.GetStride();
    DWORD masks[3];
    MasksOf(bmp.GetInfoHeader().biCompression, bmp.GetBitsPerPixel(), bmp.GetBitMasks(), masks);
    return PixelOf(p, x, bmp.GetBitsPerPixel(), masks, bmp.GetPalette());
}

void RowToBgr(const DibLayout& layout, const BYTE* row, BYTE* out)
{
    const BITMAPINFOHEADER& h = layout.header;
    DWORD masks[3];
    MasksOf(h.biCompression, h.biBitCount, layout.masks, masks);
    // Alpha applies only to 16- or 32-bit rows with a nonzero alpha mask; opaque pixels are copied
    // unchanged.
    const bool alpha = layout.alphaMask && (h.biBitCount == 16 || h.biBitCount == 32);
    for (LONG x = 0; x < h.biWidth; ++x) {
        const COLORREF c = PixelOf(row, static_cast<int>(x), h.biBitCount, masks, layout.palette);
        const int a = alpha ? Extract(ValueOf(row, static_cast<int>(x), h.biBitCount), layout.alphaMask) : 255;
        out[3 * x] = a == 255 ? GetBValue(c) : OverWhite(GetBValue(c), a);
        out[3 * x + 1] = a == 255 ? GetGValue(c) : OverWhite(GetGValue(c), a);
        out[3 * x + 2] = a == 255 ? GetRValue(c) : OverWhite(GetRValue(c), a);
    }
}

int NearestIndex(const std::vector<RGBQUAD>& palette, COLORREF colour)
{
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    int best = 0;
    // Larger than any real distance, at most 3 × 255², so the first entry always wins at first. An
    // empty palette gives index 0.
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = palette[i].rgbRed - r, dg = palette[i].rgbGreen - g, db = palette[i].rgbBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        // Strict less-than: on a tie the lower index stays.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

namespace {

// The bytes one pixel of colour takes, for the depths of whole bytes; for
// 8 bits or less the palette index.
DWORD Encode(const CDibBitmap& bmp, COLORREF colour)
{
    const int bits = bmp.GetBitsPerPixel();
    if (bits <= 8)
        return static_cast<DWORD>(NearestIndex(bmp.GetPalette(), colour));
    if (bits == 24)
        return GetBValue(colour) | (GetGValue(colour) << 8) | (GetRValue(colour) << 16);
    DWORD m[3];
    MasksOf(bmp.GetInfoHeader().biCompression, bmp.GetBitsPerPixel(), bmp.GetBitMasks(), m);
    return Compose(GetRValue(colour), m[0]) | Compose(GetGValue(colour), m[1]) | Compose(GetBValue(colour), m[2]);
}

void Store(BYTE* row, int bits, int x, DWORD v)
{
    switch (bits) {
    case 1:
        // Sets or clears only this pixel's bit; the rest of the byte is kept.
        if (v & 1)
            row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        else
            row[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
        break;
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<BYTE>((row[x >> 1] & 0xF0) | (v & 0x0F));
        else
            row[x >> 1] = static_cast<BYTE>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: row[x] = static_cast<BYTE>(v); break;
    case 16: row[x * 2] = static_cast<BYTE>(v); row[x * 2 + 1] = static_cast<BYTE>(v >> 8); break;
    case 24: row += x * 3; row[0] = static_cast<BYTE>(v); row[1] = static_cast<BYTE>(v >> 8); row[2] = static_cast<BYTE>(v >> 16); break;
    case 32: row += x * 4; row[0] = static_cast<BYTE>(v); row[1] = static_cast<BYTE>(v >> 8); row[2] = static_cast<BYTE>(v >> 16); row[3] = static_cast<BYTE>(v >> 24); break;
    }
}

} // namespace

void WritePixel(CDibBitmap& bmp, int x, int row, COLORREF colour)
{
    Store(bmp.GetBits() + static_cast<uint64_t>(row) * bmp.GetStride(), bmp.GetBitsPerPixel(), x, Encode(bmp, colour));
}

// Clipped to the bitmap first; an empty intersection or an invalid bitmap writes nothing.
void FillRect(CDibBitmap& bmp, const CRect& rect, COLORREF colour)
{
    CRect r;
    if (!bmp.IsValid() || !r.IntersectRect(rect, CRect(0, 0, bmp.GetSize().cx, bmp.GetSize().cy)))
        return;
    const int bits = bmp.GetBitsPerPixel();
    const DWORD v = Encode(bmp, colour);
    const int height = bmp.GetSize().cy;
    const uint64_t stride = static_cast<uint64_t>(bmp.GetStride());
    for (int y = r.top; y < r.bottom; ++y) {
        // y counts from the top: for a height of 10, y 0 is stored row 9.
        BYTE* row = bmp.GetBits() + static_cast<uint64_t>(height - 1 - y) * stride;
        // An 8-bit index is one byte per pixel, so the span is one memset.
        if (bits == 8) {
            std::memset(row + r.left, static_cast<int>(v), r.Width());
            continue;
        }
        for (int x = r.left; x < r.right; ++x)
            Store(row, bits, x, v);
    }
}

} // namespace dib

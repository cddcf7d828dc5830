// Bitmap to bitmap: stretching between depths, extracting, depth reduction by
// error diffusion, resampling and combining 24-bit pictures.
#include "imaging/dib_bitmap.h"

#include "imaging/dib_pixels.h"
#include "imaging/resample.h"
#include "platform/gdi/gdi_object.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A bottom-up bitmap's rectangle (y from the top) as a raster from its top row.
RasterView ViewOf(CDibBitmap& bmp, const CRect& r, int bytesPerPixel)
{
    // Rows are stored bottom-up, so the rectangle's top row sits at stored row cy-1-top, and the
    // negative step walks the view downward. For a 100-row bitmap and top 0, topRow lands on
    // stored row 99, the last in memory.
    RasterView v;
    const int64_t stride = bmp.GetStride();
    v.topRow = bmp.GetBits() + (bmp.GetSize().cy - 1 - r.top) * stride + static_cast<int64_t>(r.left) * bytesPerPixel;
    v.step = -stride;
    v.width = r.Width();
    v.height = r.Height();
    return v;
}

// The two colour tables are compared with ==, so raw copying in StretchPixels needs identical
// entries in the same order, not just matching colours.
bool SameColourTable(const CDibBitmap& a, const CDibBitmap& b) { return a.GetPalette() == b.GetPalette(); }

// Nearest-pixel stretch of src's srcRect into dst's dstRect (both y from the
// top), only where clip (target pixels) allows.
void StretchPixels(const CDibBitmap& src, CDibBitmap& dst, const CRect& dstRect, const CRect& srcRect,
                   const QRegion* clip)
{
    const CRect bounds(0, 0, dst.GetSize().cx, dst.GetSize().cy);
    CRect visible;
    // Only the part of dstRect inside the target is visited, so nothing is written outside dst. A
    // non-empty intersection also means dstRect is non-empty, so dw and dh below are never zero.
    if (!visible.IntersectRect(dstRect, bounds) || srcRect.IsRectEmpty())
        return;
    const int64_t dw = dstRect.Width(), dh = dstRect.Height();
    const int64_t sw = srcRect.Width(), sh = srcRect.Height();
    const int srcW = src.GetSize().cx, srcH = src.GetSize().cy;
    // Same depth and colours: the stored values go across unchanged.
    const bool raw = src.GetBitsPerPixel() == dst.GetBitsPerPixel() && SameColourTable(src, dst) &&
                     std::memcmp(src.GetBitMasks(), dst.GetBitMasks(), 12) == 0 &&
                     src.GetInfoHeader().biCompression == dst.GetInfoHeader().biCompression &&
                     src.GetBitsPerPixel() >= 8;
    // Used only on the raw path, which requires at least 8 bits, so this is never zero there.
    const int bytes = dst.GetBitsPerPixel() / 8;
    for (int y = visible.top; y < visible.bottom; ++y) {
        // Integer scaling from target row to source row. For a dstRect 200 rows high over a
        // srcRect 100 rows high, offset 5 gives 5*100/200 = 2. Rows that map outside the source
        // are skipped and keep whatever the target already holds.
        const int64_t sy = srcRect.top + (y - dstRect.top) * sh / dh;
        if (sy < 0 || sy >= srcH)
            continue;
        // Both bitmaps are bottom-up, so y from the top becomes stored row height-1-y on each
        // side.
        const int srcRow = static_cast<int>(srcH - 1 - sy), dstRow = dst.GetSize().cy - 1 - y;
        const BYTE* in = src.GetBits() + static_cast<int64_t>(srcRow) * src.GetStride();
        BYTE* out = dst.GetBits() + static_cast<int64_t>(dstRow) * dst.GetStride();
        for (int x = visible.left; x < visible.right; ++x) {
            // The clip is tested in target coordinates, pixel by pixel, after the row has been
            // chosen.
            if (clip && !clip->contains(QPoint(x, y)))
                continue;
            const int64_t sx = srcRect.left + (x - dstRect.left) * sw / dw;
            if (sx < 0 || sx >= srcW)
                continue;
            // Raw copies keep stored values such as palette indices or bit-field words. Any other
            // pair goes through a COLORREF read and write.
            if (raw)
                std::memcpy(out + static_cast<int64_t>(x) * bytes, in + sx * bytes, bytes);
            else
                dib::WritePixel(dst, x, dstRow, dib::ReadPixel(src, static_cast<int>(sx), srcRow));
        }
    }
}

// Floyd-Steinberg over the source in stored order: 7/16 right, 3/16 below
// left, 5/16 below, 1/16 below right, in 16.16 fixed point. pick chooses the
// target value for a pixel (channels in 16.16) and answers the colour it shows.
template <typename Pick>
void Diffuse(const CDibBitmap& src, int channels, Pick pick)
{
    const int w = src.GetSize().cx, h = src.GetSize().cy;
    // Each row buffer has one pixel of padding on both sides (three channels each), so at-3 for
    // x=0 and at+3 for the last x stay in range.
    const size_t n = static_cast<size_t>(w) * 3 + 6;
    std::vector<int64_t> cur(n, 0), next(n, 0);
    // cur carries error into the current row and next into the row below. next is cleared before
    // each row and the two are swapped after it.
    for (int row = 0; row < h; ++row) {
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < w; ++x) {
            const COLORREF c = dib::ReadPixel(src, x, row);
            int64_t v[3];
            if (channels == 1) {
                // Grey is the plain average in 16.16. For example, 255,0,0 gives (255<<16)/3 =
                // 85<<16.
                v[0] = ((static_cast<int64_t>(GetRValue(c)) + GetGValue(c) + GetBValue(c)) << 16) / 3;
            } else {
                v[0] = static_cast<int64_t>(GetRValue(c)) << 16;
                v[1] = static_cast<int64_t>(GetGValue(c)) << 16;
                v[2] = static_cast<int64_t>(GetBValue(c)) << 16;
            }
            // Slot x+1 skips the left padding. Only the first `channels` entries of v and shown
            // are used.
            const size_t at = static_cast<size_t>(x + 1) * 3;
            for (int k = 0; k < channels; ++k)
                v[k] += cur[at + k];
            int64_t shown[3];
            pick(x, row, v, shown);
            for (int k = 0; k < channels; ++k) {
                const int64_t e = v[k] - shown[k];
                // With e = 16<<16 the four shares are 7, 3, 5 and 1 (each <<16). Their total is
                // the whole error, so nothing is lost apart from shift rounding.
                cur[at + 3 + k] += (e * 7) >> 4;
                next[at - 3 + k] += (e * 3) >> 4;
                next[at + k] += (e * 5) >> 4;
                next[at + 3 + k] += e >> 4;
            }
        }
        std::swap(cur, next);
    }
}

// Accumulated error can push a value outside 0..255<<16, so it is clamped to the int32 range
// before being passed on.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

bool CDibBitmap::ReduceTo8Bit(const CDibBitmap& source)
{
    if (!source.IsValid())
        return false;
    CDibBitmap target;
    if (!target.CreateDib(source.GetSize(), 8))
        return false;
    const RGBQUAD* pal = GetStandardPalette(256);
    const int64_t stride = target.GetStride();
    Diffuse(source, 3, [&](int x, int row, const int64_t* v, int64_t* shown) {
        // The chosen index is written at the same row and column that Diffuse read. The palette
        // colour it shows becomes `shown`, so the next pixels absorb the difference.
        const int index = ColorToStandardIndex(Clamp32(v[0]), Clamp32(v[1]), Clamp32(v[2]));
        target.m_bits[row * stride + x] = static_cast<BYTE>(index);
        shown[0] = static_cast<int64_t>(pal[index].rgbRed) << 16;
        shown[1] = static_cast<int64_t>(pal[index].rgbGreen) << 16;
        shown[2] = static_cast<int64_t>(pal[index].rgbBlue) << 16;
    });
    *this = std::move(target);
    return true;
}

bool CDibBitmap::ReduceTo1Bit(const CDibBitmap& source)
{
    if (!source.IsValid())
        return false;
    CDibBitmap target;
    if (!target.CreateDib(source.GetSize(), 1, nullptr, nullptr, RGB(0, 0, 0)))
        return false;
    const int64_t stride = target.GetStride();
    Diffuse(source, 1, [&](int x, int row, const int64_t* v, int64_t* shown) {
        // The threshold is mid-grey in 16.16. A light pixel sets its bit most significant first:
        // x=10 goes in byte 1 under mask 0x80>>2 = 0x20.
        const bool light = v[0] >= (int64_t(128) << 16);
        if (light)
            target.m_bits[row * stride + (x >> 3)] |= static_cast<BYTE>(0x80 >> (x & 7));
        shown[0] = light ? int64_t(255) << 16 : 0;
    });
    *this = std::move(target);
    return true;
}

bool CDibBitmap::StretchDraw(const CDibBitmap& source, CDibBitmap& target, const CRect& targetRect,
                             const CRect& sourceRect, const CRgn* clip, bool noReduction)
{
    if (!source.IsValid() || !target.IsValid())
        return false;
    // The whole target rectangle is whitened first, so pixels the source does not reach, or that
    // the clip excludes, end up white.
    dib::FillRect(target, targetRect, RGB(255, 255, 255));
    QRegion region;
    if (clip && clip->GetSafeHandle())
        region = clip->Region();
    const QRegion* limit = clip && clip->GetSafeHandle() ? &region : nullptr;
    // Only 24-bit into 8-bit and any deep depth into 1-bit are diffused. Other deep-to-palette
    // pairs return true after the white fill alone.
    if (!noReduction && target.GetBitsPerPixel() <= 8 && source.GetBitsPerPixel() > 8) {
        // A deep picture into a palette target is reduced with error
        // diffusion at the target's size first.
        const bool to8 = target.GetBitsPerPixel() == 8 && source.GetBitsPerPixel() == 24;
        if (!to8 && target.GetBitsPerPixel() != 1)
            return true;
        CDibBitmap part, reduced;
        // Extracting at the target rectangle's size with bitCount 0 keeps the source depth, so
        // diffusion runs at final resolution. The pixel copy after it is then 1:1.
        if (!part.ExtractRect(source, targetRect, sourceRect, 0) ||
            !(to8 ? reduced.ReduceTo8Bit(part) : reduced.ReduceTo1Bit(part)))
            return false;
        const CRect whole(0, 0, reduced.GetSize().cx, reduced.GetSize().cy);
        StretchPixels(reduced, target, targetRect, whole, limit);
        return true;
    }
    StretchPixels(source, target, targetRect, sourceRect, limit);
    return true;
}

bool CDibBitmap::ExtractRect(const CDibBitmap& source, const CRect& targetRect, const CRect& sourceRect, int bitCount,
                             const CRgn* clip)
{
    if (!source.IsValid() || targetRect.IsRectEmpty())
        return false;
    // A bitCount of 0 keeps the source depth. A palette is copied only when the depth is unchanged
    // and at most 8 bits, which lets StretchPixels copy indices raw.
    const int bits = bitCount ? bitCount : source.GetBitsPerPixel();
    const bool keepTable = bits == source.GetBitsPerPixel() && bits <= 8;
    CDibBitmap made;
    if (!made.CreateDib(targetRect.Size(), bits, nullptr, keepTable ? source.m_palette.data() : nullptr))
        return false;
    // Keeping the masks and compression makes a same-depth bit-field source match, so its words
    // are copied unchanged.
    if (bits == source.GetBitsPerPixel() && source.m_header.biCompression == BI_BITFIELDS) {
        made.m_header.biCompression = BI_BITFIELDS;
        std::copy(source.m_masks, source.m_masks + 3, made.m_masks);
    }
    // Where the clip region lies in the new bitmap's own coordinates.
    CRgn moved;
    const CRgn* limit = nullptr;
    if (clip && clip->GetSafeHandle()) {
        moved.CreateFromRegion(clip->Region().translated(-targetRect.left, -targetRect.top));
        limit = &moved;
    }
    // noReduction is true here; otherwise StretchDraw would call ExtractRect again for
    // deep-to-palette targets.
    if (!StretchDraw(source, made, CRect(0, 0, targetRect.Width(), targetRect.Height()), sourceRect, limit, true))
        return false;
    *this = std::move(made);
    return true;
}

bool CDibBitmap::ConvertBitDepth(int bitCount)
{
    if (!IsValid())
        return false;
    // An unchanged depth returns at once, leaving the bits untouched.
    if (GetBitsPerPixel() == bitCount)
        return true;
    const CRect whole(0, 0, GetSize().cx, GetSize().cy);
    CDibBitmap deep;
    // Every conversion goes through 24 bits at the same size. The second step also runs without
    // reduction, so lowering the depth undergoes no error diffusion.
    if (!deep.CreateDib(GetSize(), 24) || !StretchDraw(*this, deep, whole, whole, nullptr, true))
        return false;
    if (bitCount == 24) {
        *this = std::move(deep);
        return true;
    }
    CDibBitmap made;
    if (!made.CreateDib(GetSize(), bitCount) || !StretchDraw(deep, made, whole, whole, nullptr, true))
        return false;
    *this = std::move(made);
    return true;
}

bool CDibBitmap::Resample(const CDibBitmap& source, const CRect& sourceRect, const CRect& destRect, bool bicubic)
{
    CRect inside;
    // sourceRect must lie wholly inside the source: the intersection must equal it, not just
    // exist.
    if (!source.IsValid() || destRect.IsRectEmpty() ||
        !inside.IntersectRect(sourceRect, CRect(0, 0, source.GetSize().cx, source.GetSize().cy)) ||
        !(inside == sourceRect))
        return false;
    // Other depths are brought to 24 bits first; the rules work on three channels.
    CDibBitmap deep;
    CRect from = sourceRect;
    // Anything other than plain 24-bit, including 24-bit marked with another coding, is first
    // extracted to a plain 24-bit copy. The rectangle then starts at its origin.
    if (source.GetBitsPerPixel() != 24 || source.m_header.biCompression != BI_RGB) {
        if (!deep.ExtractRect(source, sourceRect, sourceRect, 24))
            return false;
        from = CRect(0, 0, sourceRect.Width(), sourceRect.Height());
    } else {
        deep = source;
    }
    CDibBitmap made;
    if (!made.CreateDibForOverwrite(destRect.Size(), 24))
        return false;
    // Both views start at their top rows with negative steps, so the resampler works top-down on
    // bottom-up storage.
    const RasterView in = ViewOf(deep, from, 3);
    const RasterView out = ViewOf(made, CRect(0, 0, destRect.Width(), destRect.Height()), 3);
    if (bicubic)
        resample::Bicubic(in, out, 3, 1);
    else
        resample::Bilinear(in, out, 3, 1);
    *this = std::move(made);
    return true;
}

bool CDibBitmap::ResampleInto(const CDibBitmap& source, const CRect& sourceRect, const CRect& destRect)
{
    // Bilinear; ResampleIntoEx below is identical apart from using bicubic.
    return Resample(source, sourceRect, destRect, false);
}

bool CDibBitmap::ResampleIntoEx(const CDibBitmap& source, const CRect& sourceRect, const CRect& destRect)
{
    return Resample(source, sourceRect, destRect, true);
}

bool CDibBitmap::CombineRect24(const CDibBitmap& source, const CRect& rect, const CDibBitmap* mask, int xOffset,
                               int yOffset)
{
    if (!IsValid() || !source.IsValid() || GetBitsPerPixel() != 24 || source.GetBitsPerPixel() != 24)
        return false;
    if (mask && (!mask->IsValid() || mask->GetBitsPerPixel() != 24))
        return false;
    // Clipped to this bitmap, and to what the source and mask have at the offset.
    CRect r;
    // A rectangle that touches nothing is not an error: each empty intersection returns true
    // without writing.
    if (!r.IntersectRect(rect, CRect(0, 0, GetSize().cx, GetSize().cy)))
        return true;
    // The source's extent expressed in this bitmap's coordinates. A 50-wide source at xOffset 10
    // covers x from -10 to 40.
    CRect from(0, 0, source.GetSize().cx, source.GetSize().cy);
    from.OffsetRect(-xOffset, -yOffset);
    if (!r.IntersectRect(r, from))
        return true;
    if (mask) {
        CRect m(0, 0, mask->GetSize().cx, mask->GetSize().cy);
        m.OffsetRect(-xOffset, -yOffset);
        if (!r.IntersectRect(r, m))
            return true;
    }
    const int64_t stride = GetStride(), srcStride = source.GetStride();
    // Bits of its own before any is read: the source may be this bitmap.
    BYTE* const mine = GetBits();
    for (int y = r.top; y < r.bottom; ++y) {
        BYTE* out = mine + (GetSize().cy - 1 - y) * stride + static_cast<int64_t>(r.left) * 3;
        const int sy = y + yOffset;
        const BYTE* in = source.GetBits() + (source.GetSize().cy - 1 - sy) * srcStride +
                         static_cast<int64_t>(r.left + xOffset) * 3;
        const size_t bytes = static_cast<size_t>(r.Width()) * 3;
        if (!mask) {
            std::memcpy(out, in, bytes);
            continue;
        }
        const BYTE* m = mask->GetBits() + (mask->GetSize().cy - 1 - sy) * static_cast<int64_t>(mask->GetStride()) +
                        static_cast<int64_t>(r.left + xOffset) * 3;
        // Per byte, mask 0 takes the source and 255 keeps the target. With m=128, in=200 and
        // out=0: 127*200/255 = 99, plus 0*128/255 = 0, gives 99.
        for (size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<BYTE>((255 - m[i]) * in[i] / 255 + out[i] * m[i] / 255);
    }
    return true;
}

/*
 * Owns one image's pixels in heap memory, a memory mapping or a temporary file, along with an
 * optional palette and resolution data. SetLayout derives the stride and per-pixel sizes and
 * rejects oversize images. Create, CreateForOverwrite and Recreate call it and then either
 * Allocate or reuse the existing storage. Callers reach pixels through GetRowPointer, which maps a
 * logical row to a stored row according to the orientation flag, or through WholeRange when the
 * store is contiguous; temporary files are reached only row by row. Free zeroes the size fields,
 * so IsValid fails until a later create succeeds.
 */
#include "imaging/image_buffer.h"

#include "imaging/pixel_rows.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <cstring>
#include <new>

CImageBuffer::CImageBuffer() = default;

// An invalid source leaves this object empty, as the default constructor would. Otherwise the
// whole image, palette and settings are copied through CopyRect into storage of the same kind.
CImageBuffer::CImageBuffer(const CImageBuffer& other)
{
    if (other.IsValid())
        CopyRect(other, CRect(0, 0, other.m_width, other.m_height));
}

CImageBuffer::~CImageBuffer()
{
    Free();
}

int CImageBuffer::GetPaletteCount() const
{
    return PixelTypeInfo(GetPixelTypeInfo(m_pixelType)).paletteEntries;
}

// Records the layout and derives per-pixel and per-row sizes without touching storage. The fields
// stay set even on failure, but a zeroed stride keeps IsValid false.
bool CImageBuffer::SetLayout(int storageKind, CSize size, int pixelType, int orientation, float xResolution,
                             float yResolution, int percentage, bool packed)
{
    m_storageKind = storageKind;
    m_pixelType = pixelType;
    m_orientation = orientation;
    m_xResolution = xResolution;
    m_yResolution = yResolution;
    m_width = size.cx;
    m_height = size.cy;
    m_percentage = percentage;
    m_packed = packed;

    const PixelTypeInfo info = GetPixelTypeInfo(pixelType);
    m_samplesPerPixel = info.samples;
    m_bitsPerSample = info.bitsPerSample;
    const int bits = GetBitsPerPixel();
    // 15-bit pixels occupy two bytes, so 15 becomes 16 before dividing: 15 gives 2 bytes and 24
    // gives 3, while sub-byte depths such as 1 or 4 give 0.
    m_bytesPerPixel = (bits == 15 ? 16 : bits) / 8;
    m_stride = ComputeStride(size.cx, bits, packed);

    // Dividing the limit by the height tests stride times height against kMaxPixelBytes without
    // the product overflowing. A height of zero or less is rejected before the division is
    // reached.
    if (storageKind < kHeap || storageKind > kTempFile || m_stride == 0 || size.cy <= 0 ||
        m_stride > kMaxPixelBytes / static_cast<uint64_t>(size.cy)) {
        m_stride = 0;
        return false;
    }
    return true;
}

// Any earlier image is freed first, so a failed call leaves the object empty rather than still
// holding the old picture.
bool CImageBuffer::Create(int storageKind, CSize size, int pixelType, int orientation, const void* bits,
                          const RGBQUAD* palette, float xResolution, float yResolution, int percentage, bool packed)
{
    Free();
    if (!SetLayout(storageKind, size, pixelType, orientation, xResolution, yResolution, percentage, packed))
        return false;
    // Allocate throws CMemoryException when a row of a temporary file cannot be reached while
    // copying bits. That exception is caught here and turned into a false result with a zeroed
    // stride.
    try {
        if (Allocate(bits, palette))
            return true;
    } catch (const CException&) {
    }
    m_stride = 0;
    return false;
}

// Works like Create without source bits, but the storage is left uncleared apart from row padding,
// so the caller must write every pixel; rows are never packed here.
bool CImageBuffer::CreateForOverwrite(int storageKind, CSize size, int pixelType, int orientation,
                                      const RGBQUAD* palette, float xResolution, float yResolution, int percentage)
{
    Free();
    if (!SetLayout(storageKind, size, pixelType, orientation, xResolution, yResolution, percentage, false))
        return false;
    try {
        if (Allocate(nullptr, palette, true))
            return true;
    } catch (const CException&) {
    }
    m_stride = 0;
    return false;
}

bool CImageBuffer::Recreate(int storageKind, CSize size, int pixelType, int orientation, const RGBQUAD* palette,
                            float xResolution, float yResolution, int percentage, bool overwritten)
{
    // The existing store is reused only when the storage kind matches, the buffer is valid, the
    // store is not shared with another owner, and it is heap memory or a mapping with a whole
    // view. Writing into a shared store would change what the other owner sees.
    const bool kept = storageKind == m_storageKind && IsValid() && !IsStoreShared() &&
                      (storageKind == kHeap || (storageKind == kMapping && m_mapped.HasWholeView()));
    // room is the capacity of the current store. A layout whose image bytes exceed it falls back
    // to a full Create or CreateForOverwrite, which frees and reallocates.
    const uint64_t room = !kept ? 0 : storageKind == kHeap ? m_heapBytes : m_mapped.GetSize();
    if (!kept || !SetLayout(storageKind, size, pixelType, orientation, xResolution, yResolution, percentage, false) ||
        GetImageBytes() > room)
        return overwritten ? CreateForOverwrite(storageKind, size, pixelType, orientation, palette, xResolution,
                                                yResolution, percentage)
                           : Create(storageKind, size, pixelType, orientation, nullptr, palette, xResolution,
                                    yResolution, percentage, false);
    // The palette is rebuilt for the new pixel type. Its entries start at zero and take the
    // caller's palette when one is given.
    m_palette.reset();
    if (const int entries = GetPaletteCount(); entries > 0) {
        m_palette.reset(new (std::nothrow) RGBQUAD[entries]());
        if (!m_palette) {
            // A failed palette allocation frees the whole image rather than leaving pixels without
            // the palette their type needs.
            Free();
            return false;
        }
        if (palette)
            std::copy(palette, palette + entries, m_palette.get());
    }
    BYTE* bits = WholeRange();
    const uint64_t pixelBytes = static_cast<uint64_t>(m_width) * m_bytesPerPixel;
    // Reused storage still holds old pixels, so it is cleared here: entirely, or, when the caller
    // will overwrite, only the padding after each row's pixel bytes. For example, a 10-pixel
    // 24-bit row with a 32-byte stride has 30 pixel bytes, so bytes 30 and 31 of each row are
    // zeroed.
    if (!overwritten)
        std::memset(bits, 0, GetImageBytes());
    else if (pixelBytes < m_stride)
        for (uint64_t r = 0; r < static_cast<uint64_t>(m_height); ++r)
            std::memset(bits + r * m_stride + pixelBytes, 0, m_stride - pixelBytes);
    return true;
}

// Source bits must already be in stored row order with this buffer's stride. They are copied
// either as one block of GetImageBytes bytes or row by row at r times the stride.
bool CImageBuffer::Allocate(const void* bits, const RGBQUAD* palette, bool overwritten)
{
    const uint64_t total = GetImageBytes();
    if (total == 0)
        return false;
    const auto* source = static_cast<const BYTE*>(bits);

    // The palette is allocated before the pixel store and released again if the store cannot be
    // made, so a false result leaves no palette behind.
    const int entries = GetPaletteCount();
    if (entries > 0) {
        m_palette.reset(new (std::nothrow) RGBQUAD[entries]());
        if (!m_palette)
            return false;
        if (palette)
            std::copy(palette, palette + entries, m_palette.get());
    }

    bool made = false;
    switch (m_storageKind) {
    case kHeap:
        // The nothrow allocation returns null on failure, which makes made false and m_heapBytes
        // zero.
        m_heap.reset(new (std::nothrow) BYTE[total]);
        made = m_heap != nullptr;
        m_heapBytes = made ? total : 0;
        if (made && !source && !overwritten)
            std::memset(m_heap.get(), 0, total);
        if (made && !source && overwritten) {
            // Only the pixels are the caller's to write.
            const uint64_t pixelBytes = static_cast<uint64_t>(m_width) * m_bytesPerPixel;
            // With sub-byte pixels m_bytesPerPixel is 0, so pixelBytes is 0 and every row is
            // zeroed in full.
            if (pixelBytes < m_stride)
                for (uint64_t r = 0; r < static_cast<uint64_t>(m_height); ++r)
                    std::memset(m_heap.get() + r * m_stride + pixelBytes, 0, m_stride - pixelBytes);
        }
        break;
    // A new mapping or temporary file reads as zeros already.
    case kMapping: made = m_mapped.Create(total); break;
    case kTempFile: made = m_tempFile.Create(total); break;
    default: break;
    }
    if (!made) {
        m_palette.reset();
        return false;
    }
    if (!source)
        return true;
    // Heap and mapping stores give one contiguous range and take a single copy. A temporary file
    // yields no whole range, so its rows are copied one at a time.
    if (BYTE* whole = WholeRange()) {
        std::memcpy(whole, source, total);
        return true;
    }
    for (uint64_t r = 0; r < static_cast<uint64_t>(m_height); ++r) {
        BYTE* row = StoredRow(r);
        if (!row)
            throw CMemoryException();
        std::memcpy(row, source + r * m_stride, m_stride);
    }
    return true;
}

// Storage kind, pixel type, orientation and sample sizes are kept. Only the storage, palette, size
// and resolution defaults are reset, and the zero width, height and stride are what make IsValid
// fail.
void CImageBuffer::Free()
{
    m_heap.reset();
    m_heapBytes = 0;
    m_mapped.Close();
    m_tempFile.Close(true);
    m_palette.reset();
    m_width = 0;
    m_height = 0;
    m_stride = 0;
    m_xResolution = 96.0f;
    m_yResolution = 96.0f;
    m_percentage = 100;
}

// Requires the store for the current kind to exist and every size field to be nonzero. A layout
// whose allocation failed, or a freed buffer, therefore reads as invalid.
bool CImageBuffer::IsValid() const
{
    bool store = false;
    switch (m_storageKind) {
    case kHeap: store = m_heap != nullptr; break;
    case kMapping: store = m_mapped.IsOpen(); break;
    case kTempFile: store = m_tempFile.IsOpen(); break;
    default: break;
    }
    return store && m_bitsPerSample != 0 && m_samplesPerPixel != 0 && m_stride != 0 && m_width >= 1 &&
           m_height >= 1;
}

// Returns null for temporary files and for invalid buffers. Callers such as Fill and Allocate then
// fall back to StoredRow, one row at a time.
BYTE* CImageBuffer::WholeRange() const
{
    if (!IsValid())
        return nullptr;
    if (m_storageKind == kHeap)
        return m_heap.get();
    if (m_storageKind == kMapping)
        return m_mapped.GetPointer(0, GetImageBytes());
    return nullptr;
}

bool CImageBuffer::IsStoreShared() const
{
    return m_heap.use_count() > 1 || m_mapped.IsWholeViewShared();
}

BYTE* CImageBuffer::GetBits()
{
    return WholeRange();
}

// Orientation 1 stores rows bottom-up, so logical row 0 of a 4-row image lives at stored row 3.
// Any other orientation value stores rows in order.
uint64_t CImageBuffer::StoredRowOffset(int row) const
{
    const uint64_t stored = m_orientation == 1 ? static_cast<uint64_t>(m_height - row - 1) : static_cast<uint64_t>(row);
    return stored * m_stride;
}

// Takes a stored row index, not a logical one, and does no bounds check on heap storage; callers
// keep the index below m_height.
BYTE* CImageBuffer::StoredRow(uint64_t storedRow) const
{
    const uint64_t offset = storedRow * m_stride;
    switch (m_storageKind) {
    case kHeap: return m_heap ? m_heap.get() + offset : nullptr;
    case kMapping: return m_mapped.GetPointer(offset, m_stride);
    case kTempFile: return m_tempFile.GetPointer(offset, m_stride);
    default: return nullptr;
    }
}

BYTE* CImageBuffer::GetRowPointer(int row)
{
    if (!IsValid() || row < 0 || row >= m_height)
        return nullptr;
    // Dividing the offset by the stride gives back the stored row index that StoredRow expects.
    return StoredRow(StoredRowOffset(row) / m_stride);
}

const BYTE* CImageBuffer::GetRowPointer(int row) const
{
    return const_cast<CImageBuffer*>(this)->GetRowPointer(row);
}

void CImageBuffer::GetResolution(float* x, float* y) const
{
    if (x)
        *x = m_xResolution;
    if (y)
        *y = m_yResolution;
}

// Copies no more than count entries and no more than the type's palette size, and returns how many
// were written. A buffer without a palette returns 0.
int CImageBuffer::GetPalette(RGBQUAD* out, int count) const
{
    if (!m_palette || !out || count <= 0)
        return 0;
    const int n = std::min(count, GetPaletteCount());
    std::copy(m_palette.get(), m_palette.get() + n, out);
    return n;
}

// Moves the other buffer's store, palette and layout here and leaves the other freed. Taking over
// itself does nothing, because the Free below would first destroy what is to be moved.
void CImageBuffer::TakeOver(CImageBuffer& other)
{
    if (&other == this)
        return;
    Free();
    m_storageKind = other.m_storageKind;
    m_heap = std::move(other.m_heap);
    m_heapBytes = other.m_heapBytes;
    if (other.m_mapped.IsOpen())
        m_mapped.TakeOver(other.m_mapped);
    m_tempFile.TakeOver(other.m_tempFile);
    m_palette = std::move(other.m_palette);
    m_pixelType = other.m_pixelType;
    m_orientation = other.m_orientation;
    m_bitsPerSample = other.m_bitsPerSample;
    m_bytesPerPixel = other.m_bytesPerPixel;
    m_samplesPerPixel = other.m_samplesPerPixel;
    m_stride = other.m_stride;
    m_xResolution = other.m_xResolution;
    m_yResolution = other.m_yResolution;
    m_width = other.m_width;
    m_height = other.m_height;
    m_percentage = other.m_percentage;
    m_packed = other.m_packed;
    other.Free();
}

// Replaces this image with the part of source inside rect, clipped to the source bounds. The new
// buffer keeps the source's storage kind, pixel type, orientation, palette and resolution.
bool CImageBuffer::CopyRect(const CImageBuffer& source, const CRect& rect)
{
    // Copying from itself goes through a temporary, since the Free below would otherwise discard
    // the source pixels before they are read.
    if (&source == this) {
        CImageBuffer copy;
        if (!copy.CopyRect(source, rect))
            return false;
        TakeOver(copy);
        return true;
    }
    Free();
    if (!source.IsValid())
        return false;
    CRect area;
    // A rect entirely outside the source leaves this buffer freed and returns false.
    if (!area.IntersectRect(rect, CRect(0, 0, source.m_width, source.m_height)))
        return false;
    // Whole bytes are copied over every pixel: nothing to clear first.
    const bool wholeBytes = source.GetBitsPerPixel() % 8 == 0;
    if (wholeBytes ? !CreateForOverwrite(source.m_storageKind, area.Size(), source.m_pixelType, source.m_orientation,
                                         source.m_palette.get(), source.m_xResolution, source.m_yResolution,
                                         source.m_percentage)
                   : !Create(source.m_storageKind, area.Size(), source.m_pixelType, source.m_orientation, nullptr,
                             source.m_palette.get(), source.m_xResolution, source.m_yResolution, source.m_percentage,
                             false))
        return false;
    const int bits = GetBitsPerPixel();
    // Both sides are addressed by logical row through GetRowPointer and share one orientation, so
    // the picture keeps its way up. area.left picks the first source pixel of each row.
    for (int r = 0; r < area.Height(); ++r) {
        const BYTE* from = source.GetRowPointer(area.top + r);
        BYTE* to = GetRowPointer(r);
        if (!from || !to) {
            // A row that cannot be reached frees the partial copy, so the object never looks valid
            // with only some of its pixels.
            Free();
            return false;
        }
        pixrow::Copy(to, 0, from, static_cast<uint64_t>(area.left), static_cast<uint64_t>(area.Width()), bits);
    }
    return true;
}

// Copies this image into target with its top-left corner at rect's corner. Both buffers must share
// pixel type and sample layout, and the rect must lie inside target.
bool CImageBuffer::PasteInto(CImageBuffer& target, const CRect& rect) const
{
    if (&target == this || !IsValid() || !target.IsValid() || target.m_pixelType != m_pixelType ||
        target.m_samplesPerPixel != m_samplesPerPixel || target.m_bitsPerSample != m_bitsPerSample)
        return false;
    CRect r(rect);
    r.NormalizeRect();
    if (r.left < 0 || r.top < 0 || r.right > target.m_width || r.bottom > target.m_height || r.IsRectEmpty())
        return false;
    // Only the overlap of rect and this image is copied: a 100 by 50 rect with a 40 by 80 source
    // copies 40 columns of 50 rows.
    const int rows = std::min(r.Height(), m_height);
    const int columns = std::min(r.Width(), m_width);
    for (int y = 0; y < rows; ++y) {
        const BYTE* from = GetRowPointer(y);
        BYTE* to = target.GetRowPointer(r.top + y);
        if (!from || !to)
            return false;
        pixrow::Copy(to, static_cast<uint64_t>(r.left), from, 0, static_cast<uint64_t>(columns), GetBitsPerPixel());
    }
    return true;
}

// Row padding is filled too, because whole stride-wide rows are written.
bool CImageBuffer::Fill(BYTE value)
{
    if (!IsValid())
        return false;
    if (BYTE* whole = WholeRange()) {
        std::memset(whole, value, GetImageBytes());
        return true;
    }
    for (uint64_t r = 0; r < static_cast<uint64_t>(m_height); ++r) {
        BYTE* row = StoredRow(r);
        if (!row)
            return false;
        std::memset(row, value, m_stride);
    }
    return true;
}

bool CImageBuffer::Mirror(bool horizontal, bool vertical)
{
    if (!IsValid())
        return false;
    // A vertical flip only toggles the orientation flag, which reverses how GetRowPointer maps
    // logical rows without moving any data. Any orientation other than 1 becomes 1.
    if (vertical)
        m_orientation = m_orientation == 1 ? 0 : 1;
    if (!horizontal)
        return true;
    // 15-bit pixels occupy two bytes, so they are swapped as 16-bit values.
    const int bits = GetBitsPerPixel() == 15 ? 16 : GetBitsPerPixel();
    const uint64_t width = static_cast<uint64_t>(m_width);
    for (uint64_t r = 0; r < static_cast<uint64_t>(m_height); ++r) {
        BYTE* row = StoredRow(r);
        if (!row)
            return false;
        // Swapping from both ends toward the middle reverses the row; with width 1, b starts at 0
        // and no swap happens. Stored rows are used directly, since a horizontal flip does not
        // depend on row order.
        for (uint64_t a = 0, b = width - 1; a < b; ++a, --b) {
            // Whole-byte pixels swap their bytes, while sub-byte pixels are read and written bit
            // by bit through pixrow.
            if (bits % 8 == 0) {
                const int n = bits / 8;
                std::swap_ranges(row + a * n, row + a * n + n, row + b * n);
            } else {
                const uint32_t va = pixrow::GetBits(row, a, bits);
                pixrow::SetBits(row, a, bits, pixrow::GetBits(row, b, bits));
                pixrow::SetBits(row, b, bits, va);
            }
        }
    }
    return true;
}

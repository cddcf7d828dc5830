/*
 * Implements CDibBitmap's storage: standard colour tables built once on first use, creation from a
 * size and depth, copying and moving, and access to single pixels. A bitmap holds its rows either
 * in m_bits, which it owns, or through m_lent, bytes that m_lender keeps alive. CreateDibSharing
 * sets up the second form, and the writable GetBits turns it into the first by copying. Creation
 * runs Describe for the header and colour table, then Allocate, which checks the size against the
 * picture memory budget, and TakeHeader, which fills the header's size, plane and table-count
 * fields.
 */
#include "imaging/dib_bitmap.h"

#include "imaging/dib_pixels.h"
#include "imaging/memory_budget.h"
#include "imaging/pixel_types.h"
#include "platform/exceptions.h"
#include "platform/file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The twenty colours every palette display keeps; the standard 256-entry
// table starts with the first ten and ends with the last ten.
constexpr BYTE kSystemColours[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The table GetStandardPalette hands out for 16 entries, so Describe gives it to a 4-bit bitmap
// made without a palette.
constexpr BYTE kStandard16[16][3] = {
    {0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},  {0, 0, 128},    {128, 0, 128},
    {0, 128, 128},   {128, 128, 128}, {192, 220, 192}, {166, 202, 0}, {42, 63, 170}, {42, 63, 255},
    {42, 95, 0},     {42, 95, 85},   {42, 95, 170}, {42, 95, 255},
};

// The 2-, 16- and 256-entry tables GetStandardPalette returns, all filled once in the constructor.
struct StandardPalettes {
    RGBQUAD two[2];
    RGBQUAD sixteen[16];
    RGBQUAD full[256];

    StandardPalettes()
    {
        // RGBQUAD stores blue, green, red and a reserved byte in that order, so the arguments come
        // as red, green, blue and are stored reversed.
        auto set = [](RGBQUAD& q, int r, int g, int b) {
            q = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), 0};
        };
        set(two[0], 0, 0, 0);
        set(two[1], 255, 255, 255);
        for (int i = 0; i < 16; ++i)
            set(sixteen[i], kStandard16[i][0], kStandard16[i][1], kStandard16[i][2]);
        // Entries 0 to 9 take the first ten system colours and 246 to 255 the last ten.
        for (int i = 0; i < 10; ++i) {
            set(full[i], kSystemColours[i][0], kSystemColours[i][1], kSystemColours[i][2]);
            set(full[246 + i], kSystemColours[10 + i][0], kSystemColours[10 + i][1], kSystemColours[10 + i][2]);
        }
        // A 6 x 6 x 6 cube in steps of 51 fills entries 10 to 225: red level 1, green 2, blue 3
        // sits at 10 + 36 + 12 + 3 = 61 with colour (51, 102, 153).
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    set(full[10 + 36 * r + 6 * g + b], r * 51, g * 51, b * 51);
        // Eight greys in steps of 32 (0 to 224) take entries 226 to 233; 234 is white and 235 to
        // 245 are black.
        for (int i = 0; i < 8; ++i)
            set(full[226 + i], i * 32, i * 32, i * 32);
        set(full[234], 255, 255, 255);
        for (int i = 235; i <= 245; ++i)
            set(full[i], 0, 0, 0);
    }
};

// The function-local static builds the tables on the first call, and the language runs that
// initialisation once even when callers race.
const StandardPalettes& Standard()
{
    static const StandardPalettes palettes;
    return palettes;
}

bool IsDibBitCount(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

// Each channel is 16.16 fixed point and is clamped to 0..255 by its integer part, so negatives
// become 0 and anything above 255.0 becomes 255.
int ColorToStandardIndex(int32_t red, int32_t green, int32_t blue)
{
    auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 255 * 65536 ? 255 : v >> 16; };
    const int r = clamp(red), g = clamp(green), b = clamp(blue);
    if (r == g && g == b) {
        if (r == 128)
            return 7;
        // Greys that are multiples of 32 map onto the grey ramp at 226: a grey of 96 gives 226 + 3
        // = 229.
        if (r % 32 == 0)
            return 226 + r / 32;
    }
    // Other colours round each channel to the nearest cube level: (200, 0, 100) gives levels 4, 0,
    // 2 and index (4 x 6 + 0) x 6 + 2 + 10 = 156.
    return ((r + 25) / 51 * 6 + (g + 25) / 51) * 6 + (b + 25) / 51 + 10;
}

const RGBQUAD* CDibBitmap::GetStandardPalette(int count)
{
    switch (count) {
    case 2: return Standard().two;
    case 16: return Standard().sixteen;
    case 256: return Standard().full;
    default: return nullptr;
    }
}

CDibBitmap::CDibBitmap() = default;
CDibBitmap::~CDibBitmap() = default;

CDibBitmap::CDibBitmap(const CDibBitmap& other) { *this = other; }

// The copy is deep: the other's rows, owned or lent, become owned bytes here, so a copy never
// shares a lender. The new buffer is allocated before any member changes, so a throwing allocation
// leaves this bitmap as it was. An empty source empties this one.
CDibBitmap& CDibBitmap::operator=(const CDibBitmap& other)
{
    if (this == &other)
        return *this;
    if (!other.IsValid()) {
        DeleteObject();
        return *this;
    }
    const uint64_t size = other.GetDibImageSize();
    std::unique_ptr<BYTE[]> bits(new BYTE[size]);
    std::memcpy(bits.get(), other.GetBits(), size);
    m_header = other.m_header;
    std::copy(other.m_masks, other.m_masks + 3, m_masks);
    m_palette = other.m_palette;
    m_bits = std::move(bits);
    m_lender.reset();
    m_lent = nullptr;
    return *this;
}

CDibBitmap::CDibBitmap(CDibBitmap&& other) noexcept { *this = std::move(other); }

// Takes over the owned rows or the lender reference, then empties other through DeleteObject so it
// no longer points at the lent bytes.
CDibBitmap& CDibBitmap::operator=(CDibBitmap&& other) noexcept
{
    if (this != &other) {
        m_header = other.m_header;
        std::copy(other.m_masks, other.m_masks + 3, m_masks);
        m_palette = std::move(other.m_palette);
        m_bits = std::move(other.m_bits);
        m_lender = std::move(other.m_lender);
        m_lent = other.m_lent;
        other.DeleteObject();
    }
    return *this;
}

// Leaves a zeroed header, no masks and no colour table, so IsValid is false and the size queries
// answer 0.
void CDibBitmap::DeleteObject()
{
    m_bits.reset();
    m_lender.reset();
    m_lent = nullptr;
    m_palette.clear();
    m_header = BITMAPINFOHEADER{};
    m_masks[0] = m_masks[1] = m_masks[2] = 0;
}

CSize CDibBitmap::GetSize() const
{
    return IsValid() ? CSize(m_header.biWidth, m_header.biHeight) : CSize();
}

int CDibBitmap::GetBitsPerPixel() const { return IsValid() ? m_header.biBitCount : 0; }

int CDibBitmap::GetStride() const
{
    return IsValid() ? static_cast<int>(DibRowBytes(m_header.biWidth, m_header.biBitCount)) : 0;
}

// Row bytes times height, and 0 when empty; copying and CreateDib use this as the full length of
// the rows.
uint64_t CDibBitmap::GetDibImageSize() const
{
    return IsValid() ? DibRowBytes(m_header.biWidth, m_header.biBitCount) * static_cast<uint64_t>(m_header.biHeight)
                     : 0;
}

int CDibBitmap::GetPixelType() const
{
    switch (GetBitsPerPixel()) {
    case 1: return PixelType::Palette1;
    case 4: return PixelType::Palette4;
    case 8: return PixelType::Palette8;
    case 16: return PixelType::Bgr555;
    case 24: return PixelType::Bgr24;
    case 32: return PixelType::Bgr24Alt;
    default: return 0;
    }
}

int CDibBitmap::GetSamplesPerPixel() const
{
    switch (GetBitsPerPixel()) {
    case 1: case 4: case 8: return 1;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

int CDibBitmap::GetBitsPerSample() const
{
    switch (GetBitsPerPixel()) {
    case 1: return 1;
    case 4: return 4;
    case 8: case 24: case 32: return 8;
    default: return 0;
    }
}

bool CDibBitmap::GetPaletteColors(RGBQUAD* colors) const
{
    if (!IsValid() || m_palette.empty() || !colors)
        return false;
    std::copy(m_palette.begin(), m_palette.end(), colors);
    return true;
}

// A count larger than the table is cut to the table's size: 300 colours given to a 256-entry table
// copy 256.
bool CDibBitmap::SetPaletteColors(const RGBQUAD* colors, int count)
{
    if (!IsValid() || m_palette.empty() || !colors || count < 0)
        return false;
    std::copy(colors, colors + std::min<size_t>(static_cast<size_t>(count), m_palette.size()), m_palette.begin());
    return true;
}

// Refuses non-positive sizes and totals above the picture memory budget before allocating; nothrow
// new turns an allocation failure into false rather than an exception.
bool CDibBitmap::Allocate(const BITMAPINFOHEADER& header, std::vector<RGBQUAD> palette, bool fill)
{
    const uint64_t size = DibRowBytes(header.biWidth, header.biBitCount) * static_cast<uint64_t>(header.biHeight);
    if (header.biWidth <= 0 || header.biHeight <= 0 || size == 0 || size > PictureMemoryBudget())
        return false;
    std::unique_ptr<BYTE[]> bits(new (std::nothrow) BYTE[size]);
    if (!bits)
        return false;
    if (fill) {
        std::memset(bits.get(), 0, size);
    } else {
        // Only the padding at each row's end: the caller writes the pixels.
        const uint64_t stride = DibRowBytes(header.biWidth, header.biBitCount);
        // Bytes the pixels of a row use, with 15 bits counted as 16: ten 24-bit pixels use 30
        // bytes of a 32-byte padded row, so 2 bytes per row are zeroed.
        const uint64_t used = static_cast<uint64_t>(header.biWidth) * (header.biBitCount == 15 ? 16 : header.biBitCount) / 8;
        if (used < stride)
            for (int64_t y = 0; y < header.biHeight; ++y)
                std::memset(bits.get() + y * stride + used, 0, stride - used);
    }
    TakeHeader(header, std::move(palette), size);
    m_bits = std::move(bits);
    m_lender.reset();
    m_lent = nullptr;
    return true;
}

// Forces a 40-byte header, one plane, biSizeImage equal to the rows' total and both colour counts
// equal to the table's length; masks survive only for a BI_BITFIELDS header.
void CDibBitmap::TakeHeader(const BITMAPINFOHEADER& header, std::vector<RGBQUAD> palette, uint64_t size)
{
    m_header = header;
    m_header.biSize = 40;
    m_header.biPlanes = 1;
    m_header.biSizeImage = static_cast<DWORD>(size);
    m_header.biClrUsed = m_header.biClrImportant = static_cast<DWORD>(palette.size());
    m_palette = std::move(palette);
    if (m_header.biCompression != BI_BITFIELDS)
        m_masks[0] = m_masks[1] = m_masks[2] = 0;
}

// The first writable access to lent rows copies them into owned storage and releases the lender,
// after which SharesBits is false; an empty bitmap answers null.
BYTE* CDibBitmap::GetBits()
{
    if (m_lent) {
        const uint64_t size = GetDibImageSize();
        std::unique_ptr<BYTE[]> own(new BYTE[size]);
        std::memcpy(own.get(), m_lent, size);
        m_bits = std::move(own);
        m_lender.reset();
        m_lent = nullptr;
    }
    return m_bits.get();
}

// Null owner or bits, or a size or depth Describe refuses, answers false with the object
// unchanged. Otherwise the old bitmap is released and owner is held so the lent rows stay alive
// while this object reads them.
bool CDibBitmap::CreateDibSharing(CSize size, int bitCount, const RGBQUAD* palette, std::shared_ptr<const void> owner,
                                  const BYTE* bits)
{
    BITMAPINFOHEADER h;
    std::vector<RGBQUAD> table;
    if (!owner || !bits || !Describe(size, bitCount, palette, h, table))
        return false;
    DeleteObject();
    TakeHeader(h, std::move(table), DibRowBytes(h.biWidth, h.biBitCount) * static_cast<uint64_t>(h.biHeight));
    m_lender = std::move(owner);
    m_lent = bits;
    return true;
}

// Builds into a temporary and moves it in only on success, so a failed creation leaves this bitmap
// as it was.
bool CDibBitmap::CreateDib(CSize size, int bitCount, const void* bits, const RGBQUAD* palette, COLORREF fill)
{
    CDibBitmap made;
    if (!made.CreateDibForOverwrite(size, bitCount, palette))
        return false;
    if (bits)
        std::memcpy(made.m_bits.get(), bits, made.GetDibImageSize());
    else
        dib::FillRect(made, CRect(0, 0, size.cx, size.cy), fill);
    *this = std::move(made);
    return true;
}

// A depth of 15 is stored as 16 with BI_RGB at 96 dots per inch; depths of 1, 4 and 8 get 2, 16 or
// 256 table entries from palette or the standard table, deeper ones get none.
bool CDibBitmap::Describe(CSize size, int bitCount, const RGBQUAD* palette, BITMAPINFOHEADER& h,
                          std::vector<RGBQUAD>& table)
{
    if (!IsDibBitCount(bitCount) || size.cx <= 0 || size.cy <= 0)
        return false;
    h = BITMAPINFOHEADER{};
    h.biWidth = size.cx;
    h.biHeight = size.cy;
    h.biBitCount = static_cast<WORD>(bitCount == 15 ? 16 : bitCount);
    h.biCompression = BI_RGB;
    h.biXPelsPerMeter = h.biYPelsPerMeter = kPelsPerMeter96;
    table.clear();
    if (bitCount <= 8) {
        const int count = 1 << bitCount;
        const RGBQUAD* src = palette ? palette : GetStandardPalette(count);
        table.assign(src, src + count);
    }
    return true;
}

bool CDibBitmap::CreateDibForOverwrite(CSize size, int bitCount, const RGBQUAD* palette)
{
    BITMAPINFOHEADER h;
    std::vector<RGBQUAD> table;
    return Describe(size, bitCount, palette, h, table) && Allocate(h, std::move(table), false);
}

bool CDibBitmap::Attach(CDibBitmap&& other)
{
    if (!other.IsValid())
        return false;
    *this = std::move(other);
    return true;
}

// y counts from the top while rows are stored bottom-up, so in a bitmap 100 high y 0 reads stored
// row 99.
COLORREF CDibBitmap::GetPixel(int x, int y) const
{
    if (!IsValid() || x < 0 || y < 0 || x >= m_header.biWidth || y >= m_header.biHeight)
        return CLR_INVALID;
    const int bits = m_header.biBitCount;
    if (bits != 1 && bits != 8 && bits != 24)
        return CLR_INVALID;
    return dib::ReadPixel(*this, x, m_header.biHeight - y - 1);
}

bool CDibBitmap::SetPixel(int x, int y, COLORREF value)
{
    if (!IsValid() || x < 0 || y < 0 || x >= m_header.biWidth || y >= m_header.biHeight)
        return false;
    // The writable GetBits copies lent rows first, so setting a pixel never writes into another's
    // bytes.
    BYTE* row = GetBits() + static_cast<uint64_t>(m_header.biHeight - y - 1) * GetStride();
    switch (m_header.biBitCount) {
    case 1:
        // Bit 7 of each byte is the leftmost pixel: x = 10 touches byte 1 with mask 0x80 >> 2 =
        // 0x20.
        if (value)
            row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        else
            row[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
        return true;
    case 8:
        row[x] = static_cast<BYTE>(value);
        return true;
    default:
        return false;
    }
}

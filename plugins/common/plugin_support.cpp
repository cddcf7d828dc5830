/*
 * Helpers behind the importer and exporter entry points: a per-thread load warning, extension
 * lists, opening and sizing files, and SourceRows, which reads the host's stored rows from memory
 * or by pread from a file and turns them into top-down palette indices, grey or RGB bytes. It also
 * writes buffers whole, finds an ICC profile in block 2, parses 68-byte main-tag records and
 * builds an Intel-order TIFF directory from them, and fills a bitmap header from a raw record.
 * ClearLoadWarning must run before a load so that KeepLoadWarning can record that load's first
 * warning.
 */
#include "plugins/common/plugin_support.h"

#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrplugin {

namespace {
// Per thread: the host calls a plug-in from several threads, one load each.
// Plain bytes: a thread-local with a destructor keeps a plug-in from being
// unloaded cleanly while the threads that used it live on.
thread_local char t_loadWarning[512];
} // namespace

void ClearLoadWarning() { t_loadWarning[0] = '\0'; }

void KeepLoadWarning(const char* text)
{
    // Only the first warning after ClearLoadWarning is kept and later ones are dropped. strncpy
    // leaves no terminator when text reaches 511 bytes, hence the explicit one.
    if (t_loadWarning[0] == '\0' && text) {
        std::strncpy(t_loadWarning, text, sizeof t_loadWarning - 1);
        t_loadWarning[sizeof t_loadWarning - 1] = '\0';
    }
}

uint32_t CopyLoadWarning(char* text, uint32_t capacity)
{
    if (!text || capacity == 0)
        return 0;
    // The copy is cut to capacity - 1 so the NUL always fits: with capacity 10 and a 30-character
    // warning, 9 bytes are copied and 9 is returned.
    const size_t n = std::min<size_t>(std::strlen(t_loadWarning), capacity - 1);
    std::memcpy(text, t_loadWarning, n);
    text[n] = '\0';
    return static_cast<uint32_t>(n);
}

int16_t FillExtensions(char entries[][QR_EXT_ENTRY_SIZE], int32_t capacity, const std::vector<const char*>& list)
{
    int16_t n = 0;
    for (const char* ext : list) {
        // Extensions past capacity are dropped and the count returned is only those written. Each
        // entry is zeroed first, and a name longer than QR_EXT_ENTRY_SIZE - 1 is cut.
        if (n >= capacity)
            break;
        std::memset(entries[n], 0, QR_EXT_ENTRY_SIZE);
        std::strncpy(entries[n], ext, QR_EXT_ENTRY_SIZE - 1);
        ++n;
    }
    return n;
}

FILE* OpenToRead(const char* path)
{
    const int fd = OpenRegularFileToRead(path);
    if (fd < 0)
        return nullptr;
    // When fdopen fails no stream owns the descriptor, so it is closed here; on success closing
    // the stream closes it.
    FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

int64_t FileLength(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int PaletteEntries(int32_t pixelType) { return QrPaletteEntriesForType(pixelType); }

int BitsPerPixel(int32_t t)
{
    // Types 1 to 8 are the paletted types, and their number is their bits per pixel.
    if (t >= 1 && t <= 8)
        return t;
    switch (t) {
    case 9: case 15: return 15;
    case 10: return 16;
    case 11: case 12: case 16: case 17: return 24;
    case 13: case 18: return 48;
    case 14: return 8;
    case 20: return 32;
    default: return 0;
    }
}

SourceRows::SourceRows(int32_t pixelType, const void* pixels, int32_t fileFd, int32_t orientation,
                       const uint8_t* palette, int32_t width, int32_t height, int32_t stride)
    : m_type(pixelType), m_pixels(static_cast<const uint8_t*>(pixels)), m_fd(fileFd), m_orientation(orientation),
      m_palette(palette), m_width(width), m_height(height), m_stride(stride)
{
    int bpp = BitsPerPixel(pixelType);
    // The 15-bit types take two bytes a pixel, so the row check counts 16 bits. For width 10 at 1
    // bit, need is (10 + 7) / 8 = 2 bytes. Type 20 is refused although it has a size, paletted
    // types need a palette, and m_row is the buffer for file reads.
    if (bpp == 15)
        bpp = 16;
    const int64_t need = (static_cast<int64_t>(width) * bpp + 7) / 8;
    m_valid = bpp > 0 && pixelType != 20 && width > 0 && height > 0 && stride > 0 && need <= stride
              && (m_pixels || m_fd >= 0) && (!(pixelType >= 1 && pixelType <= 8) || palette);
    if (m_valid)
        m_row.resize(static_cast<size_t>(stride));
}

const uint8_t* SourceRows::Raw(int32_t r)
{
    if (!m_valid || r < 0 || r >= m_height)
        return nullptr;
    // Orientation 1 stores rows bottom-up: with height 100, top-down row 0 is stored row 99.
    const int64_t stored = m_orientation == 1 ? m_height - 1 - r : r;
    const int64_t offset = stored * m_stride;
    if (m_pixels)
        return m_pixels + offset;
    // A whole stride is read into m_row, retrying on EINTR; an error or end of file before the row
    // is full gives null. The returned row is overwritten by the next file read.
    size_t done = 0;
    while (done < m_row.size()) {
        ssize_t n = ::pread(m_fd, m_row.data() + done, m_row.size() - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr;
        done += static_cast<size_t>(n);
    }
    return m_row.data();
}

namespace {

unsigned PackedValue(const uint8_t* row, int32_t x, int bpp)
{
    // For bpp 4 and x 3: bit 12, byte 1, within 4; within + bpp is 8, so the second byte is not
    // read, and the shift of 8 leaves the low nibble of row[1]. For 1 bit, x 0 takes the top bit,
    // so the leftmost pixel is the most significant.
    const int64_t bit = static_cast<int64_t>(x) * bpp;
    const size_t byte = static_cast<size_t>(bit / 8);
    const int within = static_cast<int>(bit % 8);
    // Read two bytes so that a value crossing a byte edge is whole; the
    // second byte is only touched when the value reaches into it.
    unsigned v = static_cast<unsigned>(row[byte]) << 8;
    if (within + bpp > 8)
        v |= row[byte + 1];
    return (v >> (16 - within - bpp)) & ((1u << bpp) - 1);
}

} // namespace

bool SourceRows::Indices(int32_t r, uint8_t* out)
{
    // out must hold width bytes.
    if (!IsPaletted())
        return false;
    const uint8_t* row = Raw(r);
    if (!row)
        return false;
    for (int32_t x = 0; x < m_width; ++x)
        out[x] = static_cast<uint8_t>(PackedValue(row, x, m_type));
    return true;
}

bool SourceRows::Grey(int32_t r, uint8_t* out)
{
    const uint8_t* row = Raw(r);
    if (!row || !IsGrey())
        return false;
    // Type 14 is 8-bit grey and is copied as it is; type 10 has two bytes a sample.
    if (m_type == 14) {
        std::memcpy(out, row, static_cast<size_t>(m_width));
    } else {
        for (int32_t x = 0; x < m_width; ++x)
            out[x] = row[2 * x + 1]; // high byte of the little-endian sample
    }
    return true;
}

bool SourceRows::Rgb(int32_t r, uint8_t* out)
{
    const uint8_t* row = Raw(r);
    if (!row)
        return false;
    const int32_t w = m_width;
    switch (m_type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: {
        const int entries = PaletteEntries(m_type);
        for (int32_t x = 0; x < w; ++x) {
            unsigned i = PackedValue(row, x, m_type);
            // An index past the palette's entries becomes 0 so the lookup stays inside the
            // palette. Entries are blue, green, red, reserved, hence the reversed copy.
            if (static_cast<int>(i) >= entries)
                i = 0;
            const uint8_t* q = m_palette + 4 * i;
            out[3 * x] = q[2];
            out[3 * x + 1] = q[1];
            out[3 * x + 2] = q[0];
        }
        return true;
    }
    case 9: case 15:
        for (int32_t x = 0; x < w; ++x) {
            // The top bit is masked off and each 5-bit field is shifted left 3, so 31 becomes 248.
            unsigned v = (row[2 * x] | (row[2 * x + 1] << 8)) & 0x7FFF;
            uint8_t lo = static_cast<uint8_t>((v & 0x1F) << 3), mid = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3),
                    hi = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
            // Stored order keeps blue in the low bits, swapped order red.
            out[3 * x] = m_type == 9 ? hi : lo;
            out[3 * x + 1] = mid;
            out[3 * x + 2] = m_type == 9 ? lo : hi;
        }
        return true;
    case 10: case 14: {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t g = m_type == 14 ? row[x] : row[2 * x + 1];
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
        }
        return true;
    }
    case 11: case 12:
        for (int32_t x = 0; x < w; ++x) {
            // Types 11 and 12 hold blue, green, red and are swapped; types 16 and 17 are copied as
            // they are.
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
        return true;
    case 16: case 17:
        std::memcpy(out, row, static_cast<size_t>(w) * 3);
        return true;
    case 13: case 18:
        for (int32_t x = 0; x < w; ++x) {
            // The high byte of each little-endian 16-bit sample is kept, at the odd offsets; type
            // 13 is swapped as types 11 and 12 are.
            uint8_t a = row[6 * x + 1], b = row[6 * x + 3], c = row[6 * x + 5];
            out[3 * x] = m_type == 13 ? c : a;
            out[3 * x + 1] = b;
            out[3 * x + 2] = m_type == 13 ? a : c;
        }
        return true;
    default:
        return false;
    }
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // A short write continues from where it stopped and EINTR is retried; a failed or zero write
    // returns false with part of the data possibly written.
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The file is created or truncated, readable as well as writable; the 0666 mode is narrowed by the
// umask.
OutputFile::OutputFile(const char* path) : m_fd(::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool OutputFile::Close()
{
    // m_fd is reset before close, so the destructor never closes the descriptor a second time,
    // even when close failed.
    const int fd = m_fd;
    m_fd = -1;
    return fd >= 0 && ::close(fd) == 0;
}

long FindIccProfile(const uint8_t* data, size_t size)
{
    if (!data)
        return -1;
    // A start p needs 128 bytes of ICC header, the "acsp" signature at offset 36, and a big-endian
    // size at offset 0 equal to the bytes from p to the block's end, so the profile must run to
    // the end. The first match wins.
    for (size_t p = 0; p + 128 <= size; ++p) {
        if (std::memcmp(data + p + 36, "acsp", 4) != 0)
            continue;
        const uint32_t declared = (uint32_t(data[p]) << 24) | (uint32_t(data[p + 1]) << 16) |
                                  (uint32_t(data[p + 2]) << 8) | data[p + 3];
        if (declared == size - p)
            return static_cast<long>(p);
    }
    return -1;
}

namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, uint16_t(x)); Put16(v, uint16_t(x >> 16)); }
} // namespace

std::vector<MainTag> ParseMainTags(const uint8_t* data, size_t size)
{
    std::vector<MainTag> tags;
    if (!data)
        return tags;
    // Each record is a little-endian tag and 64 bytes of value, and a trailing partial record is
    // ignored. Text ends at its first NUL or after 64 bytes.
    for (size_t off = 0; off + 68 <= size; off += 68) {
        MainTag t;
        t.tag = Le32(data + off);
        if (t.tag == 282 || t.tag == 283) {
            t.numerator = Le32(data + off + 4);
            t.denominator = Le32(data + off + 8);
        } else if (t.tag == 274) {
            t.numerator = Le32(data + off + 4);
        } else {
            const char* s = reinterpret_cast<const char*>(data + off + 4);
            t.text.assign(s, strnlen(s, 64));
        }
        tags.push_back(std::move(t));
    }
    return tags;
}

std::vector<uint8_t> BuildMainTagExif(const std::vector<MainTag>& tags)
{
    std::vector<MainTag> sorted;
    // Only tags 270, 271, 272, 305 and 306, and 282 and 283 with a nonzero denominator, are kept;
    // 274 and the rest are dropped. The stable sort gives the ascending order a TIFF directory
    // needs and keeps duplicates in input order.
    for (const MainTag& t : tags)
        if (t.tag == 270 || t.tag == 271 || t.tag == 272 || t.tag == 305 || t.tag == 306 ||
            ((t.tag == 282 || t.tag == 283) && t.denominator != 0))
            sorted.push_back(t);
    if (sorted.empty())
        return {};
    std::stable_sort(sorted.begin(), sorted.end(), [](const MainTag& a, const MainTag& b) { return a.tag < b.tag; });
    std::vector<uint8_t> out{'I', 'I', 42, 0};
    Put32(out, 8);
    // The directory is a count, 12 bytes an entry and a 4-byte next offset, and longer values
    // follow it: two tags make dirSize 2 + 24 + 4 = 30, so values start at 38.
    const uint32_t dirSize = 2 + 12 * static_cast<uint32_t>(sorted.size()) + 4;
    uint32_t dataOffset = 8 + dirSize;
    std::vector<uint8_t> data;
    Put16(out, static_cast<uint16_t>(sorted.size()));
    for (const MainTag& t : sorted) {
        Put16(out, static_cast<uint16_t>(t.tag));
        if (t.tag == 282 || t.tag == 283) {
            // Resolutions are RATIONAL (type 5), count 1, their 8 bytes put in the value area.
            Put16(out, 5);
            Put32(out, 1);
            Put32(out, dataOffset + static_cast<uint32_t>(data.size()));
            Put32(data, t.numerator);
            Put32(data, t.denominator);
        } else {
            // ASCII (type 2) counts its NUL, so text of up to 3 characters sits in the 4-byte
            // value field; longer text goes to the value area, padded to an even size.
            const uint32_t count = static_cast<uint32_t>(t.text.size()) + 1;
            Put16(out, 2);
            Put32(out, count);
            if (count <= 4) {
                uint8_t inline4[4] = {0, 0, 0, 0};
                std::memcpy(inline4, t.text.data(), t.text.size());
                out.insert(out.end(), inline4, inline4 + 4);
            } else {
                Put32(out, dataOffset + static_cast<uint32_t>(data.size()));
                data.insert(data.end(), t.text.begin(), t.text.end());
                data.push_back(0);
                if (data.size() % 2)
                    data.push_back(0);
            }
        }
    }
    // A next-directory offset of 0 ends the chain.
    Put32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace qrplugin

namespace qrplugin {

bool HeaderFromRawInfo(const QrRawImageInfo& info, QrBitmapInfoHeader* h)
{
    int bits = 0;
    switch (info.pixelType) {
    case 1: bits = 1; break;
    case 4: bits = 4; break;
    case 8: case 14: bits = 8; break;
    case 11: bits = 24; break;
    default: return false;
    }
    // biSize 40 is the size of the header. Resolutions are divided by 0.0254 and rounded, so 72
    // becomes 2835; biClrUsed is 2, 16 or 256 for the 1-, 4- and 8-bit types, type 14 included,
    // and 0 for 24 bits.
    std::memset(h, 0, sizeof *h);
    h->biSize = 40;
    h->biWidth = info.width;
    h->biHeight = info.height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<uint16_t>(bits);
    h->biXPelsPerMeter = static_cast<int32_t>(info.xResolution / 0.0254f + 0.5f);
    h->biYPelsPerMeter = static_cast<int32_t>(info.yResolution / 0.0254f + 0.5f);
    h->biClrUsed = bits <= 8 ? (1u << bits) : 0;
    return true;
}

} // namespace qrplugin

#include "plugins/common/coded_data.h"

#include "platform/byte_reader.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace qrplugin {

FileWindow::FileWindow(int fd, uint64_t fileBytes) : m_fd(fd), m_fileBytes(fileBytes), m_window(kWindow) {}

ByteReader FileWindow::At(uint64_t offset, uint32_t count, bool bigEndian)
{
    if (count > kWindow || offset > m_fileBytes || count > m_fileBytes - offset)
        return ByteReader();
    if (offset < m_start || offset + count > m_start + m_filled) {
        m_start = offset;
        m_filled = 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow, m_fileBytes - offset));
        while (m_filled < want) {
            const ssize_t n =
                ::pread(m_fd, m_window.data() + m_filled, want - m_filled, static_cast<off_t>(offset + m_filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            m_filled += static_cast<size_t>(n);
        }
        if (count > m_filled)
            return ByteReader();
    }
    return ByteReader(std::span<const uint8_t>(m_window.data() + (offset - m_start), count), bigEndian);
}

namespace {

// The bytes of the data sub-blocks that start at *offset (each a length
// byte and its bytes, ended by a zero length), moving *offset past them;
// a file that ends inside them counts what it holds.
uint64_t SubBlockBytes(FileWindow& file, uint64_t& offset, uint64_t fileBytes)
{
    uint64_t bytes = 0;
    for (;;) {
        ByteReader r = file.At(offset, 1);
        const std::optional<uint8_t> size = r.U8();
        if (!size)
            return bytes;
        ++offset;
        if (*size == 0)
            return bytes;
        bytes += std::min<uint64_t>(*size, fileBytes - offset);
        offset += *size;
    }
}

} // namespace

uint64_t PngDataBytes(int fd, uint64_t fileBytes)
{
    FileWindow file(fd, fileBytes);
    uint64_t offset = 8, bytes = 0; // after the signature
    for (;;) {
        ByteReader r = file.At(offset, 8, true);
        const std::optional<uint32_t> length = r.U32();
        const std::optional<uint32_t> type = r.U32();
        if (!length || !type)
            return bytes;
        offset += 8;
        if (*type == 0x49444154) // IDAT
            bytes += std::min<uint64_t>(*length, fileBytes - offset);
        if (*type == 0x49454E44) // IEND
            return bytes;
        offset += uint64_t(*length) + 4; // and its CRC
    }
}

GifDataBytes CountGifDataBytes(int fd, uint64_t fileBytes, uint64_t enough)
{
    GifDataBytes found;
    FileWindow file(fd, fileBytes);
    ByteReader screen = file.At(0, 13);
    std::optional<uint8_t> flags;
    if (!screen.Skip(10) || !(flags = screen.U8()))
        return found;
    // A colour table follows when its flag is set: 2^(n+1) entries of 3 bytes.
    auto tableBytes = [](uint8_t f) { return f & 0x80 ? uint64_t(3) << ((f & 7) + 1) : 0; };
    uint64_t offset = 13 + tableBytes(*flags);
    bool first = true;
    while (found.pictures < enough) {
        ByteReader r = file.At(offset, 1);
        const std::optional<uint8_t> introducer = r.U8();
        if (introducer == 0x21) { // an extension: its label, then its sub-blocks
            offset += 2;
            SubBlockBytes(file, offset, fileBytes);
        } else if (introducer == 0x2C) { // a picture: its descriptor, table and code size, then its codes
            const uint64_t pictureAt = offset;
            ByteReader d = file.At(offset, 10);
            std::optional<uint8_t> pictureFlags;
            if (!d.Skip(9) || !(pictureFlags = d.U8()))
                break;
            offset += 10 + tableBytes(*pictureFlags) + 1;
            const uint64_t codes = SubBlockBytes(file, offset, fileBytes);
            if (first) {
                found.firstPicture = codes;
                found.firstPictureAt = pictureAt;
            }
            first = false;
            found.pictures += codes;
        } else { // the trailer, or bytes that are no block
            break;
        }
    }
    return found;
}

} // namespace qrplugin

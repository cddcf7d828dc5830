// The bytes of a picture file that carry its coded data, found by walking
// the file's structure from its start: what the decoder will read its codes
// from, and nothing of what a file may be padded with (comments, private
// chunks, bytes after its end), so that padding never passes for data.
#pragma once

#include "platform/byte_reader.h"

#include <cstdint>
#include <vector>

namespace qrplugin {

// Reads of a file at offsets, served from a window of it: a walk over
// thousands of small blocks costs a read of the window, not one a block.
class FileWindow {
public:
    FileWindow(int fd, uint64_t fileBytes);
    // A checked reader over count bytes at offset (at most 64 KB); empty
    // when the file ends first.
    ByteReader At(uint64_t offset, uint32_t count, bool bigEndian = false);

private:
    static constexpr uint32_t kWindow = 64 * 1024;
    int m_fd;
    uint64_t m_fileBytes;
    std::vector<uint8_t> m_window;
    uint64_t m_start = 0;
    size_t m_filled = 0;
};

// The bytes of a PNG's IDAT chunks, as far as the file holds them.
uint64_t PngDataBytes(int fd, uint64_t fileBytes);

// The bytes of a GIF's image data blocks (its LZW codes): of the first
// picture, and of its pictures in order until `enough` is reached (the
// counting stops there, so a long animation is not walked to its end).
struct GifDataBytes {
    uint64_t firstPicture = 0;
    uint64_t pictures = 0;
    uint64_t firstPictureAt = 0; // where its descriptor starts; 0: no picture
};
GifDataBytes CountGifDataBytes(int fd, uint64_t fileBytes, uint64_t enough);

} // namespace qrplugin

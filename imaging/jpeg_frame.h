// A JPEG picture's size read from its markers alone: what the decoder's
// header read would answer, without the decoder. A folder of camera
// pictures is listed by this: the decoder reads every byte in front of the
// frame header (the Exif block and its thumbnail), this walk seeks past them.
// The JPEG importer plug-in compiles this file in (it links none of the
// program's libraries).
#pragma once

#include "imaging/plugin_api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The most components a frame may have for the decoder to take it.
inline constexpr int kJpegMaxFrameComponents = 10;

// The frame as the decoder's header read leaves it.
struct JpegFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    // A progressive frame, or a first scan without every component: the
    // decoder then holds the coefficients of the whole frame.
    bool multipleScans = false;
    uint8_t hSampling[kJpegMaxFrameComponents] = {};
    uint8_t vSampling[kJpegMaxFrameComponents] = {};
    // From the last JFIF block before the frame's first scan; the decoder's
    // defaults (unit 0, densities 1) without one.
    bool jfif = false;
    uint8_t densityUnit = 0;
    uint16_t xDensity = 1;
    uint16_t yDensity = 1;
};

// The bytes of a file, a window at a time.
class JpegByteSource {
public:
    virtual ~JpegByteSource() = default;
    // Bytes from offset on, at least one; none at or past the end of the
    // data, or when they cannot be read there.
    virtual std::span<const uint8_t> Window(uint64_t offset) = 0;
    // Where the data end; asked only once a window came back empty.
    virtual uint64_t End() = 0;
};

// Reads the markers up to the frame's first scan as libjpeg does (with data
// that end early going on in end-of-image markers, as its sources supply
// them) and refuses what its header read refuses: no start of image first,
// markers it does not know, frames it does not decode (lossless,
// hierarchical, precision other than 8 bits, more than 10 components,
// sampling factors beyond 1-4, sides beyond 65500, a height left to a DNL
// marker), broken tables or scan headers, and data that end before a scan.
std::optional<JpegFrame> ReadJpegFrame(JpegByteSource& source);

// Where the picture ends: the position just behind the end-of-image marker
// that closes its scans, the file read on past the first scan as a decode of
// the whole picture reads it (its coded data, restart markers, the tables
// and segments between scans); nullopt where the header read above refuses
// the file or the data end before that marker. What stands behind it (a
// camera's trailer, the further pictures of a multi-picture file) is no
// part of the picture.
std::optional<uint64_t> ReadJpegPictureEnd(JpegByteSource& source);

// The same over bytes in memory, read through windows of at most window
// bytes (the whole at once by default).
std::optional<JpegFrame> ReadJpegFrame(std::span<const uint8_t> bytes, size_t window = SIZE_MAX);
std::optional<uint64_t> ReadJpegPictureEnd(std::span<const uint8_t> bytes, size_t window = SIZE_MAX);

// The same over an open file: a few small reads at the offsets the markers
// lead to.
std::optional<JpegFrame> ReadJpegFrameFromFile(int fd);

// The reduction (1, 2, 4 or 8) a decode of a width x height picture takes
// for a QrDecodeRect of wanted size (none: 1): the largest that still covers
// the picture fitted into the rectangle, so that it is never enlarged.
unsigned JpegReductionFor(int64_t width, int64_t height, const void* options);

// A file's length and last-write time (seconds since 1970); -1 while unknown.
struct JpegFileStatus {
    int64_t size = -1;
    int64_t modified = -1;
};

// The raw information of the JPEG file at path, as the JPEG importer gives
// it (24-bit colour at the reduction the options ask for, the JFIF density
// or 96 dots per inch): QR_PLUGIN_OK, QR_PLUGIN_TOO_LARGE when the picture
// is beyond the limits of jpeg_limits.h, or QR_PLUGIN_FAILED when its
// decoder would refuse the file. status holds what a listing has just read
// of the file; while its length is unknown both are read from the open file
// (and then only a regular file is read).
uint16_t DescribeJpegFile(const char* path, JpegFileStatus& status, const void* options, QrRawImageInfo* info);

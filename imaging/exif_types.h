#pragma once

#include <cstdint>
#include <span>

// Bytes of one value of a TIFF field type: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG,
// 5 RATIONAL, 6 SBYTE, 7 UNDEFINED, 8 SSHORT, 9 SLONG, 10 SRATIONAL, 11 FLOAT,
// 12 DOUBLE; 0 for any other. The plug-ins that relocate Exif data share it.
constexpr unsigned ExifTypeUnitSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// Bytes of one value of a field as a directory holds it: a type-13 field (an
// IFD, a LONG by another name) holds offsets of four bytes.
constexpr unsigned ExifFieldUnit(uint16_t type)
{
    return type == 13 ? 4 : ExifTypeUnitSize(type);
}

// A camera's note is a run of bytes (UNDEFINED, or a BYTE or ASCII run): one
// of wider numbers is an ordinary value, copied number by number.
constexpr bool IsExifNoteType(uint16_t type)
{
    return ExifTypeUnitSize(type) == 1;
}

// A field whose bytes are a stream of another format whatever numbers its
// type says: an IPTC block, which Photoshop (IPTC-NAA) and others (0x8568)
// write as LONGs. A writer copies it byte for byte into either byte order,
// as readers take it.
constexpr bool IsExifByteStream(uint16_t tag)
{
    return tag == 33723 || tag == 0x8568;
}

// A GPS directory holds the tags 0 to 31, each once at most in a sound one.
// A TIFF writer's block does not point at its GPS directory: the plug-in
// knows it by these, and the writer of the block keeps to them.
constexpr uint16_t kExifLastGpsTag = 31;
constexpr uint16_t kExifMaxGpsEntries = 64;

// Stores a number of width bytes (up to 8) at at, in the byte order given:
// the one way the numbers of a TIFF structure are written, as ByteReader is
// the one way they are read. One that would not fit is not written (false).
inline bool StoreExifNumber(std::span<uint8_t> bytes, uint64_t at, unsigned width, uint64_t value, bool bigEndian)
{
    if (width > 8 || at > bytes.size() || width > bytes.size() - at)
        return false;
    for (unsigned i = 0; i < width; ++i)
        bytes[at + (bigEndian ? width - 1 - i : i)] = uint8_t(value >> (8 * i));
    return true;
}

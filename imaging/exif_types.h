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

// A tag of a picture's directory that tells how that picture's own pixels
// are coded and laid out in its file (size, samples, compression, strips,
// tiles, palette, sub-pictures, pages): it means nothing for a new picture,
// whose writer tells its own. Everything else a first directory holds
// (texts, dates, the camera's, the owner's, private directories) describes
// the photograph and goes with it.
constexpr bool IsExifPictureLayoutTag(uint16_t tag)
{
    switch (tag) {
    case 254: case 255: case 256: case 257: case 258: case 259: case 262: case 263: case 264: case 265:
    case 266: case 273: case 277: case 278: case 279: case 280: case 281: case 284: case 288: case 289:
    case 290: case 291: case 292: case 293: case 297: case 317: case 320: case 322: case 323: case 324:
    case 325: case 330: case 332: case 334: case 336: case 338: case 339: case 340: case 341: case 347:
    case 512: case 513: case 514: case 515: case 517: case 518: case 519: case 520: case 521: case 529:
    case 530: case 531: case 532: case 559: case 32995: case 32996: case 32997: case 32998:
        return true;
    default:
        return false;
    }
}

// A first-directory tag a block in front of a new JPEG picture leaves
// behind: the source picture's own coding and data, whose offsets mean
// nothing in the new file, its profile and other blocks of its own, and a
// palette TIFF's colour map, which describes only the old picture's pixels.
constexpr bool IsExifLeftOutOfJpegBlock(uint16_t tag)
{
    switch (tag) {
    case 256: case 257: case 258: case 259: case 262: case 273: case 277: case 278: case 279: case 284:
    case 320: case 324: case 325: case 330: case 347: case 530: case 34377: case 34675: case 50341:
        return true;
    default:
        return false;
    }
}

// A GPS directory holds the tags 0 to 31, each once at most in a sound one.
// The headless block an older TIFF writer's host handed over did not point
// at its GPS directory: the plug-in knows one there by these.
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

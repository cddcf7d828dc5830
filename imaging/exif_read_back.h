#pragma once

// The read-back of an update: the new file, read through the program's own
// reader, against the old one. Whatever the rules of the update did not
// foresee in a file, what does not read as before is not written.
#include "imaging/exif_file.h"
#include "imaging/exif_offsets.h"

#include <optional>
#include <span>
#include <string>

// The entries an Exif directory is not without, which one that an update
// makes anew (where the file had none, or none with entries) carries beside
// the tag set: the versions it follows, and the colour space, uncalibrated
// (an update knows nothing of the picture's colours). Each value stands in
// its record, alike in either byte order.
struct ExifNewDirectoryEntry {
    WORD tag, type;
    DWORD count;
    BYTE value[4];
};
inline constexpr ExifNewDirectoryEntry kExifNewDirectoryEntries[] = {
    {36864, 7, 4, {'0', '2', '1', '0'}}, {40960, 7, 4, {'0', '1', '0', '0'}}, {40961, 3, 1, {0xFF, 0xFF, 0, 0}}};

struct ExifUpdateReadBack {
    int kind = kExifJpeg;
    // The old file as read, its bytes, the walk of its offsets and where
    // its structure ends.
    const CExifFile* before = nullptr;
    std::span<const uint8_t> old;
    std::span<const ExifArea> oldAreas;
    uint64_t oldStructureEnd = 0;
    // The new file as read, and its bytes.
    const CExifFile* after = nullptr;
    std::span<const uint8_t> updated;
    // The tag set in the Exif directory, with its type and value as the file holds it.
    WORD tag = 0;
    WORD type = 0;
    std::span<const BYTE> value;

    // The first way the new file reads otherwise than the old one; nullopt
    // when it reads as before. What must read as before: the picture (a
    // JPEG's bytes around its Exif segment; a TIFF's layout entries, as
    // they stood, and the bytes of its strips and tiles), and every entry
    // but the tag set and the Exif pointer that leads to it (and those a
    // directory made anew carries). An entry whose
    // number is a place may change with what it tells (the walk judges
    // that), and one that led nowhere may go.
    std::optional<std::string> Otherwise() const;
};

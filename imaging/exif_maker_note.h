#pragma once

// A camera's maker note as a block of bytes whose layout only its maker
// knows. Most hold a tag directory behind a short header; what the directory's
// value offsets count from (the TIFF header around the note, or the note's own
// header) differs by maker. Knowing that decides whether the note may move.
#include <cstddef>
#include "imaging/exif_offsets.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// One offset the walk of the file found under a camera's note (in its
// directory, the directories it leads to, their pictures), or the note's
// footer, with what it is and where it leads: one list tells both whether
// the note may move and what a move does to each of its offsets.
struct MakerNoteField {
    enum Kind : int {
        kValue,           // an entry's value out of its record
        kPicture,         // a preview told by start and length
        kDirectory,       // a sub-directory the note leads to (or a next one in its chain)
        kInlineDirectory, // a sub-directory held as an entry's own bytes
        kFooter,          // the note's own place where it was written, in a footer
    };
    enum Leads : int {
        kInside,  // into the note's bytes: it moves with them
        kOutside, // to the structure's bytes outside the note, or to data behind it: they stay where they are
        kBehind,  // a picture behind the structure (a preview behind a JPEG's picture): it counts on as it stood
        kNowhere, // to no directory the structure holds, or past the file's end
    };
    Kind kind = kValue;
    Leads leads = kInside;
    // The offset's place counted from the note's first byte (nullopt: in a
    // directory outside the note), and its byte order.
    std::optional<uint64_t> at;
    bool bigEndian = false;
    // What it leads to, from the TIFF header.
    uint64_t start = 0;
    uint64_t length = 0;
};

struct MakerNoteForm {
    enum Offsets : int {
        kNoOffsets,  // no directory, or every value stands in its record
        kOwnHeader,  // offsets count from the note itself: it moves as it is
        kTiffHeader, // offsets count from the TIFF header: moving means rebasing
        kElsewhere,  // values stand outside the note: it must stay where it is
    };
    bool directory = false;
    size_t directoryAt = 0; // where the note's directory starts
    bool bigEndian = false; // the directory's byte order
    Offsets offsets = kNoOffsets;
    // Where the note's offsets count from, as an offset from the TIFF header.
    uint64_t base = 0;
    // Where the note stood when it was read, from the TIFF header.
    uint64_t noteOffset = 0;
    // Its offsets as the walk of the file found them (empty: not walked).
    std::vector<MakerNoteField> fields;

    // What its offsets lead to outside the note but inside the file (values,
    // sub-directories with their values, pictures), as (offset from the TIFF
    // header, bytes). Such bytes stay where they are.
    std::vector<std::pair<uint64_t, uint64_t>> Outside() const
    {
        std::vector<std::pair<uint64_t, uint64_t>> runs;
        for (const MakerNoteField& f : fields)
            if (f.leads == MakerNoteField::kOutside)
                runs.emplace_back(f.start, f.length);
        return runs;
    }
    bool CanMove() const
    {
        return offsets != kElsewhere && std::none_of(fields.begin(), fields.end(), [](const MakerNoteField& f) {
                   return f.leads == MakerNoteField::kOutside;
               });
    }
};

// Directories with more entries than this are taken for something else.
constexpr uint32_t kMaxMakerNoteEntries = 1024;
// Directories a note's sub-directory chain is followed through.
constexpr uint32_t kMaxMakerNoteChain = 16;

// Where a record of a note that leads to a sub-directory leads: past the
// maker's name there (which must stand there), in the note's order or the
// one the row names.
struct MakerSubDirectoryPlace {
    std::string_view name;
    ExifMakerSubDirectoryTag::Order order = ExifMakerSubDirectoryTag::kNotes;
    bool ownBase = false; // its values' offsets count from the name's first byte
    // The directory's order in a note of the given one.
    bool BigEndian(bool noteBigEndian) const
    {
        return order == ExifMakerSubDirectoryTag::kNotes ? noteBigEndian : order == ExifMakerSubDirectoryTag::kMotorola;
    }
    // The name stands at [at, at + name) of bytes.
    bool NamedAt(std::span<const uint8_t> bytes, uint64_t at) const
    {
        return at <= bytes.size() && name.size() <= bytes.size() - at &&
               std::equal(name.begin(), name.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                          [](char a, uint8_t b) { return uint8_t(a) == b; });
    }
};
// The place when a record of a note leads to a sub-directory: type 13 (an
// IFD) of any count, or a maker's LONG row (make: the camera's, for a note
// without a header); nullopt for any other.
std::optional<MakerSubDirectoryPlace> MakerSubDirectoryPointer(std::span<const uint8_t> note, uint16_t tag,
                                                               uint16_t type, uint32_t count, std::string_view make);
inline bool IsMakerSubDirectoryPointer(std::span<const uint8_t> note, uint16_t tag, uint16_t type, uint32_t count,
                                       std::string_view make)
{
    return MakerSubDirectoryPointer(note, tag, type, count, make).has_value();
}

// How a note that stands at noteOffset from the TIFF header of a file in the
// given byte order is read: its directory, and what its offsets count from.
// structure is the TIFF structure from its header on (empty: not looked at);
// when it ends the segment it stands in (a JPEG's APP1), the file holds
// trailerBytes behind it. A value that leads past the file's end from every
// base is no sign of one. make is the camera's, which tells the maker of a
// note without a header. The walk of the file's offsets reads the note so.
MakerNoteForm ReadMakerNoteForm(std::span<const uint8_t> note, uint64_t noteOffset, bool fileBigEndian,
                                std::span<const uint8_t> structure = {}, bool structureEndsSegment = false,
                                uint64_t trailerBytes = 0, std::string_view make = {});

// The same with the note's fields, from the walk of the structure (walked:
// its areas; the TIFF header stands at walkedBase in the bytes walked).
MakerNoteForm WalkedMakerNoteForm(std::span<const uint8_t> note, uint64_t noteOffset, bool fileBigEndian,
                                  std::span<const ExifArea> walked, uint64_t walkedBase,
                                  std::span<const uint8_t> structure = {}, bool structureEndsSegment = false,
                                  uint64_t trailerBytes = 0, std::string_view make = {});

// The least place from at on (from the TIFF header of a file in the given
// byte order) where a note whose offsets count from itself is read so again.
// A reader guesses the base: where every value would stand inside the note
// counted from the TIFF header too, it takes that one, so such a note goes
// past its lowest value offset, where none can. Other forms: at.
uint64_t PlaceReadAsItsOwn(std::span<const uint8_t> note, const MakerNoteForm& form, uint64_t at, bool fileBigEndian,
                           std::string_view make);

// The note's bytes for a place delta bytes away from where it stood: the
// offsets of a TIFF-header form follow it, at the places its fields name;
// other forms come back unchanged. A picture's behind the structure stays as
// it was, a pointer to a sub-directory the structure does not hold leads
// nowhere, and a footer tells where the note stands now.
std::vector<uint8_t> MoveMakerNote(std::span<const uint8_t> note, const MakerNoteForm& form, int64_t delta);

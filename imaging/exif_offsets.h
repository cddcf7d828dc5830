#pragma once

// Which entries of a picture's tag directories hold offsets, and what each
// reaches. The rows below are the one description every way of writing asks:
// a new camera layout is a row here, not a loop of its own in a writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The field type of a directory offset (a LONG by another name): every value
// of such an entry, whatever its count, leads to a directory.
constexpr uint16_t kExifTypeIfd = 13;

// LONG entries of the main and Exif directories that lead to a directory.
struct ExifDirectoryPointer {
    uint16_t tag;
    bool privateDirectory; // a maker's or a program's own, copied whole by a block
};
constexpr ExifDirectoryPointer kExifDirectoryPointers[] = {
    {34665, false}, // Exif directory
    {34853, false}, // GPS directory
    {40965, false}, // interoperability directory
    {0x8290, true}, // Kodak's own directory
    {0xfe00, true}, // Kodak's directory of its raw files
};

// Pictures told by a start and a length entry of one directory. The start is
// one LONG (strips: one a strip); the length one LONG or SHORT.
struct ExifPicturePair {
    uint16_t start, length;
    bool inTiffDirectories; // in the main chain and the directories it points at
    bool inMakerNotes;      // in a maker note's directories
    // The notes the row describes, by how they begin (nullptr: every note).
    // Another maker's note may hold its own numbers under the same tags.
    const char* noteMagic = nullptr;
    size_t noteMagicLength = 0;

    bool DescribesNote(std::span<const uint8_t> note) const
    {
        if (!noteMagic)
            return true;
        if (note.size() < noteMagicLength)
            return false;
        for (size_t i = 0; i < noteMagicLength; ++i)
            if (note[i] != uint8_t(noteMagic[i]))
                return false;
        return true;
    }
};
constexpr ExifPicturePair kExifPicturePairs[] = {
    {0x0201, 0x0202, true, true},                 // JPEG interchange format: thumbnail, previews
    {0x0111, 0x0117, true, true},                 // strips
    {0x0088, 0x0089, false, true},                // Minolta and Olympus preview
    {0x1036, 0x1037, false, true, "OLYMP", 5},    // Olympus preview
    {0x0101, 0x0102, false, true, "OLYMP", 5},    // Olympus camera settings' preview (a Minolta's colour mode and quality)
    {0x001a, 0x001b, false, true, "SIGMA\0\0\0", 8}, // Sigma preview
    {0x001a, 0x001b, false, true, "FOVEON\0\0", 8},
};

// Makers whose notes tell where their preview starts in a LONG entry, its
// length in another, beside a block entry over the same bytes or alone.
struct ExifMakerStartTag {
    const char* magic;
    size_t magicLength;
    uint16_t start, length;
};
constexpr ExifMakerStartTag kExifMakerStartTags[] = {
    {"QVC\0", 4, 0x0004, 0x0003},
    {"DCI\0", 4, 0x0004, 0x0003},
    {"AOC\0", 4, 0x0004, 0x0003},
};

// Notes without a directory that tell a picture in fixed fields: its start
// and length at these bytes of the note, in the file's byte order.
struct ExifMakerFixedPicture {
    const char* magic;
    size_t magicLength;
    size_t startAt, lengthAt;
    bool fromFileStart; // the start counts from the file's first byte
};
constexpr ExifMakerFixedPicture kExifMakerFixedPictures[] = {
    {"STMN", 4, 8, 12, true}, // Samsung's binary notes (an S730's preview)
};

// Makers whose notes point at sub-directories through LONG entries (type 13
// says so by itself). Older cameras of the same maker write the same note
// without a header: the camera's make tells it then.
// A row's directory may stand behind a name of the maker's, where the
// offset leads, be in an order of its own, and count its values' offsets
// from that name.
struct ExifMakerSubDirectoryTag {
    enum Order : int { kNotes, kMotorola, kIntel };
    const char* magic;
    size_t magicLength;
    const char* make;
    uint16_t tag;
    const char* name = nullptr; // the bytes in front of the directory, none when null
    size_t nameLength = 0;
    Order order = kNotes;
    bool ownBase = false;       // its values' offsets count from the name's first byte
};
constexpr ExifMakerSubDirectoryTag kExifMakerSubDirectoryTags[] = {
    {"Nikon\0", 6, "NIKON", 0x0011}, // preview directory
    {"Nikon\0", 6, "NIKON", 0x0e10}, // scan directory, often just behind the note
    // A Kodak compact's note, a TIFF structure of its own: its sub-directories
    // by LONGs, the first in the note's order, the others each behind an
    // Intel order mark, offsets counted from there.
    {"MM\0*", 4, "KODAK", 0xfc00},
    {"MM\0*", 4, "KODAK", 0xfc01, "II", 2, ExifMakerSubDirectoryTag::kIntel, true},
    {"MM\0*", 4, "KODAK", 0xfc02, "II", 2, ExifMakerSubDirectoryTag::kIntel, true},
    {"MM\0*", 4, "KODAK", 0xfc03, "II", 2, ExifMakerSubDirectoryTag::kIntel, true},
    {"MM\0*", 4, "KODAK", 0xfc04, "II", 2, ExifMakerSubDirectoryTag::kIntel, true},
    {"MM\0*", 4, "KODAK", 0xfc05, "II", 2, ExifMakerSubDirectoryTag::kIntel, true},
    {"MM\0*", 4, "KODAK", 0xfc06, "II", 2, ExifMakerSubDirectoryTag::kIntel, true},
    // The camera information of a Ricoh GR's note (a LONG where other models write its bytes).
    {"Ricoh", 5, "RICOH", 0x2001, "[Ricoh Camera Info]\0", 20, ExifMakerSubDirectoryTag::kMotorola},
};

// Makers whose notes hold a sub-directory as an entry's own bytes (type
// UNDEFINED): the entry's offset leads to the directory, whose offsets count
// from the note's base as the note's own do (an Olympus compact's u30D kind,
// from the TIFF header). Bytes that hold no directory stay a value.
struct ExifMakerInlineDirectoryTag {
    const char* magic;
    size_t magicLength;
    uint16_t tag;
};
constexpr ExifMakerInlineDirectoryTag kExifMakerInlineDirectoryTags[] = {
    {"OLYMP", 5, 0x2010}, // equipment
    {"OLYMP", 5, 0x2020}, // camera settings
    {"OLYMP", 5, 0x2030}, // raw development
    {"OLYMP", 5, 0x2031},
    {"OLYMP", 5, 0x2040}, // image processing
    {"OLYMP", 5, 0x2050}, // focus
};

// One place an offset of the structure leads to.
struct ExifArea {
    enum Role : int {
        kDirectory, // a directory's count, records and next offset
        kValue,     // an entry's value standing out of its record
        kPicture,   // a thumbnail, a preview, a strip: told by a start and a length
    };
    Role role = kValue;
    // Where in the structure the area belongs: 0, 1 ... the main chain's
    // directories; else the tag of the pointer that led to its directory
    // (37500 for a maker note's own).
    uint32_t context = 0;
    uint16_t tag = 0;         // the entry that tells it (0: a chain's next offset)
    uint32_t ordinal = 0;     // which of the entry's offsets (strips, type 13 entries)
    uint64_t field = 0;       // file position of the offset field
    bool bigEndian = false;   // the order of the offset and length fields
    std::optional<uint64_t> lengthField; // file position of its length (or count) field
    bool shortLength = false; // that field is a SHORT
    int64_t base = 0;         // file position the stored offset counts from
    uint64_t start = 0;       // file position of the area
    uint64_t length = 0;
    bool inNote = false;      // told by a maker note or a directory it leads to
    bool isNote = false;      // the maker note's own value, as a reader's lookup finds it
    int32_t parent = -1;      // the area whose bytes hold this one's offset, in the walk's list
    bool again = false;       // a directory an earlier pointer led to: walked there, not here
    bool nowhere = false;     // a pointer to no directory the structure holds

    // One key for the same area in two versions of a file.
    std::pair<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> Key() const
    {
        return {{uint32_t(role), context}, {tag, ordinal}};
    }
};

// A BigTIFF's header (version 43): its directories hold 20-byte records and
// offsets of 8 bytes, which nothing here reads or writes. Read as a classic
// structure it tells nonsense, and an offset written into it ruins the file.
bool IsBigTiffHeader(std::span<const uint8_t> header);

// The TIFF structure of a whole file: [base, end) in the file's positions.
struct ExifStructure {
    uint64_t base = 0;
    uint64_t end = 0;
    std::optional<uint64_t> lengthAt; // JPEG: the APP1 segment's length word
    bool cut = false;                 // JPEG: the segment is longer than the file
};
// Where the structure of a file of the kind (JPEG, TIFF, raw) stands; nullopt
// when the container does not hold one.
std::optional<ExifStructure> LocateExifStructure(std::span<const uint8_t> file, int kind);

// Every area the offsets of the file's structure lead to, as the metadata
// reader and the maker-note rules read them. Directories and values are
// looked for inside the structure only; pictures anywhere in the file.
// None for a BigTIFF.
std::vector<ExifArea> WalkExifAreas(std::span<const uint8_t> file, int kind);
// The same for the structure the file holds where structure says; with
// endsSegment, the file's bytes behind it are a JPEG's behind its segment.
std::vector<ExifArea> WalkExifStructureOf(std::span<const uint8_t> file, const ExifStructure& structure,
                                          bool endsSegment);
// The same for a structure alone, from its TIFF header on (positions count
// from there): with trailerBytes, it ends a JPEG segment with that many bytes
// of the file behind it. A picture told from the file's start is found
// where fileStart says the file's first byte stands (a JPEG's in front of
// the header: negative); without it, it is taken to lie past the end.
std::vector<ExifArea> WalkExifStructure(std::span<const uint8_t> structure, std::optional<uint64_t> trailerBytes,
                                        std::optional<int64_t> fileStart = std::nullopt);
// The same for a structure without a header whose directories stand at the
// given offsets (the block handed to a TIFF writer).
// directories: (offset, the tag of the pointer that would lead there).
// make: the camera's, which such a block does not tell (a note without a
// header is known by it).
std::vector<ExifArea> WalkExifDirectories(std::span<const uint8_t> structure, bool bigEndian,
                                          std::span<const std::pair<uint32_t, uint32_t>> directories,
                                          std::string_view make = {});

// The offset to set to nothing so that area i leads nowhere: its own, unless
// its field stands in bytes that are not its directory's to change: a
// picture's (a camera's bytes, whatever a directory read across them seems to
// say), or the count, records or next offset of a directory walked before its
// own (a directory read across another's records holds that one's bytes; a
// camera's note's directory holds none of the file's own directories').
// Then the pointer that leads to its directory goes instead, and so on up;
// nullopt where that would be the TIFF header's pointer to the main
// directory, which never goes. withLength: its length field goes too (it is
// its directory's own).
struct ExifDrop {
    size_t area = 0;
    bool withLength = false;
};
// fileSize: a picture told past the file's end is damaged and claims nothing.
std::optional<ExifDrop> OffsetToDrop(std::span<const ExifArea> areas, size_t i, uint64_t fileSize);

// A written file's areas against its source's. Wrong() names each area told
// past the end of the file (of the structure, for directories and values, and
// for everything when structureOnly: the block in front of a new picture
// carries nothing behind it), and each picture whose bytes differ from the
// source's picture of the same key; a thumbnail the writer made anew is its
// own. With excuseSource, an area the source already told past its own end
// is the source's, not the writer's. Empty when every pointer lands.
struct ExifAreaCheck {
    std::span<const uint8_t> written;
    std::vector<ExifArea> writtenAreas;
    uint64_t structureEnd = 0;
    bool structureOnly = false;
    std::span<const uint8_t> source;
    std::vector<ExifArea> sourceAreas;
    uint64_t sourceStructureEnd = 0;
    bool newThumbnail = false;
    bool excuseSource = false;
    // Where the written file holds a camera's bytes as they were (a note and
    // what it tells): what a note tells anywhere else is not its own.
    std::vector<std::pair<uint64_t, uint64_t>> carried;
    // A note moved with what it tells as one run, with bytes the source held
    // behind its structure (the file's bytes behind the segment): where the
    // run stands in the written block and where it stood in the source. An
    // area of the note at its source area's place in the run is carried.
    std::optional<std::pair<uint64_t, uint64_t>> movedRun;

    std::vector<std::string> Wrong() const;
    // Zeroes each wrong area's offset and length (or count) in bytes (the
    // written file's own), so that nothing written points at other bytes;
    // true when it changed any.
    bool Drop(std::vector<uint8_t>& bytes) const;

private:
    // sourceByKey: the source's areas by their key.
    // joined: the carried runs, those that touch as one.
    std::optional<std::string> WrongWith(const ExifArea& area, const void* sourceByKey,
                                         std::span<const std::pair<uint64_t, uint64_t>> joined) const;
};

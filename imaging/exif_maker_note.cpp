#include "imaging/exif_maker_note.h"

#include "imaging/exif_offsets.h"
#include "imaging/exif_types.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

constexpr size_t kNone = SIZE_MAX;
// A footer: the order mark of a TIFF header ("II*\0" or "MM\0*") and the
// note's own offset from the TIFF header where it was written.
constexpr size_t kNoteFooterBytes = 8;

// Headers that makers put in front of their note's directory. A byte-order
// mark, where there is one, says the directory's order; a header of its own
// kind makes the offsets count from the note (or from a TIFF header inside it).
enum class Locate { kFixed, kTiffHeaderInside, kOffsetAt8, kNoDirectory };

struct NoteHeader {
    const char* magic;
    size_t magicLength;
    Locate locate;
    size_t directoryAt;
    size_t orderAt;    // "II" or "MM" here, or kNone
    bool ownBase;      // offsets count from the note's start (plus baseAt)
    size_t baseAt;
};

constexpr NoteHeader kHeaders[] = {
    {"Nikon\0\x02", 7, Locate::kTiffHeaderInside, kNone, 10, true, 10}, // a TIFF header of its own at 10
    {"Nikon\0\x01", 7, Locate::kFixed, 8, kNone, false, 0},
    {"OLYMPUS\0", 8, Locate::kFixed, 12, 8, true, 0},
    {"OM SYSTEM\0", 10, Locate::kFixed, 16, 12, true, 0},
    {"Apple iOS\0", 10, Locate::kFixed, 14, 12, true, 0},
    {"FUJIFILM", 8, Locate::kOffsetAt8, kNone, kNone, true, 0}, // directory offset at 8, always Intel order
    {"GENERALE", 8, Locate::kOffsetAt8, kNone, kNone, true, 0},
    {"PENTAX \0", 8, Locate::kFixed, 10, 8, true, 0},
    {"RICOH\0II", 8, Locate::kFixed, 8, 6, true, 0},
    {"RICOH\0MM", 8, Locate::kFixed, 8, 6, true, 0},
    {"Ricoh", 5, Locate::kFixed, 8, kNone, false, 0}, // padded to 8 (a GR's, of type "Rdc")
    {"AOC\0", 4, Locate::kFixed, 6, 4, false, 0},
    {"Panasonic\0\0\0", 12, Locate::kFixed, 12, kNone, false, 0},
    {"SONY DSC \0\0\0", 12, Locate::kFixed, 12, kNone, false, 0},
    {"SONY CAM \0\0\0", 12, Locate::kFixed, 12, kNone, false, 0},
    {"SONY MOBILE\0", 12, Locate::kFixed, 12, kNone, false, 0}, // the maker's phones
    {"SEMC MS\0", 8, Locate::kFixed, 20, kNone, true, 12},       // the maker's older phones
    {"QVC\0", 4, Locate::kFixed, 6, kNone, false, 0},
    {"DCI\0", 4, Locate::kFixed, 6, kNone, false, 0},
    {"OLYMP\0", 6, Locate::kFixed, 8, kNone, false, 0},
    {"EPSON\0", 6, Locate::kFixed, 8, kNone, false, 0},
    {"MINOL\0", 6, Locate::kFixed, 8, kNone, false, 0},
    {"CAMER\0", 6, Locate::kFixed, 8, kNone, false, 0},
    {"SANYO\0", 6, Locate::kFixed, 8, kNone, false, 0},
    {"SIGMA\0\0\0", 8, Locate::kFixed, 10, kNone, false, 0},
    {"FOVEON\0\0", 8, Locate::kFixed, 10, kNone, false, 0},
    {"LEICA\0\0\0", 8, Locate::kFixed, 8, kNone, false, 0},
    {"KDK", 3, Locate::kNoDirectory, kNone, kNone, false, 0}, // fixed fields, no directory
    // A TIFF structure of its own, offsets from its header (a Kodak compact's).
    {"MM\0*", 4, Locate::kTiffHeaderInside, kNone, 0, true, 0},
    {"II*\0", 4, Locate::kTiffHeaderInside, kNone, 0, true, 0},
};


// True when a directory of plausible size and types stands at the place in
// that byte order. placeKnown: the note's header says a directory stands there.
bool LooksLikeDirectory(std::span<const uint8_t> note, size_t at, bool big, bool placeKnown = false)
{
    ByteReader r(note, big);
    auto count = r.U16At(at);
    if (!count || *count == 0 || *count > kMaxMakerNoteEntries || !r.Fits(at + 2, 12ull * *count))
        return false;
    uint32_t valid = 0;
    for (uint32_t i = 0; i < *count; ++i)
        if (ExifFieldUnit(*r.U16At(at + 2 + 12ull * i + 2)) != 0)
            ++valid;
    // A damaged entry or two, not a block of something else. Where the header
    // places it, a camera may have counted records it did not write (a Sony's
    // twelve, of which eight are records and the rest whatever follows): its
    // first record and half of them make it a directory.
    if (placeKnown && ExifFieldUnit(*r.U16At(at + 4)) != 0)
        return valid * 2 >= *count;
    return valid * 10 >= *count * 9ull;
}

struct Value {
    uint64_t field; // position of the record's value field in the note
    uint64_t offset;
    uint64_t size;
};

// A value whose offset is 0 is none: a copy sets an offset that led nowhere
// so, and what the note's others count from is no more for it to tell.
std::vector<Value> OutOfLineValues(std::span<const uint8_t> note, const MakerNoteForm& form)
{
    std::vector<Value> values;
    ByteReader r(note, form.bigEndian);
    const uint16_t count = *r.U16At(form.directoryAt);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = form.directoryAt + 2 + 12ull * i;
        const uint64_t size = uint64_t(ExifFieldUnit(*r.U16At(record + 2))) * *r.U32At(record + 4);
        if (size > 4 && *r.U32At(record + 8) != 0)
            values.push_back({record + 8, *r.U32At(record + 8), size});
    }
    return values;
}

// The preview start entries of the directory at dirAt of bytes (in the note,
// or in the directories it leads to), with the length their partner tells.
std::vector<Value> PreviewPairs(std::span<const uint8_t> note, std::span<const uint8_t> bytes, uint64_t dirAt, bool big)
{
    std::vector<Value> pairs;
    ByteReader r(bytes, big);
    const uint16_t count = r.U16At(dirAt).value_or(0);
    // One LONG (or, for a length, one SHORT): its value field and value.
    auto numberAt = [&](uint16_t tag, bool shortToo) -> std::optional<std::pair<uint64_t, uint32_t>> {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t record = dirAt + 2 + 12ull * i;
            const auto type = r.U16At(record + 2);
            const auto value = r.U32At(record + 8); // a record cut short holds nothing
            if (r.U16At(record) != tag || r.U32At(record + 4) != 1 || !value)
                continue;
            if (type == 4)
                return std::pair{record + 8, *value};
            if (type == 3 && shortToo)
                return std::pair{record + 8, uint32_t(*r.U16At(record + 8))};
        }
        return std::nullopt;
    };
    for (const ExifPicturePair& p : kExifPicturePairs) {
        if (!p.inMakerNotes || !p.DescribesNote(note))
            continue;
        const auto start = numberAt(p.start, false);
        const auto length = numberAt(p.length, true);
        // A start of 0 tells no picture, as the walk reads it.
        if (start && start->second != 0 && length && length->second > 0)
            pairs.push_back({start->first, start->second, length->second});
    }
    return pairs;
}

// The entries whose value field holds an offset itself, as values.
std::vector<Value> StartOffsets(std::span<const uint8_t> note, const MakerNoteForm& form)
{
    std::vector<Value> starts;
    ByteReader r(note, form.bigEndian);
    const uint16_t count = *r.U16At(form.directoryAt);
    auto longAt = [&](uint16_t tag) -> std::optional<std::pair<uint64_t, uint32_t>> {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t record = form.directoryAt + 2 + 12ull * i;
            if (*r.U16At(record) == tag && *r.U16At(record + 2) == 4 && *r.U32At(record + 4) == 1)
                return std::pair{record + 8, *r.U32At(record + 8)};
        }
        return std::nullopt;
    };
    for (const ExifMakerStartTag& t : kExifMakerStartTags) {
        if (note.size() < t.magicLength || std::memcmp(note.data(), t.magic, t.magicLength) != 0)
            continue;
        const auto start = longAt(t.start);
        const auto length = longAt(t.length);
        if (start && start->second != 0)
            starts.push_back({start->first, start->second, length ? length->second : 0});
    }
    return starts;
}

} // namespace

std::optional<MakerSubDirectoryPlace> MakerSubDirectoryPointer(std::span<const uint8_t> note, uint16_t tag,
                                                               uint16_t type, uint32_t count, std::string_view make)
{
    if (type == kExifTypeIfd && count > 0)
        return MakerSubDirectoryPlace{};
    if (count != 1 || type != 4)
        return std::nullopt;
    auto madeBy = [&](const char* maker) {
        const size_t n = std::strlen(maker);
        return make.size() >= n && std::equal(maker, maker + n, make.begin(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
               });
    };
    for (const ExifMakerSubDirectoryTag& t : kExifMakerSubDirectoryTags)
        if (t.tag == tag && ((note.size() >= t.magicLength && std::memcmp(note.data(), t.magic, t.magicLength) == 0) ||
                             madeBy(t.make)))
            return MakerSubDirectoryPlace{t.name ? std::string_view(t.name, t.nameLength) : std::string_view{},
                                          t.order, t.ownBase};
    return std::nullopt;
}

MakerNoteForm ReadMakerNoteForm(std::span<const uint8_t> note, uint64_t noteOffset, bool fileBigEndian,
                                std::span<const uint8_t> structure, bool structureEndsSegment, uint64_t trailerBytes,
                                std::string_view make)
{
    MakerNoteForm form;
    const NoteHeader* header = nullptr;
    for (const NoteHeader& h : kHeaders)
        if (note.size() >= h.magicLength && std::memcmp(note.data(), h.magic, h.magicLength) == 0) {
            header = &h;
            break;
        }
    ByteReader r(note, fileBigEndian);
    size_t directoryAt = header ? header->directoryAt : 0;
    std::optional<bool> order;
    if (header && header->orderAt != kNone) {
        if (auto mark = r.At(header->orderAt, 2)) {
            if ((*mark)[0] == 'M' && (*mark)[1] == 'M')
                order = true;
            else if ((*mark)[0] == 'I' && (*mark)[1] == 'I')
                order = false;
        }
    }
    if (header && header->locate != Locate::kFixed) {
        if (header->locate == Locate::kTiffHeaderInside) {
            // Behind the TIFF header's order word and 42: its first directory's offset.
            if (!order)
                return form;
            r.SetBigEndian(*order);
            auto first = r.U32At(header->baseAt + 4);
            if (!first)
                return form;
            directoryAt = static_cast<size_t>(std::min<uint64_t>(header->baseAt + uint64_t(*first), note.size()));
        } else if (header->locate == Locate::kOffsetAt8) {
            order = false;
            r.SetBigEndian(false);
            auto at = r.U32At(8);
            if (!at)
                return form;
            directoryAt = static_cast<size_t>(std::min<uint64_t>(*at, note.size()));
        } else {
            return form;
        }
    }
    // Without a mark, the order that gives a sensible directory: most notes
    // follow the file, some makers write theirs in one order always.
    if (!order) {
        if (LooksLikeDirectory(note, directoryAt, fileBigEndian, header != nullptr))
            order = fileBigEndian;
        else if (LooksLikeDirectory(note, directoryAt, !fileBigEndian, header != nullptr))
            order = !fileBigEndian;
        else
            return form;
    } else if (!LooksLikeDirectory(note, directoryAt, *order, true)) {
        return form;
    }
    form.directory = true;
    form.directoryAt = directoryAt;
    form.bigEndian = *order;

    // Bytes from here on stand behind the structure, in the file's trailer.
    const uint64_t trailerFrom = structureEndsSegment ? structure.size() : UINT64_MAX;
    const bool ownBase = header && header->ownBase;
    const uint64_t ownAt = noteOffset + (ownBase ? header->baseAt : 0);
    auto insideNote = [&](uint64_t at, uint64_t size) {
        return at >= noteOffset && at - noteOffset <= note.size() && size <= note.size() - (at - noteOffset);
    };
    std::vector<Value> values = OutOfLineValues(note, form);
    // A preview's start is an offset too: a note that tells nothing else out
    // of line still has to be rebased when it moves.
    const std::vector<Value> starts = StartOffsets(note, form);
    values.insert(values.end(), starts.begin(), starts.end());
    // A value that leads past the file's end from every base it could count
    // from (the TIFF header's, the note's own, the one a footer names) tells
    // none of them: a copy sets it to nothing, and then it is no sign either.
    const uint64_t fileEnd = structure.size() + (structureEndsSegment ? trailerBytes : 0);
    std::vector<uint64_t> bases{0, ownAt};
    if (note.size() >= 2 + 12 + kNoteFooterBytes) {
        const size_t at = note.size() - kNoteFooterBytes;
        const auto stood = ByteReader(note, form.bigEndian).U32At(at + 4);
        if (std::memcmp(note.data() + at, form.bigEndian ? "MM\0*" : "II*\0", 4) == 0 && stood)
            bases.push_back(noteOffset - *stood);
    }
    std::vector<Value> signs;
    std::copy_if(values.begin(), values.end(), std::back_inserter(signs), [&](const Value& v) {
        return structure.empty() || std::any_of(bases.begin(), bases.end(), [&](uint64_t base) {
                   const uint64_t at = base + v.offset;
                   return at <= fileEnd && v.size <= fileEnd - at;
               });
    });
    // Which base the offsets count from: the one the header says, when every
    // value stands inside the note or behind the structure (in the trailer)
    // under it; another only when it puts every value inside the note. A
    // value in the trailer is no sign for a base the header does not name.
    auto allInside = [&](uint64_t base, bool trailerFits) {
        for (const Value& v : signs) {
            const uint64_t at = base + v.offset;
            if (!insideNote(at, v.size) && !(trailerFits && at >= trailerFrom))
                return false;
        }
        return true;
    };
    // Where a value stands over the directory's own records, which some
    // cameras' notes do (a Sanyo S1's count runs into its values), or a
    // program's move left it there.
    const uint64_t recordsFrom = noteOffset + directoryAt;
    const uint64_t recordsEnd = recordsFrom + 2 + 12ull * ByteReader(note, form.bigEndian).U16At(directoryAt).value_or(0);
    auto overRecords = [&](uint64_t base) {
        return std::any_of(signs.begin(), signs.end(), [&](const Value& v) {
            const uint64_t at = base + v.offset;
            return v.size > 0 && at < recordsEnd && at + v.size > recordsFrom;
        });
    };
    // A note that a program moved without its offsets may end in a footer
    // saying where it stood when they were written (the order mark of a
    // TIFF header and that offset): they count from the TIFF header as if it
    // stood there, a base before or behind the header (modulo 2^64).
    uint64_t tiffBase = 0;
    if (!signs.empty()) {
        const bool own = allInside(ownAt, ownBase);
        const bool tiff = allInside(0, !ownBase);
        if (ownBase)
            form.offsets = own ? MakerNoteForm::kOwnHeader : tiff ? MakerNoteForm::kTiffHeader : MakerNoteForm::kElsewhere;
        else
            form.offsets = tiff ? MakerNoteForm::kTiffHeader : own ? MakerNoteForm::kOwnHeader : MakerNoteForm::kElsewhere;
        // The footer is taken where the offsets lead out of the note, or
        // over its records where it puts none there.
        const bool doubtful = form.offsets == MakerNoteForm::kElsewhere ||
                              (form.offsets == MakerNoteForm::kTiffHeader && overRecords(0));
        if (doubtful && !ownBase && note.size() >= 2 + 12 + kNoteFooterBytes) {
            const size_t at = note.size() - kNoteFooterBytes;
            const auto stood = ByteReader(note, form.bigEndian).U32At(at + 4);
            if (std::memcmp(note.data() + at, form.bigEndian ? "MM\0*" : "II*\0", 4) == 0 && stood &&
                *stood != noteOffset && allInside(noteOffset - *stood, false) && !overRecords(noteOffset - *stood)) {
                form.offsets = MakerNoteForm::kTiffHeader;
                tiffBase = noteOffset - *stood;
            }
        }
    }
    // A note of the elsewhere kind is taken as its header says, wherever that leads.
    const uint64_t base = form.offsets == MakerNoteForm::kOwnHeader ? ownAt
                          : form.offsets == MakerNoteForm::kTiffHeader ? tiffBase
                          : ownBase ? ownAt : 0;
    // A sub-directory's value behind the segment (in the file's bytes that
    // follow it) is outside the note as well: a copy carries those bytes with
    // the note, or cannot keep the note as it was.
    // One that runs past the file's end leads where no reader reads: there
    // is nothing of it to keep.
    auto pointedAt = [&](const Value& v) {
        const uint64_t at = base + v.offset;
        // (A note carried with what stood behind the segment holds it.)
        if (insideNote(at, v.size) || (!structure.empty() && (at > fileEnd || v.size > fileEnd - at)))
            return;
        if (at < trailerFrom || (at - trailerFrom < trailerBytes && v.size <= trailerBytes - (at - trailerFrom)))
            form.outside.emplace_back(at, v.size);
    };
    // A preview's start among them moves with the preview, or keeps the
    // preview where it stands; any other value behind the segment is the
    // note's data, carried with it as a sub-directory's is.
    for (size_t i = 0; i < values.size(); ++i) {
        const Value& v = values[i];
        const bool previewStart = i >= values.size() - starts.size();
        if (previewStart && base + v.offset >= trailerFrom && !insideNote(base + v.offset, v.size))
            form.trailer.emplace_back(v.field, static_cast<uint32_t>(v.offset));
        else
            pointedAt(v);
    }
    // A preview told by start and length in a directory of the note (fields
    // in the note): behind the picture it follows the segment's length, in
    // the note it moves with it, elsewhere its bytes stay where they stand.
    auto preview = [&](const Value& v) {
        const uint64_t at = base + v.offset;
        if (insideNote(at, v.size))
            return;
        if (at >= trailerFrom) {
            if (at - trailerFrom < trailerBytes && v.size <= trailerBytes - (at - trailerFrom))
                form.trailer.emplace_back(v.field, static_cast<uint32_t>(v.offset));
        } else if (at <= structure.size() && v.size <= structure.size() - at) {
            form.outside.emplace_back(at, v.size);
        }
    };
    for (const Value& v : PreviewPairs(note, note, form.directoryAt, form.bigEndian))
        preview(v);

    // Sub-directories, with the values they hold, and what their
    // next-directory offsets lead to. Outside the note they stay where they
    // stand; inside it their offsets follow the note as the directory's do. A
    // directory without entries still owns its count and its next offset:
    // whatever is written there is read as its entries.
    r.SetBigEndian(form.bigEndian);
    constexpr uint64_t kNoField = UINT64_MAX;
    // The note's own directory is no sub-directory of it.
    std::vector<uint64_t> seen{noteOffset + form.directoryAt};
    bool innerDirectory = false;
    const uint16_t count = *r.U16At(form.directoryAt);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = form.directoryAt + 2 + 12ull * i;
        const auto place = *r.U32At(record + 4) != 1
                               ? std::nullopt
                               : MakerSubDirectoryPointer(note, *r.U16At(record), *r.U16At(record + 2), 1,
                                                          header ? std::string_view{} : make);
        // (One whose values count from a base of its own never moves with the note's.)
        if (!place || place->ownBase)
            continue;
        // A directory behind the maker's name, in an order of its own, as the walk reads it.
        const uint64_t skip = place->name.size();
        const bool subBig = place->BigEndian(form.bigEndian);
        uint64_t at = base + *r.U32At(record + 8);
        if (skip > 0) {
            const bool named = insideNote(at, skip) ? place->NamedAt(note, at - noteOffset) : place->NamedAt(structure, at);
            if (!named)
                continue;
            at += skip;
        }
        uint64_t field = record + 8; // the offset that leads there, as a place in the note
        const uint32_t hops = skip > 0 ? 1 : kMaxMakerNoteChain;
        for (uint32_t hop = 0; hop < hops && (at < trailerFrom || insideNote(at, 2)); ++hop) {
            // A directory wholly inside the note is read from the note: the
            // structure may not be at hand.
            bool inside = false;
            if (insideNote(at, 2)) {
                const auto n = ByteReader(note, subBig).U16At(at - noteOffset);
                inside = n && insideNote(at, 2 + 12ull * *n + 4);
            }
            const std::span<const uint8_t> bytes = inside ? note : structure;
            const uint64_t from = inside ? at - noteOffset : at;
            ByteReader s(bytes, subBig);
            // Taken as the walk of the file's offsets takes it, damaged
            // records and all: what a reader reads there is the note's.
            const auto entries = s.U16At(from);
            // Directories are read inside the structure alone: one that a
            // note's bytes carried from behind the segment hold is none either.
            if (!entries || *entries > kMaxMakerNoteEntries || !s.Fits(from, 2 + 12ull * *entries + 4) ||
                (!structure.empty() && (at > structure.size() || 2 + 12ull * *entries + 4 > structure.size() - at))) {
                if (field != kNoField && !structure.empty())
                    form.dangling.push_back(field);
                break;
            }
            if (std::find(seen.begin(), seen.end(), at) != seen.end())
                break;
            seen.push_back(at);
            const uint64_t size = 2 + 12ull * *entries + 4;
            MakerNoteForm sub;
            sub.directoryAt = static_cast<size_t>(from);
            sub.bigEndian = subBig;
            if (inside) {
                innerDirectory = true;
                for (const Value& v : OutOfLineValues(note, sub))
                    pointedAt(v);
                for (const Value& v : PreviewPairs(note, note, from, subBig))
                    preview(v);
            } else {
                form.outside.emplace_back(at - skip, size + skip);
                for (const Value& v : OutOfLineValues(structure, sub))
                    pointedAt(v);
                // A preview of a directory outside the note stays with it.
                for (const Value& v : PreviewPairs(note, structure, from, subBig))
                    if (base + v.offset < trailerFrom)
                        pointedAt(v);
            }
            const uint32_t next = *s.U32At(from + size - 4);
            if (next == 0)
                break;
            field = inside ? from + size - 4 : kNoField;
            at = base + next;
        }
    }
    // Sub-directories inside the note under the base are what tells it when
    // no value does.
    if (innerDirectory && form.offsets == MakerNoteForm::kNoOffsets)
        form.offsets = ownBase ? MakerNoteForm::kOwnHeader : MakerNoteForm::kTiffHeader;
    form.base = base;
    form.noteOffset = noteOffset;
    return form;
}

uint64_t PlaceReadAsItsOwn(std::span<const uint8_t> note, const MakerNoteForm& form, uint64_t at, bool fileBigEndian,
                           std::string_view make)
{
    if (form.offsets != MakerNoteForm::kOwnHeader ||
        ReadMakerNoteForm(note, at, fileBigEndian, {}, false, 0, make).offsets == MakerNoteForm::kOwnHeader)
        return at;
    uint64_t lowest = UINT64_MAX;
    for (const Value& v : OutOfLineValues(note, form))
        lowest = std::min(lowest, v.offset);
    for (const Value& v : StartOffsets(note, form))
        lowest = std::min(lowest, v.offset);
    // (Every value then stands inside the note from at: the step is shorter than the note.)
    return lowest >= at && lowest - at < note.size() ? lowest + 1 : at;
}

std::vector<uint8_t> MoveMakerNote(std::span<const uint8_t> note, const MakerNoteForm& form, int64_t delta,
                                   std::span<const NoteOffsetField> offsetFields)
{
    std::vector<uint8_t> out(note.begin(), note.end());
    if (form.offsets != MakerNoteForm::kTiffHeader || delta == 0)
        return out;
    auto inTrailer = [&](uint64_t field) {
        return std::any_of(form.trailer.begin(), form.trailer.end(), [&](const auto& t) { return t.first == field; });
    };
    auto put = [&](uint64_t field, uint32_t value) { StoreExifNumber(out, field, 4, value, form.bigEndian); };
    for (const NoteOffsetField& field : offsetFields) {
        const auto offset = ByteReader(note, field.bigEndian).U32At(field.at);
        if (!offset || inTrailer(field.at))
            continue;
        StoreExifNumber(out, field.at, 4, static_cast<uint32_t>(static_cast<int64_t>(*offset) + delta),
                        field.bigEndian);
    }
    for (uint64_t field : form.dangling)
        if (field + 4 <= out.size())
            put(field, 0);
    // A note may end in a footer that tells where it stood: the order mark
    // of a TIFF header and its own offset. Readers take its base from there,
    // so it tells where the note stands now against the base its offsets
    // were moved from (a footer the note's offsets did not follow before
    // would lead a reader of the copy to another base).
    if (note.size() >= 2 + 12 + kNoteFooterBytes) {
        const size_t at = note.size() - kNoteFooterBytes;
        const bool big = note[at] == 'M';
        const uint8_t mark[4] = {note[at], note[at + 1], note[at + 2], note[at + 3]};
        const bool footer = big ? std::memcmp(mark, "MM\0*", 4) == 0 : std::memcmp(mark, "II*\0", 4) == 0;
        if (footer && big == form.bigEndian)
            put(at + 4, static_cast<uint32_t>(static_cast<int64_t>(form.noteOffset - form.base) + delta));
    }
    return out;
}

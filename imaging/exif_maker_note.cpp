#include "imaging/exif_maker_note.h"

#include "imaging/exif_offsets.h"
#include "imaging/exif_types.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>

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

// The place a note's footer says it stood at, when it ends in one: the
// order mark of a TIFF header (in the directory's order) and that offset.
std::optional<uint32_t> FooterPlace(std::span<const uint8_t> note, bool big)
{
    if (note.size() < 2 + 12 + kNoteFooterBytes)
        return std::nullopt;
    const size_t at = note.size() - kNoteFooterBytes;
    if (std::memcmp(note.data() + at, big ? "MM\0*" : "II*\0", 4) != 0)
        return std::nullopt;
    return ByteReader(note, big).U32At(at + 4);
}

// Whether a record of the note's directory leads (through the chain of
// next offsets, as the walk follows it) to a sub-directory that stands
// wholly inside the note when its offsets count from base. (Sub-directories
// whose values count from a base of their own never tell the note's.)
bool HoldsSubDirectory(std::span<const uint8_t> note, uint64_t noteOffset, const MakerNoteForm& form, uint64_t base,
                       std::span<const uint8_t> structure, bool structureEndsSegment, std::string_view make)
{
    const uint64_t trailerFrom = structureEndsSegment ? structure.size() : UINT64_MAX;
    auto insideNote = [&](uint64_t at, uint64_t size) {
        return at >= noteOffset && at - noteOffset <= note.size() && size <= note.size() - (at - noteOffset);
    };
    const ByteReader r(note, form.bigEndian);
    std::vector<uint64_t> seen{noteOffset + form.directoryAt};
    const uint16_t count = *r.U16At(form.directoryAt);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = form.directoryAt + 2 + 12ull * i;
        const auto place = *r.U32At(record + 4) != 1 ? std::nullopt
                                                      : MakerSubDirectoryPointer(note, *r.U16At(record),
                                                                                 *r.U16At(record + 2), 1, make);
        if (!place || place->ownBase)
            continue;
        // A directory behind the maker's name, in an order of its own.
        const uint64_t skip = place->name.size();
        const bool subBig = place->BigEndian(form.bigEndian);
        uint64_t at = base + *r.U32At(record + 8);
        if (skip > 0) {
            if (!(insideNote(at, skip) ? place->NamedAt(note, at - noteOffset) : place->NamedAt(structure, at)))
                continue;
            at += skip;
        }
        const uint32_t hops = skip > 0 ? 1 : kMaxMakerNoteChain;
        for (uint32_t hop = 0; hop < hops && (at < trailerFrom || insideNote(at, 2)); ++hop) {
            bool inside = false;
            if (insideNote(at, 2)) {
                const auto n = ByteReader(note, subBig).U16At(at - noteOffset);
                inside = n && insideNote(at, 2 + 12ull * *n + 4);
            }
            const std::span<const uint8_t> bytes = inside ? note : structure;
            const uint64_t from = inside ? at - noteOffset : at;
            const ByteReader s(bytes, subBig);
            const auto entries = s.U16At(from);
            if (!entries || *entries > kMaxMakerNoteEntries || !s.Fits(from, 2 + 12ull * *entries + 4) ||
                (!structure.empty() && (at > structure.size() || 2 + 12ull * *entries + 4 > structure.size() - at)))
                break;
            if (std::find(seen.begin(), seen.end(), at) != seen.end())
                break;
            if (inside)
                return true;
            seen.push_back(at);
            const uint32_t next = *s.U32At(from + 2 + 12ull * *entries);
            if (next == 0)
                break;
            at = base + next;
        }
    }
    return false;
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
    if (const auto stood = FooterPlace(note, form.bigEndian))
        bases.push_back(noteOffset - *stood);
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
        if (const auto stood = FooterPlace(note, form.bigEndian); doubtful && !ownBase && stood) {
            if (*stood != noteOffset && allInside(noteOffset - *stood, false) && !overRecords(noteOffset - *stood)) {
                form.offsets = MakerNoteForm::kTiffHeader;
                tiffBase = noteOffset - *stood;
            }
        }
    }
    // A note of the elsewhere kind is taken as its header says, wherever that leads.
    const uint64_t base = form.offsets == MakerNoteForm::kOwnHeader ? ownAt
                          : form.offsets == MakerNoteForm::kTiffHeader ? tiffBase
                          : ownBase ? ownAt : 0;
    // Sub-directories inside the note under the base are what tells it when
    // no value does. (What the note's offsets lead to, these and the rest,
    // is the walk's to find: WalkedMakerNoteForm.)
    if (form.offsets == MakerNoteForm::kNoOffsets &&
        HoldsSubDirectory(note, noteOffset, form, base, structure, structureEndsSegment, header ? std::string_view{} : make))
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

MakerNoteForm WalkedMakerNoteForm(std::span<const uint8_t> note, uint64_t noteOffset, bool fileBigEndian,
                                  std::span<const ExifArea> walked, uint64_t walkedBase,
                                  std::span<const uint8_t> structure, bool structureEndsSegment, uint64_t trailerBytes,
                                  std::string_view make)
{
    MakerNoteForm form =
        ReadMakerNoteForm(note, noteOffset, fileBigEndian, structure, structureEndsSegment, trailerBytes, make);
    if (!form.directory)
        return form;
    // Where the structure ends, and the file behind it (unknown without the structure).
    const uint64_t structureEnd = structure.empty() ? UINT64_MAX : structure.size();
    const uint64_t fileEnd = structure.empty() ? UINT64_MAX : structureEnd + (structureEndsSegment ? trailerBytes : 0);
    auto fits = [](uint64_t at, uint64_t size, uint64_t end) { return at <= end && size <= end - at; };
    auto insideNote = [&](uint64_t at, uint64_t size) {
        return at >= noteOffset && fits(at - noteOffset, size, note.size());
    };
    const uint64_t noteAt = walkedBase + noteOffset; // where the walk read the note
    // The note's own records hold offsets only in their value slots: a place
    // over a tag, type or count is a damaged directory's link read across
    // them, and moving it or setting it to nothing would rewrite that record.
    const uint64_t recordsFrom = form.directoryAt + 2;
    const uint64_t recordsEnd = recordsFrom + 12ull * ByteReader(note, form.bigEndian).U16At(form.directoryAt).value_or(0);
    auto overRecord = [&](uint64_t at) {
        return at + 4 > form.directoryAt && at < recordsEnd && !(at >= recordsFrom && (at - recordsFrom) % 12 == 8);
    };
    for (const ExifArea& a : walked) {
        if (!a.inNote)
            continue;
        MakerNoteField f;
        f.bigEndian = a.bigEndian;
        // (A picture counted from the file's first byte may stand before the TIFF header.)
        const bool before = a.start < walkedBase;
        f.start = before ? 0 : a.start - walkedBase;
        f.length = a.length;
        if (a.field >= noteAt && fits(a.field - noteAt, 4, note.size())) {
            f.at = a.field - noteAt;
            if (overRecord(*f.at))
                continue;
        }
        // A directory held as an entry's own bytes is told by the offset of that value.
        const bool inlineDirectory =
            a.role == ExifArea::kDirectory && std::any_of(walked.begin(), walked.end(), [&](const ExifArea& v) {
                return v.role == ExifArea::kValue && v.inNote && v.field == a.field;
            });
        f.kind = a.role == ExifArea::kValue ? MakerNoteField::kValue
                 : a.role == ExifArea::kPicture ? MakerNoteField::kPicture
                 : inlineDirectory ? MakerNoteField::kInlineDirectory
                                   : MakerNoteField::kDirectory;
        if (insideNote(f.start, f.length))
            f.leads = MakerNoteField::kInside;
        // (A value whose offset is 0 is none: a copy sets one that led nowhere so.)
        else if (before || a.nowhere || !fits(f.start, f.length, fileEnd) ||
                 (a.role == ExifArea::kValue && a.start == uint64_t(a.base)))
            f.leads = MakerNoteField::kNowhere;
        // A preview behind the picture follows the segment's length; one
        // that runs from the structure into what follows is none to keep.
        else if (a.role == ExifArea::kPicture && f.start >= structureEnd)
            f.leads = MakerNoteField::kBehind;
        else if (a.role == ExifArea::kPicture && !fits(f.start, f.length, structureEnd))
            f.leads = MakerNoteField::kNowhere;
        else
            f.leads = MakerNoteField::kOutside;
        form.fields.push_back(f);
    }
    if (const auto stood = FooterPlace(note, form.bigEndian)) {
        MakerNoteField f;
        f.kind = MakerNoteField::kFooter;
        f.at = note.size() - 4;
        f.bigEndian = form.bigEndian;
        f.start = *stood;
        form.fields.push_back(f);
    }
    return form;
}

std::vector<uint8_t> MoveMakerNote(std::span<const uint8_t> note, const MakerNoteForm& form, int64_t delta)
{
    std::vector<uint8_t> out(note.begin(), note.end());
    if (form.offsets != MakerNoteForm::kTiffHeader || delta == 0)
        return out;
    auto put = [&](uint64_t at, uint32_t value, bool big) {
        if (at + 4 <= out.size())
            StoreExifNumber(out, at, 4, value, big);
    };
    // Each place once, however many fields the walk found there; a pointer
    // to no directory leads nowhere in the copy either, whatever else reads
    // its bytes.
    std::set<uint64_t> done;
    auto first = [&](uint64_t at) { return done.insert(at).second; };
    for (const MakerNoteField& f : form.fields)
        if (f.at && f.kind == MakerNoteField::kDirectory && f.leads == MakerNoteField::kNowhere && first(*f.at))
            put(*f.at, 0, f.bigEndian);
    for (const MakerNoteField& f : form.fields) {
        if (!f.at || !first(*f.at))
            continue;
        if (f.kind == MakerNoteField::kFooter) {
            // Readers take the note's base from its footer: it tells where the
            // note stands now against the base its offsets were moved from (a
            // footer the offsets did not follow before would lead a reader of
            // the copy to another base).
            put(*f.at, static_cast<uint32_t>(static_cast<int64_t>(form.noteOffset - form.base) + delta), f.bigEndian);
            continue;
        }
        // A preview behind the picture counts on from the TIFF header as it
        // stood: the segment's length decides where it lands.
        const auto offset = ByteReader(note, f.bigEndian).U32At(*f.at);
        if (!offset || f.leads == MakerNoteField::kBehind)
            continue;
        put(*f.at, static_cast<uint32_t>(static_cast<int64_t>(*offset) + delta), f.bigEndian);
    }
    return out;
}

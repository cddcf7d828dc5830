#include "imaging/exif_offsets.h"

#include "imaging/exif_maker_note.h"
#include "imaging/exif_types.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr uint16_t kMakerNoteTag = 37500;
constexpr uint16_t kMakeTag = 271;
constexpr uint32_t kExifContext = 34665;

// Bounds on the walk of a hostile file: real files hold a few dozen directories.
constexpr int kMaxDepth = 6;
constexpr uint32_t kMaxDirectories = 512;
constexpr uint32_t kMaxRecords = 4096;
constexpr uint32_t kMaxChain = 256;
constexpr uint32_t kMaxSubChain = 16;
constexpr size_t kMaxAreas = 16384;


bool InlineDirectory(std::span<const uint8_t> note, uint16_t tag)
{
    return std::any_of(std::begin(kExifMakerInlineDirectoryTags), std::end(kExifMakerInlineDirectoryTags),
                       [&](const ExifMakerInlineDirectoryTag& t) {
                           return t.tag == tag && note.size() >= t.magicLength &&
                                  std::memcmp(note.data(), t.magic, t.magicLength) == 0;
                       });
}

class Walker {
public:
    // trailerBytes: what stands behind a structure that ends a JPEG segment
    // (nullopt: the structure ends no segment).
    Walker(std::span<const uint8_t> file, uint64_t base, uint64_t end, bool big, std::optional<uint64_t> trailerBytes)
        : m_file(file), m_base(base), m_end(end), m_big(big), m_trailerBytes(trailerBytes)
    {
    }

    std::vector<ExifArea> TakeAreas() { return std::move(m_areas); }

    void SetMake(std::string_view make) { m_make = make; }

    // The main chain from the header's first offset.
    void Chain(uint64_t firstField)
    {
        ByteReader r(m_file, m_big);
        uint64_t field = firstField;
        std::set<uint32_t> seen;
        for (uint32_t n = 0; n < kMaxChain; ++n) {
            const auto offset = r.U32At(field);
            if (!offset || *offset == 0 || !seen.insert(*offset).second)
                return;
            const auto next = Directory(*offset, field, n, 0, 0, m_big, int64_t(m_base), Kind::kTiff, {});
            if (!next)
                return;
            field = *next;
        }
    }

    // A directory at offset (from the base) whose position the field holds.
    void Headless(uint32_t offset, uint32_t context)
    {
        Directory(offset, std::nullopt, context, 0, 0, m_big, int64_t(m_base), Kind::kTiff, {});
    }

private:
    enum class Kind { kTiff, kNote };
    struct Note {
        std::span<const uint8_t> bytes; // the note's value, for its header
    };

    std::span<const uint8_t> Structure() const { return m_file.subspan(m_base, m_end - m_base); }

    bool InStructure(uint64_t at, uint64_t size) const
    {
        return at >= m_base && at <= m_end && size <= m_end - at;
    }

    // The area's index, or -1 when the walk holds all it may.
    int32_t Add(ExifArea area)
    {
        if (m_areas.size() >= kMaxAreas)
            return -1;
        // A key told twice (a tag twice in a directory, two directories
        // under one tag) gets a further ordinal, the same in every version.
        if (const uint32_t seen = m_keys[area.Key()]++; seen > 0)
            area.ordinal += seen << 16;
        area.parent = m_parent;
        m_areas.push_back(area);
        return static_cast<int32_t>(m_areas.size() - 1);
    }

    // Areas added inside fn belong to the area at index.
    template <class Fn>
    void Within(int32_t index, Fn fn)
    {
        const int32_t was = m_parent;
        if (index >= 0)
            m_parent = index;
        fn();
        m_parent = was;
    }

    // Walks the directory at base + offset; the file position of its next
    // field, or nullopt when no directory stands there.
    std::optional<uint64_t> Directory(uint32_t offset, std::optional<uint64_t> field, uint32_t context,
                                      uint32_t ordinal, int depth, bool big, int64_t base, Kind kind, Note note)
    {
        // Offset 0 is the header: only a directory nothing points at (the
        // block for a TIFF writer begins with one) stands there.
        if ((offset == 0 && field) || depth > kMaxDepth || m_directories >= kMaxDirectories)
            return std::nullopt;
        const uint64_t at = uint64_t(base) + offset;
        ByteReader r(m_file, big);
        const auto count = r.U16At(at);
        // The directory as the field leads to it (the main directory's, the
        // header's, a note's own directory has none).
        auto area = [&](uint64_t length) -> int32_t {
            if (!field)
                return -1;
            ExifArea d;
            d.inNote = kind == Kind::kNote;
            d.role = ExifArea::kDirectory;
            d.context = context;
            d.ordinal = ordinal;
            d.field = *field;
            d.bigEndian = big;
            d.base = base;
            d.start = at;
            d.length = length;
            return Add(d);
        };
        m_lastArea = -1;
        if (!count || *count > kMaxRecords || !InStructure(at, 2 + 12ull * *count + 4)) {
            // A pointer to no directory inside the structure still leads somewhere.
            if (at != 0 && (m_lastArea = area(count && *count <= kMaxRecords ? 2 + 12ull * *count + 4 : 2)) >= 0)
                m_areas[size_t(m_lastArea)].nowhere = true;
            return std::nullopt;
        }
        // A directory reached again is walked once; its pointer is still one
        // to move with it.
        if (!m_visited.insert(at).second) {
            if (const int32_t again = area(2 + 12ull * *count + 4); again >= 0)
                m_areas[size_t(again)].again = true;
            return std::nullopt;
        }
        ++m_directories;
        const int32_t self = area(2 + 12ull * *count + 4);
        Within(self, [&] {
            for (uint32_t i = 0; i < *count; ++i)
                Record(r, at + 2 + 12ull * i, context, depth, big, base, kind, note);
            Pictures(r, at, *count, context, big, base, kind, note);
        });
        m_lastArea = self;
        return at + 2 + 12ull * *count;
    }

    void Record(const ByteReader& r, uint64_t record, uint32_t context, int depth, bool big, int64_t base, Kind kind,
                Note note)
    {
        const uint16_t tag = *r.U16At(record), type = *r.U16At(record + 2);
        const uint32_t count = *r.U32At(record + 4);
        const uint64_t size = uint64_t(ExifFieldUnit(type)) * count;
        uint64_t valueAt = record + 8;
        int32_t value = -1;
        if (size > 4) {
            ExifArea v;
            v.inNote = kind == Kind::kNote;
            v.role = ExifArea::kValue;
            v.context = context;
            v.tag = tag;
            v.field = record + 8;
            v.bigEndian = big;
            v.lengthField = record + 4;
            v.base = base;
            valueAt = uint64_t(base) + *r.U32At(record + 8);
            v.start = valueAt;
            v.length = size;
            value = Add(v);
        }
        // The first maker note a reader keeps is the note; one told again
        // (a damaged directory) is a value like any other, as a lookup reads it.
        const bool kept = size == 0 || InStructure(valueAt, size);
        const bool makerNote =
            kind == Kind::kTiff && context == kExifContext && tag == kMakerNoteTag && kept && !m_noteRead;
        if (makerNote)
            m_noteRead = true;
        if (!kept)
            return;
        // Entries that lead to directories: every value of a type-13 entry;
        // the pointer rows of the main and Exif directories; a maker's rows.
        bool pointer = type == kExifTypeIfd;
        if (kind == Kind::kTiff && type == 4 && count == 1)
            for (const ExifDirectoryPointer& p : kExifDirectoryPointers)
                pointer = pointer || p.tag == tag;
        // A maker's may lead past a name of its own, to a directory in another order.
        // (Held by value: GCC 12 at -O3 takes the optional's name for unset below.)
        const auto found = kind == Kind::kNote ? MakerSubDirectoryPointer(note.bytes, tag, type, count, m_make)
                                               : std::nullopt;
        const bool hasPlace = found.has_value();
        const MakerSubDirectoryPlace place = hasPlace ? *found : MakerSubDirectoryPlace{};
        pointer = pointer || hasPlace;
        const uint64_t skip = hasPlace ? place.name.size() : 0;
        const bool subBig = hasPlace ? place.BigEndian(big) : big;
        if (pointer && (type == 4 || type == kExifTypeIfd)) {
            // A maker's sub-directory may chain on: its next offsets lead further.
            const uint32_t hops = kind == Kind::kNote && skip == 0 ? kMaxSubChain : 1;
            for (uint32_t k = 0; k < count && k < kMaxSubChain; ++k) {
                uint64_t f = valueAt + 4ull * k;
                std::optional<uint32_t> offset = r.U32At(f);
                // (A LONG that does not lead to the maker's name is a number.)
                if (skip > 0 && (!offset || !place.NamedAt(m_file, uint64_t(base) + *offset) ||
                                 *offset > UINT32_MAX - skip))
                    break;
                // Each directory of the chain belongs to the one whose next offset leads to it.
                int32_t previous = -1;
                for (uint32_t hop = 0; offset && *offset != 0 && hop < hops; ++hop) {
                    std::optional<uint64_t> next;
                    // (A directory that counts from its name is at skip from there.)
                    const bool own = hasPlace && place.ownBase;
                    Within(previous, [&] {
                        next = Directory(static_cast<uint32_t>(own ? skip : *offset + skip), f, tag,
                                         k * kMaxSubChain + hop, depth + 1, subBig,
                                         own ? base + int64_t(*offset) : base, kind, note);
                    });
                    // The name goes with its directory; the offset is in its record's
                    // order, counted from the record's base.
                    if (skip > 0 && m_lastArea >= 0 && m_areas[size_t(m_lastArea)].field == f) {
                        ExifArea& d = m_areas[size_t(m_lastArea)];
                        d.start -= skip;
                        d.length += skip;
                        d.bigEndian = big;
                        d.base = base;
                    }
                    previous = m_lastArea;
                    if (!next)
                        break;
                    f = *next;
                    offset = r.U32At(f);
                }
            }
        }
        // A maker's sub-directory may stand as an entry's own bytes, its
        // offsets counted as the note's: they move with the note.
        if (kind == Kind::kNote && type == 7 && size > 4 && InlineDirectory(note.bytes, tag)) {
            const auto entries = ByteReader(m_file, big).U16At(valueAt);
            if (entries && *entries > 0 && 2 + 12ull * *entries + 4 <= size)
                Directory(*r.U32At(record + 8), record + 8, tag, 0, depth + 1, big, base, kind, note);
        }
        if (makerNote && IsExifNoteType(type) && size > 4) {
            if (value >= 0)
                m_areas[size_t(value)].isNote = true;
            Within(value, [&] { MakerNote(valueAt, size, depth); });
        }
        // The first Make read tells the maker, as a reader's lookup finds it.
        if (kind == Kind::kTiff && tag == kMakeTag && type == 2 && context == 0 && !m_makeRead) {
            m_makeRead = true;
            const auto text = *r.At(valueAt, size);
            m_make.assign(text.begin(), std::find(text.begin(), text.end(), uint8_t(0)));
        }
    }

    void MakerNote(uint64_t at, uint64_t size, int depth)
    {
        const std::span<const uint8_t> bytes = m_file.subspan(at, size);
        ByteReader r(m_file, m_big);
        for (const ExifMakerFixedPicture& f : kExifMakerFixedPictures) {
            if (size < f.magicLength || std::memcmp(bytes.data(), f.magic, f.magicLength) != 0 ||
                size < f.startAt + 4 || size < f.lengthAt + 4)
                continue;
            ExifArea p;
            p.role = ExifArea::kPicture;
            p.inNote = true;
            p.context = kMakerNoteTag;
            p.tag = static_cast<uint16_t>(f.startAt);
            p.field = at + f.startAt;
            p.bigEndian = m_big;
            p.lengthField = at + f.lengthAt;
            p.length = *r.U32At(*p.lengthField);
            const uint32_t offset = *r.U32At(p.field);
            if (p.length == 0 || offset == 0)
                continue;
            p.base = f.fromFileStart ? m_fileStart.value_or(0) : int64_t(m_base);
            // Without the file's start, where it leads is not known: nowhere here.
            p.start = f.fromFileStart && !m_fileStart ? UINT64_MAX : uint64_t(p.base) + offset;
            Add(p);
        }
        const MakerNoteForm form = ReadMakerNoteForm(bytes, at - m_base, m_big, Structure(), m_trailerBytes.has_value(),
                                                     m_trailerBytes.value_or(0), m_make);
        // The base may stand before the TIFF header (a note's footer says so):
        // the directory's offset from it is taken modulo 2^64, and one that
        // leads past 32 bits is none.
        const uint64_t offset = at - m_base + form.directoryAt - form.base;
        if (!form.directory || offset > UINT32_MAX)
            return;
        Directory(static_cast<uint32_t>(offset), std::nullopt, kMakerNoteTag, 0, depth + 1, form.bigEndian,
                  int64_t(m_base + form.base), Kind::kNote, Note{bytes});
    }

    // The pictures a directory tells by start and length.
    void Pictures(const ByteReader& r, uint64_t at, uint32_t count, uint32_t context, bool big, int64_t base,
                  Kind kind, Note note)
    {
        auto find = [&](uint16_t tag) -> std::optional<uint64_t> {
            for (uint32_t i = 0; i < count; ++i)
                if (r.U16At(at + 2 + 12ull * i) == tag)
                    return at + 2 + 12ull * i;
            return std::nullopt;
        };
        auto pair = [&](uint16_t startTag, uint16_t lengthTag) {
            const auto s = find(startTag), l = find(lengthTag);
            if (!s || !l)
                return;
            const uint16_t sType = *r.U16At(*s + 2), lType = *r.U16At(*l + 2);
            const uint32_t n = *r.U32At(*s + 4);
            if (sType != 4 || (lType != 4 && lType != 3) || n == 0 || *r.U32At(*l + 4) != n || n > kMaxRecords)
                return;
            const unsigned lUnit = lType == 4 ? 4 : 2;
            const uint64_t starts = n == 1 ? *s + 8 : uint64_t(base) + *r.U32At(*s + 8);
            const uint64_t lengths = uint64_t(n) * lUnit <= 4 ? *l + 8 : uint64_t(base) + *r.U32At(*l + 8);
            if (!InStructure(starts, 4ull * n) || !InStructure(lengths, uint64_t(lUnit) * n))
                return;
            for (uint32_t k = 0; k < n; ++k) {
                ExifArea p;
                p.role = ExifArea::kPicture;
                p.inNote = kind == Kind::kNote;
                p.context = context;
                p.tag = startTag;
                p.ordinal = k;
                p.field = starts + 4ull * k;
                p.bigEndian = big;
                p.lengthField = lengths + uint64_t(lUnit) * k;
                p.shortLength = lUnit == 2;
                p.length = lUnit == 4 ? *r.U32At(*p.lengthField) : *r.U16At(*p.lengthField);
                const uint32_t offset = *r.U32At(p.field);
                if (p.length == 0 || offset == 0)
                    continue;
                p.base = base;
                p.start = uint64_t(p.base) + offset;
                Add(p);
            }
        };
        for (const ExifPicturePair& p : kExifPicturePairs)
            if (kind == Kind::kTiff ? p.inTiffDirectories : p.inMakerNotes && p.DescribesNote(note.bytes))
                pair(p.start, p.length);
        if (kind == Kind::kNote && context == kMakerNoteTag)
            for (const ExifMakerStartTag& t : kExifMakerStartTags)
                if (note.bytes.size() >= t.magicLength && std::memcmp(note.bytes.data(), t.magic, t.magicLength) == 0)
                    pair(t.start, t.length);
    }

    std::span<const uint8_t> m_file;
    uint64_t m_base, m_end;
    bool m_big;
    std::vector<ExifArea> m_areas;
    std::map<decltype(ExifArea{}.Key()), uint32_t> m_keys;
    std::set<uint64_t> m_visited;
    uint32_t m_directories = 0;
    std::optional<uint64_t> m_trailerBytes;
    std::string m_make;
    bool m_makeRead = false;
    bool m_noteRead = false;
    int32_t m_parent = -1;
    int32_t m_lastArea = -1; // the area of the directory Directory last walked

public:
    // Where the file's first byte stands in the bytes walked, when it does.
    std::optional<int64_t> m_fileStart;
};

} // namespace

bool IsBigTiffHeader(std::span<const uint8_t> header)
{
    if (header.size() < 4)
        return false;
    if (header[0] == 'I' && header[1] == 'I')
        return header[2] == 43 && header[3] == 0;
    return header[0] == 'M' && header[1] == 'M' && header[2] == 0 && header[3] == 43;
}

std::vector<ExifArea> WalkExifStructureOf(std::span<const uint8_t> file, const ExifStructure& structure,
                                          bool endsSegment)
{
    if (structure.end > file.size() || structure.base > structure.end || structure.end - structure.base < 8 ||
        IsBigTiffHeader(file.subspan(structure.base)))
        return {};
    const bool big = file[structure.base] == 'M' && file[structure.base + 1] == 'M';
    Walker w(file, structure.base, structure.end, big,
             endsSegment ? std::optional<uint64_t>(file.size() - structure.end) : std::nullopt);
    w.m_fileStart = 0;
    w.Chain(structure.base + 4);
    return w.TakeAreas();
}

std::vector<ExifArea> WalkExifStructure(std::span<const uint8_t> structure, std::optional<uint64_t> trailerBytes,
                                        std::optional<int64_t> fileStart)
{
    if (structure.size() < 8 || IsBigTiffHeader(structure))
        return {};
    const bool big = structure[0] == 'M' && structure[1] == 'M';
    Walker w(structure, 0, structure.size(), big, trailerBytes);
    w.m_fileStart = fileStart;
    w.Chain(4);
    return w.TakeAreas();
}

std::vector<ExifArea> WalkExifDirectories(std::span<const uint8_t> structure, bool bigEndian,
                                          std::span<const std::pair<uint32_t, uint32_t>> directories,
                                          std::string_view make)
{
    Walker w(structure, 0, structure.size(), bigEndian, std::nullopt);
    w.SetMake(make);
    for (const auto& [at, context] : directories)
        w.Headless(at, context);
    return w.TakeAreas();
}

namespace {

bool Past(const ExifArea& a, uint64_t limit)
{
    return a.start > limit || a.length > limit - a.start;
}

uint64_t Limit(const ExifArea& a, uint64_t fileSize, uint64_t structureEnd, bool structureOnly)
{
    return a.role == ExifArea::kPicture && !structureOnly ? fileSize : structureEnd;
}

using AreaMap = std::map<decltype(ExifArea{}.Key()), const ExifArea*>;

AreaMap ByKey(const std::vector<ExifArea>& areas)
{
    AreaMap map;
    for (const ExifArea& a : areas)
        map.emplace(a.Key(), &a);
    return map;
}

} // namespace

std::optional<std::string> ExifAreaCheck::WrongWith(const ExifArea& a, const void* sourceByKey,
                                                     std::span<const std::pair<uint64_t, uint64_t>> joined) const
{
    const AreaMap& before = *static_cast<const AreaMap*>(sourceByKey);
    const std::string what = "tag " + std::to_string(a.tag) + " of " + std::to_string(a.context) + " (" +
                             std::to_string(a.ordinal) + ") at " + std::to_string(a.field);
    const auto found = before.find(a.Key());
    const ExifArea* was = found == before.end() ? nullptr : found->second;
    if (Past(a, Limit(a, written.size(), structureEnd, structureOnly))) {
        if (excuseSource && was && Past(*was, Limit(*was, source.size(), sourceStructureEnd, false)))
            return std::nullopt;
        // The same place told past the source's end, under whatever key.
        if (excuseSource && std::any_of(sourceAreas.begin(), sourceAreas.end(), [&](const ExifArea& s) {
                return s.role == a.role && s.start == a.start && s.length == a.length &&
                       Past(s, Limit(s, source.size(), sourceStructureEnd, false));
            }))
            return std::nullopt;
        // An offset the writer left as it stood, where it stood, is the source's.
        if (excuseSource && a.field + 4 <= sourceStructureEnd && a.field + 4 <= source.size() &&
            std::equal(source.begin() + ptrdiff_t(a.field), source.begin() + ptrdiff_t(a.field + 4),
                       written.begin() + ptrdiff_t(a.field)))
            return std::nullopt;
        return what + " leads past the end";
    }
    if (!carried.empty() && a.inNote &&
        std::none_of(joined.begin(), joined.end(), [&](const std::pair<uint64_t, uint64_t>& c) {
            return a.start >= c.first && a.length <= c.second && a.start - c.first <= c.second - a.length;
        }))
        return what + " leads outside what the note carries";
    // What a note told outside the source's structure a block cannot carry:
    // an offset of its that now lands inside the block lands on other bytes.
    // It is carried where it stands at its place in a run moved with those
    // bytes, or where the block holds the bytes the source held there.
    const bool inMovedRun = movedRun && was && a.start >= movedRun->first && was->start >= movedRun->second &&
                            a.start - movedRun->first == was->start - movedRun->second;
    const bool sameBytes = was && was->length == a.length && was->start <= source.size() &&
                           was->length <= source.size() - was->start && a.start <= written.size() &&
                           a.length <= written.size() - a.start &&
                           std::equal(source.begin() + ptrdiff_t(was->start),
                                      source.begin() + ptrdiff_t(was->start + was->length),
                                      written.begin() + ptrdiff_t(a.start));
    // A value told over a directory or another entry's offset (a damaged
    // note's) holds what the save makes of them.
    const bool overStructure = was && std::any_of(sourceAreas.begin(), sourceAreas.end(), [&](const ExifArea& d) {
        const auto in = [&](uint64_t at, uint64_t n) { return at < was->start + was->length && was->start < at + n; };
        return (d.role == ExifArea::kDirectory && in(d.start, d.length)) || (&d != was && in(d.field, 4)) ||
               (d.lengthField && in(*d.lengthField, 4));
    });
    if (structureOnly && was && a.inNote && Past(*was, sourceStructureEnd) && !inMovedRun && !sameBytes &&
        !(a.role == ExifArea::kValue && overStructure))
        return what + " leads to what the block does not carry";
    if (a.role != ExifArea::kPicture || (newThumbnail && a.context == 1 && a.tag == 0x0201))
        return std::nullopt;
    auto same = [&](const ExifArea& s) {
        return s.role == ExifArea::kPicture && s.length == a.length && !Past(s, source.size()) &&
               std::equal(written.begin() + ptrdiff_t(a.start), written.begin() + ptrdiff_t(a.start + a.length),
                          source.begin() + ptrdiff_t(s.start));
    };
    // The same picture told once more (a directory reached twice) is still the source's.
    if (!was && !std::any_of(sourceAreas.begin(), sourceAreas.end(), same))
        return what + " tells a picture the source did not have";
    if (!was)
        return std::nullopt;
    // A picture the source told past its end (a TIFF cut short), told as it
    // stood: what the source held of it is there, and the file's new bytes behind.
    if (excuseSource && Past(*was, source.size()) && was->start == a.start && was->length == a.length &&
        (a.start >= source.size() ||
         (written.size() >= source.size() &&
          std::equal(source.begin() + ptrdiff_t(a.start), source.end(), written.begin() + ptrdiff_t(a.start)))))
        return std::nullopt;
    if (was->length != a.length || Past(*was, source.size()) ||
        !std::equal(written.begin() + ptrdiff_t(a.start), written.begin() + ptrdiff_t(a.start + a.length),
                    source.begin() + ptrdiff_t(was->start)))
        return what + " tells other bytes than the source's picture";
    return std::nullopt;
}

namespace {

// The runs a written file carries a note's bytes in, those that touch as one
// (a value may run from the note into bytes kept behind it).
std::vector<std::pair<uint64_t, uint64_t>> JoinedRuns(std::vector<std::pair<uint64_t, uint64_t>> runs)
{
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<uint64_t, uint64_t>> joined;
    for (const auto& [at, n] : runs)
        if (!joined.empty() && at <= joined.back().first + joined.back().second)
            joined.back().second = std::max(joined.back().second, at + n - joined.back().first);
        else
            joined.emplace_back(at, n);
    return joined;
}

} // namespace

std::vector<std::string> ExifAreaCheck::Wrong() const
{
    const AreaMap before = ByKey(sourceAreas);
    const auto joined = JoinedRuns(carried);
    std::vector<std::string> wrong;
    for (const ExifArea& a : writtenAreas)
        if (auto w = WrongWith(a, &before, joined))
            wrong.push_back(*w);
    return wrong;
}

namespace {

// The directory whose bytes hold area i's offset: its parent, or for a link
// of the main chain the directory whose next offset it is; -1 for the header.
int64_t HolderOf(std::span<const ExifArea> areas, size_t i)
{
    if (areas[i].parent >= 0)
        return areas[i].parent;
    for (size_t d = 0; d < areas.size(); ++d)
        if (areas[d].role == ExifArea::kDirectory && areas[d].length >= 4 &&
            areas[d].start + areas[d].length == areas[i].field + 4)
            return int64_t(d);
    return -1;
}

// How many pointers lead from the header to the directory.
size_t DepthOf(std::span<const ExifArea> areas, int64_t d)
{
    size_t depth = 0;
    while (d >= 0 && depth <= areas.size()) {
        d = HolderOf(areas, size_t(d));
        ++depth;
    }
    return depth;
}

// Of two directories over the same bytes, the one fewer pointers lead to
// holds them (the main directory's over a sub-directory's, the thumbnail's
// over a directory its Exif directory leads to), or of as many the one
// walked first. A camera's note is read by guesses the file's own
// directories are not: a directory of the note holds no bytes of one of
// the file's. Nor does a picture claim the records of the directory that
// tells it (a length run over them is the picture's fault), nor, told past
// the file's end, another directory's bytes. A directory without entries
// holds nothing another reads: going, it loses nothing.
bool InOthersBytes(std::span<const ExifArea> areas, int64_t holder, uint64_t at, uint64_t size, uint64_t fileSize)
{
    const size_t depth = holder >= 0 ? DepthOf(areas, holder) : 0;
    const bool empty = holder >= 0 && areas[size_t(holder)].length <= 6;
    for (size_t k = 0; k < areas.size(); ++k) {
        const ExifArea& a = areas[k];
        if (a.again)
            continue; // its bytes are the first pointer's directory's
        const bool whole = a.start <= fileSize && a.length <= fileSize - a.start;
        const bool over = at + size > a.start && (at < a.start || at - a.start < a.length);
        if (!over)
            continue;
        const bool inHolder = holder >= 0 && at >= areas[size_t(holder)].start &&
                              at - areas[size_t(holder)].start < areas[size_t(holder)].length;
        const bool others =
            (a.role == ExifArea::kPicture && (whole || a.parent == holder) && !(inHolder && a.parent == holder)) ||
            (a.role == ExifArea::kDirectory && holder >= 0 && k != size_t(holder) &&
             (!a.inNote || areas[size_t(holder)].inNote) &&
             (a.inNote != areas[size_t(holder)].inNote || empty || DepthOf(areas, int64_t(k)) < depth ||
              (DepthOf(areas, int64_t(k)) == depth && k < size_t(holder))));
        if (others)
            return true;
    }
    // A camera's note holds its own directory's records in its bytes, not as
    // an area: an offset a guess reads across them (a damaged sub-directory's
    // next offset over a record's tag, type or count) stands in the note's
    // bytes. Its records run on a grid the note's own offsets mark.
    if (holder < 0 || !areas[size_t(holder)].inNote)
        return false;
    for (size_t k = 0; k < areas.size(); ++k) {
        if (!areas[k].isNote || at + size <= areas[k].start || at - areas[k].start >= areas[k].length)
            continue;
        uint64_t from = UINT64_MAX, to = 0, slot = 0;
        for (const ExifArea& c : areas)
            if (c.parent == int64_t(k) && c.field >= 8) {
                from = std::min(from, c.field - 8);
                to = std::max(to, c.field + 4);
                slot = c.field;
            }
        if (from < to && at + size > from && at < to && (at < slot ? slot - at : at - slot) % 12 != 0)
            return true;
    }
    return false;
}

} // namespace

std::optional<ExifDrop> OffsetToDrop(std::span<const ExifArea> areas, size_t i, uint64_t fileSize)
{
    // Whether area i's offset stands in v's bytes.
    auto fieldIn = [&](const ExifArea& v) {
        return areas[i].field + 4 > v.start && (areas[i].field < v.start || areas[i].field - v.start < v.length);
    };
    // An offset of a directory's own that a damaged file reads inside another
    // entry's value (an array of them run over its neighbour's) stays as it
    // stands: changing it changes that value, and its directory is worth more.
    auto valuesOver = [&](bool own) {
        return std::any_of(areas.begin(), areas.end(), [&](const ExifArea& v) {
            const bool array = v.parent == areas[i].parent && (v.tag == areas[i].context || v.tag == areas[i].tag);
            return v.role == ExifArea::kValue && !v.inNote && array == own && fieldIn(v);
        });
    };
    if (!areas[i].inNote && valuesOver(true) && valuesOver(false))
        return std::nullopt;
    // So does one of an array read over its own directory's records:
    // changing it changes another record.
    const int32_t parent = areas[i].parent;
    if (!areas[i].inNote && parent >= 0 && valuesOver(true)) {
        const ExifArea& d = areas[size_t(parent)];
        if (d.role == ExifArea::kDirectory && areas[i].field + 4 > d.start && areas[i].field < d.start + d.length)
            return std::nullopt;
    }
    // Nor does a camera's note, read by guesses, change a value of the file's
    // own that stands over its records.
    if (areas[i].inNote && std::any_of(areas.begin(), areas.end(), [&](const ExifArea& v) {
            return v.role == ExifArea::kValue && !v.inNote && !v.isNote && fieldIn(v);
        }))
        return std::nullopt;
    // Nor does a directory of the file's own that a damaged file reads across
    // a camera's note change the note's records: the note goes whole, and
    // the directory keeps what it holds besides.
    if (!areas[i].inNote && std::any_of(areas.begin(), areas.end(), [&](const ExifArea& v) {
            return v.isNote && fieldIn(v);
        }))
        return std::nullopt;
    for (size_t hops = 0; hops <= areas.size(); ++hops) {
        const ExifArea& a = areas[i];
        const int64_t holder = HolderOf(areas, i);
        if (!InOthersBytes(areas, holder, a.field, 4, fileSize))
            return ExifDrop{i, a.lengthField && !InOthersBytes(areas, holder, *a.lengthField, 4, fileSize)};
        if (holder < 0 || HolderOf(areas, size_t(holder)) < 0)
            return std::nullopt; // up to the main directory's own pointer, in the header
        // Nor is a camera's note given up for what its own offsets lead to:
        // a note is carried whole or left out with a word, never cut silently.
        if (areas[size_t(holder)].isNote)
            return std::nullopt;
        i = size_t(holder);
    }
    return std::nullopt;
}

bool ExifAreaCheck::Drop(std::vector<uint8_t>& bytes) const
{
    // The records stay (a camera's note cannot lose one without its reader
    // taking the values behind for misplaced): their offset and length say
    // nothing any more.
    const AreaMap before = ByKey(sourceAreas);
    const auto joined = JoinedRuns(carried);
    std::vector<bool> wrong(writtenAreas.size());
    for (size_t i = 0; i < writtenAreas.size(); ++i)
        wrong[i] = WrongWith(writtenAreas[i], &before, joined).has_value();
    auto zero = [&](uint64_t at, unsigned n) {
        if (at + n <= bytes.size())
            std::fill_n(bytes.begin() + ptrdiff_t(at), n, uint8_t(0));
    };
    // What each wrong area's offset leads through: its own offset goes, or
    // the pointer to its directory where its own stands in others' bytes.
    std::vector<std::optional<ExifDrop>> drops(writtenAreas.size());
    for (size_t i = 0; i < writtenAreas.size(); ++i)
        if (wrong[i] && (drops[i] = OffsetToDrop(writtenAreas, i, bytes.size())) && drops[i]->area != i) {
            wrong[drops[i]->area] = true;
            drops[drops[i]->area] = ExifDrop{drops[i]->area, false};
        }
    bool changed = false;
    for (size_t i = 0; i < writtenAreas.size(); ++i) {
        // Only the first wrong offset on the way: what lies behind it was
        // read from bytes that are not what it took them for.
        bool behindWrong = false;
        for (int32_t up = writtenAreas[i].parent; up >= 0 && !behindWrong; up = writtenAreas[size_t(up)].parent)
            behindWrong = wrong[size_t(up)];
        const ExifArea& a = writtenAreas[i];
        if (!wrong[i] || behindWrong || !drops[i] || drops[i]->area != i)
            continue;
        // A camera's bytes carried as they were change only where the
        // source's own offsets stood: an offset read there that the source
        // did not have is the note's data, whatever it seems to say (then
        // the block is no plan rather than a note changed).
        const bool carriedBytes = std::any_of(carried.begin(), carried.end(), [&](const auto& c) {
            return a.field + 4 > c.first && a.field - c.first < c.second;
        });
        if (carriedBytes && !before.count(a.Key()))
            continue;
        zero(a.field, 4);
        if (drops[i]->withLength)
            zero(*a.lengthField, a.shortLength ? 2 : 4);
        changed = true;
    }
    return changed;
}

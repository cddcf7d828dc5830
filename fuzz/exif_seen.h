// What a reader of a written copy sees of its source: each entry read the
// same, but those the save sets by its rules and those whose number is a
// place in the file; each value a camera's note tells out of its records
// read the same bytes. The writer's own check can only agree with itself;
// this reads both files as any other program would.
#pragma once

#include "imaging/exif_file.h"
#include "imaging/exif_offsets.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fuzzseen {

struct Entry {
    WORD type;
    DWORD count;
    std::vector<BYTE> value;
    bool inHeader;          // told into the TIFF header's bytes, or its directory is
    int64_t valueAt;        // file position of a value outside its record; -1 in it
};
// Directory, sub-directory and tag: a damaged directory may hold several.
using Key = std::tuple<WORD, WORD, WORD>;

// An entry of a type no reader knows or of no values says nothing to one
// (the records of a damaged directory): a writer need not keep it. Its
// value, or its directory, may stand in the TIFF header's bytes.
inline std::map<Key, std::vector<Entry>> Entries(const CExifFile& exif)
{
    std::map<std::pair<WORD, WORD>, int64_t> firstRecord;
    for (const auto& e : exif.GetEntries()) {
        auto [at, added] = firstRecord.try_emplace({e->m_directory, e->m_subDirectory}, e->m_fileOffset);
        if (!added)
            at->second = std::min(at->second, e->m_fileOffset);
    }
    std::map<Key, std::vector<Entry>> seen;
    for (const auto& e : exif.GetEntries()) {
        if (CExifEntry::GetUnitSize(e->m_type) == 0 || e->m_count == 0)
            continue;
        const int64_t directoryAt = firstRecord[{e->m_directory, e->m_subDirectory}] - exif.GetBase() - 2;
        const bool inHeader = (e->m_valueOffset >= 0 && e->m_valueOffset < 8) || directoryAt < 8;
        seen[{e->m_directory, e->m_subDirectory, e->m_tag}].push_back(
            {e->m_type, e->m_count, e->EncodeIntel(), inHeader,
             e->m_valueOffset >= 0 ? exif.GetBase() + e->m_valueOffset : -1});
    }
    return seen;
}

// An entry whose number tells where something stands (a directory, a
// picture, a strip) or how long that is: it moves with what it tells, whose
// bytes are judged by themselves.
inline bool IsPlace(WORD tag, WORD type)
{
    if (type == kExifTypeIfd)
        return true;
    for (const ExifDirectoryPointer& p : kExifDirectoryPointers)
        if (p.tag == tag)
            return true;
    for (const ExifPicturePair& p : kExifPicturePairs)
        if (p.start == tag || p.length == tag)
            return true;
    return tag == 324 || tag == 325 || tag == 330;
}

// What a save may do to an entry by its own rules.
enum class Rule {
    kReadsTheSame,
    kIsThere,  // its value may change (a note whose unkept pictures lose their pointers)
    kSaveSets, // set, changed or left out
    kStays,    // read the same though its number is a place (a TIFF's strips, which an update never moves)
};
using Rules = std::function<Rule(WORD directory, WORD subDirectory, WORD tag, WORD type)>;

// Each way a source entry reads otherwise from the copy: each must read
// the same from one of the copy's entries of its tag there. A value or a
// directory told into the TIFF header's bytes reads otherwise once the
// header tells another first directory, which a writer may have to do: such
// an entry may go. So
// may one told over a directory's records or another entry's offset
// (sourceAreas: the source's walk), which an update in place mends where
// they lead nowhere, or moves with what they tell.
inline std::vector<std::string> EntriesUnlike(const CExifFile& source, const CExifFile& copy, const Rules& rules,
                                              const std::vector<ExifArea>& sourceAreas = {})
{
    auto overRecords = [&](const Entry& e) {
        if (e.valueAt < 0)
            return false;
        const uint64_t from = uint64_t(e.valueAt), to = from + e.value.size();
        const auto in = [&](uint64_t at, uint64_t n) { return at < to && from < at + n; };
        return std::any_of(sourceAreas.begin(), sourceAreas.end(), [&](const ExifArea& a) {
            return (a.role == ExifArea::kDirectory && in(a.start, a.length)) || in(a.field, 4) ||
                   (a.lengthField && in(*a.lengthField, 4));
        });
    };
    std::vector<std::string> unlike;
    const auto before = Entries(source);
    const auto after = Entries(copy);
    char what[160];
    for (const auto& [key, entries] : before) {
        const auto [directory, sub, tag] = key;
        const Rule rule = rules(directory, sub, tag, entries.front().type);
        // A place goes with what it tells, which is judged by itself.
        if (rule == Rule::kSaveSets || (rule != Rule::kStays && IsPlace(tag, entries.front().type)))
            continue;
        const auto found = after.find(key);
        std::vector<Entry> left = found == after.end() ? std::vector<Entry>{} : found->second;
        for (const Entry& was : entries) {
            if (was.inHeader || overRecords(was))
                continue;
            const auto same = std::find_if(left.begin(), left.end(), [&](const Entry& e) {
                return rule == Rule::kIsThere ||
                       (e.type == was.type && e.count == was.count && e.value == was.value);
            });
            if (same != left.end()) {
                left.erase(same);
                continue;
            }
            std::snprintf(what, sizeof what, "entry %u/%u tag %u (type %u, count %u) %s", directory, sub, tag,
                          was.type, was.count, found == after.end() ? "is gone" : "reads otherwise");
            unlike.emplace_back(what);
        }
    }
    return unlike;
}

// The directories (directory, sub-directory) whose records stand over
// another directory in the source (as the walk finds the directories, those
// a reader takes nothing from included), over another's picture or a value,
// run past its end or hold a type no reader knows, as the reader read them:
// a damaged file's, whose records read otherwise once a save writes the
// other anew or the file grows, and which a writer need not copy as records
// of both.
inline std::set<std::pair<WORD, WORD>> DamagedDirectories(const CExifFile& exif, std::span<const uint8_t> file,
                                                          const std::vector<ExifArea>& areas)
{
    std::map<std::pair<WORD, WORD>, int64_t> firstRecord;
    std::set<std::pair<WORD, WORD>> damaged;
    for (const auto& e : exif.GetEntries()) {
        auto [at, added] = firstRecord.try_emplace({e->m_directory, e->m_subDirectory}, e->m_fileOffset);
        if (!added)
            at->second = std::min(at->second, e->m_fileOffset);
        // A record of a type no reader knows: the directory is not what it says.
        if (CExifEntry::GetUnitSize(e->m_type) == 0 && e->m_type != kExifTypeIfd)
            damaged.insert({e->m_directory, e->m_subDirectory});
    }
    // Each directory's count, records and next offset: the walk's directory
    // whose records hold its first record read (the reader may skip some).
    std::map<std::pair<WORD, WORD>, std::pair<uint64_t, uint64_t>> places;
    std::map<std::pair<WORD, WORD>, const ExifArea*> own;
    const ByteReader r(file, exif.IsBigEndian());
    for (const auto& [directory, at] : firstRecord) {
        const uint64_t first = uint64_t(std::max<int64_t>(at, 0));
        for (const ExifArea& a : areas)
            if (a.role == ExifArea::kDirectory && !a.inNote && first >= a.start + 2 && first < a.start + a.length &&
                (first - a.start - 2) % 12 == 0) {
                own[directory] = &a;
                break;
            }
        if (const auto found = own.find(directory); found != own.end()) {
            places[directory] = {found->second->start, found->second->start + found->second->length};
            if (places[directory].second > file.size())
                damaged.insert(directory);
            continue;
        }
        const auto count = first >= 2 ? r.U16At(first - 2) : std::nullopt;
        const uint64_t to = first + 12ull * count.value_or(0);
        places[directory] = {first, to};
        if (!count || to + 4 > file.size())
            damaged.insert(directory);
    }
    for (const auto& [a, pa] : places) {
        for (const auto& [b, pb] : places)
            if (a != b && pa.first < pb.second && pb.first < pa.second) {
                damaged.insert(a);
                damaged.insert(b);
            }
        // Over a directory the reader took nothing from.
        for (const ExifArea& d : areas)
            if (d.role == ExifArea::kDirectory && !d.inNote && !d.again && d.length > 2 &&
                (!own.count(a) || own.at(a) != &d) && d.start < pa.second && pa.first < d.start + d.length &&
                std::none_of(own.begin(), own.end(), [&](const auto& o) { return o.second == &d; }))
                damaged.insert(a);
        // Over a picture another directory tells (a strip), or over a value
        // (a camera's note read as a directory too): the bytes are its.
        for (const ExifArea& p : areas)
            if (p.role == ExifArea::kPicture && !p.inNote && p.parent >= 0 &&
                (!own.count(a) || own.at(a) != &areas[size_t(p.parent)]) && p.start < pa.second &&
                pa.first < p.start + p.length)
                damaged.insert(a);
        for (const ExifArea& v : areas)
            if (v.role == ExifArea::kValue && !v.inNote && a.second != kSubMaker && v.start < pa.second &&
                pa.first < v.start + v.length)
                damaged.insert(a);
    }
    return damaged;
}

// Each value a note tells outside its records, by the walk's key, against
// the same value in the copy: a note moved without its offsets reads other
// bytes there. Only where the copy still holds the note.
inline std::vector<std::string> NoteValuesUnlike(std::span<const uint8_t> source,
                                                 const std::vector<ExifArea>& sourceAreas,
                                                 std::span<const uint8_t> written,
                                                 const std::vector<ExifArea>& writtenAreas)
{
    auto noteOf = [](const std::vector<ExifArea>& areas) -> const ExifArea* {
        for (const ExifArea& a : areas)
            if (a.isNote)
                return &a;
        return nullptr;
    };
    const ExifArea* sourceNote = noteOf(sourceAreas);
    const ExifArea* writtenNote = noteOf(writtenAreas);
    if (!sourceNote || !writtenNote)
        return {};
    // A note kept where it stood reads its values where the source's did:
    // what its offsets count from is the source's, whatever the walk would
    // guess of the copy's (a preview's start set to none changes the guess).
    const bool pinned = sourceNote->start - sourceNote->base == writtenNote->start - writtenNote->base;
    const int64_t shift = int64_t(writtenNote->base) - int64_t(sourceNote->base);
    using AreaKey = decltype(ExifArea{}.Key());
    std::map<std::pair<AreaKey, int>, const ExifArea*> now;
    std::map<AreaKey, int> nth;
    for (const ExifArea& a : writtenAreas)
        if (a.role == ExifArea::kValue && a.inNote)
            now[{a.Key(), nth[a.Key()]++}] = &a;
    nth.clear();
    std::vector<std::string> unlike;
    for (const ExifArea& a : sourceAreas) {
        if (a.role != ExifArea::kValue || !a.inNote)
            continue;
        const int n = nth[a.Key()]++;
        if (a.start + a.length > source.size())
            continue;
        // One told over a directory's records, or over another entry's
        // offset, reads what a save makes of them.
        if (std::any_of(sourceAreas.begin(), sourceAreas.end(), [&](const ExifArea& d) {
                const auto in = [&](uint64_t at, uint64_t n) { return at < a.start + a.length && a.start < at + n; };
                return (d.role == ExifArea::kDirectory && in(d.start, d.length)) || (&d != &a && in(d.field, 4)) ||
                       (d.lengthField && in(*d.lengthField, 4));
            }))
            continue;
        char what[160];
        if (pinned) {
            // Where it stood, or where an update moved it with its offset
            // (a value behind a segment that grew), as the copy's walk reads.
            const int64_t at = int64_t(a.start) + shift;
            if (at >= 0 && uint64_t(at) + a.length <= written.size() &&
                std::equal(source.begin() + a.start, source.begin() + a.start + a.length, written.begin() + at))
                continue;
        }
        const auto found = now.find({a.Key(), n});
        if (found == now.end()) {
            std::snprintf(what, sizeof what, "note value of tag %u in %u is gone", a.tag, a.context);
            unlike.emplace_back(what);
            continue;
        }
        const ExifArea& b = *found->second;
        if (b.length != a.length || b.start + b.length > written.size() ||
            !std::equal(source.begin() + a.start, source.begin() + a.start + a.length, written.begin() + b.start)) {
            std::snprintf(what, sizeof what, "note value of tag %u in %u reads otherwise", a.tag, a.context);
            unlike.emplace_back(what);
        }
    }
    return unlike;
}

// The note's bytes, but for the places and lengths its entries tell
// (they move with what they tell, or are zero where the copy does not carry
// it). Only where both files hold a note.
inline std::vector<std::string> NoteUnlike(std::span<const uint8_t> source, const std::vector<ExifArea>& sourceAreas,
                                           std::span<const uint8_t> written, const std::vector<ExifArea>& writtenAreas)
{
    struct Note {
        uint64_t start;
        std::vector<uint8_t> bytes;
    };
    auto noteOf = [](std::span<const uint8_t> file, const std::vector<ExifArea>& areas) -> std::optional<Note> {
        for (const ExifArea& a : areas)
            if (a.isNote && a.start + a.length <= file.size())
                return Note{a.start, std::vector<uint8_t>(file.begin() + a.start, file.begin() + a.start + a.length)};
        return std::nullopt;
    };
    std::optional<Note> was = noteOf(source, sourceAreas), now = noteOf(written, writtenAreas);
    if (!was || !now)
        return {};
    // A note over the structure's own directories (a damaged file's) holds
    // what a save makes of them.
    if (std::any_of(sourceAreas.begin(), sourceAreas.end(), [&](const ExifArea& d) {
            return d.role == ExifArea::kDirectory && !d.inNote && d.start < was->start + was->bytes.size() &&
                   was->start < d.start + d.length;
        }))
        return {};
    // A note carried with what it tells behind its count is told as that
    // whole run in the copy: the note is its head.
    if (now->bytes.size() > was->bytes.size())
        now->bytes.resize(was->bytes.size());
    // The places either file's walk finds in the note, from its first byte:
    // the same bytes are set aside in both.
    std::set<uint64_t> places;
    auto collect = [&](const Note& note, const std::vector<ExifArea>& areas) {
        auto add = [&](uint64_t at, uint64_t n) {
            for (uint64_t i = at; i < at + n; ++i)
                if (i >= note.start && i - note.start < note.bytes.size())
                    places.insert(i - note.start);
        };
        // A note that ends in a TIFF header and its own place says where it
        // stood: a moved note says where it stands now.
        const size_t n = note.bytes.size();
        if (n >= 8 && (std::equal(note.bytes.end() - 8, note.bytes.end() - 4, "II*\0") ||
                       std::equal(note.bytes.end() - 8, note.bytes.end() - 4, "MM\0*")))
            add(note.start + n - 4, 4);
        for (const ExifArea& a : areas)
            if (a.inNote) {
                add(a.field, 4);
                if (a.lengthField)
                    add(*a.lengthField, a.shortLength ? 2 : 4);
            }
    };
    collect(*was, sourceAreas);
    collect(*now, writtenAreas);
    for (uint64_t at : places)
        for (Note* note : {&*was, &*now})
            if (at < note->bytes.size())
                note->bytes[at] = 0;
    if (was->bytes != now->bytes)
        return {"the note's bytes read otherwise"};
    return {};
}

inline void AbortOn(const std::vector<std::string>& wrong)
{
    for (const std::string& w : wrong)
        std::fprintf(stderr, "%s\n", w.c_str());
    if (!wrong.empty())
        abort();
}

} // namespace fuzzseen

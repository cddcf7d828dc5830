#include "imaging/exif_read_back.h"

#include "imaging/exif_types.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// An entry by where the reader found it; a damaged directory may hold a tag twice.
using EntryKey = std::tuple<WORD, WORD, WORD, uint32_t>;

std::vector<std::pair<EntryKey, const CExifEntry*>> Keyed(const CExifFile& exif)
{
    std::vector<std::pair<EntryKey, const CExifEntry*>> keyed;
    keyed.reserve(exif.GetEntries().size());
    for (const auto& e : exif.GetEntries())
        keyed.push_back({{e->m_directory, e->m_subDirectory, e->m_tag, 0}, e.get()});
    // Stable: the nth of a key is the nth the reader met.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < keyed.size(); ++i)
        if (std::get<0>(keyed[i].first) == std::get<0>(keyed[i - 1].first) &&
            std::get<1>(keyed[i].first) == std::get<1>(keyed[i - 1].first) &&
            std::get<2>(keyed[i].first) == std::get<2>(keyed[i - 1].first))
            std::get<3>(keyed[i].first) = std::get<3>(keyed[i - 1].first) + 1;
    return keyed;
}

// Where an entry's value stands in the file: its record's value field, or the bytes it leads to.
std::pair<uint64_t, uint64_t> ValueSpan(const CExifFile& exif, const CExifEntry& e)
{
    if (e.m_valueOffset >= 0)
        return {uint64_t(exif.GetBase() + e.m_valueOffset), e.GetDataSize()};
    return {uint64_t(e.m_fileOffset) + 8, 4};
}

// How many SHORT or LONG numbers an entry's value holds (none for another type).
DWORD Numbers(const CExifEntry& e)
{
    return e.m_type == 3 || e.m_type == 4 ? DWORD(e.GetDataSize() / CExifEntry::GetUnitSize(e.m_type)) : 0;
}

bool Equal(std::span<const uint8_t> a, uint64_t aAt, std::span<const uint8_t> b, uint64_t bAt, uint64_t n)
{
    return aAt <= a.size() && n <= a.size() - aAt && bAt <= b.size() && n <= b.size() - bAt &&
           std::equal(a.begin() + ptrdiff_t(aAt), a.begin() + ptrdiff_t(aAt + n), b.begin() + ptrdiff_t(bAt));
}

std::string Name(const EntryKey& k)
{
    return "entry " + std::to_string(std::get<0>(k)) + "/" + std::to_string(std::get<1>(k)) + " tag " +
           std::to_string(std::get<2>(k));
}

} // namespace

std::optional<std::string> ExifUpdateReadBack::Otherwise() const
{
    // The tag set, with the value given, where its entry says.
    const CExifEntry* set = after->FindEntry(tag, 0, kSubExif);
    const unsigned unit = CExifEntry::GetUnitSize(type);
    if (!set || set->m_type != type || unit == 0 || set->m_count != value.size() / unit)
        return "the tag set does not read back";
    const auto [setAt, setSize] = ValueSpan(*after, *set);
    if (!Equal(updated, setAt, value, 0, std::min<uint64_t>(setSize, value.size())) || setSize < value.size())
        return "the value set does not read back";

    // The picture.
    if (kind == kExifJpeg) {
        // Nothing but the Exif segment changes: the frame and its scans stand around it.
        const auto was = FindExifSegment(old), is = FindExifSegment(updated);
        if (!was || !is || was->marker != is->marker || !Equal(old, 0, updated, 0, was->marker))
            return "the picture's segments in front of the Exif segment read otherwise";
        if (was->End() > old.size() || is->End() > updated.size() ||
            old.size() - was->End() != updated.size() - is->End() ||
            !Equal(old, was->End(), updated, is->End(), old.size() - was->End()))
            return "the picture behind the Exif segment reads otherwise";
    } else {
        // A container's bytes in front of the structure stay as they were.
        const uint64_t base = uint64_t(before->GetBase());
        if (uint64_t(after->GetBase()) != base || !Equal(old, 0, updated, 0, base))
            return "the container in front of the structure reads otherwise";
        // The bytes of every strip and tile, as far as the old file held
        // them, each byte once however many strips tell it.
        std::vector<std::pair<uint64_t, uint64_t>> spans;
        for (const auto& [starts, lengths] : {std::pair<WORD, WORD>{273, 279}, std::pair<WORD, WORD>{324, 325}})
            for (const auto& e : before->GetEntries()) {
                if (e->m_subDirectory != kSubMain || e->m_tag != starts)
                    continue;
                const CExifEntry* counts = before->FindEntry(lengths, e->m_directory, kSubMain);
                if (!counts)
                    continue;
                // The numbers the entries hold, whatever counts they tell.
                const DWORD n = std::min(Numbers(*e), Numbers(*counts));
                for (DWORD i = 0; i < n; ++i) {
                    const uint64_t at = base + e->GetLong(int(i)), end = at + counts->GetLong(int(i));
                    if (at < old.size())
                        spans.push_back({at, std::min<uint64_t>(end, old.size())});
                }
            }
        std::sort(spans.begin(), spans.end());
        uint64_t done = 0;
        for (auto [from, to] : spans) {
            from = std::max(from, done);
            if (from < to && !Equal(old, from, updated, from, to - from))
                return "the picture's data at " + std::to_string(from) + " reads otherwise";
            done = std::max(done, to);
        }
    }

    // Where the old file's offsets and lengths stand, and those that led
    // nowhere (past the structure, or a picture past the file).
    std::vector<uint64_t> places, nowhere;
    for (const ExifArea& a : oldAreas) {
        const uint64_t limit = a.role == ExifArea::kPicture ? old.size() : oldStructureEnd;
        const bool past = a.start > limit || a.length > limit - a.start;
        for (const std::optional<uint64_t> at : {std::optional<uint64_t>(a.field), a.lengthField})
            if (at) {
                places.push_back(*at);
                if (past)
                    nowhere.push_back(*at);
            }
    }
    std::sort(places.begin(), places.end());
    std::sort(nowhere.begin(), nowhere.end());
    auto holds = [](const std::vector<uint64_t>& fields, std::pair<uint64_t, uint64_t> span) {
        // A field of four bytes (a SHORT length of two) that begins in the span.
        const auto it = std::lower_bound(fields.begin(), fields.end(), span.first > 3 ? span.first - 3 : 0);
        return it != fields.end() && *it < span.first + span.second;
    };
    // The records of a directory that runs past the structure (a damaged
    // file's): the reader took what there was, and reads what an update adds
    // behind the structure once it grows. They told nothing before.
    std::vector<std::pair<uint64_t, uint64_t>> cut;
    for (const ExifArea& d : oldAreas)
        if (d.role == ExifArea::kDirectory && !d.inNote && d.length == 2 && d.start + 2 <= old.size()) {
            const uint16_t count = d.bigEndian ? uint16_t(old[d.start] << 8 | old[d.start + 1])
                                               : uint16_t(old[d.start + 1] << 8 | old[d.start]);
            cut.push_back({d.start + 2, d.start + 2 + 12ull * count});
        }
    auto inCut = [&](const CExifEntry& e) {
        return std::any_of(cut.begin(), cut.end(), [&](const auto& c) {
            return uint64_t(e.m_fileOffset) >= c.first && uint64_t(e.m_fileOffset) < c.second;
        });
    };

    // Every entry but the tag set and the pointer to its directory, and
    // those a directory made anew carries.
    const bool madeAnew = std::none_of(before->GetEntries().begin(), before->GetEntries().end(), [](const auto& e) {
        return e->m_directory == 0 && e->m_subDirectory == kSubExif;
    });
    auto setByUpdate = [&](const EntryKey& k) {
        const bool exif = std::get<0>(k) == 0 && std::get<1>(k) == kSubExif;
        return (exif && std::get<2>(k) == tag) ||
               (exif && madeAnew &&
                std::any_of(std::begin(kExifNewDirectoryEntries), std::end(kExifNewDirectoryEntries),
                            [&](const ExifNewDirectoryEntry& n) { return n.tag == std::get<2>(k); })) ||
               (std::get<0>(k) == 0 && std::get<1>(k) == kSubMain && std::get<2>(k) == kTagExifPointer);
    };
    // A TIFF's picture is told by its layout entries as they stood.
    auto layoutOf = [&](const CExifEntry& e) {
        return kind != kExifJpeg && e.m_subDirectory == kSubMain && IsExifPictureLayoutTag(e.m_tag);
    };
    // An entry read now and not before: the update's own, or one whose
    // value could not be read before because it led nowhere (the update
    // left its record leading nowhere still, of no values).
    auto newcomer = [&](const std::pair<EntryKey, const CExifEntry*>& k) {
        return setByUpdate(k.first) || holds(nowhere, ValueSpan(*after, *k.second)) ||
               (!layoutOf(*k.second) && inCut(*k.second));
    };
    const auto was = Keyed(*before), is = Keyed(*after);
    size_t j = 0;
    for (const auto& [key, e] : was) {
        for (; j < is.size() && is[j].first < key; ++j)
            if (!newcomer(is[j]))
                return Name(is[j].first) + " is read where it was not";
        const CExifEntry* now = j < is.size() && is[j].first == key ? is[j++].second : nullptr;
        if (setByUpdate(key))
            continue;
        const bool layout = layoutOf(*e);
        const auto span = ValueSpan(*before, *e);
        if (!layout && (holds(nowhere, span) || inCut(*e)))
            continue; // it led nowhere, and may lead nowhere still, or go
        if (!now || now->m_type != e->m_type || now->m_count != e->m_count)
            return Name(key) + (now ? " reads otherwise" : " is gone");
        if (now->m_value != e->m_value && (layout || !holds(places, span)))
            return Name(key) + " reads otherwise";
    }
    for (; j < is.size(); ++j)
        if (!newcomer(is[j]))
            return Name(is[j].first) + " is read where it was not";
    return std::nullopt;
}

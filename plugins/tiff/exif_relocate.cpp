#include "plugins/tiff/exif_relocate.h"

#include "imaging/exif_maker_note.h"
#include "imaging/exif_offsets.h"
#include "imaging/exif_types.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qrplugin {
namespace {

constexpr uint16_t kExifPointer = 34665;
constexpr uint16_t kGpsPointer = 34853;
constexpr uint16_t kMake = 271;
constexpr uint16_t kOrientation = 274;
constexpr uint16_t kIccProfile = 34675;
constexpr uint16_t kMaxEntries = 1000;

// An entry: tag, type, count, value or offset.
constexpr uint64_t kEntrySize = 12;

// The file written is little-endian, as the plug-in writes it.
void Set32(std::vector<uint8_t>& v, uint64_t at, uint32_t x) { StoreExifNumber(v, at, 4, x, false); }
void Append(std::vector<uint8_t>& v, unsigned width, uint32_t x)
{
    v.resize(v.size() + width);
    StoreExifNumber(v, v.size() - width, width, x, false);
}
void Put16(std::vector<uint8_t>& v, uint16_t x) { Append(v, 2, x); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Append(v, 4, x); }

// The entry count at offset when it is 1 to kMaxEntries and that many
// entries (and the next-directory offset when withNext) stand behind it; else 0.
uint16_t DirectoryCount(const ByteReader& src, uint64_t offset, bool withNext)
{
    const uint16_t n = src.U16At(offset).value_or(0);
    if (n == 0 || !src.WithinLimit(n, kMaxEntries) || !src.Fits(offset + 2, kEntrySize * n + (withNext ? 4 : 0)))
        return 0;
    return n;
}

// The text of a Make record whose value stands in where (a block, a file).
std::string MakeOf(std::span<const uint8_t> entry, const ByteReader& where)
{
    const ByteReader record(entry);
    const uint32_t count = *record.U32At(4);
    const auto text = count <= 4 ? record.At(8, count) : where.At(*record.U32At(8), count);
    if (*record.U16At(2) != 2 || !text)
        return {};
    return std::string(text->begin(), std::find(text->begin(), text->end(), uint8_t(0)));
}

void PadEven(std::vector<uint8_t>& out)
{
    if (out.size() % 2)
        out.push_back(0);
}

// The Exif block handed to a TIFF writer has no header and no main
// directory: the Exif directory stands at offset 0 with its values behind it,
// then the GPS directory, which nothing points to. It is found as the first
// even offset past the Exif values, and taken only when it reads as a GPS
// directory (tags 0 to 31).
uint32_t FindHeadlessGps(const ByteReader& src)
{
    const uint16_t n = DirectoryCount(src, 0, true);
    if (n == 0)
        return 0;
    uint64_t end = 2 + kEntrySize * n + 4;
    for (uint16_t i = 0; i < n; ++i) {
        const uint64_t e = 2 + kEntrySize * i;
        const uint64_t bytes = static_cast<uint64_t>(ExifFieldUnit(*src.U16At(e + 2))) * *src.U32At(e + 4);
        const uint32_t at = *src.U32At(e + 8);
        if (bytes > 4 && src.Fits(at, bytes))
            end = std::max<uint64_t>(end, at + bytes);
    }
    end += end % 2;
    if (end > 0xFFFFFFF0ull)
        return 0;
    const uint16_t g = src.U16At(end).value_or(0);
    if (g == 0 || g > kExifMaxGpsEntries || !src.Fits(end + 2, kEntrySize * g + 4))
        return 0;
    for (uint16_t i = 0; i < g; ++i)
        if (*src.U16At(end + 2 + kEntrySize * i) > kExifLastGpsTag)
            return 0;
    return static_cast<uint32_t>(end);
}

} // namespace

bool RelocateExifIntoTiff(std::vector<uint8_t>& file, const uint8_t* block, size_t size)
{
    if (!block)
        return false;
    if (size >= 6 && std::memcmp(block, "Exif\0\0", 6) == 0) {
        block += 6;
        size -= 6;
    }
    const ByteReader src(std::span<const uint8_t>(block, size));
    const ByteReader dst(file);
    const auto fileMagic = dst.At(0, 8);
    if (!fileMagic || std::memcmp(fileMagic->data(), "II*\0", 4) != 0)
        return false;
    // The block's own first directory (a whole structure), or none (the
    // headless form: the Exif directory at 0, a GPS directory behind it).
    std::optional<uint32_t> blockIfd;
    const auto blockMagic = src.At(0, 8);
    if (blockMagic && std::memcmp(blockMagic->data(), "II*\0", 4) == 0) {
        blockIfd = *src.U32At(4);
        const uint16_t n0 = src.U16At(*blockIfd).value_or(0);
        if (!src.Fits(*blockIfd, 2) || !src.WithinLimit(n0, kMaxEntries) ||
            !src.Fits(*blockIfd + 2ull, kEntrySize * n0 + 4))
            return false;
    }
    // The file's own first directory.
    const uint32_t fileIfd = *dst.U32At(4);
    const uint16_t fn = DirectoryCount(dst, fileIfd, true);
    if (fn == 0)
        return false;
    // The records of the new first directory, by tag (a tag told twice keeps
    // its records in the order they were told).
    std::multimap<uint16_t, std::vector<uint8_t>> entries;
    for (uint16_t i = 0; i < fn; ++i) {
        const uint64_t e = fileIfd + 2ull + kEntrySize * i;
        const std::span<const uint8_t> entry = *dst.At(e, kEntrySize);
        entries.emplace(*dst.U16At(e), std::vector<uint8_t>(entry.begin(), entry.end()));
    }
    const uint32_t next = *dst.U32At(fileIfd + 2ull + kEntrySize * fn);
    const std::span<const uint8_t> bytes(block, size);
    std::vector<std::pair<uint32_t, uint32_t>> roots;
    std::vector<ExifArea> areas;
    // The camera's make, which tells the maker of a note without a header.
    std::string make;
    if (blockIfd) {
        for (uint16_t i = 0; i < *src.U16At(*blockIfd); ++i)
            if (const uint64_t e = *blockIfd + 2ull + kEntrySize * i; *src.U16At(e) == kMake)
                make = MakeOf(*src.At(e, kEntrySize), src);
        areas = WalkExifStructure(bytes, std::nullopt);
    } else {
        // The camera's make, as the file's own first directory tells it.
        if (const auto e = entries.find(kMake); e != entries.end())
            make = MakeOf(e->second, dst);
        if (DirectoryCount(src, 0, false) != 0)
            roots.emplace_back(0, kExifPointer);
        if (const uint32_t gps = FindHeadlessGps(src); gps && DirectoryCount(src, gps, false) != 0)
            roots.emplace_back(gps, kGpsPointer);
        if (roots.empty())
            return false;
        areas = WalkExifDirectories(bytes, false, roots, make);
    }
    // The block goes behind the file whole, every offset the walk finds in it
    // moved by as much; one counting from elsewhere (a note's own) stays.
    uint64_t at = file.size() + file.size() % 2;
    // A camera's note moves with every offset it holds, and stands where a
    // reader takes its offsets as they count.
    const auto found = std::find_if(areas.begin(), areas.end(), [](const ExifArea& a) { return a.isNote; });
    const ExifArea* note = found != areas.end() && found->start + found->length <= size ? &*found : nullptr;
    MakerNoteForm form;
    std::span<const uint8_t> noteBytes;
    if (note) {
        noteBytes = bytes.subspan(note->start, note->length);
        // Read against the block, as the walk reads it: what leads past the
        // block is nothing the note's form tells.
        form = WalkedMakerNoteForm(noteBytes, note->start, false, areas, 0, bytes, false, 0, make);
        if (const uint64_t least = PlaceReadAsItsOwn(noteBytes, form, at + note->start, false, make);
            least > at + note->start)
            at += (least - at - note->start + 1) & ~uint64_t(1);
    }
    if (at + size > 0xFFFFFFF0ull)
        return false;
    std::vector<uint8_t> out = file;
    out.resize(at, 0);
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (note) {
        const std::vector<uint8_t> moved = MoveMakerNote(noteBytes, form, static_cast<int64_t>(at));
        std::copy(moved.begin(), moved.end(), out.begin() + static_cast<ptrdiff_t>(at + note->start));
    }
    // A note whose values stand outside it is not rebased by its mover, which
    // would keep it where it stood; here everything it tells moves with it, so
    // its offsets that count from the block's header move as every other does.
    const bool noteRebased = note && form.offsets != MakerNoteForm::kElsewhere;
    auto moves = [&](const ExifArea& a) {
        return a.base == 0 && !(noteRebased && a.field >= note->start && a.field < note->start + note->length);
    };
    auto inBlock = [&](const ExifArea& a) { return a.start <= size && a.length <= size - a.start; };
    // What the block does not hold leads nowhere in the file either. The
    // offset that goes is the one that can: a damaged block's directory read
    // over another's records (its first directory's count, say) leaves them
    // as they are, and the pointer that leads to it goes instead.
    std::set<uint64_t> nowhere;
    for (size_t i = 0; i < areas.size(); ++i)
        if (moves(areas[i]) && !inBlock(areas[i]))
            if (const auto drop = OffsetToDrop(areas, i, size); drop && moves(areas[drop->area]))
                nowhere.insert(areas[drop->area].field);
    std::set<uint64_t> done;
    for (const ExifArea& a : areas) {
        if (!moves(a) || !done.insert(a.field).second)
            continue;
        const std::optional<uint32_t> offset = ByteReader(bytes, a.bigEndian).U32At(a.field);
        if (!offset)
            continue;
        if (nowhere.count(a.field))
            StoreExifNumber(out, at + a.field, 4, 0, a.bigEndian);
        else if (inBlock(a))
            StoreExifNumber(out, at + a.field, 4, *offset + at, a.bigEndian);
    }
    if (blockIfd) {
        // The block's first directory describes the photograph: each of its
        // records takes the place of the file's own of the same tag (a
        // description whole, the camera's resolution), but for how the new
        // picture is coded and laid out and how its rows stand, which are
        // the writer's.
        const ByteReader moved(out);
        const uint64_t records = at + *blockIfd + 2ull;
        const uint16_t n0 = *moved.U16At(at + *blockIfd);
        std::set<uint16_t> taken;
        for (uint16_t i = 0; i < n0; ++i) {
            const uint64_t e = records + kEntrySize * i;
            const uint16_t tag = *moved.U16At(e);
            if (IsExifPictureLayoutTag(tag) || tag == kOrientation || tag == kIccProfile)
                continue;
            // (A tag the block tells twice goes twice, in its order.)
            if (taken.insert(tag).second)
                entries.erase(tag);
            const std::span<const uint8_t> entry = *moved.At(e, kEntrySize);
            entries.emplace(tag, std::vector<uint8_t>(entry.begin(), entry.end()));
        }
    } else {
        for (const auto& [offset, tag] : roots) {
            std::vector<uint8_t> e;
            Put16(e, static_cast<uint16_t>(tag));
            Put16(e, 4);
            Put32(e, 1);
            Put32(e, static_cast<uint32_t>(at + offset));
            entries.erase(static_cast<uint16_t>(tag));
            entries.emplace(static_cast<uint16_t>(tag), e);
        }
    }
    PadEven(out);
    if (out.size() > 0xFFFFFFF0ull)
        return false;
    const uint32_t newIfd = static_cast<uint32_t>(out.size());
    Put16(out, static_cast<uint16_t>(entries.size()));
    for (const auto& [tag, e] : entries)
        out.insert(out.end(), e.begin(), e.end());
    Put32(out, next);
    Set32(out, 4, newIfd);
    file.swap(out);
    return true;
}

} // namespace qrplugin

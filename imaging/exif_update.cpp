// Changing one tag of a picture file: in place when the new value is shorter,
// otherwise by appending a new Exif directory behind the existing structure
// (and a main directory that points at it, when the file had none). Nothing
// in the structure moves, so every offset into it (maker notes of any camera,
// thumbnails, strips) stays valid; what stands behind a JPEG's segment moves
// with its growth, and every offset that tells it follows. The new file is
// built whole in memory and then replaces the old one.
#include "imaging/exif_file.h"

#include "imaging/exif_offsets.h"
#include "imaging/exif_read_back.h"
#include "imaging/exif_types.h"
#include "platform/byte_reader.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/replace_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <set>

namespace {

constexpr WORD kTagSubPictures = 330;

// A TIFF's picture is told by its own entries (its strips, tiles and
// sub-pictures, how they are coded): an update never leaves one out or sets
// it to nothing, whatever it leads to. The picture's data stays as it is.
bool PicturesOwn(const ExifArea& a, int kind)
{
    if (kind == kExifJpeg || a.inNote)
        return false;
    if (a.role == ExifArea::kPicture)
        return true;
    return a.role == ExifArea::kDirectory ? a.context == kTagSubPictures : IsExifPictureLayoutTag(a.tag);
}

// The bytes of the directory at offset, count to next offset (its count's
// 2 when that is all there is).
uint64_t DirectoryBytes(const ByteReader& tiff, uint64_t offset)
{
    const auto count = tiff.U16At(offset);
    return count ? 2 + 12ull * *count + 4 : 2;
}

// Where a field stands: the directory whose records hold it, and its place,
// from the TIFF header.
using FieldPlace = std::pair<uint64_t, uint64_t>;
constexpr uint64_t kChainLink = UINT64_MAX;

// A directory's records with one record set: in place of the record with
// the same tag, else in tag order, without those whose offset led nowhere
// (its field's place in nowhere: behind the old structure now stand the
// bytes added, and an offset of 0 left in its place would be read by other
// readers as a directory or value at the header) nor those whose offset was
// severed (in severed). The count and next offset are the caller's: at most
// count + 1 records.
std::vector<BYTE> RecordsWith(const ByteReader& r, uint64_t dir, uint32_t count, const BYTE (&record)[12], WORD tag,
                              const std::set<FieldPlace>& nowhere, const std::set<FieldPlace>& severed)
{
    bool there = false;
    for (uint32_t i = 0; i < count && !there; ++i)
        there = r.U16At(dir + 2 + 12ull * i) == tag;
    std::vector<BYTE> out;
    bool placed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = dir + 2 + 12ull * i;
        const WORD t = *r.U16At(at);
        if (!placed && (there ? t == tag : t > tag)) {
            out.insert(out.end(), record, record + 12);
            placed = true;
            if (t == tag)
                continue;
        }
        if (severed.count({dir, at + 8}) || nowhere.count({dir, at + 8}))
            continue;
        const auto bytes = *r.At(at, 12);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (!placed)
        out.insert(out.end(), record, record + 12);
    return out;
}

// The records of an Exif directory made anew: the one set among those no
// Exif directory is without, in tag order.
std::vector<BYTE> NewExifDirectoryRecords(const BYTE (&record)[12], WORD tag, bool big)
{
    std::vector<BYTE> out;
    bool placed = false;
    for (const ExifNewDirectoryEntry& n : kExifNewDirectoryEntries) {
        if (!placed && tag <= n.tag) {
            out.insert(out.end(), record, record + 12);
            placed = true;
        }
        if (n.tag == tag)
            continue;
        BYTE entry[12];
        StoreExifNumber(entry, 0, 2, n.tag, big);
        StoreExifNumber(entry, 2, 2, n.type, big);
        StoreExifNumber(entry, 4, 4, n.count, big);
        std::copy(std::begin(n.value), std::end(n.value), entry + 8);
        out.insert(out.end(), entry, entry + 12);
    }
    if (!placed)
        out.insert(out.end(), record, record + 12);
    return out;
}

// The file grew by growth bytes at the end of its Exif segment: whatever an
// offset tells behind the segment (a preview behind the picture, a value a
// note keeps there) moved by as much. Areas are matched with the source's by
// their key and the offset they hold, so the offsets this update wrote itself
// (which also lead behind the old segment's end) stay as they are, and so do
// those that led past the end of the file already.
void FollowGrowth(std::vector<BYTE>& file, const std::vector<ExifArea>& before, uint64_t oldEnd, uint64_t oldSize,
                  int64_t growth)
{
    std::set<std::pair<decltype(ExifArea{}.Key()), uint64_t>> moved;
    for (const ExifArea& a : before)
        if (a.role != ExifArea::kDirectory && a.start >= oldEnd && a.start <= oldSize && a.length <= oldSize - a.start)
            moved.insert({a.Key(), a.start});
    if (moved.empty())
        return;
    std::set<uint64_t> done;
    for (const ExifArea& a : WalkExifAreas(file, kExifJpeg)) {
        if (a.role == ExifArea::kDirectory || !moved.count({a.Key(), a.start}) || !done.insert(a.field).second)
            continue;
        if (const auto offset = ByteReader(file, a.bigEndian).U32At(a.field))
            StoreExifNumber(file, a.field, 4, static_cast<uint32_t>(int64_t(*offset) + growth), a.bigEndian);
    }
}

// The file with the tag set, or nullopt when its structure does not allow it;
// noRoom tells the structure was understood but the value has no room in it.
std::optional<std::vector<BYTE>> RewriteWithTag(std::span<const BYTE> source, int kind, WORD tag, WORD type,
                                                std::span<const BYTE> value, bool& noRoom)
{
    noRoom = false;
    const auto layout = LocateExifStructure(source, kind);
    if (!layout || layout->cut || layout->end - layout->base < 8)
        return std::nullopt;
    // The file up to the structure's end, which the update changes, in room
    // for what it adds; what stands behind a JPEG's segment (its picture)
    // follows as it is, copied once.
    const std::span<const BYTE> tail = source.subspan(size_t(layout->end));
    std::vector<BYTE> file;
    file.reserve(source.size() + value.size() + 2 * (2 + 12 * size_t(UINT16_MAX) + 4) + 16);
    file.assign(source.begin(), source.begin() + ptrdiff_t(layout->end));
    auto withTail = [&]() -> std::vector<BYTE>& {
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    const size_t base = static_cast<size_t>(layout->base);
    const std::vector<BYTE> old(file.begin() + static_cast<ptrdiff_t>(base),
                                file.begin() + static_cast<ptrdiff_t>(layout->end));
    std::span<const BYTE> tiff(old);
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    ByteReader r(tiff, big);

    const uint32_t first = *r.U32At(4);
    const uint64_t mainOffset = first ? first : 8;
    auto mainCount = r.U16At(mainOffset);
    if (!mainCount || !r.Fits(mainOffset, 2 + 12ull * *mainCount + 4))
        return std::nullopt;
    std::optional<uint64_t> pointerField;
    for (uint32_t i = 0; i < *mainCount && !pointerField; ++i)
        if (*r.U16At(mainOffset + 2 + 12ull * i) == kTagExifPointer)
            pointerField = mainOffset + 2 + 12ull * i + 8;
    // The pointer is one LONG or IFD, as the reader takes it; one that is not
    // leads nowhere the reader goes, and a new one takes its record.
    const bool pointerRecord = pointerField.has_value();
    const uint16_t pointerType = pointerField ? *r.U16At(*pointerField - 6) : 0;
    if (pointerField && ((pointerType != 4 && pointerType != kExifTypeIfd) || *r.U32At(*pointerField - 4) != 1))
        pointerField.reset();
    // Without an Exif directory (the main directory alone) one is made, as
    // it is for a directory without entries (whose next offset may be cut).
    const uint64_t exifOffset = pointerField ? *r.U32At(*pointerField) : 0;
    const uint32_t exifCount = pointerField ? r.U16At(exifOffset).value_or(0) : 0;
    if (exifCount > 0 && !r.Fits(exifOffset, 2 + 12ull * exifCount + 4))
        return std::nullopt;

    const unsigned unit = CExifEntry::GetUnitSize(type);
    if (unit == 0 || value.size() % unit != 0 || value.size() / unit > 0xFFFFFFFFu)
        return std::nullopt;
    const uint32_t newCount = static_cast<uint32_t>(value.size() / unit);
    const std::vector<ExifArea> before = WalkExifAreas(source, kind);
    const uint64_t oldFileSize = source.size();
    std::optional<uint64_t> existing;
    for (uint32_t i = 0; i < exifCount && !existing; ++i)
        if (*r.U16At(exifOffset + 2 + 12ull * i) == tag)
            existing = exifOffset + 2 + 12ull * i;

    // Where the structure ends when the update writes new directories, the
    // farthest of its ways (one that writes in place adds less).
    const uint64_t oldSize = tiff.size();
    // A camera's thumbnail may be told a few bytes past its segment's end (into
    // the next marker), and so may a value of its note: those bytes stay
    // theirs in front of what is added.
    uint64_t overrun = 0;
    if (kind == kExifJpeg)
        for (const ExifArea& p : before)
            if ((p.role == ExifArea::kPicture || (p.role == ExifArea::kValue && p.inNote)) && p.start >= base &&
                p.start < layout->end && p.length > layout->end - p.start && p.start + p.length <= oldFileSize)
                overrun = std::max(overrun, p.start + p.length - layout->end);
    // A directory made anew carries what no Exif directory is without.
    const bool madeAnew = exifCount == 0;
    const uint32_t k = madeAnew ? uint32_t(1 + std::count_if(std::begin(kExifNewDirectoryEntries),
                                                              std::end(kExifNewDirectoryEntries),
                                                              [&](const auto& n) { return n.tag != tag; }))
                                : exifCount + (existing ? 0 : 1);
    const uint64_t dirSize = 2 + 12ull * k + 4;
    const uint32_t newMainCount = *mainCount + (pointerRecord ? 0 : 1);
    const uint64_t adds = dirSize + (value.size() > 4 ? value.size() + (value.size() & 1) : 0) +
                          (pointerField ? 0 : 2 + 12ull * newMainCount + 4);
    // What is added goes behind everything, or, where a JPEG's segment has
    // no room left behind it, into the zeros some cameras fill their segment
    // up with (Nikon's, to 64 KB): no offset leads there, and what is added
    // takes no more than it needs of them.
    uint64_t appendAt = oldSize + overrun + ((oldSize + overrun) & 1);
    if (kind == kExifJpeg && 8 + appendAt + adds > 0xFFFF && overrun == 0) {
        uint64_t used = 8;
        for (const ExifArea& a : before)
            if (a.start >= base && a.start < layout->end)
                used = std::max(used, std::min<uint64_t>(a.start + a.length, layout->end) - base);
        // (Bytes no offset leads to but that are not zeros stay as they are.)
        const auto lastSet = std::find_if(tiff.rbegin(), tiff.rend(), [](BYTE b) { return b != 0; });
        used = std::max<uint64_t>(used, uint64_t(tiff.rend() - lastSet));
        used += used & 1;
        if (used < oldSize)
            appendAt = used;
    }
    const uint64_t dirPos = appendAt;
    const uint64_t valuePos = dirPos + dirSize;
    const uint64_t valueEnd = valuePos + (value.size() > 4 ? value.size() + (value.size() & 1) : 0);
    const uint64_t mainPos = valueEnd;
    // (Zeros left of the filling stay: nothing behind the segment moves for them.)
    const uint64_t newSize = std::max(appendAt + adds, oldSize);
    // The farthest any offset of the updated file could lead: a directory
    // to the structure's new end, a value to the file's.
    const uint64_t structureReach = base + newSize, fileReach = oldFileSize + (newSize - oldSize);
    // What led past the end (a directory past the structure, which alone is
    // read for directories; a value or picture past the file) led nowhere;
    // the bytes this update adds would answer it, so it leads nowhere still.
    // An offset standing in others' bytes (a picture's, another directory's
    // records) is not changed: the pointer to its directory goes instead.
    // The directories written anew below leave such a pointer out too.
    // A TIFF's picture keeps its own entries as they stood (a strip a file
    // cut short tells what it held and the bytes added behind).
    // Fields by the directory whose records hold them (a next offset by
    // kChainLink): another's field may stand at the same place in a damaged file.
    auto placeOf = [&](const ExifArea& x, uint64_t field) -> FieldPlace {
        return {x.parent >= 0 ? before[size_t(x.parent)].start - base : kChainLink, field - base};
    };
    std::set<FieldPlace> severed; // the fields set to nothing, from the TIFF header
    std::set<FieldPlace> nowhere; // the fields that led nowhere (a picture's length with its start)
    for (size_t i = 0; i < before.size(); ++i) {
        const ExifArea& a = before[i];
        const uint64_t limit = a.role == ExifArea::kDirectory ? layout->end : oldFileSize;
        // The header's first offset may change here: what is read from it is no directory or value.
        const bool inHeader = a.start < base + 8;
        if (a.field < base || a.field + 4 > layout->end || (!inHeader && a.start <= limit && a.length <= limit - a.start) ||
            PicturesOwn(a, kind))
            continue;
        nowhere.insert(placeOf(a, a.field));
        if (a.role == ExifArea::kPicture && a.lengthField && *a.lengthField >= base)
            nowhere.insert(placeOf(a, *a.lengthField));
        const auto drop = OffsetToDrop(before, i, oldFileSize);
        // One leading further than anything this update adds could reach
        // leads nowhere still: it stays as it stands, and so does the
        // directory that holds it. (A value's length is its record's; a
        // directory's is read where it stands: a TIFF's bytes stay where they
        // are, a JPEG's behind the segment move.)
        const bool countStays = kind != kExifJpeg && a.start + 2 <= layout->end;
        const bool stillNowhere = a.role != ExifArea::kDirectory ? a.start + a.length > fileReach
                                  : countStays                   ? a.start + a.length > structureReach
                                                                 : a.start >= structureReach;
        if (!drop || stillNowhere)
            continue;
        const ExifArea& d = before[drop->area];
        if (d.field < base || d.field + 4 > layout->end || PicturesOwn(d, kind))
            continue;
        StoreExifNumber(file, d.field, 4, 0, d.bigEndian);
        if (drop->area != i)
            severed.insert(placeOf(d, d.field));
        if (drop->withLength && *d.lengthField + 4 <= layout->end) {
            StoreExifNumber(file, *d.lengthField, d.shortLength ? 2 : 4, 0, d.bigEndian);
        }
    }
    auto finishJpeg = [&](uint64_t newSize, int64_t growth) -> bool {
        if (kind != kExifJpeg)
            return true;
        if (8 + newSize > 0xFFFF) {
            noRoom = true;
            return false;
        }
        StoreExifNumber(file, *layout->lengthAt, 2, 8 + newSize, true);
        FollowGrowth(file, before, layout->end, oldFileSize, growth);
        return true;
    };

    if (existing) {
        const WORD storedType = *r.U16At(*existing + 2);
        const uint32_t storedCount = *r.U32At(*existing + 4);
        const uint64_t at = storedCount > 4 ? *r.U32At(*existing + 8) : *existing + 8;
        auto overlaps = [&](uint64_t from, uint64_t size) { return at < from + size && from < at + storedCount; };
        // In place only where the old value stands apart from the structure:
        // from every directory, value and picture an offset leads to (a
        // camera may have told its empty interoperability directory inside
        // the comment's zeros), not only from the directories read here.
        const uint64_t ownField = base + *existing + 8;
        const bool apart =
            storedCount <= 4 ||
            (!overlaps(0, 8) && !overlaps(mainOffset, 2 + 12ull * *mainCount + 4) &&
             !overlaps(exifOffset, 2 + 12ull * exifCount + 4) &&
             std::none_of(before.begin(), before.end(), [&](const ExifArea& a) {
                 return a.length > 0 && a.start >= base && !(a.role == ExifArea::kValue && a.field == ownField) &&
                        overlaps(a.start - base, a.length);
             }));
        // A value as long as the old one is rebuilt as a longer one is, but
        // where the segment has no room for that (a camera's, filled by its
        // preview) it takes the old one's place rather than be refused.
        const bool rebuildFits = kind != kExifJpeg || 8 + newSize <= 0xFFFF;
        const bool fits = value.size() < storedCount || (value.size() == storedCount && !rebuildFits);
        if (CExifEntry::GetUnitSize(storedType) == 1 && unit == 1 && fits && apart) {
            if (!r.Fits(at, storedCount))
                return std::nullopt;
            StoreExifNumber(file, base + *existing + 4, 4, newCount, big);
            std::copy(value.begin(), value.end(), file.begin() + static_cast<ptrdiff_t>(base + at));
            return std::move(withTail());
        }
        // A value that ends the structure (as one this update appended does)
        // grows where it stands: nothing behind it has an offset to keep.
        const uint64_t storedEnd = at + storedCount + (storedCount & 1);
        if (CExifEntry::GetUnitSize(storedType) == 1 && unit == 1 && storedCount > 4 && value.size() > 4 && apart &&
            r.Fits(at, storedCount) && (storedEnd == tiff.size() || at + storedCount == tiff.size())) {
            const uint64_t newSize = at + value.size() + (value.size() & 1);
            if (newSize > 0xFFFFFFFFull) {
                noRoom = true;
                return std::nullopt;
            }
            StoreExifNumber(file, base + *existing + 2, 2, type, big);
            StoreExifNumber(file, base + *existing + 4, 4, newCount, big);
            std::vector<BYTE> grown(value.begin(), value.end());
            grown.resize(static_cast<size_t>(newSize - at), 0);
            const auto from = file.begin() + static_cast<ptrdiff_t>(base + at);
            const auto to = file.begin() + static_cast<ptrdiff_t>(layout->end);
            file.insert(file.erase(from, to), grown.begin(), grown.end());
            withTail();
            if (!finishJpeg(newSize, int64_t(newSize) - int64_t(tiff.size())))
                return std::nullopt;
            return file;
        }
    }

    // A new Exif directory, on an even offset behind everything, with the new
    // value right behind it; the old directory stays unreferenced. Without
    // one before, a new main directory follows that points at it.
    if (newSize > 0xFFFFFFFFull) {
        noRoom = true;
        return std::nullopt;
    }
    // What is written from where the bytes added start (the old end, or the filling's start).
    const uint64_t from = std::min(appendAt, oldSize);
    std::vector<BYTE> added(static_cast<size_t>(newSize - from), 0);
    std::copy_n(tail.begin(), static_cast<ptrdiff_t>(overrun), added.begin());
    BYTE record[12];
    StoreExifNumber(record, 0, 2, tag, big);
    StoreExifNumber(record, 2, 2, type, big);
    StoreExifNumber(record, 4, 4, newCount, big);
    std::memset(record + 8, 0, 4);
    if (value.size() <= 4)
        std::copy(value.begin(), value.end(), record + 8);
    else
        StoreExifNumber(record, 8, 4, valuePos, big);
    const uint64_t dir = dirPos - from;
    const std::vector<BYTE> records = madeAnew ? NewExifDirectoryRecords(record, tag, big)
                                               : RecordsWith(r, exifOffset, exifCount, record, tag, nowhere, severed);
    // Records that went leave their room unused behind the directory.
    const uint32_t written = static_cast<uint32_t>(records.size() / 12);
    StoreExifNumber(added, dir, 2, written, big);
    std::copy(records.begin(), records.end(), added.begin() + static_cast<ptrdiff_t>(dir + 2));
    // A next offset copied into the new directories that led past the old
    // structure led nowhere (behind it now stand the bytes added here), and
    // one into the header led to no directory.
    auto nextOf = [&](uint64_t dirAt, uint32_t count) -> uint32_t {
        if (severed.count({kChainLink, dirAt + 2 + 12ull * count}))
            return 0;
        const uint32_t next = r.U32At(dirAt + 2 + 12ull * count).value_or(0);
        return next >= 8 && next < oldSize && DirectoryBytes(r, next) <= oldSize - next ? next : 0;
    };
    if (pointerField)
        StoreExifNumber(added, dir + 2 + 12ull * written, 4, nextOf(exifOffset, exifCount), big);
    if (value.size() > 4)
        std::copy(value.begin(), value.end(), added.begin() + static_cast<ptrdiff_t>(valuePos - from));

    if (pointerField) {
        StoreExifNumber(file, base + *pointerField, 4, dirPos, big);
    } else {
        BYTE pointer[12];
        StoreExifNumber(pointer, 0, 2, kTagExifPointer, big);
        StoreExifNumber(pointer, 2, 2, 4, big);
        StoreExifNumber(pointer, 4, 4, 1, big);
        StoreExifNumber(pointer, 8, 4, dirPos, big);
        const uint64_t main = mainPos - from;
        const std::vector<BYTE> mainRecords =
            RecordsWith(r, mainOffset, *mainCount, pointer, kTagExifPointer, nowhere, severed);
        const uint32_t mainWritten = static_cast<uint32_t>(mainRecords.size() / 12);
        StoreExifNumber(added, main, 2, mainWritten, big);
        std::copy(mainRecords.begin(), mainRecords.end(), added.begin() + static_cast<ptrdiff_t>(main + 2));
        // A chain that led back to the main directory (a loop) leads back to
        // the new one: to the old one, it would be read as one more page.
        const uint32_t mainNext = nextOf(mainOffset, *mainCount);
        StoreExifNumber(added, main + 2 + 12ull * mainWritten, 4, mainNext == mainOffset ? mainPos : mainNext, big);
        std::set<uint64_t> chain{mainOffset};
        for (uint64_t at = mainNext; at != 0 && chain.size() <= size_t(CExifFile::kMaxChainDirectories) &&
                                     chain.insert(at).second;) {
            const auto count = r.U16At(at);
            if (!count || !r.Fits(at, 2 + 12ull * *count + 4))
                break;
            const uint64_t link = at + 2 + 12ull * *count;
            at = *r.U32At(link);
            if (at == mainOffset)
                StoreExifNumber(file, base + link, 4, mainPos, big);
        }
        StoreExifNumber(file, base + 4, 4, mainPos, big);
    }
    file.resize(size_t(base + from));
    file.insert(file.end(), added.begin(), added.end());
    if (kind != kExifJpeg)
        return file;
    withTail();
    if (!finishJpeg(newSize, int64_t(newSize - oldSize)))
        return std::nullopt;
    return file;
}

} // namespace

bool CExifFile::ProbeByteOrder(int kind)
{
    bool found = false;
    try {
        m_stream->Seek(0, CFile::begin);
        TiffArea area;
        BYTE order[2];
        if (LoadTiffArea(kind, area, 2) && area.size == 2 && m_stream->Read(order, 2) == 2) {
            m_bigEndian = order[0] == 'M' && order[1] == 'M';
            found = true;
        }
        m_stream->Seek(0, CFile::begin);
    } catch (const CFileException&) {
        return false;
    }
    return found;
}

namespace {
std::atomic<CExifFile::UpdateFault> g_updateFault{nullptr};
}

void CExifFile::SetUpdateFault(UpdateFault fault)
{
    g_updateFault.store(fault);
}

short CExifFile::UpdateTag(int kind, WORD tag, WORD type, const BYTE* data, size_t size)
{
    m_updateFailure = kUpdateNotUnderstood;
    m_updateFileError = CFileException();
    if (!m_stream || (!data && size > 0))
        return -1;
    try {
        CFile& file = *m_stream;
        m_updateFailure = kUpdateNotRead;
        const uint64_t length = file.GetLength();
        if (length > MaxTiffBytes()) {
            m_updateFailure = kUpdateNotUnderstood;
            return -1;
        }
        // Into memory nothing zeroes first (the read fills it): copying the
        // file's bytes is most of an update's work, and each copy counts.
        const std::unique_ptr<BYTE[]> read(new BYTE[std::max<uint64_t>(length, 1)]);
        file.Seek(0, CFile::begin);
        if (file.Read(read.get(), size_t(length)) != length) {
            // Cut short while it was read: another program changed it.
            m_updateFileError = CFileException(CFileException::endOfFile, 0, file.GetFilePath());
            return -1;
        }
        m_updateFailure = kUpdateNotUnderstood;
        const std::span<const BYTE> bytes(read.get(), size_t(length));
        // The file as the reader reads it now: what the update must leave as it is.
        CExifFile before;
        file.Seek(0, CFile::begin);
        before.Attach(&file, kind);
        if (before.IsBigTiff()) {
            m_updateFailure = kUpdateBigTiff;
            return -1;
        }
        const std::span<const BYTE> value(data, size);
        bool noRoom = false;
        auto rewritten = RewriteWithTag(bytes, kind, tag, type, value, noRoom);
        if (!rewritten) {
            m_updateFailure = noRoom ? kUpdateNoRoom : kUpdateNotUnderstood;
            return -1;
        }
        // Whatever the rules above did not foresee: no offset leads past the
        // end or to other bytes than it did (a fault the file had stays its own).
        m_updateFailure = kUpdateNotReadBack;
        const auto layout = LocateExifStructure(*rewritten, kind);
        const auto was = LocateExifStructure(bytes, kind);
        if (!layout || !was)
            return -1;
        ExifAreaCheck check;
        check.written = *rewritten;
        check.writtenAreas = WalkExifAreas(*rewritten, kind);
        check.structureEnd = layout->end;
        check.source = bytes;
        check.sourceAreas = WalkExifAreas(bytes, kind);
        check.sourceStructureEnd = was->end;
        check.excuseSource = true;
        // Offsets of a damaged file may share their bytes: what one change
        // breaks in another is seen again, and a file that cannot be
        // written whole is left as it is.
        for (int round = 0; round < 3 && check.Drop(*rewritten); ++round)
            check.writtenAreas = WalkExifAreas(*rewritten, kind);
        if (!check.Wrong().empty())
            return -1;
        if (const UpdateFault fault = g_updateFault.load())
            fault(*rewritten);
        // The new file reads as the old one did, the picture and every entry
        // but the one set, before it takes the old one's place.
        CMemFile newFile(std::move(*rewritten));
        CExifFile after;
        if (after.Attach(&newFile, kind) != 0)
            return -1;
        ExifUpdateReadBack readBack;
        readBack.kind = kind;
        readBack.before = &before;
        readBack.old = bytes;
        readBack.oldAreas = check.sourceAreas;
        readBack.oldStructureEnd = was->end;
        readBack.after = &after;
        readBack.updated = newFile.Data();
        readBack.tag = tag;
        readBack.type = type;
        readBack.value = value;
        if (readBack.Otherwise())
            return -1;
        m_updateFailure = kUpdateNotWritten;
        const std::vector<BYTE>& written = newFile.Data();
        if (dynamic_cast<CMemFile*>(&file) == nullptr && file.IsOpen() && !file.GetFilePath().empty()) {
            const std::string path = file.GetFilePath();
            ReplaceFileContents(path, written);
            // The open stream still shows the old file: let it show the new one.
            if (!file.Open(path, CFile::modeReadWrite))
                file.Open(path, CFile::modeRead);
        } else {
            file.Seek(0, CFile::begin);
            file.Write(written.data(), written.size());
            file.SetLength(written.size());
        }
        file.Seek(0, CFile::begin);
        return 0;
    } catch (const CFileException& e) {
        // The reader's or the writer's own word for what failed, with the file's name.
        if (m_updateFailure == kUpdateNotRead || m_updateFailure == kUpdateNotWritten) {
            m_updateFileError = e;
            if (m_updateFileError.m_strFileName.empty())
                m_updateFileError.m_strFileName = m_stream->GetFilePath();
        }
        return -1;
    } catch (const CException&) {
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

short CExifFile::SetUserComment(CFile* stream, int kind, int code, const BYTE* text, size_t length)
{
    static constexpr const char* kCodes[3] = {"ASCII", "JIS", "UNICODE"};
    m_updateFailure = kUpdateNotUnderstood;
    if (!stream || code < 0 || code > 2 || (!text && length > 0))
        return -1;
    // The structure read from the stream before is whole before it is let go.
    m_tiff.Whole();
    m_stream = stream;
    m_fileKind = kind;
    if (!ProbeByteOrder(kind))
        return -1;
    std::vector<BYTE> value(8 + length, 0);
    std::memcpy(value.data(), kCodes[code], std::strlen(kCodes[code]));
    if (length)
        std::memcpy(value.data() + 8, text, length);
    if (code == 2 && m_bigEndian)
        for (size_t at = 8; at + 2 <= value.size(); at += 2)
            std::swap(value[at], value[at + 1]);
    return UpdateTag(kind, kTagUserComment, 7, value.data(), value.size());
}

// Writing the entries back as an Exif block. A camera's maker note keeps its
// bytes and, where it can, its place: its offsets may count from the TIFF
// header, and values it points at may stand outside it.
#include "imaging/exif_file.h"
#include "imaging/exif_types.h"

#include "imaging/exif_maker_note.h"
#include "imaging/jpeg_frame.h"
#include "platform/byte_reader.h"
#include "platform/exceptions.h"
#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace {

// What cameras pad with, inside a segment or behind the picture (zeros, FF
// bytes, spaces behind a marker byte as a Sony Ericsson's): no data.
bool IsFiller(BYTE b) { return b == 0 || b == ' ' || b == 0xFF; }

struct NewEntry {
    WORD directory, subDirectory, tag, type;
    DWORD count;
    const char* fill; // text for ASCII/UNDEFINED; nullptr for zero
    DWORD number;     // for SHORT fills
};

// Entries a written block always carries, with their fill when they are new.
constexpr NewEntry kRequired[] = {
    {0, 1, 270, 2, 20, "                   ", 0},
    {0, 1, 271, 2, 20, "                   ", 0},
    {0, 1, 272, 2, 20, "                   ", 0},
    {0, 1, 274, 3, 1, nullptr, 1},
    {0, 1, 282, 5, 1, nullptr, 0},
    {0, 1, 283, 5, 1, nullptr, 0},
    {0, 1, 296, 3, 1, nullptr, 2},
    {0, 1, 531, 3, 1, nullptr, 0},
    {0, 1, 34665, 4, 1, nullptr, 0},
    {0, 2, 36864, 7, 4, "0000", 0},
    {0, 2, 36867, 2, 20, "                   ", 0},
    {0, 2, 36868, 2, 20, "                   ", 0},
    {0, 2, 37121, 7, 4, nullptr, 0},
    {0, 2, 40960, 7, 4, "0000", 0},
    {0, 2, 40961, 3, 1, nullptr, 1},
    {0, 2, 40962, 4, 1, nullptr, 0},
    {0, 2, 40963, 4, 1, nullptr, 0},
    {0, 2, 40965, 4, 1, nullptr, 0},
    {0, 4, 1, 2, 4, nullptr, 0},
    {0, 4, 2, 7, 4, "0000", 0},
};

constexpr WORD kDropExifKind1[] = {37121, 37122, 40962, 40963, 40965, 50341};
constexpr WORD kDropThumbnail[] = {256, 257, 258, 273, 262, 284, 530, 278, 279, 34377, 277};

bool BytesAre(const CExifEntry* e, const char* text)
{
    return e && e->GetDataSize() >= std::strlen(text) && std::memcmp(e->GetData(), text, std::strlen(text)) == 0;
}

void SetBytes(CExifEntry* e, const char* text, size_t n)
{
    if (!e)
        return;
    for (size_t i = 0; i < n && i < e->GetDataSize(); ++i)
        e->GetData()[i] = static_cast<BYTE>(text[i]);
}

// The block under construction, in the byte order chosen for it.
class BlockBytes {
public:
    explicit BlockBytes(bool big) : m_big(big) {}
    void Grow(uint64_t size)
    {
        if (size > m_bytes.size())
            m_bytes.resize(static_cast<size_t>(size), 0);
    }
    void Put16(uint64_t at, uint32_t v)
    {
        Grow(at + 2);
        StoreExifNumber(m_bytes, at, 2, v, m_big);
    }
    void Put32(uint64_t at, uint32_t v)
    {
        Grow(at + 4);
        StoreExifNumber(m_bytes, at, 4, v, m_big);
    }
    void Copy(uint64_t at, std::span<const BYTE> bytes)
    {
        Grow(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<ptrdiff_t>(at));
    }
    bool Big() const { return m_big; }
    std::vector<BYTE>& Bytes() { return m_bytes; }

private:
    bool m_big;
    std::vector<BYTE> m_bytes;
};

uint64_t Even(uint64_t n) { return n + (n & 1); }

// Places pieces one after another from a cursor, stepping over the ranges
// that hold bytes kept where they stood.
class BlockSpace {
public:
    explicit BlockSpace(uint64_t start) : m_cursor(start) {}
    void Reserve(uint64_t at, uint64_t size)
    {
        auto range = std::pair{at, at + size};
        m_taken.insert(std::upper_bound(m_taken.begin(), m_taken.end(), range), range);
    }
    // A place for size bytes, at least at least.
    uint64_t Allocate(uint64_t size, uint64_t least = 0)
    {
        // A gap left in front of kept bytes is filled first: the space of
        // what this block replaces (an old thumbnail, say) is not lost.
        for (auto it = m_gaps.begin(); it != m_gaps.end(); ++it) {
            const uint64_t from = it->first, at = Even(std::max(from, least)), to = it->second;
            if (at + size > to)
                continue;
            it = m_gaps.erase(it);
            if (at + size < to)
                it = m_gaps.insert(it, {at + size, to});
            if (from < at)
                m_gaps.insert(it, {from, at});
            return at;
        }
        if (m_cursor < least) {
            m_gaps.emplace_back(m_cursor, least);
            m_cursor = least;
        }
        uint64_t at = Even(m_cursor);
        for (const auto& [from, to] : m_taken) {
            if (to <= at)
                continue;
            if (at + size <= from)
                break;
            if (from > at)
                m_gaps.emplace_back(at, from);
            at = Even(to);
        }
        m_cursor = at + size;
        return at;
    }

private:
    uint64_t m_cursor;
    std::vector<std::pair<uint64_t, uint64_t>> m_taken; // [from, to), by start
    std::vector<std::pair<uint64_t, uint64_t>> m_gaps;  // [from, to) skipped, by start
};

// The Exif version that introduced a tag; 0 for tags of every version.
struct TagVersion {
    WORD tag;
    uint32_t version; // four digits as a number: 220 is "0220"
};
constexpr TagVersion kTagVersions[] = {
    {0x9214, 220}, {0xa401, 220}, {0xa402, 220}, {0xa403, 220}, {0xa404, 220}, {0xa405, 220},
    {0xa406, 220}, {0xa407, 220}, {0xa408, 220}, {0xa409, 220}, {0xa40a, 220}, {0xa40b, 220},
    {0xa40c, 220}, {0xa420, 220}, {0xa500, 221}, {0x8830, 230}, {0x8831, 230}, {0x8832, 230},
    {0x8833, 230}, {0x8834, 230}, {0x8835, 230}, {0xa430, 230}, {0xa431, 230}, {0xa432, 230},
    {0xa433, 230}, {0xa434, 230}, {0xa435, 230}, {0x9010, 231}, {0x9011, 231}, {0x9012, 231},
    {0x9400, 231}, {0x9401, 231}, {0x9402, 231}, {0x9403, 231}, {0x9404, 231}, {0x9405, 231},
    {0xa460, 232}, {0xa461, 232}, {0xa462, 232},
};
constexpr uint32_t kDefaultExifVersion = 210;

// "0220" as 220; nullopt for anything but four digits in front.
std::optional<uint32_t> VersionNumber(const CExifEntry* e)
{
    if (!e || CExifEntry::GetUnitSize(e->m_type) != 1 || e->GetDataSize() < 4)
        return std::nullopt;
    uint32_t n = 0;
    for (size_t i = 0; i < 4; ++i) {
        const BYTE c = e->GetData()[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Value-field positions of the pointer tags of the directories written so far.
using FieldMap = std::unordered_map<WORD, size_t>;

// A note carried with what it tells behind it takes at most this much.
constexpr uint64_t kMaxCarriedNoteBytes = 16ull << 20;
// Private directories inside private directories followed this deep.
constexpr int kMaxPrivateDepth = 4;
constexpr uint32_t kMaxPrivateEntries = 1024;

// A directory of a maker or a program that the main and Exif directories
// point at: every value of a type-13 entry, or a LONG pointer row of its own.
bool PointsAtPrivateDirectory(WORD tag, WORD type, DWORD count)
{
    if (type == kTypeIfd)
        return count > 0;
    if (type != 4 || count != 1)
        return false;
    for (const ExifDirectoryPointer& p : kExifDirectoryPointers)
        if (p.tag == tag)
            return p.privateDirectory;
    return false;
}

// Where the main or Exif directory entry points at private directories (one
// a value); empty for any other entry.
std::vector<uint32_t> PrivateDirectoryOffsets(const CExifEntry& e, bool bigEndian)
{
    std::vector<uint32_t> offsets;
    if (e.m_directory != 0 || (e.m_subDirectory != kSubMain && e.m_subDirectory != kSubExif) ||
        !PointsAtPrivateDirectory(e.m_tag, e.m_type, e.m_count) || e.m_value.size() != 4ull * e.m_count)
        return offsets;
    const ByteReader r(e.m_value, bigEndian);
    for (uint32_t k = 0; k < e.m_count; ++k)
        offsets.push_back(*r.U32At(4ull * k));
    return offsets;
}

// The value bytes of one field turned from one byte order into the other.
void SwapValue(std::span<BYTE> bytes, WORD type)
{
    const unsigned unit = type == 5 || type == 10 ? 4 : ExifFieldUnit(type);
    if (unit < 2)
        return;
    for (size_t at = 0; at + unit <= bytes.size(); at += unit)
        std::reverse(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + unit));
}

// One record of a private directory as the structure holds it.
struct PrivateRecord {
    WORD tag, type;
    DWORD count;
    uint64_t field;       // the record's value field in the structure
    uint64_t valueAt;     // where its value stands (the field itself when it fits there)
    uint64_t size;
};

// The directories the walk of the source found (not a note's), by where they
// stand, and where each record's value stands.
struct WalkedDirectories {
    std::map<uint64_t, const ExifArea*> at;
    std::map<uint64_t, uint64_t> valueAt; // by the record's value field
};

WalkedDirectories DirectoriesOf(const std::vector<ExifArea>& areas)
{
    WalkedDirectories walked;
    for (const ExifArea& a : areas) {
        if (a.inNote)
            continue;
        if (a.role == ExifArea::kDirectory && !a.again)
            walked.at.emplace(a.start, &a);
        else if (a.role == ExifArea::kValue)
            walked.valueAt.emplace(a.field, a.start);
    }
    return walked;
}

// The records of the private directory the walk found at offset, each value
// where the walk found it, those of an unknown type or with a value outside
// the structure left out; nullopt when no directory stands there.
std::optional<std::vector<PrivateRecord>> ReadPrivateDirectory(const ByteReader& r, const WalkedDirectories& walked,
                                                               uint64_t offset)
{
    const auto found = walked.at.find(offset);
    if (found == walked.at.end() || !r.Fits(offset, found->second->length))
        return std::nullopt; // (a pointer the walk followed to no directory)
    const auto count = r.U16At(offset);
    if (!count || *count == 0 || *count > kMaxPrivateEntries || found->second->length != 2 + 12ull * *count + 4)
        return std::nullopt;
    std::vector<PrivateRecord> records;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t rec = offset + 2 + 12ull * i;
        PrivateRecord p{*r.U16At(rec), *r.U16At(rec + 2), *r.U32At(rec + 4), rec + 8, rec + 8, 0};
        p.size = uint64_t(ExifFieldUnit(p.type)) * p.count;
        if (p.size == 0)
            continue;
        if (p.size > 4) {
            const auto value = walked.valueAt.find(rec + 8);
            if (value == walked.valueAt.end())
                continue;
            p.valueAt = value->second;
        }
        if (r.Fits(p.valueAt, p.size))
            records.push_back(p);
    }
    return records;
}

// Where the values of a note at [from, noteEnd) end, as the walk found
// them: past noteEnd where one that begins inside runs past the count its
// camera wrote short (up to limit).
uint64_t NoteValuesEnd(const std::vector<ExifArea>& areas, uint64_t from, uint64_t noteEnd, uint64_t limit)
{
    uint64_t end = noteEnd;
    for (const ExifArea& a : areas)
        if (a.inNote && !a.isNote && a.role == ExifArea::kValue && a.start >= from && a.start < noteEnd &&
            a.start <= limit && a.length <= limit - a.start)
            end = std::max(end, a.start + a.length);
    return end;
}

using AreaKey = decltype(ExifArea{}.Key());

// An area that tells bytes its file holds: some, inside its end (what runs
// past it is damage that no copy reads either). A value whose offset is 0
// tells none (a copy sets one that led nowhere so).
bool TellsWithin(const ExifArea& a, uint64_t end)
{
    return a.length > 0 && a.start <= end && a.length <= end - a.start &&
           !(a.role == ExifArea::kValue && a.base >= 0 && a.start == uint64_t(a.base));
}

// A value or a picture a camera's note tells (a directory is only the way to them).
bool NoteData(const ExifArea& a)
{
    return a.inNote && (a.role == ExifArea::kValue || a.role == ExifArea::kPicture);
}

// A file's bytes for the walk of its markers, a window at a time.
class StreamBytes : public JpegByteSource {
public:
    explicit StreamBytes(CFile& file) : m_file(file), m_buffer(kWindow) {}
    std::span<const uint8_t> Window(uint64_t offset) override
    {
        try {
            if (offset >= m_file.GetLength())
                return {};
            m_file.Seek(static_cast<int64_t>(offset), CFile::begin);
            return std::span<const uint8_t>(m_buffer.data(), m_file.Read(m_buffer.data(), m_buffer.size()));
        } catch (const CFileException&) {
            return {};
        }
    }
    uint64_t End() override { return m_file.GetLength(); }

private:
    static constexpr size_t kWindow = 64 * 1024;
    CFile& m_file;
    std::vector<uint8_t> m_buffer;
};

// Cameras that write each file in whole blocks of their card leave behind
// the picture what the card held there before (another picture's bytes):
// no data of this photograph.
constexpr uint64_t kCardBlock = 4096;

} // namespace

void CExifFile::PrepareForWrite(DWORD thumbnailSize, int width, int height, int /*thumbnailWidth*/,
                                int /*thumbnailHeight*/, int outputKind, int16_t lightSource)
{
    auto removeAll = [&](WORD tag, int dir, int sub) {
        while (CExifEntry* e = FindEntry(tag, dir, sub))
            RemoveEntry(e);
    };
    auto addIfAbsent = [&](WORD dir, WORD sub, WORD tag, WORD type, DWORD count) {
        if (CExifEntry* e = FindEntry(tag, dir, sub))
            return std::pair{e, false};
        return std::pair{InsertEntry(std::make_unique<CExifEntry>(this, dir, sub, tag, type, count)), true};
    };

    // An entry of a type no reader knows (a damaged file) is not written back.
    std::vector<const CExifEntry*> invalid;
    for (const auto& e : m_entries)
        if (CExifEntry::GetUnitSize(e->m_type) == 0 && PrivateDirectoryOffsets(*e, m_bigEndian).empty())
            invalid.push_back(e.get());
    for (const CExifEntry* e : invalid)
        RemoveEntry(e);
    // A version of another type or length becomes four UNDEFINED bytes with its digits.
    if (CExifEntry* e = FindEntry(36864, 0, kSubExif); e && (e->m_type != 7 || e->GetDataSize() != 4)) {
        const auto digits = VersionNumber(e);
        const std::vector<BYTE> text = digits ? std::vector<BYTE>(e->m_value.begin(), e->m_value.begin() + 4)
                                              : std::vector<BYTE>{'0', '0', '0', '0'};
        RemoveEntry(e);
        InsertEntry(std::make_unique<CExifEntry>(this, 0, kSubExif, 36864, 7, 4))->m_value = text;
    }

    // The source picture's own coding and layout stay behind: a JPEG's
    // block by its rule, a TIFF writer's by the rule its plug-in keeps too.
    {
        std::vector<const CExifEntry*> layout;
        for (const auto& e : m_entries)
            if (e->m_directory == 0 && e->m_subDirectory == kSubMain &&
                (IsExifLeftOutOfJpegBlock(e->m_tag) || (outputKind != 0 && IsExifPictureLayoutTag(e->m_tag))))
                layout.push_back(e.get());
        for (const CExifEntry* e : layout)
            RemoveEntry(e);
    }
    if (outputKind != 0)
        for (WORD tag : kDropExifKind1)
            removeAll(tag, 0, kSubExif);

    for (const NewEntry& n : kRequired) {
        if (outputKind != 0 && n.tag != 36864 && n.tag != 40960 && n.tag != 40961 && n.tag != kTagExifPointer)
            continue;
        auto [e, added] = addIfAbsent(n.directory, n.subDirectory, n.tag, n.type, n.count);
        if (!added)
            continue;
        if (n.fill)
            SetBytes(e, n.fill, std::strlen(n.fill));
        else if (n.type == 3)
            e->SetShort(static_cast<WORD>(n.number), 0);
    }

    if (outputKind == 0)
        if (CExifEntry* e = FindEntry(531, 0, kSubMain))
            e->SetShort(2, 0);
    for (WORD tag : {WORD(282), WORD(283)}) {
        CExifEntry* e = FindEntry(tag, 0, kSubMain);
        DWORD n, d;
        int sign;
        if (e && (e->GetRational(n, d, sign, 0), n == 0))
            e->SetRational(72, 1, 1, 0);
    }
    SettleExifVersion();
    CExifEntry* version = FindEntry(36864, 0, kSubExif);
    if (CExifEntry* e = FindEntry(37121, 0, kSubExif))
        SetBytes(e, "\x01\x02\x03\x00", 4);
    if (CExifEntry* e = FindEntry(40960, 0, kSubExif); BytesAre(e, "0000"))
        SetBytes(e, "0100", 4);
    for (auto [tag, value] : {std::pair{WORD(40962), width}, std::pair{WORD(40963), height}}) {
        CExifEntry* e = FindEntry(tag, 0, kSubExif);
        if (!e)
            continue;
        // A SHORT cannot hold a dimension above 65535: make it a LONG then.
        if (e->m_type == 3 && (value < 0 || value > 0xFFFF)) {
            RemoveEntry(e);
            e = InsertEntry(std::make_unique<CExifEntry>(this, 0, kSubExif, tag, 4, 1));
        }
        e->SetLong(static_cast<DWORD>(value), 0);
    }
    if (CExifEntry* e = FindEntry(1, 0, kSubInterop))
        SetBytes(e, "R98\0", 4);
    if (CExifEntry* e = FindEntry(2, 0, kSubInterop); BytesAre(e, "0000"))
        SetBytes(e, "0100", 4);
    if (version && version->GetDataSize() >= 4) {
        const BYTE* v = version->GetData();
        const uint32_t number = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
        if (number <= 0x30323030) {
            removeAll(kTagInteropPointer, 0, kSubExif);
            removeAll(1, 0, kSubInterop);
            removeAll(2, 0, kSubInterop);
        }
    }
    if (lightSource >= 0)
        if (CExifEntry* e = FindEntry(37384, 0, kSubExif))
            e->SetShort(static_cast<WORD>(lightSource), 0);

    if (outputKind == 0 && thumbnailSize > 0) {
        addIfAbsent(1, 1, 259, 3, 1);
        addIfAbsent(1, 1, 282, 5, 1);
        addIfAbsent(1, 1, 283, 5, 1);
        if (auto [e, added] = addIfAbsent(1, 1, 296, 3, 1); added)
            e->SetShort(2, 0);
        addIfAbsent(1, 1, 513, 4, 1);
        addIfAbsent(1, 1, 514, 4, 1);
        for (WORD tag : kDropThumbnail)
            removeAll(tag, 1, kSubMain);
        // The thumbnail written is always JPEG, whatever the source held.
        FindEntry(259, 1, kSubMain)->SetShort(6, 0);
        FindEntry(282, 1, kSubMain)->SetRational(72, 1, 1, 0);
        FindEntry(283, 1, kSubMain)->SetRational(72, 1, 1, 0);
        FindEntry(513, 1, kSubMain)->SetLong(0, 0);
        FindEntry(514, 1, kSubMain)->SetLong(thumbnailSize, 0);
    }
}

void CExifFile::SettleExifVersion()
{
    // A block says the version its tags need: the source's own when it covers
    // them, never an older one than a tag it holds.
    CExifEntry* version = FindEntry(36864, 0, kSubExif);
    if (!version)
        return;
    uint32_t need = 0;
    for (const auto& e : m_entries)
        if (e->m_directory == 0 && e->m_subDirectory == kSubExif)
            for (const TagVersion& t : kTagVersions)
                if (t.tag == e->m_tag)
                    need = std::max(need, t.version);
    const uint32_t have = VersionNumber(version).value_or(0);
    uint32_t written = have == 0 ? std::max(kDefaultExifVersion, need) : std::max(have, need);
    if (written == have)
        return;
    char text[5];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(written % 10000));
    SetBytes(version, text, 4);
}

// ---- the maker note ---------------------------------------------------------------

struct CExifFile::BlockPlan {
    enum Note : int {
        kNone,    // nothing to write, or a note too broken to carry
        kRebuilt, // this system's own note, rebuilt as a directory
        kPinned,  // a camera's note at the offset it had
        kMoved,   // a camera's note at a new offset, its offsets rebased
    };
    Note note = kNone;
    uint64_t pinAt = 0;            // kRebuilt: its fixed offset (0: none); kPinned: its old offset
    MakerNoteForm form;
    bool bigEndian = false;        // the block's byte order
    std::vector<std::pair<uint64_t, std::vector<BYTE>>> kept; // bytes kept where they stood
    bool privateDirectories = true; // with the private directories IFD0 and the Exif directory point at
    // kMoved: the note with what it points at behind itself, carried as one
    // (empty: the note's own bytes).
    std::vector<BYTE> noteBytes;
};

std::vector<BYTE> CExifFile::EncodeMakerNote(uint32_t valueOffset) const
{
    std::vector<const CExifEntry*> entries;
    for (const auto& e : m_entries)
        if (e->m_directory == 0 && e->m_subDirectory == kSubMaker && e->m_tag != 129 && e->m_tag != 3584)
            entries.push_back(e.get());
    const size_t k = entries.size();
    BlockBytes out(false);
    out.Grow(12 * k + 6);
    out.Put16(0, static_cast<uint32_t>(k));
    for (size_t i = 0; i < k; ++i) {
        const CExifEntry& e = *entries[i];
        const size_t rec = 2 + 12 * i;
        out.Put16(rec, e.m_tag);
        out.Put16(rec + 2, e.m_type);
        out.Put32(rec + 4, e.m_count);
        std::vector<BYTE> value = e.EncodeIntel();
        if (e.m_tag == 0) {
            // The version is written in lower case: this program's Intel-order note.
            for (size_t j = 0; j < 4 && j < value.size(); ++j)
                value[j] = static_cast<BYTE>(std::tolower(value[j]));
            value.resize(std::min<size_t>(value.size(), 4));
            out.Copy(rec + 8, value);
        } else if (value.size() <= 4) {
            out.Copy(rec + 8, value);
        } else {
            const uint64_t at = Even(out.Bytes().size());
            out.Put32(rec + 8, static_cast<uint32_t>(valueOffset + at));
            out.Copy(at, value);
        }
    }
    out.Grow(Even(out.Bytes().size()));
    return std::move(out.Bytes());
}

std::vector<std::pair<uint64_t, std::vector<BYTE>>> CExifFile::UnclaimedRuns(const std::vector<ExifArea>& areas) const
{
    // Only a JPEG's structure is small and whole here; a TIFF's holds pictures.
    const std::span<const BYTE> tiff = m_tiff.Whole();
    if (m_fileKind != kExifJpeg || tiff.size() <= 8)
        return {};
    std::vector<bool> claimed(tiff.size(), false);
    auto claim = [&](uint64_t at, uint64_t n) {
        for (uint64_t i = at; i < at + n && i < claimed.size(); ++i)
            claimed[static_cast<size_t>(i)] = true;
    };
    claim(0, 8);
    for (const auto& [at, n] : m_directorySpans)
        claim(at, n);
    for (const auto& e : m_entries)
        if (e->m_valueOffset >= 0)
            claim(static_cast<uint64_t>(e->m_valueOffset), e->GetDataSize());
    // What the file's own offsets lead to, as the walk reads them: the
    // thumbnail, strips, private directories with theirs. (What a camera's
    // note tells outside itself is the note's to keep or move.)
    for (const ExifArea& a : areas)
        if (!a.inNote)
            claim(a.start, a.length);
    // What is left, trimmed of the zeros that padding leaves.
    std::vector<std::pair<uint64_t, std::vector<BYTE>>> runs;
    for (size_t i = 0; i < claimed.size();) {
        if (claimed[i] || tiff[i] == 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < claimed.size() && !claimed[end])
            ++end;
        size_t last = end;
        while (last > i && tiff[last - 1] == 0)
            --last;
        // Filler a camera pads its segment with is no data: keeping it
        // would take the room of the new thumbnail.
        if (std::all_of(tiff.begin() + static_cast<ptrdiff_t>(i), tiff.begin() + static_cast<ptrdiff_t>(last),
                        IsFiller)) {
            i = end;
            continue;
        }
        runs.emplace_back(i, std::vector<BYTE>(tiff.begin() + static_cast<ptrdiff_t>(i),
                                               tiff.begin() + static_cast<ptrdiff_t>(last)));
        i = end;
    }
    return runs;
}

uint64_t CExifFile::TrailerBytes() const
{
    // What a JPEG source holds behind its Exif segment, where a preview may stand.
    if (m_fileKind != kExifJpeg || !m_stream)
        return 0;
    const uint64_t end = uint64_t(m_base) + m_tiff.Whole().size(), length = m_stream->GetLength();
    return length > end ? length - end : 0;
}

const CExifEntry* CExifFile::MakerNoteEntry() const
{
    const CExifEntry* note = FindEntry(kTagMakerNote, 0, kSubExif);
    return note && IsExifNoteType(note->m_type) ? note : nullptr;
}

std::optional<std::vector<BYTE>> CExifFile::SourceBytes(uint64_t at, uint64_t size) const
{
    // The structure's, then what a JPEG holds behind its segment; no more
    // than a note carries.
    const std::span<const BYTE> tiff = m_tiff.Whole();
    const uint64_t end = tiff.size() + TrailerBytes();
    if (at > end || size > end - at || size > kMaxCarriedNoteBytes)
        return std::nullopt;
    std::vector<BYTE> out(static_cast<size_t>(size));
    const uint64_t inStructure = at < tiff.size() ? std::min<uint64_t>(size, tiff.size() - at) : 0;
    std::copy_n(tiff.begin() + ptrdiff_t(std::min<uint64_t>(at, tiff.size())), ptrdiff_t(inStructure), out.begin());
    if (inStructure < size) {
        try {
            m_stream->Seek(m_base + int64_t(at + inStructure), CFile::begin);
            if (m_stream->Read(out.data() + inStructure, static_cast<size_t>(size - inStructure)) != size - inStructure)
                return std::nullopt;
        } catch (const CFileException&) {
            return std::nullopt;
        }
    }
    return out;
}

std::string CExifFile::CameraMake() const
{
    const CExifEntry* make = FindEntry(271, 0, kSubMain);
    return make ? make->GetText() : std::string();
}

MakerNoteForm CExifFile::NoteForm(const std::vector<ExifArea>& sourceAreas) const
{
    const CExifEntry* note = MakerNoteEntry();
    if (!note)
        return {};
    return WalkedMakerNoteForm(note->m_value, note->m_valueOffset >= 0 ? uint64_t(note->m_valueOffset) : 0,
                               m_bigEndian, sourceAreas, 0, m_tiff.Whole(), m_fileKind == kExifJpeg, TrailerBytes(),
                               CameraMake());
}

CExifFile::BlockPlan CExifFile::PlanMakerNote(int outputKind, const std::vector<ExifArea>& sourceAreas) const
{
    BlockPlan plan;
    const CExifEntry* note = MakerNoteEntry();
    if (!note)
        return plan;
    if (FindEntry(0, 0, kSubMaker)) {
        plan.note = BlockPlan::kRebuilt;
        plan.pinAt = note->m_fixedValueOffset > 0 ? uint64_t(note->m_fixedValueOffset) : 0;
        return plan;
    }
    const uint64_t from = note->m_valueOffset >= 0 ? uint64_t(note->m_valueOffset) : 0;
    plan.form = NoteForm(sourceAreas);
    // A note whose numbers follow the structure around it reads right only in
    // the order it was written in: the block keeps the source's order then.
    plan.bigEndian = outputKind == 0 && m_bigEndian;
    // Where it stood, unless the TIFF block's offsets count from elsewhere.
    // A value it tells behind the segment (in the file's bytes that follow)
    // cannot stay where it stood in a copy, whose own picture stands there:
    // such a note moves, or is carried with those bytes, where it can.
    // (What runs past the file's end is damage that no copy reads either.)
    const uint64_t segmentEnd = m_tiff.Whole().size(), fileEnd = segmentEnd + TrailerBytes();
    const bool tellsBehindSegment =
        m_fileKind == kExifJpeg && std::any_of(sourceAreas.begin(), sourceAreas.end(), [&](const ExifArea& a) {
            return a.inNote && a.role != ExifArea::kPicture && a.start < fileEnd && a.length <= fileEnd - a.start &&
                   a.start + a.length > segmentEnd;
        });
    if (outputKind == 0 && tellsBehindSegment) {
        // A moved note's offsets lead into the new picture there: data it
        // tells behind the segment (not a preview, whose pointer can go)
        // come along with it where they can.
        const auto outside = plan.form.Outside();
        const bool dataBehind = std::any_of(outside.begin(), outside.end(),
                                            [&](const auto& run) { return run.first + run.second > segmentEnd; });
        if (plan.form.CanMove() && !dataBehind) {
            plan.note = BlockPlan::kMoved;
            return plan;
        }
        // (A run longer than a segment holds cannot come along.)
        if (BlockPlan carried = CarryNoteWithWhatItTells(sourceAreas);
            carried.note == BlockPlan::kMoved && carried.noteBytes.size() <= kMaxApp1Content) {
            carried.bigEndian = plan.bigEndian;
            return carried;
        }
        if (plan.form.CanMove()) {
            plan.note = BlockPlan::kMoved;
            return plan;
        }
    }
    if (outputKind == 0 && note->m_valueOffset >= 8) {
        plan.note = BlockPlan::kPinned;
        plan.pinAt = from;
        // What it points at outside itself stays where it stood too, as far
        // as the structure read holds it: its values and the directories it
        // leads to, with theirs, as the walk reads them.
        if (m_fileKind == kExifJpeg) {
            // (A value behind the segment keeps its place too: the block
            // then reaches it, where a segment could; one further is not read.)
            auto keep = [&](uint64_t at, uint64_t size) {
                const uint64_t begin = std::max<uint64_t>(at, 8), end = std::min<uint64_t>(at + size, fileEnd);
                if (begin < end && (end <= segmentEnd || end <= kMaxApp1Content))
                    if (auto bytes = SourceBytes(begin, end - begin))
                        plan.kept.emplace_back(begin, std::move(*bytes));
            };
            for (const auto& [at, size] : plan.form.Outside())
                keep(at, size);
            const uint64_t noteEnd = from + note->GetDataSize();
            // (What of them stands outside the note: the note's own bytes are pinned with it.)
            for (const ExifArea& a : sourceAreas)
                if (a.inNote && a.role != ExifArea::kPicture) {
                    const uint64_t end = a.start + a.length;
                    if (a.start < from)
                        keep(a.start, std::min(end, from) - a.start);
                    if (end > noteEnd)
                        keep(std::max(a.start, noteEnd), end - std::max(a.start, noteEnd));
                }
        }
    } else if (plan.form.CanMove() && !ValueRunsPastTheNote(sourceAreas)) {
        plan.note = BlockPlan::kMoved;
    } else if (BlockPlan carried = CarryNoteWithWhatItTells(sourceAreas); carried.note == BlockPlan::kMoved) {
        carried.bigEndian = plan.bigEndian;
        return carried;
    } else if (plan.form.CanMove()) {
        plan.note = BlockPlan::kMoved; // (without the bytes its value ran into)
    }
    return plan;
}

bool CExifFile::ValueRunsPastTheNote(const std::vector<ExifArea>& sourceAreas) const
{
    const CExifEntry* note = MakerNoteEntry();
    if (!note || note->m_valueOffset < 0)
        return false;
    const uint64_t from = uint64_t(note->m_valueOffset), noteEnd = from + note->GetDataSize();
    return NoteValuesEnd(sourceAreas, from, noteEnd, UINT64_MAX) > noteEnd;
}

CExifFile::BlockPlan CExifFile::CarryNoteWithWhatItTells(const std::vector<ExifArea>& sourceAreas) const
{
    // A note whose values stand behind its byte count (a preview, a
    // sub-directory, or a value that begins inside the note and runs past
    // the count a camera wrote short) moves with them as one run of bytes,
    // whatever its offsets count from: what stands between them comes along
    // unread.
    BlockPlan plan;
    const CExifEntry* note = MakerNoteEntry();
    if (!note || note->m_valueOffset < 8)
        return plan;
    const uint64_t from = uint64_t(note->m_valueOffset), noteEnd = from + note->GetDataSize();
    const MakerNoteForm form = NoteForm(sourceAreas);
    // Its values outside it make it look placed elsewhere: the run with them
    // says what its offsets count from.
    if (!form.directory)
        return plan;
    // A value may run past the segment into the file behind it (a Sanyo's
    // thumbnail, told longer than the segment holds): those bytes come along.
    const std::span<const BYTE> tiff = m_tiff.Whole();
    const uint64_t behind = TrailerBytes();
    uint64_t to = noteEnd;
    for (const auto& [at, size] : form.Outside()) {
        if (at < from || at + size > tiff.size() + behind)
            return plan;
        to = std::max(to, at + size);
    }
    // (A value of a sub-directory inside the note, as the walk found it, too.)
    to = std::max(to, NoteValuesEnd(sourceAreas, from, noteEnd, tiff.size() + behind));
    if (to - from > kMaxCarriedNoteBytes)
        return plan;
    auto bytes = SourceBytes(from, to - from);
    if (!bytes)
        return plan;
    plan.noteBytes = std::move(*bytes);
    plan.form = WalkedMakerNoteForm(plan.noteBytes, from, m_bigEndian, sourceAreas, 0, m_tiff.Whole(),
                                    m_fileKind == kExifJpeg, TrailerBytes(), CameraMake());
    if (plan.form.CanMove())
        plan.note = BlockPlan::kMoved;
    return plan;
}

std::optional<std::vector<BYTE>> CExifFile::BuildBlock(const BlockPlan& plan, const BYTE* thumbnail,
                                                       DWORD thumbnailSize, int outputKind,
                                                       const std::vector<ExifArea>& sourceAreas) const
{
    auto collect = [&](int dir, int sub) {
        std::vector<const CExifEntry*> v;
        for (const auto& e : m_entries)
            if (e->m_directory == dir && e->m_subDirectory == sub)
                v.push_back(e.get());
        return v;
    };
    auto without = [](std::vector<const CExifEntry*> v, WORD tag) {
        v.erase(std::remove_if(v.begin(), v.end(), [tag](const CExifEntry* e) { return e->m_tag == tag; }), v.end());
        return v;
    };
    const bool kind0 = outputKind == 0;
    std::vector<const CExifEntry*> mainDir = collect(0, kSubMain);
    std::vector<const CExifEntry*> exifDir = collect(0, kSubExif);
    std::vector<const CExifEntry*> interopDir = collect(0, kSubInterop);
    std::vector<const CExifEntry*> gpsDir = collect(0, kSubGps);
    std::vector<const CExifEntry*> thumbDir = collect(1, kSubMain);
    const CExifEntry* note = MakerNoteEntry();
    const std::string make = CameraMake();
    if (plan.note == BlockPlan::kNone)
        std::erase(exifDir, note);
    // A value no segment can hold (a TIFF's layers for an editor, hundreds
    // of kilobytes) cannot go in front of a JPEG's picture: the rest goes
    // without it rather than all of it. (A note's own plans say where it goes.)
    if (kind0)
        for (auto* v : {&mainDir, &exifDir, &gpsDir, &interopDir})
            std::erase_if(*v, [&](const CExifEntry* e) {
                return e != note && e->GetDataSize() > kMaxApp1Content;
            });
    const bool writeInterop = kind0 && FindEntry(1, 0, kSubInterop) && !interopDir.empty();
    const bool writeThumb = kind0 && thumbnail && thumbnailSize > 0 && !thumbDir.empty();
    // A pointer to a directory that is not written would point into nothing.
    if (exifDir.empty())
        mainDir = without(mainDir, kTagExifPointer);
    if (gpsDir.empty())
        mainDir = without(mainDir, kTagGpsPointer);
    if (!writeInterop)
        exifDir = without(exifDir, kTagInteropPointer);
    mainDir = without(mainDir, kTagInteropPointer);
    // Some cameras repeat the main directory's pointers in the thumbnail's:
    // the block writes each of those directories once, for the main one.
    for (const ExifDirectoryPointer& p : kExifDirectoryPointers)
        if (!p.privateDirectory)
            thumbDir = without(thumbDir, p.tag);
    // The thumbnail written is a JPEG of its own: the directory takes none of
    // the source's strips, tiles or sub-pictures (a TIFF's second directory is
    // its next page), which would lead into the new file's other bytes.
    for (const WORD pageData : {WORD(273), WORD(279), WORD(324), WORD(325), WORD(330)})
        thumbDir = without(thumbDir, pageData);
    // The pictures the main and Exif directories tell by start and length
    // stand where this block puts nothing of theirs (the source's picture
    // data, its trailer): they go with their pointers.
    for (const ExifPicturePair& p : kExifPicturePairs)
        if (p.inTiffDirectories)
            for (auto* v : {&mainDir, &exifDir})
                if (std::any_of(v->begin(), v->end(), [&](const CExifEntry* e) { return e->m_tag == p.start; }))
                    *v = without(without(*v, p.start), p.length);
    // Private directories go along whole, their pointers following them; a
    // pointer that leads to none is not written, for it would lead anywhere.
    const ByteReader source(m_tiff.Whole(), m_bigEndian);
    const WalkedDirectories walked = DirectoriesOf(sourceAreas);
    auto privateOffsets = [&](const CExifEntry& e) { return PrivateDirectoryOffsets(e, m_bigEndian); };
    auto dropBrokenPrivate = [&](std::vector<const CExifEntry*>& v) {
        std::erase_if(v, [&](const CExifEntry* e) {
            const auto offsets = privateOffsets(*e);
            if (offsets.empty())
                return false;
            for (uint32_t at : offsets) {
                const auto records = ReadPrivateDirectory(source, walked, at);
                if (!records || records->empty())
                    return true;
            }
            return !plan.privateDirectories;
        });
    };
    dropBrokenPrivate(mainDir);
    dropBrokenPrivate(exifDir);
    // A directory's records go in the order of their tags, as readers expect
    // them, whatever order a damaged source held (a tag told twice keeps its
    // place behind the first, which a lookup finds).
    const auto byTag = [](const CExifEntry* a, const CExifEntry* b) { return a->m_tag < b->m_tag; };
    for (auto* v : {&mainDir, &exifDir, &interopDir, &gpsDir, &thumbDir})
        std::stable_sort(v->begin(), v->end(), byTag);

    BlockBytes out(plan.bigEndian);
    BlockSpace space(8);
    std::vector<BYTE> pinnedNote;
    uint64_t pinnedAt = 0;
    if (note && (plan.note == BlockPlan::kPinned || (plan.note == BlockPlan::kRebuilt && plan.pinAt > 0))) {
        pinnedAt = plan.pinAt;
        pinnedNote = plan.note == BlockPlan::kPinned ? note->m_value : EncodeMakerNote(static_cast<uint32_t>(pinnedAt));
        // The header comes first; the directories go wherever there is room.
        if (pinnedAt < 8) {
            if (plan.note == BlockPlan::kPinned)
                return std::nullopt;
            pinnedNote.clear(); // a rebuilt note flows with the rest then
            pinnedAt = 0;
        } else {
            space.Reserve(pinnedAt, pinnedNote.size());
            out.Copy(pinnedAt, pinnedNote);
        }
    }
    // Where the camera's bytes stand in the block, as they were.
    std::vector<std::pair<uint64_t, uint64_t>> carried;
    std::optional<std::pair<uint64_t, uint64_t>> movedRun;
    if (!pinnedNote.empty())
        carried.emplace_back(pinnedAt, pinnedNote.size());
    for (const auto& [at, bytes] : plan.kept) {
        space.Reserve(at, bytes.size());
        out.Copy(at, bytes);
        carried.emplace_back(at, bytes.size());
    }

    std::vector<std::pair<uint64_t, uint32_t>> privateFields;    // a pointer's field, the offset it held
    auto writeDirectory = [&](const std::vector<const CExifEntry*>& entries, FieldMap& fields) {
        const size_t k = entries.size();
        const uint64_t pos = space.Allocate(2 + 12 * k + 4);
        out.Put16(pos, static_cast<uint32_t>(k));
        for (size_t i = 0; i < k; ++i) {
            const CExifEntry& e = *entries[i];
            const uint64_t rec = pos + 2 + 12 * i;
            out.Put16(rec, e.m_tag);
            out.Put16(rec + 2, e.m_type);
            DWORD count = e.m_count;
            std::vector<BYTE> value;
            std::optional<uint64_t> at;
            if (e.m_tag == kTagExifPointer || e.m_tag == kTagGpsPointer || e.m_tag == kTagInteropPointer ||
                (e.m_tag == kTagJpegOffset && e.m_directory == 1)) {
                // Pointers are one LONG, whatever the source said.
                fields[e.m_tag] = rec + 8;
                value.assign(4, 0);
                out.Put16(rec + 2, 4);
                count = 1;
            } else if (const auto offsets = privateOffsets(e); !offsets.empty()) {
                value.assign(4 * offsets.size(), 0);
                if (value.size() > 4)
                    at = space.Allocate(value.size());
                for (size_t k = 0; k < offsets.size(); ++k)
                    privateFields.emplace_back((at ? *at : rec + 8) + 4 * k, offsets[k]);
            } else if (&e == note && !pinnedNote.empty()) {
                value = pinnedNote;
                at = pinnedAt;
            } else if (&e == note && plan.note == BlockPlan::kRebuilt) {
                at = space.Allocate(EncodeMakerNote(0).size());
                value = EncodeMakerNote(static_cast<uint32_t>(*at));
                carried.emplace_back(*at, value.size());
            } else if (&e == note && plan.note == BlockPlan::kMoved && e.GetDataSize() > 4) {
                const std::vector<BYTE>& bytes = plan.noteBytes.empty() ? e.m_value : plan.noteBytes;
                at = space.Allocate(bytes.size());
                if (const uint64_t least = PlaceReadAsItsOwn(bytes, plan.form, *at, out.Big(), make);
                    least > *at)
                    at = space.Allocate(bytes.size(), least);
                const uint64_t from = uint64_t(std::max<int64_t>(e.m_valueOffset, 0));
                const int64_t delta = static_cast<int64_t>(*at) - static_cast<int64_t>(from);
                value = MoveMakerNote(bytes, plan.form, delta);
                carried.emplace_back(*at, value.size());
                if (!plan.noteBytes.empty())
                    movedRun.emplace(*at, from);
            } else {
                value = e.Encode(out.Big());
                // The entry holds a UNICODE comment in Intel order whatever the file's.
                if (e.m_tag == kTagUserComment && out.Big() && CExifEntry::UserCommentCode(value) == 2)
                    for (size_t j = 8; j + 2 <= value.size(); j += 2)
                        std::swap(value[j], value[j + 1]);
            }
            if (&e == note && CExifEntry::GetUnitSize(e.m_type) == 1)
                count = static_cast<DWORD>(value.size());
            out.Put32(rec + 4, count);
            if (value.size() <= 4) {
                value.resize(4, 0);
                out.Copy(rec + 8, value);
                continue;
            }
            if (!at)
                at = space.Allocate(value.size());
            if (*at + value.size() > 0xFFFFFFFFull)
                throw CMemoryException();
            out.Put32(rec + 8, static_cast<uint32_t>(*at));
            out.Copy(*at, value);
        }
        out.Put32(pos + 2 + 12 * k, 0);
        return pos;
    };

    FieldMap mainFields, exifFields, thumbFields;
    uint64_t mainPos = 0;
    // A TIFF writer's block is a whole structure too: its first directory
    // holds what the source's held beyond the picture's own layout, and
    // points at the Exif and GPS directories.
    out.Copy(0, std::vector<BYTE>{out.Big() ? BYTE('M') : BYTE('I'), out.Big() ? BYTE('M') : BYTE('I')});
    out.Put16(2, 42);
    mainPos = writeDirectory(mainDir, mainFields);
    out.Put32(4, static_cast<uint32_t>(mainPos));
    std::optional<uint64_t> exifPos;
    if (!exifDir.empty()) {
        exifPos = writeDirectory(exifDir, exifFields);
        if (auto f = mainFields.find(kTagExifPointer); f != mainFields.end())
            out.Put32(f->second, static_cast<uint32_t>(*exifPos));
    }
    if (writeInterop) {
        FieldMap unused;
        out.Put32(exifFields.at(kTagInteropPointer), static_cast<uint32_t>(writeDirectory(interopDir, unused)));
    }
    std::optional<uint64_t> gpsPos;
    if (!gpsDir.empty()) {
        FieldMap unused;
        gpsPos = writeDirectory(gpsDir, unused);
        if (auto f = mainFields.find(kTagGpsPointer); f != mainFields.end())
            out.Put32(f->second, static_cast<uint32_t>(*gpsPos));
    }
    // A private directory goes along whole: its records, their values and the
    // private directories it points at, in the block's byte order.
    // Each directory is copied once, however many pointers lead to it; one
    // that would not fit the segment ends the plan.
    std::map<uint64_t, uint64_t> copied;
    bool tooLarge = false;
    std::function<uint64_t(uint64_t, int)> copyPrivate = [&](uint64_t offset, int depth) -> uint64_t {
        if (const auto done = copied.find(offset); done != copied.end())
            return done->second;
        const auto records =
            depth <= kMaxPrivateDepth && !tooLarge ? ReadPrivateDirectory(source, walked, offset) : std::nullopt;
        if (!records || records->empty())
            return 0;
        const size_t k = records->size();
        const uint64_t pos = space.Allocate(2 + 12 * k + 4);
        copied[offset] = pos;
        out.Put16(pos, static_cast<uint32_t>(k));
        out.Put32(pos + 2 + 12 * k, 0);
        for (size_t i = 0; i < k; ++i) {
            const PrivateRecord& p = (*records)[i];
            const uint64_t rec = pos + 2 + 12 * i;
            out.Put16(rec, p.tag);
            out.Put16(rec + 2, p.type);
            out.Put32(rec + 4, p.count);
            // (A LONG is a number, whatever bytes it would lead to as an offset.)
            if (p.type == kTypeIfd) {
                // Each offset leads to a directory copied with it.
                uint64_t field = rec + 8;
                if (p.size > 4) {
                    field = space.Allocate(p.size);
                    out.Put32(rec + 8, static_cast<uint32_t>(field));
                }
                for (uint32_t k = 0; k < p.count; ++k)
                    out.Put32(field + 4 * k, static_cast<uint32_t>(copyPrivate(*source.U32At(p.valueAt + 4ull * k),
                                                                                depth + 1)));
                continue;
            }
            const auto bytes = *source.At(p.valueAt, p.size);
            std::vector<BYTE> value(bytes.begin(), bytes.end());
            if (source.BigEndian() != out.Big())
                SwapValue(value, p.type);
            if (value.size() <= 4) {
                value.resize(4, 0);
                out.Copy(rec + 8, value);
                continue;
            }
            const uint64_t at = space.Allocate(value.size());
            if (kind0 && at + value.size() > kMaxApp1Content) {
                tooLarge = true;
                return 0;
            }
            out.Put32(rec + 8, static_cast<uint32_t>(at));
            out.Copy(at, value);
        }
        return pos;
    };
    for (const auto& [field, offset] : privateFields)
        out.Put32(field, static_cast<uint32_t>(copyPrivate(offset, 0)));
    if (tooLarge)
        return std::nullopt;
    if (writeThumb) {
        out.Put32(mainPos + 2 + 12 * mainDir.size(), static_cast<uint32_t>(writeDirectory(thumbDir, thumbFields)));
        const uint64_t at = space.Allocate(thumbnailSize);
        if (auto f = thumbFields.find(kTagJpegOffset); f != thumbFields.end())
            out.Put32(f->second, static_cast<uint32_t>(at));
        out.Copy(at, std::span<const BYTE>(thumbnail, thumbnailSize));
    }
    std::vector<BYTE>& block = out.Bytes();
    if (kind0 && block.size() + 6 > kMaxApp1Content)
        return std::nullopt;
    // The block goes in front of a new picture: it carries what it holds and
    // nothing behind it. An offset that the rules above did not move with
    // what it tells (a preview behind the source's picture, a note's value
    // behind its segment) loses its pointer rather than lead elsewhere.
    ExifAreaCheck check;
    check.written = block;
    check.structureEnd = block.size();
    check.structureOnly = true;
    check.source = m_tiff.Whole();
    check.sourceAreas = sourceAreas;
    check.sourceStructureEnd = m_tiff.Whole().size();
    check.newThumbnail = writeThumb;
    check.carried = carried;
    check.movedRun = movedRun;
    // A note the block does not carry tells nothing in it.
    if (carried.empty())
        check.carried.emplace_back(0, 0);
    const auto walk = [&] {
        return WalkExifStructure(block, kind0 ? std::optional<uint64_t>(0) : std::nullopt);
    };
    check.writtenAreas = walk();
    // A note's offsets may share bytes with what they lead to: what one
    // change breaks in another is seen again, and a block that cannot be
    // written whole is no plan.
    for (int round = 0; round < 3 && check.Drop(block); ++round)
        check.writtenAreas = walk();
    if (!check.Wrong().empty())
        return std::nullopt;
    if (kind0)
        block.insert(block.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return std::move(block);
}

void CExifFile::JudgeWhatIsLeftOut(std::span<const BYTE> written, int outputKind)
{
    // Judged on what the block tells against what the source told, whatever
    // plan left something out (a preview's pointer set to nothing before a
    // note moved, a value without room): each value and picture of the
    // camera's note, by its key, and what stands behind the source's picture.
    const std::span<const BYTE> structure = written.subspan(std::min<size_t>(written.size(), outputKind == 0 ? 6 : 0));
    std::map<AreaKey, size_t> told;
    for (const ExifArea& a :
         WalkExifStructure(structure, outputKind == 0 ? std::optional<uint64_t>(0) : std::nullopt))
        if (TellsWithin(a, structure.size()))
            ++told[a.Key()];
    // (A preview counted from the file's first byte is found where it stands.)
    const uint64_t sourceEnd = m_tiff.Whole().size() + TrailerBytes();
    std::vector<std::pair<uint64_t, uint64_t>> carried;
    for (const ExifArea& a :
         WalkExifStructure(m_tiff.Whole(),
                           m_fileKind == kExifJpeg ? std::optional<uint64_t>(TrailerBytes()) : std::nullopt, -m_base)) {
        if (!TellsWithin(a, sourceEnd))
            continue;
        if (const auto it = told.find(a.Key()); it != told.end() && it->second > 0) {
            --it->second;
            carried.emplace_back(a.start, a.length);
        } else if (NoteData(a)) {
            m_noteValuesLeftOut = true;
        }
    }
    m_dataBehindPictureLeftOut = DataBehindThePicture(carried);
}

bool CExifFile::DataBehindThePicture(const std::vector<std::pair<uint64_t, uint64_t>>& carried) const
{
    if (m_fileKind != kExifJpeg || !m_stream)
        return false;
    try {
        const uint64_t length = m_stream->GetLength();
        if (length % kCardBlock == 0)
            return false;
        StreamBytes bytes(*m_stream);
        const std::optional<uint64_t> end = ReadJpegPictureEnd(bytes);
        if (!end || *end >= length)
            return false;
        // Filler is no data; bytes a carried run holds go along.
        auto isCarried = [&](uint64_t at) {
            const int64_t inStructure = static_cast<int64_t>(at) - m_base;
            return inStructure >= 0 && std::any_of(carried.begin(), carried.end(), [&](const auto& run) {
                       return uint64_t(inStructure) >= run.first && uint64_t(inStructure) - run.first < run.second;
                   });
        };
        std::vector<BYTE> chunk(64 * 1024);
        m_stream->Seek(static_cast<int64_t>(*end), CFile::begin);
        for (uint64_t at = *end; at < length;) {
            const size_t n =
                m_stream->Read(chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - at)));
            if (n == 0)
                return false;
            for (size_t i = 0; i < n; ++i)
                if (!IsFiller(chunk[i]) && !isCarried(at + i))
                    return true;
            at += n;
        }
    } catch (const CFileException&) {
    }
    return false;
}

short CExifFile::WriteExif(CFile* target, DWORD& size, const BYTE* thumbnail, DWORD thumbnailSize, int width,
                           int height, int thumbnailWidth, int thumbnailHeight, int outputKind, int16_t lightSource,
                           const SmallerThumbnail& smaller)
{
    size = 0;
    m_makerNoteLeftOut = false;
    m_thumbnailLeftOut = false;
    m_noteValuesLeftOut = false;
    m_dataBehindPictureLeftOut = false;
    if (m_entries.empty() || !target || (outputKind != 0 && outputKind != 1))
        return -1;
    if (!thumbnail)
        thumbnailSize = 0;
    // What the source's offsets lead to, as the block's are checked against.
    const std::vector<ExifArea> sourceAreas =
        WalkExifStructure(m_tiff.Whole(), m_fileKind == kExifJpeg ? std::optional<uint64_t>(TrailerBytes()) : std::nullopt);
    // What nothing written accounts for, as the source holds it now.
    auto unclaimed = outputKind == 0 ? UnclaimedRuns(sourceAreas) : decltype(UnclaimedRuns(sourceAreas)){};
    // The source's thumbnail, which a note may tell again as its preview.
    std::pair<uint64_t, uint64_t> oldThumbnail{0, 0};
    if (const CExifEntry* start = FindEntry(kTagJpegOffset, 1, kSubMain), *length = FindEntry(514, 1, kSubMain);
        start && length)
        oldThumbnail = {start->GetLong(0), length->GetLong(0)};
    PrepareForWrite(thumbnailSize, width, height, thumbnailWidth, thumbnailHeight, outputKind, lightSource);

    // From the most kept to the least: the camera's data before the thumbnail
    // this program makes, for the thumbnail can be made again and they cannot.
    const BlockPlan first = PlanMakerNote(outputKind, sourceAreas);
    std::vector<BlockPlan> plans;
    if (first.note == BlockPlan::kPinned) {
        if (!unclaimed.empty()) {
            BlockPlan withKept = first;
            withKept.kept.insert(withKept.kept.end(), unclaimed.begin(), unclaimed.end());
            plans.push_back(std::move(withKept));
        }
        plans.push_back(first);
        // Without what it tells behind the segment, where the block cannot reach that far.
        BlockPlan near = first;
        std::erase_if(near.kept, [&](const auto& run) { return run.first + run.second.size() > m_tiff.Whole().size(); });
        if (near.kept.size() < first.kept.size())
            plans.push_back(std::move(near));
        if (first.form.CanMove()) {
            BlockPlan moved = first;
            moved.note = BlockPlan::kMoved;
            moved.kept.clear();
            plans.push_back(moved);
        } else if (BlockPlan carried = CarryNoteWithWhatItTells(sourceAreas); carried.note == BlockPlan::kMoved) {
            carried.bigEndian = first.bigEndian;
            plans.push_back(std::move(carried));
        }
    } else {
        plans.push_back(first);
        // A note carried with its data may not fit the segment: moved alone,
        // it keeps all but what it told behind the segment, whose offsets
        // then lead nowhere.
        if (first.note == BlockPlan::kMoved && !first.noteBytes.empty()) {
            BlockPlan alone;
            alone.form = NoteForm(sourceAreas);
            for (MakerNoteField& f : alone.form.fields)
                if (f.leads == MakerNoteField::kOutside && f.start + f.length > m_tiff.Whole().size())
                    f.leads = MakerNoteField::kNowhere;
            if (alone.form.directory && alone.form.CanMove()) {
                alone.note = BlockPlan::kMoved;
                alone.bigEndian = first.bigEndian;
                plans.push_back(std::move(alone));
            }
        }
        if (first.note == BlockPlan::kRebuilt && first.pinAt > 0) {
            BlockPlan flowing = first;
            flowing.pinAt = 0;
            plans.push_back(flowing);
        }
    }
    // A note whose preview is the source's thumbnail keeps those bytes where
    // they stood; when the new thumbnail then finds no room, the note goes
    // without its copy of the old one (its preview fields lead nowhere)
    // rather than the copy without a thumbnail: the thumbnail is made anew
    // from the picture, and the note's other data stay.
    if (first.note == BlockPlan::kPinned && thumbnailSize > 0 && oldThumbnail.second > 0) {
        BlockPlan without = first;
        std::erase_if(without.kept, [&](const auto& run) {
            return run.first < oldThumbnail.first + oldThumbnail.second &&
                   oldThumbnail.first < run.first + run.second.size();
        });
        if (without.kept.size() < first.kept.size())
            plans.push_back(std::move(without));
    }
    if (first.note != BlockPlan::kNone && first.note != BlockPlan::kRebuilt)
        plans.push_back(BlockPlan{}); // in the end, without the note rather than with it broken

    // An APP1 segment holds at most 65533 bytes: the thumbnail is dropped
    // before a length is written that would cut the JPEG apart, but only once
    // no plan that keeps all the camera's data has room for it (a note moved
    // gives back the space its old neighbours left).
    auto whole = [&](const BlockPlan& plan) {
        // A note whose directory was not found may hold offsets nobody knows of: it moves last.
        if (plan.note == BlockPlan::kMoved && !plan.form.directory)
            return false;
        if (plan.note == BlockPlan::kPinned || plan.note == BlockPlan::kMoved)
            return !plan.kept.empty() || unclaimed.empty();
        return plan.note != BlockPlan::kNone || first.note == BlockPlan::kNone;
    };
    std::vector<std::pair<const BlockPlan*, bool>> tries; // a plan, with the thumbnail
    if (thumbnailSize > 0)
        for (const BlockPlan& plan : plans)
            if (whole(plan))
                tries.emplace_back(&plan, true);
    for (const BlockPlan& plan : plans) {
        if (thumbnailSize > 0 && !whole(plan))
            tries.emplace_back(&plan, true);
        tries.emplace_back(&plan, false);
    }
    // Private directories too large for the segment go before the rest does.
    std::vector<BlockPlan> withoutPrivate(plans.begin(), plans.end());
    for (BlockPlan& plan : withoutPrivate) {
        plan.privateDirectories = false;
        tries.emplace_back(&plan, false);
    }
    // The thumbnail's length entry says the length of the one a build tries.
    auto build = [&](const BlockPlan& plan, const BYTE* bytes, DWORD count) {
        if (CExifEntry* length = FindEntry(514, 1, kSubMain); length && count > 0)
            length->SetLong(count, 0);
        return BuildBlock(plan, bytes, count, outputKind, sourceAreas);
    };
    // A plan that holds without the thumbnail takes a smaller one, down to
    // the smallest, before it goes without (a camera's note pinned where it
    // stood leaves the room its old thumbnail had, which a real photograph's
    // new one may not fit). Each smaller one is made once, for every plan.
    std::vector<std::vector<BYTE>> smallerOnes;
    auto withSmaller = [&](const BlockPlan& plan) -> std::optional<std::vector<BYTE>> {
        if (!smaller || !build(plan, nullptr, 0))
            return std::nullopt;
        for (size_t step = 1;; ++step) {
            if (step > smallerOnes.size()) {
                std::vector<BYTE> made = smaller(static_cast<int>(step));
                if (made.empty())
                    return std::nullopt;
                smallerOnes.push_back(std::move(made));
            }
            const std::vector<BYTE>& t = smallerOnes[step - 1];
            if (auto b = build(plan, t.data(), static_cast<DWORD>(t.size())))
                return b;
        }
    };
    std::optional<std::vector<BYTE>> block;
    const BlockPlan* written = nullptr;
    bool thumbnailWritten = false;
    try {
        for (const auto& [plan, withThumbnail] : tries) {
            block = withThumbnail ? build(*plan, thumbnail, thumbnailSize) : build(*plan, nullptr, 0);
            if (!block && withThumbnail)
                block = withSmaller(*plan);
            if (block) {
                written = plan;
                thumbnailWritten = withThumbnail;
                break;
            }
        }
    } catch (const CMemoryException&) {
        return -1;
    }
    if (!block || block->empty())
        return -1;
    m_thumbnailLeftOut = thumbnailSize > 0 && !thumbnailWritten;
    m_makerNoteLeftOut = written->note == BlockPlan::kNone && MakerNoteEntry() != nullptr;
    JudgeWhatIsLeftOut(*block, outputKind);
    try {
        target->Write(block->data(), block->size());
        size = static_cast<DWORD>(std::min<uint64_t>(target->GetLength(), 0xFFFFFFFFu));
    } catch (const CFileException&) {
        size = 0;
        return -1;
    }
    // The source's structure is whole before its stream is let go.
    m_tiff.Whole();
    m_stream = target;
    return 0;
}

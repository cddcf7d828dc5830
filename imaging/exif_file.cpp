/*
 * Reads the Exif/TIFF tag directories of a JPEG, a TIFF file or a raw container into one flat list
 * of entries, and wraps the attached stream in reads that follow the file's byte order. Parse
 * resets the state and calls ReadMetadata. ReadMetadata uses LoadTiffArea to find the TIFF header,
 * opens an ExifAreaBytes over the structure, and then walks the main directory chain and the
 * pointed-to sub-directories through ReadDirectoryAt and ReadEntryAt. ExifAreaBytes reads the
 * structure in 64 KB pages, each only on first use. Every directory is loaded before the
 * ByteReader, built once over the zero-filled buffer, reads it.
 */
#include "imaging/exif_file.h"

#include "platform/byte_reader.h"
#include "platform/exceptions.h"
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <unordered_set>

namespace {


// Compared with the first big-endian word of a raw file and with each block's type word;
// kRawTiffBlock marks the block whose payload is the TIFF structure.
constexpr uint32_t kRawMagicQ = 0x00544B51; // NUL "TKQ"
constexpr uint32_t kRawMagicJ = 0x00544B4A; // NUL "TKJ"
constexpr uint32_t kRawTiffBlock = 0x00545457; // NUL "TTW"

// Always big-endian whatever the file's order: used for raw container headers and by ReadU32 on
// Motorola-order files. Bytes 00 00 01 02 give 258.
uint32_t Be32(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Reads exactly count bytes or reports false.
bool ReadExact(CFile& file, void* buffer, size_t count)
{
    return file.Read(buffer, count) == count;
}

// One process-wide limit; relaxed ordering is enough because no other data is published with it. A
// new value applies to LoadTiffArea calls made after it.
std::atomic<uint64_t> g_maxTiffBytes{CExifFile::kMaxTiffBytes};

} // namespace

uint64_t CExifFile::MaxTiffBytes() { return g_maxTiffBytes.load(std::memory_order_relaxed); }
void CExifFile::SetMaxTiffBytes(uint64_t bytes) { g_maxTiffBytes.store(bytes, std::memory_order_relaxed); }

CExifFile::CExifFile() = default;

CExifFile::~CExifFile() = default;

// ---- the structure's bytes ------------------------------------------------------

void ExifAreaBytes::Free::operator()(BYTE* p) const { std::free(p); }

// After Clear, Load returns at once because no pages are unread and no stream is held.
void ExifAreaBytes::Clear()
{
    m_bytes.reset();
    m_size = 0;
    m_read.clear();
    m_unread = 0;
    m_stream = nullptr;
    m_base = 0;
}

// A size of 0 succeeds with no buffer and no pages.
bool ExifAreaBytes::Open(CFile* stream, int64_t base, uint64_t size)
{
    Clear();
    // Zeroed pages from the system cost nothing until a read touches them.
    BYTE* bytes = size ? static_cast<BYTE*>(std::calloc(static_cast<size_t>(size), 1)) : nullptr;
    if (size && !bytes)
        return false;
    m_bytes.reset(bytes);
    m_size = size;
    // Rounds up to whole pages: 65537 bytes give 2 pages, the second holding one byte.
    m_unread = (size + kPage - 1) / kPage;
    m_read.assign(static_cast<size_t>(m_unread), false);
    m_stream = stream;
    m_base = base;
    return true;
}

// Const, but it fills the buffer and may shrink m_size, which is why those members are mutable.
// Ranges past the end are clipped, and a zero count does nothing.
void ExifAreaBytes::Load(uint64_t offset, uint64_t count) const
{
    if (m_unread == 0 || offset >= m_size || count == 0 || !m_stream)
        return;
    // Compares count with the bytes left rather than adding offset + count, so a huge count cannot
    // overflow. Example: offset 70000 and count 10 cover only page 1.
    const uint64_t end = count > m_size - offset ? m_size : offset + count;
    uint64_t page = offset / kPage;
    const uint64_t lastPage = (end - 1) / kPage;
    // The stream stays where its user left it.
    const uint64_t keep = m_stream->GetPosition();
    while (page <= lastPage && page * kPage < m_size) {
        if (m_read[static_cast<size_t>(page)]) {
            ++page;
            continue;
        }
        // One read for the run of pages not read yet.
        uint64_t runEnd = page;
        while (runEnd <= lastPage && !m_read[static_cast<size_t>(runEnd)])
            ++runEnd;
        const uint64_t from = page * kPage, to = std::min(runEnd * kPage, m_size);
        size_t got = 0;
        try {
            m_stream->Seek(m_base + static_cast<int64_t>(from), CFile::begin);
            got = m_stream->Read(m_bytes.get() + from, static_cast<size_t>(to - from));
        } catch (const CFileException&) {
            // Counting the whole run as read keeps the area's size, so only a real short read
            // truncates it.
            got = static_cast<size_t>(to - from); // unreadable: it stays zero
        }
        for (uint64_t p = page; p < runEnd; ++p)
            m_read[static_cast<size_t>(p)] = true;
        m_unread -= runEnd - page;
        // Truncating the size makes Loaded() shorter from now on. With m_unread at 0, later Loads
        // return at once and the bytes beyond stay unread.
        if (got < to - from) {
            // The file ends here now: so does the structure.
            m_size = from + got;
            m_unread = 0;
            break;
        }
        page = runEnd;
    }
    // A failing restore is ignored; the structure's bytes are already in memory.
    try {
        m_stream->Seek(static_cast<int64_t>(keep), CFile::begin);
    } catch (const CFileException&) {
    }
}

// May read the whole area now. A short read can leave the span smaller than size() was before the
// call.
std::span<const BYTE> ExifAreaBytes::Whole() const
{
    Load(0, m_size);
    return Loaded();
}

// ---- entry list -------------------------------------------------------------

namespace {

// A sub-directory of 0 is a wildcard; the directory must always match exactly.
bool Matches(const CExifEntry& e, int directory, int subDirectory)
{
    return e.m_directory == directory && (subDirectory == 0 || e.m_subDirectory == subDirectory);
}

} // namespace

// The search includes start itself. A start pointer that is not in the list gives nullptr, not a
// search from the front.
CExifEntry* CExifFile::FindFirstEntry(int directory, int subDirectory, const CExifEntry* start) const
{
    auto it = m_entries.begin();
    if (start)
        it = std::find_if(it, m_entries.end(), [start](const auto& e) { return e.get() == start; });
    for (; it != m_entries.end(); ++it)
        if (Matches(**it, directory, subDirectory))
            return it->get();
    return nullptr;
}

// For directories [0, 0, 1, 0] and directory 0 this gives 2, not 4: only the first run counts. The
// result is 0 only when the directory is absent.
size_t CExifFile::EndOfFirstRun(int directory) const
{
    auto first = std::find_if(m_entries.begin(), m_entries.end(),
                              [directory](const auto& e) { return e->m_directory == directory; });
    if (first == m_entries.end())
        return 0;
    auto end = std::find_if(first, m_entries.end(), [directory](const auto& e) { return e->m_directory != directory; });
    return static_cast<size_t>(end - m_entries.begin());
}

// The last entry of the first run, which is not the directory's last entry when its entries are
// split.
CExifEntry* CExifFile::FindLastEntryOfDirectory(int directory) const
{
    const size_t end = EndOfFirstRun(directory);
    return end == 0 ? nullptr : m_entries[end - 1].get();
}

// The first match in list order, so a duplicate tag later in the list is never returned.
CExifEntry* CExifFile::FindEntry(WORD tag, int directory, int subDirectory) const
{
    for (const auto& e : m_entries)
        if (e->m_tag == tag && Matches(*e, directory, subDirectory))
            return e.get();
    return nullptr;
}

// Unlike Matches, a sub-directory of 0 here counts only entries whose sub-directory is exactly 0.
int CExifFile::CountEntries(int directory, int subDirectory) const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& e) {
        return e->m_directory == directory && e->m_subDirectory == subDirectory;
    }));
}

// An entry not in the list is ignored. Erasing destroys the entry, so the caller's pointer dangles
// afterwards.
void CExifFile::RemoveEntry(const CExifEntry* entry)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it != m_entries.end())
        m_entries.erase(it);
}

void CExifFile::RemoveAllEntries()
{
    m_entries.clear();
}

// Example: a run holding tags 256, 272 and 305 gets 274 in front of 305. An equal tag goes behind
// the existing one, and an entry whose run does not exist yet goes at the list's end.
CExifEntry* CExifFile::InsertEntry(std::unique_ptr<CExifEntry> entry)
{
    if (!entry)
        return nullptr;
    entry->m_owner = this;
    // In front of the first entry of its run with a greater tag, else behind the run's last.
    auto at = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const CExifEntry& e = **it;
        if (e.m_directory != entry->m_directory || e.m_subDirectory != entry->m_subDirectory)
            continue;
        if (e.m_tag > entry->m_tag) {
            at = it;
            break;
        }
        // Each matching entry with a tag not greater moves the place behind it, even when the
        // directory's entries stand in separate runs.
        at = it + 1;
    }
    // The returned pointer stays owned by the list and is valid until the entry is removed.
    return m_entries.insert(at, std::move(entry))->get();
}

// ---- the attached stream ------------------------------------------------------

short CExifFile::ReadU16(WORD& out)
{
    // m_bigEndian is set by ReadMetadata and starts out true, so reads before a parse use Motorola
    // order. A missing stream or a short read gives -1.
    BYTE b[2];
    if (!m_stream || m_stream->Read(b, 2) != 2)
        return -1;
    out = m_bigEndian ? WORD(b[0] << 8 | b[1]) : WORD(b[1] << 8 | b[0]);
    return 0;
}

short CExifFile::ReadU32(DWORD& out)
{
    BYTE b[4];
    if (!m_stream || m_stream->Read(b, 4) != 4)
        return -1;
    out = m_bigEndian ? Be32(b) : (DWORD(b[3]) << 24 | DWORD(b[2]) << 16 | DWORD(b[1]) << 8 | b[0]);
    return 0;
}

size_t CExifFile::Read(void* buffer, size_t count)
{
    return m_stream ? m_stream->Read(buffer, count) : 0;
}

void CExifFile::Seek(int64_t position, int origin)
{
    if (!m_stream)
        return;
    switch (origin) {
    case 0: m_stream->Seek(position, CFile::begin); break;
    case 1: m_stream->Seek(position, CFile::current); break;
    // Origin 2 counts from the TIFF header, so a directory offset seeks straight to its stream
    // position. Unknown origins do nothing.
    case 2: m_stream->Seek(m_base + position, CFile::begin); break;
    default: break;
    }
}

uint64_t CExifFile::GetPosition() const
{
    return m_stream ? m_stream->GetPosition() : 0;
}

// Reports all or nothing: a throwing CFile::Write gives 0, never a partial count.
size_t CExifFile::Write(const void* buffer, size_t count)
{
    if (!m_stream)
        return 0;
    try {
        m_stream->Write(buffer, count);
    } catch (const CException&) {
        return 0;
    }
    return count;
}

uint64_t CExifFile::GetLength() const
{
    return m_stream ? m_stream->GetLength() : 0;
}

void CExifFile::SetLength(uint64_t length)
{
    if (m_stream)
        m_stream->SetLength(length);
}

// ---- reading --------------------------------------------------------------------

short CExifFile::Attach(CFile* stream, int kind)
{
    // The stream is not owned; the caller keeps it alive as long as this object uses it.
    m_stream = stream;
    m_fileKind = kind;
    return Parse(kind);
}

// Kinds outside JPEG to raw, or no stream, give -1 without clearing the previous state.
short CExifFile::Parse(int kind)
{
    if (kind < kExifJpeg || kind > kExifRaw || !m_stream)
        return -1;
    m_fileKind = kind;
    // Everything from an earlier parse is dropped, including the value budget used by ReadEntryAt.
    RemoveAllEntries();
    m_tiff.Clear();
    m_app1Length = 0;
    m_directorySpans.clear();
    m_valueBytes = 0;
    m_bigTiff = false;
    short result = -1;
    uint64_t start = 0;
    // Memory exceptions propagate; every other CException becomes -1. Partial entries from a
    // failed read stay in the list.
    try {
        start = m_stream->GetPosition();
        result = ReadMetadata(kind);
    } catch (const CFileException&) {
        result = -1;
    } catch (const CMemoryException&) {
        throw;
    } catch (const CException&) {
        result = -1;
    }
    // The profile is looked for whatever the metadata result, and the stream is returned to where
    // the parse began.
    try {
        m_stream->Seek(static_cast<int64_t>(start), CFile::begin);
        CollectColorProfile(kind);
        m_stream->Seek(static_cast<int64_t>(start), CFile::begin);
    } catch (const CFileException&) {
        // a stream that fails here simply has no profile
    }
    return result;
}

// The JPEG case uses positions relative to the stream's position at entry. The TIFF case has no
// container, so its header is at the current position.
bool CExifFile::LoadTiffArea(int kind, TiffArea& area, uint64_t limit)
{
    CFile& file = *m_stream;
    const uint64_t length = file.GetLength();
    BYTE head[8];
    if (kind == kExifJpeg) {
        const uint64_t start = file.GetPosition();
        const auto segment = FindExifSegment(file);
        if (!segment || segment->length < 8)
            return false;
        area.app1Length = segment->length;
        // The TIFF structure of a JPEG ends with its APP1 segment.
        limit = std::min<uint64_t>(limit, segment->length - 8);
        file.Seek(static_cast<int64_t>(start + segment->Base()), CFile::begin);
    } else if (kind == kExifRaw) {
        if (!ReadExact(file, head, 8))
            return false;
        uint32_t magic = Be32(head);
        if (magic != kRawMagicQ && magic != kRawMagicJ)
            return false;
        // Raw blocks are 8-byte headers (type word, then big-endian length) followed by their
        // payload, skipped until the TIFF block is reached.
        for (;;) {
            if (!ReadExact(file, head, 8))
                return false;
            uint32_t blockLength = Be32(head + 4);
            if (Be32(head) == kRawTiffBlock)
                break;
            uint64_t at = file.GetPosition();
            // A block claiming more bytes than remain ends the search rather than seeking past the
            // file.
            if (blockLength > length - std::min(length, at))
                return false;
            file.Seek(blockLength, CFile::current);
        }
    }
    area.base = static_cast<int64_t>(file.GetPosition());
    const uint64_t at = static_cast<uint64_t>(area.base);
    // Never more than the bytes left in the stream from the header on.
    const uint64_t want = std::min(limit, length - std::min(length, at));
    // A structure over the limit is refused, not truncated.
    if (want > MaxTiffBytes())
        return false;
    area.size = want;
    return true;
}

short CExifFile::ReadMetadata(int kind)
{
    // Reset before LoadTiffArea so a failed parse leaves Motorola order for the stream reads.
    m_bigEndian = true;
    TiffArea area;
    if (!LoadTiffArea(kind, area, UINT64_MAX) || !m_tiff.Open(m_stream, area.base, area.size))
        return -1;
    m_base = area.base;
    m_app1Length = area.app1Length;
    // A JPEG's segment is small and read whole; a TIFF file's directories are
    // read where they stand.
    m_tiff.Load(0, kind == kExifJpeg ? m_tiff.size() : 8);

    // The reader spans the whole area with unread pages as zeros, so each range is loaded before
    // the reader touches it.
    ByteReader reader(m_tiff.Loaded(), true);
    // Checked after the load because a short read may have shrunk the area.
    if (m_tiff.size() < 8)
        return -1;
    if (IsBigTiffHeader(reader.Bytes())) {
        m_bigTiff = true;
        return -1;
    }
    // Only "MM" selects Motorola order; any other pair is read as Intel order.
    m_bigEndian = reader.Bytes()[0] == 'M' && reader.Bytes()[1] == 'M';
    reader.SetBigEndian(m_bigEndian);
    uint32_t first = *reader.U32At(4);

    // The main chain; a loop or an endless chain ends it.
    std::unordered_set<uint32_t> visited;
    // A first offset of 0 is taken to mean the directory right behind the 8-byte header.
    uint32_t offset = first ? first : 8;
    bool mainRead = false;
    // n becomes each directory's number: 0 is the main picture, 1 the one that follows it (the
    // thumbnail, per GetThumbnail). Only directory 0's result decides mainRead.
    for (int n = 0; n < kMaxChainDirectories; ++n) {
        if (!visited.insert(offset).second)
            break;
        uint32_t next = 0;
        // Main-chain entries are appended in chain order.
        const short read = ReadDirectoryAt(reader, offset, static_cast<WORD>(n), kSubMain, m_entries.size(), next);
        mainRead = mainRead || (n == 0 && read == 0);
        if (read != 0 || next == 0)
            break;
        offset = next;
    }

    // A sub-directory's run stands behind the first run of directory 0.
    auto readSub = [&](WORD pointerTag, WORD sub) {
        // A pointer is one LONG (or one IFD, a LONG by another name, as a
        // drone's camera writes it); anything else points nowhere.
        CExifEntry* pointer = FindEntry(pointerTag, 0, 0);
        // Sub-directory entries also carry directory 0, so each insertion lengthens the first run.
        // The list ends up main, Exif, interop, GPS, then maker entries, then directory 1. The
        // read's own result is ignored, and partial entries stay.
        if (!pointer || (pointer->m_type != 4 && pointer->m_type != kTypeIfd) || pointer->m_count != 1)
            return false;
        uint32_t next = 0;
        ReadDirectoryAt(reader, pointer->GetLong(0), 0, sub, EndOfFirstRun(0), next);
        return true;
    };
    // Phones, scanners and editors often write the main directory alone:
    // its tags (orientation, GPS position) are the picture's Exif all the same.
    if (!readSub(kTagExifPointer, kSubExif) && !(mainRead && CountEntries(0, kSubMain) > 0))
        return -1;
    // Interop and GPS are optional: their absence never fails the parse.
    readSub(kTagInteropPointer, kSubInterop);
    readSub(kTagGpsPointer, kSubGps);

    if (CExifEntry* comment = FindEntry(kTagUserComment, 0, kSubExif))
        comment->NormalizeUserComment();

    if (CExifEntry* maker = FindEntry(kTagMakerNote, 0, kSubExif); maker && IsKnownMakerNote(maker->m_value)) {
        // The record's offset in the structure; bytes 8 to 11 of the record hold the offset where
        // the note's value begins, and the note's own directory is read there.
        uint64_t record = static_cast<uint64_t>(maker->m_fileOffset - m_base);
        if (auto makerOffset = reader.U32At(record + 8)) {
            uint32_t next = 0;
            ReadDirectoryAt(reader, *makerOffset, 0, kSubMaker, EndOfFirstRun(0), next);
        }
    }
    return 0;
}

// Entries that fit are inserted even when a later record fails, but next is then left 0, which
// ends a chain.
short CExifFile::ReadDirectoryAt(ByteReader& reader, uint32_t offset, WORD directory, WORD subDirectory, size_t at,
                                 uint32_t& next)
{
    next = 0;
    // The count is loaded first so the directory's full length, 2 + 12 × count + 4 bytes (126 for
    // 10 entries), can be loaded in one call.
    m_tiff.Load(offset, 2);
    auto count = reader.U16At(offset);
    if (!count)
        return -1;
    m_tiff.Load(offset, 2 + 12ull * *count + 4);
    // The directory's entries go into the list in one step, so a long list
    // costs no more than its length.
    m_directorySpans.emplace_back(offset, 2 + 12ull * *count + 4);
    ExifEntryList read;
    short result = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        uint64_t record = uint64_t(offset) + 2 + 12ull * i;
        // A record past the area's end or the entry cap ends the directory with -1; the cap counts
        // both listed and pending entries.
        if (!reader.Fits(record, 12) || m_entries.size() + read.size() >= kMaxEntries) {
            result = -1;
            break;
        }
        if (std::unique_ptr<CExifEntry> entry = ReadEntryAt(reader, record, directory, subDirectory))
            read.push_back(std::move(entry));
        // else a value that does not fit the file: the entry is dropped
    }
    // An index at or past the list's size appends.
    const auto where = at >= m_entries.size() ? m_entries.end() : m_entries.begin() + static_cast<ptrdiff_t>(at);
    m_entries.insert(where, std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    if (result != 0)
        return result;
    auto nextOffset = reader.U32At(uint64_t(offset) + 2 + 12ull * *count);
    if (!nextOffset)
        return -1;
    next = *nextOffset;
    return 0;
}

std::unique_ptr<CExifEntry> CExifFile::ReadEntryAt(ByteReader& reader, uint64_t record, WORD directory,
                                                   WORD subDirectory)
{
    // The private constructor leaves the value empty until the bytes are copied below.
    std::unique_ptr<CExifEntry> entry(new CExifEntry());
    entry->m_owner = this;
    entry->m_directory = directory;
    entry->m_subDirectory = subDirectory;
    // The record's stream position, which lets later code find the record again from m_base.
    entry->m_fileOffset = m_base + static_cast<int64_t>(record);
    entry->m_tag = *reader.U16At(record);
    entry->m_type = *reader.U16At(record + 2);
    // The count as stored: a date written without its NUL keeps 19.
    entry->m_count = *reader.U32At(record + 4);

    // An IFD-typed entry holds offsets of four bytes: the writer follows them.
    const uint64_t size = entry->m_type == kTypeIfd ? 4ull * entry->m_count
                                                   : CExifEntry::GetTypeSize(entry->m_type, entry->m_count);
    // An unknown type, or a count of 0, keeps the entry with an empty value.
    if (size == 0)
        return entry;
    // Values of 4 bytes or fewer sit in the record itself; longer ones are found at the offset
    // stored there.
    const uint64_t at = size > 4 ? *reader.U32At(record + 8) : record + 8;
    if (!reader.Fits(at, size))
        return nullptr;
    // Values may overlap (a maker note holds its own directory) but never by
    // more than the file itself: anything beyond is a hostile file.
    const uint64_t budget = 2 * uint64_t(reader.Size()) + (1u << 20);
    // The budget is twice the reader's size plus 1 MiB, applied to each value and to their running
    // total. A 10 MB structure allows about 21 MB of values in all.
    if (size > budget || m_valueBytes + size > budget)
        return nullptr;
    m_valueBytes += size;
    m_tiff.Load(at, size);
    // Inline values keep -1, so m_valueOffset marks exactly the values stored outside their
    // record.
    if (size > 4)
        entry->m_valueOffset = static_cast<int64_t>(at);
    auto bytes = *reader.At(at, size);
    entry->m_value.assign(bytes.begin(), bytes.end());
    return entry;
}

#pragma once

#include "imaging/exif_offsets.h"
#include "platform/exceptions.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CFile;
class CExifFile;
class ByteReader;
struct MakerNoteForm;
class CDibBitmap;

// File kinds the metadata reader knows.
enum ExifFileKind : int { kExifJpeg = 0, kExifTiff = 1, kExifRaw = 2, kExifUnsupported = 3 };

// Sub-directory numbers: where in the file a directory-0 entry lives.
enum ExifSubDirectory : WORD {
    kSubAny = 0,
    kSubMain = 1,
    kSubExif = 2,
    kSubGps = 3,
    kSubInterop = 4,
    kSubMaker = 5,
};

// The field type of a directory offset (a LONG by another name).
constexpr WORD kTypeIfd = kExifTypeIfd;

// Tags the metadata code itself acts on.
enum ExifTag : WORD {
    kTagJpegOffset = 513,
    kTagExifPointer = 34665,
    kTagGpsPointer = 34853,
    kTagDateTimeOriginal = 36867,
    kTagMakerNote = 37500,
    kTagUserComment = 37510,
    kTagInteropPointer = 40965,
    kTagInterColorProfile = 34675,
};

// One tag of a picture's tag directories. The value block keeps the byte order
// of the owning file; every accessor converts, so callers see native numbers.
class CExifEntry {
public:
    // A new entry with a zero-filled value of GetTypeSize(type, count) bytes.
    CExifEntry(CExifFile* owner, WORD directory, WORD subDirectory, WORD tag, WORD type, DWORD count);
    virtual ~CExifEntry() = default;
    CExifEntry(const CExifEntry&) = delete;
    CExifEntry& operator=(const CExifEntry&) = delete;

    // Bytes of count values of a type; 0 for unknown types.
    static uint64_t GetTypeSize(WORD type, uint64_t count);
    static unsigned GetUnitSize(WORD type);

    BYTE* GetData() { return m_value.empty() ? nullptr : m_value.data(); }
    const BYTE* GetData() const { return m_value.empty() ? nullptr : m_value.data(); }
    size_t GetDataSize() const { return m_value.size(); }

    BYTE GetByte(int index) const;
    WORD GetShort(int index) const;
    int16_t GetSShort(int index) const;
    DWORD GetLong(int index) const;
    LONG GetSLong(int index) const;
    // Magnitudes and a sign (+1/-1); 0, 0, 0 for types other than RATIONAL/SRATIONAL.
    void GetRational(DWORD& numerator, DWORD& denominator, int& sign, int index) const;
    float GetFloat(int index) const;
    double GetDouble(int index) const;

    // A negative index sets every value.
    void SetByte(BYTE value, int index);
    void SetChar(char value, int index);
    void SetShort(WORD value, int index);
    void SetLong(DWORD value, int index);
    void SetSLong(LONG value, int index);
    void SetRational(DWORD numerator, DWORD denominator, int sign, int index);
    void SetValue(LONG number, int index);

    // The text behind the 8-byte character code and the code's index
    // (0 ASCII, 1 JIS, 2 UNICODE, 3 undefined); nullopt and -1 when no code matches.
    std::optional<std::string> GetUserComment(int& code) const;
    static int UserCommentCode(std::span<const BYTE> value);
    // A UNICODE comment read from a Motorola-order file is held in Intel order.
    void NormalizeUserComment();
    void GetDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
    // The value's bytes up to its first zero byte (all of them when it has
    // none), as the text of an ASCII entry.
    std::string GetText() const;

    // The value in the given byte order, converted value by value.
    std::vector<BYTE> Encode(bool bigEndian) const;
    std::vector<BYTE> EncodeIntel() const { return Encode(false); }

    WORD m_tag = 0;
    WORD m_type = 0;
    DWORD m_count = 0;
    WORD m_directory = 0;
    WORD m_subDirectory = 0;
    std::vector<BYTE> m_value;
    CExifFile* m_owner = nullptr;
    int64_t m_fileOffset = -1;
    // Base-relative place of a value read from outside its record; -1 otherwise.
    int64_t m_valueOffset = -1;
    // 0, or the base-relative offset at which the writer places the value.
    int32_t m_fixedValueOffset = 0;

private:
    friend class CExifFile;
    CExifEntry() = default;
    bool BigEndian() const;
    // Byte offset of value index of unit size, or nullopt when it is not there.
    std::optional<size_t> Slot(int index, unsigned unit) const;
    uint16_t Load16(size_t at) const;
    uint32_t Load32(size_t at) const;
    uint64_t Load64(size_t at) const;
    void Store16(size_t at, uint16_t v);
    void Store32(size_t at, uint32_t v);
    void Set32(uint32_t value, int index);
};

// The entries of a picture in list order; the list owns them.
using ExifEntryList = std::vector<std::unique_ptr<CExifEntry>>;

// The Exif/TIFF tag directories of one JPEG, TIFF or raw-format picture as one
// list of entries, with the picture's colour profile, first APP2 segment, maker
// note and thumbnail. Never throws on bad input: results are 0 or -1.
// The TIFF structure's bytes as the file holds them, each read the first time
// it is asked for. A TIFF file's directories stand anywhere among its strips:
// its facts and its thumbnail cost their own bytes, not the file's, and the
// rest is read only when a writer asks for the whole.
class ExifAreaBytes {
public:
    ExifAreaBytes() = default;
    ExifAreaBytes(const ExifAreaBytes&) = delete;
    ExifAreaBytes& operator=(const ExifAreaBytes&) = delete;

    void Clear();
    // The size bytes at base in the stream, none read yet; false when the
    // memory for them cannot be had.
    bool Open(CFile* stream, int64_t base, uint64_t size);
    // Reads what of [offset, offset + count) is not read yet. A read that ends
    // early ends the area there; a failing stream leaves zeros.
    void Load(uint64_t offset, uint64_t count) const;
    // Every byte, read now where it was not.
    std::span<const BYTE> Whole() const;
    // Every byte, those not loaded zero: for reads of what was loaded.
    std::span<const BYTE> Loaded() const { return {m_bytes.get(), static_cast<size_t>(m_size)}; }
    uint64_t size() const { return m_size; }

private:
    static constexpr uint64_t kPage = 64 * 1024;
    struct Free {
        void operator()(BYTE* p) const;
    };
    std::unique_ptr<BYTE, Free> m_bytes;
    mutable uint64_t m_size = 0;
    mutable std::vector<bool> m_read;  // per page
    mutable uint64_t m_unread = 0;     // pages not read yet
    CFile* m_stream = nullptr;
    int64_t m_base = 0;
};

class CExifFile {
public:
    // Chains longer than this are cut: real files hold a handful of directories.
    static constexpr int kMaxChainDirectories = 256;
    static constexpr size_t kMaxEntries = 65536;
    // A TIFF structure is held in memory whole while its metadata are read,
    // so larger streams are not read for them. The largest camera pictures
    // saved as 16-bit TIFFs (150 million pixels, about 900 MB) stay under it.
    static constexpr uint64_t kMaxTiffBytes = 1ull << 30;
    // The limit in force: kMaxTiffBytes unless set otherwise.
    static uint64_t MaxTiffBytes();
    static void SetMaxTiffBytes(uint64_t bytes);
    // Content of an APP1 segment: 65535 minus the length word.
    static constexpr size_t kMaxApp1Content = 65533;
    // Thumbnails of more pixels than this are not decoded.
    static constexpr uint64_t kMaxThumbnailPixels = 4096ull * 4096ull;

    CExifFile();
    virtual ~CExifFile();
    CExifFile(const CExifFile&) = delete;
    CExifFile& operator=(const CExifFile&) = delete;

    short Parse(int kind);
    // Remembers the stream (the caller keeps it) and parses it.
    short Attach(CFile* stream, int kind);
    // After Parse: the structure is a BigTIFF's, which is not read (Parse
    // answered -1) and never written.
    bool IsBigTiff() const { return m_bigTiff; }
    CFile* GetStream() const { return m_stream; }
    int GetFileKind() const { return m_fileKind; }

    // 1 when the directory-1 thumbnail was decoded into the bitmap, else 0.
    int GetThumbnail(CDibBitmap& bitmap);
    BOOL GetMakerPreview(CDibBitmap& bitmap);

    // Entries. A sub-directory of 0 matches any.
    const ExifEntryList& GetEntries() const { return m_entries; }
    CExifEntry* FindFirstEntry(int directory, int subDirectory, const CExifEntry* start = nullptr) const;
    CExifEntry* GetFirstEntry() const { return m_entries.empty() ? nullptr : m_entries.front().get(); }
    CExifEntry* FindLastEntryOfDirectory(int directory) const;
    CExifEntry* GetLastEntry() const { return m_entries.empty() ? nullptr : m_entries.back().get(); }
    CExifEntry* FindEntry(WORD tag, int directory, int subDirectory) const;
    int CountEntries(int directory, int subDirectory) const;
    void RemoveEntry(const CExifEntry* entry);
    // Placed by tag order inside its directory's run; the entry, now owned here.
    CExifEntry* InsertEntry(std::unique_ptr<CExifEntry> entry);
    void RemoveAllEntries();

    bool IsBigEndian() const { return m_bigEndian; }
    int64_t GetBase() const { return m_base; }

    // The attached stream, in the file's byte order.
    short ReadU16(WORD& out);
    short ReadU32(DWORD& out);
    size_t Read(void* buffer, size_t count);
    // Origin 0 start, 1 current, 2 base.
    void Seek(int64_t position, int origin);
    uint64_t GetPosition() const;
    size_t Write(const void* buffer, size_t count);
    uint64_t GetLength() const;
    void SetLength(uint64_t length);

    // Thumbnail of directory 1: kind 1 uncompressed strip, 2 JPEG.
    short GetThumbnailInfo(int& kind, DWORD& size) const;
    short GetThumbnailSize(int& width, int& height) const;
    short ReadStripThumbnail(BYTE* buffer, size_t size) const;
    short ReadJpegThumbnail(BYTE* buffer, size_t size) const;

    // Colour profile (joined APP2 pieces or TIFF tag 34675) and the first APP2 content.
    std::span<const BYTE> GetColorProfile() const { return m_profile; }
    std::span<const BYTE> GetFirstApp2() const { return m_firstApp2; }
    // The part of the first APP2 content in front of "ICC_PROFILE": what a new
    // picture's file carries of it. None when it is a camera's picture index.
    std::span<const BYTE> GetApp2Prefix() const;
    void CollectColorProfile(int kind);

    static bool IsKnownMakerNote(std::span<const BYTE> value);
    // 1 to 20; the browser shows 100 minus it as the picture's quality.
    int GetQualityReduction() const;

    // A smaller thumbnail than the last (step 1, 2, ...); empty when there is none.
    using SmallerThumbnail = std::function<std::vector<BYTE>(int step)>;
    // Writes the whole Exif block (kind 0: APP1 content; kind 1: the block for a
    // TIFF writer, a TIFF structure whose first directory holds the source's
    // but for its picture's layout) to the target, which becomes the attached
    // stream. The block is in Intel order, but an APP1 block that carries a
    // camera's maker note keeps the source's order and the note's place (see
    // exif_write.cpp). A thumbnail the segment has no room for beside the
    // camera's data is asked smaller, when smaller is given, until one fits.
    short WriteExif(CFile* target, DWORD& size, const BYTE* thumbnail, DWORD thumbnailSize, int width, int height,
                    int thumbnailWidth, int thumbnailHeight, int outputKind, int16_t lightSource,
                    const SmallerThumbnail& smaller = {});
    // After WriteExif: the source held a camera's note that the block was
    // written without (it could be neither kept where its offsets reach nor
    // moved with them), which the user is told of.
    bool MakerNoteLeftOut() const { return m_makerNoteLeftOut; }
    // After WriteExif: values or pictures the camera's note told (a preview
    // that is an entry's value, one behind the picture) that the block no
    // longer tells, whatever left them out.
    bool NoteValuesLeftOut() const { return m_noteValuesLeftOut; }
    // After WriteExif: the source JPEG holds data behind its picture's end
    // (a phone's trailer, the further pictures of a multi-picture file) that
    // the block does not carry, and no copy of a new picture does.
    bool DataBehindPictureLeftOut() const { return m_dataBehindPictureLeftOut; }
    // After WriteExif: a thumbnail was given, and none fitted the segment.
    bool ThumbnailLeftOut() const { return m_thumbnailLeftOut; }
    void PrepareForWrite(DWORD thumbnailSize, int width, int height, int thumbnailWidth, int thumbnailHeight,
                         int outputKind, int16_t lightSource);

    // Replaces one tag of the Exif directory of the attached file. The new
    // file is read back before it takes the old one's place: what does not
    // read as the old one did (but for the tag) is not written.
    short UpdateTag(int kind, WORD tag, WORD type, const BYTE* data, size_t size);
    // Code 0 ASCII, 1 JIS, 2 UNICODE (text as 16-bit units in Intel order).
    short SetUserComment(CFile* stream, int kind, int code, const BYTE* text, size_t length);
    // Why the last UpdateTag or SetUserComment answered -1, for the user.
    enum UpdateFailure : int {
        kUpdateNotRead,       // the file could not be read (GetUpdateFileError says why)
        kUpdateNotUnderstood, // a structure the update does not understand
        kUpdateNoRoom,        // the Exif block has no room for the new value (a JPEG's segment holds 64 KB)
        kUpdateBigTiff,       // a BigTIFF, whose structure is never written
        kUpdateNotReadBack,   // the new file did not read as the old one did
        kUpdateNotWritten,    // the new file could not be written (GetUpdateFileError says why)
    };
    UpdateFailure GetUpdateFailure() const { return m_updateFailure; }
    // The reader's or writer's own failure, for kUpdateNotRead and kUpdateNotWritten.
    const CFileException& GetUpdateFileError() const { return m_updateFileError; }
    // For tests: a fault laid on an update's new bytes before they are read
    // back (nullptr: none).
    using UpdateFault = void (*)(std::vector<BYTE>& bytes);
    static void SetUpdateFault(UpdateFault fault);

    static std::optional<size_t> FindBytes(const char* pattern, std::span<const BYTE> buffer);
    static std::optional<size_t> FindIccSignature(std::span<const BYTE> buffer);
    // Swaps red and blue of each 3-byte pixel and reverses the row order.
    static void FlipRgbRows(int width, BYTE* pixels, int height);

private:
    friend class CExifEntry;

    // Where the TIFF structure of a file stands.
    struct TiffArea {
        uint64_t size = 0;          // bytes from the TIFF header on
        int64_t base = 0;           // stream position of the TIFF header
        uint32_t app1Length = 0;    // JPEG: the APP1 segment's length word
    };
    // Reads the container header of the kind from the stream position and
    // leaves the stream at the TIFF header; the area is at most limit bytes.
    // False when the container does not match.
    bool LoadTiffArea(int kind, TiffArea& area, uint64_t limit);
    short ReadMetadata(int kind);
    // Reads one directory at offset; its entries go in at list index at (at the
    // end when at is npos). next receives the next-directory offset.
    short ReadDirectoryAt(ByteReader& reader, uint32_t offset, WORD directory, WORD subDirectory, size_t at,
                          uint32_t& next);
    std::unique_ptr<CExifEntry> ReadEntryAt(ByteReader& reader, uint64_t record, WORD directory, WORD subDirectory);
    // The list index behind the first run of the directory's entries; 0 when it has none.
    size_t EndOfFirstRun(int directory) const;
    bool ProbeByteOrder(int kind);
    struct BlockPlan;
    // Bytes of the source from the TIFF header on, behind its segment too.
    std::optional<std::vector<BYTE>> SourceBytes(uint64_t at, uint64_t size) const;
    // How the camera's note stands where it was read, with what the walk of
    // the source found it tells.
    MakerNoteForm NoteForm(const std::vector<ExifArea>& sourceAreas) const;
    // The camera's note the block carries as a note (a run of bytes).
    const CExifEntry* MakerNoteEntry() const;
    BlockPlan PlanMakerNote(int outputKind, const std::vector<ExifArea>& sourceAreas) const;
    BlockPlan CarryNoteWithWhatItTells(const std::vector<ExifArea>& sourceAreas) const;
    // A value of the note (as the walk found them) begins inside it and runs
    // past the count its camera wrote short.
    bool ValueRunsPastTheNote(const std::vector<ExifArea>& sourceAreas) const;
    uint64_t TrailerBytes() const;
    // The camera's maker as the main directory tells it; empty without one.
    std::string CameraMake() const;
    std::vector<std::pair<uint64_t, std::vector<BYTE>>> UnclaimedRuns(const std::vector<ExifArea>& areas) const;
    std::optional<std::vector<BYTE>> BuildBlock(const BlockPlan& plan, const BYTE* thumbnail, DWORD thumbnailSize,
                                                int outputKind, const std::vector<ExifArea>& sourceAreas) const;
    // Sets what the copy the written block goes with is without (the flags above).
    void JudgeWhatIsLeftOut(std::span<const BYTE> written, int outputKind);
    // A JPEG source holds data behind its picture's end, outside the runs
    // (structure positions, start and length) the block carries.
    bool DataBehindThePicture(const std::vector<std::pair<uint64_t, uint64_t>>& carried) const;
    std::vector<BYTE> EncodeMakerNote(uint32_t valueOffset) const;
    void SettleExifVersion();

    CFile* m_stream = nullptr;
    int m_fileKind = kExifUnsupported;
    bool m_bigEndian = true;
    int64_t m_base = 0;
    ExifEntryList m_entries;
    ExifAreaBytes m_tiff;       // the TIFF structure
    uint32_t m_app1Length = 0;  // JPEG: the Exif segment's length word
    // Where the directories read stand (offset, bytes), so a rewrite knows
    // which bytes of the structure nothing it writes accounts for.
    std::vector<std::pair<uint64_t, uint64_t>> m_directorySpans;
    std::vector<BYTE> m_profile;
    std::vector<BYTE> m_firstApp2;
    uint64_t m_valueBytes = 0;  // value bytes allocated while reading
    bool m_makerNoteLeftOut = false;
    bool m_bigTiff = false;
    UpdateFailure m_updateFailure = kUpdateNotUnderstood;
    CFileException m_updateFileError;
    bool m_thumbnailLeftOut = false;
    bool m_noteValuesLeftOut = false;
    bool m_dataBehindPictureLeftOut = false;
};

// Where a JPEG's Exif APP1 segment stands, positions from the file's start.
struct ExifSegment {
    uint64_t marker = 0;  // its FF E1
    uint32_t length = 0;  // its length word, which counts itself
    uint64_t LengthAt() const { return marker + 2; }
    uint64_t Base() const { return marker + 10; } // the TIFF header, behind "Exif" and two NULs
    uint64_t End() const { return marker + 2 + length; }
};
// The one rule for where a JPEG keeps its Exif data: the first APP1 segment
// whose identifier begins "Ex", among the application segments and comments
// that follow the start marker (JFIF, an ICC profile, Photoshop or XMP blocks
// may stand in front of it). Behind the first other segment there is none.
std::optional<ExifSegment> FindExifSegment(std::span<const BYTE> file);
// The same over a stream, from its position (the positions then count from
// there); the stream is left anywhere.
std::optional<ExifSegment> FindExifSegment(CFile& file);

// The bytes a saved JPEG's APP2 segments receive: the first APP2 content's part
// in front of its profile signature, then the profile; the prefix is left out
// when the two together would reach 0x10000 bytes.
std::vector<BYTE> JoinApp2PrefixAndProfile(std::span<const BYTE> prefix, std::span<const BYTE> profile);

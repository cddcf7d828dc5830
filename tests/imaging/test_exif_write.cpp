/*
 * Tests how CExifFile writes the Exif data it has read, either as a JPEG APP1 block (kind 0) or as
 * a standalone TIFF structure (kind 1). Each test loads a fixture or a structure built with
 * TiffBuilder through Attach, then calls WriteExif through the Write helper. It wraps a kind 0
 * block in a JPEG with JpegWithBlock and attaches that JPEG to a second CExifFile to compare the
 * read-back entries. Several tests also check the written file with exiftool and are skipped when
 * that program is absent. The cases cover byte order, Exif version and interoperability handling,
 * maker note placement, thumbnail size limits, unknown types and tag ordering.
 */
#include "platform/byte_reader.h"
#include "imaging/exif_file.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "tests/imaging/exif_test_util.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

using exiftest::Tag;
using exiftest::TiffBuilder;

namespace {

// Encodes in Intel order so values read from Motorola and Intel sources compare byte for byte, and
// a missing entry yields an empty vector instead of dereferencing null.
std::vector<BYTE> Value(const CExifEntry* e) { return e ? e->EncodeIntel() : std::vector<BYTE>{}; }

// The block of kind 0 as a JPEG: the APP1 segment in front of the picture data
// of a fixture (everything behind that fixture's own APP1 segment).
// GCC 12 sees the vector grown by insert written past its storage: false warnings.
QR_GCC_IGNORE_VECTOR_GROWTH_BEGIN
std::vector<BYTE> JpegWithBlock(const std::vector<BYTE>& block, const char* pictureFrom = "exif_intel.jpg")
{
    // The fixture must start with SOI followed directly by its own APP1 marker, because bytes 4
    // and 5 are read as that segment's length.
    auto picture = qrtest::ReadBytes(qrtest::DataPath(pictureFrom));
    // The JPEG length field is big-endian and counts its own two bytes, so the segment ends 4
    // bytes past its length: a length of 0x0100 gives oldEnd 260.
    const size_t oldEnd = 4 + (size_t(picture[4]) << 8 | picture[5]);
    // The new length is the block plus its two length bytes, big-endian: a 1000-byte block writes
    // 0x03, 0xEA for 1002.
    std::vector<BYTE> j = {0xFF, 0xD8, 0xFF, 0xE1, BYTE((block.size() + 2) >> 8), BYTE(block.size() + 2)};
    j.insert(j.end(), block.begin(), block.end());
    // Only the fixture's data behind its old APP1 segment is kept, so the new block replaces that
    // segment rather than sitting beside it.
    j.insert(j.end(), picture.begin() + static_cast<ptrdiff_t>(oldEnd), picture.end());
    return j;
}
QR_GCC_IGNORE_END

struct Written {
    // Starts at -1 so a test can tell a refusal from a write that never reached WriteExif.
    short result = -1;
    DWORD size = 0;
    std::vector<BYTE> block;
};

// An empty thumbnail is passed as a null pointer with size 0. The width of 16 reappears as tag
// 40962 in the read-back checks.
Written Write(CExifFile& exif, int kind, const std::vector<BYTE>& thumbnail = {}, int width = 16, int height = 12)
{
    Written w;
    CMemFile out;
    w.result = exif.WriteExif(&out, w.size, thumbnail.empty() ? nullptr : thumbnail.data(),
                              DWORD(thumbnail.size()), width, height, 160, 120, kind, -1);
    // The block is the memory file's whole content, so a refused write leaves it empty.
    w.block = out.Data();
    return w;
}

// The source's block written for a JPEG, in front of a picture; empty when
// the writer refused it.
std::vector<BYTE> JpegCopy(CExifFile& source)
{
    const Written w = Write(source, 0);
    return w.result == 0 ? JpegWithBlock(w.block) : std::vector<BYTE>{};
}

std::vector<BYTE> Thumbnail(CExifFile& exif)
{
    int kind = 0;
    DWORD size = 0;
    // Only a thumbnail reported as kind 2 is read, through ReadJpegThumbnail, so any other kind or
    // a failed query yields an empty vector.
    if (exif.GetThumbnailInfo(kind, size) != 0 || kind != 2)
        return {};
    std::vector<BYTE> t(size);
    exif.ReadJpegThumbnail(t.data(), t.size());
    return t;
}

} // namespace

TEST(ExifWrite, MotorolaSourceReadsBackTheSameInIntelOrder)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    // Runs once per byte order of the same content, so both sources must come out identical in
    // Intel order.
    for (const char* name : {"exif_motorola.jpg", "exif_intel.jpg"}) {
        CMemFile src(qrtest::ReadBytes(qrtest::DataPath(name)));
        CExifFile source;
        ASSERT_EQ(source.Attach(&src, kExifJpeg), 0);
        const std::vector<BYTE> thumb = Thumbnail(source);
        ASSERT_FALSE(thumb.empty());
        // What the reader saw before writing (writing changes some tags on purpose).
        struct Want { WORD tag; WORD sub; std::vector<BYTE> value; };
        std::vector<Want> want;
        // Keeps only first-directory entries whose values the writer is expected to carry over
        // unchanged: every GPS entry and a handful of tags.
        for (const auto& e : source.GetEntries())
            if (e->m_directory == 0 && (e->m_subDirectory == kSubGps || e->m_tag == 271 || e->m_tag == 272 ||
                                        e->m_tag == 36867 || e->m_tag == 37510 || e->m_tag == 33434))
                want.push_back({e->m_tag, e->m_subDirectory, Value(e.get())});
        // Guards against a fixture that lost its GPS data, which would make the later loop check
        // almost nothing.
        ASSERT_GT(want.size(), 8u);

        Written w = Write(source, 0, thumb);
        ASSERT_EQ(w.result, 0);
        // The size reported through the out parameter must match the bytes actually written.
        EXPECT_EQ(w.size, w.block.size());
        // The block always starts with the Exif header and "II", whatever the source's byte order.
        ASSERT_EQ(std::string(w.block.begin(), w.block.begin() + 8), std::string("Exif\0\0II", 8));

        auto jpeg = JpegWithBlock(w.block);
        CMemFile again(jpeg);
        CExifFile back;
        ASSERT_EQ(back.Attach(&again, kExifJpeg), 0);
        EXPECT_FALSE(back.IsBigEndian());
        for (const Want& x : want)
            EXPECT_EQ(Value(back.FindEntry(x.tag, 0, x.sub)), x.value) << name << " tag " << x.tag;
        EXPECT_EQ(Thumbnail(back), thumb);
        // The width handed to WriteExif replaces the source's own image width.
        EXPECT_EQ(back.FindEntry(40962, 0, kSubExif)->GetLong(0), 16u);

        // The outside reader agrees, and finds nothing wrong with the file.
        qrtest::TempDir dir;
        auto path = dir / "out.jpg";
        qrtest::WriteBytes(path, jpeg);
        // An empty string means the validator found no errors.
        EXPECT_EQ(exiftest::ValidationErrors(path), "") << name;
        EXPECT_EQ(exiftest::Exiftool(path, "ExifByteOrder", true), "II");
        EXPECT_EQ(exiftest::Exiftool(path, "Make"), "Quiram Test");
        EXPECT_EQ(exiftest::Exiftool(path, "DateTimeOriginal"), "2024:05:06 07:08:09");
        EXPECT_EQ(exiftest::Exiftool(path, "GPSLatitude", true), "51.5");
        EXPECT_EQ(exiftest::Exiftool(path, "GPSLongitude", true), "-0.125");
        // UserComment is compared with what exiftool reads from the source, because the expected
        // text is not fixed here.
        EXPECT_EQ(exiftest::Exiftool(path, "UserComment"),
                  exiftest::Exiftool(qrtest::DataPath(name), "UserComment"));
        EXPECT_EQ(exiftest::Exiftool(path, "ThumbnailLength"), std::to_string(thumb.size()));
        EXPECT_EQ(exiftest::Exiftool(path, "ExifImageWidth"), "16");
        EXPECT_EQ(exiftest::Exiftool(path, "XResolution"), "300");
    }
}

TEST(ExifWrite, EdgeCases)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    struct Case {
        const char* name;
        std::vector<Tag> main;
        std::vector<Tag> exif;
        bool interopWritten;
        DWORD xResolution;
    };
    const Case cases[] = {
        {"0220 keeps interoperability", {{282, 5, {300, 1}}}, {{36864, 7, {}, "0220"}}, true, 300},
        {"0210 drops interoperability", {{282, 5, {0, 0}}}, {{36864, 7, {}, "0210"}}, false, 72},
        {"0000 becomes 0210 and drops it", {}, {{36864, 7, {}, "0000"}}, false, 72},
    };
    for (const Case& c : cases) {
        TiffBuilder b(true);
        auto main = c.main;
        // Each pointer is added with a placeholder value of 0, because a directory's offset is
        // only known once Dir returns it. SetField patches the real offsets in afterwards.
        main.push_back({34665, 4, {0}});
        main.push_back({40965, 4, {0}}); // misplaced pointer: never written from the main directory
        uint32_t mainDir = b.Dir(main);
        auto exif = c.exif;
        exif.push_back({40965, 4, {0}});
        uint32_t exifDir = b.Dir(exif);
        // The interoperability directory holds an index string with its NUL and a version, so its
        // presence after writing can be tested by tag 1.
        uint32_t interop = b.Dir({{1, 2, {}, std::string("R03\0", 4)}, {2, 7, {}, "0100"}});
        b.SetField(mainDir, 34665, exifDir);
        b.SetField(exifDir, 40965, interop);
        CMemFile mem(b.Tiff());
        CExifFile src;
        ASSERT_EQ(src.Attach(&mem, kExifTiff), 0) << c.name;
        Written w = Write(src, 0);
        ASSERT_EQ(w.result, 0) << c.name;
        auto jpeg = JpegWithBlock(w.block);
        CMemFile again(jpeg);
        CExifFile back;
        ASSERT_EQ(back.Attach(&again, kExifJpeg), 0) << c.name;
        // The Exif version decides the outcome: 0220 keeps the interoperability directory, while
        // 0210 and 0000 (which becomes 0210) drop it together with its pointer.
        EXPECT_EQ(back.FindEntry(1, 0, kSubInterop) != nullptr, c.interopWritten) << c.name;
        EXPECT_EQ(back.FindEntry(40965, 0, kSubExif) != nullptr, c.interopWritten) << c.name;
        EXPECT_EQ(back.FindEntry(40965, 0, kSubMain), nullptr) << c.name;
        DWORD n, d;
        int sign;
        // The first case's 300/1 resolution survives; a 0/0 value or a missing one is written as
        // 72/1.
        back.FindEntry(282, 0, kSubMain)->GetRational(n, d, sign, 0);
        EXPECT_EQ(n, c.xResolution) << c.name;
        EXPECT_EQ(d, 1u) << c.name;
        qrtest::TempDir dir;
        qrtest::WriteBytes(dir / "x.jpg", jpeg);
        EXPECT_EQ(exiftest::ValidationErrors(dir / "x.jpg"), "") << c.name;
    }
}

TEST(ExifWrite, NothingToWrite)
{
    CExifFile empty;
    Written w = Write(empty, 0);
    // An attached-to-nothing file has no entries to write, so the writer returns -1 and produces
    // no bytes.
    EXPECT_EQ(w.result, -1);
    EXPECT_EQ(w.size, 0u);
    EXPECT_TRUE(w.block.empty());
}

TEST(ExifWrite, TiffBlockIsAStructureOfItsOwn)
{
    CMemFile src(qrtest::ReadBytes(qrtest::DataPath("exif_motorola.tif")));
    CExifFile exif;
    ASSERT_EQ(exif.Attach(&src, kExifTiff), 0);
    const std::string make = exif.FindEntry(271, 0, kSubMain)->GetText();
    // Kind 1 asks for the TIFF form instead of the JPEG APP1 form.
    Written w = Write(exif, 1);
    ASSERT_EQ(w.result, 0);
    // An Intel-order structure, no thumbnail, which the reader reads whole:
    // the first directory without the picture's layout, its Exif directory
    // (without the interoperability pointer) and its GPS directory.
    ASSERT_GT(w.block.size(), 8u);
    // The header is Intel order even though the source is Motorola.
    EXPECT_EQ(std::string(w.block.begin(), w.block.begin() + 4), std::string("II*\0", 4));
    CMemFile written(w.block);
    CExifFile back;
    ASSERT_EQ(back.Attach(&written, kExifTiff), 0);
    EXPECT_EQ(back.FindEntry(271, 0, kSubMain)->GetText(), make);
    // None of the picture layout tags from the source's first directory may be written, since the
    // block carries no image of its own.
    for (WORD tag : {256, 257, 258, 259, 262, 273, 277, 278, 279})
        EXPECT_EQ(back.FindEntry(tag, 0, kSubMain), nullptr) << tag;
    EXPECT_EQ(back.FindEntry(40965, 0, kSubExif), nullptr);
    // Zero entries in directory 1 means no second directory, that is, no thumbnail.
    EXPECT_EQ(back.CountEntries(1, kSubAny), 0);
    const CExifEntry* comment = back.FindEntry(37510, 0, kSubExif);
    ASSERT_NE(comment, nullptr);
    // The comment keeps its 8-byte character code prefix, including the NULs, followed by the
    // text: 20 bytes in all.
    EXPECT_EQ(std::string(comment->m_value.begin(), comment->m_value.end()), std::string("ASCII\0\0\0Tiff comment", 20));
    const CExifEntry* ref = back.FindEntry(1, 0, kSubGps);
    ASSERT_NE(ref, nullptr);
    // The GPS reference byte must not be turned by the byte-order change.
    EXPECT_EQ(ref->GetByte(0), 'S');
    EXPECT_EQ(back.CountEntries(0, kSubGps), exif.CountEntries(0, kSubGps));
}

TEST(ExifWrite, MakerNoteIsRebuiltAtItsFixedPlace)
{
    // A camera-like maker note: version, settings array, a preview to drop.
    auto makeSource = [](size_t settingsCount, size_t noteSlack) {
        TiffBuilder b(true);
        uint32_t mainDir = b.Dir({{271, 2, {}, "Maker"}, {34665, 4, {0}}});
        std::vector<uint64_t> settings(settingsCount, 0);
        // The only nonzero setting; the quality reduction of 10 checked below is read from this
        // array.
        settings[5] = 4;
        // The note's bytes, Motorola order, offsets counted from the TIFF base.
        const uint32_t exifDirAt = static_cast<uint32_t>(b.Tiff().size() + (b.Tiff().size() & 1));
        // The Exif directory holds one entry, so the note's value starts after its count, one
        // 12-byte entry and the next-directory offset: 38 gives 56.
        const uint32_t noteAt = exifDirAt + 2 + 12 * 1 + 4;
        // Three 12-byte entries after a 2-byte count and before a 4-byte next offset: 42 bytes
        // before the settings values.
        std::vector<BYTE> note(2 + 12 * 3 + 4, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                note[at + i] = BYTE(v >> (24 - 8 * i));
        };
        note[1] = 3;
        // Entry 0 is tag 0, type 7, count 4, with its 4 bytes stored inline.
        note[2 + 1] = 0; note[2 + 3] = 7; put32(2 + 4, 4); note[2 + 8] = 'V'; note[2 + 9] = 'R'; note[2 + 10] = 'K'; note[2 + 11] = '0';
        // Entry 1 is a LONG array whose offset points just past the note's 42-byte directory,
        // where the values are appended below.
        note[14 + 1] = 1; note[14 + 3] = 4; put32(14 + 4, uint32_t(settingsCount)); put32(14 + 8, noteAt + uint32_t(note.size()));
        std::vector<BYTE> values;
        for (uint64_t s : settings)
            for (int i = 0; i < 4; ++i)
                values.push_back(BYTE(s >> (24 - 8 * i)));
        // Entry 2, tag 129, is the part the writer is expected to drop.
        note[26 + 0] = 0; note[26 + 1] = 129; note[26 + 3] = 7; put32(26 + 4, 4); note[26 + 8] = 0xFF;
        note.insert(note.end(), values.begin(), values.end());
        note.resize(note.size() + noteSlack, 0);
        uint32_t exifDir = b.Dir({{37500, 7, {}, std::string(note.begin(), note.end())}});
        // Confirms the Dir placement matches the assumed offset, without which noteAt and the
        // settings offset would be wrong.
        EXPECT_EQ(exifDir, exifDirAt);
        b.SetField(mainDir, 34665, exifDir);
        return b.Tiff();
    };

    struct Case { const char* name; size_t slack; int32_t fixed; bool rebuilt; bool atFixed; };
    const Case cases[] = {
        {"rebuilt at its fixed offset", 0, 1148, true, true},
        {"fixed offset behind written data is ignored", 0, 8, true, false},
        {"no fixed offset", 0, 0, true, false},
    };
    for (const Case& c : cases) {
        CMemFile mem(makeSource(7, c.slack));
        CExifFile src;
        ASSERT_EQ(src.Attach(&mem, kExifTiff), 0);
        ASSERT_EQ(src.GetQualityReduction(), 10) << c.name;
        CExifEntry* note = src.FindEntry(37500, 0, kSubExif);
        // Sets by hand the offset the writer should try to keep the note's value at.
        note->m_fixedValueOffset = c.fixed;
        Written w = Write(src, 0);
        ASSERT_EQ(w.result, 0) << c.name;
        auto jpeg = JpegWithBlock(w.block);
        CMemFile again(jpeg);
        CExifFile back;
        ASSERT_EQ(back.Attach(&again, kExifJpeg), 0) << c.name;
        const CExifEntry* version = back.FindEntry(0, 0, kSubMaker);
        ASSERT_NE(version, nullptr) << c.name;
        EXPECT_EQ(std::string(version->m_value.begin(), version->m_value.end()), "vrk0") << c.name;
        // The tag 129 entry must be gone from the rebuilt note.
        EXPECT_EQ(back.FindEntry(129, 0, kSubMaker), nullptr) << c.name;
        EXPECT_EQ(back.GetQualityReduction(), 10) << c.name;
        // Where the note's value landed, base-relative.
        const CExifEntry* backNote = back.FindEntry(37500, 0, kSubExif);
        // An entry's value-or-offset field sits 8 bytes into its 12-byte record, after the tag,
        // type and count.
        const int64_t field = backNote->m_fileOffset + 8;
        // Read little-endian because the written block is in Intel order.
        const uint32_t at = jpeg[field] | jpeg[field + 1] << 8 | jpeg[field + 2] << 16 | uint32_t(jpeg[field + 3]) << 24;
        // Only 1148 lies beyond the data written before the note, so it is kept; 8 would overlap
        // data already written and is dropped, and 0 means there is no fixed place.
        EXPECT_EQ(at == 1148u, c.atFixed) << c.name;
        // Whatever follows the note comes behind it.
        for (const auto& e : back.GetEntries())
            if (e->m_directory == 0 && e->m_subDirectory == kSubExif && e->GetDataSize() > 4 && e.get() != backNote) {
                const int64_t f = e->m_fileOffset + 8;
                const uint32_t v = jpeg[f] | jpeg[f + 1] << 8 | jpeg[f + 2] << 16 | uint32_t(jpeg[f + 3]) << 24;
                // No other stored value may overlap the note's range [at, at + size).
                EXPECT_TRUE(v < at || v >= at + backNote->GetDataSize()) << c.name << " tag " << e->m_tag;
            }
    }
}

TEST(ExifWrite, OversizedThumbnailIsDroppedNotTheJpeg)
{
    CMemFile src(qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg")));
    CExifFile exif;
    ASSERT_EQ(exif.Attach(&src, kExifJpeg), 0);
    // 65000 bytes with a JPEG start marker, too large for one APP1 segment beside the other data.
    std::vector<BYTE> thumb(65000, 0x11);
    thumb[0] = 0xFF;
    thumb[1] = 0xD8;
    Written w = Write(exif, 0, thumb);
    ASSERT_EQ(w.result, 0);
    // The thumbnail is dropped instead of the whole block, keeping the block within one segment.
    EXPECT_LE(w.block.size(), CExifFile::kMaxApp1Content);
    auto jpeg = JpegWithBlock(w.block);
    CMemFile again(jpeg);
    CExifFile back;
    ASSERT_EQ(back.Attach(&again, kExifJpeg), 0);
    // No second directory means no thumbnail was written, while the first directory's data
    // remains.
    EXPECT_EQ(back.CountEntries(1, kSubMain), 0);
    EXPECT_NE(back.FindEntry(271, 0, kSubMain), nullptr);
}

TEST(ExifWrite, OldExifVersionLosesInteroperabilityInExiftoolToo)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    CMemFile src(qrtest::ReadBytes(qrtest::DataPath("exif_version_0210.jpg")));
    CExifFile exif;
    ASSERT_EQ(exif.Attach(&src, kExifJpeg), 0);
    ASSERT_NE(exif.FindEntry(1, 0, kSubInterop), nullptr);
    Written w = Write(exif, 0, Thumbnail(exif));
    ASSERT_EQ(w.result, 0);
    qrtest::TempDir dir;
    qrtest::WriteBytes(dir / "o.jpg", JpegWithBlock(w.block));
    EXPECT_EQ(exiftest::ValidationErrors(dir / "o.jpg"), "");
    // An empty InteropIndex shows the interoperability directory was dropped for the older
    // version.
    EXPECT_EQ(exiftest::Exiftool(dir / "o.jpg", "InteropIndex"), "");
    EXPECT_EQ(exiftest::Exiftool(dir / "o.jpg", "ExifVersion"), "0210");
    EXPECT_EQ(exiftest::Exiftool(dir / "o.jpg", "Model"), "QT-1");
}

TEST(ExifWrite, ExifVersionCoversTheTagsWritten)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    struct Case {
        const char* name;
        std::vector<Tag> exif;
        const char* version;
    };
    const Case cases[] = {
        {"no version: the oldest written", {{33434, 5, {1, 125}}}, "0210"},
        {"no version, a 2.2 tag", {{33434, 5, {1, 125}}, {0xA402, 3, {0}}}, "0220"},
        {"0210 with a 2.3 tag", {{36864, 7, {}, "0210"}, {0xA434, 2, {}, "Lens"}}, "0230"},
        {"0221 kept", {{33434, 5, {1, 125}}, {36864, 7, {}, "0221"}, {0xA402, 3, {0}}}, "0221"},
        {"as text", {{36864, 2, {}, std::string("0220\0", 5)}}, "0220"},
        {"no digits", {{36864, 7, {}, "abcd"}, {0xA402, 3, {0}}}, "0220"},
    };
    for (const Case& c : cases) {
        // False builds in Motorola order, unlike the Intel-order sources of the other tables.
        TiffBuilder b(false);
        uint32_t mainDir = b.Dir({{271, 2, {}, std::string("Maker\0", 6)}, {34665, 4, {0}}});
        b.SetField(mainDir, 34665, b.Dir(c.exif));
        CMemFile mem(b.Tiff());
        CExifFile src;
        ASSERT_EQ(src.Attach(&mem, kExifTiff), 0) << c.name;
        Written w = Write(src, 0);
        ASSERT_EQ(w.result, 0) << c.name;
        qrtest::TempDir dir;
        qrtest::WriteBytes(dir / "v.jpg", JpegWithBlock(w.block));
        // The version, then what a validator says: no tag needs a newer one.
        const std::string out =
            qrtest::ExifTool({"-s3", "-a", "-ExifVersion", "-validate", "-warning", (dir / "v.jpg").string()}).out;
        // Four digits and a newline: the first five characters.
        EXPECT_EQ(out.substr(0, 5), std::string(c.version) + "\n") << c.name;
        // The validator's warnings contain "requires" when a tag needs a newer version than the
        // one written.
        EXPECT_EQ(out.find("requires"), std::string::npos) << c.name << ": " << out;
    }
}

TEST(ExifWrite, EntriesOfUnknownTypesAreNotWrittenBack)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    TiffBuilder b(true);
    // Types 0 and 99 lie outside the ones the writer copies; all three entries are read, as the
    // check on 702 shows.
    uint32_t mainDir = b.Dir({{271, 2, {}, std::string("Maker\0", 6)},
                              {700, 0, {}, "abcd", 4},
                              {701, 13, {}, "abcd", 1},
                              {702, 99, {}, "abcd", 1},
                              {34665, 4, {0}}});
    // The Exif directory holds a fourth such entry next to a known one, so the check covers both
    // directories.
    b.SetField(mainDir, 34665, b.Dir({{33434, 5, {1, 125}}, {703, 14, {}, "ab", 2}}));
    CMemFile mem(b.Tiff());
    CExifFile src;
    ASSERT_EQ(src.Attach(&mem, kExifTiff), 0);
    ASSERT_NE(src.FindEntry(702, 0, kSubMain), nullptr);
    const auto jpeg = JpegCopy(src);
    ASSERT_FALSE(jpeg.empty());
    CMemFile again(jpeg);
    CExifFile back;
    ASSERT_EQ(back.Attach(&again, kExifJpeg), 0);
    for (WORD tag : {700, 701, 702, 703})
        EXPECT_EQ(back.FindEntry(tag, 0, 0), nullptr) << tag;
    EXPECT_NE(back.FindEntry(33434, 0, kSubExif), nullptr);
    qrtest::TempDir dir;
    qrtest::WriteBytes(dir / "t.jpg", jpeg);
    const std::string check = qrtest::ExifTool({"-validate", "-warning", "-a", "-s", (dir / "t.jpg").string()}).out;
    // The validator must report no format warning for the copy.
    EXPECT_EQ(QString::fromStdString(check).indexOf("format", 0, Qt::CaseInsensitive), -1) << check;
}

// Photoshop (IPTC-NAA) and others (0x8568) write an IPTC block as LONGs,
// but its bytes are a stream: a copy in the other byte order keeps them as
// they stand.
TEST(ExifWrite, IptcWrittenAsLongsKeepsItsBytesInTheOtherOrder)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    // ApplicationRecordVersion 2, then ObjectName "Test".
    const std::vector<BYTE> iptc = {0x1c, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02,
                                    0x1c, 0x02, 0x05, 0x00, 0x04, 'T', 'e', 's', 't'};
    for (const WORD tag : {WORD(33723), WORD(0x8568)}) {
        TiffBuilder b(true);
        const uint32_t mainDir =
            b.Dir({{271, 2, {}, std::string("Maker\0", 6)}, {tag, 4, {0}, {}, 4}, {34665, 4, {0}}});
        b.SetField(mainDir, tag, b.Blob(iptc));
        b.SetField(mainDir, 34665, b.Dir({{33434, 5, {1, 125}}}));
        CMemFile mem(b.Tiff());
        CExifFile src;
        ASSERT_EQ(src.Attach(&mem, kExifTiff), 0);
        const auto jpeg = JpegCopy(src);
        ASSERT_FALSE(jpeg.empty());
        CMemFile again(jpeg);
        CExifFile back;
        ASSERT_EQ(back.Attach(&again, kExifJpeg), 0);
        ASSERT_FALSE(back.IsBigEndian());
        const CExifEntry* copied = back.FindEntry(tag, 0, kSubMain);
        ASSERT_NE(copied, nullptr) << tag;
        // The bytes are compared unchanged, not swapped in 4-byte groups, though the copy is in
        // Intel order and the source in Motorola.
        EXPECT_EQ(copied->m_value, iptc) << tag;
        qrtest::TempDir dir;
        qrtest::WriteBytes(dir / "i.jpg", jpeg);
        EXPECT_EQ(exiftest::Exiftool(dir / "i.jpg", "ObjectName"), "Test") << tag;
    }
}

// A TIFF from an editor holds its layers in a value no JPEG segment can
// hold: a JPEG copy keeps the rest of the camera's data without it.
TEST(ExifWrite, AValueNoSegmentHoldsGoesAndTheRestStays)
{
    TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{271, 2, {}, std::string("Maker\0", 6)},
                                    {274, 3, {6}},
                                    {37724, 7, {}, std::string(70000, 'L')},
                                    {34665, 4, {0}}});
    b.SetField(mainDir, 34665, b.Dir({{33434, 5, {1, 125}}, {36867, 2, {}, std::string("2024:05:06 07:08:09\0", 20)}}));
    CMemFile mem(b.Tiff());
    CExifFile src;
    ASSERT_EQ(src.Attach(&mem, kExifTiff), 0);
    ASSERT_NE(src.FindEntry(37724, 0, kSubMain), nullptr);
    const auto jpeg = JpegCopy(src);
    ASSERT_FALSE(jpeg.empty());
    // The dropped value is not a maker note, so the maker note flag must stay clear.
    EXPECT_FALSE(src.MakerNoteLeftOut());
    CMemFile again(jpeg);
    CExifFile back;
    ASSERT_EQ(back.Attach(&again, kExifJpeg), 0);
    EXPECT_EQ(back.FindEntry(37724, 0, kSubMain), nullptr);
    ASSERT_NE(back.FindEntry(274, 0, kSubMain), nullptr);
    // The value 6 set on tag 274 must survive next to the dropped entry.
    EXPECT_EQ(back.FindEntry(274, 0, kSubMain)->GetShort(0), 6);
    EXPECT_NE(back.FindEntry(36867, 0, kSubExif), nullptr);
}

// A damaged source holds its records out of order: the copy's go in the
// order of their tags, a tag told twice behind its first.
TEST(ExifWrite, RecordsGoInTheOrderOfTheirTags)
{
    TiffBuilder b(false);
    // Tags out of order, with 274 given twice.
    const uint32_t mainDir = b.Dir({{305, 2, {}, std::string("Editor\0", 7)},
                                    {274, 3, {6}},
                                    {271, 2, {}, std::string("Maker\0", 6)},
                                    {34665, 4, {0}},
                                    {274, 3, {3}}});
    b.SetField(mainDir, 34665, b.Dir({{37510, 7, {}, std::string(12, 'c')}, {33434, 5, {1, 125}}}));
    CMemFile mem(b.Tiff());
    CExifFile src;
    ASSERT_EQ(src.Attach(&mem, kExifTiff), 0);
    const auto jpeg = JpegCopy(src);
    ASSERT_FALSE(jpeg.empty());
    const auto segment = FindExifSegment(jpeg);
    ASSERT_TRUE(segment);
    // Offsets inside the block are relative to the TIFF header, so reading starts at the segment's
    // base.
    const ByteReader r(std::span<const BYTE>(jpeg).subspan(segment->Base()));
    auto tags = [&](uint32_t dir) {
        std::vector<WORD> t;
        // Reads the entry count at dir, then the tag at the start of each 12-byte entry. An
        // unreadable count gives an empty list.
        for (uint32_t i = 0; i < r.U16At(dir).value_or(0); ++i)
            t.push_back(*r.U16At(dir + 2 + 12 * i));
        return t;
    };
    // Offset 4 of the TIFF header holds the first directory's offset.
    const std::vector<WORD> main = tags(*r.U32At(4));
    EXPECT_TRUE(std::is_sorted(main.begin(), main.end()));
    CMemFile again(jpeg);
    CExifFile back;
    ASSERT_EQ(back.Attach(&again, kExifJpeg), 0);
    // The duplicate goes behind its first, so the first value, 6, is the one found.
    EXPECT_EQ(back.FindEntry(274, 0, kSubMain)->GetShort(0), 6);
    // The Exif directory's offset is taken from the pointer entry of the copy.
    const std::vector<WORD> exif = tags(back.FindEntry(34665, 0, kSubMain)->GetLong(0));
    EXPECT_GT(exif.size(), 2u); // with what a copy settles (its version, its size)
    EXPECT_TRUE(std::is_sorted(exif.begin(), exif.end()));
}

// A thumbnail the segment has no room for beside the camera's data is asked
// smaller, one step at a time, until one fits; without a smaller one the
// block goes without it and says so.
TEST(ExifWrite, AThumbnailWithoutRoomIsMadeSmallerUntilItFits)
{
    const std::vector<BYTE> source = qrtest::ReadBytes(qrtest::DataPath("camera_nikon_d70s.jpg"));
    auto jpegOf = [](size_t bytes, BYTE fill) {
        std::vector<BYTE> t(bytes, fill);
        // Each fake thumbnail starts with SOI and ends with EOI, so it is treated as a JPEG.
        t[0] = 0xFF, t[1] = 0xD8, t[bytes - 2] = 0xFF, t[bytes - 1] = 0xD9;
        return t;
    };
    // 64000 bytes, too large beside the camera's data in one segment.
    const std::vector<BYTE> tooLarge = jpegOf(64000, 1);
    const std::vector<std::vector<BYTE>> smaller = {jpegOf(63000, 2), jpegOf(3000, 3), jpegOf(2000, 4)};
    struct Row {
        bool offered;
        size_t steps;   // smaller ones asked for
        size_t written; // the thumbnail's bytes in the block
    } rows[] = {{true, 2, 3000}, {false, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offered);
        CMemFile in(source);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&in, kExifJpeg), 0);
        size_t asked = 0;
        const CExifFile::SmallerThumbnail offer = [&](int step) {
            ++asked;
            // Steps count from 1, and an empty answer is given once the list runs out.
            return size_t(step) <= smaller.size() ? smaller[size_t(step) - 1] : std::vector<BYTE>{};
        };
        CMemFile out;
        DWORD size = 0;
        ASSERT_EQ(exif.WriteExif(&out, size, tooLarge.data(), DWORD(tooLarge.size()), 16, 12, 160, 120, 0, -1,
                                 r.offered ? offer : CExifFile::SmallerThumbnail{}),
                  0);
        EXPECT_EQ(asked, r.steps);
        // The flag is set only when the block went without any thumbnail.
        EXPECT_EQ(exif.ThumbnailLeftOut(), r.written == 0);
        EXPECT_FALSE(exif.MakerNoteLeftOut());
        CMemFile written(JpegWithBlock(out.Data()));
        CExifFile back;
        ASSERT_EQ(back.Attach(&written, kExifJpeg), 0);
        EXPECT_EQ(Thumbnail(back), r.written ? smaller[1] : std::vector<BYTE>{});
        // The maker note stays whether the thumbnail was shrunk or dropped.
        EXPECT_NE(back.FindEntry(kTagMakerNote, 0, kSubExif), nullptr);
    }
}

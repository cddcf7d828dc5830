/*
 * Tests the reading side of CExifFile against fixture files and against TIFF and JPEG bytes built
 * in memory, including damaged and hostile layouts. Each test wraps bytes in a CMemFile or CFile
 * and calls Attach with a container kind. It then checks the returned code, entry counts and
 * values per sub-directory, thumbnails, colour profiles and how many bytes were read. The exiftest
 * builders lay out directories and blobs, and SetField, SetNext and SetFirst patch offsets once
 * the targets exist. SetMaxTiffBytes changes a static limit, so the test that uses it restores it
 * before returning.
 */
#include "imaging/exif_file.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "tests/imaging/exif_test_util.h"

#include <gtest/gtest.h>

using exiftest::Tag;
using exiftest::TiffBuilder;

namespace {

std::string Text(const CExifEntry* e)
{
    if (!e)
        return "<none>";
    std::string s(e->m_value.begin(), e->m_value.end());
    return s.substr(0, s.find('\0'));
}

// A TIFF with a main directory holding an Exif pointer and the given Exif entries.
std::vector<BYTE> WithExif(bool big, const std::vector<Tag>& exif, std::vector<Tag> main = {})
{
    // The Exif pointer is added with a placeholder 0 because the Exif directory's offset is only
    // known once Dir has laid it out; SetField then patches it. main is taken by value, so the
    // push_back never touches the caller's vector.
    TiffBuilder b(big);
    main.push_back({34665, 4, {0}});
    uint32_t mainDir = b.Dir(main);
    uint32_t exifDir = b.Dir(exif);
    b.SetField(mainDir, 34665, exifDir);
    return b.Tiff();
}

} // namespace

// Each case lists the Attach result and the entry count expected; an entry count of -1 skips the
// count check. Every case, failing ones included, also expects the stream to be back at position 0
// afterwards.
TEST(ExifRead, FilesAndTheirResults)
{
    TiffBuilder loop(false);
    // A single directory whose next pointer names itself: the reader must notice the revisit, and
    // the case below expects exactly its one entry.
    uint32_t d0 = loop.Dir({{271, 2, {}, "Make"}});
    loop.SetNext(d0, d0); // the chain points back at itself

    TiffBuilder manyCount(true);
    // The builder is big-endian, so the entry count's high byte comes first at the directory
    // offset; 0xFFFF claims 65535 twelve-byte entries, about 786 KB, in a file of a few dozen
    // bytes.
    uint32_t huge = manyCount.Dir({{271, 2, {}, "Make"}});
    std::vector<BYTE> hugeCount = manyCount.Tiff();
    hugeCount[huge] = 0xFF; // 65535 entries claimed in a few bytes
    hugeCount[huge + 1] = 0xFF;

    TiffBuilder badValue(false);
    // The Make string is longer than four bytes, so its field holds an offset, which SetField then
    // points far past the end. Of the four entries in the two directories, the case expects three:
    // only the broken one is dropped.
    uint32_t bv = badValue.Dir({{271, 2, {}, "Make of camera"}, {272, 2, {}, "Md"}, {34665, 4, {0}}});
    uint32_t bvExif = badValue.Dir({{36864, 7, {}, "0220"}});
    badValue.SetField(bv, 34665, bvExif);
    badValue.SetField(bv, 271, 0x7FFFFFF0); // value far past the end

    // A fixed header is placed in front of a big-endian TIFF whose Exif directory holds one entry.
    // The raw case expects two entries: the Exif pointer and that entry. badRaw differs only in
    // its fourth byte.
    std::vector<BYTE> raw = {0, 'T', 'K', 'Q', 0, 0, 0, 0, 'B', 'L', 'K', '1', 0, 0, 0, 2, 9, 9, 0, 'T', 'T', 'W', 0, 0, 0, 0};
    std::vector<BYTE> rawTiff = WithExif(true, {{36864, 7, {}, "0221"}});
    raw.insert(raw.end(), rawTiff.begin(), rawTiff.end());
    std::vector<BYTE> badRaw = raw;
    badRaw[3] = 'X';

    // Exif behind any application segments and comments is read (JFIF, a
    // profile, Photoshop and XMP blocks); behind tables or a frame it is not.
    using exiftest::JfifSegment;
    using exiftest::Segment;
    using exiftest::WithLeadingSegments;
    const std::vector<BYTE> intel = qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg"));
    // Segments with embedded NULs are built from a pointer and an explicit length; a std::string
    // made from the literal alone would stop at the first NUL and lose the rest.
    const std::vector<BYTE> jfxx = Segment(0xE0, std::string("JFXX\0\x13", 6));
    const std::vector<BYTE> notJfif = Segment(0xE0, std::string("AVI1\0\0\0\0", 8));
    const std::vector<BYTE> xmp = Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    const std::vector<BYTE> comment = Segment(0xFE, "made by hand");
    const std::vector<BYTE> icc = exiftest::IccSegment(1, 1, std::vector<BYTE>(128, 7));
    const std::vector<BYTE> photoshop = Segment(0xED, std::string("Photoshop 3.0\08BIM\x04\x04\0\0\0\0\0\0", 26));
    // Marker 0xDB starts a quantization table, so the case using it expects the Exif segment
    // behind it not to be found.
    const std::vector<BYTE> table = Segment(0xDB, std::string(65, '\1'));
    // Counted once in its own scope, so the leading-segment cases can require the same count as
    // the unshifted fixture; mem and exif are destroyed before the cases start.
    int intelEntries = 0;
    {
        CMemFile mem(intel);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&mem, kExifJpeg), 0);
        intelEntries = static_cast<int>(exif.GetEntries().size());
    }

    // kind chooses the container parser passed to Attach, result is Attach's expected return, and
    // entries is the expected total across all directories.
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int kind;
        short result;
        int entries;
    };
    const Case cases[] = {
        {"jfif first", qrtest::ReadBytes(qrtest::DataPath("exif_jfif_first.jpg")), kExifJpeg, 0, -1},
        {"jfif and jfxx first", WithLeadingSegments(intel, {JfifSegment(), jfxx}), kExifJpeg, 0, intelEntries},
        {"another app0 first", WithLeadingSegments(intel, {notJfif}), kExifJpeg, 0, intelEntries},
        {"jfif then a comment first", WithLeadingSegments(intel, {JfifSegment(), comment}), kExifJpeg, 0, intelEntries},
        {"xmp first", WithLeadingSegments(intel, {xmp}), kExifJpeg, 0, intelEntries},
        {"profile, photoshop and xmp first", WithLeadingSegments(intel, {icc, photoshop, xmp}), kExifJpeg, 0,
         intelEntries},
        {"fill bytes between", WithLeadingSegments(intel, {JfifSegment(), {0xFF, 0xFF}, xmp}), kExifJpeg, 0,
         intelEntries},
        {"a table first", WithLeadingSegments(intel, {JfifSegment(), table}), kExifJpeg, -1, 0},
        {"jfif cut short", WithLeadingSegments({0xFF, 0xD8}, {JfifSegment()}), kExifJpeg, -1, 0},
        // The main directory alone is the picture's Exif data (phones and editors write it so).
        {"tiff without exif reads its main directory", qrtest::ReadBytes(qrtest::DataPath("exif_none.tif")), kExifTiff, 0, 9},
        {"intel jpeg", qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg")), kExifJpeg, 0, -1},
        {"looping chain stops", loop.Tiff(), kExifTiff, 0, 1},
        {"count past the end", hugeCount, kExifTiff, -1, 1},
        {"value past the end dropped", badValue.Tiff(), kExifTiff, 0, 3},
        {"raw format", raw, kExifRaw, 0, 2},
        {"raw with wrong magic", badRaw, kExifRaw, -1, 0},
        {"unsupported kind", raw, kExifUnsupported, -1, 0},
        {"empty", {}, kExifJpeg, -1, 0},
        {"truncated header", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}, kExifJpeg, -1, 0},
        {"app1 too short for a tiff", {0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0}, kExifJpeg, -1, 0},
    };
    // A fresh CMemFile and CExifFile per case, so no case sees state left by the one before.
    for (const Case& c : cases) {
        CMemFile mem(c.bytes);
        CExifFile exif;
        EXPECT_EQ(exif.Attach(&mem, c.kind), c.result) << c.name;
        const int n = static_cast<int>(exif.GetEntries().size());
        if (c.entries >= 0) {
            EXPECT_EQ(n, c.entries) << c.name;
        }
        EXPECT_EQ(mem.GetPosition(), 0u) << c.name;
    }
}

TEST(ExifRead, MotorolaAndIntelFixturesReadAlike)
{
    // Both fixtures carry the same tags in opposite byte orders, so each check must give the same
    // value for both.
    for (const char* name : {"exif_intel.jpg", "exif_motorola.jpg"}) {
        auto bytes = qrtest::ReadBytes(qrtest::DataPath(name));
        CMemFile mem(bytes);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&mem, kExifJpeg), 0) << name;
        // True only for the Motorola file.
        EXPECT_EQ(exif.IsBigEndian(), std::string(name) == "exif_motorola.jpg");
        EXPECT_EQ(Text(exif.FindEntry(271, 0, kSubMain)), "Quiram Test");
        EXPECT_EQ(Text(exif.FindEntry(36867, 0, kSubExif)), "2024:05:06 07:08:09");
        // The 19-character date plus its terminating NUL gives the stored count of 20.
        EXPECT_EQ(exif.FindEntry(36867, 0, kSubExif)->m_count, 20u);
        DWORD n, d;
        int sign;
        // GetRational fills numerator, denominator and sign for value index 0. The integer
        // quotient is checked, so 300/1 and 600/2 would both pass.
        exif.FindEntry(282, 0, kSubMain)->GetRational(n, d, sign, 0);
        EXPECT_EQ(n / d, 300u);
        exif.FindEntry(2, 0, kSubGps)->GetRational(n, d, sign, 0); // latitude degrees
        EXPECT_EQ(n / d, 51u);
        EXPECT_EQ(Text(exif.FindEntry(1, 0, kSubInterop)), "R98");
        EXPECT_EQ(exif.FindEntry(37384, 0, kSubExif)->GetShort(0), 1); // daylight
        int kind = -1;
        DWORD size = 0;
        // Kind 2 is the JPEG thumbnail kind, the same code the thumbnail directory cases expect
        // for compression 6. size is then used to size the buffer.
        EXPECT_EQ(exif.GetThumbnailInfo(kind, size), 0);
        EXPECT_EQ(kind, 2);
        std::vector<BYTE> thumb(size);
        ASSERT_EQ(exif.ReadJpegThumbnail(thumb.data(), thumb.size()), 0);
        EXPECT_EQ(thumb[0], 0xFF);
        EXPECT_EQ(thumb[1], 0xD8);
        // A buffer one byte shorter than the reported size is refused rather than filled partly.
        EXPECT_EQ(exif.ReadJpegThumbnail(thumb.data(), thumb.size() - 1), -1); // buffer too small
    }
}

TEST(ExifRead, UserCommentsOfBothOrders)
{
    CMemFile intel(qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg")));
    CExifFile a;
    ASSERT_EQ(a.Attach(&intel, kExifJpeg), 0);
    int code = -1;
    // GetUserComment reports the comment's character code through code; 0 is expected for this
    // plain text comment.
    EXPECT_EQ(a.FindEntry(37510, 0, kSubExif)->GetUserComment(code), "Hello from the camera");
    EXPECT_EQ(code, 0);

    // A UNICODE comment of a Motorola file is held as Intel-order units.
    CMemFile motorola(qrtest::ReadBytes(qrtest::DataPath("exif_motorola.jpg")));
    CExifFile b;
    ASSERT_EQ(b.Attach(&motorola, kExifJpeg), 0);
    auto text = b.FindEntry(37510, 0, kSubExif)->GetUserComment(code);
    // Code 2 marks the UNICODE form. The first unit is 'G' followed by a zero byte, low byte
    // first, even though the file itself is big-endian.
    EXPECT_EQ(code, 2);
    ASSERT_TRUE(text && text->size() >= 2);
    EXPECT_EQ((*text)[0], 'G');
    EXPECT_EQ((*text)[1], '\0');
}

TEST(ExifRead, TextEntriesKeepTheCountStored)
{
    // A count is read as the file gives it: a date without its NUL is 19
    // characters, not a made-up 20, and an entry of no values has no value.
    const std::string date = "2001:02:03 04:05:06";
    struct Case { const char* name; Tag tag; std::string expect; DWORD count; };
    // Type 2 values of up to four bytes sit inside the entry, and longer ones at an offset. The
    // 32-byte case is the 19-character date plus 13 NULs. The count-0 case passes its count
    // explicitly, and both the count and GetDataSize must be 0.
    const Case cases[] = {
        {"date without its NUL", {36867, 2, {}, date}, date, 19},
        {"date with its NUL", {36867, 2, {}, date + std::string(1, '\0')}, date, 20},
        {"count 32 at an offset", {36867, 2, {}, date + std::string(13, '\0')}, date, 32},
        {"inline count 3 stays inline", {36867, 2, {}, std::string("ab\0", 3)}, "ab", 3},
        {"count 0", {36867, 2, {}, "", 0}, "", 0},
    };
    for (const Case& c : cases) {
        auto bytes = WithExif(true, {c.tag});
        CMemFile mem(bytes);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&mem, kExifTiff), 0) << c.name;
        const CExifEntry* e = exif.FindEntry(36867, 0, kSubExif);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->m_count, c.count) << c.name;
        // With one-byte ASCII units, GetDataSize equals the count in every case.
        EXPECT_EQ(e->GetDataSize(), c.count) << c.name;
        EXPECT_EQ(Text(e), c.expect) << c.name;
    }
}

namespace {

// A Motorola-order file whose maker note has the given version and settings.
std::vector<BYTE> WithMakerNote(const std::string& version, uint32_t quality, bool withPreview)
{
    // The maker note is written by hand because its offsets must be absolute from the TIFF base,
    // which the builder cannot know for bytes nested inside another value.
    TiffBuilder b(true);
    uint32_t mainDir = b.Dir({{271, 2, {}, "Make"}, {34665, 4, {0}}});
    // The maker note: its own directory, offsets from the TIFF base.
    TiffBuilder note(true);
    // Tag 1 holds seven LONGs with the quality setting at index 5; tag 128 adds an out-of-line
    // preview blob when asked for.
    std::vector<Tag> tags = {{0, 7, {}, version}, {1, 4, {0, 0, 0, 0, 0, quality, 0}}};
    if (withPreview)
        tags.push_back({128, 7, {}, std::string("\x00\xD8\xFF\xD9", 4)});
    // Build the note where it will stand: behind the Exif directory.
    const uint32_t exifDirAt = static_cast<uint32_t>(b.Tiff().size());
    const uint32_t exifDirSize = 2 + 12 * 2 + 4;
    uint32_t noteAt = exifDirAt + exifDirSize;
    std::vector<BYTE> noteBytes;
    {
        const size_t k = tags.size();
        // Each note starts with a two-byte count, then twelve bytes per entry and a four-byte next
        // pointer. Only the count's low byte is set, which holds for fewer than 256 tags.
        noteBytes.assign(2 + 12 * k + 4, 0);
        noteBytes[1] = uint8_t(k);
        for (size_t i = 0; i < k; ++i) {
            std::vector<BYTE> v = note.Encode(tags[i]);
            BYTE* r = &noteBytes[2 + 12 * i];
            r[0] = uint8_t(tags[i].tag >> 8); r[1] = uint8_t(tags[i].tag);
            r[2] = 0; r[3] = uint8_t(tags[i].type);
            // The count is the encoded byte length divided by the unit size of the type, so seven
            // LONGs give 28 / 4 = 7.
            uint32_t count = uint32_t(v.size() / exiftest::Unit(tags[i].type));
            r[4] = uint8_t(count >> 24); r[5] = uint8_t(count >> 16); r[6] = uint8_t(count >> 8); r[7] = uint8_t(count);
            // Values of up to four bytes go in the entry itself. Longer ones are appended and
            // addressed absolutely. With two tags, the 28-byte tag 1 lands at noteAt + 30, right
            // after the 30-byte header.
            if (v.size() <= 4) {
                std::copy(v.begin(), v.end(), r + 8);
            } else {
                uint32_t at = noteAt + uint32_t(noteBytes.size());
                r[8] = uint8_t(at >> 24); r[9] = uint8_t(at >> 16); r[10] = uint8_t(at >> 8); r[11] = uint8_t(at);
                noteBytes.insert(noteBytes.end(), v.begin(), v.end());
            }
        }
    }
    uint32_t exifDir = b.Dir({{36864, 7, {}, "0220"}, {37500, 7, {}, std::string(noteBytes.begin(), noteBytes.end())}});
    EXPECT_EQ(exifDir, exifDirAt);
    b.SetField(mainDir, 34665, exifDir);
    return b.Tiff();
}

} // namespace

TEST(ExifRead, MakerNoteQuality)
{
    struct Case { std::string version; uint32_t setting; int reduction; };
    // The settings map to the reductions expected here; the lower-case version must be accepted
    // too. Each case also checks that a maker sub-directory exists exactly when the version is
    // recognised.
    const Case cases[] = {
        {"VRK0", 2, 2}, {"VRK0", 3, 5}, {"VRK0", 4, 10}, {"VRK0", 5, 1}, {"VRK0", 9, 20}, {"vrk0", 4, 10},
        {"ABCD", 4, 20}, // not a maker note this program knows: no maker directory
    };
    for (const Case& c : cases) {
        auto bytes = WithMakerNote(c.version, c.setting, false);
        CMemFile mem(bytes);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&mem, kExifTiff), 0);
        EXPECT_EQ(exif.GetQualityReduction(), c.reduction) << c.version << " " << c.setting;
        EXPECT_EQ(exif.FindEntry(0, 0, kSubMaker) != nullptr, c.version != "ABCD");
    }
    // A static check needing no file; thirteen bytes are expected to be rejected.
    EXPECT_FALSE(CExifFile::IsKnownMakerNote(std::vector<BYTE>(13, 'V'))); // too short to hold a version
}

TEST(ExifRead, ThumbnailDirectoryKinds)
{
    struct Case { const char* name; std::vector<Tag> dir1; short info; int kind; DWORD size; };
    // Tag 259 is compression: 6 selects the JPEG offset and length tags (513, 514) and 1 selects
    // strips (273, 279). The cases expect more than one strip, or a missing JPEG length, to give
    // -1 while still naming the kind. Without compression, both JPEG tags together still count as
    // a JPEG thumbnail.
    const Case cases[] = {
        {"jpeg", {{259, 3, {6}}, {513, 4, {100}}, {514, 4, {5000}}}, 0, 2, 5000},
        {"strip", {{259, 3, {1}}, {273, 4, {100}}, {279, 4, {57600}}}, 0, 1, 57600},
        {"two strips", {{259, 3, {1}}, {273, 4, {100, 200}}, {279, 4, {10, 10}}}, -1, 1, 0},
        {"jpeg without length", {{259, 3, {6}}, {513, 4, {100}}}, -1, 2, 0},
        {"other compression", {{259, 3, {7}}}, 0, 0, 0},
        {"no compression", {{256, 3, {8}}}, -1, 0, 0},
        {"jpeg tags without compression", {{513, 4, {100}}, {514, 4, {5000}}}, 0, 2, 5000},
        {"jpeg offset alone", {{513, 4, {100}}}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        TiffBuilder b(false);
        uint32_t d0 = b.Dir({{271, 2, {}, "Make"}});
        // The thumbnail directory is chained as the second directory after the main one.
        b.SetNext(d0, b.Dir(c.dir1));
        CMemFile mem(b.Tiff());
        CExifFile exif;
        // Attach's result is not checked, since only the thumbnail information is under test.
        exif.Attach(&mem, kExifTiff);
        int kind = -1;
        DWORD size = 0;
        EXPECT_EQ(exif.GetThumbnailInfo(kind, size), c.info) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
}

TEST(ExifRead, StripThumbnailBytesAreBounded)
{
    TiffBuilder b(true);
    uint32_t d0 = b.Dir({{271, 2, {}, "Make"}});
    // A 2 by 2 RGB strip of 12 bytes valued 1 to 12, so the copy can be compared byte for byte.
    std::vector<BYTE> strip(2 * 2 * 3);
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = BYTE(i + 1);
    uint32_t at = b.Blob(strip);
    uint32_t d1 = b.Dir({{256, 3, {2}}, {257, 3, {2}}, {259, 3, {1}}, {262, 3, {2}}, {273, 4, {at}},
                         {279, 4, {1000000}}}); // claims far more than the file holds
    b.SetNext(d0, d1);
    CMemFile mem(b.Tiff());
    CExifFile exif;
    exif.Attach(&mem, kExifTiff);
    std::vector<BYTE> buf(strip.size());
    // The claimed byte count is ignored in favour of the buffer length, so 12 bytes come back
    // unchanged.
    EXPECT_EQ(exif.ReadStripThumbnail(buf.data(), buf.size()), 0); // the buffer bounds the read
    EXPECT_EQ(buf, strip);
    std::vector<BYTE> big(2000000);
    // A 2,000,000-byte buffer asks for more than the file holds, and the read fails instead of
    // returning short.
    EXPECT_EQ(exif.ReadStripThumbnail(big.data(), big.size()), -1); // past the end of the file
    int w = 0, h = 0;
    EXPECT_EQ(exif.GetThumbnailSize(w, h), 0);
    EXPECT_EQ(w * h, 4);
}

// Rows are reversed and each pixel's first and third bytes swap: the bottom row 7,8,9 / 10,11,12
// becomes the first row 9,8,7 / 12,11,10.
TEST(ExifRead, FlipRgbRowsMakesBottomUpBgr)
{
    // Two rows of two pixels, top-down RGB.
    std::vector<BYTE> px = {1, 2, 3, 4, 5, 6, /* row 1 */ 7, 8, 9, 10, 11, 12};
    CExifFile::FlipRgbRows(2, px.data(), 2);
    EXPECT_EQ(px, (std::vector<BYTE>{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
}

TEST(ExifRead, ColourProfiles)
{
    std::vector<BYTE> profile(300);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = BYTE(i * 7);
    // Slices of the 300-byte patterned profile, so a chunk placed wrongly changes the result.
    auto piece = [&](size_t from, size_t to) { return std::vector<BYTE>(profile.begin() + from, profile.begin() + to); };
    auto jpeg = [](std::vector<std::vector<BYTE>> segments) {
        std::vector<BYTE> j = {0xFF, 0xD8};
        for (auto& s : segments)
            j.insert(j.end(), s.begin(), s.end());
        j.insert(j.end(), {0xFF, 0xD9});
        return j;
    };
    // Each segment length counts its own two length bytes: 6 covers the four letters, 2 covers an
    // empty start of scan and 5 covers three comment bytes.
    std::vector<BYTE> plainApp2 = {0xFF, 0xE2, 0, 6, 'A', 'B', 'C', 'D'};
    std::vector<BYTE> sos = {0xFF, 0xDA, 0, 2};
    std::vector<BYTE> comment = {0xFF, 0xFE, 0, 5, 'x', 'y', 'z'};
    std::vector<BYTE> stored213;
    // The expected profile joins the chunks as stored: bytes 100 to 200, then 0 to 100, then 200
    // to 300. Sequence numbers do not reorder them.
    for (auto [from, to] : {std::pair{100, 200}, {0, 100}, {200, 300}}) {
        auto p = piece(from, to);
        stored213.insert(stored213.end(), p.begin(), p.end());
    }

    struct Case { const char* name; std::vector<BYTE> file; std::vector<BYTE> profile; std::vector<BYTE> firstApp2; };
    const Case cases[] = {
        {"chunks stored 2, 1, 3 keep that order",
         jpeg({comment, exiftest::IccSegment(2, 3, piece(100, 200)), exiftest::IccSegment(1, 3, piece(0, 100)),
               exiftest::IccSegment(3, 3, piece(200, 300))}),
         stored213, {}},
        {"app2 without signature is kept, adds nothing",
         jpeg({plainApp2, exiftest::IccSegment(1, 1, profile)}), profile, {'A', 'B', 'C', 'D'}},
        {"scan stops at the start of scan",
         jpeg({exiftest::IccSegment(1, 2, piece(0, 100)), sos, exiftest::IccSegment(2, 2, piece(100, 300))}),
         piece(0, 100), {}},
        {"not a jpeg", {0x00, 0x01, 0xFF, 0xE2}, {}, {}},
        {"segment length past the end", {0xFF, 0xD8, 0xFF, 0xE2, 0xFF, 0xFF, 'I', 'C', 'C'}, {}, {}},
    };
    for (const Case& c : cases) {
        CMemFile mem(c.file);
        CExifFile exif;
        // None of these files holds an Exif APP1 segment, so Attach fails, yet profile scanning
        // still runs.
        EXPECT_EQ(exif.Attach(&mem, kExifJpeg), -1) << c.name; // no Exif in these
        auto got = exif.GetColorProfile();
        EXPECT_EQ(std::vector<BYTE>(got.begin(), got.end()), c.profile) << c.name;
        // The first APP2 content is checked only where a case names one; here it is the four bytes
        // of the APP2 without a profile signature.
        if (!c.firstApp2.empty()) {
            auto first = exif.GetFirstApp2();
            EXPECT_EQ(std::vector<BYTE>(first.begin(), first.end()), c.firstApp2) << c.name;
        }
    }

    // A TIFF keeps the profile of tag 34675 and no APP2 content.
    CMemFile tif(qrtest::ReadBytes(qrtest::DataPath("exif_motorola.tif")));
    CExifFile exif;
    ASSERT_EQ(exif.Attach(&tif, kExifTiff), 0);
    auto icc = qrtest::ReadBytes(qrtest::DataPath("exif_test_srgb.icc"));
    auto got = exif.GetColorProfile();
    // For a TIFF the profile must match the reference profile file byte for byte.
    EXPECT_EQ(std::vector<BYTE>(got.begin(), got.end()), icc);
    EXPECT_TRUE(exif.GetFirstApp2().empty());
}

TEST(ExifRead, ProfileMatchesExiftool)
{
    // Skips when the external program is absent; its binary profile output is the reference.
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    auto path = qrtest::DataPath("exif_intel.jpg");
    CFile file(path.string(), CFile::modeRead);
    CExifFile exif;
    ASSERT_EQ(exif.Attach(&file, kExifJpeg), 0);
    std::string fromExiftool = qrtest::ExifTool({"-b", "-ICC_Profile", path.string()}).out;
    auto got = exif.GetColorProfile();
    ASSERT_FALSE(fromExiftool.empty());
    EXPECT_EQ(std::string(got.begin(), got.end()), fromExiftool);
}

TEST(ExifRead, App2PrefixAndProfileJoin)
{
    std::vector<BYTE> prefix(6000, 'p');
    // A 6000-byte prefix with a 60000-byte profile gives 60000 bytes, while with a 50000-byte
    // profile the result is the full 56000.
    EXPECT_EQ(JoinApp2PrefixAndProfile(prefix, std::vector<BYTE>(60000, 'q')).size(), 60000u);
    EXPECT_EQ(JoinApp2PrefixAndProfile(prefix, std::vector<BYTE>(50000, 'q')).size(), 56000u);
}

TEST(ExifRead, ChainLengthLimit)
{
    // Runs at the limit and one directory past it. In both runs, the last allowed index holds its
    // entry and the next index holds nothing.
    for (int directories : {CExifFile::kMaxChainDirectories, CExifFile::kMaxChainDirectories + 1}) {
        TiffBuilder b(false);
        uint32_t previous = 0;
        for (int n = 0; n < directories; ++n) {
            uint32_t d = b.Dir({{271, 2, {}, "Make"}});
            if (n > 0)
                b.SetNext(previous, d);
            previous = d;
        }
        // The directories are linked in the order they were built, each SetNext naming the
        // directory just made.
        CMemFile mem(b.Tiff());
        CExifFile exif;
        exif.Attach(&mem, kExifTiff);
        EXPECT_EQ(exif.CountEntries(CExifFile::kMaxChainDirectories - 1, kSubMain), 1);
        EXPECT_EQ(exif.CountEntries(CExifFile::kMaxChainDirectories, kSubMain), 0);
    }
}

TEST(ExifRead, TiffSizeLimit)
{
    // The whole structure is read: a file of exactly the limit is, one byte
    // more is not read at all.
    std::vector<BYTE> tif = qrtest::ReadBytes(qrtest::DataPath("exif_intel.tif"));
    // The fixture is padded with zeros to exactly the limit, so the check is on total file size
    // and not on where the directories end.
    const uint64_t limit = tif.size() + 100;
    tif.resize(limit, 0);
    // The limit is static and shared by every CExifFile, so it is saved and restored for the tests
    // after this one.
    const uint64_t saved = CExifFile::MaxTiffBytes();
    CExifFile::SetMaxTiffBytes(limit);
    CMemFile atLimit(tif);
    CExifFile read;
    EXPECT_EQ(read.Attach(&atLimit, kExifTiff), 0);
    EXPECT_GT(read.CountEntries(0, kSubMain), 0);
    tif.push_back(0);
    CMemFile past(tif);
    CExifFile refused;
    // One byte over the limit fails Attach, and no entries are kept from it.
    EXPECT_EQ(refused.Attach(&past, kExifTiff), -1);
    EXPECT_EQ(refused.CountEntries(0, kSubMain), 0);
    CExifFile::SetMaxTiffBytes(saved);

    // The program's own limit, on a sparse file one byte past it: refused
    // before anything of it is read.
    qrtest::TempDir dir;
    const std::string path = (dir / "huge.tif").string();
    // 1024 bytes of the padded fixture are written, and resize_file then extends the file to one
    // byte past the limit without storing the extra data.
    tif.resize(1024);
    qrtest::WriteBytes(path, tif);
    std::filesystem::resize_file(path, CExifFile::kMaxTiffBytes + 1);
    CFile huge(path, CFile::modeRead);
    CExifFile notRead;
    EXPECT_EQ(notRead.Attach(&huge, kExifTiff), -1);
}

namespace {

// A stream that counts the bytes read from it.
class CountingFile : public CMemFile {
public:
    using CMemFile::CMemFile;
    // Adds the bytes actually returned, not the count requested, so short reads near the end are
    // counted correctly.
    size_t Read(void* buffer, size_t count) override
    {
        const size_t got = CMemFile::Read(buffer, count);
        read += got;
        return got;
    }
    uint64_t read = 0;
};

} // namespace

TEST(ExifRead, ATiffsFactsAndThumbnailCostTheirOwnBytesNotTheFiles)
{
    // As scanners and converters write them: the pixels first, the
    // directories behind them, a JPEG thumbnail last.
    TiffBuilder b(false);
    // 8 MiB (8,388,608 bytes) of pixels come before every directory. A reader that loaded the
    // whole file would go far past the 512 KiB budget checked below.
    std::vector<BYTE> pixels(8u << 20);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = BYTE(i * 7 + 1);
    const uint32_t strip = b.Blob(pixels);
    const std::vector<BYTE> thumb = {0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4, 5, 6, 0xFF, 0xD9};
    const uint32_t exif = b.Dir({{36867, 2, {}, std::string("2026:12:12 10:11:12") + '\0'}});
    // The main directory is written after the Exif directory, so SetFirst is needed to make the
    // header point at it rather than at the first directory built.
    const uint32_t d0 = b.Dir({{256, 3, {2048}}, {257, 3, {1365}}, {271, 2, {}, std::string("Scanner") + '\0'},
                               {273, 4, {strip}}, {279, 4, {uint64_t(pixels.size())}}, {34665, 4, {exif}}});
    const uint32_t thumbAt = b.Blob(thumb);
    // The second directory describes a 12-byte JPEG thumbnail stored after everything else.
    b.SetNext(d0, b.Dir({{259, 3, {6}}, {513, 4, {thumbAt}}, {514, 4, {uint64_t(thumb.size())}}}));
    b.SetFirst(d0);

    CountingFile file(b.Tiff());
    CExifFile read;
    ASSERT_EQ(read.Attach(&file, kExifTiff), 0);
    EXPECT_LT(file.read, 512u << 10) << "of " << b.Tiff().size();
    ASSERT_TRUE(read.FindEntry(271, 0, kSubMain));
    EXPECT_EQ(read.FindEntry(271, 0, kSubMain)->GetText(), "Scanner");
    ASSERT_TRUE(read.FindEntry(36867, 0, kSubExif));
    EXPECT_EQ(read.FindEntry(36867, 0, kSubExif)->GetText(), "2026:12:12 10:11:12");
    std::vector<BYTE> got(thumb.size());
    EXPECT_EQ(read.ReadJpegThumbnail(got.data(), got.size()), 0);
    EXPECT_EQ(got, thumb);
    // Reading the thumbnail must also stay within the budget, so it is fetched from its own
    // offset.
    EXPECT_LT(file.read, 512u << 10);

    // A writer gets the whole structure: the block for a new picture carries
    // what the source told.
    CMemFile block;
    DWORD size = 0;
    // WriteExif returns 0 and fills the memory file with the Exif block. That block is then
    // wrapped in an APP1 segment by hand, with a big-endian length that counts its own two bytes,
    // hence the + 2.
    ASSERT_EQ(read.WriteExif(&block, size, nullptr, 0, 2048, 1365, 160, 120, 0, -1), 0);
    const std::vector<uint8_t>& content = block.Data();
    std::vector<BYTE> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, BYTE((content.size() + 2) >> 8), BYTE(content.size() + 2)};
    jpeg.insert(jpeg.end(), content.begin(), content.end());
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    CMemFile copy(jpeg);
    CExifFile back;
    // Reading the wrapped copy back shows that the date from the Exif directory survives the
    // write.
    ASSERT_EQ(back.Attach(&copy, kExifJpeg), 0);
    ASSERT_TRUE(back.FindEntry(36867, 0, kSubExif));
    EXPECT_EQ(back.FindEntry(36867, 0, kSubExif)->GetText(), "2026:12:12 10:11:12");
}

#include "imaging/exif_file.h"
#include "imaging/exif_types.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "tests/imaging/exif_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

std::vector<BYTE> Utf16le(const std::u16string& s)
{
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(BYTE(c));
        out.push_back(BYTE(c >> 8));
    }
    return out;
}

short SetComment(const std::filesystem::path& path, int kind, int code, const std::vector<BYTE>& text)
{
    CFile file(path.string(), CFile::modeReadWrite);
    CExifFile exif;
    return exif.SetUserComment(&file, kind, code, text.data(), text.size());
}

ino_t Inode(const std::filesystem::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_ino;
}

// A TIFF's bytes after its comment is set, and the comment read back.
struct Commented {
    std::vector<uint8_t> bytes;
    std::string comment;
};
Commented WithComment(const std::vector<uint8_t>& tiff, const std::vector<BYTE>& text)
{
    qrtest::TempDir dir;
    const auto path = dir / "scan.tif";
    qrtest::WriteBytes(path, tiff);
    Commented out;
    if (SetComment(path, kExifTiff, 0, text) != 0)
        return out;
    out.bytes = qrtest::ReadBytes(path);
    CFile file(path.string(), CFile::modeRead);
    CExifFile exif;
    int code = -1;
    if (exif.Attach(&file, kExifTiff) == 0)
        if (const CExifEntry* e = exif.FindEntry(37510, 0, kSubExif))
            out.comment = e->GetUserComment(code).value_or("");
    return out;
}

} // namespace

TEST(ExifUpdate, UserCommentInPlaceOrRebuilt)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    struct Case {
        const char* name;
        const char* fixture;
        int kind;
        int code;
        std::vector<BYTE> text;
        std::string expect; // as exiftool prints it
        bool inPlace;
        std::vector<std::vector<BYTE>> leading = {}; // segments put in front of the fixture's own
    };
    const std::string longText(300, 'L');
    // A phone's or an editor's photograph: a profile, a Photoshop block and XMP
    // in front of the Exif segment.
    const std::vector<std::vector<BYTE>> others = {
        exiftest::IccSegment(1, 1, std::vector<BYTE>(200, 3)),
        exiftest::Segment(0xED, std::string("Photoshop 3.0\08BIM\x04\x04\0\0\0\0\0\0", 26)),
        exiftest::Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42))};
    const Case cases[] = {
        {"shorter ascii in place", "exif_intel.jpg", kExifJpeg, 0, {'S', 'h', 'o', 'r', 't'}, "Short", true},
        {"same length rebuilt", "exif_intel.jpg", kExifJpeg, 0,
         std::vector<BYTE>(21, 'x'), std::string(21, 'x'), false},
        {"longer rebuilt", "exif_intel.jpg", kExifJpeg, 0, std::vector<BYTE>(longText.begin(), longText.end()),
         longText, false},
        {"unicode into motorola jpeg", "exif_motorola.jpg", kExifJpeg, 2, Utf16le(u"Grüße, neue Zeile 写真"),
         "Grüße, neue Zeile 写真", false},
        {"jfif first keeps its segment in front", "exif_jfif_first.jpg", kExifJpeg, 0,
         std::vector<BYTE>(longText.begin(), longText.end()), longText, false},
        {"profile, photoshop and xmp stay in front", "exif_intel.jpg", kExifJpeg, 0,
         std::vector<BYTE>(longText.begin(), longText.end()), longText, false, others},
        {"shorter behind them in place", "exif_intel.jpg", kExifJpeg, 0, {'S', 'h', 'o', 'r', 't'}, "Short", true,
         others},
        {"tiff appends a directory", "exif_motorola.tif", kExifTiff, 0,
         std::vector<BYTE>(longText.begin(), longText.end()), longText, false},
        {"intel tiff, unicode", "exif_intel.tif", kExifTiff, 2, Utf16le(u"ÄÖÜ äöü"), "ÄÖÜ äöü", false},
    };
    for (const Case& c : cases) {
        qrtest::TempDir dir;
        const auto path = dir / (std::string("pic") + (c.kind == kExifJpeg ? ".jpg" : ".tif"));
        const auto before = exiftest::WithLeadingSegments(qrtest::ReadBytes(qrtest::DataPath(c.fixture)), c.leading);
        qrtest::WriteBytes(path, before);
        chmod(path.c_str(), 0640);
        const ino_t oldInode = Inode(path);

        ASSERT_EQ(SetComment(path, c.kind, c.code, c.text), 0) << c.name;
        const auto after = qrtest::ReadBytes(path);
        EXPECT_EQ(exiftest::Exiftool(path, "UserComment"), c.expect) << c.name;
        EXPECT_EQ(exiftest::ValidationErrors(path), "") << c.name;
        EXPECT_EQ(exiftest::Exiftool(path, "Make"), "Quiram Test") << c.name;
        // A new file replaced the old one whole, keeping its permissions.
        EXPECT_NE(Inode(path), oldInode) << c.name;
        struct stat st {};
        stat(path.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;

        if (c.inPlace) {
            ASSERT_EQ(after.size(), before.size());
            size_t changed = 0;
            for (size_t i = 0; i < before.size(); ++i)
                changed += before[i] != after[i];
            EXPECT_LE(changed, 4 + 8 + c.text.size()) << c.name; // count field and value bytes only
        } else if (c.kind == kExifJpeg) {
            // Everything in front of the APP1 segment and behind it is unchanged.
            const auto was = FindExifSegment(before), is = FindExifSegment(after);
            ASSERT_TRUE(was && is) << c.name;
            EXPECT_EQ(is->marker, was->marker) << c.name;
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + was->marker, after.begin())) << c.name;
            EXPECT_TRUE(std::equal(before.begin() + was->End(), before.end(), after.begin() + is->End(), after.end()))
                << c.name;
        } else {
            // The old structure stays but for the Exif pointer; the new
            // directory starts on an even offset behind it.
            ASSERT_GT(after.size(), before.size());
            size_t changed = 0;
            for (size_t i = 0; i < before.size(); ++i)
                changed += before[i] != after[i];
            EXPECT_LE(changed, 4u) << c.name;
            CFile file(path.string(), CFile::modeRead);
            CExifFile exif;
            ASSERT_EQ(exif.Attach(&file, kExifTiff), 0);
            const CExifEntry* first = exif.FindFirstEntry(0, kSubExif);
            EXPECT_GE(first->m_fileOffset, int64_t(before.size())) << c.name;
            EXPECT_EQ((first->m_fileOffset - 2) % 2, 0) << c.name;
        }

        // Our own reader reads the text back as it was given.
        CFile file(path.string(), CFile::modeRead);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&file, c.kind), 0) << c.name;
        int code = -1;
        auto text = exif.FindEntry(37510, 0, kSubExif)->GetUserComment(code);
        EXPECT_EQ(code, c.code) << c.name;
        ASSERT_TRUE(text);
        EXPECT_EQ(std::vector<BYTE>(text->begin(), text->end()), c.text) << c.name;
    }
}

TEST(ExifUpdate, UnicodeIsBigEndianInAMotorolaFile)
{
    qrtest::TempDir dir;
    const auto path = dir / "m.jpg";
    qrtest::WriteBytes(path, qrtest::ReadBytes(qrtest::DataPath("exif_motorola.jpg")));
    ASSERT_EQ(SetComment(path, kExifJpeg, 2, Utf16le(u"QZ")), 0);
    const auto bytes = qrtest::ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(std::string("UNICODE\0\0Q\0Z", 12)), std::string::npos);
}

// An Exif pointer that leads to a directory without entries (a progressive
// JPEG's; a phone's depth map, whose Exif ends with the empty directory's
// count) gets its directory as a file without one does: the comment is
// written and read back, and the main directory's tags stay.
TEST(ExifUpdate, AnEmptyExifDirectoryIsWrittenAsNone)
{
    const auto plain = qrtest::ReadBytes(qrtest::DataPath("scan_copy_16x8.jpg"));
    struct Case {
        const char* name;
        bool big;
        bool cutAfterCount; // the structure ends with the empty directory's count
        int kind;
    } cases[] = {
        {"a JPEG's empty directory, Intel order", false, false, kExifJpeg},
        {"a JPEG's empty directory, Motorola order", true, false, kExifJpeg},
        {"a JPEG's Exif cut after the empty directory's count", false, true, kExifJpeg},
        {"a TIFF's empty directory", true, false, kExifTiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exiftest::TiffBuilder b(c.big);
        const uint32_t mainDir = b.Dir({{271, 2, {}, "Quiram Phone"}, {274, 3, {6}}, {34665, 4, {0}}});
        const uint32_t exifDir = b.Dir({});
        b.SetField(mainDir, 34665, exifDir);
        std::vector<BYTE> tiff = b.Tiff();
        if (c.cutAfterCount)
            tiff.resize(exifDir + 2);
        std::vector<BYTE> file = tiff;
        if (c.kind == kExifJpeg) {
            std::string app1("Exif\0\0", 6);
            app1.append(tiff.begin(), tiff.end());
            file = exiftest::WithLeadingSegments(plain, {exiftest::Segment(0xE1, app1)});
        }
        qrtest::TempDir dir;
        const auto path = dir / "f";
        qrtest::WriteBytes(path, file);
        ASSERT_EQ(SetComment(path, c.kind, 0, {'s', 'e', 'a'}), 0);
        CFile read(path.string(), CFile::modeRead);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&read, c.kind), 0);
        int code = -1;
        const CExifEntry* comment = exif.FindEntry(37510, 0, kSubExif);
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->GetUserComment(code), "sea");
        ASSERT_NE(exif.FindEntry(274, 0, kSubMain), nullptr);
        EXPECT_EQ(exif.FindEntry(274, 0, kSubMain)->GetShort(0), 6);
        ASSERT_NE(exif.FindEntry(271, 0, kSubMain), nullptr);
        EXPECT_EQ(exif.FindEntry(271, 0, kSubMain)->GetText(), "Quiram Phone");
        if (c.kind == kExifJpeg) { // the picture behind the segment is the same
            const auto after = qrtest::ReadBytes(path);
            ASSERT_GE(after.size(), plain.size());
            EXPECT_TRUE(std::equal(plain.end() - 200, plain.end(), after.end() - 200));
        }
    }
}

TEST(ExifUpdate, RefusalsLeaveTheFileAlone)
{
    const auto intel = qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg"));
    struct Case { const char* name; std::vector<BYTE> bytes; int kind; int code; };
    const Case cases[] = {
        {"a table in front of the exif segment",
         exiftest::WithLeadingSegments(intel, {exiftest::Segment(0xDB, std::string(65, '\1'))}), kExifJpeg, 0},
        {"unknown character code", intel, kExifJpeg, 3},
        {"jpeg opened as tiff", intel, kExifTiff, 0},
    };
    for (const Case& c : cases) {
        qrtest::TempDir dir;
        const auto path = dir / "f";
        const auto& before = c.bytes;
        qrtest::WriteBytes(path, before);
        EXPECT_EQ(SetComment(path, c.kind, c.code, {'a', 'b', 'c'}), -1) << c.name;
        EXPECT_EQ(qrtest::ReadBytes(path), before) << c.name;
    }
}

TEST(ExifUpdate, ApplicationSegmentCannotOutgrowItsLength)
{
    qrtest::TempDir dir;
    const auto path = dir / "big.jpg";
    const auto before = qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg"));
    qrtest::WriteBytes(path, before);
    std::vector<BYTE> huge(65000, 'h');
    EXPECT_EQ(SetComment(path, kExifJpeg, 0, huge), -1);
    EXPECT_EQ(qrtest::ReadBytes(path), before);
}

namespace {

// A camera's Exif segment with a 10-byte comment, filled to its limit
// (the segment's length word reads 65534) by bytes no offset leads to: the
// lead bytes, then the filler.
struct FullJpeg {
    std::vector<uint8_t> bytes;
    size_t fillingAt = 0; // in the file
    size_t filling = 0;
};
FullJpeg FullSegment(uint8_t filler, const std::vector<uint8_t>& lead = {},
                     const std::vector<uint8_t>& tail = {0xFF, 0xD9})
{
    exiftest::TiffBuilder b(false);
    const uint32_t main = b.Dir({{271, 2, {}, std::string("Quiram Test\0", 12)}, {34665, 4, {0}}});
    const uint32_t exif = b.Dir({{37510, 7, {}, std::string("ASCII\0\0\0", 8) + std::string(10, ' ')}});
    b.SetField(main, 34665, exif);
    const size_t used = b.Tiff().size() + (b.Tiff().size() & 1);
    std::vector<uint8_t> filling(65526 - used, filler);
    std::copy(lead.begin(), lead.end(), filling.begin());
    const size_t at = 12 + b.Blob(filling);
    return {b.Jpeg(tail), at, filling.size()};
}

// The bytes of a copy of the file after a comment of length letters is set
// on it, and what the update returned.
std::vector<uint8_t> AfterComment(const std::vector<uint8_t>& file, size_t length, short& result)
{
    qrtest::TempDir dir;
    const auto path = dir / "full.jpg";
    qrtest::WriteBytes(path, file);
    result = SetComment(path, kExifJpeg, 0, std::vector<BYTE>(length, 'n'));
    return qrtest::ReadBytes(path);
}

} // namespace

// A camera's Exif segment filled to its limit (a preview fills it): a
// comment as long as the one it holds takes that one's place; a longer one
// has no room and leaves the file as it was.
TEST(ExifUpdate, AFullSegmentTakesACommentAsLongAsItsOwn)
{
    const std::vector<uint8_t> full = FullSegment(0x55).bytes;
    for (const size_t length : {10, 11}) {
        short result = 0;
        const auto after = AfterComment(full, length, result);
        if (length == 11) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(after, full);
            continue;
        }
        ASSERT_EQ(result, 0);
        ASSERT_EQ(after.size(), full.size());
        size_t changed = 0;
        for (size_t i = 0; i < full.size(); ++i)
            changed += full[i] != after[i];
        EXPECT_LE(changed, 4 + 8 + length); // the count field and the value
        CMemFile file(after);
        CExifFile read;
        ASSERT_EQ(read.Attach(&file, kExifJpeg), 0);
        int code = -1;
        EXPECT_EQ(read.FindEntry(37510, 0, kSubExif)->GetUserComment(code), std::string(length, 'n'));
    }
}

// Some cameras fill their segment up to 64 KB with zeros no offset leads
// to, a stray byte or two of their own before them: a longer comment goes
// into the zeros, the file keeps its length and its picture its place, the
// stray bytes stay; only one longer than the zeros has no room.
TEST(ExifUpdate, AFullSegmentFilledWithZerosTakesALongerComment)
{
    std::vector<uint8_t> picture = exiftest::Segment(0xDB, std::string(65, '\1'));
    picture.insert(picture.end(), {0xFF, 0xD9});
    const FullJpeg filled = FullSegment(0, {0x1C, 0x01}, picture);
    const std::vector<uint8_t>& full = filled.bytes;
    const size_t stray = filled.fillingAt;
    const size_t room = filled.filling - 2 - (2 + 12 * 1 + 4); // behind the stray bytes, less the new directory
    for (const size_t length : {size_t(11), size_t(300), room - 8, room - 6}) {
        short result = 0;
        const auto after = AfterComment(full, length, result);
        if (8 + length > room) {
            EXPECT_EQ(result, -1) << length;
            EXPECT_EQ(after, full) << length;
            continue;
        }
        ASSERT_EQ(result, 0) << length;
        ASSERT_EQ(after.size(), full.size()) << length;
        EXPECT_EQ(after[stray], 0x1C);
        EXPECT_EQ(after[stray + 1], 0x01);
        // The picture behind the segment is where it was.
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), after.end() - ptrdiff_t(picture.size()))) << length;
        CMemFile file(after);
        CExifFile read;
        ASSERT_EQ(read.Attach(&file, kExifJpeg), 0) << length;
        int code = -1;
        EXPECT_EQ(read.FindEntry(37510, 0, kSubExif)->GetUserComment(code), std::string(length, 'n'));
        EXPECT_EQ(read.FindEntry(271, 0, kSubMain)->GetText(), "Quiram Test");
    }
}

TEST(ExifUpdate, MemoryFileIsRewritten)
{
    CMemFile mem(qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg")));
    CExifFile writer;
    const std::string text = "A comment longer than the one the camera wrote";
    ASSERT_EQ(writer.SetUserComment(&mem, kExifJpeg, 0, reinterpret_cast<const BYTE*>(text.data()), text.size()), 0);
    CExifFile reader;
    ASSERT_EQ(reader.Attach(&mem, kExifJpeg), 0);
    int code = -1;
    EXPECT_EQ(reader.FindEntry(37510, 0, kSubExif)->GetUserComment(code), text);
    EXPECT_EQ(reader.GetColorProfile().size(), 580u); // the segments behind it survived
}

TEST(ExifUpdate, TiffWithoutTheTagGetsADirectoryOneLonger)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    exiftest::TiffBuilder b(true);
    uint32_t mainDir = b.Dir({{271, 2, {}, "Quiram Test"}, {34665, 4, {0}}});
    uint32_t exifDir = b.Dir({{36864, 7, {}, "0220"}, {40961, 3, {1}}});
    b.SetField(mainDir, 34665, exifDir);
    b.Blob({1, 2, 3}); // leaves the file at an odd length
    qrtest::TempDir dir;
    const auto path = dir / "t.tif";
    qrtest::WriteBytes(path, b.Tiff());
    ASSERT_EQ(b.Tiff().size() % 2, 1u);
    ASSERT_EQ(SetComment(path, kExifTiff, 0, {'n', 'e', 'w'}), 0);
    const auto after = qrtest::ReadBytes(path);
    // The old directory stays where it was; the new one has one entry more.
    EXPECT_TRUE(std::equal(b.Tiff().begin() + exifDir, b.Tiff().begin() + exifDir + 30, after.begin() + exifDir));
    CFile file(path.string(), CFile::modeRead);
    CExifFile exif;
    ASSERT_EQ(exif.Attach(&file, kExifTiff), 0);
    EXPECT_EQ(exif.CountEntries(0, kSubExif), 3);
    const CExifEntry* first = exif.FindFirstEntry(0, kSubExif);
    EXPECT_EQ((first->m_fileOffset - 2) % 2, 0);
    EXPECT_GT(first->m_fileOffset, int64_t(b.Tiff().size()));
    int code = -1;
    EXPECT_EQ(exif.FindEntry(37510, 0, kSubExif)->GetUserComment(code), "new");
    EXPECT_EQ(exiftest::Exiftool(path, "UserComment"), "new");
}

TEST(ExifUpdate, RepeatedLongerCommentsDoNotPileUpDirectories)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    for (const char* fixture : {"exif_intel.jpg", "exif_motorola.tif"}) {
        const int kind = std::string(fixture).ends_with(".jpg") ? kExifJpeg : kExifTiff;
        qrtest::TempDir dir;
        const auto path = dir / "p";
        qrtest::WriteBytes(path, qrtest::ReadBytes(qrtest::DataPath(fixture)));
        ASSERT_EQ(SetComment(path, kind, 0, std::vector<BYTE>(100, 'a')), 0);
        const size_t first = qrtest::ReadBytes(path).size();
        ASSERT_EQ(SetComment(path, kind, 0, std::vector<BYTE>(200, 'b')), 0);
        const auto after = qrtest::ReadBytes(path);
        EXPECT_EQ(after.size(), first + 100) << fixture; // the value grew, no new directory
        EXPECT_EQ(exiftest::Exiftool(path, "UserComment"), std::string(200, 'b')) << fixture;
        EXPECT_EQ(exiftest::ValidationErrors(path), "") << fixture;
        ASSERT_EQ(SetComment(path, kind, 0, std::vector<BYTE>(51, 'c')), 0); // shorter again: in place
        EXPECT_EQ(qrtest::ReadBytes(path).size(), after.size()) << fixture;
        EXPECT_EQ(exiftest::Exiftool(path, "UserComment"), std::string(51, 'c')) << fixture;
    }
}

// A camera's pointer or value that leads past the end of the structure (a
// Canon PowerShot S30's interoperability pointer) leads nowhere. A directory
// the update writes anew leaves such an entry out: an offset of 0 in its
// place would be read by other readers as a directory at the header.
TEST(ExifUpdate, AnEntryThatLeadsPastTheEndGoesFromTheDirectoriesWrittenAnew)
{
    const auto plain = qrtest::ReadBytes(qrtest::DataPath("scan_copy_16x8.jpg"));
    struct Case {
        const char* name;
        bool exifDirectory; // else the main directory alone, which is written anew with the new pointer
        WORD gone;
        int sub;
    } cases[] = {
        {"interoperability pointer", true, 40965, kSubExif},
        {"a value past the end", true, 37500, kSubExif},
        {"GPS pointer of a main directory alone", false, 34853, kSubMain},
    };
    for (const Case& c : cases)
        for (const bool date : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (date ? ", date" : ", comment"));
            exiftest::TiffBuilder b(false);
            std::vector<exiftest::Tag> main = {{271, 2, {}, std::string("Canon") + '\0'},
                                               {272, 2, {}, std::string("Canon PowerShot S30") + '\0'}};
            if (c.exifDirectory)
                main.push_back({34665, 4, {0}});
            else
                main.push_back({34853, 4, {0x4000}});
            const uint32_t mainDir = b.Dir(main);
            if (c.exifDirectory) {
                const uint32_t exifDir = b.Dir({{36864, 7, {}, "0210"},
                                                {36867, 2, {}, std::string("2002:01:02 03:04:05") + '\0'},
                                                {37500, 7, {}, std::string(40, 'n')},
                                                {40965, 4, {0x4000}}});
                b.SetField(mainDir, 34665, exifDir);
                if (c.gone == 37500)
                    b.SetField(exifDir, 37500, 0x5000);
            }
            std::string app1("Exif\0\0", 6);
            app1.append(b.Tiff().begin(), b.Tiff().end());
            qrtest::TempDir dir;
            const auto path = dir / "IMG_0001.JPG";
            qrtest::WriteBytes(path, exiftest::WithLeadingSegments(plain, {exiftest::Segment(0xE1, app1)}));
            {
                CFile before(path.string(), CFile::modeRead);
                CExifFile exif;
                ASSERT_EQ(exif.Attach(&before, kExifJpeg), 0);
                // A value past the end is not read at all; a pointer is.
                if (c.gone != 37500) {
                    ASSERT_NE(exif.FindEntry(c.gone, 0, c.sub), nullptr);
                }
            }
            if (date) {
                const std::string when = std::string("2026:12:13 01:02:03") + '\0';
                CFile file(path.string(), CFile::modeReadWrite);
                CExifFile exif;
                ASSERT_EQ(exif.Attach(&file, kExifJpeg), 0);
                ASSERT_EQ(exif.UpdateTag(kExifJpeg, 36867, 2, reinterpret_cast<const BYTE*>(when.data()), when.size()),
                          0);
            } else {
                ASSERT_EQ(SetComment(path, kExifJpeg, 0, {'s', 'e', 'a'}), 0);
            }
            // The records of the main and Exif directories as written.
            const auto after = qrtest::ReadBytes(path);
            const auto layout = LocateExifStructure(after, kExifJpeg);
            ASSERT_TRUE(layout);
            const ByteReader r(std::span<const BYTE>(after).subspan(size_t(layout->base)), false);
            auto tags = [&](uint32_t dir) {
                std::vector<WORD> out;
                for (uint32_t i = 0; i < r.U16At(dir).value_or(0); ++i)
                    out.push_back(r.U16At(dir + 2 + 12ull * i).value_or(0));
                return out;
            };
            const uint32_t mainAt = r.U32At(4).value_or(0);
            std::vector<WORD> written = tags(mainAt);
            for (uint32_t i = 0; i < r.U16At(mainAt).value_or(0); ++i)
                if (r.U16At(mainAt + 2 + 12ull * i) == 34665) {
                    const auto exifTags = tags(r.U32At(mainAt + 2 + 12ull * i + 8).value_or(0));
                    written.insert(written.end(), exifTags.begin(), exifTags.end());
                }
            EXPECT_EQ(std::count(written.begin(), written.end(), c.gone), 0);
            EXPECT_EQ(std::count(written.begin(), written.end(), date ? 36867 : 37510), 1);
            CFile read(path.string(), CFile::modeRead);
            CExifFile exif;
            ASSERT_EQ(exif.Attach(&read, kExifJpeg), 0);
            ASSERT_NE(exif.FindEntry(272, 0, kSubMain), nullptr);
            EXPECT_EQ(exif.FindEntry(272, 0, kSubMain)->GetText(), "Canon PowerShot S30");
        }
}

// A damaged TIFF whose one strip is told over its own directory, whose next
// offset leads to a directory running past the end (a file of a public test
// suite): the strip's bytes are the picture, and what the update adds cannot
// reach that far. The comment is written; the picture and the old bytes stay.
TEST(ExifUpdate, AStripOverItsOwnDirectoryStaysAsItWas)
{
    exiftest::TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{256, 3, {4}}, {257, 3, {4}}, {258, 3, {8}}, {262, 3, {1}}, {273, 4, {8}},
                                    {279, 4, {0}}, {305, 2, {}, std::string("a scanner") + '\0'}});
    b.Blob(std::vector<uint8_t>(40, 0x5A));
    const uint32_t end = static_cast<uint32_t>(b.Tiff().size());
    b.SetField(mainDir, 279, end - 8);
    // Its next directory tells 200 records from 8 bytes before the end.
    b.SetNext(mainDir, end);
    b.Blob({200, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> source = b.Tiff();
    const Commented after = WithComment(source, {'s', 'e', 'a'});
    EXPECT_EQ(after.comment, "sea");
    // (The header leads to the main directory written anew.)
    ASSERT_GT(after.bytes.size(), source.size());
    EXPECT_TRUE(std::equal(source.begin() + 8, source.end(), after.bytes.begin() + 8));
}

// A strip told past the end (a scan's second page cut short) leads nowhere
// before the update and after it: the update writes its own directories and
// leaves the strip's records as they stood, not set to zero (which readers
// warn of as a strip at the header).
TEST(ExifUpdate, AStripPastTheEndStaysAsItStood)
{
    exiftest::TiffBuilder b(false);
    const uint32_t first = b.Dir({{256, 3, {2}}, {257, 3, {2}}, {273, 4, {0}}, {279, 4, {4}}, {271, 2, {}, "Scanner"}});
    b.SetField(first, 273, b.Blob({1, 2, 3, 4}));
    const uint32_t second = b.Dir({{256, 3, {2}}, {257, 3, {2}}, {273, 4, {0}}, {279, 4, {200000}}});
    b.SetField(second, 273, b.Blob({5, 6}));
    b.SetNext(first, second);
    const std::vector<uint8_t> source = b.Tiff();
    const Commented after = WithComment(source, {'t', 'w', 'o'});
    EXPECT_EQ(after.comment, "two");
    // The second directory's records, strip and all, read as they did.
    const size_t records = second + 2, recordsEnd = second + 2 + 12 * 4;
    ASSERT_GE(after.bytes.size(), recordsEnd);
    EXPECT_TRUE(std::equal(source.begin() + records, source.begin() + recordsEnd, after.bytes.begin() + records));
}

namespace {

// The two updates the program makes of a TIFF attached to exif: the user
// comment, or the shooting date.
short CommentOrDate(CFile& file, CExifFile& exif, bool dated)
{
    static const std::string date = std::string("2026:12:13 01:02:03") + '\0';
    return dated ? exif.UpdateTag(kExifTiff, kTagDateTimeOriginal, 2, reinterpret_cast<const BYTE*>(date.data()),
                                  date.size())
                 : exif.SetUserComment(&file, kExifTiff, 0, reinterpret_cast<const BYTE*>("sea"), 3);
}

} // namespace

// A BigTIFF (version 43, offsets of 8 bytes) is no classic TIFF: read as one
// it told nonsense, and an update wrote a classic offset into its header,
// after which no program opened the picture. Its Exif data is not read, and
// an update leaves the file as it is and says why; the header decides.
TEST(ExifUpdate, ABigTiffIsNeitherReadAsAClassicOneNorWritten)
{
    const std::vector<BYTE> intel = qrtest::ReadBytes(qrtest::DataPath("bigtiff_exif_update_destroys.tif"));
    std::vector<BYTE> motorola = intel;
    const BYTE header[] = {'M', 'M', 0, 43, 0, 8, 0, 0};
    std::copy(std::begin(header), std::end(header), motorola.begin());
    for (const std::vector<BYTE>* bytes : std::initializer_list<const std::vector<BYTE>*>{&intel, &motorola})
        for (const bool dated : {false, true}) {
            SCOPED_TRACE(std::string(bytes == &intel ? "Intel" : "Motorola") + (dated ? ", date" : ", comment"));
            qrtest::TempDir dir;
            const auto path = dir / "scan.tif";
            qrtest::WriteBytes(path, *bytes);
            CFile file(path.string(), CFile::modeReadWrite);
            CExifFile exif;
            EXPECT_EQ(exif.Attach(&file, kExifTiff), -1);
            EXPECT_TRUE(exif.IsBigTiff());
            EXPECT_TRUE(exif.GetEntries().empty());
            EXPECT_TRUE(WalkExifAreas(*bytes, kExifTiff).empty());
            EXPECT_EQ(CommentOrDate(file, exif, dated), -1);
            EXPECT_EQ(exif.GetUpdateFailure(), CExifFile::kUpdateBigTiff);
            file.Close();
            EXPECT_EQ(qrtest::ReadBytes(path), *bytes);
        }
}

// A scanner's TIFF cut short, its main directory alone: its strip's byte
// count runs past the end (readers take what is there). The update writes
// the main directory anew, and the picture's entries go into it as they
// stood, whether the strip's offset stands in its record or in a list.
TEST(ExifUpdate, AStripThatRunsPastTheEndKeepsThePicturesEntries)
{
    exiftest::TiffBuilder b(true);
    const uint32_t main = b.Dir({{256, 3, {4}}, {257, 3, {4}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                 {273, 4, {0, 0}}, {277, 3, {1}}, {278, 3, {2}}, {279, 4, {8, 8}}});
    const uint32_t strips = b.Blob(std::vector<uint8_t>(13, 0x70)); // the second strip lacks 3 bytes
    std::vector<BYTE> two = b.Tiff();
    StoreExifNumber(two, ByteReader(two, true).U32At(main + 2 + 12 * 5 + 8).value_or(0), 4, strips, true);
    StoreExifNumber(two, ByteReader(two, true).U32At(main + 2 + 12 * 5 + 8).value_or(0) + 4, 4, strips + 8, true);
    const std::vector<BYTE> one = qrtest::ReadBytes(qrtest::DataPath("tiff_strip_past_end_update_drops_picture.tif"));
    for (const std::vector<BYTE>* bytes : std::initializer_list<const std::vector<BYTE>*>{&one, &two})
        for (const bool dated : {false, true}) {
            SCOPED_TRACE(std::string(bytes == &one ? "one strip" : "two strips") + (dated ? ", date" : ", comment"));
            qrtest::TempDir dir;
            const auto path = dir / "scan.tif";
            qrtest::WriteBytes(path, *bytes);
            CExifFile before;
            CMemFile was(*bytes);
            ASSERT_EQ(before.Attach(&was, kExifTiff), 0);
            {
                CFile file(path.string(), CFile::modeReadWrite);
                CExifFile exif;
                ASSERT_EQ(exif.Attach(&file, kExifTiff), 0);
                ASSERT_EQ(CommentOrDate(file, exif, dated), 0);
            }
            const std::vector<BYTE> after = qrtest::ReadBytes(path);
            CMemFile now(after);
            CExifFile exif;
            ASSERT_EQ(exif.Attach(&now, kExifTiff), 0);
            ASSERT_NE(exif.FindEntry(dated ? kTagDateTimeOriginal : kTagUserComment, 0, kSubExif), nullptr);
            for (const WORD tag : {WORD(256), WORD(257), WORD(273), WORD(278), WORD(279)}) {
                const CExifEntry* e = exif.FindEntry(tag, 0, kSubMain);
                ASSERT_NE(e, nullptr) << tag;
                EXPECT_EQ(e->m_value, before.FindEntry(tag, 0, kSubMain)->m_value) << tag;
            }
            // The old bytes stay but for the header's pointer to the new main directory.
            ASSERT_GT(after.size(), bytes->size());
            EXPECT_TRUE(std::equal(bytes->begin() + 8, bytes->end(), after.begin() + 8));
        }
}

namespace {

// Where the fault of the read-back test falls on an update's new bytes.
std::optional<std::string> g_faultText; // these bytes become others
int64_t g_faultAt = -1;                 // else this byte changes
void Fault(std::vector<BYTE>& bytes)
{
    if (g_faultText) {
        const std::string text(bytes.begin(), bytes.end());
        if (const size_t at = text.rfind(*g_faultText); at != std::string::npos)
            bytes[at + g_faultText->size() - 1] ^= 0x01;
    } else if (g_faultAt >= 0 && size_t(g_faultAt) < bytes.size()) {
        bytes[size_t(g_faultAt)] ^= 0x5A;
    }
}

} // namespace

// Whatever the rules of an update did not foresee, a new file that does not
// read as the old one did (but for the tag set) does not take its place: the
// old file stays and the update says why. A fault laid on the new bytes.
TEST(ExifUpdate, AnUpdateThatDoesNotReadBackLeavesTheFile)
{
    const auto jpeg = qrtest::ReadBytes(qrtest::DataPath("exif_intel.jpg"));
    const auto tiff = qrtest::ReadBytes(qrtest::DataPath("exif_intel.tif"));
    CMemFile tiffFile(tiff);
    CExifFile tiffExif;
    ASSERT_EQ(tiffExif.Attach(&tiffFile, kExifTiff), 0);
    const int64_t strip = tiffExif.FindEntry(273, 0, kSubMain)->GetLong(0);
    const int64_t width = tiffExif.FindEntry(256, 0, kSubMain)->m_fileOffset + 8 + (tiffExif.IsBigEndian() ? 1 : 0);
    struct Case {
        const char* name;
        const std::vector<BYTE>* bytes;
        int kind;
        std::optional<std::string> text;
        int64_t at;
        size_t length; // of the comment: in place, or written anew
    } cases[] = {
        {"the camera's make", &jpeg, kExifJpeg, "Quiram Test", -1, 5},
        {"a value of the directory rebuilt", &jpeg, kExifJpeg, "0220", -1, 200},
        {"the comment set", &jpeg, kExifJpeg, "a new comment", -1, 13},
        {"the scan behind the segment", &jpeg, kExifJpeg, std::nullopt, int64_t(jpeg.size()) - 3, 200},
        {"the segment's length word", &jpeg, kExifJpeg, std::nullopt, int64_t(FindExifSegment(jpeg)->LengthAt()) + 1,
         200},
        {"a TIFF's strip", &tiff, kExifTiff, std::nullopt, strip, 5},
        {"a TIFF's width", &tiff, kExifTiff, std::nullopt, width, 200},
        {"a TIFF's date", &tiff, kExifTiff, "2024:05:06", -1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qrtest::TempDir dir;
        const auto path = dir / (c.kind == kExifJpeg ? "p.jpg" : "p.tif");
        qrtest::WriteBytes(path, *c.bytes);
        g_faultText = c.text;
        g_faultAt = c.at;
        CExifFile::SetUpdateFault(Fault);
        std::string comment = "a new comment";
        comment.resize(c.length, '.');
        CFile file(path.string(), CFile::modeReadWrite);
        CExifFile exif;
        const short result =
            exif.SetUserComment(&file, c.kind, 0, reinterpret_cast<const BYTE*>(comment.data()), comment.size());
        CExifFile::SetUpdateFault(nullptr);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(exif.GetUpdateFailure(), CExifFile::kUpdateNotReadBack);
        file.Close();
        EXPECT_EQ(qrtest::ReadBytes(path), *c.bytes);
        // Without the fault the same update is written.
        CFile again(path.string(), CFile::modeReadWrite);
        EXPECT_EQ(exif.SetUserComment(&again, c.kind, 0, reinterpret_cast<const BYTE*>(comment.data()), comment.size()),
                  0);
    }
}

// A TIFF whose chain of directories leads back to its main directory (a
// loop, as libtiff's test pictures have): the main directory written anew
// is where the loop leads back to, or the old one would read as one more page.
TEST(ExifUpdate, AChainThatLoopsToTheMainDirectoryLoopsToTheNewOne)
{
    for (const bool toSelf : {true, false}) {
        SCOPED_TRACE(toSelf ? "to itself" : "through a second page");
        exiftest::TiffBuilder b(false);
        const uint32_t main = b.Dir({{256, 3, {2}}, {257, 3, {2}}, {273, 4, {0}}, {279, 4, {4}}});
        b.SetField(main, 273, b.Blob({1, 2, 3, 4}));
        if (toSelf) {
            b.SetNext(main, main);
        } else {
            const uint32_t second = b.Dir({{256, 3, {1}}, {257, 3, {1}}, {273, 4, {0}}, {279, 4, {1}}}, main);
            b.SetField(second, 273, b.Blob({5}));
            b.SetNext(main, second);
        }
        CMemFile was(b.Tiff());
        CExifFile before;
        ASSERT_EQ(before.Attach(&was, kExifTiff), 0);
        const Commented after = WithComment(b.Tiff(), {'l', 'o', 'o', 'p'});
        EXPECT_EQ(after.comment, "loop");
        CMemFile now(after.bytes);
        CExifFile exif;
        ASSERT_EQ(exif.Attach(&now, kExifTiff), 0);
        EXPECT_EQ(exif.CountEntries(1, kSubMain), before.CountEntries(1, kSubMain));
        EXPECT_EQ(exif.CountEntries(2, kSubMain), 0);
    }
}

// A scanner's TIFF whose main directory holds the camera's tags itself and
// points at no Exif directory (as a file of a public test suite does): the
// Exif directory an update makes for the value set is one that readers take
// as such, with the versions and the colour space no Exif directory is
// without. Before, it held the value alone, and validators found it wanting.
TEST(ExifUpdate, AnExifDirectoryMadeAnewCarriesWhatNoneIsWithout)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    for (const bool big : {false, true})
        for (const bool dated : {false, true}) {
            SCOPED_TRACE(std::string(big ? "Motorola order, " : "Intel order, ") + (dated ? "the date" : "the comment"));
            exiftest::TiffBuilder b(big);
            const uint32_t main = b.Dir({{256, 3, {4}}, {257, 3, {2}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                         {271, 2, {}, std::string("Scanner Maker\0", 14)}, {273, 4, {0}}, {277, 3, {1}},
                                         {278, 3, {2}}, {279, 4, {8}}, {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}},
                                         {36864, 7, {}, "0220"}, {40961, 3, {1}}});
            b.SetField(main, 273, b.Blob(std::vector<uint8_t>(8, 0x80)));
            qrtest::TempDir dir;
            const auto path = dir / "scan.tif";
            qrtest::WriteBytes(path, b.Tiff());
            {
                CFile file(path.string(), CFile::modeReadWrite);
                CExifFile exif;
                ASSERT_EQ(exif.Attach(&file, kExifTiff), 0);
                ASSERT_EQ(CommentOrDate(file, exif, dated), 0);
            }
            CFile file(path.string(), CFile::modeRead);
            CExifFile exif;
            ASSERT_EQ(exif.Attach(&file, kExifTiff), 0);
            EXPECT_NE(exif.FindEntry(dated ? kTagDateTimeOriginal : kTagUserComment, 0, kSubExif), nullptr);
            const CExifEntry* version = exif.FindEntry(36864, 0, kSubExif);
            const CExifEntry* flashpix = exif.FindEntry(40960, 0, kSubExif);
            const CExifEntry* space = exif.FindEntry(40961, 0, kSubExif);
            ASSERT_TRUE(version && flashpix && space);
            EXPECT_EQ(std::string(version->GetData(), version->GetData() + 4), "0210");
            EXPECT_EQ(std::string(flashpix->GetData(), flashpix->GetData() + 4), "0100");
            EXPECT_EQ(space->GetShort(0), 0xFFFF);
            // The main directory's own stay where they were.
            ASSERT_NE(exif.FindEntry(36864, 0, kSubMain), nullptr);
            EXPECT_EQ(exiftest::Exiftool(path, "ExifIFD:ColorSpace", true), "65535");
            const auto warned = exiftest::Warnings({path});
            for (const std::string& w : warned.count(path.string()) ? warned.at(path.string()) : std::set<std::string>{})
                EXPECT_EQ(w.find("Missing required"), std::string::npos) << w;
        }
}

// Real camera files (tests/data/camera_*.jpg and jfif_camera_*.jpg, see
// exif_fixtures.txt) and some built the way real ones are laid out: their
// tags, maker notes, previews included, must read the same in another Exif
// reader after this program rewrote the metadata around them.
#include "imaging/exif_file.h"
#include "imaging/exif_maker_note.h"
#include "imaging/exif_offsets.h"
#include "imaging/exif_thumbnail.h"
#include "imaging/exif_types.h"
#include "imaging/image_importer.h"
#include "imaging/program_folders.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "platform/framework/message_box.h"
#include "support/test_support.h"
#include "tests/imaging/exif_roads.h"
#include "tests/imaging/exif_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>


namespace {

namespace fs = std::filesystem;
using exiftest::ExpectSameMakerNote;
using exiftest::MakerNoteTags;
using exiftest::Tag;
using exiftest::TiffBuilder;
using exiftest::Warnings;

struct CameraFile {
    const char* name;
    bool preview;   // the note carries a preview picture
};

// Photographs of eleven makers; see exif_fixtures.txt for where each came from.
const CameraFile kCameraFiles[] = {
    {"camera_canon_sd1200is.jpg", false},   // Motorola file, Intel note, offsets from the TIFF header
    {"camera_canon_eos_t4i.jpg", false},
    {"camera_nikon_e3200.jpg", true},       // own TIFF header; the preview stands behind the note
    {"camera_nikon_d70s.jpg", true},        // Motorola order, preview inside the note
    {"jfif_camera_nikon_d2h.jpg", false},   // JFIF and Photoshop segments around the Exif segment
    {"camera_pentax_optio_s6.jpg", true},   // "AOC" header, offsets from the TIFF header
    {"camera_pentax_optio_s5z.jpg", true},  // the same in Motorola order
    {"camera_sony_dsc_w15.jpg", false},
    {"camera_sony_dsc_s600.jpg", false},
    {"camera_casio_ex_z70.jpg", true},
    {"camera_fujifilm_z1.jpg", false},      // offsets from its own header, Intel order always
    {"camera_olympus_fe370.jpg", false},
    {"camera_panasonic_fh25.jpg", false},
    {"camera_kodak_z710.jpg", false},       // fixed fields, no directory
    {"jfif_camera_apple_iphone4s.jpg", false}, // a phone's: JFIF first, then Exif and XMP
    {"jfif_camera_htc_one_m8.jpg", false},
};

// The source's own thumbnail, as a save passes one.
std::vector<BYTE> Thumbnail(CExifFile& exif)
{
    int kind = 0;
    DWORD size = 0;
    if (exif.GetThumbnailInfo(kind, size) != 0 || kind != 2 || size == 0)
        return {};
    std::vector<BYTE> t(size);
    if (exif.ReadJpegThumbnail(t.data(), t.size()) != 0)
        return {};
    return t;
}

// The JPEG with its Exif segment replaced, where it stood, by the written block.
std::vector<BYTE> Replaced(const std::vector<BYTE>& jpeg, const std::vector<BYTE>& block)
{
    const auto segment = FindExifSegment(jpeg);
    if (!segment)
        return {};
    std::vector<BYTE> out(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(segment->marker));
    out.insert(out.end(), {0xFF, 0xE1, BYTE((block.size() + 2) >> 8), BYTE(block.size() + 2)});
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), jpeg.begin() + static_cast<ptrdiff_t>(segment->End()), jpeg.end());
    return out;
}

// The Exif block a save writes for the source, with the source's thumbnail and
// picture size, so that nothing but the layout has a reason to change.
std::vector<BYTE> Rewritten(const std::vector<BYTE>& source, int kind)
{
    CMemFile in(source);
    CExifFile exif;
    if (exif.Attach(&in, kind) != 0)
        return {};
    const std::vector<BYTE> thumb = Thumbnail(exif);
    auto dimension = [&](WORD tag, int fallback) {
        const CExifEntry* e = exif.FindEntry(tag, 0, kSubExif);
        return e ? static_cast<int>(e->GetLong(0)) : fallback;
    };
    CMemFile out;
    DWORD size = 0;
    if (exif.WriteExif(&out, size, thumb.empty() ? nullptr : thumb.data(), DWORD(thumb.size()), dimension(40962, 16),
                       dimension(40963, 12), 160, 120, 0, -1) != 0)
        return {};
    return out.Data();
}

// The picture of a small JPEG: everything behind its Exif segment.
std::vector<BYTE> Picture()
{
    const auto jpeg = qrtest::ReadBytes(qrtest::DataPath("exif_motorola.jpg"));
    return {jpeg.begin() + static_cast<ptrdiff_t>(FindExifSegment(jpeg)->End()), jpeg.end()};
}

std::vector<BYTE> SmallJpeg()
{
    std::vector<BYTE> jpeg = Picture();
    jpeg.insert(jpeg.begin(), {0xFF, 0xD8});
    return jpeg;
}

std::string Z(const char* text) { return std::string(text) + '\0'; }

// Main directory, Exif directory with the note, thumbnail directory: a
// camera's JPEG (in Intel order unless told). behindNote stands directly behind the note.
// more lays out what IFD0's further tags point at, behind the thumbnail.
std::vector<BYTE> CameraJpeg(const char* make, const char* model, const std::string& note,
                             const std::vector<BYTE>& behindNote, const std::vector<BYTE>& trailer,
                             bool bigEndian = false, const std::vector<Tag>& moreMain = {},
                             const std::function<void(TiffBuilder&, uint32_t mainDir)>& more = {})
{
    TiffBuilder b(bigEndian);
    std::vector<Tag> mainTags = {{271, 2, {}, Z(make)}, {272, 2, {}, Z(model)}, {274, 3, {1}}, {282, 5, {300, 1}},
                                 {283, 5, {300, 1}}, {296, 3, {2}}, {531, 3, {2}}, {34665, 4, {0}}};
    mainTags.insert(mainTags.end(), moreMain.begin(), moreMain.end());
    const uint32_t mainDir = b.Dir(mainTags);
    std::vector<Tag> exifTags = {{33434, 5, {1, 60}}, {33437, 5, {56, 10}}, {36864, 7, {}, "0221"},
                                 {36867, 2, {}, Z("2007:03:04 05:06:07")}, {37121, 7, {}, std::string("\1\2\3\0", 4)},
                                 {37500, 7, {}, note}, {40960, 7, {}, "0100"}, {40961, 3, {1}}, {40962, 4, {3872}},
                                 {40963, 4, {2592}}};
    if (note.empty()) // a camera that writes none
        exifTags.erase(exifTags.begin() + 5);
    const uint32_t exifDir = b.Dir(exifTags);
    // The note is the directory's last value: what follows stands right behind it.
    if (!behindNote.empty())
        b.Blob(behindNote);
    const std::vector<BYTE> thumb = SmallJpeg();
    const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}}, {513, 4, {0}},
                                     {514, 4, {thumb.size()}}});
    b.SetField(thumbDir, 513, b.Blob(thumb));
    b.SetField(mainDir, 34665, exifDir);
    b.SetNext(mainDir, thumbDir);
    if (more)
        more(b, mainDir);
    std::vector<BYTE> jpeg = b.Jpeg(Picture());
    jpeg.insert(jpeg.end(), trailer.begin(), trailer.end());
    return jpeg;
}

// A Nikon photograph as the maker's scan software leaves it: the note points
// (tag 0x0e10) at a scan directory that stands just behind the note, outside
// its byte count. No packaged photograph carries one, so it is built here the
// way such files are laid out.
std::vector<BYTE> NikonWithScanDirectory()
{
    TiffBuilder inner(false); // the note's own TIFF header: its offsets count from there
    const uint32_t noteDir = inner.Dir({{1, 7, {}, "0210"}, {2, 3, {0, 200}}, {4, 2, {}, Z("FINE ")},
                                        {5, 2, {}, Z("AUTO       ")}, {0x0e10, 4, {0}}});
    const size_t noteEnd = inner.Tiff().size() + (inner.Tiff().size() & 1);
    const uint32_t scanDir = inner.Dir({{0x02, 2, {}, Z("Color Negative")}, {0x40, 10, {3, 2}}, {0x50, 2, {}, Z("Fine")}});
    inner.SetField(noteDir, 0x0e10, scanDir);
    std::string note("Nikon\0\x02\x10\0\0", 10);
    note.append(inner.Tiff().begin(), inner.Tiff().begin() + static_cast<ptrdiff_t>(noteEnd));
    const std::vector<BYTE> scan(inner.Tiff().begin() + static_cast<ptrdiff_t>(noteEnd), inner.Tiff().end());
    return CameraJpeg("NIKON CORPORATION", "NIKON D200", note, scan, {});
}

// A Nikon compact's photograph: the note (own TIFF header, Intel order) points
// (tag 0x0e10) at a scan directory with no entries, just behind the note and
// outside its byte count; the thumbnail's directory follows. An empty
// directory still owns its count and next-directory offset, and what that
// offset leads to (chained: one more directory with a value of its own).
std::vector<BYTE> NikonWithEmptyScanDirectory(bool chained = false)
{
    TiffBuilder inner(false);
    const uint32_t noteDir = inner.Dir({{1, 7, {}, std::string("\0\2\0\0", 4)}, {2, 3, {0, 64}},
                                        {3, 2, {}, Z("COLOR")}, {4, 2, {}, Z("FINE  ")},
                                        {5, 2, {}, Z("AUTO        ")}, {0x0e10, 4, {0}}});
    const size_t noteEnd = inner.Tiff().size() + (inner.Tiff().size() & 1);
    const uint32_t scanDir = inner.Dir({});
    inner.SetField(noteDir, 0x0e10, scanDir);
    if (chained)
        inner.SetNext(scanDir, inner.Dir({{0x02, 2, {}, Z("Color Positive")}}));
    std::string note("Nikon\0\x02\x00\0\0", 10);
    note.append(inner.Tiff().begin(), inner.Tiff().begin() + static_cast<ptrdiff_t>(noteEnd));
    const std::vector<BYTE> scan(inner.Tiff().begin() + static_cast<ptrdiff_t>(noteEnd), inner.Tiff().end());
    return CameraJpeg("NIKON", "COOLPIX P6000", note, scan, {});
}

// A Casio photograph with a type-2 note ("QVC" header, Motorola order, offsets
// from the TIFF header) whose preview stands either inside the Exif segment,
// right behind the note, or in the file's trailer behind the picture. The
// preview is told twice, as the cameras do: by start and length, and as a
// block of its own at the same place.
std::vector<BYTE> CasioWithPreview(bool inTrailer)
{
    const std::vector<BYTE> preview = SmallJpeg();
    const uint32_t length = static_cast<uint32_t>(preview.size());
    auto note = [&](uint32_t noteAt, uint32_t previewAt) {
        struct Record {
            uint16_t tag, type;
            uint32_t count, field;
        };
        const std::string firmware = "0605221549", city = Z("Seoul");
        constexpr uint32_t kEntries = 8;
        const uint32_t valuesAt = noteAt + 6 + 2 + 12 * kEntries + 4;
        const Record records[kEntries] = {
            {0x0002, 3, 2, 16u << 16 | 12}, {0x0003, 4, 1, length},         {0x0004, 4, 1, previewAt},
            {0x0008, 3, 1, 1u << 16},       {0x0009, 3, 1, 5u << 16},       {0x2000, 7, length, previewAt},
            {0x2001, 2, 10, valuesAt},      {0x3006, 2, 6, valuesAt + 10},
        };
        std::string n("QVC\0\0\0", 6);
        auto put = [&](uint32_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i)
                n.push_back(char(v >> (8 * i)));
        };
        put(kEntries, 2);
        for (const Record& r : records) {
            put(r.tag, 2);
            put(r.type, 2);
            put(r.count, 4);
            put(r.field, 4);
        }
        put(0, 4);
        return n + firmware + city;
    };
    // The print settings block these cameras put in the main directory. It
    // stands the note so far in that offsets counted from the note, not from
    // the TIFF header, would all land behind the segment.
    std::string print("PrintIM\0" "0300", 12);
    print.resize(1700, '\0');
    const std::vector<Tag> printIm = {{0xc4a5, 7, {}, print}};
    const char* make = "CASIO COMPUTER CO.,LTD.";
    const std::vector<BYTE> inside = inTrailer ? std::vector<BYTE>{} : preview;
    const std::vector<BYTE> trailer = inTrailer ? preview : std::vector<BYTE>{};
    // Laid out once to learn where the note lands; the sizes do not change.
    const std::string draft = note(0, 0);
    const std::vector<BYTE> laidOut = CameraJpeg(make, "EX-Z75", draft, inside, {}, true, printIm);
    const std::string magic("QVC\0", 4);
    const auto found = std::search(laidOut.begin(), laidOut.end(), magic.begin(), magic.end());
    const uint32_t noteAt = static_cast<uint32_t>(found - laidOut.begin()) - 12;
    const uint32_t previewAt = inTrailer ? static_cast<uint32_t>(laidOut.size()) - 12
                                         : noteAt + static_cast<uint32_t>(draft.size() + (draft.size() & 1));
    return CameraJpeg(make, "EX-Z75", note(noteAt, previewAt), inside, trailer, true, printIm);
}

// A Sony photograph whose note holds its large preview behind the picture,
// offsets counted from the TIFF header, as the maker's interchangeable-lens
// cameras write it (a 32-byte header, then the JPEG with its first byte
// cleared). Built here the same way, for want of a packaged one.
std::vector<BYTE> SonyWithTrailerPreview()
{
    std::vector<BYTE> preview = SmallJpeg();
    preview[0] = 0;
    preview.insert(preview.begin(), 32, 0);
    auto note = [&](uint32_t noteAt, uint32_t previewAt) {
        TiffBuilder d(false);
        const uint32_t textAt = noteAt + 12 + 2 + 3 * 12 + 4;
        const uint32_t dir = d.Dir({{0x0102, 4, {2}}, {0x2001, 7, {}, std::string(4, '\0'), int64_t(preview.size())},
                                    {0xb020, 2, {}, std::string(4, '\0'), 9}});
        d.SetField(dir, 0x2001, previewAt);
        d.SetField(dir, 0xb020, textAt);
        std::string n("SONY DSC \0\0\0", 12);
        n.append(d.Tiff().begin() + dir, d.Tiff().end());
        n.append(Z("Standard"));
        n.push_back('\0');
        return n;
    };
    const std::string draft = note(0, 0);
    const std::vector<BYTE> laidOut = CameraJpeg("SONY", "DSLR-A700", draft, {}, {});
    const std::string magic = "SONY DSC ";
    const auto at = std::search(laidOut.begin(), laidOut.end(), magic.begin(), magic.end());
    const uint32_t noteAt = static_cast<uint32_t>(at - laidOut.begin()) - 12;
    return CameraJpeg("SONY", "DSLR-A700", note(noteAt, static_cast<uint32_t>(laidOut.size() - 12)), {}, preview);
}

// A note's bytes in Intel order, written field by field.
struct IntelBytes {
    std::string bytes;
    void Put(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(char(v >> (8 * i)));
    }
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field)
    {
        Put(tag, 2);
        Put(type, 2);
        Put(count, 4);
        Put(field, 4);
    }
};

std::string Even(std::string bytes)
{
    if (bytes.size() & 1)
        bytes.push_back('\0');
    return bytes;
}

// Bytes that no run of zeros cuts short, as a camera's data would be.
std::vector<BYTE> Filler(size_t n, BYTE seed)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = BYTE(1 + (i * 7 + seed) % 251);
    return v;
}

// The value offset of the entry with the tag in the directory of a TIFF structure.
uint32_t FieldOf(const std::vector<BYTE>& tiff, uint32_t dir, uint16_t tag, bool big)
{
    const ByteReader r(tiff, big);
    for (uint32_t i = 0; i < r.U16At(dir).value_or(0); ++i)
        if (r.U16At(dir + 2 + 12 * i) == tag)
            return r.U32At(dir + 2 + 12 * i + 8).value_or(0);
    return 0;
}

// A Kodak professional back's photograph (Motorola order, no maker note): IFD0
// points (tag 0x8290) at the maker's own directory, behind the thumbnail.
std::vector<BYTE> KodakWithPrivateDirectory()
{
    return CameraJpeg("Kodak", "DCS Pro Back", {}, {}, {}, true, {{0x8290, 4, {0}}}, [](TiffBuilder& b, uint32_t main) {
        const uint32_t kodak = b.Dir({{0x0001, 3, {3}}, {0x0003, 10, {uint64_t(-7) & 0xFFFFFFFF, 3}},
                                      {0x03e9, 2, {}, Z("DCS_0042.DCR")}, {0x03eb, 4, {12}}, {0x03ec, 4, {4092}},
                                      {0x03fd, 3, {1, 2, 3, 4}}, {0x07d0, 5, {531, 100}}, {0x0bb8, 2, {}, Z("8300-12")}});
        b.SetField(main, 0x8290, kodak);
    });
}

// A compact's main directory with its thumbnail's directory and bytes right
// behind it, in front of everything else; the main directory's offset.
uint32_t MainWithThumbnailFirst(TiffBuilder& b, const char* make, const char* model, const std::vector<BYTE>& thumb)
{
    const uint32_t mainDir = b.Dir({{271, 2, {}, Z(make)}, {272, 2, {}, Z(model)}, {274, 3, {1}}, {282, 5, {72, 1}},
                                    {283, 5, {72, 1}}, {296, 3, {2}}, {531, 3, {2}}, {34665, 4, {0}}});
    const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}},
                                     {513, 4, {0}}, {514, 4, {thumb.size()}}});
    b.SetField(thumbDir, 513, b.Blob(thumb));
    b.SetNext(mainDir, thumbDir);
    return mainDir;
}

// A compact's photograph with its thumbnail in front of the Exif directory and
// a large Sigma note (offsets from the TIFF header) behind it: together they
// fill most of the segment, so the thumbnail a rewrite makes finds room only
// where the old one stood.
std::vector<BYTE> SigmaWithThumbnailFirst()
{
    std::vector<BYTE> thumb = SmallJpeg();
    const std::vector<BYTE> comment = exiftest::Segment(0xFE, std::string(24000, 't'));
    thumb.insert(thumb.begin() + 2, comment.begin(), comment.end());
    auto layout = [&](uint32_t noteAt) {
        std::string note("SIGMA\0\0\0\x01\0", 10);
        const std::vector<BYTE> block = Filler(20000, 5);
        const uint32_t values = noteAt + 10 + 2 + 4 * 12 + 4;
        IntelBytes n;
        n.Put(4, 2);
        const std::pair<uint16_t, std::string> entries[] = {{0x0002, Z("1004223")}, {0x0003, Z("SINGLE")},
                                                            {0x0004, Z("HI")}, {0x0018, std::string(block.begin(), block.end())}};
        std::string data;
        for (const auto& [tag, value] : entries) {
            uint32_t field = 0; // a short value stands in the field, its bytes as they come
            for (size_t i = 0; i < value.size() && value.size() <= 4; ++i)
                field |= uint32_t(BYTE(value[i])) << (8 * i);
            if (value.size() > 4) {
                field = values + uint32_t(data.size());
                data += Even(value);
            }
            n.Entry(tag, tag == 0x0018 ? 7 : 2, uint32_t(value.size()), field);
        }
        n.Put(0, 4);
        note += n.bytes + data;
        TiffBuilder b(false);
        const uint32_t mainDir = MainWithThumbnailFirst(b, "SIGMA", "SIGMA DP1", thumb);
        const uint32_t exifDir = b.Dir({{33434, 5, {1, 60}}, {36864, 7, {}, "0221"},
                                        {36867, 2, {}, Z("2008:06:07 08:09:10")}, {37500, 7, {}, note},
                                        {40960, 7, {}, "0100"}, {40961, 3, {1}}, {40962, 4, {2640}}, {40963, 4, {1760}}});
        b.SetField(mainDir, 34665, exifDir);
        return std::pair{b, FieldOf(b.Tiff(), exifDir, 37500, false)};
    };
    const uint32_t noteAt = layout(0).second;
    return layout(noteAt).first.Jpeg(Picture());
}

// The directory laid out at (even) offset at of a TIFF structure, its values
// behind it, with its bytes from there on; fix sets fields once it is laid out.
std::string DirectoryAt(bool big, uint32_t at, const std::vector<Tag>& tags,
                        const std::function<void(TiffBuilder&, uint32_t dir)>& fix = {})
{
    TiffBuilder b(big);
    if (at > 8)
        b.Blob(std::vector<uint8_t>(at - 8, 0));
    const uint32_t dir = b.Dir(tags);
    if (fix)
        fix(b, dir);
    return std::string(b.Tiff().begin() + dir, b.Tiff().end());
}

// A camera's JPEG whose note, laid out by note(noteAt) with what stands behind
// it, has offsets that count from the TIFF header: laid out once to learn where
// the note lands (its first bytes do not depend on it), then for good.
std::vector<BYTE> WithNoteAt(const std::function<std::vector<BYTE>(uint32_t noteAt)>& layout,
                             const std::function<std::string(uint32_t noteAt)>& note)
{
    const std::vector<BYTE> draft = layout(0);
    const std::string head = note(0).substr(0, 14);
    const auto found = std::search(draft.begin(), draft.end(), head.begin(), head.end());
    return layout(static_cast<uint32_t>(found - draft.begin()) - 12);
}

// A Canon photograph that a program rewrote, moving the note without
// changing its offsets: the footer behind the directory's values says where
// the note stood when they were written, and readers take them from there.
// Moved 128 bytes nearer the header, the last values lead past the note as
// written; moved 24 bytes further, the first ones lead over its records.
std::vector<BYTE> CanonNoteMovedWithItsFooter(int32_t shift)
{
    auto note = [&](uint32_t noteAt) {
        // Where it stood (the draft laid out to find the note, at 0, stays near it).
        const uint32_t stood = uint32_t(std::max<int64_t>(int64_t(noteAt) + shift, 0));
        std::string n = Even(DirectoryAt(false, stood,
                                         {{0x0003, 3, {0, 0}}, {0x0006, 2, {}, Z("IMG:PowerShot SX60 HS JPEG")},
                                          {0x0007, 2, {}, Z("Firmware Version 1.00")}, {0x0008, 4, {1020153}},
                                          {0x0010, 4, {0x3340000}}}));
        n += std::string("II*\0", 4);
        for (int i = 0; i < 4; ++i)
            n += char(stood >> (8 * i));
        return n;
    };
    return WithNoteAt([&](uint32_t noteAt) { return CameraJpeg("Canon", "Canon PowerShot SX60 HS", note(noteAt), {}, {}); },
                      note);
}

// A Ricoh GR's note: "Ricoh" and padding, then its directory, whose offsets
// count from the TIFF header (its type says "Rdc").
std::vector<BYTE> RicohGrNote()
{
    auto note = [&](uint32_t noteAt) {
        return std::string("Ricoh\0\0\0", 8) +
               Even(DirectoryAt(false, noteAt + 8,
                                {{0x0001, 2, {}, Z("Rdc")}, {0x0002, 2, {}, Z("GR Firmware 01.00")},
                                 {0x0005, 7, {}, "0000000012345678"}, {0x1000, 3, {2}}, {0x1002, 3, {0}},
                                 {0x1003, 3, {1}}}));
    };
    return WithNoteAt([&](uint32_t noteAt) { return CameraJpeg("RICOH IMAGING COMPANY, LTD.", "GR", note(noteAt), {}, {}); },
                      note);
}

// A camera's TIFF (a strip, the Exif directory with the note) whose note,
// laid out by note(noteAt), has offsets that count from the TIFF header.
std::vector<BYTE> CameraTiff(const char* make, const char* model,
                             const std::function<std::string(uint32_t noteAt)>& note)
{
    auto layout = [&](uint32_t noteAt) {
        TiffBuilder b(false);
        const uint32_t main = b.Dir({{256, 3, {4}}, {257, 3, {2}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                     {271, 2, {}, Z(make)}, {272, 2, {}, Z(model)}, {273, 4, {0}}, {277, 3, {1}},
                                     {278, 3, {2}}, {279, 4, {8}}, {34665, 4, {0}}});
        b.SetField(main, 273, b.Blob(std::vector<uint8_t>(8, 0x80)));
        b.SetField(main, 34665, b.Dir({{33434, 5, {1, 60}}, {36864, 7, {}, "0230"}, {37500, 7, {}, note(noteAt)}}));
        return b.Tiff();
    };
    const std::vector<BYTE> draft = layout(0);
    const std::string head = note(0).substr(0, 14);
    const auto found = std::search(draft.begin(), draft.end(), head.begin(), head.end());
    return layout(static_cast<uint32_t>(found - draft.begin()));
}

// An Olympus compact's photograph: its note (offsets from the TIFF header)
// holds a thumbnail of its own (tag 0x0100, 10 KB) among its values.
std::vector<BYTE> OlympusWithTheNotesOwnThumbnail(bool tiff)
{
    std::vector<BYTE> thumb = SmallJpeg();
    const std::vector<BYTE> comment = exiftest::Segment(0xFE, std::string(10240 - thumb.size() - 4, 'o'));
    thumb.insert(thumb.begin() + 2, comment.begin(), comment.end());
    auto note = [&](uint32_t noteAt) {
        return std::string("OLYMP\0\x01\0", 8) +
               Even(DirectoryAt(false, noteAt + 8,
                                {{0x0100, 7, {}, std::string(thumb.begin(), thumb.end())}, {0x0200, 4, {0, 1, 0}},
                                 {0x0201, 3, {2}}, {0x0202, 3, {0}}, {0x0204, 5, {100, 100}},
                                 {0x0207, 2, {}, Z("SX756")}, {0x0209, 7, {}, std::string(32, 'C')}}));
    };
    if (tiff)
        return CameraTiff("OLYMPUS OPTICAL CO.,LTD", "C2040Z", note);
    return WithNoteAt([&](uint32_t noteAt) {
        return CameraJpeg("OLYMPUS OPTICAL CO.,LTD", "C2040Z", note(noteAt), {}, {});
    }, note);
}

// An Olympus compact's photograph (a u30D's): its note ("OLYMP" header, Intel
// order, offsets from the TIFF header) holds its equipment directory as an
// entry's own bytes (type UNDEFINED), whose offsets count from the TIFF header too.
std::vector<BYTE> OlympusWithADirectoryAsAnEntrysBytes()
{
    const std::vector<Tag> equipment = {{0x0000, 7, {}, "0100"},
                                        {0x0100, 2, {}, Z("D4199")},
                                        {0x0101, 2, {}, Z("111111111")},
                                        {0x0103, 5, {715, 100}},
                                        {0x0104, 4, {4115}}};
    const size_t equipmentBytes = DirectoryAt(false, 8, equipment).size();
    auto note = [&](uint32_t noteAt) {
        std::string n = std::string("OLYMP\0\x02\0", 8) +
                        DirectoryAt(false, noteAt + 8,
                                    {{0x0200, 4, {0, 0, 0}}, {0x0201, 3, {6}}, {0x0207, 2, {}, Z("D4199")},
                                     {0x0209, 7, {}, std::string(32, 'C')},
                                     {0x2010, 7, {}, std::string(equipmentBytes, '\0')}});
        const ByteReader r(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(n.data()), n.size()), false);
        const uint32_t at = *r.U32At(8 + 2 + 4 * 12 + 8);
        const std::string directory = DirectoryAt(false, at, equipment);
        n.replace(at - noteAt, directory.size(), directory);
        return Even(n);
    };
    return WithNoteAt([&](uint32_t noteAt) {
        return CameraJpeg("OLYMPUS CORPORATION", "u30D,S410D,u410D", note(noteAt), {}, {});
    }, note);
}

// A Kodak compact's photograph: its note is a TIFF structure of its own
// (Motorola order, offsets from its header) whose LONGs (tags 0xfc00 on) lead
// to directories inside it; the second stands behind an Intel order mark, in
// that order, its values counted from the mark. Its last value runs 16 bytes
// past the count the camera wrote, into the bytes behind the note.
std::vector<BYTE> KodakValuePastTheNotesCount()
{
    TiffBuilder inner(true);
    const uint32_t noteDir =
        inner.Dir({{0xfc00, 4, {0}}, {0xfc01, 4, {0}}, {0xfc81, 4, {1920}}, {0xfc82, 4, {1456}}});
    inner.SetField(noteDir, 0xfc00, inner.Dir({{0x0001, 3, {221}}, {0x0002, 3, {100}}}));
    // The marked directory: "II", two records, the next offset, then the levels.
    IntelBytes marked{std::string("II", 2)};
    marked.Put(2, 2);
    marked.Entry(0x0001, 3, 1, 221);
    const uint32_t levelsAt = 2 + 2 + 2 * 12 + 4;
    marked.Entry(0x0047, 8, 96, levelsAt);
    marked.Put(0, 4);
    for (uint32_t i = 0; i < 96; ++i)
        marked.Put((i * 37 + 65500) & 0xFFFF, 2);
    inner.SetField(noteDir, 0xfc01, inner.Blob(std::vector<uint8_t>(marked.bytes.begin(), marked.bytes.end())));
    const std::string whole(inner.Tiff().begin(), inner.Tiff().end());
    const std::string note = whole.substr(0, whole.size() - 16);
    const std::string tail = whole.substr(whole.size() - 16);
    return CameraJpeg("EASTMAN KODAK COMPANY", "KODAK Z1012 IS ZOOM DIGITAL CAMERA", note,
                      std::vector<BYTE>(tail.begin(), tail.end()), {});
}

// A Ricoh GR's TIFF: its note (offsets from the TIFF header) points (tag
// 0x2001, a LONG) at the camera information behind its records: the name
// "[Ricoh Camera Info]" and a directory in Motorola order.
std::vector<BYTE> RicohGrTiffWithCameraInformation()
{
    auto note = [&](uint32_t noteAt) {
        std::vector<Tag> tags = {{0x0001, 2, {}, Z("Rdc")}, {0x0002, 2, {}, Z("GR Firmware 01.00")},
                                 {0x0005, 7, {}, "0000000012345678"}, {0x1000, 3, {2}}, {0x2001, 4, {0}}};
        const uint32_t infoAt = noteAt + 8 + uint32_t(Even(DirectoryAt(false, noteAt + 8, tags)).size());
        tags.back().nums = {infoAt};
        return std::string("Ricoh\0\0\0", 8) + Even(DirectoryAt(false, noteAt + 8, tags)) +
               std::string("[Ricoh Camera Info]\0", 20) +
               Even(DirectoryAt(true, infoAt + 20, {{0x0004, 2, {}, Z("2013:04:01 12:00:00")},
                                                    {0x0005, 2, {}, Z("2013:04:02 13:14:15")}}));
    };
    return CameraTiff("RICOH IMAGING COMPANY, LTD.", "GR", note);
}

// A Sony compact's note: its count says twelve records, of which it wrote
// eight (blocks whose offsets count from the TIFF header); the other four are
// what stands behind them.
std::vector<BYTE> SonyNoteCountingRecordsItDidNotWrite()
{
    auto note = [&](uint32_t noteAt) {
        IntelBytes n{std::string("SONY DSC \0\0\0", 12)};
        n.Put(12, 2);
        constexpr uint32_t kRecords = 8, kBlock = 40;
        const uint32_t values = noteAt + 12 + 2 + 12 * 12;
        for (uint32_t i = 0; i < kRecords; ++i)
            n.Entry(uint16_t(0x9001 + i), 7, kBlock, values + i * kBlock);
        const uint8_t behind[] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,    0x80, 4, 0,
                                  0, 0x20, 0, 0x80, 0, 0, 0x20, 0, 8, 0, 0, 0, 8, 0, 0, 8, 8, 4, 0, 0, 0x40, 0x40, 0, 0};
        n.bytes.append(reinterpret_cast<const char*>(behind), sizeof behind);
        for (uint32_t i = 0; i < kRecords * kBlock; ++i)
            n.bytes.push_back(char(i * 7 + 3));
        return n.bytes;
    };
    return WithNoteAt([&](uint32_t noteAt) { return CameraJpeg("SONY", "DSC-P12", note(noteAt), {}, {}); }, note);
}

// A Sanyo's note whose thumbnail (tag 0x0100) stands outside it at the end of
// the segment and is told 12 bytes longer than the segment holds.
std::vector<BYTE> SanyoThumbnailPastTheSegment()
{
    const std::vector<BYTE> thumb = SmallJpeg();
    auto note = [&](uint32_t noteAt) {
        return std::string("SANYO\0\1\0", 8) +
               Even(DirectoryAt(false, noteAt + 8,
                                {{0x0100, 7, {}, {}, int64_t(thumb.size() + 12)}, {0x0200, 4, {0, 1, 2}},
                                 {0x0201, 3, {17}}, {0x0f00, 7, {}, std::string(reinterpret_cast<const char*>(Filler(40, 5).data()), 40)}}));
    };
    auto layout = [&](uint32_t noteAt) {
        return CameraJpeg("SANYO Electric Co.,Ltd.", "S1", note(noteAt), {}, {}, false, {},
                          [&](TiffBuilder& b, uint32_t mainDir) {
                              const uint32_t exifDir = FieldOf(b.Tiff(), mainDir, 34665, false);
                              const uint32_t at = FieldOf(b.Tiff(), exifDir, 37500, false);
                              b.SetField(at + 8, 0x0100, b.Blob(thumb));
                          });
    };
    return WithNoteAt(layout, note);
}

// A Sigma compact's note that tells its preview (tags 0x001a and 0x001b)
// outside itself, further on in the segment.
std::vector<BYTE> SigmaPreviewBehindTheNote()
{
    const std::vector<BYTE> preview = SmallJpeg();
    auto note = [&](uint32_t noteAt) {
        return std::string("SIGMA\0\0\0\1\0", 10) +
               Even(DirectoryAt(false, noteAt + 10,
                                {{0x0002, 2, {}, Z("1234567")}, {0x0003, 2, {}, Z("sRGB")},
                                 {0x001a, 4, {0}}, {0x001b, 4, {preview.size()}}, {0x001c, 3, {640, 480}}}));
    };
    auto layout = [&](uint32_t noteAt) {
        return CameraJpeg("SIGMA", "SIGMA DP1", note(noteAt), {}, {}, false, {}, [&](TiffBuilder& b, uint32_t mainDir) {
            const uint32_t exifDir = FieldOf(b.Tiff(), mainDir, 34665, false);
            const uint32_t at = FieldOf(b.Tiff(), exifDir, 37500, false);
            b.SetField(at + 10, 0x001a, b.Blob(preview));
        });
    };
    return WithNoteAt(layout, note);
}

// A Minolta photograph (headerless note, Motorola order, offsets from the TIFF
// header) whose preview stands behind the picture, told by tags 0x0088 and 0x0089;
// its colour mode and quality (0x0101, 0x0102) are numbers, not a picture.
std::vector<BYTE> MinoltaWithTrailerPreview()
{
    const std::vector<BYTE> preview = SmallJpeg();
    std::vector<BYTE> draft;
    auto note = [&](uint32_t noteAt) {
        const uint32_t previewAt = draft.empty() ? 0 : static_cast<uint32_t>(draft.size() - 12);
        return Even(DirectoryAt(true, noteAt, {{0x0000, 7, {}, "MLT0"}, {0x0040, 4, {812345}}, {0x0088, 4, {previewAt}},
                                               {0x0089, 4, {preview.size()}}, {0x0100, 4, {0}}, {0x0101, 4, {1}}, {0x0102, 4, {2}},
                                               {0x0f00, 7, {}, std::string(reinterpret_cast<const char*>(Filler(40, 9).data()), 40)}}));
    };
    auto layout = [&](uint32_t noteAt) {
        return CameraJpeg("Minolta Co., Ltd.", "DiMAGE A1", note(noteAt), {}, draft.empty() ? std::vector<BYTE>{} : preview, true);
    };
    draft = WithNoteAt(layout, note); // laid out without the preview, to learn where the picture ends
    return WithNoteAt(layout, note);
}

// A compact's photograph that tells in IFD0 (tags 0x0201 and 0x0202) where
// its preview stands behind the picture.
std::vector<BYTE> WithIfd0PreviewInTrailer()
{
    const std::vector<BYTE> preview = SmallJpeg();
    const std::string note = std::string("SAMSUNG", 7) + std::string(reinterpret_cast<const char*>(Filler(25, 6).data()), 25);
    auto layout = [&](uint32_t previewAt) {
        return CameraJpeg("SAMSUNG TECHWIN", "S730", note, {}, previewAt ? preview : std::vector<BYTE>{}, false,
                          {{0x0201, 4, {previewAt}}, {0x0202, 4, {preview.size()}}});
    };
    return layout(static_cast<uint32_t>(layout(0).size() - 12));
}

// A phone's photograph with a Sony note ("SONY MOBILE" header, Intel order,
// offsets from the TIFF header) whose values stand behind the note's byte
// count; each begins or ends with zeros, and tag 0x2024's block ends the run.
std::vector<BYTE> SonyPhoneWithValuesBehindItsNote()
{
    const std::vector<std::pair<uint16_t, std::string>> blocks = {
        {0x5001, std::string("\0\0\x11\x22\x33\x44\x55\x66\x77\x88\0\0", 12)},
        {0x5002, std::string("\0\x01\x02\x03\x04\x05\x06\x07", 8)},
        {0x5003, std::string("\x09\x08\x07\0\0\0", 6)},
        {0x5004, std::string("\0\0\0\x40\x41\x42\x43\x44\0\0", 10)},
        {0x5005, std::string("\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x02\0", 16)},
    };
    std::string block2024(reinterpret_cast<const char*>(Filler(80, 4).data()), 80);
    block2024.append(16, '\0');
    constexpr size_t kEntries = 9;
    auto note = [&](uint32_t noteAt) {
        uint32_t valueAt = noteAt + 12 + 2 + 12 * kEntries + 4;
        IntelBytes n{std::string("SONY MOBILE\0", 12)};
        n.Put(kEntries, 2);
        n.Entry(0x0102, 4, 1, 5);
        n.Entry(0x0104, 10, 1, valueAt); // flash compensation 0/10, zeros in front
        valueAt += 8;
        n.Entry(0x0115, 4, 1, 0);
        n.Entry(0x2024, 7, uint32_t(block2024.size()), 0); // set below: its block comes last
        const uint32_t at2024 = static_cast<uint32_t>(n.bytes.size()) - 4;
        for (const auto& [tag, bytes] : blocks) {
            n.Entry(tag, 7, uint32_t(bytes.size()), valueAt);
            valueAt += uint32_t(bytes.size());
        }
        n.Put(0, 4);
        for (int i = 0; i < 4; ++i)
            n.bytes[at2024 + i] = char(valueAt >> (8 * i));
        return n.bytes;
    };
    auto behind = [&]() {
        std::vector<BYTE> v = {0, 0, 0, 0, 10, 0, 0, 0};
        for (const auto& [tag, bytes] : blocks)
            v.insert(v.end(), bytes.begin(), bytes.end());
        v.insert(v.end(), block2024.begin(), block2024.end());
        return v;
    };
    return WithNoteAt([&](uint32_t noteAt) { return CameraJpeg("Sony", "E5823", note(noteAt), behind(), {}); }, note);
}

// A Nikon compact's photograph (headerless note, Intel order, offsets from the
// TIFF header): the note points (tag 0x0011) at a preview directory behind it,
// with the preview's resolutions and its picture, and (tag 0x0e10) at an empty
// scan directory behind that.
// A Nikon photograph as a transfer program leaves it: a note with a TIFF
// header of its own whose count stops 4 bytes short of its last value, which
// runs on behind it (a Coolpix's 8-byte rational).
std::vector<BYTE> NikonWithNoteCountShort()
{
    TiffBuilder inner(false);
    inner.Dir({{0x0001, 7, {}, "0210"}, {0x0002, 3, {0, 100}}, {0x0004, 2, {}, Z("FINE  ")},
               {0x000a, 5, {9321, 1000}}});
    std::string note("Nikon\0\x02\x10\0\0", 10);
    note.append(inner.Tiff().begin(), inner.Tiff().end());
    const std::vector<BYTE> behind(note.end() - 4, note.end());
    note.resize(note.size() - 4);
    return CameraJpeg("NIKON", "COOLPIX P6000", note, behind, {});
}

std::vector<BYTE> NikonWithHeaderlessNote()
{
    const std::vector<BYTE> preview = SmallJpeg();
    const std::vector<Tag> noteTags = {{0x0002, 3, {0, 100}}, {0x0003, 2, {}, Z("COLOR")}, {0x0004, 2, {}, Z("FINE  ")},
                                       {0x0005, 2, {}, Z("AUTO        ")}, {0x0011, 4, {0}}, {0x0e10, 4, {0}}};
    const size_t noteSize = Even(DirectoryAt(false, 8, noteTags)).size();
    auto parts = [&](uint32_t noteAt) {
        const uint32_t previewDirAt = noteAt + static_cast<uint32_t>(noteSize);
        const std::vector<Tag> previewTags = {{0x0103, 3, {6}}, {0x011a, 5, {72, 1}}, {0x011b, 5, {72, 1}},
                                              {0x0128, 3, {2}}, {0x0201, 4, {0}}, {0x0202, 4, {preview.size()}},
                                              {0x0213, 3, {1}}};
        const uint32_t previewAt = previewDirAt + static_cast<uint32_t>(Even(DirectoryAt(false, 8, previewTags)).size());
        const uint32_t scanAt = previewAt + static_cast<uint32_t>(preview.size() + (preview.size() & 1));
        const std::string note = Even(DirectoryAt(false, noteAt, noteTags, [&](TiffBuilder& b, uint32_t dir) {
            b.SetField(dir, 0x0011, previewDirAt);
            b.SetField(dir, 0x0e10, scanAt);
        }));
        std::string behind = Even(DirectoryAt(false, previewDirAt, previewTags, [&](TiffBuilder& b, uint32_t dir) {
            b.SetField(dir, 0x0201, previewAt);
        }));
        behind += Even(std::string(preview.begin(), preview.end()));
        behind.append(6, '\0');
        return std::pair{note, behind};
    };
    return WithNoteAt(
        [&](uint32_t noteAt) {
            const std::string behind = parts(noteAt).second;
            return CameraJpeg("NIKON", "E995", parts(noteAt).first, std::vector<BYTE>(behind.begin(), behind.end()), {});
        },
        [&](uint32_t noteAt) { return parts(noteAt).first; });
}

// A Minolta-like photograph whose main directory tells its strips (tags
// 0x0111 and 0x0117) behind the picture, as some cameras keep a large preview.
std::vector<BYTE> WithIfd0StripsInTrailer()
{
    const std::vector<BYTE> preview = SmallJpeg();
    auto layout = [&](uint32_t previewAt) {
        return CameraJpeg("Minolta Co., Ltd.", "DiMAGE 7", {}, {}, previewAt ? preview : std::vector<BYTE>{}, false,
                          {{0x0111, 4, {previewAt}}, {0x0117, 4, {preview.size()}}});
    };
    return layout(static_cast<uint32_t>(layout(0).size() - 12));
}

// A Samsung S730's photograph: its binary "STMN" note tells the preview's
// start (counted from the file's first byte) and length in its third and
// fourth words, the preview standing behind the picture.
std::vector<BYTE> SamsungPreviewFromTheFilesStart()
{
    const std::vector<BYTE> preview = SmallJpeg();
    auto file = [&](uint32_t previewAt) {
        IntelBytes n{std::string("STMN100\0", 8)};
        n.Put(previewAt, 4);
        n.Put(static_cast<uint32_t>(preview.size()), 4);
        for (uint32_t word : {0u, 0u, 0u, 0u, 0u, 0u, 0u, 1u, 0u})
            n.Put(word, 4);
        return CameraJpeg("SAMSUNG TECHWIN", "S730 / S750", n.bytes, {}, previewAt ? preview : std::vector<BYTE>{});
    };
    // The preview stands behind the picture, where the file without it ends.
    return file(static_cast<uint32_t>(file(0).size()));
}

// A Samsung phone's panorama: its "Type 2" note is an ordinary directory
// without a header, whose DeviceType (0x0002) and SamsungModelID (0x0003)
// are LONGs beside each other, as a preview's start and length would be.
std::vector<BYTE> SamsungType2Note()
{
    IntelBytes n;
    n.Put(4, 2);
    n.Entry(0x0001, 7, 4, 0x30303130); // "0100"
    n.Entry(0x0002, 4, 1, 0x12000);    // a phone
    n.Entry(0x0003, 4, 1, 0x2001046);
    n.Entry(0x0043, 3, 1, 31);
    n.Put(0, 4);
    return CameraJpeg("SAMSUNG", "SM-G920F", n.bytes, {}, {});
}

// A Sony Ericsson phone's Exif directory with its "SEMC MS" note: the name, a
// TIFF header of the note's own (big or Intel order) and a directory whose
// values count from that header: the two preview fields and a block of
// blockBytes. Its offset in b.
uint32_t SonyEricssonExif(TiffBuilder& b, bool big, const Tag& previewStart, const Tag& previewLength,
                          size_t blockBytes)
{
    TiffBuilder inner(big);
    inner.Dir({previewStart, previewLength, {0x2000, 7, {}, std::string(4, '\0')},
               {0x9001, 7, {}, std::string(reinterpret_cast<const char*>(Filler(blockBytes, 3).data()), blockBytes)}});
    std::string note("SEMC MS\0\0\0\0\0", 12);
    note.append(inner.Tiff().begin(), inner.Tiff().end());
    return b.Dir({{33434, 5, {1, 60}}, {36864, 7, {}, "0220"}, {36867, 2, {}, Z("2010:04:05 06:07:08")},
                  {37500, 7, {}, note}, {40960, 7, {}, "0100"}, {40961, 3, {1}}, {40962, 4, {2592}},
                  {40963, 4, {1944}}});
}

// A Sony Ericsson U10i's photograph: its "SEMC MS" note (a TIFF header of its
// own behind the name, offsets counted from there) stands behind the
// thumbnail's 7,077 bytes and fills the segment so far that a thumbnail of
// thumbnailBytes fits only where the old one stood.
std::vector<BYTE> SonyEricssonNoteBehindTheThumbnail(size_t thumbnailBytes)
{
    std::vector<BYTE> thumb = SmallJpeg();
    const size_t pad = 7077 - thumb.size() - 4;
    const std::vector<BYTE> comment = exiftest::Segment(0xFE, std::string(pad, 't'));
    thumb.insert(thumb.begin() + 2, comment.begin(), comment.end());
    auto layout = [&](size_t block) {
        TiffBuilder b(false);
        const uint32_t mainDir = MainWithThumbnailFirst(b, "Sony Ericsson", "U10i", thumb);
        b.SetField(mainDir, 34665, SonyEricssonExif(b, false, {0x0201, 3, {1}}, {0x0202, 3, {3}}, block));
        return b.Jpeg(Picture());
    };
    // The segment holds 65,533 bytes less the new thumbnail plus half the old one's room.
    const size_t draft = layout(1000).size();
    const size_t segment = draft - 4 - Picture().size();
    const size_t want = 65533 - thumbnailBytes + 7077 / 2;
    return layout(1000 + want - segment);
}

// The same phone's photograph as it writes it: the note at byte 730 of a
// 61,782-byte segment, in Motorola order behind its name in an Intel file,
// its block filling the segment up to the thumbnail (7,053 bytes at 52,672),
// whose directory and bytes come last, then filler (2,049 bytes of it in
// the phone's file); the note's preview fields tell the thumbnail's bytes
// again, counted from the note's own header.
std::vector<BYTE> SonyEricssonNoteBeforeTheThumbnail(size_t filler = 0)
{
    std::vector<BYTE> thumb = SmallJpeg();
    const std::vector<BYTE> comment = exiftest::Segment(0xFE, std::string(7053 - thumb.size() - 4, 't'));
    thumb.insert(thumb.begin() + 2, comment.begin(), comment.end());
    struct Laid {
        std::vector<BYTE> jpeg;
        uint32_t noteAt, thumbAt;
    };
    auto layout = [&](size_t block, uint32_t previewAt) {
        TiffBuilder b(false);
        const uint32_t mainDir = b.Dir({{271, 2, {}, Z("Sony Ericsson")}, {272, 2, {}, Z("U10i")}, {274, 3, {1}},
                                        {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}}, {531, 3, {2}},
                                        {34665, 4, {0}}});
        const uint32_t exifDir =
            SonyEricssonExif(b, true, {0x0201, 4, {previewAt}}, {0x0202, 4, {thumb.size()}}, block);
        b.SetField(mainDir, 34665, exifDir);
        const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}},
                                         {513, 4, {0}}, {514, 4, {thumb.size()}}});
        const uint32_t thumbAt = b.Blob(thumb);
        b.SetField(thumbDir, 513, thumbAt);
        b.SetNext(mainDir, thumbDir);
        // The phone fills what is left with a marker byte and spaces.
        if (filler > 0) {
            std::vector<BYTE> fill(filler, ' ');
            fill[0] = 0xFF;
            b.Blob(fill);
        }
        return Laid{b.Jpeg(Picture()), FieldOf(b.Tiff(), exifDir, 37500, false), thumbAt};
    };
    const Laid draft = layout(1000, 0);
    const size_t segment = draft.jpeg.size() - 4 - Picture().size();
    const size_t block = 1000 + 61782 - segment;
    const Laid sized = layout(block, 0);
    return layout(block, sized.thumbAt - (sized.noteAt + 12)).jpeg;
}

// A Sony phone's photograph with its "SONY MOBILE" note of 14 tags and 20,292
// bytes, values behind its count, written near the header: the Exif
// directory and the note come first, the main directory last.
std::vector<BYTE> SonyMobileNoteInFront()
{
    constexpr uint32_t kEntries = 14;
    const size_t noteBytes = 20292;
    auto note = [&](uint32_t noteAt) {
        const uint32_t dirEnd = noteAt + 12 + 2 + 12 * kEntries + 4;
        IntelBytes n{std::string("SONY MOBILE\0", 12)};
        n.Put(kEntries, 2);
        uint32_t valueAt = dirEnd;
        for (uint32_t i = 0; i < kEntries; ++i) {
            const uint32_t size = i == 13 ? 0 : 16;
            if (size == 0) // the last block is behind the note's count
                n.Entry(uint16_t(0x2000 + i), 7, 96, static_cast<uint32_t>(noteAt + noteBytes));
            else {
                n.Entry(uint16_t(0x2000 + i), 7, size, valueAt);
                valueAt += size;
            }
        }
        n.Put(0, 4);
        const std::vector<BYTE> values = Filler(noteBytes - n.bytes.size(), 8);
        n.bytes.append(values.begin(), values.end());
        return n.bytes;
    };
    auto layout = [&](uint32_t noteAt) {
        TiffBuilder b(false);
        const uint32_t exifDir = b.Dir({{33434, 5, {1, 100}}, {36864, 7, {}, "0220"},
                                        {36867, 2, {}, Z("2016:01:02 03:04:05")}, {37500, 7, {}, note(noteAt)},
                                        {40960, 7, {}, "0100"}, {40961, 3, {1}}});
        b.Blob(Filler(96, 5)); // the block the note tells behind its count
        const std::vector<BYTE> thumb = SmallJpeg();
        const uint32_t mainDir = b.Dir({{271, 2, {}, Z("Sony")}, {272, 2, {}, Z("E6653")}, {274, 3, {1}},
                                        {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}}, {531, 3, {1}},
                                        {34665, 4, {exifDir}}});
        const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {513, 4, {0}}, {514, 4, {thumb.size()}}});
        b.SetField(thumbDir, 513, b.Blob(thumb));
        b.SetNext(mainDir, thumbDir);
        b.SetFirst(mainDir);
        return b.Jpeg(Picture());
    };
    return WithNoteAt(layout, [&](uint32_t noteAt) { return note(noteAt); });
}

// A photograph whose Exif directory points at two directories by one
// type-13 entry of count 2, and whose main directory points at a private
// directory with a LONG (0x0bb9, a white balance number) whose value happens
// to be the offset of a directory: it stays the number it was.
std::vector<BYTE> DirectoriesByCountAndLong()
{
    return CameraJpeg("Kodak", "DCS Pro 14N", {}, {}, {}, true, {{0x8290, 4, {0}}}, [](TiffBuilder& b, uint32_t main) {
        const uint32_t a = b.Dir({{0x0001, 2, {}, Z("first directory of the pair")}, {0x0002, 4, {160}}});
        const uint32_t c = b.Dir({{0x0001, 2, {}, Z("second directory of the pair")}, {0x0002, 4, {80}}});
        const uint32_t inner = b.Dir({{0x0001, 2, {}, Z("inner directory of the maker")}, {0x0002, 5, {7, 3}}});
        const uint32_t kodak = b.Dir({{0x0001, 3, {3}}, {0x03e9, 2, {}, Z("DCS_0042.DCR")}, {0x0bb9, 4, {inner}}});
        b.SetField(main, 0x8290, kodak);
        // The pair's entry goes into the Exif directory, laid out anew behind everything.
        const uint32_t list = b.Blob(b.Encode({0, 4, {a, c}}));
        const uint32_t exif = b.Dir({{33434, 5, {1, 60}}, {36864, 7, {}, "0221"},
                                     {36867, 2, {}, Z("2004:05:06 07:08:09")}, {0xa4f0, 13, {0, 0}}});
        b.SetField(exif, 0xa4f0, list);
        b.SetField(main, 34665, exif);
    });
}

// Follows the type-13 offsets of an entry of a saved file to their
// directories and gives the text of each one's tag 1: the same in a copy as
// in its source when the offsets followed what they tell.
std::vector<std::string> TextsBehind(const fs::path& file, WORD pointerTag)
{
    const std::vector<BYTE> bytes = qrtest::ReadBytes(file);
    const auto segment = FindExifSegment(bytes);
    if (!segment)
        return {"no segment"};
    CMemFile in(bytes);
    CExifFile exif;
    if (exif.Attach(&in, kExifJpeg) != 0)
        return {"unread"};
    const CExifEntry* e = exif.FindEntry(pointerTag, 0, 0);
    if (!e)
        return {"no entry"};
    const std::vector<BYTE> tiff(bytes.begin() + ptrdiff_t(segment->Base()), bytes.begin() + ptrdiff_t(segment->End()));
    const bool big = exif.IsBigEndian();
    std::vector<std::string> texts;
    for (uint32_t k = 0; k < e->m_count; ++k) {
        const uint32_t dir = ByteReader(e->m_value, big).U32At(4ull * k).value_or(0);
        const uint32_t text = FieldOf(tiff, dir, 0x0001, big);
        const auto value = ByteReader(tiff, big).At(text, 20);
        texts.push_back(value ? std::string(value->begin(), value->end()) : "nothing");
    }
    return texts;
}

// A camera's comment of zeros, its empty interoperability directory told
// inside those zeros (a PowerShot's photograph as an editor left it).
std::vector<BYTE> InteropInsideTheComment()
{
    TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{271, 2, {}, Z("Canon")}, {272, 2, {}, Z("Canon PowerShot S40")}, {34665, 4, {0}}});
    const uint32_t exifDir = b.Dir({{36864, 7, {}, "0220"}, {37510, 7, {}, std::string(264, '\0')},
                                    {40960, 7, {}, "0100"}, {40965, 4, {0}}});
    b.SetField(exifDir, 40965, FieldOf(b.Tiff(), exifDir, 37510, false) + 10);
    b.SetField(mainDir, 34665, exifDir);
    return b.Jpeg(Picture());
}

// A drone camera's photograph whose main directory points at its Exif and
// GPS directories by entries of type IFD (a LONG by another name).
std::vector<BYTE> PointersOfTypeIfd()
{
    TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{270, 2, {}, Z("735 nm")}, {271, 2, {}, Z("Parrot")}, {272, 2, {}, Z("Sequoia")},
                                    {34665, 13, {0}}, {34853, 13, {0}}});
    const uint32_t exifDir = b.Dir({{33434, 5, {1, 60}}, {36864, 7, {}, "0230"},
                                    {36867, 2, {}, Z("2016:01:06 10:11:06")}, {37386, 5, {4, 1}}});
    const uint32_t gpsDir = b.Dir({{0, 1, {}, std::string("\2\2\0\0", 4)}, {1, 2, {}, Z("N")}, {2, 5, {48, 1, 51, 1, 0, 1}}});
    b.SetField(mainDir, 34665, exifDir);
    b.SetField(mainDir, 34853, gpsDir);
    return b.Jpeg(Picture());
}

// A compact's photograph whose thumbnail directory repeats the main
// directory's Exif and GPS pointers.
std::vector<BYTE> ThumbnailRepeatingThePointers()
{
    TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{270, 2, {}, Z(" DIGITAL CAMERA ")}, {271, 2, {}, Z("Digital")},
                                    {272, 2, {}, Z("Digital Cam")}, {274, 3, {1}}, {34665, 4, {0}}, {34853, 4, {0}}});
    const uint32_t exifDir = b.Dir({{33434, 5, {1, 60}}, {36864, 7, {}, "0220"}, {36867, 2, {}, Z("2004:01:18 04:27:28")}});
    const uint32_t gpsDir = b.Dir({{0, 1, {}, std::string("\2\2\0\0", 4)}});
    const std::vector<BYTE> thumb = SmallJpeg();
    const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {274, 3, {1}}, {513, 4, {0}}, {514, 4, {thumb.size()}},
                                     {34665, 4, {exifDir}}, {34853, 4, {gpsDir}}});
    b.SetField(thumbDir, 513, b.Blob(thumb));
    b.SetField(mainDir, 34665, exifDir);
    b.SetField(mainDir, 34853, gpsDir);
    b.SetNext(mainDir, thumbDir);
    return b.Jpeg(Picture());
}

// A camcorder's still whose thumbnail ends its segment and is told one byte
// longer, into the next marker.
std::vector<BYTE> ThumbnailToldPastTheSegment()
{
    TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{271, 2, {}, Z("SONY")}, {272, 2, {}, Z("DCR-PC110")}, {34665, 4, {0}}});
    const uint32_t exifDir = b.Dir({{33434, 5, {1, 60}}, {36864, 7, {}, "0210"}, {36867, 2, {}, Z("2001:02:03 04:05:06")}});
    const std::vector<BYTE> thumb = SmallJpeg();
    const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {513, 4, {0}}, {514, 4, {thumb.size() + 1}}});
    b.SetField(mainDir, 34665, exifDir);
    b.SetNext(mainDir, thumbDir);
    b.SetField(thumbDir, 513, b.Blob(thumb));
    return b.Jpeg(Picture());
}

// A signed rational whose denominator is the most negative number.
std::vector<BYTE> SignedRationalAtItsLimit()
{
    TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{271, 2, {}, Z("Canon")}, {272, 2, {}, Z("PowerShot A70")}, {34665, 4, {0}}});
    const uint32_t exifDir = b.Dir({{36864, 7, {}, "0220"}, {0x9204, 10, {1, 0x80000000u}},
                                    {0x9201, 10, {0xFFFFFFF6u, 0x80000000u}}});
    b.SetField(mainDir, 34665, exifDir);
    return b.Jpeg(Picture());
}

// A phone's photograph with the main directory alone (no Exif directory):
// its orientation, its GPS position and a thumbnail.
std::vector<BYTE> MainDirectoryAlone(bool bigEndian)
{
    TiffBuilder b(bigEndian);
    const uint32_t mainDir = b.Dir({{271, 2, {}, Z("Phone Maker")}, {272, 2, {}, Z("Phone 7")}, {274, 3, {6}},
                                    {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}},
                                    {306, 2, {}, Z("2019:08:07 06:05:04")}, {34853, 4, {0}}});
    const uint32_t gps = b.Dir({{0, 1, {}, std::string("\2\3\0\0", 4)}, {1, 2, {}, Z("N")},
                                {2, 5, {48, 1, 51, 1, 2960, 100}}, {3, 2, {}, Z("E")}, {4, 5, {2, 1, 21, 1, 144, 100}}});
    b.SetField(mainDir, 34853, gps);
    const std::vector<BYTE> thumb = SmallJpeg();
    const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {513, 4, {0}}, {514, 4, {thumb.size()}}});
    b.SetField(thumbDir, 513, b.Blob(thumb));
    b.SetNext(mainDir, thumbDir);
    return b.Jpeg(Picture());
}

// A photograph an editor captioned and rated: its first directory holds,
// beside the camera's make and model, a 325-character description, the
// owner's and the editor's tags (rating, the XP title, comment and keywords)
// and what some cameras put there rather than in the Exif directory (the
// shooting date, serial number, lens).
std::vector<BYTE> EditorsFirstDirectory()
{
    std::string caption;
    while (caption.size() < 325)
        caption += "A harbour at dusk, boats coming in, gulls over the pier, lights along the quay. ";
    caption.resize(325);
    auto ucs2 = [](const char* text) {
        std::string out;
        for (const char* c = text; *c; ++c)
            out += std::string{*c, '\0'};
        return out + std::string(2, '\0');
    };
    return CameraJpeg("Canon", "Canon EOS 5D", {}, {}, {}, false,
                      {{270, 2, {}, Z(caption.c_str())}, {305, 2, {}, Z("Photo Editor 6.2")},
                       {306, 2, {}, Z("2012:03:04 05:06:07")}, {315, 2, {}, Z("Ada Example")},
                       {0x4746, 3, {4}}, {0x4749, 3, {75}}, {0x9003, 2, {}, Z("2012:03:04 05:06:07")},
                       {0x9c9b, 1, {}, ucs2("Harbour")}, {0x9c9c, 1, {}, ucs2("Taken from the pier")},
                       {0x9c9e, 1, {}, ucs2("harbour;dusk;boats")}, {0xa431, 2, {}, Z("0420612345")},
                       {0xa432, 5, {24, 1, 105, 1, 0, 1, 0, 1}}, {33432, 2, {}, Z("(c) Ada Example")}});
}

// A Kodak professional back's JPEG as its desktop software exports it
// (Motorola order): the maker's directory (tag 0x8290) with the camera's
// textual note stands in the first directory.
std::vector<BYTE> KodakProBackExport()
{
    const std::string text = "Camera body: 555ELD\nShutter: 250\nISO: 100\nWhite balance: Preset (Flash)\n"
                             "Time: 12:33:04.754\n";
    return CameraJpeg("Kodak", "ProBack", {}, {}, {}, true,
                      {{254, 4, {0}}, {305, 2, {}, Z("KODAK PROFESSIONAL DCS Photo Desk JPEG Export v3.2 W")},
                       {306, 2, {}, Z("2004:03:13 12:33:04")}, {0x8290, 4, {0}}},
                      [&](TiffBuilder& b, uint32_t main) {
                          const uint32_t kodak = b.Dir({{0x0000, 1, {}, std::string("\1\0\0\0", 4)},
                                                        {0x03f1, 2, {}, Z(text.c_str())}, {0x0ce6, 4, {2}},
                                                        {0x0ce7, 4, {4, 4}}});
                          b.SetField(main, 0x8290, kodak);
                      });
}

// A compact camera's TIFF as its older models wrote it (a Casio QV-R51's):
// no Exif directory, the exposure, the date and the camera's note (a
// directory without a header, every value in its record) in the first
// directory beside the picture's strip.
std::vector<BYTE> CasioTiffWithItsNoteInTheFirstDirectory()
{
    TiffBuilder b(false);
    const std::string note = DirectoryAt(false, 0, {{0x0001, 3, {1}}, {0x0002, 3, {3}}, {0x0003, 3, {3}},
                                                    {0x0004, 3, {2}}, {0x0005, 3, {11}}, {0x0007, 3, {1}},
                                                    {0x000a, 4, {0}}, {0x000b, 3, {0}}, {0x0014, 3, {80}}});
    const uint32_t main = b.Dir({{256, 3, {4}}, {257, 3, {2}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}},
                                 {271, 2, {}, Z("CASIO")}, {272, 2, {}, Z("QV-R51")}, {273, 4, {0}}, {274, 3, {1}},
                                 {277, 3, {3}}, {278, 3, {2}}, {279, 4, {24}}, {282, 5, {72, 1}}, {283, 5, {72, 1}},
                                 {284, 3, {1}}, {296, 3, {2}}, {305, 2, {}, Z("1.00")},
                                 {306, 2, {}, Z("2004:10:11 12:13:14")}, {33434, 5, {1, 60}}, {33437, 5, {28, 10}},
                                 {34855, 3, {50}}, {36867, 2, {}, Z("2004:10:11 12:13:14")}, {37500, 7, {}, note}});
    b.SetField(main, 273, b.Blob(std::vector<uint8_t>(24, 0x60)));
    return b.Tiff();
}

// A phone's photograph whose orientation says a quarter turn in a LONG.
std::vector<BYTE> OrientationAsALong()
{
    TiffBuilder b(false);
    const uint32_t mainDir = b.Dir({{271, 2, {}, Z("Phone Maker")}, {272, 2, {}, Z("Phone 8")}, {274, 4, {6}},
                                    {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}}, {34665, 4, {0}}});
    b.SetField(mainDir, 34665, b.Dir({{36864, 7, {}, "0231"}, {36867, 2, {}, Z("2021:02:03 04:05:06")}}));
    return b.Jpeg(Picture());
}

// The camera's note as it stands in a JPEG, and where.
std::pair<int64_t, std::vector<BYTE>> NoteBytes(const std::vector<BYTE>& jpeg)
{
    CMemFile in(jpeg);
    CExifFile exif;
    exif.Attach(&in, kExifJpeg);
    const CExifEntry* note = exif.FindEntry(kTagMakerNote, 0, kSubExif);
    return note ? std::pair{note->m_valueOffset, note->m_value} : std::pair{int64_t(-1), std::vector<BYTE>{}};
}

// The note's form, with what the walk of a structure that holds it at noteAt
// (from its TIFF header) finds its offsets lead to.
MakerNoteForm NoteFormAt(const std::vector<uint8_t>& note, uint32_t noteAt, bool big)
{
    constexpr uint32_t kExifAt = 26; // behind the main directory's one record
    std::vector<uint8_t> tiff(std::max<size_t>(noteAt, kExifAt + 18) + note.size());
    auto put = [&](uint64_t at, unsigned width, uint64_t v) { StoreExifNumber(tiff, at, width, v, big); };
    tiff[0] = tiff[1] = big ? 'M' : 'I';
    put(2, 2, 42);
    put(4, 4, 8);
    put(8, 2, 1);
    put(10, 2, 34665), put(12, 2, 4), put(14, 4, 1), put(18, 4, kExifAt);
    put(kExifAt, 2, 1);
    put(kExifAt + 2, 2, 37500), put(kExifAt + 4, 2, 7), put(kExifAt + 6, 4, note.size()), put(kExifAt + 10, 4, noteAt);
    std::copy(note.begin(), note.end(), tiff.begin() + noteAt);
    return WalkedMakerNoteForm(note, noteAt, big, WalkExifStructure(tiff, std::nullopt), 0, tiff);
}

} // namespace

TEST(ExifCameraFiles, ScanDirectoriesStayWhereTheyStoodWhateverTheirCount)
{
    // exiftool reads no chain behind a scan directory: the bytes tell.
    for (bool chained : {false, true}) {
        const std::vector<BYTE> source = NikonWithEmptyScanDirectory(chained);
        const auto [noteAt, note] = NoteBytes(source);
        ASSERT_GE(noteAt, 0);
        // The scan directories stand behind the note up to the thumbnail's directory.
        const size_t base = 12, scanAt = size_t(noteAt) + note.size() + (note.size() & 1);
        const size_t scanEnd = scanAt + (chained ? 6 + 18 + 15 : 6);
        const auto block = Rewritten(source, kExifJpeg);
        ASSERT_GE(block.size(), 6 + scanEnd) << chained;
        EXPECT_TRUE(std::equal(source.begin() + ptrdiff_t(base + scanAt), source.begin() + ptrdiff_t(base + scanEnd),
                               block.begin() + ptrdiff_t(6 + scanAt)))
            << chained;
    }
}

TEST(ExifCameraFiles, APreviewStartIsTheNotesOnlyOffsetAndMovesWithIt)
{
    // A Casio type-2 note (Motorola order, offsets from the TIFF header) that
    // tells its preview by start and length alone, the preview inside it.
    const uint32_t noteAt = 100, previewAt = noteAt + 6 + 2 + 2 * 12 + 4;
    std::vector<uint8_t> note{'Q', 'V', 'C', 0, 0, 0};
    auto put = [&](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            note.push_back(uint8_t(v >> (8 * i)));
    };
    put(2, 2);
    for (const auto& [tag, value] : {std::pair{0x0003u, 4u}, std::pair{0x0004u, previewAt}}) {
        put(tag, 2);
        put(4, 2);
        put(1, 4);
        put(value, 4);
    }
    put(0, 4);
    for (uint8_t b : {0xFF, 0xD8, 0xFF, 0xD9})
        note.push_back(b);
    const MakerNoteForm form = NoteFormAt(note, noteAt, true);
    EXPECT_EQ(form.offsets, MakerNoteForm::kTiffHeader);
    ASSERT_TRUE(form.CanMove());
    const auto moved = MoveMakerNote(note, form, 40);
    const size_t field = 6 + 2 + 12 + 8;
    EXPECT_EQ(ByteReader(moved, true).U32At(field).value_or(0), previewAt + 40);
}

// A Canon-like note (Intel order, no header, offsets from the TIFF header)
// ending in a footer that says where it stood. Moved, its footer says where
// it stands now against the base its offsets were read from: the footer's
// own where that base came from it, the TIFF header where its values fit
// from there and the footer was left behind by a program that moved it.
TEST(ExifCameraFiles, AMovedNotesFooterTellsTheBaseItsOffsetsWereMovedFrom)
{
    for (const bool footerBase : {true, false}) {
        SCOPED_TRACE(footerBase ? "base from the footer" : "base at the TIFF header");
        const uint32_t noteAt = 300, shift = 50, valueAt = 2 + 12 + 4;
        // The footer's base puts the value where it stands; the other way
        // round, the header does, and the footer tells a place 50 bytes off.
        const uint32_t stood = footerBase ? noteAt - shift : noteAt + shift;
        const uint32_t offset = footerBase ? noteAt + valueAt - (noteAt - stood) : noteAt + valueAt;
        IntelBytes n;
        n.Put(1, 2);
        n.Entry(0x0006, 2, 8, offset);
        n.Put(0, 4);
        n.bytes.append("Camera\0\0", 8);
        n.bytes.append("II*\0", 4);
        n.Put(stood, 4);
        const std::vector<uint8_t> note(n.bytes.begin(), n.bytes.end());
        const MakerNoteForm form = NoteFormAt(note, noteAt, false);
        ASSERT_EQ(form.offsets, MakerNoteForm::kTiffHeader);
        EXPECT_EQ(form.base, footerBase ? uint64_t(noteAt - stood) : 0u);
        const int64_t delta = 1000;
        const auto moved = MoveMakerNote(note, form, delta);
        const ByteReader r(moved, false);
        EXPECT_EQ(r.U32At(2 + 8).value_or(0), offset + delta);
        EXPECT_EQ(r.U32At(moved.size() - 4).value_or(0), footerBase ? stood + delta : noteAt + delta);
        // Read again where it stands now, the note finds its value there.
        const MakerNoteForm again = ReadMakerNoteForm(moved, noteAt + delta, false);
        EXPECT_EQ(again.base + *r.U32At(2 + 8), noteAt + delta + valueAt);
    }
}

// A copy sets a note's offset that led nowhere to nothing: the copy's note,
// its other values inside it, still moves when copied again.
TEST(ExifCameraFiles, ANoteValueSetToNothingKeepsTheNoteMovable)
{
    const uint32_t noteAt = 300, valueAt = 2 + 2 * 12 + 4;
    IntelBytes n;
    n.Put(2, 2);
    n.Entry(0x0006, 2, 8, noteAt + valueAt);
    n.Entry(0x0007, 2, 8, 0);
    n.Put(0, 4);
    n.bytes.append("Camera\0\0", 8);
    const std::vector<uint8_t> note(n.bytes.begin(), n.bytes.end());
    const MakerNoteForm form = NoteFormAt(note, noteAt, false);
    EXPECT_EQ(form.offsets, MakerNoteForm::kTiffHeader);
    EXPECT_TRUE(form.CanMove());
    EXPECT_EQ(ByteReader(MoveMakerNote(note, form, 40), false).U32At(2 + 8).value_or(0), noteAt + valueAt + 40);
}

TEST(ExifCameraFiles, SubDirectoriesInsideANoteMoveWithIt)
{
    // An older Olympus note ("OLYMP" header, Intel order, offsets from the
    // TIFF header) with a sub-directory inside it, which holds a value of its
    // own; with and without a value out of line in the note's own directory;
    // the sub-directory told by a type-13 entry, or held as an entry's own
    // bytes (a u30D's).
    for (const auto& [ownValue, asBytes] : {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}}) {
        SCOPED_TRACE(testing::Message() << "own value " << ownValue << ", as bytes " << asBytes);
        const uint32_t noteAt = 200, entries = ownValue ? 2 : 1;
        const uint32_t dirEnd = 8 + 2 + 12 * entries + 4, subAt = dirEnd + (ownValue ? 8 : 0), subValue = subAt + 18;
        IntelBytes n{std::string("OLYMP\0\1\0", 8)};
        n.Put(entries, 2);
        if (ownValue)
            n.Entry(0x0209, 7, 8, noteAt + dirEnd); // camera id
        n.Entry(0x2010, asBytes ? 7 : 13, asBytes ? 2 + 12 + 4 + 6 : 1, noteAt + subAt); // equipment directory
        n.Put(0, 4);
        if (ownValue)
            n.bytes.append(8, 'i');
        n.Put(1, 2);
        n.Entry(0x0201, 2, 6, noteAt + subValue);
        n.Put(0, 4);
        n.bytes.append(std::string("E-300", 6));
        const std::vector<uint8_t> note(n.bytes.begin(), n.bytes.end());

        const MakerNoteForm form = NoteFormAt(note, noteAt, false);
        EXPECT_EQ(form.offsets, MakerNoteForm::kTiffHeader) << ownValue;
        ASSERT_TRUE(form.CanMove()) << ownValue;
        const auto moved = MoveMakerNote(note, form, 40);
        const ByteReader r(moved, false);
        const uint32_t pointer = 8 + 2 + 12 * (entries - 1) + 8;
        EXPECT_EQ(r.U32At(pointer).value_or(0), noteAt + subAt + 40) << ownValue;
        EXPECT_EQ(r.U32At(subAt + 2 + 8).value_or(0), noteAt + subValue + 40) << ownValue;
        if (ownValue) {
            EXPECT_EQ(r.U32At(8 + 2 + 8).value_or(0), noteAt + dirEnd + 40);
        }
    }
}

TEST(ExifCameraFiles, NotesFarIntoATiffMoveWithTheirOffsets)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    // The camera's note at the end of a TIFF beyond what an APP1 segment can
    // reach: the JPEG block must move it, rebasing offsets that count from the
    // TIFF header and leaving alone those that count from the note's own.
    const char* kNames[] = {"camera_canon_eos_t4i.jpg", "camera_panasonic_fh25.jpg", "camera_nikon_d70s.jpg",
                            "camera_fujifilm_z1.jpg"};
    qrtest::TempDir dir;
    std::vector<fs::path> files;
    for (const char* name : kNames) {
        const auto jpeg = qrtest::ReadBytes(qrtest::DataPath(name));
        CMemFile in(jpeg);
        CExifFile camera;
        ASSERT_EQ(camera.Attach(&in, kExifJpeg), 0) << name;
        const CExifEntry* note = camera.FindEntry(kTagMakerNote, 0, kSubExif);
        ASSERT_NE(note, nullptr) << name;
        const auto structure = LocateExifStructure(jpeg, kExifJpeg);
        ASSERT_TRUE(structure) << name;
        const MakerNoteForm form = WalkedMakerNoteForm(
            note->m_value, uint64_t(note->m_valueOffset), camera.IsBigEndian(), WalkExifAreas(jpeg, kExifJpeg),
            structure->base, std::span<const uint8_t>(jpeg).subspan(structure->base, structure->end - structure->base),
            true, jpeg.size() - structure->end);
        ASSERT_TRUE(form.directory) << name;
        ASSERT_TRUE(form.CanMove()) << name;
        auto text = [&](WORD tag) {
            const CExifEntry* e = camera.FindEntry(tag, 0, kSubMain);
            return std::string(e->m_value.begin(), e->m_value.end());
        };

        TiffBuilder b(camera.IsBigEndian());
        const uint32_t mainDir = b.Dir({{271, 2, {}, text(271)}, {272, 2, {}, text(272)}, {34665, 4, {0}}});
        b.Blob(std::vector<uint8_t>(70000, 0x55));
        const uint32_t exifAt = uint32_t(b.Tiff().size() + (b.Tiff().size() & 1));
        const uint32_t noteAt = exifAt + 2 + 12 + 4;
        const auto moved = MoveMakerNote(note->m_value, form, int64_t(noteAt) - note->m_valueOffset);
        ASSERT_EQ(b.Dir({{kTagMakerNote, 7, {}, std::string(moved.begin(), moved.end())}}), exifAt);
        b.SetField(mainDir, 34665, exifAt);
        files.push_back(dir / (std::string(name) + ".tif"));
        qrtest::WriteBytes(files.back(), b.Tiff());

        const auto block = Rewritten(b.Tiff(), kExifTiff);
        ASSERT_FALSE(block.empty()) << name;
        files.push_back(dir / (std::string("from_tiff_") + name));
        qrtest::WriteBytes(files.back(), Replaced(jpeg, block));
        files.push_back(qrtest::DataPath(name));
    }
    const auto tags = MakerNoteTags(files);
    for (size_t i = 0; i < files.size(); i += 3) {
        const std::string name = kNames[i / 3];
        // The TIFF made here reads as the camera's file does, and so does the JPEG written from it.
        ExpectSameMakerNote(tags.at(files[i + 2].string()), tags.at(files[i].string()), name + " in a TIFF", true);
        ExpectSameMakerNote(tags.at(files[i].string()), tags.at(files[i + 1].string()), name + " written", true);
    }
}

TEST(ExifCameraFiles, PrivateDirectoriesAreCopiedOnceOrLeftOutWhole)
{
    // A private directory that points at itself is copied once, the pointer
    // following the copy; one too large for the segment is left out with its
    // pointer, the rest of the block written all the same.
    for (bool tooLarge : {false, true}) {
        TiffBuilder b(false);
        const uint32_t mainDir = b.Dir({{271, 2, {}, Z("Kodak")}, {272, 2, {}, Z("DCS Pro Back")}, {34665, 4, {0}},
                                        {0x8290, 4, {0}}});
        const uint32_t exifDir = b.Dir({{36864, 7, {}, "0221"}, {36867, 2, {}, Z("2004:05:06 07:08:09")}});
        const std::vector<uint8_t> big = Filler(tooLarge ? 70000 : 8, 2);
        const uint32_t kodak = b.Dir({{0x0001, 3, {3}}, {0x0005, 13, {0}},
                                      {0x0006, 7, {}, std::string(big.begin(), big.end())}});
        b.SetField(kodak, 0x0005, kodak);
        b.SetField(mainDir, 34665, exifDir);
        b.SetField(mainDir, 0x8290, kodak);
        const auto block = Rewritten(b.Tiff(), kExifTiff);
        ASSERT_GT(block.size(), 6u) << tooLarge;
        const std::vector<BYTE> tiff(block.begin() + 6, block.end());
        const uint32_t written = ByteReader(tiff, false).U32At(4).value_or(0);
        const uint32_t copy = FieldOf(tiff, written, 0x8290, false);
        EXPECT_NE(FieldOf(tiff, written, 271, false), 0u) << tooLarge;
        if (tooLarge) {
            EXPECT_EQ(copy, 0u);
            continue;
        }
        ASSERT_NE(copy, 0u);
        EXPECT_EQ(FieldOf(tiff, copy, 0x0005, false), copy);
        EXPECT_EQ(ByteReader(tiff, false).U16At(FieldOf(tiff, copy, 0x0006, false)), uint16_t(big[0] | big[1] << 8));
    }
}

// Saves go through the real exporters beside the test build's programs.
class ExifLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousBoxes = SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
        // Noise, so that its thumbnail takes more room than a camera's small one.
        ASSERT_TRUE(exiftest::FillPicture(m_picture, 64, 48, true));
    }
    void TearDown() override { SetMessageBoxHandler(m_previousBoxes); }

    // The copies of the source every way of writing makes, named after it.
    std::vector<exiftest::WrittenCopy> WriteEveryWay(const std::string& name, const std::vector<BYTE>& bytes,
                                                     int kind = kExifJpeg)
    {
        const char* own = kind == kExifTiff ? ".tif" : ".jpg";
        const fs::path source = m_dir / (name + own);
        qrtest::WriteBytes(source, bytes);
        std::vector<exiftest::WrittenCopy> copies;
        using exiftest::Road;
        for (Road road : {Road::kSaveAsJpeg, Road::kSaveAsTiff, Road::kComment, Road::kDate}) {
            const char* extension = road == Road::kSaveAsTiff ? ".tif" : road == Road::kSaveAsJpeg ? ".jpg" : own;
            exiftest::WrittenCopy c{source, kind, m_dir / (name + "_" + exiftest::RoadName(road) + extension),
                                    road, exiftest::LayoutPlaces(name)};
            EXPECT_TRUE(exiftest::WriteCopy(c, m_picture)) << c.copy.filename();
            copies.push_back(c);
        }
        return copies;
    }

    qrtest::TempDir m_dir;
    exiftest::ExporterHome m_home;
    MessageBoxHandler m_previousBoxes;
    std::vector<std::string> m_messages;
    CImageBuffer m_picture;
};

// Every layout written every way takes minutes on a busy machine: the
// layouts go in shards, each a test of its own.
constexpr int kLayoutShards = 4;
class ExifEveryLayoutShard : public ExifLayoutTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExifEveryLayoutShard, CameraDataOfEveryLayoutGoesWhereverTheProgramWritesIt)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    // The thumbnail a save makes of this picture, which a nearly full segment
    // must still take: larger than the room a phone's old one leaves.
    CMemFile made;
    CSize size;
    const DWORD thumbnailBytes = MakeExifThumbnail(m_picture, size, made);
    ASSERT_GT(thumbnailBytes, 7077u);

    struct Layout {
        std::string name;
        std::vector<BYTE> bytes;
        const char* mustHave; // what shows the layout is what it claims to be
        int kind = kExifJpeg;
    };
    std::vector<Layout> layouts;
    for (const CameraFile& c : kCameraFiles)
        layouts.push_back({fs::path(c.name).stem().string(), qrtest::ReadBytes(qrtest::DataPath(c.name)),
                           c.preview ? "MakerNotes:all" : ""});
    const std::vector<BYTE> nikonEmptyScan = NikonWithEmptyScanDirectory();
    const std::vector<Layout> built = {
        {"nikon_scan", NikonWithScanDirectory(), "NikonScan:FilmType"},
        {"nikon_empty_scan", nikonEmptyScan, "IFD1:ThumbnailImage"},
        {"jfif_nikon_empty_scan", exiftest::WithLeadingSegments(nikonEmptyScan, {exiftest::JfifSegment()}),
         "IFD1:ThumbnailImage"},
        {"nikon_empty_scan_chained", NikonWithEmptyScanDirectory(true), "IFD1:ThumbnailImage"},
        {"sony_trailer", SonyWithTrailerPreview(), "Sony:PreviewImage"},
        {"casio_preview", CasioWithPreview(false), "Casio:PreviewImage"},
        {"casio_trailer", CasioWithPreview(true), "Casio:PreviewImage"},
        // A phone's photograph with a profile, a Photoshop block and XMP in front of its Exif segment.
        {"iphone_behind_profile",
         exiftest::WithLeadingSegments(
             qrtest::ReadBytes(qrtest::DataPath("jfif_camera_apple_iphone4s.jpg")),
             {exiftest::IccSegment(1, 1, std::vector<BYTE>(300, 9)),
              exiftest::Segment(0xED, std::string("Photoshop 3.0\08BIM\x04\x04\0\0\0\0\0\0", 26)),
              exiftest::Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42))}),
         "GPS:GPSLatitude"},
        {"kodak_private", KodakWithPrivateDirectory(), "KodakIFD:OriginalFileName"},
        {"sony_phone", SonyPhoneWithValuesBehindItsNote(), "Sony:Sony_0x2024"},
        {"nikon_headerless", NikonWithHeaderlessNote(), "PreviewIFD:YResolution"},
        {"nikon_count_short", NikonWithNoteCountShort(), "Nikon:Quality"},
        {"canon_moved_with_footer", CanonNoteMovedWithItsFooter(128), "Canon:CanonFirmwareVersion"},
        {"canon_moved_further_with_footer", CanonNoteMovedWithItsFooter(-24), "Canon:CanonFirmwareVersion"},
        {"ricoh_gr", RicohGrNote(), "Ricoh:FirmwareVersion"},
        {"sigma_preview_behind_note", SigmaPreviewBehindTheNote(), "Sigma:PreviewImage"},
        {"sanyo_thumbnail_past_segment", SanyoThumbnailPastTheSegment(), "Sanyo:SpecialMode"},
        {"sony_count_past_records", SonyNoteCountingRecordsItDidNotWrite(), "Sony:Sony_0x9001"},
        {"sigma_thumbnail_first", SigmaWithThumbnailFirst(), "IFD1:ThumbnailImage"},
        // Previews behind the picture: a copy that does not carry them drops their pointers.
        {"minolta_trailer", MinoltaWithTrailerPreview(), "Minolta:PreviewImage"},
        {"ifd0_preview_trailer", WithIfd0PreviewInTrailer(), "IFD0:OtherImage"},
        {"ifd0_strips_trailer", WithIfd0StripsInTrailer(), "IFD0:StripByteCounts"},
        // A preview counted from the file's start follows the segment's growth.
        {"samsung_file_start", SamsungPreviewFromTheFilesStart(), "Samsung:PreviewImage"},
        // A note's numbers that stand where another maker's preview fields would.
        {"samsung_type2", SamsungType2Note(), "Samsung:DeviceType"},
        // A note whose maker names it "SEMC MS", behind a thumbnail whose room the new one needs.
        {"sony_ericsson_u10i", SonyEricssonNoteBehindTheThumbnail(thumbnailBytes), "IFD1:ThumbnailImage"},
        {"sony_ericsson_u10i_note_first", SonyEricssonNoteBeforeTheThumbnail(), "IFD1:ThumbnailImage"},
        // A phone's note in front of the main directory, values behind its count.
        {"sony_mobile_in_front", SonyMobileNoteInFront(), "Sony:Sony_0x2000"},
        // Directories told by a type-13 entry of count 2 and by a private LONG.
        {"directories_by_count_and_long", DirectoriesByCountAndLong(), "KodakIFD:OriginalFileName"},
        {"srational_limit", SignedRationalAtItsLimit(), "ExifIFD:ExposureCompensation"},
        {"interop_inside_comment", InteropInsideTheComment(), "ExifIFD:UserComment"},
        {"thumbnail_past_segment", ThumbnailToldPastTheSegment(), "IFD1:ThumbnailImage"},
        {"thumbnail_repeats_pointers", ThumbnailRepeatingThePointers(), "IFD1:ThumbnailImage"},
        {"pointers_of_type_ifd", PointersOfTypeIfd(), "ExifIFD:DateTimeOriginal"},
        // The main directory alone, as phones and editors write it.
        {"ifd0_alone_intel", MainDirectoryAlone(false), "GPS:GPSLatitude"},
        {"ifd0_alone_motorola", MainDirectoryAlone(true), "IFD0:Orientation"},
        // What a first directory holds beyond the exporter's own tags.
        {"editor_first_directory", EditorsFirstDirectory(), "IFD0:XPKeywords"},
        {"kodak_proback", KodakProBackExport(), "KodakIFD:KodakVersion"},
        {"casio_qv_r51_tiff", CasioTiffWithItsNoteInTheFirstDirectory(), "IFD0:ExposureTime", kExifTiff},
        {"orientation_long", OrientationAsALong(), "IFD0:Orientation"},
        {"ricoh_gr_tiff", RicohGrTiffWithCameraInformation(), "Ricoh:ManufactureDate1", kExifTiff},
        {"olympus_own_thumbnail", OlympusWithTheNotesOwnThumbnail(false), "Olympus:ThumbnailImage"},
        {"kodak_value_past_count", KodakValuePastTheNotesCount(), "Kodak:Kodak_SubIFD1_0x0047"},
        {"olympus_own_thumbnail_tiff", OlympusWithTheNotesOwnThumbnail(true), "Olympus:ThumbnailImage", kExifTiff},
        {"olympus_directory_as_bytes", OlympusWithADirectoryAsAnEntrysBytes(), "Olympus:SerialNumber"},
    };
    layouts.insert(layouts.end(), built.begin(), built.end());
    layouts = qrtest::ShardOf(std::move(layouts), GetParam(), kLayoutShards);
    std::vector<exiftest::WrittenCopy> copies;
    std::vector<fs::path> sources;
    for (const Layout& l : layouts) {
        const auto written = WriteEveryWay(l.name, l.bytes, l.kind);
        copies.insert(copies.end(), written.begin(), written.end());
        sources.push_back(written.front().source);
    }
    const auto sourceTags = exiftest::JsonTags(sources, {"-EXIF:all", "-MakerNotes:all"});
    for (size_t i = 0; i < layouts.size(); ++i) {
        const QJsonObject& tags = sourceTags.at(sources[i].string());
        if (std::string(layouts[i].mustHave) == "MakerNotes:all") {
            EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [&](const QJsonValue& v) {
                return v.isString() && v.toString().startsWith("base64:");
            })) << layouts[i].name;
        } else if (*layouts[i].mustHave) {
            EXPECT_TRUE(tags.contains(layouts[i].mustHave)) << layouts[i].name;
        }
    }
    exiftest::ExpectCarried(copies);
    EXPECT_TRUE(m_messages.empty());
    // The S600 file's note was moved by a program without its offsets, which
    // lead in front of it: a TIFF copy cannot place it so, and says it is
    // without it. Every other copy takes every note. A copy of a new picture
    // goes without a preview that stood behind the old one (unless its note
    // carries it), and says so; an update keeps the picture and what follows it.
    const std::set<std::string> previewBehind = {"minolta_trailer", "ifd0_preview_trailer", "ifd0_strips_trailer",
                                                 "casio_trailer", "samsung_file_start"};
    for (const exiftest::WrittenCopy& c : copies) {
        const bool newPicture = c.road == exiftest::Road::kSaveAsJpeg || c.road == exiftest::Road::kSaveAsTiff;
        EXPECT_EQ(c.leftOut, c.copy.filename() == "camera_sony_dsc_s600_save-as-tiff.tif" ? CameraDataLeftOut::kMakerNote
                             : newPicture && previewBehind.count(c.source.stem().string())
                                 ? CameraDataLeftOut::kSomeCameraData
                                 : CameraDataLeftOut::kNothing)
            << c.copy.filename();
    }

    // What the reference reader does not follow, this program's reader does:
    // the saved U10i copy has a thumbnail; the type-13 pair and the private
    // LONG lead to the same directories as in the source.
    // The S730's preview, counted from the file's start, is where its note says
    // after each update (the reference reader looks for a lost one itself).
    auto samsungPreview = [&](const std::string& name) {
        const std::vector<BYTE> file = qrtest::ReadBytes(m_dir / name);
        const std::string magic = "STMN100";
        const auto note = std::search(file.begin(), file.end(), magic.begin(), magic.end());
        if (note == file.end())
            return std::vector<BYTE>{};
        const ByteReader r(std::span<const BYTE>(&*note, size_t(file.end() - note)), false);
        const auto start = r.U32At(8), length = r.U32At(12);
        if (!start || !length || *start > file.size() || *length > file.size() - *start)
            return std::vector<BYTE>{};
        return std::vector<BYTE>(file.begin() + *start, file.begin() + *start + *length);
    };
    // (Each in the shard that wrote its layout.)
    const auto inShard = [&](const char* name) {
        return std::any_of(layouts.begin(), layouts.end(), [&](const Layout& l) { return l.name == name; });
    };
    if (inShard("samsung_file_start")) {
        const std::vector<BYTE> preview = samsungPreview("samsung_file_start.jpg");
        ASSERT_EQ(preview.size(), SmallJpeg().size());
        for (const char* name : {"samsung_file_start_comment.jpg", "samsung_file_start_date.jpg"}) {
            EXPECT_EQ(samsungPreview(name), preview) << name;
        }
    }
    const std::pair<const char*, const char*> thumbnailCopies[] = {
        {"sony_ericsson_u10i", "sony_ericsson_u10i_save-as.jpg"},
        {"sony_ericsson_u10i_note_first", "sony_ericsson_u10i_note_first_save-as.jpg"},
        {"sony_ericsson_u10i_note_first", "sony_ericsson_u10i_note_first_comment.jpg"},
        {"sony_ericsson_u10i_note_first", "sony_ericsson_u10i_note_first_date.jpg"}};
    for (const auto& [layout, name] : thumbnailCopies) {
        if (!inShard(layout))
            continue;
        const auto saved = exiftest::JsonTags({m_dir / name}, {"-IFD1:all"});
        EXPECT_TRUE(saved.begin()->second.contains("IFD1:ThumbnailImage")) << name;
    }
    if (inShard("directories_by_count_and_long")) {
        const auto before = TextsBehind(m_dir / "directories_by_count_and_long.jpg", 0xa4f0);
        EXPECT_EQ(before.size(), 2u);
        EXPECT_EQ(TextsBehind(m_dir / "directories_by_count_and_long_save-as.jpg", 0xa4f0), before);
    }
}
INSTANTIATE_TEST_SUITE_P(Shard, ExifEveryLayoutShard, ::testing::Range(0, kLayoutShards));

// A note whose offsets lead in front of it, which no base puts inside it: a
// JPEG copy keeps it where it stood, with what it tells; a TIFF copy cannot
// place it so, and is saved without it, which the save says.
TEST_F(ExifLayoutTest, ANoteNoCopyCanCarryIsLeftOutWithAWord)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    auto note = [](uint32_t noteAt) {
        return Even(DirectoryAt(false, noteAt / 2,
                                {{0x0006, 2, {}, Z("IMG:PowerShot SX60 HS JPEG")},
                                 {0x0007, 2, {}, Z("Firmware Version 1.00")}, {0x0008, 4, {1020153}}}));
    };
    const fs::path source = m_dir / "canon_offsets_in_front.jpg";
    qrtest::WriteBytes(source, WithNoteAt([&](uint32_t noteAt) {
        return CameraJpeg("Canon", "Canon PowerShot SX60 HS", note(noteAt), {}, {});
    }, note));
    const fs::path jpeg = m_dir / "copy.jpg", tiff = m_dir / "copy.tif";
    CameraDataLeftOut leftOut = CameraDataLeftOut::kExif;
    ASSERT_EQ(ExportImageWithMetadata(nullptr, m_picture, nullptr, source.string(), jpeg.string(), {},
                                      SavedPixels::kAsStored, &leftOut), 0);
    EXPECT_EQ(leftOut, CameraDataLeftOut::kNothing);
    ASSERT_EQ(ExportImageWithMetadata(nullptr, m_picture, nullptr, source.string(), tiff.string(), {},
                                      SavedPixels::kAsStored, &leftOut), 0);
    EXPECT_EQ(leftOut, CameraDataLeftOut::kMakerNote);
    EXPECT_TRUE(m_messages.empty());
    const auto tags = exiftest::JsonTags({source, jpeg, tiff}, {"-EXIF:all", "-MakerNotes:all"});
    EXPECT_TRUE(tags.at(source.string()).contains("Canon:CanonImageType"));
    EXPECT_EQ(tags.at(jpeg.string()).value("Canon:CanonImageType"), tags.at(source.string()).value("Canon:CanonImageType"));
    EXPECT_FALSE(tags.at(tiff.string()).contains("Canon:CanonImageType"));
    EXPECT_EQ(tags.at(tiff.string()).value("ExifIFD:DateTimeOriginal"), tags.at(source.string()).value("ExifIFD:DateTimeOriginal"));

    // Without a caller that gathers it, the save itself tells the user, once the copy is saved.
    fs::remove(tiff);
    ASSERT_EQ(ExportImageWithMetadata(nullptr, m_picture, nullptr, source.string(), tiff.string(), {}), 0);
    EXPECT_TRUE(fs::exists(tiff));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], CameraDataLeftOutText(CameraDataLeftOut::kMakerNote, tiff.string()));
    EXPECT_NE(m_messages[0].find(tiff.string()), std::string::npos);
}

// A phone's note pinned where it stood leaves the new thumbnail the room its
// old one had, and what the phone padded its segment with: a real
// photograph's thumbnail takes more than a smooth picture's. The filler is
// no data to keep: the copy has a thumbnail, and keeps the note.
TEST_F(ExifLayoutTest, ACopyOfAPhotographHasAThumbnailBesideAPinnedNote)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    CImageBuffer photograph;
    ASSERT_TRUE(CImageImporter(GetImporterSearchPath())
                    .TryDecodeToBuffer(qrtest::DataPath("jfif_camera_nikon_d2h.jpg").string(), photograph, nullptr, -1));
    CMemFile made;
    CSize size;
    const DWORD thumbnailBytes = MakeExifThumbnail(photograph, size, made);
    // More than the old one's room and the filler's behind it together.
    ASSERT_GT(thumbnailBytes, 7077u + 2049u);
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
    } layouts[] = {
        {"u10i_filler", SonyEricssonNoteBeforeTheThumbnail(2049)},
    };
    std::vector<exiftest::WrittenCopy> copies;
    for (const auto& l : layouts) {
        const fs::path source = m_dir / (std::string(l.name) + ".jpg");
        qrtest::WriteBytes(source, l.bytes);
        exiftest::WrittenCopy c{source, kExifJpeg, m_dir / (std::string(l.name) + "_save-as.jpg"),
                                exiftest::Road::kSaveAsJpeg};
        ASSERT_TRUE(exiftest::WriteCopy(c, photograph)) << l.name;
        EXPECT_EQ(c.leftOut, CameraDataLeftOut::kNothing) << l.name;
        copies.push_back(c);
    }
    exiftest::ExpectCarried(copies);
    EXPECT_TRUE(m_messages.empty());
}

// A Minolta compact's photograph: its preview (tag 0x0081, 51 KB) is an entry's
// value behind the note's directory and settings, and fills the segment with
// them. A copy keeps it (its own thumbnail made smaller to fit), or leaves it
// empty and says so.
TEST_F(ExifLayoutTest, ANoteValueWithoutRoomIsToldOf)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    std::vector<BYTE> preview = Filler(51137, 5);
    preview[0] = 0xFF, preview[1] = 0xD8, preview[51135] = 0xFF, preview[51136] = 0xD9;
    const std::vector<BYTE> filler = Filler(12000, 9);
    const std::string settings(filler.begin(), filler.end());
    auto directory = [&](uint32_t noteAt) {
        return Even(DirectoryAt(true, noteAt, {{0x0000, 7, {}, "MLT0"}, {0x0001, 7, {}, settings},
                                               {0x0040, 4, {1826901}},
                                               {0x0081, 7, {}, std::string(preview.begin(), preview.end())}}));
    };
    // The note's count covers its directory and settings; the preview stands right behind it.
    auto note = [&](uint32_t noteAt) { return directory(noteAt).substr(0, 2 + 4 * 12 + 4 + settings.size()); };
    const fs::path source = m_dir / "minolta_preview_value.jpg";
    qrtest::WriteBytes(source, WithNoteAt([&](uint32_t noteAt) {
        const std::string whole = directory(noteAt);
        const std::string behind = whole.substr(2 + 4 * 12 + 4 + settings.size());
        return CameraJpeg("Minolta Co., Ltd.", "DiMAGE S404", note(noteAt),
                          std::vector<BYTE>(behind.begin(), behind.end()), {}, true);
    }, note));
    const fs::path copy = m_dir / "copy.jpg";
    CameraDataLeftOut leftOut = CameraDataLeftOut::kNothing;
    ASSERT_EQ(ExportImageWithMetadata(nullptr, m_picture, nullptr, source.string(), copy.string(), {},
                                      SavedPixels::kAsStored, &leftOut),
              0);
    const auto tags = exiftest::JsonTags({source, copy}, {"-MakerNotes:all"});
    ASSERT_TRUE(tags.at(source.string()).value("Minolta:PreviewImage").toString().startsWith("base64:"));
    const bool kept = tags.at(copy.string()).value("Minolta:PreviewImage") == tags.at(source.string()).value("Minolta:PreviewImage");
    // (The thumbnail made for the copy goes first, with a word of its own.)
    if (kept)
        EXPECT_TRUE(leftOut == CameraDataLeftOut::kNothing || leftOut == CameraDataLeftOut::kThumbnail);
    else
        EXPECT_EQ(leftOut, CameraDataLeftOut::kSomeCameraData);
    EXPECT_TRUE(m_messages.empty());
}

// A Galaxy S7 Edge's photograph: behind the picture's end stands the phone's
// trailer, a record of its shooting time and the index ("SEFH") that ends
// in "SEFT", as the phone lays them out.
std::vector<BYTE> GalaxyWithTrailer()
{
    IntelBytes t;
    const std::string name = "Image_UTC_Data", time = "1486666298918";
    t.Put(0x0a010000, 4); // the record: its kind, its name's length, its name, its data
    t.Put(uint32_t(name.size()), 4);
    t.bytes += name + time;
    const uint32_t recordBytes = uint32_t(t.bytes.size());
    t.bytes += "SEFH";
    t.Put(101, 4); // the index's version, its one entry: kind, where it stands back from here, its length
    t.Put(1, 4);
    t.Put(0x0a010000, 4);
    t.Put(recordBytes, 4);
    t.Put(recordBytes, 4);
    t.Put(24, 4); // the index's length, then its end
    t.bytes += "SEFT";
    std::vector<BYTE> jpeg = CameraJpeg("samsung", "SM-G935L", {}, {}, {});
    jpeg.insert(jpeg.end(), t.bytes.begin(), t.bytes.end());
    return jpeg;
}

// What no copy of a new picture can carry is told of, whatever left it out:
// a preview the camera's note tells behind the picture (its pointer set to
// nothing before the note moved), a phone's trailer behind the picture's
// end, the preview a note told in the old thumbnail's bytes. Padding behind
// the picture is no data, nor what a camera that writes whole blocks of its
// card leaves there of the card's old bytes; a note carried with all it
// tells, or kept where it stood with its values, loses nothing.
TEST_F(ExifLayoutTest, WhatACopyGoesWithoutIsToldOf)
{
    const std::vector<BYTE> plain = CameraJpeg("samsung", "SM-G935L", {}, {}, {});
    auto behind = [&](std::vector<BYTE> bytes) {
        std::vector<BYTE> jpeg = plain;
        jpeg.insert(jpeg.end(), bytes.begin(), bytes.end());
        return jpeg;
    };
    // Another picture's bytes behind zeros, up to the card's next 4 KB block.
    std::vector<BYTE> stale(40, 0);
    const std::vector<BYTE> old = Filler(4096 * 3 - (plain.size() + stale.size()) % 4096, 3);
    stale.insert(stale.end(), old.begin(), old.end());
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
        bool noteValues;    // the note's values or previews are told left out
        bool behindPicture; // the data behind the picture are
    } rows[] = {
        {"minolta_preview_behind", MinoltaWithTrailerPreview(), true, true},
        {"samsung_s730_preview_behind", SamsungPreviewFromTheFilesStart(), true, true},
        {"galaxy_trailer", GalaxyWithTrailer(), false, true},
        {"zeros_behind", behind(std::vector<BYTE>(3000, 0)), false, false},
        {"ff_behind", behind(std::vector<BYTE>(517, 0xFF)), false, false},
        {"spaces_behind", behind(std::vector<BYTE>(1, ' ')), false, false},
        {"card_blocks", behind(stale), false, false},
        {"nikon_scan_carried", NikonWithScanDirectory(), false, false},
        {"sony_phone_pinned", SonyPhoneWithValuesBehindItsNote(), false, false},
        {"casio_preview_in_segment", CasioWithPreview(false), false, false},
        {"olympus_own_thumbnail", OlympusWithTheNotesOwnThumbnail(false), false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // (Whole blocks only where the row says so.)
        ASSERT_EQ(r.bytes.size() % 4096 == 0, std::string(r.name) == "card_blocks");
        // What the block for each kind of copy judged itself without.
        for (int outputKind : {0, 1}) {
            CMemFile in(r.bytes);
            CExifFile exif;
            ASSERT_EQ(exif.Attach(&in, kExifJpeg), 0);
            const std::vector<BYTE> thumb = outputKind == 0 ? Thumbnail(exif) : std::vector<BYTE>{};
            CMemFile out;
            DWORD size = 0;
            ASSERT_EQ(exif.WriteExif(&out, size, thumb.empty() ? nullptr : thumb.data(), DWORD(thumb.size()), 64, 48,
                                     160, 120, outputKind, -1),
                      0);
            EXPECT_EQ(exif.NoteValuesLeftOut(), r.noteValues) << outputKind;
            EXPECT_EQ(exif.DataBehindPictureLeftOut(), r.behindPicture) << outputKind;
            EXPECT_FALSE(exif.MakerNoteLeftOut()) << outputKind;
        }
        // What the saves of a new picture say, to JPEG and to TIFF.
        const fs::path source = m_dir / (std::string(r.name) + ".jpg");
        qrtest::WriteBytes(source, r.bytes);
        for (const char* extension : {".jpg", ".tif"}) {
            const fs::path copy = m_dir / (std::string(r.name) + "_copy" + extension);
            CameraDataLeftOut leftOut = CameraDataLeftOut::kExif;
            ASSERT_EQ(ExportImageWithMetadata(nullptr, m_picture, nullptr, source.string(), copy.string(), {},
                                              SavedPixels::kAsStored, &leftOut),
                      0);
            EXPECT_EQ(leftOut, r.noteValues || r.behindPicture ? CameraDataLeftOut::kSomeCameraData
                                                               : CameraDataLeftOut::kNothing)
                << extension;
        }
    }
    EXPECT_TRUE(m_messages.empty());
}

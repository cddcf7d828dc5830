// Real camera files (tests/data/camera_*.jpg and jfif_camera_*.jpg, see
// exif_fixtures.txt) and some built the way real ones are laid out: their
// tags, maker notes, previews included, must read the same in another Exif
// reader after this program rewrote the metadata around them.
#include "imaging/exif_file.h"
#include "imaging/exif_maker_note.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "tests/imaging/exif_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>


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
        const uint32_t mainDir = b.Dir({{271, 2, {}, Z("SIGMA")}, {272, 2, {}, Z("SIGMA DP1")}, {274, 3, {1}},
                                        {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}}, {531, 3, {2}},
                                        {34665, 4, {0}}});
        const uint32_t thumbDir = b.Dir({{259, 3, {6}}, {282, 5, {72, 1}}, {283, 5, {72, 1}}, {296, 3, {2}},
                                         {513, 4, {0}}, {514, 4, {thumb.size()}}});
        b.SetField(thumbDir, 513, b.Blob(thumb));
        b.SetNext(mainDir, thumbDir);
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

// A Minolta photograph (headerless note, Motorola order, offsets from the TIFF
// header) whose preview stands behind the picture, told by tags 0x0088 and 0x0089.
std::vector<BYTE> MinoltaWithTrailerPreview()
{
    const std::vector<BYTE> preview = SmallJpeg();
    std::vector<BYTE> draft;
    auto note = [&](uint32_t noteAt) {
        const uint32_t previewAt = draft.empty() ? 0 : static_cast<uint32_t>(draft.size() - 12);
        return Even(DirectoryAt(true, noteAt, {{0x0000, 7, {}, "MLT0"}, {0x0040, 4, {812345}}, {0x0088, 4, {previewAt}},
                                               {0x0089, 4, {preview.size()}}, {0x0100, 4, {0}}, {0x0101, 4, {1}},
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

// The camera's note as it stands in a JPEG, and where.
std::pair<int64_t, std::vector<BYTE>> NoteBytes(const std::vector<BYTE>& jpeg)
{
    CMemFile in(jpeg);
    CExifFile exif;
    exif.Attach(&in, kExifJpeg);
    const CExifEntry* note = exif.FindEntry(kTagMakerNote, 0, kSubExif);
    return note ? std::pair{note->m_valueOffset, note->m_value} : std::pair{int64_t(-1), std::vector<BYTE>{}};
}

// Tags a save sets by its own rules, whatever the source held.
bool SetBySave(const QString& key)
{
    // Positioning 2 for JPEG, a version no older than the tags need, 72 dpi
    // for the thumbnail, which stands elsewhere in the new block.
    static const QStringList kRuled = {"IFD0:YCbCrPositioning", "ExifIFD:ExifVersion", "IFD1:ThumbnailOffset",
                                       "IFD1:XResolution", "IFD1:YResolution"};
    return kRuled.contains(key);
}

std::string Show(const QJsonValue& v)
{
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).left(120).toStdString();
}

// Every tag of before reads the same in after, but those the rewrite sets.
void ExpectSameTags(const QJsonObject& before, const QJsonObject& after, const std::string& what,
                    const std::function<bool(const QString&)>& changes)
{
    EXPECT_FALSE(before.isEmpty()) << what;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (changes(it.key()))
            continue;
        const std::string key = it.key().toStdString();
        ASSERT_TRUE(after.contains(it.key())) << what << ": " << key << " is gone";
        EXPECT_TRUE(after.value(it.key()) == it.value())
            << what << ": " << key << " was " << Show(it.value()) << ", is " << Show(after.value(it.key()));
    }
}

} // namespace

TEST(ExifCameraFiles, EveryTagAndPictureReadsTheSameAfterARewrite)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    // Three rewrites of each photograph: the Exif block a save writes, put
    // where the old segment stood, a new user comment and a new date written
    // into the file.
    struct Case {
        std::string name;
        std::vector<BYTE> bytes;
        bool preview;
        const char* mustHave = nullptr; // a tag that shows the case is what it claims to be
        bool trailerPreview = false;    // its start moves with the segment in front of it
        bool noteMoves = false;         // a save moves the note to make room for the thumbnail
    };
    std::vector<Case> cases;
    for (const CameraFile& c : kCameraFiles)
        cases.push_back({c.name, qrtest::ReadBytes(qrtest::DataPath(c.name)), c.preview});
    cases.push_back({"nikon_scan.jpg", NikonWithScanDirectory(), false, "NikonScan:FilmType"});
    const std::vector<BYTE> nikonEmptyScan = NikonWithEmptyScanDirectory();
    cases.push_back({"nikon_empty_scan.jpg", nikonEmptyScan, false, "IFD1:ThumbnailImage"});
    cases.push_back({"jfif_nikon_empty_scan.jpg",
                     exiftest::WithLeadingSegments(nikonEmptyScan, {exiftest::JfifSegment()}), false,
                     "IFD1:ThumbnailImage"});
    cases.push_back({"sony_trailer.jpg", SonyWithTrailerPreview(), true, "Sony:PreviewImage", true});
    cases.push_back({"casio_preview.jpg", CasioWithPreview(false), true, "Casio:PreviewImageStart"});
    cases.push_back({"casio_trailer.jpg", CasioWithPreview(true), true, "Casio:PreviewImageStart", true});
    // A phone's photograph with a profile, a Photoshop block and XMP in front of its Exif segment.
    cases.push_back({"iphone_behind_profile.jpg",
                     exiftest::WithLeadingSegments(
                         qrtest::ReadBytes(qrtest::DataPath("jfif_camera_apple_iphone4s.jpg")),
                         {exiftest::IccSegment(1, 1, std::vector<BYTE>(300, 9)),
                          exiftest::Segment(0xED, std::string("Photoshop 3.0\08BIM\x04\x04\0\0\0\0\0\0", 26)),
                          exiftest::Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42))}),
                     false, "GPS:GPSLatitude"});
    cases.push_back({"kodak_private.jpg", KodakWithPrivateDirectory(), false, "KodakIFD:OriginalFileName"});
    cases.push_back({"minolta_trailer.jpg", MinoltaWithTrailerPreview(), true, "Minolta:PreviewImageStart", true});
    cases.push_back({"ifd0_trailer.jpg", WithIfd0PreviewInTrailer(), false, "IFD0:OtherImage", true});
    cases.push_back({"sony_phone.jpg", SonyPhoneWithValuesBehindItsNote(), false, "Sony:Sony_0x2024"});
    cases.push_back({"nikon_headerless.jpg", NikonWithHeaderlessNote(), true, "PreviewIFD:YResolution"});
    cases.push_back({"sigma_thumbnail_first.jpg", SigmaWithThumbnailFirst(), false, "IFD1:ThumbnailImage", false, true});

    constexpr size_t kRewrites = 4; // source, saved, commented, dated
    const std::string comment = "A comment longer than any a camera leaves in its files";
    const std::string date = Z("2011:12:13 14:15:16");
    qrtest::TempDir dir;
    std::vector<fs::path> files;
    size_t jfifFirst = 0;
    for (const Case& c : cases) {
        jfifFirst += c.bytes.size() > 3 && c.bytes[3] == 0xE0;
        files.push_back(dir / ("source_" + c.name));
        qrtest::WriteBytes(files.back(), c.bytes);
        const auto block = Rewritten(c.bytes, kExifJpeg);
        ASSERT_FALSE(block.empty()) << c.name;
        files.push_back(dir / ("saved_" + c.name));
        qrtest::WriteBytes(files.back(), Replaced(c.bytes, block));
        files.push_back(dir / ("commented_" + c.name));
        qrtest::WriteBytes(files.back(), c.bytes);
        {
            CFile file(files.back().string(), CFile::modeReadWrite);
            CExifFile exif;
            ASSERT_EQ(exif.SetUserComment(&file, kExifJpeg, 0, reinterpret_cast<const BYTE*>(comment.data()),
                                          comment.size()),
                      0)
                << c.name;
        }
        files.push_back(dir / ("dated_" + c.name));
        qrtest::WriteBytes(files.back(), c.bytes);
        {
            CFile file(files.back().string(), CFile::modeReadWrite);
            CExifFile exif;
            ASSERT_EQ(exif.Attach(&file, kExifJpeg), 0) << c.name;
            ASSERT_EQ(exif.UpdateTag(kExifJpeg, kTagDateTimeOriginal, 2, reinterpret_cast<const BYTE*>(date.data()),
                                     date.size()),
                      0)
                << c.name;
        }
    }
    EXPECT_GE(jfifFirst, 4u);

    const auto tags = exiftest::MetadataTags(files);
    const auto warnings = Warnings(files);
    std::map<std::string, QJsonObject> starts;
    {
        std::vector<std::string> args{"-j", "-a", "-G1", "-n", "-PreviewImageStart", "-OtherImageStart"};
        for (const fs::path& f : files)
            args.push_back(f.string());
        const QByteArray out = QByteArray::fromStdString(qrtest::ExifTool(args).out);
        for (const QJsonValue& v : QJsonDocument::fromJson(out).array()) {
            QJsonObject o = v.toObject();
            starts[o.take("SourceFile").toString().toStdString()] = o;
        }
    }
    const std::function<bool(const QString&)> ruled[kRewrites] = {
        nullptr, SetBySave, [](const QString& key) { return key == "ExifIFD:UserComment"; },
        [](const QString& key) { return key == "ExifIFD:DateTimeOriginal"; }};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const fs::path& source = files[kRewrites * i];
        const QJsonObject& before = tags.at(source.string());
        if (c.mustHave) {
            EXPECT_TRUE(before.contains(c.mustHave)) << c.name;
        }
        bool preview = false;
        for (auto it = before.begin(); it != before.end(); ++it)
            preview = preview || it.key().endsWith(":PreviewImage");
        EXPECT_EQ(preview, c.preview) << c.name;
        const auto& was = warnings.count(source.string()) ? warnings.at(source.string()) : std::set<std::string>{};
        for (size_t k = 1; k < kRewrites; ++k) {
            const fs::path& rewritten = files[kRewrites * i + k];
            const QJsonObject& after = tags.at(rewritten.string());
            // A preview's start as the file tells it (asked for its bytes,
            // exiftool looks for a preview in the trailer itself): one behind
            // the picture moves with the segment in front of it, by as much as
            // the file grew, any other stays.
            const auto growth = static_cast<int64_t>(fs::file_size(rewritten)) - static_cast<int64_t>(c.bytes.size());
            const QJsonObject& toldBefore = starts.at(source.string());
            const QJsonObject& told = starts.at(rewritten.string());
            for (auto it = toldBefore.begin(); it != toldBefore.end(); ++it) {
                const double moved = c.trailerPreview ? double(growth) : 0;
                EXPECT_EQ(told.value(it.key()).toDouble(), it.value().toDouble() + moved)
                    << rewritten.filename() << ": " << it.key().toStdString();
            }
            // Nothing moved but the trailer, so the note's bytes stay as they
            // were (exiftool mends a base that moved as a whole).
            if (!c.trailerPreview && !(c.noteMoves && k == 1)) {
                EXPECT_EQ(NoteBytes(qrtest::ReadBytes(rewritten)), NoteBytes(c.bytes)) << rewritten.filename();
            }
            ExpectSameTags(before, after, rewritten.filename().string(), [&](const QString& key) {
                return ruled[k](key) || (c.trailerPreview && key.endsWith("ImageStart"));
            });
            // Nothing new for a validator to find.
            if (!warnings.count(rewritten.string()))
                continue;
            for (const std::string& w : warnings.at(rewritten.string())) {
                if (w.find("Validate") == std::string::npos) {
                    EXPECT_TRUE(was.count(w)) << rewritten.filename() << ": " << w;
                }
            }
        }
    }
}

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
    const MakerNoteForm form = ReadMakerNoteForm(note, noteAt, true);
    EXPECT_EQ(form.offsets, MakerNoteForm::kTiffHeader);
    ASSERT_TRUE(form.CanMove());
    const auto moved = MoveMakerNote(note, form, 40);
    const size_t field = 6 + 2 + 12 + 8;
    EXPECT_EQ(ByteReader(moved, true).U32At(field).value_or(0), previewAt + 40);
}

TEST(ExifCameraFiles, SubDirectoriesInsideANoteMoveWithIt)
{
    // An older Olympus note ("OLYMP" header, Intel order, offsets from the
    // TIFF header) with a sub-directory inside it, which holds a value of its
    // own; with and without a value out of line in the note's own directory.
    for (bool ownValue : {true, false}) {
        const uint32_t noteAt = 200, entries = ownValue ? 2 : 1;
        const uint32_t dirEnd = 8 + 2 + 12 * entries + 4, subAt = dirEnd + (ownValue ? 8 : 0), subValue = subAt + 18;
        IntelBytes n{std::string("OLYMP\0\1\0", 8)};
        n.Put(entries, 2);
        if (ownValue)
            n.Entry(0x0209, 7, 8, noteAt + dirEnd); // camera id
        n.Entry(0x2010, 13, 1, noteAt + subAt);    // equipment directory
        n.Put(0, 4);
        if (ownValue)
            n.bytes.append(8, 'i');
        n.Put(1, 2);
        n.Entry(0x0201, 2, 6, noteAt + subValue);
        n.Put(0, 4);
        n.bytes.append(std::string("E-300", 6));
        const std::vector<uint8_t> note(n.bytes.begin(), n.bytes.end());

        const MakerNoteForm form = ReadMakerNoteForm(note, noteAt, false);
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
        const MakerNoteForm form = ReadMakerNoteForm(note->m_value, uint64_t(note->m_valueOffset), camera.IsBigEndian());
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

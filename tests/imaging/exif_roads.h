#pragma once

// What every way the program writes a picture's metadata must keep, checked
// with exiftool as the reference reader over many written files at once:
// every tag of the source reads the same but those the way of writing sets,
// no warning the source did not have, every embedded picture there with its
// bytes or its pointer gone, and no offset past the end of the file.
#include "imaging/exif_offsets.h"
#include "imaging/image_buffer.h"
#include "imaging/image_save.h"
#include "imaging/pixel_types.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "resources/string_ids.h"
#include "tests/imaging/exif_test_util.h"
#include "util/reg_settings.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace exiftest {

// Settings of its own in which the program's home is the test build's, so
// that saves find the real exporters there.
class ExporterHome {
public:
    ExporterHome()
    {
        SetRegistryStore(&m_store);
        SetRegRoot(HKEY_CURRENT_USER);
        SetRegBasePath(IDS_REG_KEYPATH);
        RegWriteString(0, "HomePath", QR_BIN_DIR, HKEY_LOCAL_MACHINE);
    }
    ~ExporterHome() { SetRegistryStore(nullptr); }
    ExporterHome(const ExporterHome&) = delete;
    ExporterHome& operator=(const ExporterHome&) = delete;

private:
    qrtest::TempDir m_hives;
    CRegistryStore m_store{m_hives.path(), m_hives / "machine"};
};

// A picture for Save As to write: smooth, or noise (whose thumbnail is large).
inline bool FillPicture(CImageBuffer& picture, int width, int height, bool noise)
{
    if (!picture.Create(CImageBuffer::kHeap, CSize(width, height), PixelType::Bgr24))
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = picture.GetRowPointer(y) + 3 * x;
            const uint32_t n = noise ? (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u)
                                     : uint32_t(x * 5) | uint32_t(y * 7) << 8 | uint32_t(90 + x + y) << 16;
            p[0] = static_cast<BYTE>(noise ? n >> 3 : n);
            p[1] = static_cast<BYTE>(noise ? n >> 11 : n >> 8);
            p[2] = static_cast<BYTE>(noise ? n >> 19 : n >> 16);
        }
    return true;
}

// The ways the program writes: Save As with a new picture (JPEG or TIFF
// target), Resize All, the user comment and the shooting date updates.
enum class Road { kSaveAsJpeg, kSaveAsTiff, kResizeAll, kComment, kDate };

inline const char* RoadName(Road road)
{
    switch (road) {
    case Road::kSaveAsJpeg: return "save-as";
    case Road::kSaveAsTiff: return "save-as-tiff";
    case Road::kResizeAll: return "resize-all";
    case Road::kComment: return "comment";
    case Road::kDate: return "date";
    }
    return "";
}

struct WrittenCopy {
    std::filesystem::path source;
    int sourceKind = 0;
    std::filesystem::path copy;
    Road road = Road::kComment;
    // Keys whose number is a place this test's own check follows.
    QStringList places = {};
    // What the save said the copy is without (Save As and Resize All).
    CameraDataLeftOut leftOut = CameraDataLeftOut::kNothing;
};

// What the reference reader shows of a built layout (tests/imaging and the
// fuzz seeds made of them) that is no tag to keep: numbers that are places
// it does not follow (a type-13 entry of an unknown tag), and what a note
// without its preview is to it.
inline QStringList LayoutPlaces(const std::string& name)
{
    if (name.find("directories_by_count_and_long") != std::string::npos)
        return {"ExifIFD:Exif_0xa4f0"};
    if (name.find("samsung_file_start") != std::string::npos)
        return {"Samsung:MakerNoteVersion"};
    return {};
}

// Tags whose number is a place in the file or the length of a picture there:
// they move (or go) with what they tell, which is checked by its bytes instead.
inline bool IsPosition(const QString& key)
{
    return key.endsWith("Start") || key.endsWith("Offset") || key.endsWith("Offsets") ||
           key.endsWith("ImageLength") || key.endsWith("ThumbnailLength") || key.endsWith("JpgFromRawLength") ||
           key.endsWith("StripByteCounts");
}

// A picture embedded in the file, as exiftool gives it with -b.
inline bool IsPicture(const QString& key, const QJsonValue& value)
{
    return value.isString() && value.toString().startsWith("base64:") &&
           (key.endsWith("Image") || key.endsWith("JpgFromRaw") || key.endsWith("PreviewTIFF"));
}

// A directory of the main chain past the first: the source's further
// pictures (a thumbnail, a TIFF's other pages), which a copy of one picture
// does not carry.
inline bool IsFurtherPicture(const QString& key)
{
    static const QRegularExpression kFurther("^(IFD[1-9][0-9]*|SubIFD[0-9]*):");
    return kFurther.match(key).hasMatch();
}

// What a way of writing sets by its own rules, whatever the source held.
inline bool SetBy(Road road, const QString& key)
{
    switch (road) {
    case Road::kComment: return key == "ExifIFD:UserComment";
    case Road::kDate: return key == "ExifIFD:DateTimeOriginal";
    case Road::kSaveAsJpeg:
    case Road::kResizeAll: {
        // The new picture's own: its size, thumbnail, data layout and the
        // values a written block always settles (positioning, versions,
        // resolutions of 0, the components, the interoperability index).
        static const QStringList kRuled = {
            "IFD0:YCbCrPositioning", "IFD0:ImageWidth", "IFD0:ImageHeight", "IFD0:BitsPerSample",
            "IFD0:Compression", "IFD0:PhotometricInterpretation", "IFD0:SamplesPerPixel",
            "IFD0:PlanarConfiguration", "IFD0:YCbCrSubSampling", "IFD0:RowsPerStrip", "IFD0:StripByteCounts",
            "IFD0:XResolution", "IFD0:YResolution", "ExifIFD:ExifVersion", "ExifIFD:FlashpixVersion",
            // A TIFF source's own coding, which the new JPEG picture does not share.
            "IFD0:SubfileType", "IFD0:TileWidth", "IFD0:TileLength", "IFD0:TileByteCounts", "IFD0:Predictor",
            "IFD0:ExtraSamples", "IFD0:ColorMap", "IFD0:JPEGTables", "IFD0:JPEGProc", "IFD0:JPEGQTables", "IFD0:JPEGDCTables",
            "IFD0:JPEGACTables",
            "ExifIFD:ComponentsConfiguration", "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight",
            "InteropIFD:InteropIndex", "InteropIFD:InteropVersion",
            // The related picture's size goes with the interoperability
            // directory, which a block of an Exif 2.1 or older source leaves out.
            "InteropIFD:RelatedImageWidth", "InteropIFD:RelatedImageHeight"};
        return IsFurtherPicture(key) || kRuled.contains(key);
    }
    case Road::kSaveAsTiff: {
        // A TIFF's first directory carries the source's, but for the picture's
        // own coding and layout, which are the exporter's (the names of the
        // tags IsExifPictureLayoutTag tells); the interoperability directory
        // is a JPEG's.
        static const QStringList kLayout = {
            "SubfileType", "OldSubfileType", "ImageWidth", "ImageHeight", "BitsPerSample", "Compression",
            "PhotometricInterpretation", "Thresholding", "CellWidth", "CellLength", "FillOrder", "StripOffsets",
            "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "MinSampleValue", "MaxSampleValue",
            "PlanarConfiguration", "FreeOffsets", "FreeByteCounts", "GrayResponseUnit", "GrayResponseCurve",
            "T4Options", "T6Options", "PageNumber", "Predictor", "ColorMap", "TileWidth", "TileLength",
            "TileOffsets", "TileByteCounts", "SubIFD", "InkSet", "NumberofInks", "DotRange", "ExtraSamples",
            "SampleFormat", "SMinSampleValue", "SMaxSampleValue", "JPEGTables", "JPEGProc", "ThumbnailOffset",
            "ThumbnailLength", "JPEGRestartInterval", "JPEGLosslessPredictors", "JPEGPointTransforms",
            "JPEGQTables", "JPEGDCTables", "JPEGACTables", "YCbCrCoefficients", "YCbCrSubSampling",
            "YCbCrPositioning", "ReferenceBlackWhite", "StripRowCounts", "Matteing", "DataType", "ImageDepth",
            "TileDepth"};
        static const QStringList kRuled = {"IFD0:XResolution", "IFD0:YResolution",
                                           "ExifIFD:ExifVersion", "ExifIFD:FlashpixVersion",
                                           "ExifIFD:ComponentsConfiguration", "ExifIFD:CompressedBitsPerPixel",
                                           "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"};
        return (key.startsWith("IFD0:") && kLayout.contains(key.section(':', 1))) || IsFurtherPicture(key) ||
               key.startsWith("SubIFD") || key.startsWith("InteropIFD:") || kRuled.contains(key);
    }
    }
    return false;
}

// A pointer a copy does not carry says nothing any more: where it stands in
// a camera's note, its start and length (or its directory's offset) are
// zero, which a validator notes. A minor note of an unknown tag the source
// held is about the tag, not where it stands.
inline bool IsDroppedPointer(const std::string& warning)
{
    const bool minor = warning.find("[minor]") != std::string::npos;
    return minor && (warning.ends_with("Start is zero") || warning.ends_with("Length is zero") ||
                     (warning.find("] Bad ") != std::string::npos && warning.ends_with(" directory")) ||
                     warning.find("Unknown") != std::string::npos || warning.find("Non-standard") != std::string::npos);
}

// Writes c.copy from c.source the way c.road writes (Resize All excepted: it
// needs the browser's items); picture is Save As's new picture. The date and
// comment are longer than any a camera leaves, so that the updates rebuild.
inline bool WriteCopy(WrittenCopy& c, CImageBuffer& picture)
{
    static const std::string kComment = "A comment longer than any a camera leaves in its files";
    static const std::string kDate = std::string("2011:12:13 14:15:16") + '\0';
    switch (c.road) {
    case Road::kSaveAsJpeg:
    case Road::kSaveAsTiff:
        return ExportImageWithMetadata(nullptr, picture, nullptr, c.source.string(), c.copy.string(), {},
                                       SavedPixels::kAsStored, &c.leftOut) == 0;
    case Road::kComment: {
        std::filesystem::copy_file(c.source, c.copy, std::filesystem::copy_options::overwrite_existing);
        CFile file(c.copy.string(), CFile::modeReadWrite);
        CExifFile exif;
        return exif.SetUserComment(&file, c.sourceKind, 0, reinterpret_cast<const BYTE*>(kComment.data()),
                                   kComment.size()) == 0;
    }
    case Road::kDate: {
        std::filesystem::copy_file(c.source, c.copy, std::filesystem::copy_options::overwrite_existing);
        CFile file(c.copy.string(), CFile::modeReadWrite);
        CExifFile exif;
        return exif.Attach(&file, c.sourceKind) == 0 &&
               exif.UpdateTag(c.sourceKind, kTagDateTimeOriginal, 2, reinterpret_cast<const BYTE*>(kDate.data()),
                              kDate.size()) == 0;
    }
    case Road::kResizeAll: return false;
    }
    return false;
}

// A validator's "Missing required ... tag 0x9000 ExifVersion" for a tag the
// source did not have either: the new file's kind asks for it (a TIFF's GPS
// directory, a JPEG's Exif directory made for a comment), no writing lost it.
inline bool MissedBySourceToo(const std::string& warning, const QJsonObject& source)
{
    if (warning.find("Missing required") == std::string::npos)
        return false;
    const QString name = QString::fromStdString(warning.substr(warning.rfind(' ') + 1));
    for (auto it = source.begin(); it != source.end(); ++it)
        if (it.key().section(':', 1) == name)
            return false;
    return true;
}

// A warning the source had, but for its numbers ("missing 490266 bytes" of a
// damaged directory counts to the end of a file of another length) and
// whether it is called minor.
inline std::string WithoutNumbers(const std::string& warning)
{
    // (Whether a reader calls it minor depends on the kind of file it is in.)
    const std::string minor = "[minor] ";
    if (const size_t at = warning.find(minor); at != std::string::npos)
        return WithoutNumbers(warning.substr(0, at) + warning.substr(at + minor.size()));
    std::string out;
    for (char ch : warning)
        if (!std::isdigit(static_cast<unsigned char>(ch)) || out.empty() || out.back() != '#')
            out.push_back(std::isdigit(static_cast<unsigned char>(ch)) ? '#' : ch);
    return out;
}

// Colour profile segments go their own road (a save's second block): a
// layout's made-up profile is no profile to a validator, whatever carries it.
inline bool IsProfileSegments(const std::string& warning)
{
    return warning.find("APP2") != std::string::npos;
}

// "Invalid value for IFD0 tag 0x0106 ..." of a value whose offset led past
// the source's end ("Invalid offset for IFD0 tag 0x0106 ..."): the copy keeps
// the tag, its value led nowhere before and leads nowhere still.
inline bool UnreadInSourceToo(const std::string& warning, const std::set<std::string>& sourceWarnings)
{
    const std::string value = "Invalid value for ";
    const size_t at = warning.find(value);
    if (at == std::string::npos)
        return false;
    const std::string offset = warning.substr(0, at) + "Invalid offset for " + warning.substr(at + value.size());
    return sourceWarnings.count(offset) > 0;
}

inline std::string Shown(const QJsonValue& v)
{
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).left(100).toStdString();
}

// The reference reader's warnings say the file is damaged (not only unusual).
inline bool FoundDamaged(const std::set<std::string>& warned)
{
    return std::any_of(warned.begin(), warned.end(), [](const std::string& w) {
        return w.find("[minor]") == std::string::npos && w.find("[Minor]") == std::string::npos &&
               (w.find(": Bad ") != std::string::npos || w.find("Invalid offset") != std::string::npos ||
                w.find("Error reading") != std::string::npos || w.find("Short directory") != std::string::npos);
    });
}

// Checks each written copy against its source; what comes back says which
// copies had a fault (for a test that wants to know which, not only that).
inline std::set<std::string> ExpectCarried(const std::vector<WrittenCopy>& copies)
{
    std::vector<std::filesystem::path> files;
    std::set<std::string> seen;
    for (const WrittenCopy& c : copies)
        for (const auto& f : {c.source, c.copy})
            if (seen.insert(f.string()).second)
                files.push_back(f);
    const auto tags = JsonTags(files, {"-EXIF:all", "-MakerNotes:all"});
    const auto warnings = Warnings(files);
    std::set<std::string> faulty;
    auto fail = [&](const WrittenCopy& c) { faulty.insert(c.copy.filename().string()); };
    for (const WrittenCopy& c : copies) {
        const std::string what = c.copy.filename().string() + " (" + RoadName(c.road) + ")";
        const QJsonObject before = tags.count(c.source.string()) ? tags.at(c.source.string()) : QJsonObject{};
        const QJsonObject after = tags.count(c.copy.string()) ? tags.at(c.copy.string()) : QJsonObject{};
        const auto& warned = warnings.count(c.source.string()) ? warnings.at(c.source.string()) : std::set<std::string>{};
        // A note that no copy of this kind can place where its offsets reach
        // goes only with a word to the user.
        const bool noteLeftOut = c.leftOut == CameraDataLeftOut::kMakerNote;
        static const QStringList kTiffGroups = {"IFD0", "IFD1", "IFD2", "ExifIFD", "GPS", "InteropIFD"};
        // A source the reference reader cannot read whole (a fuzzer's find, a
        // segment the file cuts short) is no reference for its tags and
        // warnings: its pictures and offsets are still checked.
        const std::vector<uint8_t> sourceBytes = qrtest::ReadBytes(c.source);
        const auto sourceStructure = LocateExifStructure(sourceBytes, c.sourceKind);
        const bool damaged = (sourceStructure && sourceStructure->cut) || FoundDamaged(warned);
        // A picture the walk of the source finds told by a start and a length
        // (the reference reader may name neither), whose pointer a copy drops.
        const std::vector<ExifArea> sourceWalk = WalkExifAreas(sourceBytes, c.sourceKind);
        auto toldByPointer = [&](const QJsonValue& picture) {
            const qsizetype bytes = QByteArray::fromBase64(picture.toString().mid(7).toLatin1()).size();
            return std::any_of(sourceWalk.begin(), sourceWalk.end(), [&](const ExifArea& a) {
                return a.role == ExifArea::kPicture && a.length == uint64_t(bytes);
            });
        };
        for (auto it = before.begin(); it != before.end(); ++it) {
            const QString key = it.key();
            if (damaged && !IsPicture(key, it.value()))
                continue;
            if (SetBy(c.road, key) || IsPosition(key) || c.places.contains(key))
                continue;
            if (noteLeftOut && !kTiffGroups.contains(key.section(':', 0, 0)))
                continue;
            if (IsPicture(key, it.value())) {
                // There with its bytes, or gone with its pointer.
                const QString value = after.value(key).toString();
                if (!after.contains(key) || value.isEmpty() || value == "base64:") {
                    // PreviewImage told by PreviewImageStart and PreviewImageLength,
                    // ThumbnailImage by ThumbnailOffset and ThumbnailLength. A
                    // start of 0 reads as the place it counts from: the length says.
                    const bool thumbnail = key.endsWith("ThumbnailImage");
                    const QString start = thumbnail ? key.left(key.size() - 5) + "Offset" : key + "Start";
                    const QString length = thumbnail ? key.left(key.size() - 5) + "Length" : key + "Length";
                    if (after.contains(start) && after.value(length).toDouble() != 0) {
                        ADD_FAILURE() << what << ": " << key.toStdString() << " is gone, its start is not";
                        fail(c);
                    } else if (!before.contains(start) && !toldByPointer(it.value())) {
                        // A picture that is an entry's value (a note's own thumbnail) has
                        // no pointer to go with: it is carried, or its note is left out.
                        ADD_FAILURE() << what << ": " << key.toStdString() << " is emptied";
                        fail(c);
                    }
                } else if (after.value(key) != it.value()) {
                    ADD_FAILURE() << what << ": " << key.toStdString() << " tells other bytes";
                    fail(c);
                }
                continue;
            }
            if (!after.contains(key)) {
                ADD_FAILURE() << what << ": " << key.toStdString() << " is gone";
                fail(c);
            } else if (after.value(key) != it.value()) {
                ADD_FAILURE() << what << ": " << key.toStdString() << " was " << Shown(it.value()) << ", is "
                              << Shown(after.value(key));
                fail(c);
            }
        }
        // A copy of a new picture has a thumbnail of its own when the source had one.
        if ((c.road == Road::kSaveAsJpeg || c.road == Road::kResizeAll) && !damaged &&
            IsPicture("IFD1:ThumbnailImage", before.value("IFD1:ThumbnailImage"))) {
            const QJsonValue made = after.value("IFD1:ThumbnailImage");
            if (!IsPicture("IFD1:ThumbnailImage", made) || made.toString() == "base64:") {
                ADD_FAILURE() << what << ": the copy has no thumbnail";
                fail(c);
            } else if (made == before.value("IFD1:ThumbnailImage")) {
                ADD_FAILURE() << what << ": the copy's thumbnail is the source's";
                fail(c);
            }
        }
        std::set<std::string> warnedAlike;
        for (const std::string& w : warned)
            warnedAlike.insert(WithoutNumbers(w));
        if (!damaged && warnings.count(c.copy.string()))
            for (const std::string& w : warnings.at(c.copy.string()))
                if (!warnedAlike.count(WithoutNumbers(w)) && !IsDroppedPointer(w) && !MissedBySourceToo(w, before) &&
                    !IsProfileSegments(w) && !UnreadInSourceToo(w, warned)) {
                    ADD_FAILURE() << what << ": " << w;
                    fail(c);
                }
        // Every offset lands inside the file, as this program's own walk reads
        // them, but where the source's own led nowhere already.
        const std::vector<uint8_t> bytes = qrtest::ReadBytes(c.copy);
        const std::vector<uint8_t>& was = sourceBytes;
        const int kind = c.road == Road::kSaveAsTiff ? 1 : c.road == Road::kComment || c.road == Road::kDate ? c.sourceKind : 0;
        // The source's own are known by their key, or by the field that held
        // them where an update left it (a damaged directory's many records of
        // one tag are numbered anew when the update drops some).
        std::set<decltype(ExifArea{}.Key())> brokenBefore;
        std::set<std::pair<uint64_t, uint64_t>> brokenFields;
        for (const ExifArea& a : WalkExifAreas(was, c.sourceKind))
            if (a.start > was.size() || a.length > was.size() - a.start) {
                brokenBefore.insert(a.Key());
                brokenFields.insert({a.field, a.start});
            }
        const bool update = c.road == Road::kComment || c.road == Road::kDate;
        for (const ExifArea& a : WalkExifAreas(bytes, kind))
            if ((a.start > bytes.size() || a.length > bytes.size() - a.start) && !brokenBefore.count(a.Key()) &&
                !(update && brokenFields.count({a.field, a.start}))) {
                ADD_FAILURE() << what << ": tag " << a.tag << " of " << a.context << " leads past the end";
                fail(c);
            }
    }
    return faulty;
}

} // namespace exiftest

#include "imaging/image_save.h"

#include "imaging/exif_file.h"
#include "imaging/exif_thumbnail.h"
#include "imaging/icc_profile_data.h"
#include "imaging/image_buffer.h"
#include "imaging/image_exporter.h"
#include "imaging/image_info_set.h"
#include "imaging/metadata_file_kind.h"
#include "imaging/program_folders.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wait_cursor.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "util/string_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {


ImageSaveJobRunner& Runner()
{
    static ImageSaveJobRunner runner;
    return runner;
}


std::vector<uint8_t> BlockBytes(CFile* file)
{
    std::vector<uint8_t> bytes;
    if (!file)
        return bytes;
    if (auto* mem = dynamic_cast<CMemFile*>(file))
        return mem->Data();
    bytes.resize(static_cast<size_t>(file->GetLength()));
    file->SeekToBegin();
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    return bytes;
}

const uint8_t* DataOrNull(const std::vector<uint8_t>& v) { return v.empty() ? nullptr : v.data(); }

// What was thrown while saving path, told to the user.
void ShowSaveFailure(const std::exception_ptr& caught, const std::string& path)
{
    try {
        std::rethrow_exception(caught);
    } catch (int code) {
        // A plug-in that failed (at its close, say) names no file: this does.
        const UINT message = SaveFailureMessage(code);
        if (message == IDS_UNABLE_TO_SAVE)
            AfxMessageBox(std::string(res::String(message)) + path);
        else
            AfxMessageBox(message);
    } catch (const CFileException& e) {
        AfxMessageBox(SaveFailureText(e));
    } catch (const CMemoryException&) {
        AfxMessageBox(IDS_NO_MEMORY);
    } catch (const std::bad_alloc&) {
        AfxMessageBox(IDS_NO_MEMORY);
    } catch (...) {
        AfxMessageBox(IDS_ERROR);
    }
}

// One 68-byte record of a main tag: the tag, then a resolution's rational as
// three words, the orientation as one, or a text of at most 63 bytes, cut at
// a whole character.
void AppendMainTag(std::vector<uint8_t>& out, const CExifEntry& entry, uint32_t orientation)
{
    uint8_t record[68] = {};
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, entry.m_tag);
    if (entry.m_tag == 282 || entry.m_tag == 283) {
        DWORD numerator = 0, denominator = 0;
        int sign = 0;
        entry.GetRational(numerator, denominator, sign, 0);
        put32(4, numerator);
        put32(8, denominator);
        put32(12, static_cast<uint32_t>(sign));
    } else if (entry.m_tag == 274) {
        put32(4, orientation);
    } else {
        std::string text = FormatTagValue(entry, 0);
        if (text.size() > 63) {
            size_t cut = 63;
            while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.resize(cut);
        }
        std::copy(text.begin(), text.end(), record + 4);
    }
    out.insert(out.end(), record, record + sizeof record);
}

// What of the Exif block given to a TIFF writer the file it wrote is
// without, as the metadata reader reads both.
CameraDataLeftOut MissingFromTiffCopy(const std::vector<BYTE>& block, const std::string& copyPath)
{
    CMemFile given(block);
    CExifFile wanted;
    CFile copyFile;
    CExifFile copy;
    if (wanted.Attach(&given, kExifTiff) != 0)
        return CameraDataLeftOut::kNothing; // (nothing a reader could find in it either)
    if (!copyFile.Open(copyPath, CFile::modeRead) || copy.Attach(&copyFile, kExifTiff) != 0)
        return CameraDataLeftOut::kExif;
    CameraDataLeftOut lost = CameraDataLeftOut::kNothing;
    for (const auto& e : wanted.GetEntries()) {
        if (e->m_directory != 0 || copy.FindEntry(e->m_tag, 0, e->m_subDirectory))
            continue;
        if (e->m_subDirectory == kSubExif || e->m_subDirectory == kSubGps)
            return CameraDataLeftOut::kExif;
        if (e->m_subDirectory == kSubMaker)
            lost = CameraDataLeftOut::kMakerNote;
        else if (e->m_subDirectory == kSubMain && lost == CameraDataLeftOut::kNothing)
            lost = CameraDataLeftOut::kSomeCameraData;
    }
    return lost;
}

constexpr WORD kTagOrientation = 274;
// The longest side a JPEG frame header can hold.
constexpr int kJpegMaxSide = 65535;
constexpr LONG kOrientationNormal = 1;
// The main tags a copy carries in its first directory: description, make,
// model, software, date, resolutions, and how the picture stands and whose it
// is (orientation, artist, copyright).
constexpr WORD kMainTags[] = {270, 271, 272, 305, 306, 282, 283, kTagOrientation, 315, 33432};

} // namespace

std::string SaveFailureText(const CFileException& e)
{
    const std::string text = e.m_cause == CFileException::diskFull
                                 ? std::string(res::String(IDS_DISK_FULL))
                                 : std::string(res::String(IDS_UNABLE_TO_SAVE)) + e.m_strFileName;
    return WithSystemReason(text, e);
}

UINT SaveFailureMessage(int exportCode)
{
    switch (exportCode) {
    case -10007:
    case kExportOutOfMemory: return IDS_NO_MEMORY;
    // The exporter gave up: nothing says the disk is full.
    case kExportGaveUp:
    case kExportFileError: return IDS_UNABLE_TO_SAVE;
    default: return IDS_ERROR;
    }
}

ImageSaveJobRunner SetImageSaveJobRunner(ImageSaveJobRunner runner)
{
    ImageSaveJobRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

int RunImageSaveJobDirectly(CImageSaveJob& job)
{
    try {
        const std::vector<uint8_t> b1 = BlockBytes(job.blocks[0]);
        const std::vector<uint8_t> b2 = BlockBytes(job.blocks[1]);
        const std::vector<uint8_t> b3 = BlockBytes(job.blocks[2]);
        CImageExporter exporter(job.exporterPattern);
        exporter.Export(job.targetPath, *job.image, DataOrNull(b1), static_cast<uint32_t>(b1.size()),
                        DataOrNull(b2), static_cast<uint32_t>(b2.size()), DataOrNull(b3),
                        static_cast<uint32_t>(b3.size()), b1.empty());
        return 0;
    } catch (...) {
        ShowSaveFailure(std::current_exception(), job.targetPath);
        return 1;
    }
}

int RunImageSave(CWnd* owner, CImageBuffer& image, const CIccProfileData* profile, const std::string& displayPath,
                 CFile* block1, CFile* block2, CFile* block3, const std::string& writePath,
                 const ImageSaveValues& values)
{
    // A JPEG frame counts each side in 16 bits: a larger picture is told so
    // before the exporter is asked for what it cannot write.
    if (GetMetadataFileKind(writePath) == kExifJpeg &&
        (image.GetWidth() > kJpegMaxSide || image.GetHeight() > kJpegMaxSide)) {
        AfxMessageBox(FormatWithStrings(res::String(IDS_JPEG_SIZE_OUT_OF_RANGE_FILE),
                                        {displayPath, std::to_string(image.GetWidth()),
                                         std::to_string(image.GetHeight())}));
        return 1;
    }
    int cancel = 1;
    try {
        CImageSaveJob job;
        job.owner = owner;
        job.image = &image;
        job.profile = profile;
        job.exporterPattern = GetExporterSearchPath();
        job.displayPath = displayPath;
        job.blocks[0] = block1;
        job.blocks[1] = block2;
        job.blocks[2] = block3;
        job.targetPath = writePath;
        job.values = values;
        for (CFile* block : job.blocks)
            if (block)
                block->SeekToBegin();
        cancel = Runner() ? Runner()(job) : RunImageSaveJobDirectly(job);
        // A failed or cancelled save left the old file, and its companion with it.
        if (cancel == 0 && GetMetadataFileKind(writePath) == kExifTiff)
            MakeThmFile(image, writePath);
    } catch (...) {
        ShowSaveFailure(std::current_exception(), writePath);
        cancel = 1;
    }
    return cancel;
}

int ExportImageFile(CWnd* owner, CImageBuffer& image, const CIccProfileData* profile, CFile* block1, CFile* block2,
                    CFile* block3, const std::string& /*sourcePath*/, const std::string& targetPath,
                    const ImageSaveValues& values)
{
    CWaitCursor wait;
    // Over the source itself or any other file, the save job's writer keeps
    // the old file whole until the new one is complete.
    return RunImageSave(owner, image, profile, targetPath, block1, block2, block3, targetPath, values);
}

void WriteExifAndProfile(CFile& out, const CExifFile* jpegSource, const CIccProfileData* profile)
{
    std::vector<BYTE> prefix;
    if (jpegSource) {
        const auto p = jpegSource->GetApp2Prefix();
        prefix.assign(p.begin(), p.end());
    }
    static const std::vector<BYTE> kNone;
    const std::vector<BYTE>& profileBytes = profile && profile->HasData() ? profile->GetBytes() : kNone;
    const std::vector<BYTE> app2 = JoinApp2PrefixAndProfile(prefix, profileBytes);
    if (!app2.empty())
        out.Write(app2.data(), app2.size());
}

void CopyMainTags(CFile& out, const CExifFile& source, bool turned)
{
    std::vector<uint8_t> records;
    for (WORD tag : kMainTags) {
        const CExifEntry* e = source.FindEntry(tag, 0, kSubMain);
        if (!e)
            continue;
        // Pixels the user turned stand as seen; a value no picture stands in is none.
        uint32_t orientation = 0;
        if (tag == kTagOrientation) {
            // (A SHORT by the standard; some cameras store a LONG.)
            orientation = turned           ? uint32_t(kOrientationNormal)
                          : e->m_type == 3 ? uint32_t(e->GetShort(0))
                          : e->m_type == 4 ? uint32_t(e->GetLong(0))
                                           : 0;
            if (orientation < 1 || orientation > 8)
                continue;
        }
        AppendMainTag(records, *e, orientation);
    }
    if (!records.empty())
        out.Write(records.data(), records.size());
}

std::string CameraDataLeftOutText(CameraDataLeftOut what, const std::string& path)
{
    if (what == CameraDataLeftOut::kNothing)
        return {};
    const UINT id = what == CameraDataLeftOut::kMakerNote       ? IDS_MAKER_NOTE_LEFT_OUT
                    : what == CameraDataLeftOut::kThumbnail      ? IDS_THUMBNAIL_LEFT_OUT
                    : what == CameraDataLeftOut::kSomeCameraData ? IDS_CAMERA_DATA_PART_LEFT_OUT
                                                                 : IDS_EXIF_LEFT_OUT;
    return FormatWithStrings(res::String(id), {path});
}

int ExportImageWithMetadata(CWnd* owner, CImageBuffer& image, const CIccProfileData* profile,
                            const std::string& sourcePath, const std::string& targetPath,
                            const ImageSaveValues& values, SavedPixels pixels, CameraDataLeftOut* leftOut)
{
    CameraDataLeftOut lost = CameraDataLeftOut::kNothing;
    CMemFile exifBlock;
    CMemFile profileBlock;
    CMemFile mainTags;
    const int sourceKind = GetMetadataFileKind(sourcePath);
    const int targetKind = GetMetadataFileKind(targetPath);

    CFile source;
    const bool opened = source.Open(sourcePath, CFile::modeRead);
    CExifFile metadata;
    const bool parsed = opened && sourceKind != kExifUnsupported && metadata.Attach(&source, sourceKind) == 0;

    WriteExifAndProfile(profileBlock, opened && sourceKind == kExifJpeg ? &metadata : nullptr, profile);
    if (parsed) {
        // Block 3 first: the Exif writer changes the entries it writes.
        CopyMainTags(mainTags, metadata, pixels == SavedPixels::kTurned);
        // The source's tag turned its stored pixels; these are turned already.
        if (pixels == SavedPixels::kTurned)
            if (CExifEntry* orientation = metadata.FindEntry(kTagOrientation, 0, kSubMain))
                orientation->SetValue(kOrientationNormal, 0);

        // The light source stays the source's: the save job's words say
        // nothing about the light the photograph was taken in.
        const int16_t option = -1;
        DWORD size = 0;
        short wrote = 0;
        if (targetKind == kExifJpeg) {
            // Without a thumbnail of its own (none could be made) the copy
            // still takes the camera's data.
            CMemFile thumbnail;
            CSize thumbSize;
            const DWORD thumbBytes = MakeExifThumbnail(image, thumbSize, thumbnail);
            const auto smaller = [&](int step) {
                CMemFile made;
                CSize madeSize;
                return MakeExifThumbnail(image, madeSize, made, step) > 0 ? made.Data() : std::vector<BYTE>{};
            };
            wrote = metadata.WriteExif(&exifBlock, size, thumbBytes > 0 ? thumbnail.Data().data() : nullptr, thumbBytes,
                                       image.GetWidth(), image.GetHeight(), thumbSize.cx, thumbSize.cy, 0, option,
                                       smaller);
        } else if (targetKind == kExifTiff) {
            wrote = metadata.WriteExif(&exifBlock, size, nullptr, 0, image.GetWidth(), image.GetHeight(), 0, 0, 1,
                                       option);
        }
        if (size == 0)
            exifBlock.SetLength(0);
        if (targetKind == kExifJpeg || targetKind == kExifTiff)
            lost = wrote != 0 || size == 0    ? CameraDataLeftOut::kExif
                   : metadata.MakerNoteLeftOut() ? CameraDataLeftOut::kMakerNote
                   : metadata.NoteValuesLeftOut() || metadata.DataBehindPictureLeftOut()
                       ? CameraDataLeftOut::kSomeCameraData
                   : metadata.ThumbnailLeftOut()  ? CameraDataLeftOut::kThumbnail
                                                  : CameraDataLeftOut::kNothing;
    }
    const int result = ExportImageFile(owner, image, profile, &exifBlock, &profileBlock, &mainTags, sourcePath,
                                       targetPath, values);
    // A TIFF writer moves the block into the file it wrote: what of it the
    // file does not hold is told, as what the block could not take is.
    if (result == 0 && targetKind == kExifTiff && lost == CameraDataLeftOut::kNothing && exifBlock.GetLength() > 0)
        lost = MissingFromTiffCopy(exifBlock.Data(), targetPath);
    if (result == 0 && leftOut)
        *leftOut = lost;
    else if (result == 0 && lost != CameraDataLeftOut::kNothing)
        AfxMessageBox(CameraDataLeftOutText(lost, targetPath), MB_ICONINFORMATION);
    return result;
}

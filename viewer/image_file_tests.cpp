#include "viewer/image_file_tests.h"

#include "ui/ui_services.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "imaging/program_folders.h"

#include "platform/exceptions.h"
#include "platform/framework/document.h"
#include "platform/framework/message_box.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "util/string_util.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

bool ReadInfo(const std::string& path, QrRawImageInfo& info)
{
    CImageImporter importer(GetImporterSearchPath());
    return importer.GetRawImageInfo(path, info);
}

} // namespace

BOOL IsBufferSizeSupported(const CImageBuffer& buffer)
{
    return buffer.IsValid() && IsImageSizeSupported(buffer.GetWidth(), buffer.GetHeight());
}

BOOL IsDibSizeSupported(const CDibBitmap& bitmap)
{
    return bitmap.IsValid() && IsImageSizeSupported(bitmap.GetSize().cx, std::abs(int(bitmap.GetSize().cy)));
}

BOOL IsLoadableImageFile(const std::string& path)
{
    QrRawImageInfo info{};
    return ReadInfo(path, info) && IsImageSizeSupported(info.width, info.height);
}

BOOL IsImportableFile(const std::string& path)
{
    QrRawImageInfo info{};
    return ReadInfo(path, info);
}

BOOL CheckPictureFileOpens(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return TRUE;
    if (st.st_size == 0) {
        // What an empty message file says: the open failed, which file, and why.
        const CArchiveException empty(CArchiveException::endOfFile, path);
        CDocument::ReportFileFailure(path, &empty, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    QrRawImageInfo info{};
    if (!ReadInfo(path, info)) {
        AfxMessageBox(IDS_INVALID_FILE_TYPE, MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!IsImageSizeSupported(info.width, info.height)) {
        AfxMessageBox(FormatWithStrings(res::String(IDS_IMAGE_SIZE_OUT_OF_RANGE_FILE),
                                        {path, std::to_string(info.width), std::to_string(info.height),
                                         std::to_string(kMinImageSide), std::to_string(kMaxImageSide)}),
                      MB_ICONEXCLAMATION, IDS_IMAGE_SIZE_OUT_OF_RANGE);
        return FALSE;
    }
    return TRUE;
}

void ReportDamagedPicture(const std::string& path, const std::string& decoderWords)
{
    if (!decoderWords.empty())
        AfxMessageBox(FormatWithStrings(res::String(IDS_PICTURE_DAMAGED), {path, decoderWords}), MB_ICONEXCLAMATION,
                      IDS_PICTURE_DAMAGED);
}

std::string GetProgramFolder() { return GetHomePath(); }
std::string GetReaderFolder() { return GetProgramFolder() + "Reader"; }
std::string GetProfilesFolder() { return GetProgramFolder() + "Profiles"; }

#include "viewer/image_file_tests.h"

#include "ui/ui_services.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "imaging/jpeg_frame.h"
#include "imaging/program_folders.h"

#include "platform/exceptions.h"
#include "platform/framework/document.h"
#include "platform/framework/message_box.h"
#include "platform/path.h"
#include "platform/regular_file.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "util/path_util.h"
#include "util/string_util.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <sys/stat.h>

namespace {

bool ReadInfo(const std::string& path, QrRawImageInfo& info)
{
    CImageImporter importer(GetImporterSearchPath());
    return importer.GetRawImageInfo(path, info);
}

// The kind of picture the file's first bytes make it, whatever its name
// says: its name and an extension of its kind; none when they are no kind
// the program knows.
struct ContentKind {
    const char* name = nullptr;
    const char* extension = nullptr;
};

ContentKind KindByContent(const uint8_t* b, size_t n)
{
    auto starts = [&](std::initializer_list<uint8_t> magic) {
        return n >= magic.size() && std::equal(magic.begin(), magic.end(), b);
    };
    if (starts({0xFF, 0xD8, 0xFF}))
        return {"JPEG", "JPG"};
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return {"PNG", "PNG"};
    if (starts({'G', 'I', 'F', '8'}))
        return {"GIF", "GIF"};
    if (starts({'B', 'M'}))
        return {"BMP", "BMP"};
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
        return {"TIFF", "TIF"};
    return {};
}

// What is wrong with a file that no importer reads, in the user's words:
// no importer for its kind, a picture of another kind under its name, a
// header that declares a picture past what opens here, or data that end
// (or break) before the picture.
std::string WhyNoImporterReads(const std::string& path)
{
    uint8_t head[32] = {};
    size_t n = 0;
    const int fd = OpenRegularFileToRead(path.c_str());
    if (fd >= 0) {
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        n = got > 0 ? size_t(got) : 0;
    }
    const ContentKind kind = KindByContent(head, n);
    const std::string_view name = kind.name ? kind.name : "";
    std::string why;
    if (!kind.name) {
        why = res::String(IDS_PICTURE_NO_IMPORTER);
    } else if (!SameImageType(ExtensionOf(path), kind.extension)) {
        why = FormatWithStrings(res::String(IDS_PICTURE_OTHER_KIND), {kind.name});
    } else {
        uint32_t width = 0, height = 0;
        if (name == "JPEG" && fd >= 0) {
            if (const auto frame = ReadJpegFrameFromFile(fd)) {
                width = frame->width;
                height = frame->height;
            }
        } else if (name == "PNG" && n >= 24 && std::equal(head + 12, head + 16, "IHDR")) {
            // The header chunk comes first: width and height, big-endian.
            auto be32 = [&](size_t at) {
                return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
                       head[at + 3];
            };
            width = be32(16);
            height = be32(20);
        }
        // A header within the sizes that open here, yet refused: the data
        // behind it end or break before the picture.
        why = width > 0 && height > 0 && !IsImageSizeSupported(int(std::min<uint32_t>(width, INT32_MAX)),
                                                                 int(std::min<uint32_t>(height, INT32_MAX)))
                  ? FormatWithStrings(res::String(IDS_PICTURE_HEADER_TOO_LARGE),
                                      {std::to_string(width), std::to_string(height)})
                  : res::String(IDS_PICTURE_CUT_SHORT);
    }
    if (fd >= 0)
        ::close(fd);
    return why;
}

} // namespace

void ReportNoImporterReads(const std::string& path)
{
    AfxMessageBox(FormatWithStrings(res::String(IDS_INVALID_FILE_TYPE_FILE), {path, WhyNoImporterReads(path)}),
                  MB_ICONEXCLAMATION, IDS_INVALID_FILE_TYPE);
}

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
        ReportNoImporterReads(path);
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

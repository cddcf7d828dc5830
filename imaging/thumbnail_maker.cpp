#include "imaging/thumbnail_maker.h"

#include "util/geometry.h"
#include "imaging/dib_bitmap.h"
#include "imaging/exif_file.h"
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "imaging/image_info_set.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata_file_kind.h"
#include "imaging/program_folders.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/path.h"

#include <vector>

namespace {

// Companion thumbnails are small; anything larger is not one.
constexpr uint64_t kMaxCompanionBytes = 4u << 20;

std::string UpperExtension(const std::string& path)
{
    std::string e = ExtensionOf(path);
    for (char& c : e)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

} // namespace

int GetImageFileKind(const std::string& path)
{
    const std::string e = UpperExtension(path);
    if (e == "JPEG" || e == "JPE" || e == "JFIF" || e == "JPG")
        return 0;
    if (e == "TIFF" || e == "TIF")
        return 1;
    if (e == "TKF")
        return 2;
    return 3;
}

bool LoadCompanionThumbnail(const std::string& path, CDibBitmap& target)
{
    const std::string companion = FindThmFile(path);
    if (companion.empty())
        return false;
    std::vector<uint8_t> bytes;
    try {
        CFile file(companion, CFile::modeRead);
        const uint64_t length = file.GetLength();
        if (length == 0 || length > kMaxCompanionBytes)
            return false;
        bytes.resize(static_cast<size_t>(length));
        if (file.Read(bytes.data(), bytes.size()) != bytes.size())
            return false;
    } catch (const CException&) {
        return false;
    }
    CDibBitmap bmp;
    return JpegDecodeToDibSection(bytes.data(), bytes.size(), bmp) && target.Attach(std::move(bmp)) &&
           target.IsValid();
}

bool LoadExifThumbnail(CPictureExif& picture, CDibBitmap& target)
{
    // The kinds of files whose thumbnail is looked for are the maker's own
    // ("JFIF" is a JPEG here, not to the metadata's reading).
    const int kind = GetImageFileKind(picture.GetPath());
    if (kind > 2)
        return false;
    CExifFile* exif = nullptr;
    if (GetMetadataFileKind(picture.GetPath()) == kind) {
        exif = picture.Get();
        if (!exif)
            return false;
    }
    CFile file;
    CExifFile own;
    try {
        if (!exif) {
            if (!file.Open(picture.GetPath(), CFile::modeRead) || own.Attach(&file, kind) != 0)
                return false;
            exif = &own;
        }
        CDibBitmap bmp;
        return exif->GetThumbnail(bmp) == 1 && target.Attach(std::move(bmp)) && target.IsValid();
    } catch (const CException&) {
        return false;
    }
}

bool LoadExifThumbnail(const std::string& path, CDibBitmap& target)
{
    CPictureExif picture(path);
    return LoadExifThumbnail(picture, target);
}

namespace {

struct FittedDecode {
    const DecodeGoOn* goOn;
    bool givesWay; // waits only a while for the import lock
    bool gaveWay = false; // stopped for a load the user waits for, or by goOn
};

int32_t StopUnlessGoingOn(int32_t, int32_t, uintptr_t user)
{
    auto& decode = *reinterpret_cast<FittedDecode*>(user);
    // A load that waits without limit (one the user waits for) is not kept
    // waiting for a thumbnail: the decode stops, to be tried again later.
    if (decode.givesWay && ImportLockWanted()) {
        decode.gaveWay = true;
        return 1;
    }
    // Kept, not asked again after the decode: a pause that has ended by then
    // would have the stopped decode taken for an unreadable picture.
    if (decode.goOn && *decode.goOn && !(*decode.goOn)()) {
        decode.gaveWay = true;
        return 1;
    }
    return 0;
}

} // namespace

bool LoadFittedThumbnail(const std::string& importerPattern, const std::string& path, CDibBitmap& target,
                         int boundWidth, int boundHeight, int lockTimeoutMs, bool* lockBusy,
                         const DecodeGoOn* goOn)
{
    CImageImporter importer(importerPattern);
    importer.SetOptionFlag1(0);
    FittedDecode decode{goOn, lockTimeoutMs >= 0};
    if ((goOn && *goOn) || decode.givesWay)
        importer.SetProgressCallback(StopUnlessGoingOn, reinterpret_cast<uintptr_t>(&decode));
    // A thumbnail takes no more of a picture in memory than the editor
    // would: a larger one comes reduced from its plug-in, a row at a time,
    // or not at all (the placeholder stands for it).
    importer.SetMaxPixels(int64_t(kMaxImageSide) * kMaxImageSide);
    CImageBuffer picture;
    const QrDecodeRect bound{0, 0, boundWidth, boundHeight};
    const bool decoded = importer.TryDecodeToBuffer(path, picture, &bound, lockTimeoutMs);
    if (lockBusy)
        *lockBusy = !decoded && (importer.LockFailed() || decode.gaveWay);
    if (!decoded || !picture.IsValid())
        return false;
    return FitThumbnail(picture, target, boundWidth, boundHeight);
}

bool FitThumbnail(const CImageBuffer& picture, CDibBitmap& target, int boundWidth, int boundHeight)
{
    if (!picture.IsValid())
        return false;
    const RECT boundRect{0, 0, boundWidth, boundHeight};
    const RECT source{0, 0, picture.GetWidth(), picture.GetHeight()};
    RECT fitted{};
    // A picture far longer than wide still gets a thumbnail a pixel thick.
    FitRectKeepAspect(&boundRect, &source, &fitted, 1);
    const CRect fit(fitted);
    if (fit.IsRectEmpty())
        return false;
    try {
        CImageBuffer small;
        if (!small.Create(CImageBuffer::kHeap, CSize(fit.Width(), fit.Height()), picture.GetPixelType(),
                          picture.GetOrientation(), nullptr, picture.GetPaletteEntries()))
            return false;
        picture.ResampleInto(small, CImageBuffer::kBilinear);
        std::unique_ptr<CDibBitmap> bmp = small.CreateDib();
        return bmp && target.Attach(std::move(*bmp));
    } catch (const CException&) {
        return false;
    }
}

bool CThumbnailMaker::MakeThumbnail(const std::string& path, CDibBitmap& target)
{
    m_lockBusy = false;
    const int kind = GetImageFileKind(path);
    if ((kind == 1 || kind == 2) && LoadCompanionThumbnail(path, target))
        return true;
    if (m_picture && m_picture->GetPath() == path ? LoadExifThumbnail(*m_picture, target)
                                                  : LoadExifThumbnail(path, target))
        return true;
    if (LoadFittedThumbnail(m_importerPattern, path, target, m_boundWidth, m_boundHeight, m_lockTimeoutMs,
                            &m_lockBusy, m_goOn))
        return true;
    // A decode that was told to stop leaves the target empty, as a busy lock does.
    if (m_lockBusy || (m_goOn && *m_goOn && !(*m_goOn)()))
        return true;
    target.CreateDib(CSize(64, 64), 24, nullptr, nullptr, RGB(0, 0, 0));
    return true;
}

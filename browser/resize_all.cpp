#include "browser/resize_all.h"

#include "browser/file_item_store.h"
#include "browser/image_size_dlog.h"
#include "browser/item_output.h"
#include "ui/export_folder_dlog.h"
#include "util/geometry.h"
#include "util/path_util.h"
#include "util/string_util.h"
#include "imaging/image_buffer.h"
#include "imaging/pixel_types.h"
#include "imaging/image_save.h"
#include "imaging/memory_budget.h"
#include "imaging/program_folders.h"
#include "platform/exceptions.h"
#include "platform/framework/message_box.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr int kStartQuality = 95;
constexpr int kStartBitCount = 24;

int g_interpolation = CImageBuffer::kBilinear;

struct PlannedCopy {
    int index;
    std::string source;
    std::string target;
};

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

// The first type whose extension is JPEG's, else the first.
int JpegTypeIndex(const std::vector<std::string>& extensions)
{
    for (size_t i = 0; i < extensions.size(); ++i)
        if (IsJpegExtension(extensions[i]))
            return int(i);
    return 0;
}

// Every target is checked before anything is written: no two on one name,
// none over another of the pictures (it would be read after it was
// replaced), existing ones replaced only when the user agrees (once for
// all), none that cannot be written. A picture's own file may be its target.
ResizeAllResult CheckTargets(const std::vector<PlannedCopy>& plan)
{
    std::set<std::string> targets;
    for (const PlannedCopy& copy : plan) {
        if (!targets.insert(copy.target).second) {
            AfxMessageBox(FormatWithStrings(res::String(IDS_RESIZE_SAME_TARGET), {copy.target}), MB_ICONEXCLAMATION);
            return ResizeAllResult::kRefused;
        }
        for (const PlannedCopy& other : plan)
            if (&other != &copy && SameFile(copy.target, other.source)) {
                AfxMessageBox(FormatWithStrings(res::String(IDS_RESIZE_OVER_OTHER), {copy.target}), MB_ICONEXCLAMATION);
                return ResizeAllResult::kRefused;
            }
    }
    // One question for all, naming the files it would replace.
    std::vector<const PlannedCopy*> existing;
    for (const PlannedCopy& copy : plan) {
        std::error_code ec;
        if (fs::exists(copy.target, ec))
            existing.push_back(&copy);
    }
    if (existing.empty())
        return ResizeAllResult::kDone;
    constexpr size_t kNamedFiles = 5;
    std::string names;
    for (size_t i = 0; i < existing.size() && i < kNamedFiles; ++i) {
        if (i)
            names.push_back('\n');
        names.append(existing[i]->target);
    }
    if (existing.size() > kNamedFiles) {
        names.push_back('\n');
        names.append(FormatWithStrings(res::String(IDS_RESIZE_MORE_FILES),
                                       {std::to_string(existing.size() - kNamedFiles)}));
    }
    if (AfxMessageBox(FormatWithStrings(res::String(IDS_RESIZE_REPLACE_FILES), {names}), MB_OKCANCEL | MB_ICONQUESTION,
                      IDS_REPLACE_FILE) != IDOK) {
        AfxMessageBox(IDS_RESIZE_ALL_STOPPED, MB_ICONINFORMATION);
        return ResizeAllResult::kNothing;
    }
    for (const PlannedCopy* copy : existing)
        if (WarnIfReadOnly(copy->target))
            return ResizeAllResult::kRefused;
    return ResizeAllResult::kDone;
}

// A picture of the size fitted into width x height, each side held to the
// sizes the dialog allows. A box one of whose sides the dialog would derive
// from the other by this picture's proportions is the picture's own shape and
// is taken whole, where the fit, cutting the side it computes, would lose a
// pixel of what the dialog showed.
CSize FittedSize(CSize picture, int width, int height)
{
    const int pw = picture.cx, ph = picture.cy;
    RECT fitted{};
    if (pw > 0 && ph > 0 && width > 0 && height > 0 &&
        (CImageSizeDlog::DerivedSide(height, ph, pw) == width || CImageSizeDlog::DerivedSide(width, pw, ph) == height)) {
        fitted = RECT{0, 0, width, height};
    } else {
        const RECT bound{0, 0, width, height};
        const RECT source{0, 0, picture.cx, picture.cy};
        ScaleRectKeepAspect(&bound, &source, &fitted, 1);
    }
    return CSize(std::clamp<int>(fitted.right - fitted.left, CImageSizeDlog::kMinSide, CImageSizeDlog::kMaxSide),
                 std::clamp<int>(fitted.bottom - fitted.top, CImageSizeDlog::kMinSide, CImageSizeDlog::kMaxSide));
}

// Whether decoded is the whole picture reduced by 2, 4 or 8, as a JPEG
// decoder rounds it.
bool IsReductionOf(CSize decoded, CSize whole)
{
    for (int d : {2, 4, 8})
        if (decoded == CSize((whole.cx + d - 1) / d, (whole.cy + d - 1) / d))
            return true;
    return false;
}

// The decoded picture at size w x h in out, a 96 dpi canvas carrying the
// quality whose memory (heap, backed by large pages) the batch keeps. The picture covers the whole canvas,
// so it is resampled straight into it: a white ground would never show. A
// picture of wider samples written with 8 bits is resampled, reduced, then
// placed. False after telling the user why.
bool ResizeForOutput(const std::string& source, CImageBuffer& picture, CSize size, int method, bool eightBits,
                     int quality, CImageBuffer& out)
{
    const int w = size.cx, h = size.cy;
    auto notCreated = [&](UINT why) {
        std::string reason(res::String(why));
        if (why == IDS_RESIZE_NOT_MADE)
            reason = FormatWithStrings(reason, {std::to_string(w), std::to_string(h)});
        AfxMessageBox(FormatWithStrings(res::String(IDS_IMAGE_NOT_CREATED_FILE), {source, reason}),
                      MB_ICONEXCLAMATION, IDS_IMAGE_NOT_CREATED);
    };
    auto canvas = [&] {
        return out.Recreate(CImageBuffer::kHeap, CSize(w, h), picture.GetPixelType(), picture.GetOrientation(),
                            picture.GetPaletteEntries(), 96.0f, 96.0f, quality, true);
    };
    try {
        bool made = false;
        // Palette indices and packed words cannot be blended between pixels,
        // and not every exporter takes them: such a picture is made true colour first.
        // The true-colour picture is one more picture held, past the memory
        // budget as a decoded one is: told as the load would tell it.
        const int type = picture.GetPixelType();
        if ((type >= PixelType::Palette1 && type <= PixelType::Palette8) || type == PixelType::Bgr555) {
            if (ComputeStride(picture.GetWidth(), 24, false) * uint64_t(picture.GetHeight()) > PictureMemoryBudget()) {
                AfxMessageBox(IDS_IMAGE_TOO_LARGE);
                return false;
            }
            if (!picture.ConvertToBitsPerPixel(24)) {
                notCreated(IDS_RESIZE_NOT_TRUE_COLOUR);
                return false;
            }
        }
        if (eightBits && picture.GetBitsPerSample() != 8) {
            made = picture.Resize(w, h, method) && picture.ConvertToBitsPerSample(8) && canvas() &&
                   picture.PasteInto(out, CRect(0, 0, w, h));
        } else if (w > 0 && h > 0 && (method == CImageBuffer::kBilinear || method == CImageBuffer::kBicubic) &&
                   picture.IsValid() && canvas()) {
            picture.ResampleInto(out, method);
            made = true;
        }
        if (!made) {
            notCreated(IDS_RESIZE_NOT_MADE);
            return false;
        }
    } catch (const CMemoryException&) {
        AfxMessageBox(IDS_NO_MEMORY, MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

} // namespace

int GetResizeAllInterpolation() { return g_interpolation; }

void SetResizeAllInterpolation(int method)
{
    g_interpolation = method == CImageBuffer::kBicubic ? CImageBuffer::kBicubic : CImageBuffer::kBilinear;
}

std::string ResizeAllTargetName(const std::string& sourcePath, const std::string& extension, bool changeName,
                                const std::string& nameBase, const std::string& firstNumber, int position)
{
    std::string name;
    if (changeName) {
        long long first = 0;
        for (char c : firstNumber)
            if (c >= '0' && c <= '9' && first < 1000000000)
                first = first * 10 + (c - '0');
        char number[32];
        std::snprintf(number, sizeof number, "%0*lld", int(firstNumber.size()), first + position);
        name = nameBase + number;
    } else {
        // A picture of the chosen type keeps its own name, so that into its own folder it replaces itself.
        if (extension.empty() || SameImageType(ExtensionOf(sourcePath), extension))
            return LastNameOf(sourcePath);
        name = StemOf(sourcePath);
    }
    return extension.empty() ? name : name + "." + extension;
}

bool ResizeOnePicture(CWnd* parent, int index, const std::string& target, CSize bound, int method, bool eightBits,
                      int quality, const ImageSaveValues& values, bool reducedDecode, ResizeAllBuffers* buffers,
                      CameraDataLeftOut* leftOut)
{
    // The size comes from the whole picture; the decoder may give it reduced
    // (a JPEG file at 1/2, 1/4 or 1/8) while it still covers that size, which
    // spares most of the decoding.
    const std::string source = GetFileItem(index)->GetPath();
    const CSize whole = GetItemPictureSize(index);
    const CSize fitted = FittedSize(whole, bound.cx, bound.cy);
    const QrDecodeRect decodeBound{0, 0, fitted.cx, fitted.cy};
    const bool known = reducedDecode && whole.cx > 0 && whole.cy > 0;
    ResizeAllBuffers own;
    ResizeAllBuffers& work = buffers ? *buffers : own;
    CImageBuffer& picture = work.decoded;
    CItemDecodeResult decoded;
    if (!DecodeItemWithProgress(parent, index, picture, source, 0, FALSE, &decoded, known ? &decodeBound : nullptr,
                                true)) {
        ReportDecodeFailure(decoded);
        return false;
    }
    const CSize size =
        known && IsReductionOf(picture.GetSize(), whole) ? fitted : FittedSize(picture.GetSize(), bound.cx, bound.cy);
    if (!ResizeForOutput(source, picture, size, method, eightBits, quality, work.resized))
        return false;
    return ExportImageWithMetadata(parent, work.resized, &GetItemProfile(index), source, target, values,
                                   SavedPixels::kAsStored, leftOut) == 0;
}

ResizeAllResult ResizeAllPictures(CWnd* parent, const std::vector<int>& items, std::vector<std::string>* written)
{
    if (items.empty())
        return ResizeAllResult::kNothing;
    const CSize firstSize = GetItemPictureSize(items.front());
    const int firstBits = GetFileItem(items.front())->GetBitDepth();
    CImageSizeDlog sizeDlg(firstSize.cx, firstSize.cy, firstSize.cx, firstSize.cy, g_interpolation,
                           firstBits > 0 ? firstBits : kStartBitCount, parent);
    if (sizeDlg.DoModal() != IDOK)
        return ResizeAllResult::kNothing;
    g_interpolation = sizeDlg.m_nInterpolation;
    const int width = sizeDlg.GetWidth(), height = sizeDlg.GetHeight();
    if (CSize(width, height) == firstSize)
        return ResizeAllResult::kNothing;

    std::vector<std::string> types, extensions;
    ListExporters(types, extensions);
    int quality = kStartQuality;
    std::string folder;
    CExportFolderDlog folderDlg(types, JpegTypeIndex(extensions), &quality, kStartBitCount, &folder, FALSE, 1, parent);
    if (folderDlg.DoModal() != IDOK || folder.empty())
        return ResizeAllResult::kNothing;
    const size_t type = size_t(folderDlg.m_nTypeIndex);
    const std::string extension = type < extensions.size() ? extensions[type] : std::string();
    const bool eightBits = !IsTiffExtension(extension) || folderDlg.m_nBitDepth == 0;

    std::vector<PlannedCopy> plan;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string source = GetFileItem(items[i])->GetPath();
        const std::string name = ResizeAllTargetName(source, extension, folderDlg.m_bChangeName != FALSE,
                                                     folderDlg.m_strNameBase, folderDlg.m_strFirstNumber, int(i));
        plan.push_back({items[i], source, JoinPath(folder, name)});
    }
    if (const ResizeAllResult checked = CheckTargets(plan); checked != ResizeAllResult::kDone)
        return checked;

    // Copies saved without some of their camera data are told once, at the
    // end, rather than with a box that stops the batch at each.
    std::string leftOutText;
    auto tellLeftOut = [&] {
        if (!leftOutText.empty())
            AfxMessageBox(leftOutText, MB_ICONINFORMATION);
    };
    ResizeAllBuffers buffers;
    for (size_t i = 0; i < plan.size(); ++i) {
        const PlannedCopy& copy = plan[i];
        const ImageSaveValues values{int(i) + 1, int(plan.size()), 0, IDS_SAVING};
        CameraDataLeftOut leftOut = CameraDataLeftOut::kNothing;
        if (!ResizeOnePicture(parent, copy.index, copy.target, CSize(width, height), g_interpolation, eightBits,
                              quality, values, false, &buffers, &leftOut)) {
            tellLeftOut();
            return ResizeAllResult::kStopped;
        }
        if (leftOut != CameraDataLeftOut::kNothing)
            leftOutText.append(leftOutText.empty() ? "" : "\n\n").append(CameraDataLeftOutText(leftOut, copy.target));
        if (written)
            written->push_back(copy.target);
    }
    tellLeftOut();
    return ResizeAllResult::kDone;
}

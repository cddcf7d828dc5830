/*
 * Hands an item's full picture to the outside. The picture is read from the item's raw cache, or
 * decoded behind the progress dialog and then cached, and the item's edits are applied in a fixed
 * order: mirroring, rotation, overlay text, resampling to the output size, then the crop. The
 * overlay text is built from the shared print-text settings and placed in one corner of the
 * picture or selection by measuring it on a memory DC. It is then drawn on a 24-bit piece of the
 * picture through a QImage and blended or pasted back. The code reads the item fields
 * m_pictureSize, m_outputSize, the mirror flags and m_nRotation, and LoadItemImage also writes
 * m_outputSize.
 */
#include "browser/item_output.h"

#include "browser/file_item_store.h"
#include "browser/thumbnail_cache.h"
#include "util/draw_guards.h"
#include "util/string_util.h"
#include "ui/ui_services.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "viewer/image_load_progress_dlog.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wait_cursor.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The loader's code when the user stopped it.
constexpr int kLoadCodeCancelled = 7;

// An empty path is refused without calling stat, and any stat failure counts as a missing file.
bool FileExists(const std::string& path)
{
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Only space, tab, CR and LF are stripped, and only from the end; leading blanks stay.
std::string TrimTrailingBlanks(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// The format of the overlay text's DrawText calls: right-aligned in the right corners.
UINT OverlayFormat(int location) { return DT_NOPREFIX | (location == 1 || location == 3 ? DT_RIGHT : DT_LEFT); }

// A 24-bit bitmap as a picture Qt draws on, top row first.
QImage ToImage(const CDibBitmap& bitmap)
{
    // The DIB is stored bottom-up with B, G, R bytes, so output row y reads source row s.cy-1-y
    // (height 4: y=0 reads row 3). The offset is computed in 64 bits so that row times stride
    // cannot overflow an int.
    const CSize s = bitmap.GetSize();
    QImage image(s.cx, s.cy, QImage::Format_RGB32);
    for (int y = 0; y < s.cy; ++y) {
        const BYTE* row = bitmap.GetBits() + uint64_t(s.cy - 1 - y) * uint64_t(bitmap.GetStride());
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < s.cx; ++x)
            out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return image;
}

void FromImage(const QImage& image, CDibBitmap& bitmap)
{
    // This is the reverse of ToImage. The image is expected to have the bitmap's size, and only
    // three bytes per pixel are written, so row padding is left as it was.
    const CSize s = bitmap.GetSize();
    for (int y = 0; y < s.cy; ++y) {
        BYTE* row = bitmap.GetBits() + uint64_t(s.cy - 1 - y) * uint64_t(bitmap.GetStride());
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < s.cx; ++x) {
            row[3 * x] = BYTE(qBlue(in[x]));
            row[3 * x + 1] = BYTE(qGreen(in[x]));
            row[3 * x + 2] = BYTE(qRed(in[x]));
        }
    }
}

// 16-bit samples of one or three samples per pixel down to 8 bits, when asked.
void ReduceSamples(CImageBuffer& buffer, int bitsPerSample)
{
    // Pictures with other sample counts, for instance four samples, keep their 16 bits here.
    if (bitsPerSample == 8 && buffer.GetBitsPerSample() == 16 &&
        (buffer.GetSamplesPerPixel() == 1 || buffer.GetSamplesPerPixel() == 3))
        buffer.ConvertToBitsPerSample(8);
}

} // namespace

bool DecodeItemWithProgress(CWnd* parent, int index, CImageBuffer& buffer, const std::string& path, int decodeOption,
                            BOOL flag, CItemDecodeResult* result, const QrDecodeRect* bound, bool reuseBuffer)
{
    CImageLoadProgressDlog dlg(parent, IDD_PROGRESS_LOAD, GetItemHomeFolder(), flag, UINT(decodeOption), path, &buffer,
                               0, 1, TRUE);
    dlg.m_pDecodeBound = bound;
    dlg.m_bReuseTarget = reuseBuffer;
    // The result is filled whether or not the load succeeded, so a caller can tell a cancel from a
    // failure.
    const bool loaded = dlg.DoModal() == IDOK;
    if (result)
        *result = CItemDecodeResult{dlg.GetResultCode(), dlg.m_bCancel != FALSE};
    return loaded;
}

int DecodeItemChecked(CWnd* parent, CFileItem* item, CImageBuffer& buffer, int decodeOption)
{
    const std::string& path = item->GetPath();
    // The path length and existence are checked before the file is touched, and each failure is
    // reported with its own message.
    if (path.size() >= PATH_MAX) {
        AfxMessageBox(IDS_PATH_TOO_LONG);
        return 0;
    }
    if (!FileExists(path)) {
        AfxMessageBox(FormatWithStrings(res::String(IDS_FILE_NOT_FOUND), {path}));
        return 0;
    }
    // The size recorded for the item is checked before decoding, so an oversized picture is
    // refused without being decoded.
    if (item->m_pictureSize.cx > kMaxImageSide || item->m_pictureSize.cy > kMaxImageSide) {
        AfxMessageBox(IDS_IMAGE_TOO_LARGE);
        return 0;
    }
    CItemDecodeResult result;
    if (DecodeItemWithProgress(parent, -1, buffer, path, decodeOption, FALSE, &result))
        return 1;
    ReportDecodeFailure(result);
    return 0;
}

void ReportDecodeFailure(const CItemDecodeResult& result)
{
    // A cancel is recognised either by the dialog's flag or by the loader's code, and in both
    // cases it stays silent.
    if (result.cancelled || result.code == kLoadCodeCancelled)
        return;
    // A failure is always told, whatever code the importer left.
    AfxMessageBox(result.code == kLoadOutOfMemory ? IDS_NO_MEMORY
                  : result.code == kLoadTooLarge  ? IDS_IMAGE_TOO_LARGE
                                                  : IDS_OPEN_FAILED);
}

int LoadItemImage(int index, CDibBitmap& bitmap)
{
    if (index < 0 || index >= GetFileItemCount())
        return 0;
    CFileItem* item = GetFileItem(index, TRUE);
    // The shared empty item stands for no real item and has no file to load.
    if (item == GetSharedEmptyItem())
        return 0;
    CImageBuffer work;
    // The cache is tried first, and only a miss decodes and then writes the cache.
    if (!LoadItemRawCache(index, work)) {
        if (!DecodeItemChecked(GetBrowserMainWnd(), item, work, 0))
            return 0;
        // Kept for the next time; a cache that cannot be written only costs
        // that time a decode, so the picture goes out all the same.
        if (work.IsValid())
            SaveItemRawCache(index, work);
    }
    std::unique_ptr<CDibBitmap> made = work.CreateDib();
    // The output size is set before the DIB check, so it is filled in even when creating the
    // bitmap fails.
    if (item->m_outputSize == CSize(0, 0))
        item->m_outputSize = item->m_pictureSize;
    if (!made)
        return 0;
    bitmap = std::move(*made);
    return 1;
}

int LoadItemImageBuffer(int index, CImageBuffer& buffer, int bitsPerSample, BOOL flag, CWnd* parent,
                        CItemDecodeResult* decoded)
{
    CFileItem* item = GetFileItem(index, TRUE);
    const std::string& path = item->GetPath();
    // An empty path returns 0 without a message.
    if (path.empty())
        return 0;
    if (!FileExists(path)) {
        if (path.size() < PATH_MAX)
            AfxMessageBox(FormatWithStrings(res::String(IDS_FILE_NOT_FOUND), {path}));
        else
            AfxMessageBox(IDS_NAME_TOO_LONG);
        return 0;
    }
    CWaitCursor wait;
    // An index of -1 looks up the cache of the current item, while the decode is still given the
    // index as passed.
    const int at = index == -1 ? GetCurrentIndex() : index;
    // Because of short-circuit evaluation, the decode runs only when the cache misses.
    if (!LoadItemRawCache(at, buffer) &&
        !DecodeItemWithProgress(parent ? parent : GetBrowserMainWnd(), index, buffer, path, 0, TRUE, decoded))
        return 0;
    ReduceSamples(buffer, bitsPerSample);
    return 1;
}

int RenderItemForOutput(int index, CImageBuffer& buffer, int bitsPerSample, int method, const CRect& crop,
                        CWnd* parent, CItemDecodeResult* decoded)
{
    CFileItem* item = GetFileItem(index, TRUE);
    const CSize source = item->m_pictureSize;
    // No output size yet (the thumbnail, which sets it, is not made): the picture's own.
    const CSize target = item->m_outputSize == CSize(0, 0) ? source : item->m_outputSize;
    if (!LoadItemImageBuffer(index, buffer, bitsPerSample, TRUE, parent, decoded))
        return 0;
    // The buffer is converted to the requested depth unconditionally, after the narrower 16-to-8
    // reduction in LoadItemImageBuffer.
    buffer.ConvertToBitsPerSample(bitsPerSample);
    // Mirroring comes before rotation, and the overlay is burned after both, so the text sits
    // upright. It is burned before resampling, so it is scaled with the picture.
    buffer.Mirror(item->m_bMirrorH != 0, item->m_bMirrorV != 0);
    buffer.Rotate(item->m_nRotation);
    if (GetPrintTextSettings().m_nOverlayOn)
        BurnOverlayText(buffer, index);
    const bool resized = target != source;
    if (resized) {
        CSize size = target;
        // The output size is compared with m_pictureSize in the unrotated frame, but the buffer is
        // already rotated. A quarter turn therefore swaps the sides: an output of 800x600 at
        // rotation 90 resamples to 600x800.
        if (item->m_nRotation % 180 != 0)
            std::swap(size.cx, size.cy);
        CImageBuffer resampled;
        if (size.cx <= 0 || size.cy <= 0 ||
            !resampled.Create(CImageBuffer::kMapping, size, buffer.GetPixelType(), buffer.GetOrientation(),
                              nullptr, buffer.GetPaletteEntries()))
            return 0;
        // If resampling throws, the function returns 0 and the buffer is left holding the rotated,
        // overlaid picture.
        try {
            buffer.ResampleInto(resampled, method);
        } catch (...) {
            return 0;
        }
        buffer.TakeOver(resampled);
    }
    if (!crop.IsRectEmpty()) {
        CRect part(crop);
        // The crop is given in picture coordinates and is scaled by target over source in 64 bits.
        // For example, left 100 with source width 1000 and target 500 becomes 50.
        if (resized && source.cx > 0 && source.cy > 0) {
            part.left = int(int64_t(part.left) * target.cx / source.cx);
            part.right = int(int64_t(part.right) * target.cx / source.cx);
            part.top = int(int64_t(part.top) * target.cy / source.cy);
            part.bottom = int(int64_t(part.bottom) * target.cy / source.cy);
        }
        CImageBuffer copy;
        if (!copy.CopyRect(buffer, part))
            return 0;
        buffer.TakeOver(copy);
    }
    return 1;
}

std::string FormatOverlayText(int index, BOOL withDate, BOOL withName, BOOL withInfo)
{
    // An index of -1 is passed through to GetFileItem; any other out-of-range index gives empty
    // text.
    if (index < -1 || index >= GetFileItemCount())
        return {};
    CFileItem* item = GetFileItem(index, TRUE);
    const CPrintTextSettings& settings = GetPrintTextSettings();
    // The pad applies only to an italic font placed in a right-hand corner.
    const bool pad = settings.m_logFont.lfItalic && (settings.m_nLocation == 1 || settings.m_nLocation == 3);
    std::string text;
    // Lines are joined with newlines. The date and name lines are added even when empty, while the
    // comment line is added only when non-empty.
    auto add = [&](std::string line) {
        if (!text.empty())
            text += '\n';
        text += line;
    };
    if (withDate) {
        std::string line;
        if (item->m_exifInfo.IsValid()) {
            line = item->m_exifInfo.GetItemText(kExifItemDateTaken);
        } else {
            // Without EXIF data the file time is used instead, and a negative time or a failed
            // conversion leaves the date line empty.
            const time_t t = static_cast<time_t>(item->m_fileTime);
            struct tm local{};
            if (item->m_fileTime >= 0 && localtime_r(&t, &local))
                line = FormatDateTimeLocaleYmdHms(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                  local.tm_hour, local.tm_min, local.tm_sec);
        }
        // A leaning font leans out of its box on the right: a space keeps it in.
        add(pad ? line + " " : line);
    }
    if (withName) {
        std::string name = GetItemFileName(index);
        add(pad && !name.empty() ? name + " " : name);
    }
    if (withInfo) {
        const std::string info = TrimTrailingBlanks(item->GetInfoComment());
        if (!info.empty())
            add(pad ? info + " " : info);
    }
    return text;
}

CRect PlaceOverlayText(CDC* dc, int index, const CRect& picture)
{
    const CPrintTextSettings& settings = GetPrintTextSettings();
    const std::string text = FormatOverlayText(index, settings.m_bDateTime, settings.m_bFileName, settings.m_bComment);
    CFont font;
    font.CreateFontIndirect(&settings.m_logFont);
    CFontSelection selected(dc, &font);
    // The selection is used only when it is asked for and not empty. Normalising makes an inverted
    // rectangle usable.
    CRect area = settings.m_bInsideSelection && !settings.m_rcArea.IsRectEmpty() ? settings.m_rcArea : picture;
    area.NormalizeRect();
    const CPoint centre = area.CenterPoint();
    const int location = settings.m_nLocation;
    const bool right = location == 1 || location == 3, bottom = location == 2 || location == 3;
    // Locations 1 and 3 take the right half and locations 2 and 3 the bottom half, so the text
    // starts measuring from that quarter's top-left corner.
    CRect quarter(right ? centre.x : area.left, bottom ? centre.y : area.top, right ? area.right : centre.x,
                  bottom ? area.bottom : centre.y);
    CRect measured = quarter;
    // DT_CALCRECT only measures, and the shift then puts the text flush with the area's far edges.
    // With area 0..1000 and text width 200 placed on the right, the measured box is 500..700, dx
    // is 300, and the result is 800..1000.
    dc->DrawText(text, &measured, OverlayFormat(location) | DT_CALCRECT);
    int dx = 0, dy = 0;
    if (right)
        dx = area.right - measured.right;
    if (bottom)
        dy = area.bottom - measured.bottom;
    measured.OffsetRect(dx, dy);
    return measured;
}

void DrawOverlayText(CDibBitmap& bitmap, int index, const CRect& picture, int x, int y)
{
    // Only 24-bit bitmaps are drawn on; any other depth is left untouched.
    if (!bitmap.IsValid() || bitmap.GetBitsPerPixel() != 24)
        return;
    const CPrintTextSettings& settings = GetPrintTextSettings();
    const std::string text = FormatOverlayText(index, settings.m_bDateTime, settings.m_bFileName, settings.m_bComment);
    QImage image = ToImage(bitmap);
    {
        CDC dc(&image);
        CFont font;
        font.CreateFontIndirect(&settings.m_logFont);
        CFontSelection selected(&dc, &font);
        // The box starts at the picture's size, is shrunk to the text by measuring, and is then
        // moved to x, y, which may be negative when the text sticks out past the piece.
        CRect box(0, 0, picture.Width(), picture.Height());
        dc.DrawText(text, &box, OverlayFormat(settings.m_nLocation) | DT_CALCRECT);
        box.OffsetRect(x, y);
        dc.SetTextColor(settings.m_color);
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(text, &box, OverlayFormat(settings.m_nLocation));
    }
    FromImage(image, bitmap);
}

bool BurnOverlayText(CImageBuffer& buffer, int index)
{
    if (!buffer.IsValid())
        return false;
    const CRect picture(0, 0, buffer.GetWidth(), buffer.GetHeight());
    CDC screen;
    // The screen-compatible DC is used only to measure the text; the drawing happens on the piece.
    screen.CreateCompatibleDC(nullptr);
    const CRect placed = PlaceOverlayText(&screen, index, picture);
    CRect part;
    // Only the part of the text that falls on the picture is cut out, converted to 24 bits and
    // drawn.
    if (!part.IntersectRect(picture, placed))
        return true; // nothing of the text falls on the picture
    std::unique_ptr<CDibBitmap> piece = buffer.CreateDibRect(part);
    if (!piece || !piece->ConvertBitDepth(24))
        return false;
    // The offsets place the text relative to the piece. Text placed at left -20 gives a piece
    // starting at 0 and x = -20.
    DrawOverlayText(*piece, index, picture, placed.left - part.left, placed.top - part.top);
    CImageBuffer drawn;
    if (!drawn.Create(CImageBuffer::kHeap, piece->GetSize(), PixelType::Bgr24, 1, piece->GetBits()))
        return false;
    // The picture's rows as a raster from the top; a buffer kept in a
    // temporary file has none, and then takes the piece row by row.
    BYTE* top = buffer.GetBits() ? buffer.GetRowPointer(0) : nullptr;
    if (top && (buffer.GetPixelType() == PixelType::Bgr24 || buffer.GetPixelType() == PixelType::Rgb24)) {
        // The difference between two row pointers carries the row direction of a bottom-up raster.
        // A single-row picture falls back to the stride.
        const ptrdiff_t step = buffer.GetHeight() > 1 ? buffer.GetRowPointer(1) - buffer.GetRowPointer(0)
                                                      : static_cast<ptrdiff_t>(buffer.GetStride());
        const BlendTarget target{top, step, buffer.GetWidth(), buffer.GetHeight(), buffer.GetPixelType()};
        return drawn.BlendInto(target, part, 0, 100);
    }
    // Other pixel types, or a buffer without a raster, take the piece through PasteInto.
    return drawn.PasteInto(buffer, part);
}

bool CompleteSaveName(std::string& path, const char* extension)
{
    // A name that already has any extension is accepted as typed, with no further check.
    if (std::filesystem::path(path).has_extension())
        return true;
    path += extension;
    std::error_code error;
    // An error while checking existence counts as no file, and a replacement goes ahead only on
    // OK.
    return !std::filesystem::exists(path, error) || AfxMessageBox(IDS_FILE_EXISTS_REPLACE, MB_OKCANCEL) == IDOK;
}


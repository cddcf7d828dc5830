/*
 * Shows one picture inside an image control that fills the view, and turns menu, toolbar and
 * control notifications into zoom, tool, rotate, copy, save and print actions. The view holds
 * pointers to the document's picture, display and print buffers, plus a picture time. The control
 * shows a bitmap made from the display buffer, or from the picture when the display buffer is
 * invalid. Rotation is kept as degrees in m_nRotation: it is applied to the control at once, and
 * to saved or printed copies only when they are made. A fresh picture resets the rotation and fits
 * the zoom.
 */
#include "viewer/viewer_view.h"

#include "imaging/dib_bitmap.h"
#include "imaging/exif_file.h"
#include "imaging/image_buffer.h"
#include "imaging/image_exporter.h"
#include "imaging/image_save.h"
#include "imaging/program_folders.h"
#include "viewer/viewer_doc.h"
#include "viewer/viewer_doc_template.h"
#include "viewer/viewer_ids.h"
#include "ui/drag_data_source.h"
#include "ui/file_save_dlog.h"
#include "ui/ui_services.h"
#include "util/path_util.h"
#include "platform/clipboard.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/menu.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wait_cursor.h"
#include "platform/framework/win_app.h"
#include "platform/gdi/gdi_object.h"
#include "platform/path.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

IMPLEMENT_DYNCREATE(CViewerView, CView)

BEGIN_MESSAGE_MAP(CViewerView, CView)
    ON_COMMAND(ID_VIEWER_SAVE_AS, &CViewerView::OnSaveAs)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_SAVE_AS, &CViewerView::OnUpdateSaveAs)
    ON_COMMAND(ID_VIEWER_QUIT, &CViewerView::OnQuit)
    ON_COMMAND(ID_VIEWER_SAVE_ALL, &CViewerView::OnSaveAll)
    ON_COMMAND(ID_EDIT_COPY, &CViewerView::OnCopy)
    ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &CViewerView::OnUpdateCopy)
    ON_COMMAND(ID_VIEWER_SELECT_ALL, &CViewerView::OnSelectAll)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_SELECT_ALL, &CViewerView::OnUpdateNeedsPicture)
    ON_COMMAND(ID_VIEWER_UNDO, &CViewerView::OnNothing)
    ON_COMMAND(ID_VIEWER_REDO, &CViewerView::OnNothing)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_UNDO, &CViewerView::OnUpdateNever)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_REDO, &CViewerView::OnUpdateNever)
    ON_COMMAND(ID_VIEWER_AREA_TOOL, &CViewerView::OnAreaTool)
    ON_COMMAND(ID_VIEWER_MAGNIFIER, &CViewerView::OnMagnifier)
    ON_COMMAND(ID_VIEWER_GRAB_TOOL, &CViewerView::OnGrabTool)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_AREA_TOOL, &CViewerView::OnUpdateAreaTool)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_MAGNIFIER, &CViewerView::OnUpdateMagnifier)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_GRAB_TOOL, &CViewerView::OnUpdateGrabTool)
    ON_COMMAND(ID_VIEWER_ENLARGE, &CViewerView::OnEnlarge)
    ON_COMMAND(ID_VIEWER_REDUCE, &CViewerView::OnReduce)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_ENLARGE, &CViewerView::OnUpdateEnlarge)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_REDUCE, &CViewerView::OnUpdateReduce)
    ON_COMMAND(ID_VIEWER_FIT, &CViewerView::OnFit)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_FIT, &CViewerView::OnUpdateNeedsPicture)
    ON_COMMAND(ID_VIEWER_ACTUAL_SIZE, &CViewerView::OnActualSize)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_ACTUAL_SIZE, &CViewerView::OnUpdateNeedsPicture)
    ON_COMMAND_RANGE(ID_VIEWER_ZOOM_400, ID_VIEWER_ZOOM_25, &CViewerView::OnFixedZoom)
    ON_UPDATE_COMMAND_UI_RANGE(ID_VIEWER_ZOOM_400, ID_VIEWER_ZOOM_25, &CViewerView::OnUpdateFixedZoom)
    ON_COMMAND(ID_VIEWER_ROTATE_CW, &CViewerView::OnRotateCW)
    ON_COMMAND(ID_VIEWER_ROTATE_CCW, &CViewerView::OnRotateCCW)
    ON_COMMAND(ID_VIEWER_ROTATE_180, &CViewerView::OnRotate180)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_ROTATE_CW, &CViewerView::OnUpdateRotate)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_ROTATE_CCW, &CViewerView::OnUpdateRotate)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_ROTATE_180, &CViewerView::OnUpdateRotate)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_INDICATOR_INFO, &CViewerView::OnUpdateInfo)
    ON_COMMAND(ID_VIEWER_PRINT, &CViewerView::OnFilePrint)
    ON_UPDATE_COMMAND_UI(ID_VIEWER_PRINT, &CViewerView::OnUpdateFilePrint)
    ON_COMMAND(ID_VIEWER_PRINT_DIRECT, &CViewerView::OnPrintDirect)
    ON_NOTIFY(ICN_ZOOMFORWARD, IDC_VIEWER_IMAGE, &CViewerView::OnZoomForward)
    ON_NOTIFY(ICN_ZOOMBACKWARD, IDC_VIEWER_IMAGE, &CViewerView::OnZoomBackward)
    ON_NOTIFY(ICN_DROP, IDC_VIEWER_IMAGE, &CViewerView::OnDropNotify)
    ON_NOTIFY(ICN_RBUTTONDOWN, IDC_VIEWER_IMAGE, &CViewerView::OnRightButton)
    ON_MESSAGE(WM_CONTEXTMENU, &CViewerView::OnContextMenu)
END_MESSAGE_MAP()

namespace {

// The owner cursors of the tools.
enum : int { kCursorArea = 2313, kCursorZoom = 2181, kCursorZoomOther = 2315, kCursorZoomEnd = 2353, kCursorGrab = 2109 };

// The file dialog's flags: read-only box hidden, replacing asked first.
constexpr DWORD kSaveAsFlags = 0x0004 | 0x0002;

// Zoom is in units where 10000 is actual size, as OnActualSize uses, so the first entry is four
// times actual size and the last is a quarter.
constexpr int64_t kFixedZooms[] = {40000, 20000, 10000, 5000, 7500, 2500}; // 320 to 325 in id order

// Exif dates that say nothing (all zeros) are shown as this day.
constexpr int kNoDateYear = 2003;

// One answer is shared by every view; when it is set, Save As calls it for the path and quality
// instead of opening the file dialog.
ViewerSaveAsAnswer& SaveAsAnswer()
{
    static ViewerSaveAsAnswer answer;
    return answer;
}

// Gives the extension without its dot, so "a.jpg" gives "jpg"; with no extension the result is
// empty.
std::string ExtensionWithoutDot(const std::string& path)
{
    std::string ext = DottedExtensionOf(path);
    return ext.empty() ? ext : ext.substr(1);
}

} // namespace

// Installs a new answer and returns the one it replaced, so a caller can put the old one back.
ViewerSaveAsAnswer SetViewerSaveAsAnswer(ViewerSaveAsAnswer answer) { return std::exchange(SaveAsAnswer(), std::move(answer)); }

// Larger returns the first table entry above the zoom, in table order; smaller scans from the end
// for the first entry below it. With no such entry the zoom comes back unchanged, so the caller's
// step does nothing.
int64_t CViewerView::NextZoomStep(int64_t zoom, bool larger)
{
    if (larger) {
        for (int64_t s : kZoomSteps)
            if (s > zoom)
                return s;
    } else {
        for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
            if (*it < zoom)
                return *it;
    }
    return zoom;
}

// Gives -1 when the file cannot be stat'ed. Otherwise it gives the file's modification time,
// unless a JPEG or TIFF carries an Exif original date. A readable Exif date is turned into seconds
// as local time. An unreadable file or Exif block, or an exception while reading, falls back to
// the modification time.
int64_t CViewerView::PictureTimeFromFile(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    int64_t time = int64_t(st.st_mtime);
    const int kind = IsJpegFile(path) ? kExifJpeg : IsTiffFile(path) ? kExifTiff : -1;
    if (kind < 0)
        return time;
    try {
        CFile file(path, CFile::modeRead);
        CExifFile exif;
        if (exif.Attach(&file, kind) != 0)
            return time;
        const CExifEntry* taken = exif.FindEntry(kTagDateTimeOriginal, 0, kSubAny);
        if (!taken)
            return time;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        taken->GetDateTime(y, mo, d, h, mi, s);
        // A date out of range would make no time: it counts as no date.
        if (y == 0 || mo == 0 || d == 0 || COleDateTime(y, mo, d, h, mi, s).GetStatus() != COleDateTime::valid)
            return LocalTimeToSeconds(kNoDateYear, 1, 1, 0, 0, 0);
        return LocalTimeToSeconds(y, mo, d, h, mi, s);
    } catch (const CException&) {
        return time;
    }
}

CViewerView::CViewerView() = default;
CViewerView::~CViewerView() = default;

CViewerDoc* CViewerView::GetDocument() const { return dynamic_cast<CViewerDoc*>(m_pDocument); }

int CViewerView::OnCreate(LPCREATESTRUCT lpcs) { return CView::OnCreate(lpcs); }

void CViewerView::OnDestroy()
{
    // The control goes before the view it reports to.
    if (m_wndImage.m_hWnd)
        m_wndImage.DestroyWindow();
    CView::OnDestroy();
}

void CViewerView::OnSize(UINT nType, int cx, int cy)
{
    CView::OnSize(nType, cx, cy);
    // The control is resized on every size change so that it always covers the whole client area.
    LayoutControl();
}

void CViewerView::LayoutControl()
{
    if (!m_wndImage.m_hWnd)
        return;
    CRect rc;
    GetClientRect(&rc);
    m_wndImage.MoveWindow(rc.left, rc.top, rc.Width(), rc.Height());
}

// Makes the control only once; a second call or a failed create returns without configuring
// anything.
void CViewerView::CreateImageCtrl()
{
    if (m_wndImage.m_hWnd)
        return;
    CRect rc;
    GetClientRect(&rc);
    if (!m_wndImage.Create(WS_CHILD | WS_VISIBLE, rc, this, IDC_VIEWER_IMAGE))
        return;
    m_wndImage.SetZoomMode(1, TRUE);
    m_wndImage.SetMode(kImageModeArea);
    m_wndImage.SetZoomLimits(int(kMinZoom), int(kMaxZoom));
    // The magnifier asks the view for each step, so it follows the zoom table.
    m_wndImage.SetSelfZoom(FALSE);
    CViewerDoc* doc = GetDocument();
    // Drops of files and path lists are accepted only outside the reader build, or when there is
    // no document.
    if (!doc || !doc->IsReaderBuild()) {
        m_wndImage.EnableDrop(TRUE);
        m_wndImage.AddDropFormat(CF_HDROP);
        m_wndImage.AddDropFormat(GetClipboardFormats().pathList);
    }
    LayoutControl();
}

void CViewerView::OnInitialUpdate()
{
    CView::OnInitialUpdate();
    CreateImageCtrl();
    CViewerDoc* doc = GetDocument();
    if (!doc)
        return;
    // The document's buffers are set first; then, for a file on disk whose time can be read, that
    // time overrides the document's picture time.
    SetImages(&doc->GetPicture(), &doc->GetDisplayPicture(), &doc->GetPrintPicture(), doc->GetPictureTime());
    if (!doc->GetPathName().empty())
        if (int64_t t = PictureTimeFromFile(doc->GetPathName()); t >= 0)
            m_pictureTime = t;
    ShowPicture(TRUE);
    // The zoom goes to 1 before the fit is computed, the same pair of steps SetImages and OnFit
    // use; the area tool is then the starting mode.
    m_wndImage.SetZoom(1);
    m_wndImage.SetZoom(m_wndImage.CalcFitZoom());
    m_wndImage.SetMultipleAreas(FALSE);
    m_wndImage.SetCursors(kCursorArea, -1, -1);
    m_wndImage.SetMode(kImageModeArea);
}

void CViewerView::OnUpdate(CView*, LPARAM, CObject*)
{
    if (CViewerDoc* doc = GetDocument())
        SetImages(&doc->GetPicture(), &doc->GetDisplayPicture(), &doc->GetPrintPicture(), doc->GetPictureTime());
}

// Before the control exists this only stores the pointers; once it exists, the picture is rebuilt
// and fitted.
void CViewerView::SetImages(CImageBuffer* picture, CImageBuffer* display, CImageBuffer* print, int64_t pictureTime)
{
    m_pPicture = picture;
    m_pDisplay = display;
    m_pPrint = print;
    m_pictureTime = pictureTime;
    if (!m_wndImage.m_hWnd)
        return;
    ShowPicture(TRUE);
    m_wndImage.SetZoom(1);
    m_wndImage.SetZoom(m_wndImage.CalcFitZoom());
}

void CViewerView::ShowPicture(BOOL redraw)
{
    // A newly built bitmap is unrotated, so the stored rotation returns to zero first, even when
    // there is no control yet.
    m_nRotation = 0;
    if (!m_wndImage.m_hWnd)
        return;
    m_wndImage.ClearSelection();
    // The display buffer is preferred; an invalid one falls back to the picture, and with neither
    // valid the control gets an empty image.
    const CImageBuffer* source = m_pDisplay && m_pDisplay->IsValid() ? m_pDisplay : m_pPicture;
    std::unique_ptr<CDibBitmap> dib = source && source->IsValid() ? source->CreateDib() : nullptr;
    m_wndImage.SetImage(std::move(dib), redraw);
    if (CFrameWnd* f = GetParentFrame())
        f->DelayUpdateCommandUI();
}

// Every picture check goes through the bitmap the control shows, so before the control exists
// there is no picture.
CDibBitmap* CViewerView::ShownBitmap() const { return m_wndImage.m_hWnd ? m_wndImage.GetImage() : nullptr; }

BOOL CViewerView::HasValidBitmap() const
{
    CDibBitmap* b = ShownBitmap();
    return b && b->IsValid();
}

BOOL CViewerView::HasPicture() const { return HasValidBitmap(); }

// ---- pictures out ----------------------------------------------------------

BOOL CViewerView::GetSaveImage(CImageBuffer& out) const
{
    // The output is freed first, so on any failure the caller holds an empty buffer.
    out.Free();
    if (!m_pPicture || !m_pPicture->IsValid())
        return FALSE;
    // The stored picture is left as it is; the copy takes the rotation, so the saved image matches
    // what is shown.
    CImageBuffer copy(*m_pPicture);
    if (!copy.IsValid())
        return FALSE;
    if (m_nRotation != 0 && !copy.Rotate(m_nRotation))
        return FALSE;
    out.TakeOver(copy);
    return TRUE;
}

BOOL CViewerView::GetPrintBitmap(CDibBitmap& out) const
{
    // The print buffer is preferred, falling back to the picture; the bitmap is then turned by the
    // current rotation.
    const CImageBuffer* source = m_pPrint && m_pPrint->IsValid() ? m_pPrint : m_pPicture;
    if (!source || !source->IsValid())
        return FALSE;
    std::unique_ptr<CDibBitmap> dib = source->CreateDib();
    if (!dib || (m_nRotation != 0 && !dib->Rotate(m_nRotation)))
        return FALSE;
    out = std::move(*dib);
    return TRUE;
}

CSize CViewerView::GetRotatedSize() const
{
    const CImageBuffer* source = m_pPrint && m_pPrint->IsValid() ? m_pPrint : m_pPicture;
    if (!source || !source->IsValid())
        return CSize(0, 0);
    // A quarter turn swaps the sides: a 640x480 source at 90 or 270 degrees gives 480x640.
    const bool quarter = m_nRotation == 90 || m_nRotation == 270;
    return quarter ? CSize(source->GetHeight(), source->GetWidth()) : CSize(source->GetWidth(), source->GetHeight());
}

BOOL CViewerView::GetSelectionBitmap(CDibBitmap& out)
{
    CDibBitmap* shown = ShownBitmap();
    if (!shown || !shown->IsValid())
        return FALSE;
    CWaitCursor wait;
    CImageQuad q = m_wndImage.GetCurrentArea();
    const CRect b = q.GetBoundingRect();
    // With no area marked, the whole shown bitmap is copied.
    if (b.IsRectEmpty()) {
        out = *shown;
        return out.IsValid();
    }
    // The area is moved so its bounding box starts at 0,0, which lines the clip region up with the
    // extracted rectangle.
    q.Offset(-b.left, -b.top);
    CRgn clip;
    if (!q.CreateRegion(&clip))
        return FALSE;
    // Outside the area the copy stays white.
    return out.ExtractRect(*shown, CRect(0, 0, b.Width(), b.Height()), b, 0, &clip);
}

// ---- saving ----------------------------------------------------------------

BOOL CViewerView::CanSaveFileType()
{
    // Saving back is possible only for a shown picture in a document that has a path, outside the
    // reader build.
    CViewerDoc* doc = GetDocument();
    if (!HasValidBitmap() || !doc || doc->GetPathName().empty() || doc->IsReaderBuild() || !m_pPicture ||
        !m_pPicture->IsValid())
        return FALSE;
    std::string ext = ExtensionWithoutDot(doc->GetPathName());
    // The cache key is the upper-cased extension plus the pixel type, so "photo.jpg" gives "JPG".
    // The exporter is asked once per key, and its answer is kept in m_saveableTypes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // What is written is the picture at its own depth.
    const auto key = std::make_pair(ext, m_pPicture->GetPixelType());
    auto it = m_saveableTypes.find(key);
    if (it == m_saveableTypes.end()) {
        const bool serves = !ext.empty() && CImageExporter(GetExporterSearchPath()).ServesExtension(key.second, ext);
        it = m_saveableTypes.emplace(key, serves).first;
    }
    return it->second ? TRUE : FALSE;
}

BOOL CViewerView::SaveImage(const std::string& path, int quality)
{
    CViewerDoc* doc = GetDocument();
    CImageBuffer image;
    // The image saved is the rotated copy from GetSaveImage, with the given quality set on it.
    if (!doc || !GetSaveImage(image))
        return FALSE;
    image.SetPercentage(quality);
    // The file writer replaces the target only once the new file is whole.
    const int cancelled = ExportImageWithMetadata(this, image, nullptr, doc->GetPathName(), path, ImageSaveValues{},
                                                  m_nRotation != 0 ? SavedPixels::kTurned : SavedPixels::kAsStored);
    // Only a zero result from the export counts as success; any other value is treated as not
    // saved.
    return cancelled == 0;
}

void CViewerView::OnSaveAs()
{
    CViewerDoc* doc = GetDocument();
    CImageBuffer image;
    // Nothing is offered when no image can be made; the image also supplies the pixel type that
    // picks the dialog's filter.
    if (!doc || !GetSaveImage(image))
        return;
    // Quality starts at 95, and the dialog or the installed answer may change it before saving.
    int quality = 95;
    std::string path;
    if (SaveAsAnswer()) {
        if (!SaveAsAnswer()(path, quality))
            return;
    } else {
        std::string filter;
        CImageExporter(GetExporterSearchPath()).BuildSaveFilter(filter, image.GetPixelType());
        // The whole path, so that the dialog opens in the picture's folder.
        const std::string name = doc->GetPathName().empty() ? doc->GetTitle() : doc->GetPathName();
        CFileSaveDlog dlg(&quality, doc->GetBitsPerPixel(), ExtensionWithoutDot(doc->GetPathName()), name,
                          kSaveAsFlags, filter, this);
        if (dlg.DoModal() != IDOK)
            return;
        path = dlg.GetPathName();
    }
    if (!SaveImage(path, quality))
        return;
    // Only after a successful write does the document take the new path and lose its modified
    // mark, and the caption is updated to match.
    doc->SetModifiedFlag(FALSE);
    doc->SetPathName(path);
    if (CFrameWnd* f = GetParentFrame())
        f->OnUpdateFrameTitle(TRUE);
}

void CViewerView::OnUpdateSaveAs(CCmdUI* pCmdUI)
{
    CViewerDoc* doc = GetDocument();
    // Enabled for any shown picture outside the reader build; unlike saving back, no path is
    // needed.
    pCmdUI->Enable(HasValidBitmap() && doc && !doc->IsReaderBuild());
}

// ---- commands --------------------------------------------------------------

void CViewerView::OnQuit()
{
    // The command is posted rather than sent, so the main window handles it after this handler
    // returns.
    if (CWnd* main = AfxGetMainWnd())
        main->PostMessage(WM_COMMAND, ID_VIEWER_QUIT, 0);
}

void CViewerView::OnSaveAll()
{
    if (CWnd* main = AfxGetMainWnd())
        main->PostMessage(WM_COMMAND, ID_VIEWER_SAVE_ALL, 0);
}

void CViewerView::OnCopy()
{
    CDibBitmap selection;
    if (!GetSelectionBitmap(selection))
        return;
    // With no area marked, GetSelectionBitmap gives the whole picture; its global copy is what
    // goes on the clipboard.
    CDragDataSource source;
    source.SetDib(selection.CopyToGlobal());
    source.SetClipboard();
}

void CViewerView::OnUpdateCopy(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(HasValidBitmap() && !m_wndImage.GetCurrentArea().IsEmpty());
}

void CViewerView::OnSelectAll()
{
    if (HasValidBitmap())
        m_wndImage.SelectAll();
}

void CViewerView::OnUpdateNeedsPicture(CCmdUI* pCmdUI) { pCmdUI->Enable(HasValidBitmap()); }
void CViewerView::OnUpdateNever(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
void CViewerView::OnNothing() {}

void CViewerView::OnAreaTool()
{
    m_wndImage.SetCursors(kCursorArea, -1, -1);
    m_wndImage.SetMode(kImageModeArea);
}

void CViewerView::OnMagnifier()
{
    // The magnifier sets three cursors and makes Shift the control's zoom modifier key.
    m_wndImage.SetCursors(kCursorZoom, kCursorZoomOther, kCursorZoomEnd);
    m_wndImage.SetMode(kImageModeZoomIn);
    m_wndImage.SetZoomModifierKey(VK_SHIFT);
}

void CViewerView::OnGrabTool()
{
    m_wndImage.SetCursors(kCursorGrab, kCursorGrab, -1);
    m_wndImage.SetMode(kImageModePan);
}

void CViewerView::OnUpdateAreaTool(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(HasValidBitmap());
    pCmdUI->SetCheck(m_wndImage.m_hWnd && m_wndImage.GetMode() == kImageModeArea);
}

void CViewerView::OnUpdateMagnifier(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(HasValidBitmap());
    pCmdUI->SetCheck(m_wndImage.m_hWnd && m_wndImage.GetMode() == kImageModeZoomIn);
}

void CViewerView::OnUpdateGrabTool(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(HasValidBitmap());
    pCmdUI->SetCheck(m_wndImage.m_hWnd && m_wndImage.GetMode() == kImageModePan);
}

// Every zoom change goes through here so that toolbar and menu items refresh their enabled and
// checked states.
void CViewerView::ZoomTo(int64_t zoom)
{
    m_wndImage.SetZoom(zoom);
    if (CFrameWnd* f = GetParentFrame())
        f->DelayUpdateCommandUI();
}

void CViewerView::OnEnlarge()
{
    if (!HasValidBitmap())
        return;
    // At kMaxZoom nothing happens; below it the next table step is taken, which may be the same
    // zoom if no entry is larger.
    const int64_t z = m_wndImage.GetZoom();
    if (z < kMaxZoom)
        ZoomTo(NextZoomStep(z, true));
}

void CViewerView::OnReduce()
{
    if (!HasValidBitmap())
        return;
    const int64_t z = m_wndImage.GetZoom();
    if (z > kMinZoom)
        ZoomTo(NextZoomStep(z, false));
}

void CViewerView::OnUpdateEnlarge(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(GetDocument() && HasValidBitmap() && m_wndImage.GetZoom() < kMaxZoom);
}

void CViewerView::OnUpdateReduce(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(GetDocument() && HasValidBitmap() && m_wndImage.GetZoom() > kMinZoom);
}

void CViewerView::OnFit()
{
    if (!HasValidBitmap())
        return;
    // The zoom goes to 1 before the fit is computed, just as when a picture is first shown.
    m_wndImage.SetZoom(1);
    ZoomTo(m_wndImage.CalcFitZoom());
}

void CViewerView::OnActualSize()
{
    if (HasValidBitmap())
        ZoomTo(10000);
}

// The range check keeps the index within the table: ID_VIEWER_ZOOM_400 is index 0, which gives
// 40000.
void CViewerView::OnFixedZoom(UINT nID)
{
    if (HasValidBitmap() && nID >= ID_VIEWER_ZOOM_400 && nID <= ID_VIEWER_ZOOM_25)
        ZoomTo(kFixedZooms[nID - ID_VIEWER_ZOOM_400]);
}

void CViewerView::OnUpdateFixedZoom(CCmdUI* pCmdUI)
{
    const BOOL shown = HasValidBitmap();
    pCmdUI->Enable(shown);
    const UINT id = pCmdUI->m_nID;
    // An item is checked only when the zoom equals its entry exactly, so a zoom between entries
    // checks none.
    pCmdUI->SetCheck(shown && id >= ID_VIEWER_ZOOM_400 && id <= ID_VIEWER_ZOOM_25 &&
                     m_wndImage.GetZoom() == kFixedZooms[id - ID_VIEWER_ZOOM_400]);
}

void CViewerView::Rotate(int degrees)
{
    if (!HasValidBitmap())
        return;
    CWaitCursor wait;
    // Turns add up modulo 360: at 270, a 180 turn gives 450 % 360 = 90. A counter-clockwise turn
    // is sent as 270.
    m_nRotation = (degrees + m_nRotation) % 360;
    m_wndImage.RotateImage(degrees);
    // The document is marked modified only when its file type can be written back at the picture's
    // pixel type.
    if (CanSaveFileType())
        if (CViewerDoc* doc = GetDocument())
            doc->SetModifiedFlag(TRUE);
    if (CFrameWnd* f = GetParentFrame())
        f->DelayUpdateCommandUI();
}

void CViewerView::OnRotateCW() { Rotate(90); }
void CViewerView::OnRotateCCW() { Rotate(270); }
void CViewerView::OnRotate180() { Rotate(180); }

void CViewerView::OnUpdateRotate(CCmdUI* pCmdUI) { pCmdUI->Enable(GetDocument() && HasValidBitmap()); }

std::string CViewerView::GetInfoText() const
{
    CViewerDoc* doc = GetDocument();
    if (!doc || !m_pPicture || !m_pPicture->IsValid())
        return {};
    std::string date;
    // The date is the picture time as local time, year first, so 1 January 2003 gives
    // "2003/01/01"; if the conversion fails the date is left empty.
    const time_t t = time_t(m_pictureTime);
    std::tm local{};
    if (localtime_r(&t, &local)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        date = buf;
    }
    // The size of the picture as it is shown: a quarter turn swaps its sides.
    const bool across = m_nRotation % 180 != 0;
    char size[48];
    std::snprintf(size, sizeof size, "%dx%d", across ? m_pPicture->GetHeight() : m_pPicture->GetWidth(),
                  across ? m_pPicture->GetWidth() : m_pPicture->GetHeight());
    // The status text is title, date and shown size, for example "scan 2003/01/01 480x640" for a
    // 640x480 picture turned 90 degrees.
    return doc->GetTitle() + " " + date + " " + size;
}

// The status bar's info pane gets its text through this update handler.
void CViewerView::OnUpdateInfo(CCmdUI* pCmdUI) { pCmdUI->SetText(GetInfoText()); }

// ---- notifications ---------------------------------------------------------

void CViewerView::OnZoomForward(NMHDR*, LRESULT* pResult)
{
    // Control notifications reuse the enlarge and reduce commands, so the zoom table and limits
    // apply to them too.
    OnEnlarge();
    *pResult = 0;
}

void CViewerView::OnZoomBackward(NMHDR*, LRESULT* pResult)
{
    OnReduce();
    *pResult = 0;
}

BOOL CViewerView::OpenDroppedFiles(const std::vector<std::string>& paths)
{
    // Counts the JPEG, TIFF and BMP paths; only when exactly one is found is the first path opened
    // through the document's template.
    int pictures = 0;
    for (const std::string& p : paths)
        if (IsJpegFile(p) || IsTiffFile(p) || IsBmpFile(p))
            ++pictures;
    CViewerDoc* doc = GetDocument();
    if (pictures != 1 || !doc || !doc->GetDocTemplate())
        return FALSE;
    return doc->GetDocTemplate()->OpenDocumentFile(paths.front(), TRUE) != nullptr;
}

void CViewerView::OnDropNotify(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    CViewerDoc* doc = GetDocument();
    COleDataObject* data = m_wndImage.GetDropData();
    // Drops are refused in the reader build, and when neither a file drop nor a path list is
    // present.
    if (!doc || doc->IsReaderBuild() || !data || !data->GetMimeData())
        return;
    if (!data->IsDataAvailable(CF_HDROP) && !data->IsDataAvailable(GetClipboardFormats().pathList))
        return;
    std::vector<std::string> paths;
    GetDroppedFiles(data->GetMimeData(), paths);
    // The open replaces this view's picture: it runs once the drop is over.
    QPointer<QWidget> self = m_hWnd;
    // The view may be destroyed before the timer fires; the guarded pointer makes the call skip in
    // that case.
    QTimer::singleShot(0, m_hWnd, [this, self, paths] {
        if (self)
            OpenDroppedFiles(paths);
    });
}

void CViewerView::OnRightButton(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    // The menu opens where the right button went down in the control.
    ShowPictureMenu(m_wndImage.GetButtonDownPoint());
}

LRESULT CViewerView::OnContextMenu(WPARAM, LPARAM lParam)
{
    // The right button has its own road (1029); the keys' menu opens on the
    // marked area or the middle of the picture.
    if (IsKeyboardMenuPoint(lParam) && m_wndImage.m_hWnd)
        ShowPictureMenu(m_wndImage.GetMenuPoint());
    return 0;
}

void CViewerView::ShowPictureMenu(CPoint at)
{
    CMenu menu;
    if (!menu.LoadMenu(IDR_VIEWER_CONTEXT))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // The point is in the control's coordinates and is converted to screen coordinates for the
    // popup.
    m_wndImage.ClientToScreen(&at);
    CViewerDoc* doc = GetDocument();
    // Commands from the menu go to the document's frame, or to the main window when there is no
    // frame.
    CWnd* owner = doc && doc->GetFrame() ? static_cast<CWnd*>(doc->GetFrame()) : AfxGetMainWnd();
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, owner);
}

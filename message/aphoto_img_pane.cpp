/*
 * Shows the message photograph in an image control, keeps the areas (marquees) drawn on it and,
 * when built with editors, hosts the text, sound and image comment editors under tabs. Area
 * notifications from the control pass through MarqueeFromArea and SetMarquee into m_marquees and
 * are then forwarded to the parent, while BuildNewComment joins the first marquee with the current
 * editor's content into a comment record. The zoom state (m_bZoomed, m_zoomRect) is shared by the
 * zoom, rotation, layout and command-test code, and DoCommand runs a command only after
 * CanDoCommand allows it. The constructor registers the dialog template, cursors and menu that
 * Create and the context menu need.
 */
#include "message/aphoto_img_pane.h"

#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "message/ano_record.h"
#include "message/aphoto_doc.h"
#include "message/wave.h"
#include "platform/clipboard.h"
#include "platform/datetime.h"
#include "platform/framework/menu.h"
#include "platform/framework/message_box.h"
#include "platform/framework/paint_dc.h"
#include "platform/framework/win_app.h"
#include "platform/gdi/gdi_object.h"
#include "resources/string_table.h"
#include "ui/ui_services.h"
#include "util/app_settings.h"
#include "util/draw_guards.h"
#include "util/geometry.h"
#include "util/path_util.h"
#include "util/string_util.h"
#include "resources/string_ids.h"

#include <QCursor>
#include <QWidget>

#include <algorithm>

IMPLEMENT_DYNCREATE(APhotoImgPane, CDialog)

BEGIN_MESSAGE_MAP(APhotoImgPane, CDialog)
    ON_NOTIFY(TCN_SELCHANGE, APhotoImgPane::IDC_TABS, &APhotoImgPane::OnTabChanged)
    ON_MESSAGE(WM_CONTEXTMENU, &APhotoImgPane::OnContextMenu)
END_MESSAGE_MAP()

namespace {

// Resource ids the tool cursors are registered under in RegisterPaneResources and handed to the
// image control by ApplyToolToControl.
enum : int { kCursorArea = 1067, kCursorGrab = 2109, kCursorFreehand = 2212 };

// The tools: command, marquee kind, control mode, owner cursor.
struct Tool {
    // The command id SetTool receives and FindTool matches.
    UINT id;
    // The marquee kind MarqueeFromArea gives an area drawn while this tool is active.
    int kind;
    // The control mode: in points mode MarqueeFromArea reads the control's path points instead of
    // its rectangle.
    int mode;
    int cursor;
};
// Holds every tool the pane knows; a command not listed here has marquee kind none and leaves the
// control's mode and cursor unchanged.
constexpr Tool kTools[] = {
    {ID_TOOL_SQUARE, CAreaMarquee::square, kImageModeArea, kCursorArea},
    {ID_TOOL_ROUNDSQUARE, CAreaMarquee::roundSquare, kImageModeArea, kCursorArea},
    {ID_TOOL_OVAL, CAreaMarquee::oval, kImageModeArea, kCursorArea},
    {ID_TOOL_FREEHAND, CAreaMarquee::freehand, kImageModePoints, kCursorFreehand},
    {ID_TOOL_GRAB, CAreaMarquee::none, kImageModePan, kCursorGrab},
};

// Linear search; returns nullptr for any id not in kTools, which every caller checks.
const Tool* FindTool(UINT id)
{
    for (const Tool& t : kTools)
        if (t.id == id)
            return &t;
    return nullptr;
}

void RegisterPaneResources()
{
    // A function-local static initialiser runs once, so constructing many panes registers the
    // resources once.
    static const bool once = [] {
        DlgTemplate t;
        t.style = WS_CHILD | WS_CLIPCHILDREN;
        t.rect = CRect(0, 0, 200, 260);
        RegisterDialogTemplate(APhotoImgPane::IDD, t);
        // The tools' cursors: a cross to mark areas and outlines, a hand to move the picture.
        RegisterResCursor(kCursorArea, QCursor(Qt::CrossCursor));
        RegisterResCursor(kCursorFreehand, QCursor(Qt::CrossCursor));
        RegisterResCursor(kCursorGrab, QCursor(Qt::OpenHandCursor));
        // The popup ShowContextMenu loads; its owner is the frame, so the chosen command goes to
        // the frame.
        RegisterMenuResource(APhotoImgPane::IDR_COMMENT_IMAGE,
                             {{MF_POPUP,
                               0,
                               "Comment Image",
                               {{MF_STRING, ID_EDIT_COPY, "&Copy", {}},
                                {MF_STRING, ID_ENLARGE, "&Enlarge", {}},
                                {MF_STRING, ID_REDUCE, "&Reduce", {}}}}});
        return true;
    }();
    (void)once;
}

// The current local time, which BuildNewComment stamps on each new comment.
SYSTEMTIME LocalNow()
{
    SYSTEMTIME st{};
    COleDateTime::GetCurrentTime().GetAsSystemTime(st);
    return st;
}

// A point turned with a picture of the given size, clockwise by quarter turns:
// exact, so that four quarter turns give the point back.
CPoint TurnPoint(CPoint p, CSize picture, int quarters)
{
    // Each step maps (x, y) to (height − y, x) and swaps the size. Example: a 100×50 picture and
    // point (10,20) give (30,10) in a 50×100 picture; three more steps give (90,30), (20,90) and
    // (10,20) again.
    for (int i = 0; i < quarters; ++i) {
        p = CPoint(picture.cy - p.y, p.x);
        picture = CSize(picture.cy, picture.cx);
    }
    return p;
}

} // namespace

// Registration happens here, before Create needs the pane's dialog template.
APhotoImgPane::APhotoImgPane(BOOL bWithEditors) : CDialog(IDD, nullptr), m_bWithEditors(bWithEditors)
{
    RegisterPaneResources();
}

APhotoImgPane::~APhotoImgPane() = default;

BOOL APhotoImgPane::Create(CWnd* pParent, UINT nID)
{
    if (!CDialog::Create(IDD, pParent))
        return FALSE;
    // The pane takes nID as its control id in the parent in place of the template's id.
    SetDlgCtrlID(int(nID));
    return TRUE;
}

BOOL APhotoImgPane::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The accelerators are loaded against the parent window; PreTranslateMessage tries them before
    // anything else.
    m_accel.Load(GetParent(), IDR_ACCEL);
    // The initial 160×160 placement is temporary; RecalcLayout puts the control in its real place.
    m_image.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 160, 160), this, IDC_IMAGE);
    m_image.SetMode(kImageModeArea);
    m_image.SetCursors(kCursorArea, kCursorArea, -1);
    // One area at a time: a press anywhere, inside the old area too, draws a new one.
    m_image.SetHandleTest(FALSE);
    m_image.SetInsideCode(FALSE);
    m_image.SetEnlargeQuality(GetAppSettings().m_bHiFiImage ? 1 : 0);
    m_image.EnableMouseTracking(TRUE);
    m_image.SetBkColor(kBackColor);
    m_image.EnableDrop(TRUE);
    m_image.AddDropFormat(CF_HDROP);
    // The same two formats DropEffect checks: a file drop and the program's path-list format.
    m_image.AddDropFormat(GetClipboardFormats().pathList);
    m_bShowDate = GetAppSettings().m_bShowDateTime;
    // The pane passes itself as user data; DrawArea casts it back to reach m_marquees.
    m_image.SetAreaDrawCallback(&APhotoImgPane::DrawArea, LPARAM(this));
    m_image.SetDropListener(&m_dropListener);
    if (m_bWithEditors) {
        m_tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 160, 160, 260), this, IDC_TABS);
        m_tabs.m_crBack = GetSchemeSysColor(COLOR_BTNFACE);
        m_tabs.m_crBand = GetSchemeSysColor(COLOR_APPWORKSPACE);
        m_tabs.InsertItem(kTabText, std::string(res::String(IDS_TAB_TEXT)));
        m_tabs.InsertItem(kTabAudio, std::string(res::String(IDS_TAB_AUDIO)));
        m_tabs.InsertItem(kTabImage, std::string(res::String(IDS_TAB_IMAGE)));
        m_textEditor.Create(IDD_TEXT_ANO_EDITOR, &m_tabs);
        m_soundEditor.Create(IDD_SOUND_ANO_EDITOR, &m_tabs);
        m_imageEditor.Create(IDD_IMAGE_ANO_EDITOR, &m_tabs);
        // The text tab starts selected, matching GetCurrentEditor's fallback to the text editor.
        m_tabs.SetCurSel(kTabText);
        m_textEditor.ShowWindow(SW_SHOW);
    }
    RecalcLayout();
    // The pane zooms the control itself; Attach and the fit view put it back to fit.
    m_image.SetZoomMode(1, FALSE);
    return TRUE;
}

void APhotoImgPane::Attach(CWnd* pFrame)
{
    // Attach drops the picture and all zoom state, so the new frame starts at the fit view.
    m_image.SetImage(nullptr, FALSE);
    m_zoomRect.SetRectEmpty();
    m_bZoomed = FALSE;
    m_image.SetZoomMode(0, FALSE);
    m_pFrame = pFrame;
    // The editors report to the same frame that GetFrame returns, falling back to the main window
    // when pFrame is null.
    if (m_bWithEditors)
        for (CAnoEditor* e : {static_cast<CAnoEditor*>(&m_textEditor), static_cast<CAnoEditor*>(&m_soundEditor),
                              static_cast<CAnoEditor*>(&m_imageEditor)})
            e->SetFrame(GetFrame());
}

// Falls back to the main window while no frame is attached, so posted commands and the menu's
// owner still have a target.
CWnd* APhotoImgPane::GetFrame() const { return m_pFrame ? m_pFrame : AfxGetMainWnd(); }

void APhotoImgPane::SetImage(CDibBitmap* pPicture, BOOL bRedraw)
{
    // The control's placement depends on the picture's shape, so the layout is redone for each new
    // picture.
    m_image.SetBorrowedImage(pPicture, bRedraw);
    RecalcLayout();
}

BOOL APhotoImgPane::HasPicture() const { return m_image.GetImage() && m_image.GetImage()->IsValid(); }

CSize APhotoImgPane::PictureSize() const { return HasPicture() ? m_image.GetImage()->GetSize() : CSize(0, 0); }

// ---- marquees and tools

CAreaMarquee APhotoImgPane::GetMarquee() const { return m_marquees.empty() ? CAreaMarquee() : m_marquees[0]; }

// Replaces the whole list with this one marquee; the control's selection follows only once its
// window exists.
void APhotoImgPane::SetMarquee(const CAreaMarquee& marquee)
{
    const bool had = !m_marquees.empty();
    m_marquees.assign(1, marquee);
    if (m_image.m_hWnd)
        m_image.SetSelection(CImageQuad(marquee.m_rect), TRUE);
    // Add and Clear depend on there being an area: an area drawn after the
    // editor's content was chosen must light Add up.
    if (!had)
        UpdateEditorButtons();
}

// The editor buttons are refreshed only when the list goes from empty to filled or the reverse; an
// empty list clears the control's selection.
void APhotoImgPane::SetMarquees(const std::vector<CAreaMarquee>& marquees)
{
    const bool had = !m_marquees.empty();
    m_marquees = marquees;
    if (had != !m_marquees.empty())
        UpdateEditorButtons();
    if (!m_image.m_hWnd)
        return;
    std::vector<CImageQuad> quads;
    for (const CAreaMarquee& m : marquees)
        quads.emplace_back(m.m_rect);
    if (quads.empty())
        m_image.ClearSelection();
    else
        m_image.SetAreas(quads, TRUE);
    m_image.Invalidate();
}

// Static; an unknown tool gives kind none.
int APhotoImgPane::MarqueeKindOfTool(UINT nTool)
{
    const Tool* t = FindTool(nTool);
    return t ? t->kind : CAreaMarquee::none;
}

int APhotoImgPane::GetMarqueeKind() const { return MarqueeKindOfTool(m_nTool); }

// Does nothing before the control's window exists or for an unknown tool; m_nTool is still stored
// by SetTool in that case.
void APhotoImgPane::ApplyToolToControl()
{
    const Tool* t = FindTool(m_nTool);
    if (!t || !m_image.m_hWnd)
        return;
    m_image.SetCursors(t->cursor, t->cursor, -1);
    m_image.SetMode(t->mode);
}

void APhotoImgPane::SetTool(UINT nTool)
{
    m_nTool = nTool;
    ApplyToolToControl();
}

CAreaMarquee APhotoImgPane::MarqueeFromArea(bool close) const
{
    // In area and pan modes the marquee is the control's current rectangle with the active tool's
    // kind.
    if (m_image.GetMode() != kImageModePoints)
        return CAreaMarquee(m_image.GetCurrentArea().GetRect(), GetMarqueeKind());
    std::vector<CPoint> points;
    for (const POINT& p : m_image.GetPathPoints())
        points.emplace_back(p);
    // A finished outline is closed: its first point again at the end.
    if (close && !points.empty())
        points.push_back(points.front());
    CAreaMarquee marquee;
    marquee.SetFreehand(std::move(points));
    return marquee;
}

// ---- new comments

BOOL APhotoImgPane::BuildNewComment(CAnoRecord& out)
{
    // Without editors the content is empty and the comment becomes an empty text comment.
    CAnoEditor* editor = GetCurrentEditor();
    const std::string content = editor ? editor->GetContent() : std::string();
    CAreaMarquee marquee = GetMarquee();
    // With no area marked, the user is told and the comment covers the whole picture as a square;
    // without a picture that square is empty.
    if (marquee.m_rect.IsRectEmpty()) {
        AfxMessageBox(IDS_WHOLE_PICTURE, MB_OK | MB_ICONINFORMATION);
        const CSize size = PictureSize();
        marquee = CAreaMarquee(CRect(0, 0, size.cx, size.cy), CAreaMarquee::square);
    }
    // The record starts as a text comment with the settings' user name and the current time; the
    // sound and image cases attach their data to it.
    CAnoRecord record(CAnoRecord::text, GetAppSettings().m_strUserName, LocalNow(), marquee);
    switch (editor ? editor->GetContentKind() : CAnoRecord::text) {
    case CAnoRecord::sound: {
        // Only a sound that is there whole and plays becomes a comment.
        CWave check;
        // Three checks in order: the file attaches, its data parses as a wave and it has at least
        // one sample; the first failure reports the path and no comment is built.
        if (!record.AttachSound(content) || !check.ReadFromMemory(record.Data()) || check.TotalSamples() == 0) {
            AfxMessageBox(FormatWithStrings(res::String(IDS_SOUND_NOT_ATTACHED), {content}),
                          MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        break;
    }
    case CAnoRecord::image: {
        CImageBuffer picture;
        // If the picture file does not load, the record stays the empty text comment; if it loads
        // but will not attach, it is replaced by a new text record with the same user, date and
        // marquee.
        if (CAPhotoDoc::LoadPictureFile(content, picture, TRUE) && !record.AttachImage(content, picture))
            record = CAnoRecord(CAnoRecord::text, record.m_strUserName, record.m_date, marquee);
        break;
    }
    default: record.SetText(content.c_str()); break;
    }
    out = record;
    return TRUE;
}

// ---- commands

BOOL APhotoImgPane::CanDoCommand(UINT nID)
{
    // Edit commands fall to the current editor; the marquee alone enables Copy and Paste only
    // while the view is not zoomed.
    CAnoEditor* editor = GetCurrentEditor();
    auto editorSays = [&](UINT id) { return editor && editor->CanDoCommand(id); };
    const bool marquee = !m_marquees.empty();
    switch (nID) {
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE: return (marquee && !m_bZoomed) || editorSays(nID);
    case ID_EDIT_CUT:
    case ID_EDIT_UNDO:
    case ID_ANO_EDITOR_COMMAND: return editorSays(nID);
    case ID_ADDANOTATION: return marquee && editorSays(nID);
    case ID_CLEARANOTATION: return marquee || editorSays(nID);
    case ID_ZOOMTOMARQUEE: return HasPicture() && marquee && !m_bZoomed;
    case ID_ZOOMFIT: return HasPicture() && m_bZoomed;
    // Zoom is enabled when either of its two actions is.
    case ID_ZOOM: return CanDoCommand(ID_ZOOMTOMARQUEE) || CanDoCommand(ID_ZOOMFIT);
    // GetMaxZoom and GetMinZoom recompute the limits, so the test follows the control's current
    // size.
    case ID_ENLARGE: return HasPicture() && m_image.GetZoom() < GetMaxZoom();
    case ID_REDUCE: return HasPicture() && m_image.GetZoom() > GetMinZoom();
    case ID_ROTATE_CW:
    case ID_ROTATE_CCW: return HasPicture();
    default: return FALSE;
    }
}

BOOL APhotoImgPane::DoCommand(UINT nID)
{
    // Every command is tested again here, so a stale menu or accelerator cannot run a disabled
    // command.
    if (!CanDoCommand(nID))
        return FALSE;
    switch (nID) {
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_EDIT_UNDO:
    case ID_ANO_EDITOR_COMMAND: {
        // Only while the focus is in one of the program's windows.
        CAnoEditor* editor = GetCurrentEditor();
        // Edit commands go only to the editor; Copy allowed by a marquee alone still returns FALSE
        // here when no editor exists.
        return CWnd::GetFocus() && editor ? editor->DoCommand(nID) : FALSE;
    }
    case ID_ZOOMTOMARQUEE: ZoomToMarquee(); return TRUE;
    case ID_ZOOMFIT: ResetView(); return TRUE;
    case ID_ZOOM:
        // Zoom only zooms in; when the marquee zoom is not possible it does nothing and still
        // reports TRUE.
        if (CanDoCommand(ID_ZOOMTOMARQUEE))
            ZoomToMarquee();
        return TRUE;
    case ID_ENLARGE: Enlarge(); return TRUE;
    case ID_REDUCE: Reduce(); return TRUE;
    case ID_ROTATE_CW: Rotate(90); return TRUE;
    case ID_ROTATE_CCW: Rotate(270); return TRUE;
    default: return FALSE;
    }
}

void APhotoImgPane::PostToFrame(UINT nID)
{
    // Posted, not sent: the frame handles the command after the current call has returned.
    if (CWnd* frame = GetFrame())
        frame->PostMessage(WM_COMMAND, nID, 0);
}

// ---- zoom

int APhotoImgPane::GetMinZoom()
{
    // Recomputed on each call because the fit zoom changes with the control's size.
    RecalcZoomLimits();
    return m_nMinZoom;
}

int APhotoImgPane::GetMaxZoom()
{
    RecalcZoomLimits();
    return m_nMaxZoom;
}

// The fit zoom follows the control's size, which settles after the layout:
// the limits are taken anew wherever they are used.
void APhotoImgPane::RecalcZoomLimits()
{
    // Example: fit 5000 gives a minimum of 4500 and, unzoomed, a maximum of 9000; while zoomed,
    // the maximum is twice the zoom that fits the zoom rectangle, or failing that the marquee.
    const int64_t fit = m_image.CalcFitZoom();
    m_nMinZoom = int(std::max<int64_t>(1, fit - fit / 10));
    int64_t most = 2 * int64_t(m_nMinZoom);
    if (m_bZoomed) {
        const CRect& target = !m_zoomRect.IsRectEmpty() ? m_zoomRect : GetMarquee().m_rect;
        if (!target.IsRectEmpty())
            most = 2 * m_image.CalcZoomToFitRect(target);
    }
    // The maximum never falls below the minimum nor exceeds the int range.
    m_nMaxZoom = int(std::clamp<int64_t>(most, m_nMinZoom, INT32_MAX));
    // The control may go where the pane's own steps and zooms lead.
    m_image.SetZoomLimits(1, std::max<int>(m_nMaxZoom, int(std::min<int64_t>(INT32_MAX, 2 * fit))));
}

void APhotoImgPane::ZoomToRect(const CRect& imageRect)
{
    const CRect client = m_image.GetViewRect();
    // Sides of at least 1 keep an empty rectangle from dividing by zero.
    const int64_t w = std::max<LONG>(1, imageRect.Width()), h = std::max<LONG>(1, imageRect.Height());
    // The longer side of the rectangle sets the zoom. Example: a 200×100 rectangle in a
    // 400-pixel-wide view gives 400·10000/200 = 20000.
    const int64_t zoom = h >= w ? int64_t(client.Height()) * 10000 / h : int64_t(client.Width()) * 10000 / w;
    // Callers set m_bZoomed before this, so the limits are already those of a zoomed view when
    // ZoomAt runs.
    RecalcZoomLimits();
    m_image.SetZoomMode(1, FALSE);
    const CPoint centre = imageRect.CenterPoint();
    m_image.ZoomAt(std::max<int64_t>(1, zoom), centre.x, centre.y);
}

// A stored zoom rectangle takes precedence over the marquee in RecalcZoomLimits and blocks
// ZoomToMarquee until ResetView clears it.
void APhotoImgPane::SetZoomRect(const CRect& imageRect)
{
    m_zoomRect = imageRect;
    m_bZoomed = TRUE;
    ZoomToRect(imageRect);
}

void APhotoImgPane::ZoomToMarquee()
{
    // A zoom rectangle already in force, or no marquee, leaves the view as it is.
    if (!m_zoomRect.IsRectEmpty() || m_marquees.empty())
        return;
    const CAreaMarquee marquee = GetMarquee();
    m_image.SetSelection(CImageQuad(marquee.m_rect), FALSE);
    m_bZoomed = TRUE;
    ZoomToRect(marquee.m_rect);
    // The grab tool makes a drag move the zoomed picture instead of drawing a new area.
    SetTool(ID_TOOL_GRAB);
}

void APhotoImgPane::ResetView()
{
    // Both zoom states are cleared before the limits are recomputed, so they are the unzoomed
    // ones.
    m_zoomRect.SetRectEmpty();
    m_bZoomed = FALSE;
    m_image.SetZoomMode(0, FALSE);
    RecalcZoomLimits();
    m_image.SetZoom(m_image.CalcFitZoom());
    // Back at the fit view, the area tool returns.
    SetTool(ID_TOOL_SQUARE);
    m_image.Invalidate();
}

// The first marquee's centre, or else the picture's centre; (0,0) without a picture.
CPoint APhotoImgPane::MarqueeCentre() const
{
    if (!m_marquees.empty() && !m_marquees[0].m_rect.IsRectEmpty())
        return m_marquees[0].m_rect.CenterPoint();
    const CSize size = PictureSize();
    return CPoint(size.cx / 2, size.cy / 2);
}

void APhotoImgPane::Enlarge()
{
    const int64_t zoom = m_image.GetZoom();
    const int64_t fit = m_image.CalcFitZoom();
    // One step up multiplies by 10/9. Example: 9000 becomes 10000.
    const int64_t next = zoom * 10 / 9;
    m_bZoomed = TRUE;
    // Passing the fit view on the way up lands on it.
    if (zoom < fit && next >= fit) {
        PostToFrame(ID_ZOOMFIT);
        return;
    }
    RecalcZoomLimits();
    m_image.SetZoomMode(1, FALSE);
    const CPoint at = MarqueeCentre();
    m_image.ZoomAt(next, at.x, at.y);
}

void APhotoImgPane::Reduce()
{
    const int64_t zoom = m_image.GetZoom();
    const int64_t fit = m_image.CalcFitZoom();
    // One step down removes a tenth. Example: 20000 becomes 18000.
    const int64_t next = zoom - zoom / 10;
    // A step below nine tenths of the fit zoom, the same bound as m_nMinZoom, is refused.
    if (next < fit - fit / 10)
        return;
    if (zoom > fit && next <= fit) {
        PostToFrame(ID_ZOOMFIT);
        return;
    }
    // The point zoomed about walks from the marquee's centre to the
    // picture's, arriving there as the zoom reaches the fit view.
    const CPoint from = MarqueeCentre();
    const CSize size = PictureSize();
    const CPoint to(size.cx / 2, size.cy / 2);
    CPoint at = to;
    if (zoom > fit) {
        // Example: fit 10000, zoom 20000, next 18000 move a fifth of the way; from a marquee
        // centre of (100,100) toward a picture centre of (300,200) that gives (140,120). At or
        // below the fit zoom the picture's centre is used.
        const int64_t step = zoom - next, room = zoom - fit;
        at.x = LONG(from.x + (int64_t(to.x) - from.x) * step / room);
        at.y = LONG(from.y + (int64_t(to.y) - from.y) * step / room);
    }
    RecalcZoomLimits();
    m_image.SetZoomMode(1, FALSE);
    m_image.ZoomAt(next, at.x, at.y);
}

// ---- rotation

CAreaMarquee APhotoImgPane::RotateMarquee(const CAreaMarquee& marquee, CSize picture, int degrees)
{
    // Degrees normalised to whole quarter turns: −90 gives 3 and 100 gives 1. picture is the size
    // before the turn.
    const int quarters = ((degrees % 360) + 360) % 360 / 90;
    CAreaMarquee turned = marquee;
    if (marquee.m_nKind == CAreaMarquee::freehand && !marquee.m_points.empty()) {
        // The outline turns point by point, so it keeps its shape.
        std::vector<CPoint> points;
        points.reserve(marquee.m_points.size());
        for (const CPoint& p : marquee.m_points)
            points.push_back(TurnPoint(p, picture, quarters));
        turned.SetFreehand(std::move(points));
        return turned;
    }
    // Turning swaps which corners are top-left and bottom-right, so the corners are sorted back
    // into a normal rectangle.
    const CPoint a = TurnPoint(marquee.m_rect.TopLeft(), picture, quarters);
    const CPoint b = TurnPoint(marquee.m_rect.BottomRight(), picture, quarters);
    turned.m_rect = CRect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    return turned;
}

void APhotoImgPane::Rotate(int degrees)
{
    // The size is taken before the image turns, since TurnPoint expects the picture's size before
    // turning.
    const CSize size = PictureSize();
    if (!m_zoomRect.IsRectEmpty())
        m_zoomRect = RotateMarquee(CAreaMarquee(m_zoomRect, CAreaMarquee::square), size, degrees).m_rect;
    if (!m_marquees.empty())
        SetMarquee(RotateMarquee(m_marquees[0], size, degrees));
    m_image.RotateImage(degrees);
    if (!m_marquees.empty())
        m_image.SetSelection(CImageQuad(m_marquees[0].m_rect), TRUE);
    // The picture's shape may have changed, so the control is placed anew; a zoomed view keeps its
    // zoom level, centred on the turned marquee.
    RecalcLayout();
    if (m_bZoomed) {
        const CPoint at = MarqueeCentre();
        m_image.ZoomAt(m_image.GetZoom(), at.x, at.y);
    }
}

// ---- notifications

BOOL APhotoImgPane::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Only notifications that come from the image control itself go to OnImageNotify; all others,
    // the tabs' included, reach the message map through the base class.
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->idFrom == IDC_IMAGE && hdr->hwndFrom == m_image.m_hWnd) {
        OnImageNotify(hdr, pResult);
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

void APhotoImgPane::ForwardToParent(NMHDR* pHdr)
{
    // Sent at once, with the pane's window as wParam and the control's header unchanged.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_NOTIFY, WPARAM(m_hWnd), LPARAM(pHdr));
}

void APhotoImgPane::OnImageNotify(NMHDR* pHdr, LRESULT* pResult)
{
    *pResult = 0;
    switch (int(pHdr->code)) {
    // The marquee follows every step of the drag and is closed when the area is finished; the
    // parent then sees the same notification.
    case ICN_AREACHANGING:
    case ICN_AREACHANGED:
        SetMarquee(MarqueeFromArea(pHdr->code == ICN_AREACHANGED));
        ForwardToParent(pHdr);
        break;
    case ICN_MOUSEMOVE:
    case ICN_MOUSELEAVE:
        // Mouse moves reach the parent only while m_bAreaMode is set.
        if (m_bAreaMode)
            ForwardToParent(pHdr);
        break;
    case ICN_DROP:
        if (CWnd* frame = GetFrame())
            frame->SendMessage(WM_COMMAND, ID_FILEDROPPED, 0);
        break;
    case ICN_RBUTTONDOWN: ShowContextMenu(m_image.GetButtonDownPoint()); break;
    default: break;
    }
}

LRESULT APhotoImgPane::OnContextMenu(WPARAM, LPARAM lParam)
{
    // The right button has its own road (1029); the keys' menu, asked for
    // where nothing in the pane has a menu of its own, opens on the marquee
    // or the middle of the picture.
    if (IsKeyboardMenuPoint(lParam) && m_image.m_hWnd)
        ShowContextMenu(m_image.GetMenuPoint());
    // Always handled here, whether or not a menu was shown.
    return 0;
}

void APhotoImgPane::ShowContextMenu(CPoint at)
{
    CMenu menu;
    if (!menu.LoadMenu(IDR_COMMENT_IMAGE))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    QWidget* viewport = m_image.Viewport();
    // The point is in the control's viewport and is mapped to screen coordinates; without a
    // viewport it is used as given.
    const QPoint global = viewport ? viewport->mapToGlobal(QPoint(at.x, at.y)) : QPoint(at.x, at.y);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, global.x(), global.y(), GetFrame());
}

void APhotoImgPane::OnLButtonDown(UINT nFlags, CPoint point)
{
    CDialog::OnLButtonDown(nFlags, point);
    // A click on the pane outside its child controls asks the frame to deselect the current
    // comment.
    if (CWnd* frame = GetFrame())
        frame->PostMessage(WM_COMMAND, ID_DESELECTCOMMENT, 0);
}

BOOL APhotoImgPane::PreTranslateMessage(MSG* pMsg)
{
    if (m_accel.Translate(pMsg))
        return TRUE;
    // Escape is swallowed, so the dialog's own Escape handling never runs in the pane.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

// ---- tabs and editors

CAnoEditor* APhotoImgPane::EditorOfTab(int nTab)
{
    // Null without editors; any tab other than audio or image gives the text editor.
    if (!m_bWithEditors)
        return nullptr;
    switch (nTab) {
    case kTabAudio: return &m_soundEditor;
    case kTabImage: return &m_imageEditor;
    default: return &m_textEditor;
    }
}

CAnoEditor* APhotoImgPane::GetCurrentEditor()
{
    // Before the tab control exists the text editor is current.
    return EditorOfTab(m_bWithEditors && m_tabs.m_hWnd ? m_tabs.GetCurSel() : kTabText);
}

void APhotoImgPane::SelectTab(int nTab)
{
    if (!m_bWithEditors)
        return;
    m_tabs.SetCurSel(nTab);
    ShowCurrentEditor();
}

void APhotoImgPane::ShowCurrentEditor()
{
    // Assumes the editors exist; SelectTab checks for them, and the tab notification only comes
    // when they do.
    CAnoEditor* current = GetCurrentEditor();
    for (CAnoEditor* e : {EditorOfTab(kTabText), EditorOfTab(kTabAudio), EditorOfTab(kTabImage)})
        if (e != current)
            e->ShowWindow(SW_HIDE);
    current->ShowWindow(SW_SHOW);
}

void APhotoImgPane::OnTabChanged(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    ShowCurrentEditor();
}

void APhotoImgPane::SetReadOnly(DWORD dwReadOnly)
{
    // Stored even without editors, because DropEffect tests it.
    m_dwReadOnly = dwReadOnly;
    if (m_bWithEditors)
        for (int tab : {kTabText, kTabAudio, kTabImage})
            EditorOfTab(tab)->SetReadOnly(dwReadOnly);
}

void APhotoImgPane::UpdateEditorButtons()
{
    if (m_bWithEditors)
        for (int tab : {kTabText, kTabAudio, kTabImage})
            EditorOfTab(tab)->UpdateButtons();
}

void APhotoImgPane::ResetEditors()
{
    if (m_bWithEditors)
        for (int tab : {kTabText, kTabAudio, kTabImage})
            EditorOfTab(tab)->Reset();
}

void APhotoImgPane::RefreshDateFlag()
{
    // The date flag is read from the settings again and the picture is repainted.
    m_bShowDate = GetAppSettings().m_bShowDateTime;
    m_image.Invalidate();
}

// ---- layout and painting

CSize APhotoImgPane::GetMinTrackSize()
{
    // The same arithmetic as RecalcLayout. Example without editors: a 300×400 client deflates to
    // 296×396, side = min(296, 386) = 296, giving 300×304.
    int editors = 0;
    if (m_bWithEditors && m_tabs.m_hWnd) {
        CRect tab;
        m_tabs.GetItemRect(0, &tab);
        editors = std::max({m_textEditor.GetPreferredHeight(), m_soundEditor.GetPreferredHeight(),
                            m_imageEditor.GetPreferredHeight()}) +
                  6 + tab.Height();
    }
    CRect client;
    GetClientRect(&client);
    client.DeflateRect(2, 2);
    const int side = std::max<int>(160, std::min<int>(client.Width(), client.Height() - (m_bWithEditors ? 4 + editors : 10)));
    return CSize(std::max(side + 4, 160), side + editors + 8);
}

void APhotoImgPane::RecalcLayout()
{
    if (!m_image.m_hWnd)
        return;
    CRect inner;
    GetClientRect(&inner);
    // Example for a small picture: a 100×50 picture in a 300×300 room gives 300·50 ≤ 300·100, so
    // it is drawn 300×150, 75 pixels down from the room's top.
    inner.DeflateRect(2, 2);
    int editors = 0;
    CRect tab;
    if (m_bWithEditors && m_tabs.m_hWnd) {
        m_tabs.GetItemRect(0, &tab);
        editors = std::max({m_textEditor.GetPreferredHeight(), m_soundEditor.GetPreferredHeight(),
                            m_imageEditor.GetPreferredHeight()}) +
                  6 + tab.Height();
    }
    // The picture area is a square of at least 160 pixels at the top left; the editors take the
    // space below it.
    const int side = std::max<int>(160, std::min<int>(inner.Width(), inner.Height() - (m_bWithEditors ? 4 + editors : 10)));
    const CRect area(inner.left, inner.top, inner.left + side, inner.top + side);
    CRect room = area;
    // The 5-pixel margin leaves room for the frame OnPaint draws around the control.
    room.DeflateRect(5, 5);
    CRect place = room;
    if (HasPicture()) {
        const CSize size = PictureSize();
        const CRect source(0, 0, size.cx, size.cy);
        FitRectKeepAspect(&room, &source, &place, 1);
        // A picture smaller than the room still fills it, keeping its shape.
        if (place.Width() < room.Width() && place.Height() < room.Height()) {
            const int64_t sx = int64_t(room.Width()) * size.cy, sy = int64_t(room.Height()) * size.cx;
            const int w = sx <= sy ? room.Width() : int(int64_t(room.Height()) * size.cx / std::max<LONG>(1, size.cy));
            const int h = sx <= sy ? int(int64_t(room.Width()) * size.cy / std::max<LONG>(1, size.cx)) : room.Height();
            place = CRect(room.left + (room.Width() - w) / 2, room.top + (room.Height() - h) / 2, 0, 0);
            place.right = place.left + w;
            place.bottom = place.top + h;
        }
    }
    m_image.MoveWindow(place);
    if (m_bWithEditors && m_tabs.m_hWnd) {
        // The tab control spans the full width under the picture area and is at least 1 pixel
        // high.
        const CRect tabs(inner.left, area.bottom + 2, inner.right, std::max<int>(area.bottom + 3, inner.bottom - 2));
        m_tabs.MoveWindow(tabs);
        CRect display(0, tab.bottom, tabs.Width(), tabs.Height());
        display.DeflateRect(3, 3);
        for (int t : {kTabText, kTabAudio, kTabImage})
            EditorOfTab(t)->MoveWindow(display);
    }
    // Unzoomed, the control goes back to the fit mode; the limits are recomputed because the fit
    // zoom depends on the control's new size.
    if (!m_bZoomed)
        m_image.SetZoomMode(0, FALSE);
    RecalcZoomLimits();
    Invalidate();
}

void APhotoImgPane::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    RecalcLayout();
}

// Reports the background as erased; OnPaint fills the whole client area itself.
BOOL APhotoImgPane::OnEraseBkgnd(CDC*) { return TRUE; }

void APhotoImgPane::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const COLORREF back = GetSchemeSysColor(COLOR_APPWORKSPACE);
    dc.FillSolidRect(&client, back);
    if (!m_image.m_hWnd)
        return;
    CRect frame;
    m_image.GetWindowRect(&frame);
    ScreenToClient(&frame);
    // The frame lies 5 pixels around the control, in the margin RecalcLayout leaves.
    frame.InflateRect(5, 5);
    Draw3DRoundFrame(&dc, frame, kBackColor, back, RGB(255, 255, 255), GetSchemeSysColor(COLOR_BTNFACE),
                     GetSysColor(COLOR_BTNSHADOW), RGB(0, 0, 0));
}

BOOL APhotoImgPane::DrawArea(CDC* pDC, int index, const CImageQuad&, int, LPARAM user1, LPARAM)
{
    // user1 is the pane set in OnInitDialog; an index with no marquee, or an empty marquee, draws
    // nothing.
    auto* pane = reinterpret_cast<APhotoImgPane*>(user1);
    if (index < 0 || size_t(index) >= pane->m_marquees.size())
        return TRUE;
    const CAreaMarquee& marquee = pane->m_marquees[size_t(index)];
    if (marquee.m_rect.IsRectEmpty() && marquee.m_points.empty())
        return TRUE;
    // Marquees are kept in picture coordinates and drawn in the control's client coordinates.
    const CRect rect = pane->m_image.ImageRectToClient(marquee.m_rect);
    CPen pen(PS_SOLID, 1, kAreaColor);
    CPenSelection penSel(pDC, &pen);
    // The null brush draws the outline only, leaving the picture visible inside.
    HGDIOBJ oldBrush = pDC->SelectObject(GetStockObject(NULL_BRUSH));
    switch (marquee.m_nKind) {
    case CAreaMarquee::freehand: marquee.DrawFreehand(*pDC, rect); break;
    case CAreaMarquee::roundSquare: {
        const LONG corner = CAreaMarquee::RoundCorner(rect);
        pDC->RoundRect(rect.left, rect.top, rect.right, rect.bottom, corner, corner);
        break;
    }
    // Corners as wide and high as the rectangle make RoundRect draw an ellipse.
    case CAreaMarquee::oval: pDC->RoundRect(rect.left, rect.top, rect.right, rect.bottom, rect.Width(), rect.Height()); break;
    default: pDC->RoundRect(rect.left, rect.top, rect.right, rect.bottom, 0, 0); break;
    }
    pDC->SelectObject(oldBrush);
    return TRUE;
}

// ---- drops

BOOL APhotoImgPane::AcceptsDrop(const std::vector<std::string>& paths, DWORD dwReadOnly)
{
    // Files that are neither messages nor JPEG, TIFF or BMP pictures are not counted. A message
    // file is accepted only alone, even while read-only; one or two pictures are accepted only
    // while not read-only. Examples: a message plus a picture, or three pictures, are refused.
    int messages = 0, pictures = 0;
    for (const std::string& p : paths) {
        if (CAPhotoDoc::IsMessageFile(p))
            ++messages;
        else if (IsJpegFile(p) || IsTiffFile(p) || IsBmpFile(p))
            ++pictures;
    }
    if (messages > 0)
        return messages == 1 && pictures == 0;
    return pictures >= 1 && pictures <= 2 && dwReadOnly == 0;
}

DROPEFFECT APhotoImgPane::DropEffect(COleDataObject* data) const
{
    const UINT pathList = GetClipboardFormats().pathList;
    std::vector<UINT> formats{CF_HDROP};
    // The path-list format is checked only when it is registered (nonzero).
    if (pathList)
        formats.push_back(pathList);
    if (!data || !IsAnyFormatAvailable(data, formats))
        return DROPEFFECT_NONE;
    // Accepted drops are offered as copies; anything else gives no drop effect.
    return AcceptsDrop(GetMimeFilePaths(data->GetMimeData()), m_dwReadOnly) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

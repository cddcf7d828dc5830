/*
 * CDialogEx replaces the framework's caption and frame with its own drawn caption band, frame
 * rings, icon and close button, and draws plain group boxes as rounded panels. CreateWidget makes
 * top-level dialogs frameless. OnInitDialog records whether a close button is wanted, strips
 * WS_SYSMENU, hides qualifying group boxes into m_panels and colours the children through
 * OnCtlColor. OnNcCalcSize, OnNcPaint and OnNcActivate lay out and draw the non-client area. The
 * close button is followed from press to release across the non-client and client mouse handlers
 * through m_ptPress and m_bClosePressed. A file-wide list keeps the shown dialogs in show order
 * for GetCurrentDialog.
 */
#include "ui/dialog_ex.h"

#include "ui/caption_fonts.h"
#include "ui/ui_services.h"
#include "platform/framework/controls.h"
#include "platform/framework/paint_dc.h"
#include "platform/framework/system_metrics.h"
#include "platform/framework/wnd_bridge.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <algorithm>

IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

namespace {

// This is the colour applied by each new dialog's constructor. CLR_INVALID leaves m_crBack unset.
COLORREF g_defaultBack = CLR_INVALID;

// The dialogs that are up, the one shown last at the back.
std::vector<CDialogEx*>& Shown()
{
    // The list is a function-local static, created on first use.
    static std::vector<CDialogEx*> v;
    return v;
}

void Forget(CDialogEx* dlg)
{
    auto& v = Shown();
    // Every occurrence is removed, and a dialog that is not in the list leaves it unchanged.
    v.erase(std::remove(v.begin(), v.end(), dlg), v.end());
}

// Only the three colour channels are kept; any high byte of the COLORREF is dropped.
QColor Q(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

} // namespace

void CDialogEx::SetDefaultBackColor(COLORREF cr) { g_defaultBack = cr; }
COLORREF CDialogEx::GetDefaultBackColor() { return g_defaultBack; }
CDialogEx* CDialogEx::GetCurrentDialog() { return Shown().empty() ? nullptr : Shown().back(); }

// The default is read at construction, so a later SetDefaultBackColor call does not change dialogs
// that already exist.
CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd)
{
    if (g_defaultBack != CLR_INVALID)
        SetBackColor(g_defaultBack);
}

// The destructor removes the dialog, so the list does not keep pointing at a destroyed dialog.
CDialogEx::~CDialogEx() { Forget(this); }

INT_PTR CDialogEx::DoModal() { return CDialog::DoModal(); }

HWND CDialogEx::CreateWidget(const CREATESTRUCT& cs, QWidget* parent)
{
    // A child dialog (a pane's page) has no caption or frame of its own.
    if (cs.style & WS_CHILD)
        return new CWndWidget(parent);
    // Top-level dialogs take over their non-client area and are frameless, so the framework draws
    // no native caption and DrawNonClient paints its own.
    SetOwnNonClient(TRUE);
    return new CWndWidget(parent, TopLevelWindowType(parent) | Qt::FramelessWindowHint);
}

void CDialogEx::SetBackColor(COLORREF cr)
{
    m_crBack = cr;
    m_crDefaultBack = cr;
    // Before the window exists the colour is only stored; OnInitDialog applies it to the controls.
    if (m_hWnd) {
        ApplyControlColors();
        Invalidate();
    }
}

BOOL CDialogEx::OnInitDialog()
{
    CDialog::OnInitDialog();
    GetDialogCaptionFont();
    DWORD style = GetStyle();
    // The wish for a close button is recorded before WS_SYSMENU is removed, since afterwards only
    // m_bHasClose remembers it.
    if ((style & WS_SYSMENU) && (style & (WS_BORDER | WS_DLGFRAME)))
        m_bHasClose = TRUE;
    ModifyStyle(WS_SYSMENU, 0);
    m_panels.clear();
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        // Only a plain group box, without any further style bit, becomes a panel.
        DWORD s = child->GetStyle();
        // The style must equal exactly WS_CHILD|BS_GROUPBOX, with or without WS_VISIBLE. For
        // example, a group box with WS_TABSTOP stays an ordinary control. It must also be a direct
        // child backed by a QGroupBox. Panels are hidden and painted by OnEraseBkgnd instead.
        if (child->GetParent() == this && (s == (DWORD(WS_CHILD) | BS_GROUPBOX) || s == (DWORD(WS_CHILD | WS_VISIBLE) | BS_GROUPBOX)) &&
            qobject_cast<QGroupBox*>(child->m_hWnd)) {
            child->ShowWindow(SW_HIDE);
            m_panels.push_back(child);
        }
    }
    // The client area is recomputed through OnNcCalcSize after the style change.
    RecalcNonClient();
    ApplyControlColors();
    return TRUE;
}

// ---------------------------------------------------------------------------
// Colours

COLORREF CDialogEx::OnCtlColor(CWnd* pWnd, UINT nCtlColor)
{
    // A button or static lying wholly inside a panel's window rect gets SchemeColorCream, and
    // touching an edge still counts as inside. One that only partly overlaps a panel gets the
    // dialog colour.
    switch (nCtlColor) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_STATIC: {
        CRect rc;
        pWnd->GetWindowRect(&rc);
        for (CWnd* panel : m_panels) {
            CRect pr;
            panel->GetWindowRect(&pr);
            if (rc.left >= pr.left && rc.top >= pr.top && rc.right <= pr.right && rc.bottom <= pr.bottom)
                return SchemeColorCream;
        }
        return m_crBack;
    }
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX: return CLR_INVALID;
    default: return m_crBack; // message boxes, scroll bars, the dialog, type 7
    }
}

void CDialogEx::ApplyControlColors()
{
    if (!m_hWnd)
        return;
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        QWidget* w = child->m_hWnd;
        // Labels count as static, and buttons and group boxes as buttons. Everything else is
        // treated as an edit and keeps its palette untouched.
        UINT type = qobject_cast<QLabel*>(w) ? CTLCOLOR_STATIC
                    : (qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w)) ? CTLCOLOR_BTN
                                                                                          : CTLCOLOR_EDIT;
        const COLORREF cr = OnCtlColor(child, type);
        if (type == CTLCOLOR_EDIT)
            continue;
        QPalette pal = w->palette();
        // What the control stands on: its own colour, or the dialog's.
        const QColor back = Q(cr != CLR_INVALID ? cr : m_crBack != CLR_INVALID ? m_crBack : GetSysColor(COLOR_3DFACE));
        // The style's grey for greyed-out text is nearly the colour of these
        // light backgrounds: greyed text goes four tenths of the way from the
        // text's colour to the background instead, plainly greyed and still read.
        const QColor text = pal.color(QPalette::Active, QPalette::WindowText);
        // Example: text (0,0,0) on a background of (250,250,250) gives greyed text of
        // (100,100,100), since 0×6 + 250×4 = 1000 and 1000 / 10 = 100.
        const QColor greyed((text.red() * 6 + back.red() * 4) / 10, (text.green() * 6 + back.green() * 4) / 10,
                            (text.blue() * 6 + back.blue() * 4) / 10);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            pal.setColor(QPalette::Disabled, role, greyed);
        // Window and Button are set only for an explicit colour, and auto-fill makes the widget
        // paint that colour itself.
        if (cr != CLR_INVALID) {
            pal.setColor(QPalette::Window, back);
            pal.setColor(QPalette::Button, back);
        }
        w->setPalette(pal);
        if (cr != CLR_INVALID)
            w->setAutoFillBackground(true);
    }
}

BOOL CDialogEx::OnEraseBkgnd(CDC* pDC)
{
    // With no colour set, m_crDefaultBack is refreshed from the system face colour before the base
    // erase runs.
    if (m_crBack == CLR_INVALID)
        m_crDefaultBack = GetSysColor(COLOR_3DFACE);
    CDialog::OnEraseBkgnd(pDC);
    if (!pDC)
        return FALSE;
    FillBackground(pDC);
    QFont font = GetFont();
    // Panel titles use the dialog's own font, with weight 700 when bold and 400 otherwise.
    LOGFONT lf = LogFontFromQFont(font, font.bold() ? 700 : 400);
    CFont dlgFont;
    dlgFont.CreateFontIndirect(&lf);
    for (CWnd* panel : m_panels) {
        CRect r;
        panel->GetWindowRect(&r);
        ScreenToClient(&r);
        // Each panel is drawn as a round rect with 6×6 corners using the DC's current pen and
        // brush. Its title goes at the top left, inset by 4 horizontally and 2 vertically.
        pDC->RoundRect(&r, CPoint(6, 6));
        r.DeflateRect(4, 2);
        CFont* old = pDC->SelectObject(&dlgFont);
        COLORREF oldBk = pDC->SetBkColor(SchemeColorCream);
        pDC->DrawText(panel->GetWindowText(), &r, DT_SINGLELINE);
        pDC->SetBkColor(oldBk);
        pDC->SelectObject(old);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Caption

CRect CDialogEx::GetCaptionRect() const
{
    CRect w;
    GetWindowRect(&w);
    // The rect is window-relative, inset by the border and frame metrics, and SM_CYSIZE high. For
    // example, with border 1, frame 4 and size 18, a window 300 wide gives (5,5,295,23).
    CRect r(0, 0, w.Width(), w.Height());
    r.DeflateRect(GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER));
    r.DeflateRect(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME));
    r.bottom = r.top + GetSystemMetrics(SM_CYSIZE);
    return r;
}

CRect CDialogEx::GetIconBox() const
{
    CRect cap = GetCaptionRect();
    // With that caption, height 18 gives top = 5+1+1 = 7, so the icon box is (6,7,22,23).
    int top = cap.top + 1 + (cap.Height() - 16) / 2;
    return CRect(cap.left + 1, top, cap.left + 17, top + 16);
}

CRect CDialogEx::GetCloseBox() const
{
    CRect w;
    GetWindowRect(&w);
    // The close box sits 18 pixels plus the frame width in from the right edge; a thick frame uses
    // SM_CXFRAME, otherwise SM_CXDLGFRAME. Its size is the caption metrics minus 4, and its top
    // matches the icon box.
    int f = (GetStyle() & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    NONCLIENTMETRICS m = GetNonClientMetrics();
    int left = w.Width() - f - 18, top = GetIconBox().top;
    return CRect(left, top, left + m.iCaptionWidth - 4, top + m.iCaptionHeight - 4);
}

BOOL CDialogEx::ShowsCloseButton() const
{
    DWORD s = GetStyle();
    // The button also shows for a style that still carries WS_SYSMENU with a border, as before
    // OnInitDialog strips it.
    return m_bHasClose || ((s & WS_SYSMENU) && (s & (WS_BORDER | WS_DLGFRAME)));
}

void CDialogEx::OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* p)
{
    CDialog::OnNcCalcSize(bCalcValidRects, p);
    // The client area starts below the drawn caption.
    if (GetStyle() & (WS_BORDER | WS_DLGFRAME))
        p->rgrc[0].top = std::max(p->rgrc[0].top, GetCaptionRect().bottom);
}

void CDialogEx::OnNcPaint() { DrawNonClient(m_bActive); }

BOOL CDialogEx::OnNcActivate(BOOL bActive)
{
    // The base runs first, then the state is remembered and the non-client area redrawn, so the
    // caption band follows activation.
    BOOL r = CDialog::OnNcActivate(bActive);
    m_bActive = bActive;
    RedrawNonClient();
    return r;
}

BOOL CDialogEx::PaintReachesNonClient() const
{
    CRect w;
    GetWindowRect(&w);
    // The frame's drawn rings and fills run this far in from each edge.
    const int fx = GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME);
    const int fy = GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME);
    const int W = w.Width(), H = w.Height();
    // Seven regions are checked: the four frame edges, the caption, the icon box and the close
    // box. Touching any of them means a redraw.
    const CRect drawn[] = {CRect(0, 0, W, fy),     CRect(0, H - fy, W, H),  CRect(0, 0, fx, H),
                           CRect(W - fx, 0, W, H), GetCaptionRect(),        GetIconBox(),
                           GetCloseBox()};
    for (const CRect& r : drawn)
        if (PaintReaches(r))
            return TRUE;
    return FALSE;
}

void CDialogEx::DrawNonClient(BOOL bActive)
{
    // Outside a paint cycle only a non-client redraw is requested, and the drawing happens in the
    // paint that follows.
    if (!IsPainting()) {
        RedrawNonClient();
        return;
    }
    // A control redrawn inside the client area (a progress bar moving) does
    // not need the caption's text and icons drawn again under its clip.
    if (!PaintReachesNonClient())
        return;
    CWindowDC dc(this);
    const DWORD style = GetStyle();
    CRect w;
    GetWindowRect(&w);
    CRect r(0, 0, w.Width(), w.Height());
    if ((style & (WS_BORDER | WS_DLGFRAME)) || (GetExStyle() & WS_EX_WINDOWEDGE)) {
        CRect f = r;
        // The frame is SM_CXBORDER+2 nested one-pixel 3D rings; for example, a border of 1 gives
        // three rings. Inside them, a face-coloured band frame−2 pixels wide runs along each side.
        for (int i = 0; i < GetSystemMetrics(SM_CXBORDER) + 2; ++i) {
            dc.Draw3dRect(&f, GetSchemeSysColor(10), SchemeColorDeepBlue);
            f.DeflateRect(1, 1);
        }
        CRect in = r;
        in.DeflateRect(2 + GetSystemMetrics(SM_CXBORDER), 2 + GetSystemMetrics(SM_CYBORDER));
        const int h = GetSystemMetrics(SM_CYFRAME) - 2, v = GetSystemMetrics(SM_CXFRAME) - 2;
        const COLORREF face = GetSchemeSysColor(15);
        dc.FillSolidRect(in.left, in.top, in.Width(), h, face);
        dc.FillSolidRect(in.left, in.bottom - h, in.Width(), h, face);
        dc.FillSolidRect(in.left, in.top, v, in.Height(), face);
        dc.FillSolidRect(in.right - v, in.top, v, in.Height(), face);
    }
    // Only border or dialog-frame styles get the caption, icon and close button. WS_EX_WINDOWEDGE
    // alone gets just the frame.
    if (style & (WS_BORDER | WS_DLGFRAME)) {
        DrawCaptionBand(&dc, GetCaptionRect(), GetDialogCaptionFont(), bActive, GetWindowText());
        if (m_nSystemIcon)
            DrawResIcon(&dc, GetIconBox().left, GetIconBox().top, m_nSystemIcon, GetIconBox().Size());
        if (ShowsCloseButton())
            DrawResIcon(&dc, GetCloseBox().left, GetCloseBox().top, m_bClosePressed ? IDI_CLOSE_PRESSED : IDI_CLOSE);
    }
}

// ---------------------------------------------------------------------------
// The close button

LRESULT CDialogEx::OnNcHitTest(CPoint point)
{
    // The hit test is only reported as HTSYSMENU when m_bHasClose is set, not whenever
    // ShowsCloseButton would show the button.
    if (m_bHasClose) {
        CRect w;
        GetWindowRect(&w);
        CRect box = GetCloseBox();
        box.OffsetRect(w.left, w.top);
        if (box.PtInRect(point))
            return HTSYSMENU;
    }
    return CDialog::OnNcHitTest(point);
}

void CDialogEx::TrackClose(CPoint cursor)
{
    CRect w;
    GetWindowRect(&w);
    CRect box = GetCloseBox();
    box.OffsetRect(w.left, w.top);
    // The pressed look needs a press that began in the box and a cursor still inside it; x == -1
    // means no press is pending. A redraw happens only when the look changes.
    BOOL pressed = m_ptPress.x != -1 && box.PtInRect(m_ptPress) && box.PtInRect(cursor);
    if (pressed != m_bClosePressed) {
        m_bClosePressed = pressed;
        RedrawNonClient();
    }
}

void CDialogEx::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    m_ptPress = point;
    TrackClose(point);
    // A press on the close box does not reach the base handler; the release is handled in
    // OnNcLButtonUp.
    if (nHitTest != HTSYSMENU)
        CDialog::OnNcLButtonDown(nHitTest, point);
}

void CDialogEx::OnNcMouseMove(UINT nHitTest, CPoint point)
{
    TrackClose(point);
    CDialog::OnNcMouseMove(nHitTest, point);
}

void CDialogEx::OnMouseMove(UINT nFlags, CPoint point)
{
    // After a press, the cursor may move over or be released in the client area. Its point is
    // converted to screen coordinates to match the close box.
    CPoint s = point;
    ClientToScreen(&s);
    TrackClose(s);
    CDialog::OnMouseMove(nFlags, point);
}

void CDialogEx::OnLButtonUp(UINT nFlags, CPoint point)
{
    CPoint s = point;
    ClientToScreen(&s);
    TrackClose(s);
    CDialog::OnLButtonUp(nFlags, point);
}

void CDialogEx::OnNcLButtonUp(UINT nHitTest, CPoint point)
{
    m_bClosePressed = FALSE;
    RedrawNonClient();
    CRect w;
    GetWindowRect(&w);
    CRect box = GetCloseBox();
    box.OffsetRect(w.left, w.top);
    // The dialog closes only when both the press and the release fall in the box. When neither
    // does, the base handles the release; a mixed press and release is swallowed. The press is
    // cleared in every case.
    bool pressOn = m_ptPress.x != -1 && box.PtInRect(m_ptPress), releaseOn = box.PtInRect(point);
    m_ptPress = CPoint(-1, -1);
    if (pressOn && releaseOn)
        PostMessage(WM_CLOSE);
    else if (!pressOn && !releaseOn)
        CDialog::OnNcLButtonUp(nHitTest, point);
}

// ---------------------------------------------------------------------------

void CDialogEx::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CDialog::OnShowWindow(bShow, nStatus);
    if (bShow) {
        // Showing moves the dialog to the back of the list, so re-showing it never leaves a
        // duplicate.
        Forget(this);
        Shown().push_back(this);
    } else {
        // A hidden dialog owns no message boxes; the one under it does again.
        Forget(this);
    }
}

void CDialogEx::OnDestroy()
{
    // The dialog is removed before the base destroy runs.
    Forget(this);
    CDialog::OnDestroy();
}

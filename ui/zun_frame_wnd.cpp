/*
 * Draws and runs a main frame window that has no system decoration. The widget is made frameless,
 * and the class paints its own border, caption band and buttons, answers hit tests, follows
 * caption-button presses under mouse capture and opens its own popup system menu. Every box is
 * measured in window coordinates, derived from GetBaseRect, whose top lies m_nBandHeight rows
 * down, and ToScreen turns it into screen terms for mouse tests. A press sets m_nPressStart and
 * m_bPressed, mouse moves keep the pressed look in step, and the button acts only if released over
 * the button it started on. With kept setting values, LoadFrame restores the stored rectangle, and
 * closing or destroying stores it again with the bars' visibility.
 */
#include "ui/zun_frame_wnd.h"

#include "ui/menu_bar.h"

#include "ui/caption_fonts.h"
#include "ui/hover_help.h"
#include "ui/ui_services.h"
#include "platform/framework/control_bar.h"
#include "platform/framework/controls.h"
#include "platform/framework/paint_dc.h"
#include "platform/framework/system_metrics.h"
#include "platform/framework/wnd_bridge.h"
#include "resources/string_table.h"
#include "util/reg_settings.h"
#include "resources/string_ids.h"

#include <QWidget>

// The system menu's items carry SC_ command ids, so the message map below routes a pick from
// m_sysMenu to the matching OnSys handler.
IMPLEMENT_DYNCREATE(CZunFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CZunFrameWnd, CFrameWnd)
    ON_COMMAND(SC_RESTORE, &CZunFrameWnd::OnSysRestore)
    ON_COMMAND(SC_MINIMIZE, &CZunFrameWnd::OnSysMinimize)
    ON_COMMAND(SC_MAXIMIZE, &CZunFrameWnd::OnSysMaximize)
    ON_COMMAND(SC_MOVE, &CZunFrameWnd::OnSysMove)
    ON_COMMAND(SC_SIZE, &CZunFrameWnd::OnSysSize)
    ON_COMMAND(SC_CLOSE, &CZunFrameWnd::OnSysClose)
END_MESSAGE_MAP()

CZunFrameWnd::CZunFrameWnd() : m_nBandHeight(GetSystemMetrics(SM_CYSIZE) + 8)
{
    // The result is not kept here; DrawCaption asks for the font again each time it paints.
    GetFrameCaptionFont();
    // The band is SM_CYSIZE + 8 rows, so a caption-button height of 18 gives 26 hidden rows above
    // the visible window.
    SetHiddenTop(m_nBandHeight);
    SetOwnNonClient(TRUE);
    m_sysMenu.CreatePopupMenu();
    // Each item's text is the string-table entry whose id is the SC_ command itself, in the order
    // Restore, Move, Size, Minimize, Maximize, then a separator and Close.
    for (UINT id : {UINT(SC_RESTORE), UINT(SC_MOVE), UINT(SC_SIZE), UINT(SC_MINIMIZE), UINT(SC_MAXIMIZE)})
        m_sysMenu.AppendMenu(MF_STRING, id, std::string(res::String(id)));
    m_sysMenu.AppendMenu(MF_SEPARATOR);
    m_sysMenu.AppendMenu(MF_STRING, SC_CLOSE, std::string(res::String(SC_CLOSE)));
}

CZunFrameWnd::~CZunFrameWnd() = default;

HWND CZunFrameWnd::CreateWidget(const CREATESTRUCT& cs, QWidget* parent)
{
    // The system draws no frame: the caption and borders are ours.
    return new CWndWidget(parent, Qt::Window | Qt::FramelessWindowHint);
}

BOOL CZunFrameWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style |= 0x0001 | 0x0002;
    // Toggled off the default frame style: the title shows no document name.
    cs.style ^= FWS_ADDTOTITLE;
    return CFrameWnd::PreCreateWindow(cs);
}

BOOL CZunFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext)
{
    if (!CFrameWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext))
        return FALSE;
    DWORD style = GetStyle();
    // Taken from the created window's style, so HasButton still reports a button whose style bit
    // is cleared later.
    m_bHasClose = (style & WS_SYSMENU) != 0;
    m_bHasMinimize = (style & WS_MINIMIZEBOX) != 0;
    m_bHasMaximize = (style & WS_MAXIMIZEBOX) != 0;
    // Only a frame given values by KeepSettings restores a stored rectangle, read from the
    // preference section.
    if (m_kept.frame)
        RestorePlacement(kPreferenceSection, m_kept.frame);
    return TRUE;
}

BOOL CZunFrameWnd::PreTranslateMessage(MSG* pMsg)
{
    if (m_pMenuBar && m_pMenuBar->TranslateFrameMessage(pMsg))
        return TRUE;
    if (CFrameWnd::PreTranslateMessage(pMsg))
        return TRUE;
    return m_accel.Translate(pMsg) != 0;
}

void CZunFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle)
{
    if (m_bDocumentInTitle)
        ShowTitle(GetActiveDocument());
    else
        CFrameWnd::OnUpdateFrameTitle(bAddToTitle);
}

LRESULT CZunFrameWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A non-client paint that falls through to the default procedure is answered with our own
    // caption and never reaches the base class.
    if (msg == WM_NCPAINT) {
        DrawCaption(m_bActive);
        return 1;
    }
    return CFrameWnd::DefWindowProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Geometry

CRect CZunFrameWnd::GetBaseRect() const
{
    CRect w;
    GetWindowRect(&w);
    // The visible window in window coordinates: an 800 x 600 window rectangle with a 26-row band
    // gives (0, 26, 800, 600).
    return CRect(0, m_nBandHeight, w.Width(), w.Height());
}

CRect CZunFrameWnd::GetCaptionRect() const
{
    CRect r = GetBaseRect();
    // Both deflations cut from all four sides: with border 1 and frame 4, the base (0, 26, 800,
    // 600) becomes (5, 31, 795, 595).
    r.DeflateRect(GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER));
    r.DeflateRect(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME));
    // Widening by one pixel each side gives (4, 31, 796, 595) in that example, and the next line
    // cuts it to one caption-button height, e.g. bottom 49.
    r.InflateRect(1, 0);
    r.bottom = r.top + GetSystemMetrics(SM_CYSIZE);
    return r;
}

CRect CZunFrameWnd::GetIconBox() const
{
    CRect cap = GetCaptionRect();
    // A 16 x 16 box one pixel in from the caption's left and centred one pixel low: a caption 18
    // rows high from row 31 puts its top at 31 + 1 + 1 = 33.
    int top = cap.top + 1 + (cap.Height() - 16) / 2;
    return CRect(cap.left + 1, top, cap.left + 17, top + 16);
}

CRect CZunFrameWnd::GetButtonBox(Button which) const
{
    CRect w;
    GetWindowRect(&w);
    // A resizable frame measures its edge with the sizing frame width, any other frame with the
    // dialog frame width.
    int f = (GetStyle() & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    int R = w.Width() - f;
    int top = GetIconBox().top;
    switch (which) {
    // Minimize and maximize touch at R - 36; the close box starts two pixels after maximize ends.
    // All three share the icon box's top and are 16 pixels square.
    case kMinimize: return CRect(R - 52, top, R - 36, top + 16);
    case kMaximize: return CRect(R - 36, top, R - 20, top + 16);
    // The close button keeps its place whether or not the other two are there.
    case kClose: return CRect(R - 18, top, R - 2, top + 16);
    default: return CRect();
    }
}

BOOL CZunFrameWnd::HasButton(Button which) const
{
    DWORD style = GetStyle();
    switch (which) {
    // A button counts when it was in the style at LoadFrame or is in the current style.
    case kMinimize: return m_bHasMinimize || (style & WS_MINIMIZEBOX);
    case kMaximize: return m_bHasMaximize || (style & WS_MAXIMIZEBOX);
    case kClose: return m_bHasClose || (style & WS_SYSMENU);
    default: return FALSE;
    }
}

CRect CZunFrameWnd::ToScreen(const CRect& r) const
{
    CRect w;
    GetWindowRect(&w);
    CRect s = r;
    // Window coordinates start at the window rectangle's top-left corner, so adding that corner
    // gives screen coordinates.
    s.OffsetRect(w.left, w.top);
    return s;
}

CZunFrameWnd::Button CZunFrameWnd::ButtonAt(CPoint screen) const
{
    // Boxes of buttons the frame does not show are passed over, so a point there gives kNone.
    for (Button b : {kMinimize, kMaximize, kClose})
        if (HasButton(b) && ToScreen(GetButtonBox(b)).PtInRect(screen))
            return b;
    return kNone;
}

// ---------------------------------------------------------------------------
// Drawing

void CZunFrameWnd::OnNcPaint() { DrawCaption(m_bActive); }

void CZunFrameWnd::DrawCaption(BOOL bActive)
{
    // Outside a paint no window DC is drawn on; the request is turned into a non-client repaint,
    // which comes back here with IsPainting true.
    if (!IsPainting()) {
        // Drawing happens in the next paint.
        RedrawNonClient();
        return;
    }
    CWindowDC dc(this);
    CRect base = GetBaseRect();
    if (base.IsRectNull())
        return;
    const COLORREF light = GetSchemeSysColor(10), dark = SchemeColorDeepBlue, face = GetSchemeSysColor(15);
    if (!base.IsRectEmpty()) {
        CRect r = base;
        // SM_CXBORDER + 2 nested 3D rings, one pixel apart, light at the top-left and dark at the
        // bottom-right: a border metric of 1 draws three rings.
        for (int i = 0; i < GetSystemMetrics(SM_CXBORDER) + 2; ++i) {
            dc.Draw3dRect(&r, light, dark);
            r.DeflateRect(1, 1);
        }
        CRect in = base;
        // The face-coloured strips start just inside the rings and fill the frame area around the
        // caption.
        in.DeflateRect(2 + GetSystemMetrics(SM_CXBORDER), 2 + GetSystemMetrics(SM_CYBORDER));
        // With frame metrics of 4 the strips are 2 rows at the top, 1 column at each side and 1
        // row at the bottom.
        const int top = GetSystemMetrics(SM_CYFRAME) - 2, side = GetSystemMetrics(SM_CXFRAME) - 3,
                  bottom = GetSystemMetrics(SM_CYFRAME) - 3;
        dc.FillSolidRect(in.left, in.top, in.Width(), top, face);
        dc.FillSolidRect(in.left, in.top, side, in.Height(), face);
        dc.FillSolidRect(in.right - side, in.top, side, in.Height(), face);
        dc.FillSolidRect(in.left, in.bottom - bottom, in.Width(), bottom, face);
    }
    DrawCaptionBand(&dc, GetCaptionRect(), GetFrameCaptionFont(), bActive, GetWindowText());
    // The buttons go on last, over the finished caption band.
    DrawButtons(&dc);
}

void CZunFrameWnd::DrawButtons(CDC* pDC)
{
    // Drawn only once SetSystemIcon has given a non-zero id, and sized to the 16 x 16 icon box.
    if (m_nSystemIcon)
        DrawResIcon(pDC, GetIconBox().left, GetIconBox().top, m_nSystemIcon, GetIconBox().Size());
    if (HasButton(kMinimize)) {
        CRect b = GetButtonBox(kMinimize);
        DrawResIcon(pDC, b.left, b.top, m_bPressed[kMinimize] ? IDI_MINIMIZE_PRESSED : IDI_MINIMIZE);
    }
    if (HasButton(kMaximize)) {
        CRect b = GetButtonBox(kMaximize);
        // While zoomed the maximize box shows the restore picture, pressed or not as m_bPressed
        // says.
        UINT id = IsZoomed() ? (m_bPressed[kMaximize] ? IDI_RESTORE_PRESSED : IDI_RESTORE)
                             : (m_bPressed[kMaximize] ? IDI_MAXIMIZE_PRESSED : IDI_MAXIMIZE);
        DrawResIcon(pDC, b.left, b.top, id);
    }
    if (HasButton(kClose)) {
        CRect b = GetButtonBox(kClose);
        DrawResIcon(pDC, b.left, b.top, m_bPressed[kClose] ? IDI_CLOSE_PRESSED : IDI_CLOSE);
    }
}

// ---------------------------------------------------------------------------
// Non-client messages

void CZunFrameWnd::OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* p)
{
    CFrameWnd::OnNcCalcSize(bCalcValidRects, p);
    // The client area starts a band lower only when valid rectangles are asked for; the other call
    // form is left as the base class made it.
    if (bCalcValidRects)
        p->rgrc[0].top += m_nBandHeight;
}

void CZunFrameWnd::OnGetMinMaxInfo(MINMAXINFO* p)
{
    CFrameWnd::OnGetMinMaxInfo(p);
    // The window rectangle includes the hidden band, so each height limit grows by the band to
    // keep the visible window's limits as the base class set them.
    p->ptMaxSize.y += m_nBandHeight;
    p->ptMinTrackSize.y += m_nBandHeight;
    p->ptMaxTrackSize.y += m_nBandHeight;
}

LRESULT CZunFrameWnd::OnNcHitTest(CPoint point)
{
    CRect w;
    GetWindowRect(&w);
    const int B = m_nBandHeight;
    const int F = (GetStyle() & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    // The icon opens the system menu; every button box, shown or not, reads as caption, and
    // OnNcLButtonDown then tells a button from the bare caption.
    if (ToScreen(GetIconBox()).PtInRect(point))
        return HTSYSMENU;
    for (Button b : {kMinimize, kMaximize, kClose})
        if (ToScreen(GetButtonBox(b)).PtInRect(point))
            return HTCAPTION;
    CRect cap = ToScreen(GetCaptionRect());
    // The caption area for dragging starts below the band and the top frame, and stops a frame's
    // width short of the right edge.
    cap.top = w.top + B + F;
    cap.right = w.right - F;
    if (cap.PtInRect(point))
        return HTCAPTION;
    // Three resizing areas run along the visible top: 16 x 16 squares at each corner and a
    // frame-thick strip between them; the rest goes to the base class.
    if (CRect(w.left, w.top + B, w.left + 16, w.top + B + 16).PtInRect(point))
        return HTTOPLEFT;
    if (CRect(w.left + 16, w.top + B, w.right - 16, w.top + B + F).PtInRect(point))
        return HTTOP;
    if (CRect(w.right - 16, w.top + B, w.right, w.top + B + 16).PtInRect(point))
        return HTTOPRIGHT;
    return CFrameWnd::OnNcHitTest(point);
}

void CZunFrameWnd::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    // Kept for OnSysMove and OnSysSize, which hand it to the system command.
    m_ptPress = point;
    if (ToScreen(GetIconBox()).PtInRect(point)) {
        CRect icon = ToScreen(GetIconBox());
        // The menu drops from the icon's bottom-left corner; no press state is set for it.
        m_sysMenu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, icon.left, icon.bottom, this);
        return;
    }
    Button b = ButtonAt(point);
    if (b != kNone) {
        m_nPressStart = b;
        m_bPressed[b] = TRUE;
        RedrawNonClient();
        // Capture makes the following mouse moves and the button-up arrive here even when the
        // cursor leaves the button.
        SetCapture();
        return;
    }
    CFrameWnd::OnNcLButtonDown(nHitTest, point);
}

void CZunFrameWnd::OnMouseMove(UINT nFlags, CPoint point)
{
    // Only a caption-button press under our own capture is followed here; any other move is the
    // base class's.
    if (GetCapture() != this || m_nPressStart == kNone) {
        CFrameWnd::OnMouseMove(nFlags, point);
        return;
    }
    ClientToScreen(&point);
    // The point arrives in client coordinates, while ButtonAt works on screen points, hence the
    // conversion first.
    BOOL over = ButtonAt(point) == m_nPressStart;
    // Repaints only when the pressed look actually changes, not on every move.
    if (m_bPressed[m_nPressStart] != over) {
        m_bPressed[m_nPressStart] = over;
        RedrawNonClient();
    }
}

// A caption button pressed when the mouse was taken away does nothing.
void CZunFrameWnd::OnCaptureChanged(CWnd*)
{
    if (m_nPressStart == kNone)
        return;
    m_nPressStart = kNone;
    m_bPressed[kMinimize] = m_bPressed[kMaximize] = m_bPressed[kClose] = FALSE;
    RedrawNonClient();
}

void CZunFrameWnd::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (GetCapture() != this || m_nPressStart == kNone) {
        CFrameWnd::OnLButtonUp(nFlags, point);
        return;
    }
    // Capture is released and all press state cleared before the button acts, so a minimize or
    // close finds no press pending.
    ReleaseCapture();
    Button start = m_nPressStart;
    m_nPressStart = kNone;
    m_bPressed[kMinimize] = m_bPressed[kMaximize] = m_bPressed[kClose] = FALSE;
    RedrawNonClient();
    ClientToScreen(&point);
    m_ptPress = CPoint(-1, -1);
    // A release away from the starting button, including over another button, does nothing.
    if (ButtonAt(point) != start)
        return;
    switch (start) {
    case kMinimize: ShowWindow(SW_SHOWMINIMIZED); break;
    case kMaximize: ShowWindow(IsZoomed() ? SW_RESTORE : SW_MAXIMIZE); break;
    // Posted, so the close runs after this handler has returned.
    case kClose: PostMessage(WM_CLOSE); break;
    default: break;
    }
}

void CZunFrameWnd::OnNcLButtonDblClk(UINT nHitTest, CPoint point)
{
    // A double click anywhere in the caption rectangle toggles between maximized and restored.
    if (ToScreen(GetCaptionRect()).PtInRect(point)) {
        ShowWindow(IsZoomed() ? SW_RESTORE : SW_MAXIMIZE);
        return;
    }
    CFrameWnd::OnNcLButtonDblClk(nHitTest, point);
}

BOOL CZunFrameWnd::OnNcActivate(BOOL bActive)
{
    BOOL r = CFrameWnd::OnNcActivate(bActive);
    // Stored before drawing, so the caption is painted in the new active or inactive look; the
    // base class's answer is returned unchanged.
    m_bActive = bActive;
    DrawCaption(m_bActive);
    return r;
}

void CZunFrameWnd::OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized)
{
    CFrameWnd::OnActivate(nState, pOther, bMinimized);
    // Only plain activation repaints the whole client area at once; activation by a click does
    // not.
    if (nState == WA_ACTIVE) {
        Invalidate();
        UpdateWindow();
    }
}

void CZunFrameWnd::OnSettingChange(UINT uFlags, const char* lpszSection)
{
    CFrameWnd::OnSettingChange(uFlags, lpszSection);
    // The caption font is remade before the redraw, so the band is drawn with the new settings.
    RemakeFrameCaptionFont();
    RedrawNonClient();
}

void CZunFrameWnd::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CFrameWnd::OnShowWindow(bShow, nStatus);
    DrawCaption(m_bActive);
}

void CZunFrameWnd::OnSize(UINT nType, int cx, int cy)
{
    CFrameWnd::OnSize(nType, cx, cy);
    // The visible window is the base rectangle: nothing to cut away.
    RedrawNonClient();
    // The client area is repainted in full as well as the frame.
    Invalidate();
}

// ---------------------------------------------------------------------------
// System menu

void CZunFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu)
{
    // Only the frame's own system menu is set up here; other popups go to the base class.
    if (pPopupMenu != &m_sysMenu) {
        CFrameWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
        return;
    }
    const BOOL zoomed = IsZoomed(), iconic = IsIconic();
    auto gray = [&](UINT id, BOOL off) { m_sysMenu.EnableMenuItem(id, off ? MF_GRAYED : MF_ENABLED); };
    // Restore is enabled only for a zoomed or iconic window; Move, Size and Maximize are greyed
    // while zoomed, Minimize while iconic, and Close never is. A normal window greys only Restore.
    gray(SC_RESTORE, !(zoomed || iconic));
    gray(SC_MOVE, zoomed);
    gray(SC_SIZE, zoomed);
    gray(SC_MAXIMIZE, zoomed);
    gray(SC_MINIMIZE, iconic);
    gray(SC_CLOSE, FALSE);
}

void CZunFrameWnd::OnSysRestore() { ShowWindow(SW_RESTORE); }
void CZunFrameWnd::OnSysMinimize() { ShowWindow(SW_SHOWMINIMIZED); }
void CZunFrameWnd::OnSysMaximize() { ShowWindow(SW_MAXIMIZE); }
// After a caption-button release the press point is (-1, -1), which is what Move and Size then
// receive.
void CZunFrameWnd::OnSysMove() { SendMessage(WM_SYSCOMMAND, SC_MOVE, MAKELPARAM(m_ptPress.x, m_ptPress.y)); }
void CZunFrameWnd::OnSysSize() { SendMessage(WM_SYSCOMMAND, SC_SIZE, MAKELPARAM(m_ptPress.x, m_ptPress.y)); }
void CZunFrameWnd::OnSysClose() { PostMessage(WM_CLOSE); }

void CZunFrameWnd::RestorePlacement(std::string_view section, std::string_view value)
{
    RECT stored{};
    // Nothing changes when no rectangle is stored or the stored one lies on no display.
    if (!RegReadRectAt(section, value, stored) || !IsRectOnDisplay(stored))
        return;
    const CRect r(stored);
    // Size and place are applied to the widget directly, size first.
    m_hWnd->resize(r.Width(), r.Height());
    m_hWnd->move(r.left, r.top);
}

void CZunFrameWnd::ShowBar(CControlBar& bar, BOOL show)
{
    bar.ShowWindow(show ? SW_SHOW : SW_HIDE);
    RecalcLayout();
}

BOOL CZunFrameWnd::CreateFrameMenuBar(CMenuBar& bar, UINT nBarId, UINT nMenuId, DWORD dwPlace)
{
    bar.m_crBack = GetSchemeSysColor(4);
    const DWORD style = WS_CHILD | WS_VISIBLE | dwPlace | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_FIXED;
    // The bar is created with zero size; if creation or loading the menu fails, the frame keeps
    // its previous message filter.
    if (!bar.Create(this, style, 0, 0, 0, 0, nBarId) || !bar.LoadFrameMenu(nMenuId))
        return FALSE;
    bar.SetBorders(4, 2, 4, 2);
    SetMenuBar(&bar);
    return TRUE;
}

void CZunFrameWnd::SetMessageText(UINT nID)
{
    // A message the hover help takes clears the pane; any other id, or a frame without hover help,
    // shows the normal prompt.
    if (CHoverHelp* help = GetHoverHelp(); help && help->OnMessageString(nID))
        CFrameWnd::SetMessageText(std::string());
    else
        CFrameWnd::SetMessageText(nID);
}

// ---------------------------------------------------------------------------
// Kept settings and bars

void CZunFrameWnd::SaveBarState()
{
    // Without a window or kept values nothing is written.
    if (!m_hWnd || !m_kept.frame)
        return;
    RegWriteInt(IDS_REG_PREFERENCE, m_kept.toolBar, m_bToolBarShown ? 1 : 0);
    RegWriteInt(IDS_REG_PREFERENCE, m_kept.statusBar, m_bStatBarShown ? 1 : 0);
    RegSaveWindowRectAt(m_hWnd, kPreferenceSection, m_kept.frame);
}

void CZunFrameWnd::ShowKeptBars(CControlBar& toolBar, CControlBar& statusBar)
{
    m_pToolBar = &toolBar;
    m_pStatusBar = &statusBar;
    if (m_kept.frame) {
        // A missing stored value counts as shown; a frame without kept values uses the current
        // flags, which start as shown.
        m_bToolBarShown = RegReadInt(IDS_REG_PREFERENCE, m_kept.toolBar, 1) != 0;
        m_bStatBarShown = RegReadInt(IDS_REG_PREFERENCE, m_kept.statusBar, 1) != 0;
    }
    toolBar.ShowWindow(m_bToolBarShown ? SW_SHOW : SW_HIDE);
    statusBar.ShowWindow(m_bStatBarShown ? SW_SHOW : SW_HIDE);
    RecalcLayout();
}

void CZunFrameWnd::OnViewToolBar()
{
    // The flag flips even without a bar, so the View menu's check follows the toggle.
    m_bToolBarShown = !m_bToolBarShown;
    if (m_pToolBar)
        ShowBar(*m_pToolBar, m_bToolBarShown);
}

void CZunFrameWnd::OnViewStatusBar()
{
    m_bStatBarShown = !m_bStatBarShown;
    if (m_pStatusBar)
        ShowBar(*m_pStatusBar, m_bStatBarShown);
}

void CZunFrameWnd::OnUpdateViewToolBar(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bToolBarShown ? 1 : 0); }
void CZunFrameWnd::OnUpdateViewStatusBar(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bStatBarShown ? 1 : 0); }

void CZunFrameWnd::OnClose()
{
    // Settings are stored on both the close path and the destroy path, so they are written
    // whichever way the frame goes.
    SaveBarState();
    CFrameWnd::OnClose();
}

BOOL CZunFrameWnd::DestroyWindow()
{
    SaveBarState();
    return CFrameWnd::DestroyWindow();
}

void CZunFrameWnd::OnDestroy()
{
    // The menu bar goes with the frame's children.
    SetMenuBar(nullptr);
    CFrameWnd::OnDestroy();
}

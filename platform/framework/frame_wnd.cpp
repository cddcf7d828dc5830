/*
 * A frame window holds control bars and one view pane: LoadFrame takes the title from a resource
 * string and creates the window, and OnCreate makes the view named by the creation context before
 * the first layout. Commands go to the active view, then the frame's own map, then the
 * application. After a command, on activation and on showing, the bars' update handlers run once
 * the current message is done. Closing the main frame saves and closes every document and ends the
 * run; the frame deletes itself when its window is gone.
 */
#include "platform/framework/frame_wnd.h"

#include "platform/framework/control_bar.h"
#include "platform/framework/document.h"
#include "platform/framework/menu.h"
#include "platform/framework/win_app.h"
#include "platform/framework/wnd_bridge.h"
#include "resources/string_table.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_MESSAGE(WM_MENUSELECT, &CFrameWnd::OnMenuSelect)
    ON_MESSAGE(WM_EXITMENULOOP, &CFrameWnd::OnExitMenuLoop)
    ON_MESSAGE(WM_CONTEXTMENU, &CFrameWnd::OnContextMenu)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() { m_crDefaultBack = GetSysColor(COLOR_3DFACE); }

// The application must not keep pointing at a main frame being deleted, whether or not OnDestroy
// ran first.
CFrameWnd::~CFrameWnd()
{
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) { return CWnd::PreCreateWindow(cs); }

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext)
{
    m_nIDHelp = nIDResource;
    // Only the resource string's text before its first line break is the title; a string with no
    // break is taken whole, since find gives npos.
    std::string title(res::String(nIDResource));
    title = title.substr(0, title.find('\n'));
    m_strTitle = title;
    // Place and size are the desktop's unless the frame's PreCreateWindow gives them.
    return Create(nullptr, title, dwDefaultStyle & ~WS_VISIBLE, CRect(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0), pParentWnd, 0,
                  pContext);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpcs)
{
    if (CWnd::OnCreate(lpcs) == -1)
        return -1;
    if (!OnCreateClient(lpcs, static_cast<CCreateContext*>(lpcs->lpCreateParams)))
        return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    if (pContext && pContext->m_pNewViewClass)
        return CreateView(pContext, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID)
{
    if (!pContext || !pContext->m_pNewViewClass)
        return nullptr;
    // The runtime class may make an object that is not a window; it is deleted and no view is
    // made.
    CObject* obj = pContext->m_pNewViewClass->CreateObject();
    auto* wnd = dynamic_cast<CWnd*>(obj);
    if (!wnd) {
        delete obj;
        return nullptr;
    }
    if (!wnd->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, nID, pContext)) {
        delete wnd; // a view that failed its creation never gets PostNcDestroy
        return nullptr;
    }
    return wnd;
}

void CFrameWnd::AddControlBar(CControlBar* pBar)
{
    if (std::find(m_bars.begin(), m_bars.end(), pBar) == m_bars.end())
        m_bars.push_back(pBar);
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) { m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), pBar), m_bars.end()); }

CControlBar* CFrameWnd::GetControlBar(UINT nID) const
{
    for (CControlBar* b : m_bars)
        if (UINT(b->GetDlgCtrlID()) == nID)
            return b;
    return nullptr;
}

// Bars are placed in registration order, each taking its height off the top or the bottom of the
// client rectangle, and the pane gets what is left. Example: a client 400 high with a top bar of
// 24 and a bottom status bar of 20 puts the pane at top 24, 356 high. A call made while a layout
// runs returns at once.
void CFrameWnd::RecalcLayout(BOOL)
{
    if (!m_hWnd || m_bInRecalcLayout)
        return;
    m_bInRecalcLayout = TRUE;
    CRect rc;
    GetClientRect(&rc);
    for (CControlBar* bar : m_bars) {
        if (!bar->m_hWnd || !bar->IsVisible())
            continue;
        CSize sz = bar->CalcFixedLayout(TRUE, TRUE);
        // A bar that may sit at the top or the bottom (the menu bar) takes the top.
        const DWORD align = bar->GetBarStyle() & CBRS_ALIGN_ANY;
        if ((align & CBRS_ALIGN_BOTTOM) && !(align & CBRS_ALIGN_TOP)) {
            bar->MoveWindow(rc.left, rc.bottom - sz.cy, rc.Width(), sz.cy);
            rc.bottom -= sz.cy;
        } else {
            bar->MoveWindow(rc.left, rc.top, rc.Width(), sz.cy);
            rc.top += sz.cy;
        }
    }
    if (CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST))
        pane->MoveWindow(rc.left, rc.top, std::max(0L, long(rc.Width())), std::max(0L, long(rc.Height())));
    m_bInRecalcLayout = FALSE;
}

void CFrameWnd::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    if (nType != SIZE_MINIMIZED)
        RecalcLayout();
}

// The old view hears of its deactivation before the new one of its activation; with bNotify false
// only the pointer changes.
void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify)
{
    CView* old = m_pViewActive;
    if (old == pViewNew)
        return;
    m_pViewActive = pViewNew;
    if (bNotify && old)
        old->OnActivateView(FALSE, pViewNew, old);
    if (bNotify && pViewNew)
        pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible)
{
    // The pane made by OnCreateClient becomes the active view when none was set, without being
    // told.
    if (!m_pViewActive)
        if (auto* v = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST)))
            SetActiveView(v, FALSE);
    // A copy of the document's view list is walked, and only views in this frame get their initial
    // update.
    if (pDoc)
        for (CView* v : std::vector<CView*>(pDoc->GetViews()))
            if (v->GetParentFrame() == this)
                v->OnInitialUpdate();
    OnUpdateFrameTitle(TRUE);
    if (bMakeVisible)
        ActivateFrame();
    UpdateCommandUI();
}

void CFrameWnd::ActivateFrame(int nCmdShow)
{
    if (nCmdShow == -1)
        nCmdShow = IsIconic() ? SW_RESTORE : SW_SHOW;
    ShowWindow(nCmdShow);
    if (m_hWnd) {
        m_hWnd->raise();
        m_hWnd->activateWindow();
    }
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle)
{
    CDocument* doc = GetActiveDocument();
    ShowTitle(bAddToTitle && (GetStyle() & FWS_ADDTOTITLE) ? doc : nullptr);
}

void CFrameWnd::ShowTitle(CDocument* doc)
{
    std::string title = m_strTitle;
    // Example: a document titled a.txt in a frame titled Viewer gives a.txt - Viewer; a document
    // with an empty title leaves the frame's title alone.
    if (doc && !doc->GetTitle().empty())
        title = doc->GetTitle() + " - " + m_strTitle;
    if (title != GetWindowText())
        SetWindowText(title);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra)
{
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra);
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The command may destroy the frame; the guarded pointer tells whether the window is still
    // there before an update is queued for it.
    QPointer<QWidget> self = m_hWnd;
    BOOL r = CWnd::OnCommand(wParam, lParam);
    if (self && IsWindow(self))
        DelayUpdateCommandUI();
    return r;
}

void CFrameWnd::UpdateCommandUI()
{
    // Cleared first, so an update handler that asks for a delayed update gets one queued.
    m_bUpdatePending = FALSE;
    // Walks a copy: a bar's update may add or remove bars.
    for (CControlBar* bar : std::vector<CControlBar*>(m_bars))
        if (bar->m_hWnd)
            bar->OnUpdateCmdUI(this, TRUE);
}

void CFrameWnd::DelayUpdateCommandUI()
{
    // At most one update is queued at a time; a frame with no window yet has nothing to update.
    if (m_bUpdatePending || !m_hWnd)
        return;
    m_bUpdatePending = TRUE;
    QPointer<QWidget> w = m_hWnd;
    QTimer::singleShot(0, m_hWnd, [this, w]() {
        // The timer belongs to the window, and the frame is reached only while that window still
        // maps to it: a frame deleted with its window is not touched.
        if (w && CWnd::FromHandlePermanent(w) == this)
            UpdateCommandUI();
    });
}

void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu)
{
    CWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
    if (bSysMenu || !pPopupMenu)
        return;
    // The update handlers set each command's state before the popup shows.
    // A handler may put items in or take them out (the recent-file list
    // does): it moves the index and the count along.
    CMenuCmdUI state;
    state.m_pMenu = pPopupMenu;
    state.m_nIndexMax = UINT(pPopupMenu->GetMenuItemCount());
    // The index and the count live in state so DoUpdate can move them; the loop reads both afresh
    // on each turn.
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        const CMenu::Item& item = pPopupMenu->Items()[state.m_nIndex];
        if (item.flags & (MF_SEPARATOR | MF_POPUP))
            continue;
        state.m_nID = item.id;
        state.m_bEnableChanged = FALSE;
        state.DoUpdate(this, TRUE);
    }
}

void CFrameWnd::OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized)
{
    CWnd::OnActivate(nState, pOther, bMinimized);
    if (nState != WA_INACTIVE)
        DelayUpdateCommandUI();
}

void CFrameWnd::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CWnd::OnShowWindow(bShow, nStatus);
    if (bShow)
        DelayUpdateCommandUI();
}

void CFrameWnd::OnClose()
{
    CWinApp* app = AfxGetApp();
    CDocument* doc = GetActiveDocument();
    // The main frame asks the application (SaveAllModified) about every document; any other frame
    // asks its active document whether it may close.
    if (app && app->m_pMainWnd == this) {
        // The main window takes every document with it.
        if (app->SaveAllModified())
            CloseWithAllDocuments();
        return;
    }
    if (doc && !doc->CanCloseFrame(this))
        return;
    DestroyWindow();
}

void CFrameWnd::CloseWithAllDocuments()
{
    // Closing the documents may destroy this frame; it is destroyed here only if its window still
    // exists.
    QPointer<QWidget> self = m_hWnd;
    if (CWinApp* app = AfxGetApp())
        app->CloseAllDocuments(FALSE);
    if (self && IsWindow(self))
        DestroyWindow();
}

void CFrameWnd::OnDestroy()
{
    m_pViewActive = nullptr;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        // Losing the main frame ends the application's run.
        app->EndRun();
    }
    CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy()
{
    // Frames live on the heap and go with their window.
    delete this;
}

void CFrameWnd::GetMessageString(UINT nID, std::string& rMessage) const { rMessage = std::string(res::PromptPart(nID)); }

void CFrameWnd::SetMessageText(UINT nID)
{
    std::string text;
    GetMessageString(nID, text);
    SetMessageText(text);
}

void CFrameWnd::SetMessageText(const std::string& text)
{
    auto* bar = dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR));
    if (bar && bar->m_hWnd)
        bar->SetPaneText(0, text);
}

LRESULT CFrameWnd::OnMenuSelect(WPARAM wParam, LPARAM)
{
    // wParam holds the command id in its low word and the item's menu flags in its high word; an
    // id of zero shows nothing.
    const UINT id = LOWORD(DWORD(wParam));
    // Cascades have no prompt of their own.
    if (id && !(HIWORD(DWORD(wParam)) & MF_POPUP))
        SetMessageText(id);
    return 0;
}

LRESULT CFrameWnd::OnContextMenu(WPARAM wParam, LPARAM lParam)
{
    // The keyboard's menu of a frame in which nothing has the focus is its
    // view's: the view is where a frame keeps the focus. One a child passed
    // up is not sent down again.
    if (IsKeyboardMenuPoint(lParam) && reinterpret_cast<HWND>(wParam) == m_hWnd && m_pViewActive &&
        m_pViewActive->m_hWnd)
        return m_pViewActive->SendMessage(WM_CONTEXTMENU, WPARAM(m_pViewActive->m_hWnd), lParam);
    // A menu from the mouse, or one with no view to take it, is left unhandled here.
    return 0;
}

LRESULT CFrameWnd::OnExitMenuLoop(WPARAM, LPARAM)
{
    SetMessageText(kIdleMessageId);
    // A pane that shows what its update handler gives (the viewer's picture
    // information) had the prompts written over it: it gets its text back
    // whether or not a command follows, and whatever that command does.
    DelayUpdateCommandUI();
    return 0;
}

/*
 * Builds the browser's main window (menu bar, toolbar, two-pane status bar and a single
 * CZunMainView) and sends the selected or double-clicked file to the message editor, the viewer,
 * the associated program or the sound player. Which bars are shown is read from the registry in
 * the constructor, and the window's place is restored after LoadFrame. Both are written back in
 * DestroyWindow, while the toolbar saves the sort method itself when it is destroyed. A 300 ms
 * timer copies the view's two status texts into the panes, routed through the hover help. Opening
 * in the editor or the viewer pauses the view's thumbnail loader for the length of the call.
 */
#include "browser/zun_main_frame.h"

#include "browser/file_item.h"
#include "browser/file_item_store.h"
#include "browser/zun_doc_template.h"
#include "browser/zun_func_pane.h"
#include "browser/zun_main_view.h"
#include "ui/app_templates.h"
#include "ui/ui_services.h"
#include "util/reg_settings.h"
#include "util/shell_util.h"
#include "util/string_util.h"
#include "platform/framework/message_box.h"
#include "platform/framework/win_app.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <sys/stat.h>

IMPLEMENT_DYNCREATE(CZunMainFrame, CZunFrameWnd)

BEGIN_MESSAGE_MAP(CZunMainFrame, CZunFrameWnd)
ON_COMMAND(ID_VIEW_TOOLBARS, &CZunMainFrame::OnViewToolBar)
ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBARS, &CZunMainFrame::OnUpdateViewToolBar)
ON_COMMAND(ID_VIEW_STATUS_BAR, &CZunMainFrame::OnViewStatusBar)
ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, &CZunMainFrame::OnUpdateViewStatusBar)
ON_COMMAND(ID_STOPWAVE, &CZunMainFrame::OnStopWave)
ON_COMMAND(ID_FUNC_ANOTAION, &CZunMainFrame::OnFuncAnotation)
ON_COMMAND(ID_FUNC_VIEWER, &CZunMainFrame::OnFuncViewer)
ON_COMMAND(ID_FUNC_WHITEBOARD, &CZunMainFrame::OnFuncWhiteboard)
ON_COMMAND(ID_FILEDCLICKED, &CZunMainFrame::OnFileDClicked)
ON_COMMAND(ID_SAVE_AS, &CZunMainFrame::OnSaveAs)
ON_COMMAND(ID_SAVE_AS_REPLACE, &CZunMainFrame::OnSaveAsReplace)
ON_UPDATE_COMMAND_UI(ID_FILEDCLICKED, &CZunMainFrame::OnUpdateAlwaysEnabled)
ON_COMMAND(ID_EDIT_PASTE, &CZunMainFrame::OnEditPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &CZunMainFrame::OnUpdateEditPaste)
ON_COMMAND(ID_UPDATE_HINT_LAST, &CZunMainFrame::OnPostUpdate)
END_MESSAGE_MAP()

namespace {

// Registry value names; kSection and kRegMainFrame together key the window placement that
// RestorePlacement reads and RegSaveWindowRectAt writes.
constexpr const char* kRegShowStatusBar = "ShowStatusBar";
constexpr const char* kRegShowToolBar = "ShowBrowserBar";
constexpr const char* kRegMainFrame = "MainFrame";
constexpr const char* kRegSortMethod = "SortMethod";
constexpr const char* kSection = "Preference";
// The totals pane's least width; it grows with a longer text.
constexpr int kTotalsPaneWidth = 200;

// Paired by index with kToolBarImages, so both arrays must keep the same length (ten) and order;
// the strip is built from the images in this button order.
constexpr UINT kToolBarButtons[] = {ID_NEW_FOLDER, ID_PRINT_SHEETS,  ID_EDIT_CUT,      ID_EDIT_COPY,
                                    ID_EDIT_PASTE, ID_EDIT_DELETE_FILES, ID_EDIT_UNDO, ID_VIEW_THUMBNAILS,
                                    ID_VIEW_ICONS, ID_VIEW_DETAILS};
// Each button's picture in the strip (picture 1 is not used by the bar).
constexpr int kToolBarImages[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The strip of the toolbar's buttons in button order, magenta turned into the face.
QImage ToolBarStrip(COLORREF face)
{
    // The resource strip is 24 px per picture, indexed by picture number and not by button.
    const QImage all = LoadToolBarStrip(IDB_ZUN_TOOLBAR, face);
    // One 24x24 cell per button: 10 buttons give a 240x24 strip. For example, button 1
    // (ID_PRINT_SHEETS) copies picture 2 from source x 48..71 to destination x 24..47.
    QImage strip(24 * int(std::size(kToolBarImages)), 24, QImage::Format_RGB32);
    strip.fill(qRgb(GetRValue(face), GetGValue(face), GetBValue(face)));
    QPainter painter(&strip);
    for (size_t b = 0; b < std::size(kToolBarImages); ++b)
        painter.drawImage(QPoint(int(b) * 24, 0), all, QRect(kToolBarImages[b] * 24, 0, 24, 24));
    return strip;
}

// Any kind of entry counts, a folder too; an empty path answers false without calling stat.
bool Exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

} // namespace

// ---- toolbar ---------------------------------------------------------------

BOOL CZunToolBar::CreateBar(CWnd* pParent)
{
    // A failure here makes OnCreate return -1 and abort the frame's creation.
    if (!CreateFrameBar(pParent, IDW_ZUN_TOOLBAR, kToolBarButtons, int(std::size(kToolBarButtons))))
        return FALSE;
    m_cxLeftBorder += 10;
    // Read once: a bar hidden at start is never shown, and showing it again
    // must not take back the sort chosen since.
    m_nSortMethod = RegReadInt(IDS_REG_PREFERENCE, kRegSortMethod, 0);
    // m_crFace is used for the fill, so the strip's background matches the bar's own face colour.
    return LoadBitmap(ToolBarStrip(m_crFace));
}

void CZunToolBar::OnDestroy()
{
    // Whatever the view last set through SetSortMethod is persisted only here, when the bar's
    // window goes.
    RegWriteInt(IDS_REG_PREFERENCE, kRegSortMethod, m_nSortMethod);
    CToolBarEx::OnDestroy();
}

// ---- frame -----------------------------------------------------------------

CZunMainFrame::CZunMainFrame()
{
    // Read before any window exists, so OnCreate can show or hide the bars at once; a missing
    // value gives 1, shown.
    m_bShowToolBar = RegReadInt(IDS_REG_PREFERENCE, kRegShowToolBar, 1);
    m_bShowStatusBar = RegReadInt(IDS_REG_PREFERENCE, kRegShowStatusBar, 1);
}

CZunMainFrame::~CZunMainFrame() = default;

BOOL CZunMainFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext)
{
    // Must precede the base LoadFrame and OnCreate, which load the menu and accelerators by these
    // IDs.
    RegisterBrowserResources();
    SetSystemIcon(IDI_ZUN_FRAME);
    if (!CZunFrameWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext))
        return FALSE;
    // Only reached once the window exists; a failed load returns before touching the placement.
    RestorePlacement(kSection, kRegMainFrame);
    return TRUE;
}

int CZunMainFrame::OnCreate(LPCREATESTRUCT lpcs)
{
    // Each failing step below also returns -1, so a half-built frame is never kept.
    if (CZunFrameWnd::OnCreate(lpcs) == -1)
        return -1;
    if (!CreateFrameMenuBar(m_wndMenuBar, IDW_ZUN_MENUBAR, IDR_ZUNTYPE, CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM))
        return -1;

    if (!m_wndToolBar.CreateBar(this))
        return -1;
    m_crToolBar = GetSchemeSysColor(15);
    m_wndToolBar.ShowWindow(m_bShowToolBar ? SW_SHOW : SW_HIDE);

    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP, IDW_ZUN_STATUSBAR))
        return -1;
    // Both panes share one ID. Pane 0 starts at kTotalsPaneWidth and is widened by OnTimer, while
    // pane 1 stretches over the rest, so its width 0 is not used.
    const UINT indicators[] = {ID_ZUN_INDICATOR, ID_ZUN_INDICATOR};
    m_wndStatusBar.SetIndicators(indicators, 2);
    m_wndStatusBar.SetPaneInfo(0, ID_ZUN_INDICATOR, SBPS_NORMAL, kTotalsPaneWidth);
    m_wndStatusBar.SetPaneInfo(1, ID_ZUN_INDICATOR, SBPS_STRETCH, 0);
    m_wndStatusBar.SendMessage(SB_SETBKCOLOR, 0, LPARAM(CStatusBarEx::kBackColor));
    m_wndStatusBar.ShowWindow(m_bShowStatusBar ? SW_SHOW : SW_HIDE);

    // The frame writes both panes itself on each tick.
    m_pHoverHelp = std::make_unique<CHoverHelp>(&m_wndStatusBar, -1);
    // m_pView is set in OnCreateClient; while it is null the view gets no hover help.
    if (m_pView)
        m_pView->SetHoverHelp(m_pHoverHelp.get());
    m_accel.Load(this, IDR_ZUN_ACCEL);
    LoadFrameAccelerators(IDR_ZUNTYPE);
    // Drives OnTimer every kStatusMs; OnDestroy kills it before anything else.
    SetTimer(kStatusTimer, kStatusMs);
    RecalcLayout();
    // The hints show from now on, until a menu's prompt stops them.
    SetMessageText(kIdleMessageId);
    return 0;
}

BOOL CZunMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    // Without a view class no client is made and creation fails.
    if (!pContext || !pContext->m_pNewViewClass)
        return FALSE;
    // A view of any other class casts to null, and the frame refuses it.
    m_pView = dynamic_cast<CZunMainView*>(CreateView(pContext, AFX_IDW_PANE_FIRST));
    if (!m_pView)
        return FALSE;
    m_pView->SetFrameParts(&m_wndToolBar, this);
    return TRUE;
}

// The order is the view (only for messages to its own window or its descendants), then the frame's
// accelerators, then the base class; a key the view takes never reaches the accelerators.
BOOL CZunMainFrame::PreTranslateMessage(MSG* pMsg)
{
    // Keys of the view's panes pass the view first (Return, Delete).
    if (m_pView && m_pView->m_hWnd && pMsg->hwnd &&
        (pMsg->hwnd == m_pView->m_hWnd || m_pView->m_hWnd->isAncestorOf(pMsg->hwnd)) && m_pView->PreTranslateMessage(pMsg))
        return TRUE;
    if (m_accel.Translate(pMsg))
        return TRUE;
    return CZunFrameWnd::PreTranslateMessage(pMsg);
}

// bAddToTitle is ignored, so no document name is ever added; the text is only set when it differs,
// which avoids redundant updates.
void CZunMainFrame::OnUpdateFrameTitle(BOOL)
{
    // The browser's caption is the program's name alone: the running copy is
    // found by it.
    if (m_strTitle != GetWindowText())
        SetWindowText(m_strTitle);
}

void CZunMainFrame::OnGetMinMaxInfo(MINMAXINFO* p)
{
    p->ptMinTrackSize.x = 200;
    p->ptMinTrackSize.y = 200;
    CZunFrameWnd::OnGetMinMaxInfo(p);
}

// Other timer IDs fall straight through to the base class.
void CZunMainFrame::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kStatusTimer && m_pHoverHelp) {
        // Both texts are empty when there is no view, which clears the panes.
        const std::string text0 = m_pView ? m_pView->GetStatusText(0) : std::string();
        const std::string text1 = m_pView ? m_pView->GetStatusText(1) : std::string();
        m_pHoverHelp->Update();
        // The hint of what is under the mouse stands in for the first text;
        // while a menu is open its entry's prompt stays there instead.
        if (m_wndStatusBar.m_hWnd) {
            // When PaneText answers false, pane 0 is left as it is. Pane 1 below is updated either
            // way.
            if (std::string shown; m_pHoverHelp->PaneText(text0, shown)) {
                if (m_wndStatusBar.GetPaneText(0) != shown) {
                    // The pane grows to show its whole text (totals or hint) in the desktop's font.
                    const int width =
                        QFontMetrics(m_wndStatusBar.GetFont()).horizontalAdvance(QString::fromStdString(shown));
                    // The 12 px covers the pane's margins. A text measuring 250 px gives max(200,
                    // 262) = 262, while a 100 px text keeps 200. The resize only happens when the
                    // text changed.
                    m_wndStatusBar.SetPaneInfo(0, ID_ZUN_INDICATOR, SBPS_NORMAL, std::max(kTotalsPaneWidth, width + 12));
                    m_wndStatusBar.SetPaneText(0, shown);
                }
            }
            if (m_wndStatusBar.GetPaneText(1) != text1)
                m_wndStatusBar.SetPaneText(1, text1);
        }
    }
    CZunFrameWnd::OnTimer(nIDEvent);
}

void CZunMainFrame::SelectStartFolder()
{
    if (m_pView)
        m_pView->SelectStartFolder();
}

BOOL CZunMainFrame::PrepareToClose()
{
    // The sound is stopped and its file closed before the view saves; the result is always TRUE,
    // so a close is never refused here.
    m_wave.Stop();
    m_wave.Close();
    if (m_pView)
        m_pView->SaveSettings();
    return TRUE;
}

void CZunMainFrame::SaveFrameSettings()
{
    // Without a window there is nothing to read, and nothing is written.
    if (!m_hWnd)
        return;
    // The status bar's value comes from its real visibility, the toolbar's from m_bShowToolBar.
    RegWriteInt(IDS_REG_PREFERENCE, kRegShowStatusBar, m_wndStatusBar.m_hWnd && m_wndStatusBar.IsWindowVisible());
    RegWriteInt(IDS_REG_PREFERENCE, kRegShowToolBar, m_bShowToolBar);
    RegSaveWindowRectAt(m_hWnd, kSection, kRegMainFrame);
}

BOOL CZunMainFrame::DestroyWindow()
{
    // Saved before the base call, while m_hWnd and the bars still exist for the rectangle and
    // visibility to be read.
    SaveFrameSettings();
    return CZunFrameWnd::DestroyWindow();
}

void CZunMainFrame::OnDestroy()
{
    // Killed first, so no tick reaches the status bar during teardown.
    KillTimer(kStatusTimer);
    m_wave.Stop();
    m_wave.Close();
    // Only a template of the browser's own class is told that this frame is gone.
    if (CDocument* doc = GetActiveDocument())
        if (auto* t = dynamic_cast<CZunDocTemplate*>(doc->GetDocTemplate()))
            t->FrameDestroyed(this);
    CZunFrameWnd::OnDestroy();
}

void CZunMainFrame::OnViewToolBar()
{
    // The flag, not the window state, is what SaveFrameSettings stores for the toolbar.
    m_bShowToolBar = !m_bShowToolBar;
    ShowBar(m_wndToolBar, m_bShowToolBar);
}

void CZunMainFrame::OnUpdateViewToolBar(CCmdUI* pCmdUI)
{
    // The command is enabled only while the browser view is the active view.
    pCmdUI->Enable(m_pView && GetActiveView() == m_pView);
    pCmdUI->SetCheck(m_bShowToolBar ? 1 : 0);
}

void CZunMainFrame::OnViewStatusBar()
{
    m_bShowStatusBar = !m_bShowStatusBar;
    ShowBar(m_wndStatusBar, m_bShowStatusBar);
}

void CZunMainFrame::OnUpdateViewStatusBar(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bShowStatusBar ? 1 : 0); }

void CZunMainFrame::OnUpdateAlwaysEnabled(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }

void CZunMainFrame::OnPostUpdate()
{
    // Posted rather than sent, so the refresh runs after the current command returns; it is
    // skipped while the frame is disabled.
    if (m_pView && GetActiveView() == m_pView && IsWindowEnabled())
        PostMessage(WM_COMMAND, ID_VIEW_UPDATE, 0);
}

void CZunMainFrame::OnStopWave() { m_wave.Stop(); }

// ---- function commands -----------------------------------------------------

BOOL CZunMainFrame::CheckFileExists(const std::string& path)
{
    if (Exists(path))
        return TRUE;
    // A path the file system could not even take says so, not that it is missing.
    if (path.size() < PATH_MAX)
        AfxMessageBox(FormatWithStrings(res::String(IDS_FILE_NOT_FOUND), {path}));
    else
        AfxMessageBox(IDS_NAME_TOO_LONG);
    return FALSE;
}

BOOL CZunMainFrame::OpenInEditor(const std::string& path, BOOL bAdd)
{
    IZunAppServices* app = GetZunAppServices();
    // No app services or a missing file answers FALSE before the loader is paused.
    if (!app || !CheckFileExists(path))
        return FALSE;
    CThumbnailLoader* loader = m_pView ? &m_pView->Loader() : nullptr;
    if (loader)
        loader->Pause();
    // Resume below runs whatever this returns; a null editor counts as not opened.
    const BOOL opened = app->OpenInMessageEditor(path, bAdd, 0) != nullptr;
    if (loader)
        loader->Resume();
    return opened;
}

BOOL CZunMainFrame::ViewComment()
{
    if (!m_pView)
        return FALSE;
    // Message files win, and pictures are asked for only when none are selected.
    std::vector<std::string> paths = m_pView->SelectedMessagePaths();
    if (paths.empty())
        paths = m_pView->SelectedPicturePaths(TRUE);
    // One or two paths only; none or three or more open nothing.
    if (paths.empty() || paths.size() > 2)
        return FALSE;
    if (!OpenInEditor(paths[0], FALSE))
        return FALSE;
    // The second path is added to the first's editor only if it exists; its result is ignored, and
    // TRUE is answered once the first opened.
    if (paths.size() == 2 && Exists(paths[1]))
        OpenInEditor(paths[1], TRUE);
    return TRUE;
}

void CZunMainFrame::OpenInViewerChecked(const std::string& path)
{
    if (!CheckFileExists(path))
        return;
    // m_strOpening is non-empty only during the OpenInViewer call below, so this catches a request
    // for the same path made while that call is still running.
    if (path == m_strOpening) {
        AfxMessageBox(IDS_ALREADY_IN_VIEWER);
        return;
    }
    IZunAppServices* app = GetZunAppServices();
    if (!app)
        return;
    CThumbnailLoader* loader = m_pView ? &m_pView->Loader() : nullptr;
    if (loader)
        loader->Pause();
    m_strOpening = path;
    app->OpenInViewer(path);
    m_strOpening.clear();
    if (loader)
        loader->Resume();
}

void CZunMainFrame::OpenMovie(const std::string& path)
{
    if (!CheckFileExists(path))
        return;
    // The callback's argument is unused; it only reports that no player was found.
    OpenWithAssociatedProgram(path, [](bool) { AfxMessageBox(IDS_NO_MOVIE_PLAYER); });
}

void CZunMainFrame::PlaySoundFile(const std::string& path)
{
    if (!CheckFileExists(path))
        return;
    // Any sound already playing is stopped first; a file that fails to load plays nothing and
    // reports nothing.
    m_wave.Stop();
    if (m_wave.LoadFile(path.c_str()))
        m_wave.PlayForUser(&CWave::SharedPlayer(), nullptr);
}

// Pictures come first, then movies, then sounds, each by its first path only. TRUE means something
// was selected, even when opening it fails.
BOOL CZunMainFrame::ViewImage()
{
    if (!m_pView)
        return FALSE;
    const std::vector<std::string> pictures = m_pView->SelectedPicturePaths(FALSE);
    if (!pictures.empty()) {
        OpenInViewerChecked(pictures[0]);
        return TRUE;
    }
    const std::vector<std::string> movies = m_pView->SelectedMoviePaths();
    if (!movies.empty()) {
        OpenMovie(movies[0]);
        return TRUE;
    }
    const std::vector<std::string> sounds = m_pView->SelectedSoundPaths();
    if (!sounds.empty()) {
        PlaySoundFile(sounds[0]);
        return TRUE;
    }
    return FALSE;
}

void CZunMainFrame::CheckWhiteboard(const std::string& path)
{
    if (!CheckFileExists(path))
        return;
    if (path == m_strOpening)
        AfxMessageBox(IDS_ALREADY_IN_VIEWER);
}

void CZunMainFrame::OnFuncAnotation() { ViewComment(); }

void CZunMainFrame::OnFuncViewer() { ViewImage(); }

void CZunMainFrame::OnFuncWhiteboard()
{
    if (!m_pView)
        return;
    const std::vector<std::string> pictures = m_pView->SelectedPicturePaths(FALSE);
    if (!pictures.empty())
        CheckWhiteboard(pictures[0]);
}

// The item's fields are copied under the lock so that the editor, viewer or player runs without
// holding it.
void CZunMainFrame::OnFileDClicked()
{
    std::string path, linked;
    BOOL message = FALSE, whiteboard = FALSE, movie = FALSE, sound = FALSE;
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        CFileItem* item = GetFileItem(-1);
        // The shared empty item counts as no item.
        if (!item || item == GetSharedEmptyItem())
            return;
        path = item->GetPath();
        linked = item->GetSecondName();
        message = item->IsMessageFile();
        whiteboard = item->HasMakerFlag8();
        movie = item->IsMovie();
        sound = item->IsWav();
    }
    // A second name wins over every flag: a movie that has one opens that linked file in the
    // editor. Anything unflagged also goes to the editor.
    if (!linked.empty())
        OpenInEditor(linked, FALSE);
    else if (message)
        OpenInEditor(path, FALSE);
    else if (whiteboard)
        CheckWhiteboard(path);
    else if (movie)
        OpenMovie(path);
    else if (sound)
        PlaySoundFile(path);
    else
        OpenInEditor(path, FALSE);
}

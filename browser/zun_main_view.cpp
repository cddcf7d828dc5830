/*
 * Shows a folder's files as a thumbnail gallery (or a list in its place) beside a folder tree and
 * a function pane, and keeps them, the status bar and the function buttons in step with the shared
 * file item store. A folder change reloads the store under its recursive lock, refills the
 * gallery's items and captions, and sets the virtual list's count. The background loader then
 * makes thumbnails, and its callback posts ID_REFRESHTHUMBNAIL so that OnRefreshThumbnail redraws
 * the finished items on the view's thread. Painting fetches bitmaps through the static Thumbnail
 * callback, which keeps a per-index cache in m_shown; every change to item indexes or pictures has
 * to clear it or erase from it. Status texts are counted only when a status request finds
 * m_bTotalsStale set, and the selection is sorted into kinds that decide which function buttons
 * apply.
 */
#include "browser/zun_main_view.h"

#include "browser/file_item.h"
#include "browser/file_item_store.h"
#include "browser/folder_scan.h"
#include "browser/message_mark.h"
#include "browser/thumbnail_cache.h"
#include "browser/zun_main_frame.h"
#include "message/comment_search_dlog.h"
#include "ui/hover_help.h"
#include "ui/text_draw.h"
#include "ui/ui_services.h"
#include "util/path_util.h"
#include "util/reg_settings.h"
#include "util/string_util.h"
#include "imaging/dib_bitmap.h"
#include "platform/framework/wait_cursor.h"
#include "platform/framework/win_app.h"
#include "platform/gdi/dc.h"
#include "platform/shell.h"
#include "platform/shell_namespace.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"

#include <QApplication>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

// The view can be created by the framework from its class. The map routes menu commands, update
// handlers and the gallery's notifications to this view; the sort commands share one handler for
// method and one for direction, and most enable states go through OnUpdateCommand.
IMPLEMENT_DYNCREATE(CZunMainView, CView)

BEGIN_MESSAGE_MAP(CZunMainView, CView)
ON_COMMAND(ID_REFRESHTHUMBNAIL, &CZunMainView::OnRefreshThumbnail)
ON_COMMAND(ID_FILEMOVED, &CZunMainView::OnFileMoved)
ON_COMMAND(ID_VIEW_THUMBNAILS, &CZunMainView::OnViewThumbnails)
ON_COMMAND(ID_VIEW_ICONS, &CZunMainView::OnViewIcons)
ON_COMMAND(ID_VIEW_DETAILS, &CZunMainView::OnViewDetails)
ON_UPDATE_COMMAND_UI(ID_VIEW_THUMBNAILS, &CZunMainView::OnUpdateViewMode)
ON_UPDATE_COMMAND_UI(ID_VIEW_ICONS, &CZunMainView::OnUpdateViewMode)
ON_UPDATE_COMMAND_UI(ID_VIEW_DETAILS, &CZunMainView::OnUpdateViewMode)
ON_COMMAND(ID_RELOADINDEX, &CZunMainView::OnReloadIndex)
ON_COMMAND(ID_PLAY_SOUND, &CZunMainView::OnPlaySound)
ON_NOTIFY(GCN_ICONCLICK, IDC_BROWSER_GALLERY, &CZunMainView::OnGalleryIconClick)
// The list answers with the pane's id while it is shown in the gallery's place.
ON_NOTIFY(LVN_GETDISPINFO, IDC_BROWSER_GALLERY, &CZunMainView::OnListGetDispInfo)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_BROWSER_GALLERY, &CZunMainView::OnListItemChanged)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_BROWSER_GALLERY, &CZunMainView::OnListColumnClick)
ON_NOTIFY(LVN_BEGINLABELEDIT, IDC_BROWSER_GALLERY, &CZunMainView::OnListBeginLabelEdit)
ON_NOTIFY(LVN_ENDLABELEDIT, IDC_BROWSER_GALLERY, &CZunMainView::OnListEndLabelEdit)
ON_NOTIFY(NM_DBLCLK, IDC_BROWSER_GALLERY, &CZunMainView::OnListDblClk)
ON_NOTIFY(LVN_BEGINDRAG, IDC_BROWSER_GALLERY, &CZunMainView::OnGalleryBeginDrag)
ON_COMMAND_RANGE(ID_THUMB_CUSTOM, ID_THUMB_SMALL, &CZunMainView::OnThumbSize)
ON_UPDATE_COMMAND_UI_RANGE(ID_THUMB_CUSTOM, ID_THUMB_SMALL, &CZunMainView::OnUpdateThumbSize)
ON_COMMAND(ID_VIEW_IMAGEINFO, &CZunMainView::OnViewImageInfo)
ON_UPDATE_COMMAND_UI(ID_VIEW_IMAGEINFO, &CZunMainView::OnUpdateViewImageInfo)
ON_NOTIFY(GCN_SELCHANGED, IDC_BROWSER_GALLERY, &CZunMainView::OnGallerySelChanged)
ON_NOTIFY(GCN_DBLCLK, IDC_BROWSER_GALLERY, &CZunMainView::OnGalleryDblClk)
ON_NOTIFY(GCN_SCROLLED, IDC_BROWSER_GALLERY, &CZunMainView::OnGalleryScrolled)
ON_NOTIFY(GCN_BEGINDRAG, IDC_BROWSER_GALLERY, &CZunMainView::OnGalleryBeginDrag)
ON_NOTIFY(GCN_LABELEDITED, IDC_BROWSER_GALLERY, &CZunMainView::OnGalleryLabelEdited)
ON_NOTIFY(GCN_ENDLABELEDIT, IDC_BROWSER_GALLERY, &CZunMainView::OnGalleryEndLabelEdit)
ON_COMMAND(ID_EDIT_RENAME_FILE, &CZunMainView::OnEditRename)
ON_COMMAND(ID_RENAME_ALL, &CZunMainView::OnRenameAll)
ON_COMMAND(ID_RESIZE_ALL, &CZunMainView::OnResizeAll)
ON_COMMAND(ID_MOVE_TO_FOLDER, &CZunMainView::OnMoveToFolder)
ON_COMMAND(ID_COPY_TO_FOLDER, &CZunMainView::OnCopyToFolder)
ON_COMMAND(ID_SORT_NAME, &CZunMainView::OnSortMethod)
ON_COMMAND(ID_SORT_EXTENSION, &CZunMainView::OnSortMethod)
ON_COMMAND(ID_SORT_DATE, &CZunMainView::OnSortMethod)
ON_COMMAND(ID_SORT_ATTRIBUTES, &CZunMainView::OnSortMethod)
ON_COMMAND(ID_SORT_LIST_ORDER, &CZunMainView::OnSortMethod)
ON_COMMAND(ID_SORT_ASCENDING, &CZunMainView::OnSortDirection)
ON_COMMAND(ID_SORT_DESCENDING, &CZunMainView::OnSortDirection)
ON_COMMAND(ID_SORT_TOGGLE, &CZunMainView::OnSortDirection)
ON_UPDATE_COMMAND_UI(ID_SORT_NAME, &CZunMainView::OnUpdateSort)
ON_UPDATE_COMMAND_UI(ID_SORT_EXTENSION, &CZunMainView::OnUpdateSort)
ON_UPDATE_COMMAND_UI(ID_SORT_DATE, &CZunMainView::OnUpdateSort)
ON_UPDATE_COMMAND_UI(ID_SORT_ATTRIBUTES, &CZunMainView::OnUpdateSort)
ON_UPDATE_COMMAND_UI(ID_SORT_LIST_ORDER, &CZunMainView::OnUpdateSort)
ON_UPDATE_COMMAND_UI(ID_SORT_ASCENDING, &CZunMainView::OnUpdateSort)
ON_UPDATE_COMMAND_UI(ID_SORT_DESCENDING, &CZunMainView::OnUpdateSort)
ON_UPDATE_COMMAND_UI(ID_SORT_TOGGLE, &CZunMainView::OnUpdateSort)
ON_COMMAND(ID_EDIT_UNDO, &CZunMainView::OnEditUndo)
ON_COMMAND(ID_EDIT_CUT, &CZunMainView::OnEditCut)
ON_COMMAND(ID_EDIT_COPY, &CZunMainView::OnEditCopy)
ON_COMMAND(ID_EDIT_PASTE, &CZunMainView::OnEditPaste)
ON_COMMAND(ID_EDIT_SELECT_ALL, &CZunMainView::OnEditSelectAll)
ON_COMMAND(ID_EDIT_DELETE_FILES, &CZunMainView::OnEditDelete)
ON_COMMAND(ID_NEW_FOLDER, &CZunMainView::OnNewFolder)
ON_COMMAND(ID_COPY_TO_CLIPBOARD, &CZunMainView::OnCopyToClipboard)
ON_COMMAND(ID_VIEW_UPDATE, &CZunMainView::OnViewUpdate)
ON_COMMAND(ID_DATA_VALIDATION, &CZunMainView::OnDataValidation)
ON_COMMAND(ID_FUNC_VALIDATION, &CZunMainView::OnDataValidation)
ON_COMMAND(ID_CLEAR_VALIDATION, &CZunMainView::OnClearValidation)
ON_COMMAND(ID_PRINT_SHEETS, &CZunMainView::OnPrintSheets)
ON_COMMAND(ID_EXPORT_CSV, &CZunMainView::OnExportInfoCsv)
ON_COMMAND(ID_EDIT_USER_COMMENT, &CZunMainView::OnEditUserComment)
ON_COMMAND(ID_CAMERA_COPIES, &CZunMainView::OnSaveCameraCopies)
ON_COMMAND(ID_PRINT_DIRECT, &CZunMainView::OnPrintDirect)
ON_COMMAND(ID_DIRECTORYRENAMED, &CZunMainView::OnDirectoryRenamed)
ON_MESSAGE(WM_CONTEXTMENU, &CZunMainView::OnContextMenu)
ON_UPDATE_COMMAND_UI(ID_NEW_FOLDER, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_DELETE_FILES, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_RENAME_FILE, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_MOVE_TO_FOLDER, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_COPY_TO_FOLDER, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EXPORT_CSV, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_USER_COMMENT, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EXPORT_UNUSED, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_RENAME_ALL, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_RESIZE_ALL, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_PLAY_SOUND, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_COPY_TO_CLIPBOARD, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_CAMERA_COPIES, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_SAVE_AS, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_SAVE_AS_REPLACE, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_DATA_VALIDATION, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_CLEAR_VALIDATION, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_FUNC_ANOTAION, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_FUNC_WHITEBOARD, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_FUNC_VIEWER, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_PRINT_SHEETS, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_SELECT_ALL, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_VIEW_UPDATE, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_FILEMOVED, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_DIRECTORYRENAMED, &CZunMainView::OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_COMMENT_SEARCH, &CZunMainView::OnUpdateCommand)
ON_COMMAND(ID_COMMENT_SEARCH, &CZunMainView::OnCommentSearch)
ON_COMMAND(ID_OPENSEARCHRESULT, &CZunMainView::OnOpenSearchResult)
END_MESSAGE_MAP()

namespace {

// Settings of the view (section "Preference").
constexpr const char* kRegViewMode = "ZunMainView";
// Holds m_nThumbSize, which SetThumbnailSize only sets to 1 through 4 (large, medium, small,
// custom); it is read back with 2 as the default.
constexpr const char* kRegThumbSize = "ThumbSize";
// Read with a default of 1, so info captions are on until OnViewImageInfo turns them off.
constexpr const char* kRegShowInfo = "ShowBrowserInfo";
// Nonzero means descending; the same flag is passed to the folder scan dialog in ReloadFolder.
constexpr const char* kRegSortOrder = "BrowserSortOrder";
// The two pane extents are saved only when positive and are read back limited to 1 through
// kMaxPaneExtent.
constexpr const char* kRegTreeWidth = "DirTreeWidth";
constexpr const char* kRegTreeHeight = "DirTreeHeight";
// Larger than any screen: a stored pane size past it is not one of ours.
constexpr int kMaxPaneExtent = 32767;

// Cells of the three fixed thumbnail sizes (info off; info adds 26 rows).
struct ThumbSize {
    // The size of a whole cell in pixels, before the info rows are added.
    int width, height;
};
// Indexed by size - 1, so size 2 is 140x160, which becomes 140x186 with info on.
constexpr ThumbSize kSizes[] = {{180, 200}, {140, 160}, {100, 120}};
// Added both to the cell height and to the minimum bottom inset in SetThumbnailSize.
constexpr int kInfoExtra = 26;
// Rows kept below the picture for the custom size's caption, each one text line plus a pixel.
constexpr int kCustomCaptionLines = 6;

// The number of cells on screen, the unit in which ForgetHidden sizes its cache.
int ShownCellCount(const CGalleryModel& m) { return m.GetColumns() * m.GetVisibleRows(); }

// A text of the string table with one %d.
std::string FormatCount(UINT id, int n)
{
    // The format must take exactly one int; a result longer than 255 characters is cut to fit buf.
    const std::string format = LoadResString(id);
    char buf[256];
    std::snprintf(buf, sizeof buf, format.c_str(), n);
    return buf;
}

std::string ThumbnailFont() { return LoadResString(IDS_LIST_FONT_FACE); }

} // namespace

// The loader is handed only this callback. It posts rather than sends, and it posts nothing while
// m_hWnd is null.
CZunMainView::CZunMainView()
    : m_loader([this] {
          // The loader's one call: the view redraws on its own thread.
          if (m_hWnd)
              PostMessage(WM_COMMAND, ID_REFRESHTHUMBNAIL, 0);
      })
{
    // With nothing stored, the order is ascending and info captions are shown.
    m_bSortDescending = RegReadInt(IDS_REG_PREFERENCE, kRegSortOrder, 0) != 0;
    m_bShowInfo = RegReadInt(IDS_REG_PREFERENCE, kRegShowInfo, 1) != 0;
}

CZunMainView::~CZunMainView() { m_loader.Stop(); }

// ---- building the panes

void CZunMainView::OnInitialUpdate()
{
    CView::OnInitialUpdate();
    CRect client;
    GetClientRect(&client);
    // One row and two columns: cell (0,0) holds the nested splitter and cell (0,1) holds the
    // gallery.
    m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, IDC_BROWSER_SPLITTER);
    // The left column: the folder tree over the function pane.
    m_wndSplitter2.CreateStatic(&m_wndSplitter, 2, 1, WS_CHILD | WS_VISIBLE, UINT(m_wndSplitter.IdFromRowCol(0, 0)));
    // Each pane takes its cell's id from IdFromRowCol, which is how a static splitter finds the
    // window to lay out there; the 100x100 rectangle lasts only until the first RecalcLayout.
    m_treePane.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &m_wndSplitter2,
                      UINT(m_wndSplitter2.IdFromRowCol(0, 0)));
    m_pTreePane = &m_treePane;
    m_funcPane.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &m_wndSplitter2,
                      UINT(m_wndSplitter2.IdFromRowCol(1, 0)));
    m_pFuncPane = &m_funcPane;
    // Thumbnail is static and finds this view through the value passed to SetUserValue below, so
    // both have to be set before the gallery paints items.
    m_gallery.SetThumbnailCallback(&CZunMainView::Thumbnail);
    m_gallery.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &m_wndSplitter,
                     UINT(m_wndSplitter.IdFromRowCol(0, 1)));
    m_pGallery = &m_gallery;
    // CreateList makes the list that stands in the gallery's place. It must exist before the hover
    // hints below, which include m_pList.
    CreateList();
    // The splitter fills the client area before the column and row sizes are applied, so the
    // layout works on the real size.
    m_wndSplitter.MoveWindow(client, FALSE);
    // Only a width and height the panes were saved with (never 0 or less):
    // anything else would hide the folder tree.
    const int treeWidth = RegReadIntInRange(IDS_REG_PREFERENCE, kRegTreeWidth, 200, 1, kMaxPaneExtent);
    // With no stored height, the tree gets two thirds of the view: a client 600 pixels high gives
    // 400, and the function pane gets the rest.
    const int treeHeight =
        RegReadIntInRange(IDS_REG_PREFERENCE, kRegTreeHeight, client.Height() * 2 / 3, 1, kMaxPaneExtent);
    // Both splitters get the same width, so the nested column matches the outer left column.
    m_wndSplitter.SetColumnInfo(0, treeWidth, 0);
    m_wndSplitter2.SetColumnInfo(0, treeWidth, 0);
    m_wndSplitter2.SetRowInfo(0, treeHeight, 0);
    for (CSplitter* s : {&m_wndSplitter, &m_wndSplitter2})
        s->SetBarColors(GetSchemeSysColor(15), GetSchemeSysColor(4), SchemeColorTeal);
    // The outer splitter goes first, so the nested one lays out inside the width it has just been
    // given.
    m_wndSplitter.RecalcLayout();
    m_wndSplitter2.RecalcLayout();
    // m_pMainFrame comes from SetFrameParts, which has to run before this for the pane to get a
    // frame.
    m_funcPane.Init(m_pMainFrame, GetClipboardFormats().pathList);
    // The panes give no hover hint: each one's hint is its window text, a blank.
    if (m_pHoverHelp)
        for (CWnd* pane : {static_cast<CWnd*>(m_pGallery), static_cast<CWnd*>(m_pList), static_cast<CWnd*>(m_pFuncPane)})
            if (pane && pane->m_hWnd) {
                m_pHoverHelp->AddWindowTextId(UINT(pane->GetDlgCtrlID()));
                pane->SetWindowText(LoadResString(IDS_BLANK_HINT));
            }
    // Files dropped or pasted on the tree come as the program's path list.
    m_treePane.SetAcceptedFormat(GetClipboardFormats().pathList);

    CGalleryCtrl& g = m_gallery;
    g.SetBkColor(GetSchemeSysColor(12));
    g.SetColours(SchemeColorCream, SchemeColorPaleGreen, CLR_INVALID, RGB(0, 0, 0), CLR_INVALID);
    g.SetCaptionFont(90, ThumbnailFont());
    g.SetOwner(this);
    // Thumbnail casts this LPARAM back to the view.
    g.SetUserValue(reinterpret_cast<LPARAM>(this));
    g.SetTextFormat(DT_END_ELLIPSIS);
    // The caption lives in the bottom inset.
    g.SetCaptionPlacement(kCaptionBottom, FALSE);
    g.Model().SetMultipleSelection(TRUE);
    g.Model().SetRubberBand(TRUE);
    g.Model().SetReselectOnClick(FALSE);
    g.Model().SetKeyboard(TRUE);
    g.SetLabelEditing(TRUE, 260, TRUE);
    g.SetImageSizeCallback(&CZunMainView::ImageSize);
    // One caption line until the SetThumbnailSize call at the end sets the count for the chosen
    // size.
    g.SetCaptionLines(1);

    // The mode is reset before the stored one (default 1, the thumbnail gallery) is applied. The
    // size is then applied with force TRUE, so the cell layout is set even when m_nThumbSize
    // already holds that size.
    m_nViewMode = 0;
    SetViewMode(RegReadInt(IDS_REG_PREFERENCE, kRegViewMode, 1));
    SetThumbnailSize(RegReadInt(IDS_REG_PREFERENCE, kRegThumbSize, 2), TRUE);
}

void CZunMainView::OnSize(UINT nType, int cx, int cy)
{
    CView::OnSize(nType, cx, cy);
    // OnSize can arrive before OnInitialUpdate has made the splitter; afterwards the splitter
    // always covers the whole client area.
    if (m_wndSplitter.m_hWnd)
        m_wndSplitter.MoveWindow(0, 0, cx, cy);
}

void CZunMainView::OnUpdate(CView*, LPARAM lHint, CObject*)
{
    // Only a directory change reloads, and it does so with the scan dialog; any other hint is
    // ignored.
    if (lHint == kHintDirectoryChanged)
        ReloadFolder(FALSE);
}

// ---- the folder

void CZunMainView::ReloadFolder(BOOL quiet)
{
    // Sound from the old folder stops first; SendMessage returns only after the main window has
    // handled the command.
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(WM_COMMAND, ID_STOPWAVE, 0);
    // The lock is recursive because RebuildList takes it again on this thread; it is held through
    // the whole scan, dialog included.
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    SetAllSelected(FALSE);
    const std::string folder = m_pTreePane ? m_pTreePane->GetCurrentFolder() : std::string();
    // The folder is saved before scanning, so SelectStartFolder returns to it next time even when
    // the scan fails.
    RegWriteStringById(IDS_REG_PREFERENCE, IDS_REG_SCANFOLDER, folder);
    // While this is set, OnRefreshThumbnail drops its calls and GetStatusText reports counting
    // instead of totals.
    m_bReloading = TRUE;
    // Nothing may paint or load the items the scan is about to replace: the
    // gallery and the loader let go of them first.
    m_loader.Clear();
    m_shown.clear();
    if (m_pGallery)
        m_pGallery->DeleteAllItems(TRUE);
    // A quiet reload scans without the dialog. Both paths leave a system error code in
    // m_nFolderError, where 0 means the folder was read.
    if (quiet) {
        m_nFolderError = ScanFolderSoundFiles(folder);
    } else {
        CFolderScanDlog dlg(AfxGetMainWnd(), folder, GetSortMethod(),
                            m_bSortDescending);
        dlg.DoModal();
        m_nFolderError = dlg.GetListError();
    }
    // From here on GetStatusText counts items; m_strFolderShown also names the folder in the
    // unreadable-folder text.
    m_strFolderShown = folder;
    m_bFolderShown = TRUE;
    // A quiet rebuild keeps the list's scroll position, and the selection cleared above stays
    // empty; a normal rebuild selects the first item.
    RebuildList(quiet);
    UpdateTotals();
    m_bReloading = FALSE;
    // The totals at once: "Counting files..." stays no longer than the count.
    if (auto* frame = dynamic_cast<CZunMainFrame*>(m_pMainFrame); frame && frame->m_hWnd)
        frame->SendMessage(WM_TIMER, CZunMainFrame::kStatusTimer, 0);
    // Posted, not sent, so the main window handles it after this reload has returned and released
    // the lock.
    if (CWnd* main = AfxGetMainWnd())
        main->PostMessage(WM_COMMAND, ID_AFTER_RELOAD, 0);
}

void CZunMainView::RebuildList(BOOL quiet)
{
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    // The gallery is filled first, so the list pictures and the selection below refer to items
    // that exist.
    FillGallery();
    // Cached icons are dropped only when m_bOwnIcons is set.
    if (m_bOwnIcons)
        m_mapIcons.clear();
    if (m_bListThumbnails && m_pList && m_pList->m_hWnd) {
        MakeListPictures();
        AttachListImages();
    }
    // The list is virtual and holds only a count, so it asks for each row's text.
    // LVSICF_NOINVALIDATEALL repaints only affected rows in view, and a quiet rebuild adds
    // LVSICF_NOSCROLL to keep the scroll position.
    if (m_pList && m_pList->m_hWnd)
        m_pList->SetItemCountEx(GetFileItemCount(), DWORD(LVSICF_NOINVALIDATEALL) | (quiet ? DWORD(LVSICF_NOSCROLL) : 0u));
    if (!quiet)
        SelectItem(0, FALSE);
    else
        SyncListSelection();
}

void CZunMainView::FillGallery()
{
    // Before the gallery window exists, the items and m_shown stay as they are.
    if (!m_pGallery || !m_pGallery->m_hWnd)
        return;
    // m_shown is keyed by index, so it has to go with the old items.
    m_shown.clear();
    m_pGallery->DeleteAllItems(FALSE);
    const int count = GetFileItemCount();
    for (int i = 0; i < count; ++i) {
        // Gallery item i carries store item i's file name and caption, so the indexes of gallery
        // and store match one to one.
        m_pGallery->AddItem(GetItemFileName(i), FALSE);
        RefreshCaption(i);
    }
    // The loader refills from the store only once the gallery matches it.
    m_loader.FillFromStore();
    m_pGallery->RecalcLayout(TRUE);
}

void CZunMainView::CountTotals()
{
    // Cleared at the start, so GetStatusText counts again only after something marks the totals
    // stale anew.
    m_bTotalsStale = FALSE;
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    uint64_t total = 0, selected = 0;
    int remembered = -1;
    const int count = GetFileItemCount();
    for (int i = 0; i < count; ++i) {
        // An item that cannot be stat-ed, or is not a regular file, adds nothing to either sum and
        // is never remembered, yet it still counts in the file total below.
        struct stat st {};
        if (::stat(GetFileItem(i)->GetPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        total += uint64_t(st.st_size);
        if (m_pGallery && m_pGallery->IsSelected(i)) {
            selected += uint64_t(st.st_size);
            // The last selected regular file, which is that item when only one is selected.
            remembered = i;
        }
    }
    // An empty gallery says why when its folder could not be read.
    if (m_nFolderError != 0)
        m_strStatus0 = FormatWithStrings(LoadResString(IDS_FOLDER_UNREADABLE),
                                         {m_strFolderShown, std::system_category().message(m_nFolderError)});
    else
        m_strStatus0 = FormatCount(IDS_TOTAL_FILES, count) + FormatSizeSuffix(total);
    // n counts every selected item, whether it is a regular file or not.
    const int n = m_pGallery ? m_pGallery->GetSelectedCount() : 0;
    if (n == 0) {
        m_strStatus1.clear();
    } else if (n == 1) {
        // A single selection shows its caption with info on one line. If that item is not a
        // regular file, remembered stays -1 and the text is empty.
        m_strStatus1 = remembered >= 0 ? GetFileItem(remembered)->FormatCaption(remembered, TRUE) : std::string();
        std::replace(m_strStatus1.begin(), m_strStatus1.end(), '\n', ' ');
    } else {
        // Three selected files of 1, 2 and 3 MB give the selected-files text for 3, followed by
        // the size suffix for 6 MB.
        m_strStatus1 = FormatCount(IDS_SELECTED_FILES, n) + FormatSizeSuffix(selected);
    }
}

std::string CZunMainView::GetStatusText(int index)
{
    // Not while the folder scan's worker replaces the items: the reload
    // counts them after. Till then no number is told, neither 0 nor the
    // folder's before.
    if (m_bReloading)
        return index == 0 ? std::string(LoadResString(IDS_COUNTING_FILES)) : std::string();
    // Before a folder is shown there is nothing to count, nor to tell.
    if (!m_bFolderShown)
        return {};
    // Counting waits for the first status request after the totals go stale, so a burst of changes
    // costs one pass of stat calls.
    if (m_bTotalsStale)
        CountTotals();
    // Only panes 0 and 1 have text; any other index gets an empty string.
    return index == 0 ? m_strStatus0 : index == 1 ? m_strStatus1 : std::string();
}

void CZunMainView::SelectStartFolder()
{
    if (m_pTreePane) {
        std::string remembered;
        RegReadStringById(remembered, IDS_REG_PREFERENCE, IDS_REG_SCANFOLDER);
        const ShellPlaces& places = CShellNamespace::Instance().Places();
        // The folder shown last, else the desktop folder, else home; one that
        // is gone gives way to the nearest folder above it that is there.
        // The next is tried only when the tree could not show one.
        for (const std::string& wanted : {remembered, places.desktop, places.home}) {
            const std::string folder = NearestExistingFolder(wanted);
            if (folder.empty())
                continue;
            m_pTreePane->SelectFolder(folder);
            // ReloadFolder sets m_bFolderShown, so this flag tells whether selecting a folder led
            // to a reload. Once it is true, it stays true.
            if (m_bFolderShown)
                break;
        }
    }
    // Set whether or not a folder could be shown, even without a tree pane.
    m_bStarted = TRUE;
}

// ---- selection

void CZunMainView::SetAllSelected(BOOL state)
{
    if (!m_pGallery)
        return;
    m_pGallery->SelectAll(state);
    SetCurrentIndex(m_pGallery->GetFirstSelected());
    // The list mirrors the gallery's selection, and the function buttons follow the new selection
    // kinds.
    SyncListSelection();
    EnableFuncButtons();
}

void CZunMainView::SelectItem(int index, BOOL scroll)
{
    if (!m_pGallery)
        return;
    m_pGallery->SelectAll(FALSE);
    // An out-of-range index falls back to the first item: asking for 7 in a gallery of 5 selects
    // item 0.
    if (index < 0 || index >= m_pGallery->GetItemCount())
        index = 0;
    // Focus moves only when the item ended up selected, whether SetSelected changed it or it
    // already was selected.
    if (m_pGallery->SetSelected(index, TRUE) || m_pGallery->IsSelected(index))
        m_pGallery->Model().SetFocusItem(index);
    SetCurrentIndex(m_pGallery->GetFirstSelected());
    SyncListSelection();
    EnableFuncButtons();
    // Mode 1 is the thumbnail gallery; in any other mode the list stands in its place and is the
    // one that scrolls.
    if (scroll && m_nViewMode == 1)
        m_pGallery->EnsureVisible(index);
    else if (scroll && m_pList)
        m_pList->EnsureVisible(index, FALSE);
}

void CZunMainView::OnGallerySelChanged(NMHDR*, LRESULT* pResult)
{
    // Sounds of items just deselected stop before the new current index is taken.
    StopSoundOfDeselected();
    SetCurrentIndex(m_pGallery->GetFirstSelected());
    EnableFuncButtons();
    UpdateTotals();
    *pResult = 0;
}

void CZunMainView::OnGalleryDblClk(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    OpenClickedItem(reinterpret_cast<NMGALLERY*>(pNMHDR)->iItem);
}

void CZunMainView::OpenClickedItem(int item)
{
    // A negative index names no item, so nothing is opened.
    if (item < 0)
        return;
    // The current index is set before the command is sent, so the main window's handler runs with
    // this item current.
    SetCurrentIndex(item);
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(WM_COMMAND, ID_FILEDCLICKED, 0);
}

void CZunMainView::UpdateActivePane()
{
    // The pane whose widget holds Qt's focus, or has it in a child, becomes active. With no match,
    // or no focus at all, the previous active pane stays.
    const QWidget* focus = QApplication::focusWidget();
    for (CWnd* pane : {static_cast<CWnd*>(m_pGallery), static_cast<CWnd*>(m_pList), static_cast<CWnd*>(m_pTreePane),
                       static_cast<CWnd*>(m_pFuncPane)})
        if (pane && pane->m_hWnd && focus && (focus == pane->m_hWnd || pane->m_hWnd->isAncestorOf(focus))) {
            m_pActivePane = pane;
            return;
        }
}

BOOL CZunMainView::PreTranslateMessage(MSG* pMsg)
{
    // Enter in the gallery, with fewer than three items selected (none counts) and no label being
    // edited, posts ID_FUNC_ANOTAION. The key is not consumed and still goes on to normal
    // handling.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        UpdateActivePane();
        if (m_pActivePane == m_pGallery && m_pGallery->GetSelectedCount() < 3 && !m_pGallery->Model().IsEditing())
            if (CWnd* main = AfxGetMainWnd())
                main->PostMessage(WM_COMMAND, ID_FUNC_ANOTAION, 0);
    }
    // Delete removes the files or the folder, unless a label is being edited.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_DELETE && !(GetKeyState(VK_SHIFT) & 0x8000)) {
        UpdateActivePane();
        // Shift+Delete is left alone. With no editor visible, the key is consumed here, so no
        // control sees it as well.
        if (!GetVisibleEditor()) {
            OnEditDelete();
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(pMsg);
}

// ---- display mode and sizes

void CZunMainView::OnViewThumbnails() { SetViewMode(1); }

void CZunMainView::SetThumbnailSize(int size, BOOL force)
{
    // Before the gallery exists the size is not stored either, which is why OnInitialUpdate
    // applies it again with force.
    if (!m_pGallery || !m_pGallery->m_hWnd)
        return;
    // force re-applies the same size, which OnViewImageInfo needs because the cell also depends on
    // m_bShowInfo.
    if (!force && size == m_nThumbSize)
        return;
    CGalleryCtrl& g = *m_pGallery;
    const int info = m_bShowInfo ? kInfoExtra : 0;
    // For size 2 with info on, the cell is 140x186 with three caption lines, and the bottom inset
    // is max(52, 3*lh+3): a 16-pixel line height gives 52, a 20-pixel one gives 63.
    if (size >= 1 && size <= 3) {
        const ThumbSize& s = kSizes[size - 1];
        const int lines = m_bShowInfo ? 3 : 1;
        g.SetCellRect(CRect(0, 0, s.width, s.height + info));
        // The bottom inset keeps the picture (and its frame) above the caption
        // lines, which grow with the desktop's font where the inset would not.
        g.SetInsets(10, 4, 10, std::max(26 + info, lines * g.Model().GetLineHeight() + 3));
        g.SetCaptionLines(lines);
        // The message mark is the overlay, and the gallery draws captions itself again, undoing
        // what the custom size set.
        g.SetOverlayCallback(&DrawMessageMark);
        g.SetCaptionDrawCallback(nullptr);
        g.SetCaptionExtraHeight(0);
        m_nThumbSize = size;
    } else if (size == 4) {
        // For the custom size, a 15-pixel caption font gives extra = 6*16+4 = 100, a 140x286 cell
        // and, with info on, a bottom inset of 26+26+100 = 152.
        const int h = MeasureTextHeight(g.GetCaptionFont());
        const int extra = kCustomCaptionLines * (h + 1) + 4;
        g.SetCellRect(CRect(0, 0, 140, 186 + extra));
        g.SetInsets(10, 4, 10, 26 + (m_bShowInfo ? kInfoExtra : 0) + extra);
        g.SetCaptionLines(m_bShowInfo ? 8 : 7);
        g.SetOverlayCallback(&CZunMainView::CustomOverlay);
        // The overlay draws the caption in its own layout.
        g.SetCaptionDrawCallback([](CDC*, int, const CRect&, const CRect&, CFont*, LPARAM) {});
        g.SetCaptionExtraHeight(4);
        m_nThumbSize = size;
    }
    // Any size other than 1 to 4 changes neither the layout nor m_nThumbSize, yet the captions are
    // still refreshed for the current m_bShowInfo.
    RefreshCaptions();
    g.RecalcLayout(TRUE);
}

void CZunMainView::OnThumbSize(UINT nID)
{
    // The command ids must be consecutive in this order: ID_THUMB_CUSTOM+2 picks entry 2, which is
    // size 3, small.
    static constexpr int kByCommand[] = {4, 1, 2, 3}; // custom, large, medium, small
    SetThumbnailSize(kByCommand[nID - ID_THUMB_CUSTOM], FALSE);
}

void CZunMainView::OnUpdateThumbSize(CCmdUI* pCmdUI)
{
    // Must match OnThumbSize's table, so that the checked item is the one that command would set.
    static constexpr int kByCommand[] = {4, 1, 2, 3};
    pCmdUI->SetCheck(kByCommand[pCmdUI->m_nID - ID_THUMB_CUSTOM] == m_nThumbSize);
}

void CZunMainView::OnViewImageInfo()
{
    m_bShowInfo = !m_bShowInfo;
    // Re-applied with force: the size is unchanged, but the cell height, insets and caption line
    // count all depend on m_bShowInfo.
    SetThumbnailSize(m_nThumbSize, TRUE);
}

void CZunMainView::OnUpdateViewImageInfo(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bShowInfo ? 1 : 0); }

void CZunMainView::PlaySoundFile(const std::string& path)
{
    struct stat st {};
    // An empty path, or one that is not a regular file, plays nothing and leaves any current sound
    // running.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // The running sound stops before the new file is loaded; a file that fails to load is not
    // played.
    m_wave.Stop();
    if (m_wave.LoadFile(path.c_str()))
        m_wave.PlayForUser(nullptr, nullptr);
}

BOOL CZunMainView::OnCmdMsg(UINT nID, int nCode, void* pExtra)
{
    // Returning FALSE here keeps paste away from both the active pane and this view's handlers
    // while TakesPaste says no.
    if (nID == ID_EDIT_PASTE && !TakesPaste())
        return FALSE;
    // The active pane sees every command first; only what it leaves unhandled reaches this view's
    // map.
    if (m_pActivePane && m_pActivePane->m_hWnd && m_pActivePane->OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    return CView::OnCmdMsg(nID, nCode, pExtra);
}

void CZunMainView::SaveSettings()
{
    // This view's sound and the main window's both stop before the settings are written.
    m_wave.Stop();
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(WM_COMMAND, ID_STOPWAVE, 0);
    RegWriteInt(IDS_REG_PREFERENCE, kRegSortOrder, m_bSortDescending ? 1 : 0);
    RegWriteInt(IDS_REG_PREFERENCE, kRegShowInfo, m_bShowInfo ? 1 : 0);
    if (m_wndSplitter.m_hWnd) {
        int width = 0, minimum = 0;
        m_wndSplitter.GetColumnInfo(0, width, minimum);
        // Only positive sizes are written, matching the 1 to kMaxPaneExtent range that
        // OnInitialUpdate reads back.
        if (width > 0)
            RegWriteInt(IDS_REG_PREFERENCE, kRegTreeWidth, width);
    }
    if (m_wndSplitter2.m_hWnd) {
        int height = 0, minimum = 0;
        m_wndSplitter2.GetRowInfo(0, height, minimum);
        if (height > 0)
            RegWriteInt(IDS_REG_PREFERENCE, kRegTreeHeight, height);
    }
    RegWriteInt(IDS_REG_PREFERENCE, kRegViewMode, m_nViewMode);
    RegWriteInt(IDS_REG_PREFERENCE, kRegThumbSize, m_nThumbSize);
}

// ---- gallery callbacks

BOOL CZunMainView::Thumbnail(int index, CDibBitmap& bitmap, LPARAM user)
{
    // user is the view pointer set with SetUserValue in OnInitialUpdate.
    auto* view = reinterpret_cast<CZunMainView*>(user);
    // A cache hit returns the stored bitmap without touching the store.
    if (auto it = view->m_shown.find(index); it != view->m_shown.end()) {
        bitmap = it->second;
        return TRUE;
    }
    // When the store gives no thumbnail, FALSE is passed on and nothing is cached, so the next
    // paint asks again.
    if (!GetItemThumbnail(index, bitmap))
        return FALSE;
    view->m_shown.emplace(index, bitmap);
    // Each insertion may trim the cache back to its limit.
    view->ForgetHidden();
    return TRUE;
}

void CZunMainView::ForgetHidden()
{
    // Two screens' worth is kept; what has scrolled away goes first.
    const CGalleryModel& m = m_pGallery->Model();
    // With 4 columns by 3 rows shown there are 12 cells, so the limit is 24 entries; with no
    // visible rows the limit is 1.
    const size_t keep = size_t(std::max(2 * ShownCellCount(m), 1));
    if (m_shown.size() <= keep)
        return;
    // Only entries outside the visible range [first, first+cells) are erased, and erasing stops as
    // soon as the limit is reached.
    const int first = m.GetFirstVisibleIndex();
    const int last = first + ShownCellCount(m);
    for (auto it = m_shown.begin(); it != m_shown.end() && m_shown.size() > keep;)
        it = it->first < first || it->first >= last ? m_shown.erase(it) : std::next(it);
}

// Static: the gallery asks by index alone, and the size comes straight from the store.
void CZunMainView::ImageSize(CSize& size, int index) { size = GetItemThumbnailSize(index); }

// The caption includes info when m_bShowInfo is set or the custom size (4) is in use, because that
// overlay always lays the info out as rows.
void CZunMainView::RefreshCaption(int index)
{
    // The captions are kept in the gallery's items, so that painting never
    // waits for the item lock the loader holds while it makes a thumbnail.
    if (m_pGallery && index < m_pGallery->GetItemCount())
        m_pGallery->SetItemText(index, GetFileItem(index)->FormatCaption(index, m_nThumbSize == 4 || m_bShowInfo));
    // The status bar shows the selected item's caption too (a rename changes it).
    UpdateTotals();
}

void CZunMainView::RefreshCaptions()
{
    // One lock covers the whole pass, so the store cannot change between two captions.
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    for (int i = 0; m_pGallery && i < m_pGallery->GetItemCount(); ++i)
        RefreshCaption(i);
}

void CZunMainView::CustomOverlay(CGalleryCtrl* ctrl, CDC* dc, int index, const CRect& cell, const CRect& picture)
{
    // The custom size draws its caption itself: the first two lines centred,
    // then "label : value" rows in two columns.
    const std::string text = ctrl->GetItemText(index);
    const int lh = ctrl->Model().GetLineHeight();
    CFont* old = dc->SelectObject(ctrl->GetCaptionFont());
    dc->SetBkMode(TRANSPARENT);
    // Each text line gets a band one line tall, starting 6 pixels below the picture and moving
    // down by lh per line.
    CRect band(cell.left + 2, picture.bottom + 6, cell.right - 2, picture.bottom + 6 + lh);
    size_t start = 0;
    // A caption ending in a newline yields a last, empty line, which is drawn as an empty band.
    for (int line = 0; start <= text.size(); ++line) {
        const size_t eol = text.find('\n', start);
        const std::string part = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
        if (line < 2) {
            CRect r = band;
            dc->DrawText(part, &r, DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        } else {
            // From the third line on, rows are inset by 4 pixels on each side, applied once.
            if (line == 2)
                band.DeflateRect(4, 0);
            const size_t colon = part.find(':');
            CRect label = band;
            // "Size:1024" draws "Size : " at the band's left and "1024" from 40 pixels in; a line
            // without a colon is drawn whole as the label.
            dc->DrawText(part.substr(0, colon) + (colon == std::string::npos ? "" : " : "), &label,
                         DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
            if (colon != std::string::npos) {
                CRect value(band.left + 40, band.top, band.right, band.bottom);
                dc->DrawText(part.substr(colon + 1), &value, DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
            }
        }
        band.OffsetRect(0, lh);
        if (eol == std::string::npos)
            break;
        start = eol + 1;
    }
    // The old font is restored before the message mark is drawn on top, as the fixed sizes draw
    // it.
    dc->SelectObject(old);
    DrawMessageMark(ctrl, dc, index, cell, picture);
}

// ---- the loader

void CZunMainView::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CView::OnShowWindow(bShow, nStatus);
    // On show, every list picture is rebuilt from the store under the lock, with a wait cursor
    // while it runs.
    if (bShow && m_bListThumbnails && m_pList && m_pList->m_hWnd) {
        CWaitCursor wait;
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        for (int i = 0; i < m_listImages.GetImageCount(); ++i)
            m_listImages.Replace(i, ListPicture(i));
    }
    // The loader runs only while the view is visible: showing starts it and hiding pauses it.
    if (bShow)
        m_loader.Start();
    else
        m_loader.Pause();
}

void CZunMainView::OnDestroy()
{
    // The search dialog's window is destroyed before its object is released; the loader stops
    // before the sound is closed.
    if (m_pDlgSearch && m_pDlgSearch->m_hWnd)
        m_pDlgSearch->DestroyWindow();
    m_pDlgSearch.reset();
    m_loader.Stop();
    m_wave.Close();
    CView::OnDestroy();
}

void CZunMainView::OnRefreshThumbnail()
{
    // During a reload the loader's notices are dropped, because ReloadFolder clears the loader
    // anyway.
    if (m_bReloading)
        return;
    std::vector<int> ready;
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        // The finished indexes are taken, and their captions refreshed, under the lock; the
        // drawing below happens after the lock is released.
        ready = m_loader.TakeFinished();
        // Making the thumbnail read the picture's size and date.
        for (int index : ready)
            RefreshCaption(index);
    }
    for (int index : ready) {
        // Erasing the cached bitmap makes DrawItem fetch the finished thumbnail through Thumbnail.
        m_shown.erase(index);
        if (m_pGallery && m_pGallery->IsWindowVisible())
            m_pGallery->DrawItem(index);
        RefreshListPicture(index);
    }
}

void CZunMainView::OnGalleryScrolled(NMHDR*, LRESULT* pResult)
{
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    m_loader.MoveTo(m_pGallery->Model().GetFirstVisibleIndex());
    *pResult = 0;
}

void CZunMainView::OnFileMoved() { RemoveVanishedFiles(); }

void CZunMainView::RemoveVanishedFiles()
{
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    bool removed = false;
    // The loop runs backwards, so removing item i does not shift indexes still to be checked: with
    // 1 and 3 gone from 0..4, 3 goes first, then 1.
    for (int i = GetFileItemCount() - 1; i >= 0; --i) {
        CFileItem* item = GetFileItem(i);
        struct stat st {};
        // The shared empty item is never removed, and any path that stat still finds stays,
        // whatever kind of file it is.
        if (item == GetSharedEmptyItem() || ::stat(item->GetPath().c_str(), &st) == 0)
            continue;
        // The loader forgets the item before the store drops it, and the gallery item at the same
        // index goes too, keeping the two in step.
        m_loader.ForgetItem(item);
        RemoveFileItem(i);
        if (m_pGallery)
            m_pGallery->DeleteItem(i);
        removed = true;
    }
    if (removed) {
        // Cells after a removed one show other items now.
        m_shown.clear();
        // The list's pictures follow the items' new indexes.
        if (m_bListThumbnails && m_pList && m_pList->m_hWnd)
            MakeListPictures();
        // The virtual list needs only the new count.
        if (m_pList && m_pList->m_hWnd)
            m_pList->SetItemCountEx(GetFileItemCount(), LVSICF_NOINVALIDATEALL);
        SyncListSelection();
        UpdateTotals();
    }
}

// ---- the selection for the frame's commands

void CZunMainView::SetFrameParts(CZunToolBar* pToolBar, CFrameWnd* pFrame)
{
    // OnInitialUpdate and ReloadFolder use m_pMainFrame, so this must come before them to have any
    // effect.
    m_pToolBar = pToolBar;
    m_pMainFrame = pFrame;
}

namespace {

// Only JPEG, TIFF and BMP count as pictures here. GetSelectionKinds uses this test, while
// SelectedPicturePaths takes every item that is not a message, movie or sound.
bool IsPictureByExtension(const CFileItem* item) { return item->IsJpeg() || item->IsTiff() || item->IsBmp(); }

} // namespace

// Calls take for each selected item in index order, under the item lock. Only indexes below both
// the gallery's count and the store's count are visited.
template <typename Take>
static std::vector<std::string> CollectSelected(CGalleryCtrl* gallery, Take take)
{
    std::vector<std::string> paths;
    if (!gallery)
        return paths;
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    const int count = std::min(gallery->GetItemCount(), GetFileItemCount());
    for (int i = 0; i < count; ++i)
        if (gallery->IsSelected(i))
            take(GetFileItem(i), paths);
    return paths;
}

BOOL CZunMainView::CollectSelectedPaths(std::vector<std::string>& paths)
{
    // TRUE when at least one item is selected; the paths come in item order.
    paths = CollectSelected(m_pGallery, [](CFileItem* item, std::vector<std::string>& out) {
        out.push_back(item->GetPath());
    });
    return !paths.empty();
}

std::vector<std::string> CZunMainView::SelectedMessagePaths()
{
    // A linked item gives its second name in place of its own path, a message file gives its path,
    // and any other item gives nothing.
    return CollectSelected(m_pGallery, [](CFileItem* item, std::vector<std::string>& out) {
        if (item->HasSecondName())
            out.push_back(item->GetSecondName());
        else if (item->IsMessageFile())
            out.push_back(item->GetPath());
    });
}

std::vector<std::string> CZunMainView::SelectedPicturePaths(BOOL skipLinked)
{
    // Messages, movies and sounds are left out, and skipLinked also drops items that have a second
    // name. Every other item is taken, picture or not.
    return CollectSelected(m_pGallery, [skipLinked](CFileItem* item, std::vector<std::string>& out) {
        if (item->IsMessageFile() || item->IsMovie() || item->IsWav())
            return;
        if (skipLinked && item->HasSecondName())
            return;
        out.push_back(item->GetPath());
    });
}

std::vector<std::string> CZunMainView::SelectedMoviePaths()
{
    return CollectSelected(m_pGallery, [](CFileItem* item, std::vector<std::string>& out) {
        if (item->IsMovie())
            out.push_back(item->GetPath());
    });
}

std::vector<std::string> CZunMainView::SelectedSoundPaths()
{
    return CollectSelected(m_pGallery, [](CFileItem* item, std::vector<std::string>& out) {
        if (item->IsWav())
            out.push_back(item->GetPath());
    });
}

CZunMainView::SelectionKinds CZunMainView::GetSelectionKinds()
{
    SelectionKinds k;
    if (!m_pGallery)
        return k;
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    const int count = std::min(m_pGallery->GetItemCount(), GetFileItemCount());
    for (int i = 0; i < count; ++i) {
        if (!m_pGallery->IsSelected(i))
            continue;
        const CFileItem* item = GetFileItem(i);
        // An item can count in several kinds: a linked JPEG adds to pictures and messages but not
        // to unlinkedPictures.
        ++k.count;
        const bool linked = item->HasSecondName();
        if (IsPictureByExtension(item)) {
            ++k.pictures;
            if (!linked)
                ++k.unlinkedPictures;
        }
        if (item->IsMessageFile() || linked)
            ++k.messages;
        if (item->IsWav())
            ++k.sounds;
        if (item->IsMovie())
            ++k.movies;
        // A mixed selection can set both anyUnverified and anyVerified.
        if (item->GetVerifyState() == CFileItem::kVerifyNotDone)
            k.anyUnverified = TRUE;
        else
            k.anyVerified = TRUE;
    }
    return k;
}

BOOL CZunMainView::CanViewComment(const SelectionKinds& k)
{
    // The selection must be one or two items, with no sound or movie and at most one unlinked
    // picture.
    if (k.count < 1 || k.count > 2 || k.sounds || k.movies || k.unlinkedPictures > 1)
        return FALSE;
    // An unlinked picture may not be paired with a message: a picture with a message file gives
    // FALSE, while a linked picture alone or two message files give TRUE.
    return k.unlinkedPictures == 0 || k.messages == 0;
}

BOOL CZunMainView::CanViewImage(const SelectionKinds& k)
{
    // A single selected message, picture or movie; a lone sound, or any other file, gives FALSE.
    return k.count == 1 && (k.messages || k.pictures || k.movies);
}

// Linked or not, as long as the one item is a picture by extension.
BOOL CZunMainView::CanTextImage(const SelectionKinds& k) { return k.count == 1 && k.pictures == 1; }

void CZunMainView::EnableFuncButtons()
{
    if (!m_pFuncPane || !m_pFuncPane->m_hWnd)
        return;
    const SelectionKinds k = GetSelectionKinds();
    // The last flag is anyUnverified: at least one selected item has not been verified.
    m_pFuncPane->EnableButtons(CanViewComment(k), CanTextImage(k), CanViewImage(k), k.anyUnverified);
}

void CZunMainView::RefreshLinkedMessage(const std::string& path)
{
    // The message the user just saved stays; only the link goes, and the
    // item shows its own picture again.
    std::vector<int> changed;
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        for (int i = 0; i < GetFileItemCount(); ++i) {
            CFileItem* item = GetFileItem(i);
            if (item != GetSharedEmptyItem() && item->HasSecondName() && item->GetSecondName() == path) {
                item->SetSecondName(nullptr);
                changed.push_back(i);
            }
        }
        // A listed message file of that path has a new picture.
        if (const int i = FindFileItemIndex(path); i >= 0) {
            // The listed file at that path gets its thumbnail and cached bitmap reset and the
            // loader refilled, so its picture is made again.
            GetFileItem(i)->ResetThumbnail(FALSE);
            RemoveItemBmpCache(i, FALSE);
            m_loader.FillFromStore();
            changed.push_back(i);
        }
    }
    // Redrawing waits until the lock is released. Each changed index also leaves m_shown, so the
    // redraw fetches a fresh bitmap; an index listed twice is simply redrawn twice.
    for (int i : changed) {
        m_shown.erase(i);
        if (m_pGallery && m_pGallery->m_hWnd)
            m_pGallery->DrawItem(i);
    }
}

void CZunMainView::RefreshSavedItem(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    for (int i = 0; i < GetFileItemCount(); ++i) {
        // Only the first item with exactly that path is refreshed, and the method returns after
        // it.
        if (GetFileItem(i)->GetPath() != path)
            continue;
        // The cached thumbnail and picture show the old contents.
        RemoveItemBmpCache(i, FALSE);
        RemoveItemRawCache(i, FALSE);
        RefreshItemInfo(i);
        RefreshCaption(i);
        // The per-index bitmap goes as well, so the redraw below fetches the new thumbnail instead
        // of the cached one.
        m_shown.erase(i);
        if (m_pGallery)
            m_pGallery->DrawItem(i);
        return;
    }
}

/*
 * The folder pane wraps a shell tree control in a child window and follows its selection, telling
 * the main window (or the parent when there is none) with WM_COMMAND ID_DIRECTORYCHANGED. A poll
 * timer reports changes that no notification brought. A right click does not select; it leaves a
 * pending item that TakePendingItem hands out once to the next folder operation, and after that
 * the selection is used. Drags reach the pane through CTreeDropTarget, which checks the window and
 * the formats, then go to DragOverFolder, AutoScrollOnDrag and DropOnFolder, whose hover and
 * scroll timers OnTimer serves. m_bSuppress is set around the reselect after a rename, so that
 * selection change neither expands a folder nor notifies.
 */
#include "browser/tree_pane.h"

#include "ui/drag_data_source.h"
#include "ui/folder_edit.h"
#include "ui/folder_tree_dlog.h"
#include "util/companion_files.h"
#include "util/path_util.h"
#include "util/shell_util.h"
#include "platform/clipboard.h"
#include "platform/framework/menu.h"
#include "platform/framework/message_box.h"
#include "platform/framework/paint_dc.h"
#include "platform/framework/win_app.h"
#include "platform/path.h"
#include "resources/string_ids.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdlib>
#include <sys/stat.h>

IMPLEMENT_DYNCREATE(CTreePane, CWnd)

BEGIN_MESSAGE_MAP(CTreePane, CWnd)
    ON_MESSAGE(WM_CONTEXTMENU, &CTreePane::OnContextMenu)
    ON_NOTIFY(TVN_SELCHANGED, IDC_TREE_PANE_TREE, &CTreePane::OnTreeSelChanged)
    ON_NOTIFY(TVN_BEGINLABELEDIT, IDC_TREE_PANE_TREE, &CTreePane::OnTreeBeginLabelEdit)
    ON_NOTIFY(TVN_ENDLABELEDIT, IDC_TREE_PANE_TREE, &CTreePane::OnTreeEndLabelEdit)
    ON_NOTIFY(TVN_BEGINDRAG, IDC_TREE_PANE_TREE, &CTreePane::OnTreeBeginDrag)
    ON_COMMAND(ID_EDIT_UNDO, &CTreePane::OnEditUndo)
    ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, &CTreePane::OnUpdateEditUndo)
END_MESSAGE_MAP()

namespace {

void RegisterTreePopup()
{
    // A function-local static is initialized once per process, so the popup menu is registered
    // only on the first Create, however many panes are made.
    static const bool once = [] {
        RegisterMenuResource(IDR_TREE_POPUP, {{MF_POPUP,
                                               0,
                                               "Tree",
                                               {{MF_STRING, ID_EDIT_CUT, "Cu&t", {}},
                                                {MF_STRING, ID_EDIT_COPY, "&Copy", {}},
                                                {MF_STRING, ID_EDIT_PASTE, "&Paste", {}},
                                                {MF_STRING, ID_TREE_DELETE, "&Delete", {}},
                                                {MF_SEPARATOR, 0, "", {}},
                                                {MF_STRING, ID_TREE_RENAME, "&Rename", {}},
                                                {MF_STRING, ID_TREE_NEW_FOLDER, "&New Folder", {}}}}});
        return true;
    }();
    (void)once;
}

// lstat does not follow symbolic links, so a link counts as existing even when its target is gone.
bool Exists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// With lstat, a symbolic link to a folder does not count as a folder here.
bool IsFolder(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The separator check keeps "/a/bc" from counting as under "/a"; for example, path "/a/b" with
// folder "/a" has size 4 > 2, starts with "/a", and path[2] is '/', so it is true. Every absolute
// path is under "/".
bool IsSameOrUnder(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    if (folder == "/")
        return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

// A TIFF picture and a raw one of the same name cannot share a folder: their
// companions and the browser's pairs would mix.
bool HasRawTiffConflict(const std::vector<std::string>& sources, const std::string& target)
{
    CNamesakeIndex names;
    // Each source is judged by the path it would have in the target, so the clash is found where
    // the file will land, against namesakes of the other kind there.
    for (const std::string& source : sources) {
        const std::string there = JoinPath(target, LastNameOf(source));
        if (IsTiffFile(there) && !names.Find(there, IsTkfFile).empty())
            return true;
        if (IsTkfFile(there) && !names.Find(there, IsTiffFile).empty())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Drop target

bool CTreeDropTarget::IsOurTree(CWnd* pWnd) const
{
    return m_pPane && pWnd == &m_pPane->Tree();
}

bool CTreeDropTarget::Offers(COleDataObject* pData) const
{
    // With an empty format list, nothing is offered and every drag is refused.
    return std::any_of(m_formats.begin(), m_formats.end(), [pData](UINT cf) { return pData->IsDataAvailable(cf); });
}

DROPEFFECT CTreeDropTarget::OnDragEnter(CWnd* pWnd, COleDataObject* pData, DWORD dwKeyState, CPoint point)
{
    // A drag the tree does not take at once is not offered to it again: the
    // entry decides as a move over it would.
    return OnDragOver(pWnd, pData, dwKeyState, point);
}

DROPEFFECT CTreeDropTarget::OnDragOver(CWnd* pWnd, COleDataObject* pData, DWORD dwKeyState, CPoint point)
{
    if (!IsOurTree(pWnd) || !Offers(pData))
        return DROPEFFECT_NONE;
    // Offers accepts any listed format, but DragOverFolder then requires the current m_cfAccepted
    // alone; older formats stay in the list.
    return m_pPane->DragOverFolder(pData, dwKeyState, point);
}

BOOL CTreeDropTarget::OnDrop(CWnd* pWnd, COleDataObject* pData, DROPEFFECT dropEffect, CPoint)
{
    if (!IsOurTree(pWnd))
        return FALSE;
    if (!Offers(pData)) {
        // This clears the drop highlight and the timers left by earlier drag-overs.
        m_pPane->EndDragOver();
        return FALSE;
    }
    // DropOnFolder goes by the item last highlighted, not by the drop point.
    return m_pPane->DropOnFolder(pData, dropEffect);
}

void CTreeDropTarget::OnDragLeave(CWnd* pWnd)
{
    if (IsOurTree(pWnd))
        m_pPane->EndDragOver();
}

DROPEFFECT CTreeDropTarget::OnDragScroll(CWnd* pWnd, DWORD, CPoint point)
{
    return IsOurTree(pWnd) ? m_pPane->AutoScrollOnDrag(point) : DROPEFFECT_NONE;
}

// ---------------------------------------------------------------------------

CTreePane::CTreePane() : m_crBack(GetSysColor(COLOR_SCROLLBAR))
{
    // A right click then only records the right-click item, which becomes the pending item.
    m_tree.SetSelectOnRightClick(FALSE);
    m_dropTarget.m_pPane = this;
}

CTreePane::~CTreePane()
{
    // The drop target is revoked here so it stops forwarding drags to a pane being destroyed.
    m_dropTarget.Revoke();
}

BOOL CTreePane::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    RegisterTreePopup();
    // WS_CLIPCHILDREN keeps the pane's OnPaint fill from painting over the tree.
    if (!CWnd::Create(nullptr, "", dwStyle | WS_CHILD | WS_CLIPCHILDREN, rect, pParent, nID))
        return FALSE;
    CRect rc;
    GetClientRect(&rc);
    if (!m_tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_EDITLABELS | TVS_SHOWSELALWAYS, rc,
                       this, IDC_TREE_PANE_TREE))
        return FALSE;
    m_tree.Init(0, TRUE);
    m_dropTarget.Register(&m_tree);
    // The poll timer runs for the pane's whole life; OnTimer compares the selected path with the
    // last one notified.
    SetTimer(kPollTimer, kPollMs);
    return TRUE;
}

void CTreePane::SetAcceptedFormat(UINT cf)
{
    m_cfAccepted = cf;
    // The accepted format is replaced, but the drop target's list only grows, never taking zero or
    // a duplicate.
    if (cf && std::find(m_dropTarget.m_formats.begin(), m_dropTarget.m_formats.end(), cf) == m_dropTarget.m_formats.end())
        m_dropTarget.m_formats.push_back(cf);
}

HTREEITEM CTreePane::TakePendingItem()
{
    HTREEITEM item = m_tree.GetRightClickItem();
    // Clearing the right-click item makes it count once: the next caller falls back to the
    // selection.
    m_tree.ClearRightClickItem();
    return item ? item : m_tree.GetSelectedItem();
}

CWnd* CTreePane::CommandTarget() const
{
    CWnd* main = AfxGetMainWnd();
    return main ? main : GetParent();
}

void CTreePane::SelectFolder(const std::string& path)
{
    m_strFolder = path;
    m_tree.SelectPath(path);
}

// This takes the pending item; the path stays empty when the item has none.
std::string CTreePane::GetSelectedFolder()
{
    std::string path;
    BOOL fileSystem = FALSE;
    GetItemPath(TakePendingItem(), path, fileSystem);
    return path;
}

CEdit* CTreePane::EditSelectedLabel()
{
    // Rename again while a name is edited goes on with that edit (the key
    // that asked came through the open editor, which must not go under it).
    if (CEdit* open = m_tree.GetEditControl())
        return open;
    HTREEITEM item = TakePendingItem();
    if (!item)
        return nullptr;
    // OnTreeBeginLabelEdit lets an edit begin only while this flag is set, so label editors opened
    // any other way are refused.
    m_bRenameAsked = TRUE;
    CEdit* edit = m_tree.EditLabel(item);
    m_bRenameAsked = FALSE;
    return edit;
}

// ---------------------------------------------------------------------------
// Following the selection

void CTreePane::NotifyDirectoryChanged(const std::string& path)
{
    // During the rename's reselect, OnTreeEndLabelEdit sets m_strNotified and m_strFolder itself.
    if (m_bSuppress)
        return;
    // The path is recorded even when too long, so the poll timer does not show the message again
    // every kPollMs.
    m_strNotified = path;
    if (path.size() >= PATH_MAX) {
        AfxMessageBox(IDS_PATH_TOO_LONG, MB_ICONEXCLAMATION);
        m_strFolder.clear();
    } else {
        m_strFolder = path;
    }
    if (CWnd* target = CommandTarget())
        target->SendMessage(WM_COMMAND, ID_DIRECTORYCHANGED);
}

void CTreePane::OnTreeSelChanged(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* nm = reinterpret_cast<NMTREEVIEW*>(pNMHDR);
    *pResult = 0;
    // This is reset before the null check, so a selection that ends on no item leaves it FALSE.
    m_bFileSystem = FALSE;
    HTREEITEM item = nm->itemNew.hItem;
    if (!item)
        return;
    if (!m_bSuppress)
        m_tree.Expand(item, TVE_EXPAND);
    std::string path;
    GetItemPath(item, path, m_bFileSystem);
    // An item outside the file system is notified as an empty path.
    NotifyDirectoryChanged(m_bFileSystem ? path : std::string());
}

void CTreePane::OnTimer(UINT_PTR nIDEvent)
{
    switch (nIDEvent) {
    case kPollTimer: {
        // Catches what no notification told: a selected folder that got another name, say.
        std::string path;
        GetItemPath(m_tree.GetSelectedItem(), path, m_bFileSystem);
        if (path != m_strNotified)
            NotifyDirectoryChanged(path);
        break;
    }
    case kHoverTimer:
        KillTimer(kHoverTimer);
        // The item may have gone while the timer ran, so it is checked before it is expanded.
        if (m_hHoverItem && m_tree.GetItemNode(m_hHoverItem))
            m_tree.Expand(m_hHoverItem, TVE_EXPAND);
        break;
    case kScrollTimer:
        // The timer repeats the scroll at the last point and kills itself once that point no
        // longer scrolls.
        if (!(AutoScrollOnDrag(m_ptScroll) & DROPEFFECT_SCROLL))
            KillTimer(kScrollTimer);
        break;
    default: CWnd::OnTimer(nIDEvent); break;
    }
}

// ---------------------------------------------------------------------------
// Renaming, making and deleting folders

void CTreePane::OnTreeBeginLabelEdit(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* info = reinterpret_cast<NMTVDISPINFO*>(pNMHDR);
    *pResult = m_bRenameAsked && m_tree.IsPlainFolder(info->item.hItem) ? 0 : 1;
}

void CTreePane::OnTreeEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    std::string newPath;
    if (RenameEditedFolder(m_tree, *reinterpret_cast<NMTVDISPINFO*>(pNMHDR), newPath) != FolderRename::renamed)
        return;
    // Suppression covers the refresh and the reselect; the main window hears ID_DIRECTORYRENAMED
    // instead, and m_strNotified is set, so the poll does not report the new path again.
    m_bSuppress = TRUE;
    // This keeps a later command from taking a right-clicked item from before the refresh.
    m_tree.ClearRightClickItem();
    m_tree.RefreshAll(newPath);
    m_strNotified = m_strFolder = newPath;
    m_tree.SelectPath(newPath);
    if (CWnd* target = CommandTarget())
        target->SendMessage(WM_COMMAND, ID_DIRECTORYRENAMED);
    *pResult = 1;
    m_bSuppress = FALSE;
}

BOOL CTreePane::NewFolder(const std::string& baseName)
{
    // An empty path means no folder was made.
    if (MakeNewFolderIn(m_tree, TakePendingItem(), baseName).empty())
        return FALSE;
    m_tree.SelectDropTarget(nullptr);
    return TRUE;
}

BOOL CTreePane::DeleteFolder()
{
    HTREEITEM item = TakePendingItem();
    std::string path;
    BOOL fileSystem = FALSE;
    // The user's and the system's own places are never deleted from here.
    if (!m_tree.IsPlainFolder(item) || !GetItemPath(item, path, fileSystem))
        return FALSE;
    // A delete counts only if the path is gone afterwards, so one that was cancelled or left the
    // folder returns FALSE.
    if (!ShellDeleteFiles(CommandTarget(), IDS_DELETING, {path}) || Exists(path))
        return FALSE;
    m_tree.SelectDropTarget(nullptr);
    // The parent is read before the selection moves; a top-level item falls back to the root.
    HTREEITEM parent = m_tree.GetParentItem(item);
    if (!parent)
        parent = m_tree.GetRootItem();
    m_tree.SelectItem(parent);
    m_tree.UpdateItem(parent, TRUE);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Menus and edits

LRESULT CTreePane::OnContextMenu(WPARAM, LPARAM lParam)
{
    HTREEITEM item = m_tree.GetRightClickItem();
    CPoint at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    // A menu asked from the keyboard acts on the selection and opens at its label.
    if (IsKeyboardMenuPoint(lParam)) {
        // The keys' menu is the selected folder's and opens on it; a folder
        // right-clicked before and left is not what its commands act on.
        m_tree.ClearRightClickItem();
        item = m_tree.GetSelectedItem();
        if (!item || !KeyboardMenuPoint(item, at))
            return 0;
    }
    if (!item)
        return 0;
    std::string path;
    GetItemPath(item, path, m_bFileSystem);
    // The drop highlight marks the folder the menu acts on without changing the selection.
    m_tree.SelectDropTarget(item);
    CMenu menu;
    if (menu.LoadMenu(IDR_TREE_POPUP))
        if (CMenu* popup = menu.GetSubMenu(0))
            popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, CommandTarget());
    // The pending item stays for the command chosen.
    m_tree.SelectDropTarget(nullptr);
    return 0;
}

BOOL CTreePane::KeyboardMenuPoint(HTREEITEM item, CPoint& at)
{
    CRect rc;
    // The menu is not opened when the item cannot be scrolled into view or has no label rectangle.
    if (!m_tree.EnsureVisible(item) || !m_tree.GetItemRect(item, &rc, TRUE))
        return FALSE;
    at = rc.CenterPoint();
    m_tree.ClientToScreen(&at);
    return TRUE;
}

void CTreePane::OnEditUndo()
{
    if (CEdit* edit = m_tree.GetEditControl())
        edit->Undo();
}

void CTreePane::OnUpdateEditUndo(CCmdUI* pCmdUI)
{
    CEdit* edit = m_tree.GetEditControl();
    pCmdUI->Enable(edit && edit->CanUndo());
}

void CTreePane::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    // OnSize can arrive from CWnd::Create before the tree exists.
    if (m_tree.m_hWnd)
        m_tree.MoveWindow(0, 0, cx, cy);
}

void CTreePane::OnSetFocus(CWnd* pOld)
{
    CWnd::OnSetFocus(pOld);
    if (m_tree.m_hWnd)
        m_tree.SetFocus();
}

void CTreePane::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // Only the background is filled here; the tree covers the client area.
    dc.FillSolidRect(&rc, m_crBack);
}

// ---------------------------------------------------------------------------
// Dragging

void CTreePane::OnTreeBeginDrag(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* nm = reinterpret_cast<NMTREEVIEW*>(pNMHDR);
    *pResult = 0;
    std::string path;
    BOOL fileSystem = FALSE;
    // A plain folder only: home or a volume moved by a slip of the mouse would be a disaster.
    if (!m_tree.IsPlainFolder(nm->itemNew.hItem) || !GetItemPath(nm->itemNew.hItem, path, fileSystem))
        return;
    CDragDataSource source;
    // The dragged folder is offered in the accepted format only.
    source.SetPathList({path}, m_cfAccepted);
    // The arrow cursor is set for the drag and restored once Drag returns.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    source.Drag(DROPEFFECT_COPY | DROPEFFECT_MOVE, &m_tree);
    QApplication::restoreOverrideCursor();
}

DROPEFFECT CTreePane::DragOverFolder(COleDataObject* pData, DWORD dwKeyState, CPoint point)
{
    // Only the current accepted format is taken, not older ones in the drop target's list.
    if (!m_cfAccepted || !pData->IsDataAvailable(m_cfAccepted))
        return DROPEFFECT_NONE;
    HTREEITEM item = m_tree.HitTest(point);
    std::string path;
    BOOL fileSystem = FALSE;
    // Off any item, or on one without a path, the highlight and the hover wait are dropped.
    if (!item || !GetItemPath(item, path, fileSystem)) {
        m_tree.SelectDropTarget(nullptr);
        KillTimer(kHoverTimer);
        m_hHoverItem = nullptr;
        return DROPEFFECT_NONE;
    }
    m_tree.SetFocus();
    // Resting on a folder opens it: the wait starts again when the drag moves on.
    if (item != m_hHoverItem || std::abs(point.x - m_ptHover.x) > kHoverSlack ||
        std::abs(point.y - m_ptHover.y) > kHoverSlack) {
        m_hHoverItem = item;
        m_ptHover = point;
        SetTimer(kHoverTimer, kHoverExpandMs);
    }
    m_tree.SelectDropTarget(item);
    // Copy or move is the Ctrl key's choice alone, whatever file systems are involved.
    return dwKeyState & MK_CONTROL ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

DROPEFFECT CTreePane::AutoScrollOnDrag(CPoint point)
{
    HTREEITEM item = m_tree.HitTest(point);
    CRect rc;
    m_tree.GetClientRect(&rc);
    // With rc.top 0, rc.bottom 200 and kScrollEdge 10, y from 0 to 9 scrolls up, y from 191 to 199
    // scrolls down, and anything between stops.
    if (!item || (point.y >= rc.top + kScrollEdge && point.y < rc.bottom - kScrollEdge)) {
        KillTimer(kScrollTimer);
        return DROPEFFECT_NONE;
    }
    // The top edge brings the previous visible row into view; the bottom edge brings the next.
    HTREEITEM next = point.y < rc.top + kScrollEdge ? m_tree.GetPrevVisibleItem(item) : m_tree.GetNextVisibleItem(item);
    if (next)
        m_tree.EnsureVisible(next);
    // Scrolling goes on while the drag rests at the edge.
    if (m_ptScroll != point || !next) {
        m_ptScroll = point;
        SetTimer(kScrollTimer, kScrollMs);
    }
    return DROPEFFECT_SCROLL;
}

void CTreePane::StopDragTimers()
{
    KillTimer(kHoverTimer);
    KillTimer(kScrollTimer);
    // Clearing the hover item makes the next drag over the same folder wait afresh.
    m_hHoverItem = nullptr;
}

void CTreePane::EndDragOver()
{
    StopDragTimers();
    m_tree.SelectDropTarget(nullptr);
}

BOOL CTreePane::DropOnFolder(COleDataObject* pData, DROPEFFECT dropEffect)
{
    StopDragTimers();
    // This is the item the last DragOverFolder highlighted.
    HTREEITEM target = m_tree.GetDropHilightItem();
    m_tree.SelectDropTarget(nullptr);
    if (!target || !m_tree.GetSelectedItem())
        return FALSE;
    // Ctrl gives DROPEFFECT_COPY and so mode 1; everything else moves.
    const BOOL done = DropFiles(target, pData, dropEffect == DROPEFFECT_COPY ? 1 : 2);
    if (done)
        m_tree.RefreshAll();
    return done;
}

BOOL CTreePane::DropFiles(HTREEITEM hItem, const COleDataObject* pData, UINT nMode, std::vector<std::string>* pList,
                          std::string* pTarget)
{
    // A null item takes the pending item, which uses up the right click.
    if (!hItem)
        hItem = TakePendingItem();
    if (!hItem || !pData || !m_cfAccepted || !pData->IsDataAvailable(m_cfAccepted))
        return FALSE;
    std::vector<std::string> paths;
    if (!ReadDropFilesBlock(pData->GetGlobalData(m_cfAccepted), paths) || paths.empty())
        return FALSE;
    std::string target;
    BOOL fileSystem = FALSE;
    if (!GetItemPath(hItem, target, fileSystem))
        return FALSE;
    // Nothing is moved onto itself, nor a folder into itself: a move onto the
    // folder the files are in does nothing. A copy there is a copy under a new
    // name, which no namesake can be in the way of.
    std::erase_if(paths, [&](const std::string& p) {
        // For example, moving "/p/a.jpg" onto "/p" is dropped, and so is dropping folder "/p" onto
        // "/p/q", because the target lies under it.
        return (nMode != 1 && ParentFolderOf(p) == target) || (IsFolder(p) && IsSameOrUnder(target, p));
    });
    if (paths.empty())
        return FALSE;
    std::vector<std::string> arriving;
    // Files copied within their own folder get new names, so only files coming from elsewhere are
    // checked for a clash.
    std::copy_if(paths.begin(), paths.end(), std::back_inserter(arriving),
                 [&](const std::string& p) { return ParentFolderOf(p) != target; });
    // After the message the drop ends with TRUE though nothing moved, so DropOnFolder refreshes
    // the tree.
    if (HasRawTiffConflict(arriving, target)) {
        AfxMessageBox(IDS_RAW_TIFF_CONFLICT, MB_ICONEXCLAMATION);
        return TRUE;
    }
    // Companion files join only after the filters and the conflict check, which see the dropped
    // paths alone.
    AddCompanionFiles(paths);
    CWnd* owner = CommandTarget();
    BOOL done = FALSE;
    if (nMode == 1) {
        done = ShellCopyFiles(owner, IDS_COPYING, paths, target);
        // The owner is told whether or not the copy succeeded; the same holds for the move.
        if (owner)
            owner->SendMessage(WM_COMMAND, ID_FILECOPIED);
    } else {
        done = ShellMoveFiles(owner, IDS_MOVING, paths, target);
        if (owner)
            owner->SendMessage(WM_COMMAND, ID_FILEMOVED);
    }
    // The list handed back includes the companions added above.
    if (pList)
        *pList = paths;
    if (pTarget)
        *pTarget = target;
    return done;
}

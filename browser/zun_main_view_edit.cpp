// The browser view's command states and its edit commands: which pane they
// act on, an open label editor first, and files through the clipboard.
#include "browser/zun_main_view.h"

#include "browser/contact_sheet_dlog.h"
#include "browser/file_item.h"
#include "browser/file_item_store.h"
#include "browser/file_rename.h"
#include "browser/item_output.h"
#include "browser/resize_all.h"
#include "browser/sort_key.h"
#include "browser/thumbnail_cache.h"
#include "browser/zun_doc_template.h"
#include "browser/zun_main_frame.h"
#include "ui/drag_data_source.h"
#include "ui/rename_all_dlog.h"
#include "ui/select_folder_dlog.h"
#include "util/path_util.h"
#include "util/reg_settings.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"
#include "util/companion_files.h"
#include "util/shell_util.h"
#include "imaging/dib_bitmap.h"
#include "platform/clipboard.h"
#include "platform/framework/menu.h"
#include "platform/framework/message_box.h"
#include "resources/string_table.h"
#include "platform/framework/wait_cursor.h"
#include "platform/framework/win_app.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <QClipboard>
#include <QWidget>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <unordered_set>

namespace {

// Every clipboard check and paste below starts from this; it yields null when the application has
// no clipboard object.
const QMimeData* ClipboardData()
{
    QClipboard* cb = QGuiApplication::clipboard();
    return cb ? cb->mimeData() : nullptr;
}

// What a paste would do with the clipboard's files: 1 copy, 2 move, 0 nothing.
// The program's own markers decide; a desktop file manager's list is copied
// unless its copied-files form says it was cut.
int ClipboardFileMode(const QMimeData* data)
{
    // No clipboard data means nothing to paste.
    if (!data)
        return 0;
    // The program's own copy marker is tested before its cut marker, so data carrying both pastes
    // as a copy.
    const ClipboardFormats& f = GetClipboardFormats();
    COleDataObject obj(data);
    if (obj.IsDataAvailable(f.pathList) || !GetMimeFilePaths(data).empty()) {
        if (obj.IsDataAvailable(f.fileCopy))
            return 1;
        if (obj.IsDataAvailable(f.fileCut))
            return 2;
    }
    // Reaching here means there is no file list, or a list without either marker. A marker without
    // a list, or no file addresses at all, gives 0.
    if (obj.IsDataAvailable(f.fileCopy) || obj.IsDataAvailable(f.fileCut) || GetMimeFilePaths(data).empty())
        return 0;
    // A missing entry reads as an empty array and so as a copy. Example: a file manager's "cut\n"
    // followed by two file addresses gives 2, a move.
    const QByteArray gnome = data->data("x-special/gnome-copied-files");
    return gnome.startsWith("cut\n") || gnome == "cut" ? 2 : 1;
}

} // namespace

// A null active pane counts as neither the gallery nor the list.
BOOL CZunMainView::IsFilePaneActive() const
{
    return m_pActivePane && (m_pActivePane == m_pGallery || m_pActivePane == m_pList);
}

BOOL CZunMainView::IsTreePaneActive() const { return m_pActivePane && m_pActivePane == m_pTreePane; }

// File and folder commands in the tree need a real file-system folder selected, not just any tree
// node.
BOOL CZunMainView::TreeState() const { return m_pTreePane && m_pTreePane->IsFileSystemFolderSelected(); }

// The gallery's editor is returned even when no edit is open. Callers that act on it go through
// GetVisibleEditor.
CEdit* CZunMainView::GetActiveEditor()
{
    if (m_pActivePane && m_pActivePane == m_pGallery)
        return &m_pGallery->Editor();
    if (m_pActivePane && m_pActivePane == m_pList)
        return m_pList->GetEditControl();
    if (m_pActivePane && m_pActivePane == m_pTreePane)
        return m_pTreePane->GetEditControl();
    return nullptr;
}

// An editor counts as open only while its window exists and is visible.
CEdit* CZunMainView::GetVisibleEditor()
{
    CEdit* e = GetActiveEditor();
    return e && e->m_hWnd && e->IsWindowVisible() ? e : nullptr;
}

// The active pane is brought up to date first, so the answer concerns the pane focused now. It
// mirrors the Paste case of OnUpdateCommand.
BOOL CZunMainView::TakesPaste()
{
    UpdateActivePane();
    return GetVisibleEditor() ||
           (IsTreePaneActive() && TreeState() && ClipboardFileMode(ClipboardData()) != 0);
}

// In the file panes any selected item allows the command. In the tree, a selected folder does.
// With no active pane, nothing is allowed.
BOOL CZunMainView::FileCommandAllowed()
{
    if (IsFilePaneActive())
        return m_pGallery->GetSelectedCount() > 0;
    if (IsTreePaneActive())
        return TreeState();
    return FALSE;
}

void CZunMainView::OnUpdateCommand(CCmdUI* pCmdUI)
{
    // The folder scan's worker is replacing the items: nothing here may look
    // at them. The command after the reload brings every command up to date.
    if (m_bReloading) {
        // Commands are disabled while the reload runs.
        pCmdUI->Enable(FALSE);
        return;
    }
    UpdateActivePane();
    // n is 0 when there is no gallery, which disables every case that needs a selection.
    const int n = m_pGallery ? m_pGallery->GetSelectedCount() : 0;
    CEdit* editor = GetVisibleEditor();
    switch (pCmdUI->m_nID) {
    case ID_NEW_FOLDER:
        pCmdUI->Enable(m_pTreePane && TreeState());
        break;
    case ID_EDIT_DELETE_FILES:
    case ID_MOVE_TO_FOLDER:
    case ID_COPY_TO_FOLDER:
        pCmdUI->Enable(FileCommandAllowed());
        break;
    // In the file panes only a single item is renamed in place. The command stays off for several,
    // although OnEditRename would hand them to OnRenameAll.
    case ID_EDIT_RENAME_FILE:
        pCmdUI->Enable(IsFilePaneActive() ? n == 1 : IsTreePaneActive() && TreeState());
        break;
    case ID_EXPORT_CSV:
    case ID_EXPORT_UNUSED:
        pCmdUI->Enable(n > 0);
        break;
    case ID_EDIT_USER_COMMENT: {
        // An item's information is read once, when first asked for.
        BOOL any = FALSE;
        // The lock is held while the store's items are read. The loop stops at the first item with
        // valid Exif information, so later items are not read.
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        for (int i : SelectedIndices())
            if ((any = GetFileItem(i, TRUE)->m_exifInfo.IsValid()))
                break;
        pCmdUI->Enable(any);
        break;
    }
    case ID_RENAME_ALL:
        pCmdUI->Enable(IsFilePaneActive() && n > 0);
        break;
    case ID_RESIZE_ALL: {
        const SelectionKinds k = GetSelectionKinds();
        // Every selected item must be a picture. Example: three selected, one a sound, gives
        // pictures 2 against count 3, so the command is off.
        pCmdUI->Enable(IsFilePaneActive() && n > 0 && k.pictures == k.count);
        break;
    }
    case ID_CAMERA_COPIES: {
        const SelectionKinds k = GetSelectionKinds();
        pCmdUI->Enable(n > 0 && k.pictures == k.count);
        break;
    }
    case ID_PLAY_SOUND: {
        BOOL can = FALSE;
        if (n == 1) {
            const int i = m_pGallery->GetFirstSelected();
            std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
            // Exactly one item: it plays when it has a voice note or is itself a WAV file.
            can = !GetItemSoundPath(i).empty() || GetFileItem(i)->IsWav();
        }
        pCmdUI->Enable(can);
        break;
    }
    case ID_COPY_TO_CLIPBOARD: {
        const SelectionKinds k = GetSelectionKinds();
        pCmdUI->Enable(k.count == 1 && k.pictures == 1);
        break;
    }
    case ID_SAVE_AS:
    case ID_SAVE_AS_REPLACE: {
        const SelectionKinds k = GetSelectionKinds();
        // Any sound in the selection disables both Save As commands.
        pCmdUI->Enable(n > 0 && k.sounds == 0);
        break;
    }
    case ID_DATA_VALIDATION:
        pCmdUI->Enable(GetSelectionKinds().anyUnverified);
        break;
    case ID_CLEAR_VALIDATION:
        pCmdUI->Enable(GetSelectionKinds().anyVerified);
        break;
    case ID_FUNC_ANOTAION:
        pCmdUI->Enable(CanViewComment(GetSelectionKinds()));
        break;
    case ID_FUNC_WHITEBOARD:
        pCmdUI->Enable(CanTextImage(GetSelectionKinds()));
        break;
    case ID_FUNC_VIEWER:
        pCmdUI->Enable(CanViewImage(GetSelectionKinds()));
        break;
    // Printing needs items in the store, whatever is selected.
    case ID_PRINT_SHEETS:
        pCmdUI->Enable(GetFileItemCount() > 0);
        break;
    // Undo applies only to an open label editor. The view keeps no file undo.
    case ID_EDIT_UNDO:
        pCmdUI->Enable(editor && editor->CanUndo());
        break;
    case ID_EDIT_SELECT_ALL:
        pCmdUI->Enable(editor || (m_pGallery && m_pGallery->GetItemCount() > 0));
        break;
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
        // While editing, Copy and Cut follow the editor's text selection; otherwise they follow
        // the file command rules.
        pCmdUI->Enable(editor ? HasEditSelection(editor) : FileCommandAllowed());
        break;
    case ID_EDIT_PASTE:
        // This is the same test TakesPaste makes, so the menu state and the paste routing agree.
        if (editor)
            pCmdUI->Enable(ClipboardHasText(this));
        else
            pCmdUI->Enable(IsTreePaneActive() && TreeState() && ClipboardFileMode(ClipboardData()) != 0);
        break;
    default:
        // Commands without a rule here stay enabled.
        pCmdUI->Enable(TRUE);
        break;
    }
}

// ---- edit commands

void CZunMainView::OnEditUndo()
{
    // Without an open editor, Undo does nothing.
    if (CEdit* e = GetVisibleEditor())
        e->Undo();
}

// Text is cut inside an open editor; otherwise the active pane's files go on the clipboard marked
// as cut.
void CZunMainView::OnEditCut()
{
    if (CEdit* e = GetVisibleEditor())
        e->Cut();
    else
        PutFilesOnClipboard(TRUE);
}

void CZunMainView::OnEditCopy()
{
    if (CEdit* e = GetVisibleEditor())
        e->Copy();
    else
        PutFilesOnClipboard(FALSE);
}

void CZunMainView::OnEditPaste()
{
    if (CEdit* e = GetVisibleEditor()) {
        // Files on the clipboard are pasted into folders, never into a name.
        if (ClipboardHasText(this))
            e->Paste();
        return;
    }
    PasteFiles();
}

// The editor selects all of its text (0 to -1). Otherwise every item is selected and the totals
// are recounted on the next status read.
void CZunMainView::OnEditSelectAll()
{
    if (CEdit* e = GetVisibleEditor()) {
        e->SetSel(0, -1);
        return;
    }
    SetAllSelected(TRUE);
    UpdateTotals();
}

BOOL CZunMainView::CollectCommandPaths(std::vector<std::string>& paths)
{
    // paths is emptied first, so a failed collection never leaves old entries behind.
    paths.clear();
    if (IsFilePaneActive())
        return CollectSelectedPaths(paths);
    // The tree yields at most one path: its selected folder.
    if (IsTreePaneActive() && TreeState()) {
        const std::string folder = m_pTreePane->GetSelectedFolder();
        if (!folder.empty())
            paths.push_back(folder);
    }
    return !paths.empty();
}

void CZunMainView::PutFilesOnClipboard(BOOL cut)
{
    std::vector<std::string> paths;
    if (!CollectCommandPaths(paths))
        return;
    const ClipboardFormats& f = GetClipboardFormats();
    CDragDataSource source;
    source.SetPathList(paths, f.pathList);
    // The paste side only checks whether these formats are present, so one byte of any value is
    // enough.
    const uint8_t marker = 0;
    source.SetData(cut ? f.fileCut : f.fileCopy, &marker, 1);
    // The folder marker tells PasteFiles that the paste came from the tree, so it must refresh
    // every view and the tree afterwards.
    if (IsTreePaneActive())
        source.SetData(f.folder, &marker, 1);
    source.SetClipboard();
}

BOOL CZunMainView::PasteFiles()
{
    // Files are pasted only into a folder selected in the active tree.
    if (!IsTreePaneActive() || !TreeState())
        return FALSE;
    const QMimeData* data = ClipboardData();
    const int mode = ClipboardFileMode(data);
    if (mode == 0)
        return FALSE;
    const ClipboardFormats& f = GetClipboardFormats();
    COleDataObject clip(data);
    const BOOL fromTree = clip.IsDataAvailable(f.folder);
    // A file manager's list arrives as addresses: the tree takes the program's own block.
    QMimeData own;
    // The tree's drop code is always given one object in the program's path-list format. Either it
    // is built from the clipboard's file addresses, or the program's own block is copied over.
    if (!clip.IsDataAvailable(f.pathList)) {
        const std::vector<uint8_t> block = BuildDropFilesGlobal(GetMimeFilePaths(data), 0, 0, TRUE);
        SetMimeBytes(&own, COleDataObject::MimeTypeOf(f.pathList), block.data(), block.size());
    } else {
        const std::vector<uint8_t> block = clip.GetGlobalData(f.pathList);
        SetMimeBytes(&own, COleDataObject::MimeTypeOf(f.pathList), block.data(), block.size());
    }
    COleDataObject obj(&own);
    std::string target;
    // The target receives the folder the files went to. A copy is passed as 1 and a move as 2.
    const BOOL done = m_pTreePane->DropFiles(nullptr, &obj, mode == 1 ? 1 : 2, nullptr, &target);
    // Only when the target is the folder on show is the gallery reloaded, quietly.
    if (!target.empty() && target == m_pTreePane->GetCurrentFolder())
        ReloadFolder(TRUE);
    // A cut is pasted once.
    if (mode == 2)
        if (QClipboard* cb = QGuiApplication::clipboard())
            cb->clear();
    if (fromTree) {
        if (auto* doc = dynamic_cast<CZunMainDoc*>(GetDocument()))
            doc->UpdateAllViews(nullptr, kHintDirectoryChanged, nullptr);
        m_pTreePane->RefreshTree();
    }
    // The result is the drop's, even when nothing was reloaded.
    return done;
}

void CZunMainView::OnEditDelete()
{
    // In the tree, Delete removes the selected folder; the file panes are not touched.
    if (IsTreePaneActive()) {
        if (TreeState())
            m_pTreePane->DeleteFolder();
        return;
    }
    if (!IsFilePaneActive())
        return;
    std::vector<std::string> paths;
    if (!CollectSelectedPaths(paths))
        return;
    // The companion files of the selected items are added to the list and deleted with them.
    AddCompanionFiles(paths);
    ShellDeleteFiles(AfxGetMainWnd(), IDS_DELETING, paths);
    // Items are dropped by checking which files are gone, so a cancelled or partial delete keeps
    // the items whose files remain.
    RemoveVanishedFiles();
}

void CZunMainView::OnNewFolder()
{
    if (m_pTreePane)
        m_pTreePane->NewFolder("New Folder");
}

// Copies the first selected item's picture to the clipboard as a bitmap; nothing happens if it
// cannot be loaded.
void CZunMainView::OnCopyToClipboard()
{
    if (!m_pGallery)
        return;
    const int first = m_pGallery->GetFirstSelected();
    if (first < 0)
        return;
    CDibBitmap bitmap;
    {
        // The lock covers only the loading; the clipboard work runs after it is released.
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        if (!LoadItemImage(first, bitmap))
            return;
    }
    CDragDataSource source;
    source.SetDib(bitmap.CopyToGlobal());
    source.SetClipboard();
}

void CZunMainView::OnViewUpdate()
{
    if (m_pTreePane) {
        // An open tree label editor gets the focus back, and the refresh is skipped.
        if (CEdit* e = m_pTreePane->GetEditControl(); e && e->m_hWnd && e->IsWindowVisible()) {
            e->SetFocus();
            return;
        }
    }
    // With a document, every view gets the folder-change hint. Without one, this view reloads
    // itself.
    if (auto* doc = GetDocument())
        doc->UpdateAllViews(nullptr, kHintDirectoryChanged, nullptr);
    else
        ReloadFolder(FALSE);
    if (m_pTreePane)
        m_pTreePane->RefreshTree();
}

void CZunMainView::ValidateSelection(BOOL clear)
{
    {
        CWaitCursor wait;
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        // The loop is bounded by the smaller of the gallery's count and the store's count, so an
        // index is never used past either one.
        for (int i = 0; m_pGallery && i < std::min(m_pGallery->GetItemCount(), GetFileItemCount()); ++i) {
            if (!m_pGallery->IsSelected(i))
                continue;
            if (clear)
                GetFileItem(i)->ClearVerifyState();
            else
                VerifyItemImage(GetFileItem(i));
        }
    }
    // The repaint and the button update come after the lock is released, so they see the new
    // verify states.
    if (m_pGallery)
        m_pGallery->Invalidate();
    EnableFuncButtons();
}

void CZunMainView::OnDataValidation() { ValidateSelection(FALSE); }

void CZunMainView::OnClearValidation() { ValidateSelection(TRUE); }

void CZunMainView::OnPrintSheets()
{
    if (GetFileItemCount() > 0)
        PrintContactSheets(this, m_contactSheet);
}

void CZunMainView::OnPrintDirect()
{
    if (GetFileItemCount() > 0)
        PrintContactSheetsNow(m_contactSheet);
}

// Dragging starts only with at least one selected item.
void CZunMainView::OnGalleryBeginDrag(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    std::vector<std::string> paths;
    if (!CollectSelectedPaths(paths))
        return;
    CDragDataSource source;
    source.SetPathList(paths, GetClipboardFormats().pathList);
    // A move is the receiver's work: here only the files that went leave the gallery.
    CWnd* from = m_nViewMode == 1 ? static_cast<CWnd*>(m_pGallery) : static_cast<CWnd*>(m_pList);
    if (source.Drag(DROPEFFECT_COPY | DROPEFFECT_MOVE, from) == DROPEFFECT_MOVE)
        RemoveVanishedFiles();
}

void CZunMainView::OnDirectoryRenamed()
{
    // The items' stored paths are rebased using the last path the tree reported.
    if (m_pTreePane)
        RebaseFileItemPaths(m_pTreePane->GetLastNotifiedPath());
}

LRESULT CZunMainView::OnContextMenu(WPARAM, LPARAM lParam)
{
    CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    // The pane on show becomes active and takes the focus, even when no menu then opens.
    CWnd* pane = m_nViewMode == 1 ? static_cast<CWnd*>(m_pGallery) : static_cast<CWnd*>(m_pList);
    m_pActivePane = pane;
    if (pane)
        pane->SetFocus();
    // No menu opens without a selection.
    if (!m_pGallery || m_pGallery->GetSelectedCount() == 0)
        return 0;
    // A menu asked for from the keyboard opens at the item; if no point can be found, no menu
    // opens.
    if (IsKeyboardMenuPoint(lParam) && !KeyboardMenuPoint(point))
        return 0;
    CMenu menu;
    if (menu.LoadMenu(IDR_THUMBNAIL_POPUP))
        if (CMenu* popup = menu.GetSubMenu(0))
            popup->TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, AfxGetMainWnd());
    return 0;
}

BOOL CZunMainView::KeyboardMenuPoint(CPoint& point)
{
    // The menu of the keys opens on the item they move: the focus item when it
    // is selected, else the first selected one, scrolled into view.
    int item = m_pGallery->Model().GetFocusItem();
    // If the focus item is not selected, the first selected item is used instead; with no
    // selection at all, no point is given.
    if (item < 0 || !m_pGallery->IsSelected(item))
        item = m_pGallery->GetFirstSelected();
    if (item < 0)
        return FALSE;
    CRect rc;
    if (m_nViewMode == 1) {
        m_pGallery->EnsureVisible(item);
        QWidget* cells = m_pGallery->Viewport();
        if (!cells)
            return FALSE;
        rc = m_pGallery->Model().GetCellRectOf(item);
        // The cell's centre is in the viewport's coordinates and is mapped to the screen from
        // there.
        const QPoint at = cells->mapToGlobal(QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
        point = CPoint(at.x(), at.y());
        return TRUE;
    }
    // In the list the item is scrolled fully into view, and its rectangle must be obtainable.
    if (!m_pList || !m_pList->EnsureVisible(item, FALSE) || !m_pList->GetItemRect(item, &rc))
        return FALSE;
    point = rc.CenterPoint();
    m_pList->ClientToScreen(&point);
    return TRUE;
}

// ---- renaming and moving

void CZunMainView::OnGalleryLabelEdited(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    auto* n = reinterpret_cast<NMGALLERY*>(pNMHDR);
    // The notification's lParam points at an int that receives 1 to accept the new name or 0 to
    // refuse it.
    int* answer = reinterpret_cast<int*>(n->lParam);
    if (!answer)
        return;
    // A negative item index is refused.
    if (n->iItem < 0) {
        *answer = 0;
        return;
    }
    const std::string text = m_pGallery->GetItemText(n->iItem);
    *answer = RenameItem(n->iItem, text, m_strRenameError) ? 1 : 0;
    if (*answer) {
        // The caption is rebuilt under the item lock, from the renamed item.
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        RefreshCaption(n->iItem);
    }
}

void CZunMainView::OnGalleryEndLabelEdit(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    if (m_strRenameError.empty())
        return;
    // A string that was moved from has an unspecified value, so it is cleared. It is emptied
    // before the message box, so the error is reported once.
    const std::string error = std::move(m_strRenameError);
    m_strRenameError.clear();
    AfxMessageBox(error);
}

void CZunMainView::OnEditRename()
{
    if (IsTreePaneActive()) {
        if (TreeState())
            m_pTreePane->EditSelectedLabel();
        return;
    }
    if (!IsFilePaneActive())
        return;
    // A single item is edited in the list when the list is active, otherwise in the gallery.
    if (m_pGallery->GetSelectedCount() == 1 && m_pActivePane == m_pList) {
        m_pList->EditLabel(GetCurrentIndex());
        return;
    }
    if (m_pGallery->GetSelectedCount() == 1) {
        m_pGallery->SetFocus();
        m_pGallery->Model().BeginEdit(m_pGallery->GetFirstSelected());
        return;
    }
    // Two or more selected items go to the numbered rename dialog.
    OnRenameAll();
}

std::vector<int> CZunMainView::SelectedIndices()
{
    // The indices come in ascending order, bounded by both the gallery's count and the store's
    // count.
    std::vector<int> items;
    for (int i = 0; m_pGallery && i < std::min(m_pGallery->GetItemCount(), GetFileItemCount()); ++i)
        if (m_pGallery->IsSelected(i))
            items.push_back(i);
    return items;
}

void CZunMainView::OnRenameAll()
{
    const std::vector<int> items = SelectedIndices();
    if (items.empty())
        return;
    std::string name, number;
    // The proposed base name and first number come from the first selected item's path.
    ProposeSerialName(GetFileItem(items[0])->GetPath(), name, number);
    CRenameAllDlog dlg(name, number, AfxGetMainWnd());
    if (dlg.DoModal() != IDOK)
        return;
    if (!RenameItems(items, dlg.m_strNameBase, dlg.m_strFirstNumber, m_strRenameError)) {
        // If no reason was given, a general message about existing names is shown instead.
        AfxMessageBox(m_strRenameError.empty() ? LoadResString(IDS_RENAME_ALL_EXISTS_REPLACE) : m_strRenameError);
        m_strRenameError.clear();
    }
    // Captions are rebuilt whether or not the rename succeeded.
    RefreshCaptions();
    m_pGallery->Invalidate();
}

void CZunMainView::OnResizeAll()
{
    const std::vector<int> items = SelectedIndices();
    if (items.empty())
        return;
    std::vector<std::string> written;
    // The resize reports the paths it wrote, so those items reload their pictures.
    ResizeAllPictures(AfxGetMainWnd(), items, &written);
    // Copies written over pictures of this folder show their new contents.
    for (const std::string& path : written)
        RefreshSavedItem(path);
}

void CZunMainView::MoveOrCopyToFolder(BOOL move)
{
    UpdateActivePane();
    std::vector<std::string> paths;
    if (!CollectCommandPaths(paths))
        return;
    // In the tree the folder itself moves or copies; for files, their companion files go along
    // with them.
    const BOOL folder = IsTreePaneActive();
    if (!folder)
        AddCompanionFiles(paths);
    std::string target;
    CSelectFolderDlog dlg(AfxGetMainWnd(), target,
                          LoadResString(move ? (folder ? IDS_MOVE_FOLDER : IDS_MOVE_TO_FOLDER)
                                             : (folder ? IDS_COPY_FOLDER : IDS_COPY_TO_FOLDER)));
    // A cancelled dialog, or one that returns no folder, does nothing.
    if (dlg.DoModal() != IDOK || target.empty())
        return;
    // When the check finds a RAW/TIFF conflict at the target, the user is warned and nothing is
    // moved or copied.
    if (HasRawTiffConflict(paths, target)) {
        AfxMessageBox(IDS_RAW_TIFF_CONFLICT, MB_ICONEXCLAMATION);
        return;
    }
    const bool done = move ? ShellMoveFiles(AfxGetMainWnd(), IDS_MOVING, paths, target)
                           : ShellCopyFiles(AfxGetMainWnd(), IDS_COPYING, paths, target);
    if (folder) {
        if (done && move) {
            // In the tree case paths holds only the folder, so its last name gives its new place
            // under the target.
            const std::string name = LastNameOf(paths[0]);
            m_pTreePane->RefreshTree();
            // The moved folder is shown at its new place.
            m_pTreePane->SelectFolder(JoinPath(target, name));
        } else {
            m_pTreePane->RefreshTree();
        }
        return;
    }
    // A move removes the items whose files left; a copy leaves the gallery as it was.
    if (move)
        RemoveVanishedFiles();
}

void CZunMainView::OnMoveToFolder() { MoveOrCopyToFolder(TRUE); }

void CZunMainView::OnCopyToFolder() { MoveOrCopyToFolder(FALSE); }

// ---- sorting

int CZunMainView::GetSortMethod() const
{
    // The toolbar holds the method; without one, or with a method no sort
    // knows, the items stay in the order the folder scan found them.
    return ValidSortMode(m_pToolBar ? m_pToolBar->GetSortMethod() : kSortByFoundOrder);
}

void CZunMainView::Resort()
{
    // A re-sort needs the gallery window to exist.
    if (!m_pGallery || !m_pGallery->m_hWnd)
        return;
    CWaitCursor wait;
    SetFocus();
    std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
    // The selection follows its items to their new places.
    std::unordered_set<const CFileItem*> selected;
    const CFileItem* focus = nullptr;
    const int count = std::min(m_pGallery->GetItemCount(), GetFileItemCount());
    for (int i = 0; i < count; ++i) {
        if (!m_pGallery->IsSelected(i))
            continue;
        selected.insert(GetFileItem(i));
        if (i == m_pGallery->Model().GetFocusItem())
            focus = GetFileItem(i);
    }
    SortFileItems(GetSortMethod(), m_bSortDescending);
    // The loader is sent back to item 0, because the indices it was working on now name other
    // items.
    m_loader.MoveTo(0);
    // The list is rebuilt from the store's new order before the selection is restored.
    RebuildList(FALSE);
    m_pGallery->SelectAll(FALSE);
    for (int i = 0; i < GetFileItemCount(); ++i) {
        const CFileItem* item = GetFileItem(i);
        if (selected.count(item))
            m_pGallery->SetSelected(i, TRUE);
        if (item == focus)
            m_pGallery->Model().SetFocusItem(i);
    }
    // The current item becomes the first selected one.
    SetCurrentIndex(m_pGallery->GetFirstSelected());
    SyncListSelection();
    EnableFuncButtons();
    UpdateTotals();
    m_pGallery->Invalidate();
}

void CZunMainView::OnSortMethod(UINT nID)
{
    // The numbers are those GetSortMethod and OnUpdateSort compare against. Any command not listed
    // here maps to 6.
    int method = 0;
    switch (nID) {
    case ID_SORT_NAME: method = 0; break;
    case ID_SORT_EXTENSION: method = 2; break;
    case ID_SORT_DATE: method = 3; break;
    case ID_SORT_ATTRIBUTES: method = 4; break;
    case ID_SORT_LIST_ORDER: method = 5; break;
    default: method = 6; break;
    }
    // The toolbar keeps the method. Without a toolbar, Resort falls back to the order the scan
    // found.
    if (m_pToolBar)
        m_pToolBar->SetSortMethod(method);
    Resort();
}

void CZunMainView::OnSortDirection(UINT nID)
{
    // Toggle flips the direction; the other two commands set it. Example: while ascending,
    // Ascending gives FALSE, equal to the current value, so no re-sort happens.
    const BOOL descending = nID == ID_SORT_TOGGLE ? !m_bSortDescending : nID == ID_SORT_DESCENDING;
    if (descending == m_bSortDescending && nID != ID_SORT_TOGGLE)
        return;
    m_bSortDescending = descending;
    Resort();
}

void CZunMainView::OnUpdateSort(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(TRUE);
    // The checks use the same numbers as OnSortMethod, read back through the toolbar.
    const int shown = GetSortMethod();
    switch (pCmdUI->m_nID) {
    case ID_SORT_ASCENDING: pCmdUI->SetCheck(!m_bSortDescending); break;
    case ID_SORT_DESCENDING:
    case ID_SORT_TOGGLE: pCmdUI->SetCheck(m_bSortDescending); break;
    case ID_SORT_NAME: pCmdUI->SetCheck(shown == 0); break;
    case ID_SORT_EXTENSION: pCmdUI->SetCheck(shown == 2); break;
    case ID_SORT_DATE: pCmdUI->SetCheck(shown == 3); break;
    case ID_SORT_ATTRIBUTES: pCmdUI->SetCheck(shown == 4); break;
    case ID_SORT_LIST_ORDER: pCmdUI->SetCheck(shown == 5); break;
    default: break;
    }
}

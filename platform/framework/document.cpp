/*
 * Keeps a document's views, title, path and modified flag, and reads and writes its contents
 * through CArchive and Serialize. OnOpenDocument reads a file directly, while OnSaveDocument
 * writes through CReplaceFile; any failure reaches the user through ReportFileFailure.
 * SaveModified, DoFileSave and DoSave form the ask-then-save path used by closing and by the Save
 * commands. OnCloseDocument destroys each frame showing the document and, when m_bAutoDelete is
 * set, deletes the document itself. AfxPromptFileName shows the file dialog unless a handler
 * installed with SetFileDialogHandler answers instead.
 */
#include "platform/framework/document.h"

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/file_dialog.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/message_box.h"
#include "platform/framework/view.h"
#include "platform/framework/win_app.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
    ON_COMMAND(ID_FILE_SAVE, &CDocument::OnFileSave)
    ON_COMMAND(ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs)
    ON_COMMAND(ID_FILE_CLOSE, &CDocument::OnFileClose)
END_MESSAGE_MAP()

namespace {

// When set, this answers AfxPromptFileName in place of the Qt dialog; SetFileDialogHandler returns
// the previous handler so it can be put back.
FileDialogHandler g_fileDialog = nullptr;

// Why a file that opened could not be read as a document: a string id, or 0
// when the failure says it itself (a file exception has the system's words).
UINT ReadFailureReason(const std::string& path, const CException& e)
{
    // Memory failures are checked first, and any other exception that is not an archive exception
    // returns 0. An archive failure on an existing regular file of size 0 reads as an empty file;
    // any other archive failure uses the exception's own reason id.
    if (dynamic_cast<const CMemoryException*>(&e))
        return IDS_DOC_NO_MEMORY;
    const auto* archive = dynamic_cast<const CArchiveException*>(&e);
    if (!archive)
        return 0;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        return IDS_DOC_FILE_EMPTY;
    return archive->ContentsReasonId();
}

} // namespace

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) { return std::exchange(g_fileDialog, handler); }

BOOL AfxPromptFileName(std::string& path, BOOL bOpen, const std::string& title, const std::string& filter)
{
    if (g_fileDialog)
        return g_fileDialog(path, bOpen, title, filter);
    CWnd* owner = CWnd::GetSafeOwner(nullptr);
    CByteFileDialog dlg(owner ? owner->m_hWnd : nullptr, QString::fromStdString(title));
    dlg.setNameFilter(QString::fromStdString(filter));
    dlg.setAcceptMode(bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dlg.setFileMode(bOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A path names the folder to start in, and the file to propose when it is not a folder.
    struct stat st{};
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        dlg.Start(path, {});
    else if (!path.empty())
        dlg.Start(ParentFolderOf(path), LastNameOf(path));
    // On cancel, or an empty choice, path is left as the caller gave it.
    if (ExecFileDialog(dlg) != QDialog::Accepted || dlg.ChosenPath().empty())
        return FALSE;
    path = dlg.ChosenPath();
    return TRUE;
}

CDocument::CDocument() = default;

// Detaches the views and leaves the template's list, so neither keeps a pointer to a deleted
// document.
CDocument::~CDocument()
{
    for (CView* v : m_views)
        v->m_pDocument = nullptr;
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

// Every view's frame redraws its title, so a frame holding two views is refreshed twice.
void CDocument::SetTitle(const std::string& title)
{
    m_strTitle = title;
    for (CView* v : m_views)
        if (CFrameWnd* f = v->GetParentFrame())
            f->OnUpdateFrameTitle(TRUE);
}

// The title becomes the path's last name, and the path joins the recent-file list only when
// bAddToMRU is set.
void CDocument::SetPathName(const std::string& path, BOOL bAddToMRU)
{
    m_strPathName = path;
    SetTitle(LastNameOf(path));
    if (bAddToMRU)
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(path);
}

// Adding a view twice is ignored; OnChangedViewList runs only after a real change.
void CDocument::AddView(CView* pView)
{
    if (std::find(m_views.begin(), m_views.end(), pView) != m_views.end())
        return;
    m_views.push_back(pView);
    pView->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* pView)
{
    auto it = std::find(m_views.begin(), m_views.end(), pView);
    if (it == m_views.end())
        return;
    m_views.erase(it);
    pView->m_pDocument = nullptr;
    OnChangedViewList();
}

void CDocument::OnChangedViewList()
{
    // The last view gone takes the document with it.
    if (m_views.empty() && m_bAutoDelete)
        OnCloseDocument();
}

// Walks a copy, so a view that changes the list in OnUpdate does not break the loop; pSender is
// skipped because it made the change.
void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint)
{
    for (CView* v : std::vector<CView*>(m_views))
        if (v != pSender)
            v->OnUpdate(pSender, lHint, pHint);
}

// Clears the contents, path and modified flag but keeps the title, which callers set beforehand.
BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

// If the file cannot be opened, the contents are left untouched. Once reading starts, the document
// is emptied and marked modified, so a failed read leaves an empty, modified document;
// CSingleDocTemplate tests for exactly that state.
BOOL CDocument::OnOpenDocument(const std::string& path)
{
    CFile file;
    CFileException fe;
    if (!file.Open(path, CFile::modeRead, &fe)) {
        ReportSaveLoadException(path, &fe, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(TRUE);
    try {
        CArchive ar(&file, CArchive::load);
        Serialize(ar);
    } catch (const CException& e) {
        file.Close();
        DeleteContents();
        ReportSaveLoadException(path, &e, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const std::string& path)
{
    // The old file stays as it was until the new one is complete.
    CReplaceFile out;
    try {
        // Open and Commit failures are thrown, so a single catch abandons the new file and reports
        // for every step.
        if (!out.Open(path))
            throw out.Error();
        // The archive writes to the replacement's own path. It is flushed and the file closed
        // before Commit, so nothing is still buffered when the new file takes the old one's place.
        CFile file(out.WritePath(), CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        Serialize(ar);
        ar.Flush();
        file.Close();
        if (!out.Commit())
            throw out.Error();
    } catch (const CException& e) {
        out.Abandon();
        ReportSaveLoadException(path, &e, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::ReportSaveLoadException(const std::string& path, const CException* e, BOOL bSaving, UINT nIDPDefault)
{
    ReportFileFailure(path, e, bSaving, nIDPDefault);
}

// For example, if the default text lacks the path, the path is added on its own line, then the
// system reason, then for reads the reason from ReadFailureReason. An id with no string falls back
// to the generic save or open message.
void CDocument::ReportFileFailure(const std::string& path, const CException* e, BOOL bSaving, UINT nIDPDefault)
{
    // The document has told the user already.
    if (dynamic_cast<const CUserException*>(e))
        return;
    if (!res::HasString(nIDPDefault))
        nIDPDefault = bSaving ? AFX_IDP_FAILED_TO_SAVE_DOC : AFX_IDP_FAILED_TO_OPEN_DOC;
    std::string text = AfxFormatString(nIDPDefault, path);
    // Which file, when the text does not say, and why, when it is known.
    if (!path.empty() && text.find(path) == std::string::npos)
        text.append("\n").append(path);
    if (e)
        text = WithSystemReason(text, *e);
    if (const UINT why = e && !bSaving ? ReadFailureReason(path, *e) : 0)
        text.append("\n").append(LoadResString(why));
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

// Frames are gathered first, once each, and destroyed afterwards, so m_views is not walked while
// windows are torn down.
void CDocument::OnCloseDocument()
{
    BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE; // the frames' views going must not delete us twice
    std::vector<CFrameWnd*> frames;
    for (CView* v : m_views)
        if (CFrameWnd* f = v->GetParentFrame(); f && std::find(frames.begin(), frames.end(), f) == frames.end())
            frames.push_back(f);
    for (CFrameWnd* f : frames)
        f->DestroyWindow();
    // The flag is restored before DeleteContents, and when it is set the object deletes itself as
    // the very last step.
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete)
        delete this;
}

// Returns TRUE when unmodified or on No, FALSE on Cancel, and on Yes whatever the save returns.
// The name shown is the path, else the title, else the untitled string.
BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    std::string name = m_strPathName.empty() ? m_strTitle : m_strPathName;
    if (name.empty())
        name = LoadResString(IDS_UNTITLED);
    // The question is about this document: its frame owns the box, and the
    // dialogs a Yes opens, whichever window's close asks it.
    CFrameWnd* frame = nullptr;
    for (CView* v : m_views)
        if ((frame = v->GetParentFrame()) != nullptr)
            break;
    CBoxOwnerScope owner(frame);
    switch (AfxMessageBox(AfxFormatString(AFX_IDP_ASK_TO_SAVE, name), MB_YESNOCANCEL, AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL: return FALSE;
    case IDYES: return DoFileSave();
    default: return TRUE;
    }
}

// The user is asked only when pFrame is the last frame showing this document.
BOOL CDocument::CanCloseFrame(CFrameWnd* pFrame)
{
    // Other frames still show the document: this one may close without asking.
    for (CView* v : m_views)
        if (CFrameWnd* f = v->GetParentFrame(); f && f != pFrame)
            return TRUE;
    return SaveModified();
}

// An empty path prompts for one, proposing the current path or the title; bReplace makes the saved
// path the document's own, with its title and recent-file entry.
BOOL CDocument::DoSave(const std::string& path, BOOL bReplace)
{
    std::string target = path;
    if (target.empty()) {
        target = m_strPathName.empty() ? m_strTitle : m_strPathName;
        std::string filter;
        if (m_pDocTemplate)
            filter = m_pDocTemplate->GetDocString(CDocTemplate::filterName);
        if (!AfxPromptFileName(target, FALSE, LoadResString(AFX_IDS_SAVEFILE), filter))
            return FALSE;
    }
    if (!OnSaveDocument(target))
        return FALSE;
    if (bReplace)
        SetPathName(target);
    return TRUE;
}

// A path whose file does not exist yet is saved to directly; a file that exists but is read-only
// sends the user to the Save As prompt.
BOOL CDocument::DoFileSave()
{
    // A file that exists but cannot be written is saved under a new name.
    if (m_strPathName.empty() || (access(m_strPathName.c_str(), F_OK) == 0 && access(m_strPathName.c_str(), W_OK) != 0))
        return DoSave({});
    return DoSave(m_strPathName);
}

void CDocument::OnFileSave() { DoFileSave(); }
void CDocument::OnFileSaveAs() { DoSave({}); }

void CDocument::OnFileClose()
{
    if (!SaveModified())
        return;
    OnCloseDocument();
}

// Commands the document does not handle go on to its template, if it has one.
BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra)
{
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra);
}

/*
 * Holds the viewer's picture, with its display and print buffers, and opens pictures into it.
 * OnOpenDocument first opens the file to learn the system's reason for a failure, and lets
 * CheckPictureFileOpens refuse empty, unreadable or out-of-range files. It then reads the picture
 * into a separate buffer through LoadPicture, and only then replaces the contents. Reader builds
 * decode directly without a progress dialog and refuse to save; other builds load behind
 * CImageLoadProgressDlog and save through the viewer view. SetImages lets a caller hand over ready
 * buffers instead.
 */
#include "viewer/viewer_doc.h"

#include "imaging/image_importer.h"
#include "imaging/program_folders.h"
#include "viewer/image_file_tests.h"
#include "viewer/image_load_progress_dlog.h"
#include "viewer/viewer_doc_template.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_view.h"
#include "util/path_util.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wait_cursor.h"
#include "platform/framework/win_app.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

IMPLEMENT_DYNCREATE(CViewerDoc, CDocument)

BEGIN_MESSAGE_MAP(CViewerDoc, CDocument)
    ON_COMMAND(ID_FILE_OPEN, &CViewerDoc::OnFileOpen)
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, &CViewerDoc::OnUpdateFileSave)
END_MESSAGE_MAP()

CViewerDoc::CViewerDoc() = default;

CViewerDoc::~CViewerDoc()
{
    // The template must not keep a frame that goes with its document.
    if (auto* t = dynamic_cast<CViewerDocTemplate*>(m_pDocTemplate); t && m_pFrame)
        t->FrameDestroyed(m_pFrame);
}

BOOL CViewerDoc::IsReaderBuild() const
{
    // Any template other than CViewerDocTemplate, or none, counts as a full build.
    auto* t = dynamic_cast<CViewerDocTemplate*>(m_pDocTemplate);
    return t && t->IsReaderBuild();
}

CViewerView* CViewerDoc::GetViewerView() const
{
    // The first view of the viewer's type wins; nullptr when there is none.
    for (CView* v : GetViews())
        if (auto* vv = dynamic_cast<CViewerView*>(v))
            return vv;
    return nullptr;
}

void CViewerDoc::DeleteContents()
{
    m_picture.Free();
    m_display.Free();
    m_print.Free();
    // The picture time is reset with the buffers, so a time given to SetImages does not outlive
    // its picture.
    m_pictureTime = 0;
}

BOOL CViewerDoc::OnNewDocument() { return CDocument::OnNewDocument(); }

BOOL CViewerDoc::LoadPicture(const std::string& path, CImageBuffer& loaded)
{
    if (IsReaderBuild()) {
        CImageImporter importer(GetImporterSearchPath());
        // The reader path shows no progress and cannot be cancelled. Any decode failure frees the
        // buffer and reports the framework's open failure with no exception passed.
        if (!importer.TryDecodeToBuffer(path, loaded, nullptr, -1) || !loaded.IsValid()) {
            loaded.Free();
            ReportSaveLoadException(path, nullptr, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
            return FALSE;
        }
        // Empty decoder words show nothing.
        ReportDamagedPicture(path, importer.LoadWarning());
        return TRUE;
    }
    CWnd* parent = m_pFrame ? static_cast<CWnd*>(m_pFrame) : AfxGetMainWnd();
    // The home folder serves as the plug-in folder, colour matching is not asked for, and the load
    // may be cancelled.
    CImageLoadProgressDlog job(parent, IDD_VIEWER_LOAD_PROGRESS, GetHomePath(), FALSE, 0, path, &loaded, 0, 1, TRUE);
    if (job.DoModal() != IDOK || !loaded.IsValid()) {
        // The caller's buffer is left empty on every failure.
        loaded.Free();
        // A picture that does not read is told as the editor tells it; a cancel is not.
        if (!job.m_bCancel && job.GetResultCode() != kLoadCancelled) {
            const CMemoryException noMemory;
            const CArchiveException unreadable(CArchiveException::genericException, path);
            // Only the out-of-memory result is told as a memory failure; every other result is
            // told as an unreadable file.
            const CException* why = job.GetResultCode() == kLoadOutOfMemory ? static_cast<const CException*>(&noMemory)
                                                                             : &unreadable;
            ReportSaveLoadException(path, why, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        }
        return FALSE;
    }
    ReportDamagedPicture(path, job.GetLoadWarning());
    return TRUE;
}

BOOL CViewerDoc::OnOpenDocument(const std::string& path)
{
    CWaitCursor wait;
    {
        // The file is opened only to get the system's reason on failure, and it is closed when
        // this block ends, before the picture is read.
        CFile file;
        CFileException fe;
        if (!file.Open(path, CFile::modeRead, &fe)) {
            ReportSaveLoadException(path, &fe, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
            return FALSE;
        }
    }
    // A file that cannot open is refused with its reason, not shown as an empty viewer.
    if (!CheckPictureFileOpens(path))
        return FALSE;
    // Read aside: the picture shown so far stays until the new one is whole.
    CImageBuffer loaded;
    if (!LoadPicture(path, loaded))
        return FALSE;
    // Clearing happens only after a whole load, so a failed open keeps the previous picture shown.
    DeleteContents();
    m_picture.TakeOver(loaded);
    m_nBitsPerPixel = m_picture.GetBitsPerPixel();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CViewerDoc::OnSaveDocument(const std::string& path)
{
    if (IsReaderBuild())
        return FALSE;
    CViewerView* view = GetViewerView();
    // Saving needs the viewer view and a file type it can write, and the user then has to confirm
    // replacing the file.
    if (!view || !view->CanSaveFileType())
        return FALSE;
    if (AfxMessageBox(IDS_REPLACE_FILE, MB_OKCANCEL) != IDOK)
        return FALSE;
    CWaitCursor wait;
    if (!view->SaveImage(path, 95))
        return FALSE;
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CViewerDoc::DoFileSave()
{
    if (IsReaderBuild())
        return FALSE;
    // An untitled document skips the read-only warning and goes to DoSave with an empty name.
    if (!m_strPathName.empty() && WarnIfReadOnly(m_strPathName))
        return FALSE;
    return DoSave(m_strPathName);
}

void CViewerDoc::SetImages(const std::string& title, CImageBuffer* picture, CImageBuffer* display,
                           CImageBuffer* print, int64_t pictureTime)
{
    // The contents are cleared even when no valid picture is given, which leaves the document
    // empty; display and print buffers are taken only alongside a valid picture.
    DeleteContents();
    if (picture && picture->IsValid()) {
        m_nBitsPerPixel = picture->GetBitsPerPixel();
        m_picture.TakeOver(*picture);
        m_pictureTime = pictureTime;
        if (display && display->IsValid())
            m_display.TakeOver(*display);
        if (print && print->IsValid())
            m_print.TakeOver(*print);
    }
    // The title, the clean flag and the views' update are applied in every case.
    SetTitle(title);
    SetModifiedFlag(FALSE);
    UpdateAllViews(nullptr);
}

void CViewerDoc::OnFileOpen()
{
    std::string filter;
    CImageImporter(GetImporterSearchPath()).BuildOpenFilter(filter, true, false, nullptr, nullptr, nullptr);
    std::string path;
    if (!AfxPromptFileName(path, TRUE, LoadResString(AFX_IDS_OPENFILE), filter))
        return;
    if (CWinApp* app = AfxGetApp())
        app->OpenDocumentFile(path);
}

void CViewerDoc::OnUpdateFileSave(CCmdUI* pCmdUI)
{
    CViewerView* view = GetViewerView();
    // These are the same conditions as OnSaveDocument, apart from the replace prompt.
    pCmdUI->Enable(!IsReaderBuild() && view && view->CanSaveFileType());
}

/*
 * Document template that works on the one document GetOnlyDocument gives and tracks the frame it
 * made for it in m_pFrame, cleared when the document is removed or that frame is destroyed.
 * Opening and adding a file share OpenCore, which reuses that document or creates one with a
 * frame, reads the file, and on failure tears down only what it created. MatchDocType takes the
 * template's own extension and the picture extensions as native, other files as foreign.
 */
#include "message/ano_doc_template.h"

#include "message/ano_main_frame.h"
#include "message/aphoto_doc.h"
#include "message/aphoto_view.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wait_cursor.h"
#include "platform/framework/win_app.h"
#include "platform/path.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "ui/ui_services.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {


// Extensions the editor takes as its own besides the message file's.
constexpr const char* kPictureExtensions[] = {".JPG", ".JPEG", ".JPE", ".BMP", ".TIF", ".TIFF"};

void ReportFailedToCreate() { AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC, MB_ICONEXCLAMATION); }

} // namespace

CAnoDocTemplate::CAnoDocTemplate(UINT dropFormat, uint32_t readOnlyWord)
    : CMessageTemplateBase(IDR_MESSAGE, RUNTIME_CLASS(CAPhotoDoc), RUNTIME_CLASS(CAnoMainFrame),
                           RUNTIME_CLASS(CAPhotoView)),
      m_nReadOnly(readOnlyWord), m_nDropFormat(dropFormat)
{
}

CAnoDocTemplate::~CAnoDocTemplate() = default;

CFrameWnd* CAnoDocTemplate::GetFrame() const { return m_pFrame; }

// Returns the index-th newline-separated part of the resource string, empty past its last part;
// for "A\nB\nC" index 1 gives "B", and index 2 runs to the end because find returns npos.
std::string CAnoDocTemplate::LoadDocStringPart(UINT id, int index)
{
    const std::string text = LoadResString(id);
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            return {};
        start = nl + 1;
    }
    return text.substr(start, text.find('\n', start) - start);
}

CDocTemplate::Confidence CAnoDocTemplate::MatchDocType(const std::string& path, CDocument*& rpDocMatch)
{
    // A document already open for the path keeps the base answer; any other base answer is
    // replaced below.
    const Confidence c = CDocTemplate::MatchDocType(path, rpDocMatch);
    if (c == yesAlreadyOpen)
        return c;
    std::string ext = DottedExtensionOf(path);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    std::string own = LoadDocStringPart(IDR_MESSAGE, filterExt);
    std::transform(own.begin(), own.end(), own.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    // The empty check keeps a path without extension from matching an empty own extension.
    if (!ext.empty() && ext == own)
        return yesAttemptNative;
    for (const char* e : kPictureExtensions)
        if (ext == e)
            return yesAttemptNative;
    return yesAttemptForeign;
}

CFrameWnd* CAnoDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther)
{
    CFrameWnd* frame = CMessageTemplateBase::CreateNewFrame(pDoc, pOther);
    // Only a frame of the main-frame class is recorded and given the viewer template; any other is
    // still returned.
    m_pFrame = dynamic_cast<CAnoMainFrame*>(frame);
    if (m_pFrame)
        m_pFrame->SetViewerTemplate(m_pViewerTemplate);
    return frame;
}

void CAnoDocTemplate::RemoveDocument(CDocument* pDoc)
{
    CMessageTemplateBase::RemoveDocument(pDoc);
    // The frame went with the removed document, so it is forgotten too.
    m_pFrame = nullptr;
}

void CAnoDocTemplate::FrameDestroyed(CFrameWnd* pFrame)
{
    if (m_pFrame == pFrame)
        m_pFrame = nullptr;
}

CDocument* CAnoDocTemplate::OpenDocumentFile(const std::string& path, BOOL bMakeVisible)
{
    return OpenCore(path, bMakeVisible, FALSE);
}

CDocument* CAnoDocTemplate::AddFile(const std::string& path, BOOL bMakeVisible)
{
    return OpenCore(path, bMakeVisible, TRUE);
}

CDocument* CAnoDocTemplate::OpenCore(const std::string& path, BOOL bMakeVisible, BOOL bAdd)
{
    auto* doc = dynamic_cast<CAPhotoDoc*>(GetOnlyDocument());
    // An existing document reuses its recorded frame; a new document always gets a new one.
    CFrameWnd* frame = doc ? m_pFrame : nullptr;
    bool created = false;
    if (!doc) {
        doc = dynamic_cast<CAPhotoDoc*>(CreateNewDocument());
        if (!doc) {
            ReportFailedToCreate();
            return nullptr;
        }
        created = true;
    }
    if (!frame) {
        // Auto-delete is off while the frame is built so a failed creation cannot delete the
        // document; the code below deletes it only when it was created here.
        const BOOL autoDelete = doc->m_bAutoDelete;
        doc->m_bAutoDelete = FALSE;
        frame = CreateNewFrame(doc, nullptr);
        doc->m_bAutoDelete = autoDelete;
        if (!frame) {
            ReportFailedToCreate();
            if (created)
                delete doc;
            return nullptr;
        }
    }
    // The guard turns null if the frame's widget is destroyed during the open, which the checks
    // below rely on.
    QPointer<QWidget> frameWidget = frame->m_hWnd;
    if (path.empty()) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            if (created && frameWidget)
                frame->DestroyWindow();
            return nullptr;
        }
    } else {
        CWaitCursor wait;
        // A new document starts unmodified; the flag is saved so a failed open can put it back.
        if (created)
            doc->SetModifiedFlag(FALSE);
        const BOOL wasModified = doc->IsModified();
        if (bAdd) {
            // A picture that could not be added leaves the message as it was, and says so.
            if (!doc->OpenOrInsert(path)) {
                if (created && frameWidget)
                    frame->DestroyWindow();
                return nullptr;
            }
        } else if (!doc->OpenByName(path, m_nReadOnly != 0, m_nOpenContext != 0)) {
            // The file is read aside and taken over only once all of it was:
            // a failed open leaves the open message whole, its comments and
            // its unsaved changes with it.
            if (created) {
                if (frameWidget)
                    frame->DestroyWindow();
            } else {
                doc->SetModifiedFlag(wasModified);
            }
            return nullptr;
        } else {
            doc->SetPathName(path);
        }
    }
    // A frame destroyed on the way means no document is handed back.
    if (!frameWidget)
        return nullptr;
    // The first frame made while the application has no main window becomes it.
    if (CWinApp* app = AfxGetApp(); app && created && !app->m_pMainWnd)
        app->m_pMainWnd = frame;
    InitialUpdateFrame(frame, doc, bMakeVisible);
    // Drop format and read-only state are applied after the initial update, on every successful
    // open.
    if (m_nDropFormat)
        doc->SetDropFormat(m_nDropFormat);
    if (m_nReadOnly)
        doc->SetReadOnly(TRUE);
    return doc;
}

BOOL CAnoDocTemplate::CanCloseDocument()
{
    CDocument* doc = GetOnlyDocument();
    if (!doc)
        return TRUE;
    // Bar state is saved and the frame activated before the document decides whether it may close.
    if (m_pFrame) {
        m_pFrame->SaveBarState();
        m_pFrame->ActivateFrame(-1);
    }
    return doc->CanCloseFrame(m_pFrame);
}

// The document's source path, empty without a document.
std::string CAnoDocTemplate::GetPathForBrowser() const
{
    auto* doc = dynamic_cast<CAPhotoDoc*>(GetOnlyDocument());
    return doc ? doc->GetSourcePath() : std::string();
}

void CAnoDocTemplate::ClearPathForBrowser()
{
    if (auto* doc = dynamic_cast<CAPhotoDoc*>(GetOnlyDocument()))
        doc->SetSourcePath({});
}

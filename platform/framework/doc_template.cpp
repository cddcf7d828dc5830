/*
 * Builds documents, frames and views from runtime classes, and sends each file to open to the
 * template that fits its path best. CDocManager asks each of its owned templates for a Confidence
 * through MatchDocType, then calls the winner's OpenDocumentFile. CSingleDocTemplate either reuses
 * its one document and frame or creates both, then resets or reads the document and ends with
 * InitialUpdateFrame. Each template keeps a list of its documents, and AddDocument and
 * RemoveDocument keep that list in step with each document's m_pDocTemplate. The template's
 * newline-separated string resource supplies the names, filter text and extensions.
 */
#include "platform/framework/doc_template.h"

#include "platform/framework/document.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/message_box.h"
#include "platform/framework/view.h"
#include "platform/framework/win_app.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "platform/path.h"
#include "platform/shell.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <strings.h>

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                           const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass)
{
}

// Clears each document's back pointer, so a document destroyed later does not call RemoveDocument
// on a template that is gone.
CDocTemplate::~CDocTemplate()
{
    for (CDocument* d : std::vector<CDocument*>(m_docs)) {
        d->m_pDocTemplate = nullptr;
    }
}

// Skips index newlines, then takes the text up to the next newline or the end. For "A\nB\nC" and
// index 1, the first newline is at 1, so start becomes 2 and end is 3, giving "B".
std::string CDocTemplate::GetDocString(DocStringIndex index) const
{
    std::string_view s = res::String(m_nIDResource);
    int i = 0;
    size_t start = 0;
    while (i < int(index)) {
        size_t nl = s.find('\n', start);
        // The string has fewer fields than index asks for, so the result is empty rather than an
        // error.
        if (nl == std::string_view::npos)
            return {};
        start = nl + 1;
        ++i;
    }
    size_t end = s.find('\n', start);
    return std::string(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

CDocument* CDocTemplate::CreateNewDocument()
{
    if (!m_pDocClass)
        return nullptr;
    // An object that is not a CDocument is deleted here; a real document is registered with this
    // template before it is returned.
    CObject* obj = m_pDocClass->CreateObject();
    auto* doc = dynamic_cast<CDocument*>(obj);
    if (!doc) {
        delete obj;
        return nullptr;
    }
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther)
{
    if (!m_pFrameClass)
        return nullptr;
    // The context hands the document, the view class and this template to LoadFrame along with the
    // frame's resource id.
    CCreateContext ctx;
    ctx.m_pCurrentFrame = pOther;
    ctx.m_pCurrentDoc = pDoc;
    ctx.m_pNewViewClass = m_pViewClass;
    ctx.m_pNewDocTemplate = this;
    CObject* obj = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<CFrameWnd*>(obj);
    if (!frame) {
        delete obj;
        return nullptr;
    }
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &ctx)) {
        // A frame whose window was made went with it (PostNcDestroy).
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible)
{
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

// Adding the same document twice only sets the back pointer again, so the list holds each document
// once.
void CDocTemplate::AddDocument(CDocument* pDoc)
{
    pDoc->m_pDocTemplate = this;
    if (std::find(m_docs.begin(), m_docs.end(), pDoc) == m_docs.end())
        m_docs.push_back(pDoc);
}

// Removes every copy of the pointer, and clears the back pointer even when the document was not
// listed.
void CDocTemplate::RemoveDocument(CDocument* pDoc)
{
    m_docs.erase(std::remove(m_docs.begin(), m_docs.end(), pDoc), m_docs.end());
    pDoc->m_pDocTemplate = nullptr;
}

// An open document whose non-empty path equals path wins outright. Otherwise the extension decides
// between native and foreign, so this base version never answers below yesAttemptForeign.
CDocTemplate::Confidence CDocTemplate::MatchDocType(const std::string& path, CDocument*& rpDocMatch)
{
    rpDocMatch = nullptr;
    for (CDocument* d : m_docs) {
        if (!d->GetPathName().empty() && d->GetPathName() == path) {
            rpDocMatch = d;
            return yesAlreadyOpen;
        }
    }
    std::string ext = GetDocString(filterExt);
    if (!ext.empty()) {
        std::string fileExt = DottedExtensionOf(path);
        // The filter may list several extensions separated by ';'.
        size_t start = 0;
        // For the filter "*.txt;*.log" and a path whose extension comes back as ".LOG", the first
        // piece ".txt" fails and the second, with its '*' stripped, matches case-insensitively. A
        // trailing ';' gives an empty piece, which is skipped.
        while (start <= ext.size()) {
            size_t end = ext.find(';', start);
            std::string one = ext.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!one.empty() && one[0] == '*')
                one.erase(0, 1);
            if (!one.empty() && strcasecmp(one.c_str(), fileExt.c_str()) == 0)
                return yesAttemptNative;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return yesAttemptForeign;
}

// Stops at the first document that refuses, for example on Cancel. The loop walks a copy of the
// list.
BOOL CDocTemplate::SaveAllModified()
{
    for (CDocument* d : std::vector<CDocument*>(m_docs))
        if (!d->SaveModified())
            return FALSE;
    return TRUE;
}

// Works on a copy because OnCloseDocument may delete the document, whose destructor calls
// RemoveDocument on this list; bEndSession is not used.
void CDocTemplate::CloseAllDocuments(BOOL)
{
    for (CDocument* d : std::vector<CDocument*>(m_docs))
        d->OnCloseDocument();
}

void CDocTemplate::SetDefaultTitle(CDocument* pDoc)
{
    std::string name = GetDocString(docName);
    if (name.empty())
        name = LoadResString(IDS_UNTITLED);
    pDoc->SetTitle(name);
}

// Opens path, or starts a new document when path is empty. The old document is asked first, and a
// new document and frame are created only when none exists; the return is nullptr on any failure.
CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string& path, BOOL bMakeVisible)
{
    CDocument* doc = GetOnlyDocument();
    CFrameWnd* frame = nullptr;
    bool created = false;
    if (doc) {
        // The open document must agree to make room.
        if (!doc->SaveModified())
            return nullptr;
        if (CView* v = doc->GetFirstView())
            frame = v->GetParentFrame();
    } else {
        doc = CreateNewDocument();
        if (!doc) {
            AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC, MB_ICONEXCLAMATION);
            return nullptr;
        }
        created = true;
        BOOL autoDelete = doc->m_bAutoDelete;
        doc->m_bAutoDelete = FALSE; // a failing frame must not take the document
        frame = CreateNewFrame(doc, nullptr);
        doc->m_bAutoDelete = autoDelete;
        // Deleting the document runs its destructor, which takes it back out of m_docs.
        if (!frame) {
            delete doc;
            return nullptr;
        }
    }
    // The QPointer turns null if the frame's widget is destroyed during the read or reset, so the
    // code below never touches a frame whose window is gone.
    QPointer<QWidget> frameWidget = frame ? frame->m_hWnd : nullptr;
    // A failed open that left the flag clear restores this value, leaving an untouched document as
    // it was.
    const BOOL wasModified = doc->IsModified();
    if (path.empty()) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            if (created && frameWidget)
                frame->DestroyWindow();
            return nullptr;
        }
    } else {
        if (!doc->OnOpenDocument(path)) {
            if (created) {
                if (frameWidget)
                    frame->DestroyWindow(); // takes the new document with it
            } else if (!doc->IsModified()) {
                doc->SetModifiedFlag(wasModified); // the open document is untouched
            } else {
                // The failed read emptied the open document: it becomes a new
                // one rather than an empty one under the old file's name.
                SetDefaultTitle(doc);
                doc->OnNewDocument();
                doc->UpdateAllViews(nullptr);
            }
            return nullptr;
        }
        doc->SetPathName(path);
    }
    if (frame && frameWidget) {
        // The first frame this template creates becomes the main window when the application has
        // none yet.
        if (CWinApp* app = AfxGetApp(); app && created && !app->m_pMainWnd)
            app->m_pMainWnd = frame;
        InitialUpdateFrame(frame, doc, bMakeVisible);
    }
    return doc;
}

// The manager owns its templates and deletes them with itself.
CDocManager::~CDocManager()
{
    for (CDocTemplate* t : m_templates)
        delete t;
}

void CDocManager::AddDocTemplate(CDocTemplate* pTemplate) { m_templates.push_back(pTemplate); }

void CDocManager::RegisterShellFileTypes(BOOL)
{
    for (CDocTemplate* t : m_templates)
        ShellRegisterFileType(t->GetDocString(CDocTemplate::filterExt), t->GetDocString(CDocTemplate::regFileTypeName));
}

// Keeps the template with the highest Confidence, and the first one on ties. The search stops at
// yesAlreadyOpen, since nothing ranks higher.
CDocument* CDocManager::OpenDocumentFile(const std::string& path)
{
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
    CDocument* open = nullptr;
    for (CDocTemplate* t : m_templates) {
        CDocument* match = nullptr;
        CDocTemplate::Confidence c = t->MatchDocType(path, match);
        if (c > bestMatch) {
            bestMatch = c;
            best = t;
            open = match;
        }
        if (c == CDocTemplate::yesAlreadyOpen)
            break;
    }
    // An already-open file is not read again: the frame of its first view is activated and the
    // same document is returned.
    if (bestMatch == CDocTemplate::yesAlreadyOpen && open) {
        if (CView* v = open->GetFirstView())
            if (CFrameWnd* f = v->GetParentFrame())
                f->ActivateFrame();
        return open;
    }
    // With the base MatchDocType never answering below yesAttemptForeign, this happens only when
    // no template is registered.
    if (!best) {
        // No kind of document of the program is this file.
        CDocument::ReportFileFailure(path, nullptr, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return nullptr;
    }
    return best->OpenDocumentFile(path);
}

BOOL CDocManager::SaveAllModified()
{
    for (CDocTemplate* t : m_templates)
        if (!t->SaveAllModified())
            return FALSE;
    return TRUE;
}

void CDocManager::CloseAllDocuments(BOOL bEndSession)
{
    for (CDocTemplate* t : m_templates)
        t->CloseAllDocuments(bEndSession);
}

// File New always uses the first template added.
void CDocManager::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile({});
}

// The filter names are joined with ";;", which separates name filters in the Qt file dialog; the
// chosen path then goes through the application's OpenDocumentFile.
void CDocManager::OnFileOpen()
{
    std::string path;
    std::string filter;
    for (CDocTemplate* t : m_templates) {
        std::string name = t->GetDocString(CDocTemplate::filterName);
        if (!name.empty()) {
            if (!filter.empty())
                filter += ";;";
            filter += name;
        }
    }
    if (AfxPromptFileName(path, TRUE, LoadResString(AFX_IDS_OPENFILE), filter))
        if (CWinApp* app = AfxGetApp())
            app->OpenDocumentFile(path);
}

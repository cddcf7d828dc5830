/*
 * Ties the viewer's document, frame and view classes into one template, keeps the frame it last
 * made, and decides which files the viewer claims. CreateNewFrame records a new frame in both the
 * template and the viewer document, and FrameDestroyed clears both records. OpenImage opens an
 * untitled document and hands it buffers that are already in memory.
 */
#include "viewer/viewer_doc_template.h"

#include "platform/gcc_warnings.h"

#include "imaging/image_importer.h"
#include "imaging/program_folders.h"
#include "viewer/image_file_tests.h"
#include "viewer/viewer_doc.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_main_frame.h"
#include "viewer/viewer_view.h"
#include "ui/ui_services.h"
#include "platform/framework/message_box.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <strings.h>

CViewerDocTemplate::CViewerDocTemplate(UINT nOwnerWord, BOOL bReaderBuild)
    : CViewerTemplateBase(IDR_VIEWER, RUNTIME_CLASS(CViewerDoc), RUNTIME_CLASS(CViewerMainFrame),
                          RUNTIME_CLASS(CViewerView)),
      m_nOwnerWord(nOwnerWord), m_bReaderBuild(bReaderBuild)
{
    RegisterViewerResources();
}

CViewerDocTemplate::~CViewerDocTemplate() = default;

void CViewerDocTemplate::FrameDestroyed(CFrameWnd* frame)
{
    // Both pointers are dropped so that CloseViewer and the document never reach a frame that is
    // gone.
    if (m_pFrame == frame)
        m_pFrame = nullptr;
    for (CDocument* d : GetDocuments())
        if (auto* vd = dynamic_cast<CViewerDoc*>(d); vd && vd->GetFrame() == frame)
            vd->SetFrame(nullptr);
}

CFrameWnd* CViewerDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther)
{
    CFrameWnd* frame = CViewerTemplateBase::CreateNewFrame(pDoc, pOther);
    if (frame) {
        m_pFrame = frame;
        if (auto* vd = dynamic_cast<CViewerDoc*>(pDoc))
            vd->SetFrame(frame);
    }
    return frame;
}

BOOL CViewerDocTemplate::CloseViewer()
{
    CDocument* doc = GetOnlyDocument();
    // With no document open there is nothing to close, so closing is allowed.
    if (!doc)
        return TRUE;
    // Bar visibility is saved and the frame is activated before the document is asked whether it
    // may close.
    if (auto* f = dynamic_cast<CViewerMainFrame*>(m_pFrame)) {
        f->SaveBarState();
        f->ActivateFrame(-1);
    }
    return doc->CanCloseFrame(m_pFrame);
}

CDocument* CViewerDocTemplate::OpenDocumentFile(const std::string& path, BOOL bMakeVisible)
{
    // A file that cannot open is told why before a frame is made for it or
    // the picture shown is asked about.
    if (!path.empty() && !CheckPictureFileOpens(path))
        return nullptr;
    // An empty path skips the check and opens an untitled document, which OpenImage relies on.
    return CViewerTemplateBase::OpenDocumentFile(path, bMakeVisible);
}

CViewerDoc* CViewerDocTemplate::OpenImage(const std::string& title, CImageBuffer* picture, CImageBuffer* display,
                                          CImageBuffer* print, int64_t pictureTime)
{
    // A missing picture, or one whose size is not supported, is refused with a message before any
    // document is opened.
    if (!picture || !IsBufferSizeSupported(*picture)) {
        AfxMessageBox(IDS_IMAGE_SIZE_OUT_OF_RANGE, MB_ICONEXCLAMATION);
        return nullptr;
    }
    auto* doc = dynamic_cast<CViewerDoc*>(OpenDocumentFile(std::string(), TRUE));
    if (doc)
        doc->SetImages(title, picture, display, print, pictureTime);
    return doc;
}

// GCC 12 sees an overlap in std::string's own copy of a short literal here: a false -Wrestrict.
QR_GCC_IGNORE_BEGIN("-Wrestrict")
CDocTemplate::Confidence CViewerDocTemplate::MatchDocType(const std::string& path, CDocument*& rpDocMatch)
{
    Confidence c = CDocTemplate::MatchDocType(path, rpDocMatch);
    if (c == yesAlreadyOpen)
        return c;
    std::string own = DottedExtensionOf(path);
    // An extension under two characters, such as a lone dot or none at all, never matches.
    if (own.size() < 2)
        return noAttempt;
    std::vector<std::string> exts;
    CImageImporter(GetImporterSearchPath()).CollectExtensions(exts, nullptr);
    for (std::string e : exts) {
        // Importer extensions may lack the dot, so it is added: "tif" becomes ".tif", which then
        // matches "scan.TIF" because the comparison ignores case.
        if (!e.empty() && e[0] != '.')
            e.insert(0, ".");
        if (strcasecmp(e.c_str(), own.c_str()) == 0)
            return yesAttemptNative;
    }
    return noAttempt;
}
QR_GCC_IGNORE_END

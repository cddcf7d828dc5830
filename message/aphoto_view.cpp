/*
 * Joins a message document to the screen by splitting the view into an image pane and a comment
 * pane. It keeps three forms of the photograph: the document's stored image, an optional
 * colour-matched display copy (m_displayPicture), and the bitmap shared with the image pane
 * (m_pScreenBitmap). Data flows from the document content through MatchContentPicture to
 * RefreshScreen and then to the pane. Whenever the picture changes, the pane must be told to drop
 * its bitmap before that bitmap is replaced, because it holds only a raw pointer. Editing commands
 * go to the panes first, and document hints arrive through OnUpdate. Image-control notifications
 * are relayed to the comment pane, and one level of picture undo is kept for InsertPicture.
 */
#include "message/aphoto_view.h"

#include "imaging/dib_bitmap.h"
#include "viewer/colour_pref_dlog.h"
#include "viewer/image_file_tests.h"
#include "message/ano_commands.h"
#include "message/ano_doc_template.h"
#include "message/ano_record.h"
#include "message/ano_search_dlog.h"
#include "message/cm_progress_dlog.h"
#include "imaging/colour_matcher.h"
#include "imaging/pelkor_engine.h"
#include "message/aphoto_comment_pane.h"
#include "message/aphoto_doc.h"
#include "message/aphoto_img_pane.h"
#include "message/aphoto_page_render.h"
#include "message/aphoto_print_dlog.h"
#include "message/photo_content.h"
#include "message/web_page_save_dlog.h"
#include "platform/clipboard.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/message_box.h"
#include "platform/framework/ole_drop.h"
#include "platform/framework/wait_cursor.h"
#include "platform/framework/win_app.h"
#include "resources/string_table.h"
#include "ui/app_templates.h"
#include "ui/drag_data_source.h"
#include "ui/export_folder_dlog.h"
#include "ui/font_dialog.h"
#include "ui/hover_help.h"
#include "ui/ui_services.h"
#include "ui/zun_frame_wnd.h"
#include "util/app_settings.h"
#include "util/path_util.h"
#include "util/reg_settings.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

IMPLEMENT_DYNCREATE(CAPhotoView, CAPhotoViewBase)

namespace {

// These command ids are used only by this view's message map. ID_COMMENT_MOUSE_LEAVE is routed to
// the same handler as ID_MOUSEONCOMMENT.
enum : UINT {
    ID_PRINT_LOOP = 57607,
    ID_PRINT_DIRECT = 57608,
    ID_COMMENT_MOUSE_LEAVE = 161,
};

// The folder Save as Web Page chose last while the program runs.
std::string& LastWebPageFolder()
{
    // A function-local static starts empty on the first call. The returned reference lets
    // OnSaveWebPage both read the folder and store the one the dialog chose.
    static std::string folder;
    return folder;
}

// Matches the upper-cased dotted extension against a fixed list, so "photo.Jpeg" gives ".JPEG" and
// counts as a picture, while ".PNG" and ".GIF" do not.
bool IsPictureFileName(const std::string& path)
{
    std::string ext = DottedExtensionOf(path);
    // Each char is cast to unsigned char before toupper, because a negative char value would be
    // undefined behaviour for toupper.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    for (const char* e : {".JPG", ".JPEG", ".JPE", ".TIF", ".TIFF", ".BMP"})
        if (ext == e)
            return true;
    return false;
}

} // namespace

// The RANGE entries rely on the ids within each range being contiguous. ID_EDIT_CUT has only an
// update handler here, because OnCmdMsg takes the command itself.
BEGIN_MESSAGE_MAP(CAPhotoView, CAPhotoViewBase)
    ON_COMMAND(ID_EDIT_COPY, &CAPhotoView::OnEditCopy)
    ON_COMMAND(ID_EDIT_PASTE, &CAPhotoView::OnEditPaste)
    ON_COMMAND(ID_EDIT_UNDO, &CAPhotoView::OnEditUndo)
    ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &CAPhotoView::OnUpdateEditCopy)
    ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &CAPhotoView::OnUpdateEditPaste)
    ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, &CAPhotoView::OnUpdateEditUndo)
    ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, &CAPhotoView::OnUpdateEditCut)
    ON_COMMAND_RANGE(ID_ROTATE_CW, ID_ROTATE_CCW, &CAPhotoView::OnRotate)
    ON_UPDATE_COMMAND_UI_RANGE(ID_ROTATE_CW, ID_ROTATE_CCW, &CAPhotoView::OnUpdateImagePaneCommand)
    ON_COMMAND_RANGE(ID_ZOOMTOMARQUEE, ID_ZOOMFIT, &CAPhotoView::OnImagePaneCommand)
    ON_UPDATE_COMMAND_UI_RANGE(ID_ZOOMTOMARQUEE, ID_ZOOMFIT, &CAPhotoView::OnUpdateImagePaneCommand)
    ON_COMMAND_RANGE(ID_ENLARGE, ID_REDUCE, &CAPhotoView::OnImagePaneCommand)
    ON_UPDATE_COMMAND_UI_RANGE(ID_ENLARGE, ID_REDUCE, &CAPhotoView::OnUpdateImagePaneCommand)
    ON_COMMAND(ID_ZOOM, &CAPhotoView::OnImagePaneCommand)
    ON_UPDATE_COMMAND_UI(ID_ZOOM, &CAPhotoView::OnUpdateImagePaneCommand)
    ON_COMMAND(ID_UPDATE_UI, &CAPhotoView::OnImagePaneCommand)
    ON_UPDATE_COMMAND_UI(ID_UPDATE_UI, &CAPhotoView::OnUpdateAlways)
    ON_COMMAND_RANGE(ID_TOOL_SQUARE, ID_TOOL_GRAB, &CAPhotoView::OnImagePaneCommand)
    ON_UPDATE_COMMAND_UI_RANGE(ID_TOOL_SQUARE, ID_TOOL_GRAB, &CAPhotoView::OnUpdateTool)
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, &CAPhotoView::OnUpdateSave)
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, &CAPhotoView::OnUpdateSave)
    ON_UPDATE_COMMAND_UI(ID_FILE_SEND_MAIL, &CAPhotoView::OnUpdateNeedsPicture)
    ON_COMMAND(APhotoCommentPane::ID_FILE_PRINT_MESSAGE, &CAPhotoView::OnPrint)
    ON_UPDATE_COMMAND_UI(APhotoCommentPane::ID_FILE_PRINT_MESSAGE, &CAPhotoView::OnUpdateNeedsPicture)
    ON_COMMAND(ID_PRINT_DIRECT, &CAPhotoView::OnPrint)
    ON_UPDATE_COMMAND_UI(ID_PRINT_DIRECT, &CAPhotoView::OnUpdateNeedsPicture)
    ON_COMMAND(ID_DATE_USERNAME, &CAPhotoView::OnDateUserName)
    ON_UPDATE_COMMAND_UI(ID_DATE_USERNAME, &CAPhotoView::OnUpdateDateUserName)
    ON_COMMAND(ID_FONT, &CAPhotoView::OnFont)
    ON_UPDATE_COMMAND_UI(ID_FONT, &CAPhotoView::OnUpdateFont)
    ON_COMMAND(ID_PLAYBACK, &CAPhotoView::OnPlayback)
    ON_UPDATE_COMMAND_UI(ID_PLAYBACK, &CAPhotoView::OnUpdatePlayback)
    ON_COMMAND(ID_ADDANOTATION, &CAPhotoView::OnAddComment)
    ON_UPDATE_COMMAND_UI(ID_ADDANOTATION, &CAPhotoView::OnUpdateAddComment)
    ON_COMMAND(APhotoCommentPane::ID_COMMENT_DELETE, &CAPhotoView::OnDeleteComment)
    ON_UPDATE_COMMAND_UI(APhotoCommentPane::ID_COMMENT_DELETE, &CAPhotoView::OnUpdateDeleteComment)
    ON_COMMAND(APhotoCommentPane::ID_COMMENT_DELETE_KEY, &CAPhotoView::OnDeleteComment)
    ON_UPDATE_COMMAND_UI(APhotoCommentPane::ID_COMMENT_DELETE_KEY, &CAPhotoView::OnUpdateDeleteComment)
    ON_COMMAND(APhotoCommentPane::ID_SAVE_WEBPAGE, &CAPhotoView::OnSaveWebPage)
    ON_UPDATE_COMMAND_UI(APhotoCommentPane::ID_SAVE_WEBPAGE, &CAPhotoView::OnUpdatePaneCommand)
    ON_COMMAND(APhotoCommentPane::ID_WRITE_TO_FILE, &CAPhotoView::OnWriteToFile)
    ON_UPDATE_COMMAND_UI(APhotoCommentPane::ID_WRITE_TO_FILE, &CAPhotoView::OnUpdatePaneCommand)
    ON_COMMAND(ID_COLOR_PREFS, &CAPhotoView::OnColorPreferences)
    ON_UPDATE_COMMAND_UI(ID_COLOR_PREFS, &CAPhotoView::OnUpdateAlways)
    ON_COMMAND(ID_COMMENT_SEARCH, &CAPhotoView::OnCommentSearch)
    ON_UPDATE_COMMAND_UI(ID_COMMENT_SEARCH, &CAPhotoView::OnUpdateAlways)
    ON_COMMAND(ID_ANOFINDNEXT, &CAPhotoView::OnFindNext)
    ON_COMMAND(ID_CLEARANOTATION, &CAPhotoView::OnClear)
    ON_UPDATE_COMMAND_UI(ID_CLEARANOTATION, &CAPhotoView::OnUpdateClear)
    ON_COMMAND(ID_COMMENTSELCHANGED, &CAPhotoView::OnSelectionChanged)
    ON_COMMAND(ID_MOUSEONCOMMENT, &CAPhotoView::OnAreaChanged)
    ON_COMMAND(ID_COMMENT_MOUSE_LEAVE, &CAPhotoView::OnAreaChanged)
    ON_COMMAND(ID_PREFCHANGED, &CAPhotoView::OnPrefChanged)
    ON_COMMAND(ID_PREFCHANGEDMSG, &CAPhotoView::OnPrefChanged)
    ON_COMMAND(ID_DESELECTCOMMENT, &CAPhotoView::OnDeselect)
    ON_COMMAND(ID_STARTCOMMENTEDIT, &CAPhotoView::OnAreaModeOff)
    ON_COMMAND(ID_ENDCOMMENTEDIT, &CAPhotoView::OnAreaModeOn)
    ON_COMMAND(ID_TITLECHANGED, &CAPhotoView::OnCommentEdited)
    ON_COMMAND(ID_COMMENTCHANGED, &CAPhotoView::OnModified)
    ON_COMMAND(ID_FILEDROPPED, &CAPhotoView::OnFilesDropped)
    ON_COMMAND(ID_CMCHANGED, &CAPhotoView::OnColourChanged)
    ON_COMMAND(ID_CMCHANGEDMSG, &CAPhotoView::OnColourChanged)
    ON_UPDATE_COMMAND_UI(ID_STATUS_SIZE, &CAPhotoView::OnUpdateStatusSize)
END_MESSAGE_MAP()

CAPhotoView::CAPhotoView() = default;

CAPhotoView::~CAPhotoView() = default;

// Returns null when the view has no document or its document is not a CAPhotoDoc, and every caller
// checks for that.
CAPhotoDoc* CAPhotoView::GetPhotoDoc() const { return dynamic_cast<CAPhotoDoc*>(GetDocument()); }

// Returns null when there is no document, so callers must test the result before reading the image
// or the profile.
CAPhotoContent* CAPhotoView::Content() const
{
    CAPhotoDoc* doc = GetPhotoDoc();
    return doc ? &doc->GetContent() : nullptr;
}

// Neither pointer is owned. A null frame makes GetFrame fall back to the application's main
// window.
void CAPhotoView::SetFrameAndHoverHelp(CFrameWnd* pFrame, CHoverHelp* pHoverHelp)
{
    m_pFrame = pFrame;
    m_pHoverHelp = pHoverHelp;
}

CWnd* CAPhotoView::GetFrame() const
{
    if (m_pFrame)
        return m_pFrame;
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

// ---- panes -----------------------------------------------------------------

BOOL CAPhotoView::CreatePanes(BOOL bRebind)
{
    // CreatePanes can be called repeatedly. The first call builds the splitter and both panes, and
    // later calls only re-show them and lay them out. Other methods therefore call it as a check
    // that the panes exist, and a FALSE result means no window or a failed creation.
    if (!m_hWnd)
        return FALSE;
    if (!m_wndSplitter.IsCreated()) {
        // The image column's width is stored in the registry by OnDestroy and read back here. It
        // is clamped below by kMinImageWidth when applied.
        const int width = RegReadInt(IDS_REG_PREFERENCE, kImageWidthValue, kDefaultImageWidth);
        if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, IDC_SPLITTER))
            return FALSE;
        // The reader shows the photograph without the comment editors.
        m_imagePane = std::make_unique<APhotoImgPane>(!res::IsReaderRole());
        m_commentPane = std::make_unique<APhotoCommentPane>();
        // Each pane takes the child id of its splitter cell, which is row 0 with column 0 for the
        // image and column 1 for the comments.
        if (!m_imagePane->Create(&m_wndSplitter, UINT(m_wndSplitter.IdFromRowCol(0, 0))) ||
            !m_commentPane->Create(&m_wndSplitter, UINT(m_wndSplitter.IdFromRowCol(0, 1))))
            return FALSE;
        m_wndSplitter.SetColumnInfo(0, std::max(width, kMinImageWidth), 0);
        m_wndSplitter.SetColumnInfo(1, 100, 0);
        m_wndSplitter.SetBarColors(GetSchemeSysColor(15), GetSchemeSysColor(4), SchemeColorTeal);
        // From here on the splitter asks CColumnGuard before each relayout. OnDestroy unhooks the
        // guard again, because it refers back to this view.
        m_wndSplitter.m_pLayoutGuard = &m_columnGuard;
        CRect client;
        GetClientRect(&client);
        m_wndSplitter.MoveWindow(client, FALSE);
        // These raw pointers mirror the owned panes and are what every other handler tests.
        // OnDestroy clears them before the windows go.
        m_pImagePane = m_imagePane.get();
        m_pCommentPane = m_commentPane.get();
        // New panes have never been attached to a frame, so rebinding is forced regardless of what
        // the caller asked for.
        bRebind = TRUE;
    }
    if (bRebind) {
        m_pImagePane->Attach(GetFrame());
        m_pCommentPane->Attach(GetFrame());
    }
    m_pImagePane->ShowWindow(SW_SHOW);
    m_pCommentPane->ShowWindow(SW_SHOW);
    if (m_pHoverHelp)
        m_pHoverHelp->AddHint(IDC_AREA_HINT, LoadResString(IDS_AREA_HINT_ON));
    m_wndSplitter.RecalcLayout();
    return TRUE;
}

BOOL CAPhotoView::CColumnGuard::CanRecalcLayout()
{
    // Shrinks the image column so the comment pane keeps its minimum track width. For example,
    // with a 1000-wide client, an ideal width of 700, a 6-wide splitter bar and a 400 minimum, the
    // comment side gets 294, giving a shortfall of 106. The image column is then set to 594, or
    // kMinImageWidth if that is larger. It returns TRUE in every case, so the layout always
    // proceeds.
    CAPhotoView* v = m_pView;
    if (!v->m_pCommentPane || !v->m_wndSplitter.m_hWnd)
        return TRUE;
    int current = 0, minimum = 0;
    v->m_wndSplitter.GetColumnInfo(0, current, minimum);
    int ideal = v->m_wndSplitter.GetColumnIdealWidth(0);
    MINMAXINFO info{};
    v->m_pCommentPane->GetMinTrackSize(&info);
    CRect client;
    v->m_wndSplitter.GetClientRect(&client);
    const int shortfall = int(info.ptMinTrackSize.x) - (client.Width() - ideal - v->m_wndSplitter.m_cxSplitter);
    if (shortfall > 0)
        ideal -= shortfall;
    ideal = std::max(ideal, kMinImageWidth);
    v->m_wndSplitter.SetColumnInfo(0, ideal, minimum);
    return TRUE;
}

void CAPhotoView::OnInitialUpdate()
{
    // Later initial updates come with every open or add: the panes already
    // show what the loads told them, and may hold comments not yet stored.
    const bool first = !m_wndSplitter.IsCreated();
    // On the first call CreatePanes forces the attach anyway. Passing false on later calls avoids
    // re-attaching panes that already show the loaded message.
    CreatePanes(first);
    if (first)
        RefreshAfterLoad();
}

void CAPhotoView::ClearPanes()
{
    // Does nothing before the panes exist. Otherwise it empties the picture, re-attaches both
    // panes and closes the comment pane.
    if (!m_pImagePane)
        return;
    m_pImagePane->SetImage(nullptr, TRUE);
    m_pImagePane->Attach(GetFrame());
    m_pCommentPane->Attach(GetFrame());
    m_pCommentPane->SetOpen(FALSE);
}

void CAPhotoView::OnSize(UINT nType, int cx, int cy)
{
    CAPhotoViewBase::OnSize(nType, cx, cy);
    // Zero sizes, as when the view is minimised, leave the splitter where it was.
    if (cx > 0 && cy > 0 && m_wndSplitter.m_hWnd)
        m_wndSplitter.MoveWindow(0, 0, cx, cy);
}

void CAPhotoView::OnDestroy()
{
    // Sound playback is closed first, while the comment pane is still fully alive.
    if (m_pCommentPane)
        m_pCommentPane->CloseSound();
    if (m_pImagePane && m_pCommentPane && m_wndSplitter.m_hWnd) {
        // The image column is shown before its width is read. A width of 0 is never written, so
        // the stored preference keeps its last real value.
        m_wndSplitter.ShowHiddenColumn();
        int width = 0, minimum = 0;
        m_wndSplitter.GetColumnInfo(0, width, minimum);
        if (width > 0)
            RegWriteInt(IDS_REG_PREFERENCE, kImageWidthValue, width);
    }
    m_wndSplitter.m_pLayoutGuard = nullptr;
    if (m_pSearch && m_pSearch->m_hWnd)
        m_pSearch->DestroyWindow();
    m_pSearch.reset();
    // The image pane lets go of m_pScreenBitmap before the view, and with it the bitmap, is torn
    // down.
    if (m_pImagePane)
        m_pImagePane->SetImage(nullptr, FALSE);
    CAPhotoViewBase::OnDestroy();
    // The raw pointers are cleared before the pane windows are destroyed, so any message arriving
    // during destruction sees no panes.
    m_pImagePane = nullptr;
    m_pCommentPane = nullptr;
    if (m_imagePane && m_imagePane->m_hWnd)
        m_imagePane->DestroyWindow();
    if (m_commentPane && m_commentPane->m_hWnd)
        m_commentPane->DestroyWindow();
}

void CAPhotoView::GetMinTrackSize(MINMAXINFO* pInfo)
{
    // Leaves pInfo untouched until both panes exist.
    if (!m_pImagePane || !m_pCommentPane)
        return;
    MINMAXINFO comment{};
    m_pCommentPane->GetMinTrackSize(&comment);
    const CSize image = m_pImagePane->GetMinTrackSize();
    // The image side is at least kMinImageWidth, the comment pane's minimum is added, and the
    // splitter bar plus four borders are counted. The taller of the two minimum heights is used,
    // plus two borders.
    const int width = std::max<int>(image.cx, kMinImageWidth) + int(comment.ptMinTrackSize.x) +
                      m_wndSplitter.m_cxSplitter + 4 * m_wndSplitter.m_cxBorder;
    const int height = std::max<int>(image.cy, int(comment.ptMinTrackSize.y)) + 2 * m_wndSplitter.m_cyBorder;
    // The minimums can only grow here, so limits already set by the frame are never lowered.
    pInfo->ptMinTrackSize.x = std::max<LONG>(pInfo->ptMinTrackSize.x, width);
    pInfo->ptMinTrackSize.y = std::max<LONG>(pInfo->ptMinTrackSize.y, height);
}

// ---- the document's pictures -------------------------------------------------

const CImageBuffer& CAPhotoView::GetPicture() const
{
    // The colour-matched copy wins whenever one exists. The static empty buffer gives callers a
    // valid reference even when there is no document.
    if (m_displayPicture.IsValid())
        return m_displayPicture;
    static const CImageBuffer none;
    CAPhotoContent* content = Content();
    return content ? content->GetImage() : none;
}

BOOL CAPhotoView::HasPicture() const { return GetPicture().IsValid(); }

void CAPhotoView::ResetPicture()
{
    // The pane is cleared before the screen bitmap is released, since the pane draws from a raw
    // pointer to that bitmap.
    m_displayPicture.Free();
    if (m_pImagePane)
        m_pImagePane->SetImage(nullptr, FALSE);
    m_pScreenBitmap.reset();
}

// The picture that counts goes to the image pane.
void CAPhotoView::ShowPicture()
{
    if (!m_pImagePane)
        return;
    // The pane's pointer is dropped before m_pScreenBitmap is reassigned, so the pane never holds
    // a freed bitmap. The same order is used in RefreshScreen.
    m_pImagePane->SetImage(nullptr, FALSE);
    m_pScreenBitmap = HasPicture() ? GetPicture().ShareAsDib() : nullptr;
    m_pImagePane->SetImage(m_pScreenBitmap.get(), TRUE);
}

BOOL CAPhotoView::RunColourJobs(CCMProgressDlog::Job* input, CCMProgressDlog::Job* display,
                                CCMProgressDlog::Job* print)
{
    // Runs up to three colour jobs (input, display, print) in a modal progress dialog. It counts
    // as done only when the dialog ends with OK and no match failed, so a cancel returns FALSE
    // with no message.
    CPelkorEngine engine;
    CColorMatcher matcher(&engine);
    CCMProgressDlog dlg(this, matcher, input, display, print);
    const BOOL done = dlg.DoModal() == IDOK && !dlg.MatchFailed();
    // Told here, on the main thread, once the worker has been joined.
    if (dlg.MatchFailed())
        AfxMessageBox(IDS_COLOUR_MATCHING_FAILED, MB_ICONEXCLAMATION);
    return done;
}

BOOL CAPhotoView::MatchContentPicture()
{
    // Returns TRUE without matching when there is no content, no image, the reader role, or input
    // matching switched off. In each of these cases m_displayPicture stays empty and GetPicture
    // falls back to the stored image.
    m_displayPicture.Free();
    CAPhotoContent* content = Content();
    // The reader has no colour management: it shows the photograph as stored.
    if (!content || !content->GetImage().IsValid() || res::IsReaderRole())
        return TRUE;
    {
        // The engine lives only inside this block, so it is gone before RunColourJobs builds its
        // own engine.
        CPelkorEngine engine;
        if (!CColorMatcher(&engine).IsInputMatchingOn())
            return TRUE;
    }
    // The match works on a copy moved into m_displayPicture. The document's own image is never
    // altered by screen matching.
    CImageBuffer copy(content->GetImage());
    m_displayPicture.TakeOver(copy);
    CCMProgressDlog::Job job;
    job.profile = content->m_profile;
    job.picture = &m_displayPicture;
    // The FALSE result is given back, but every caller in this file goes on to show whatever
    // GetPicture yields.
    if (RunColourJobs(&job, nullptr))
        return TRUE;
    // The unmatched photograph is shown instead.
    m_displayPicture.Free();
    return FALSE;
}

BOOL CAPhotoView::PrintMatch()
{
    // Returns TRUE, with m_printPicture empty, when print matching is off or there is nothing to
    // print. FALSE means the match failed or was cancelled, and OnPrint then prints nothing.
    m_printPicture.Free();
    CAPhotoContent* content = Content();
    if (!content || !HasPicture() || res::IsReaderRole())
        return TRUE;
    {
        CPelkorEngine engine;
        if (!CColorMatcher(&engine).IsPrintMatchingOn())
            return TRUE;
    }
    // Starts from GetPicture, so when input matching produced a display copy the print match
    // begins from that copy.
    CImageBuffer copy(GetPicture());
    m_printPicture.TakeOver(copy);
    CCMProgressDlog::Job job;
    job.profile = content->m_profile;
    job.picture = &m_printPicture;
    if (RunColourJobs(nullptr, nullptr, &job))
        return TRUE;
    m_printPicture.Free();
    return FALSE;
}

void CAPhotoView::RefreshScreen(BOOL bRedraw)
{
    if (!m_pImagePane)
        return;
    m_pImagePane->SetImage(nullptr, FALSE);
    // The picture itself is shown, not a copy; the colour matching for the
    // screen writes into a copy of its own.
    m_pScreenBitmap = HasPicture() ? GetPicture().ShareAsDib() : nullptr;
    // Display matching runs only on top of an input-matched picture. Without one, the plain shared
    // bitmap is shown.
    if (m_displayPicture.IsValid() && m_pScreenBitmap) {
        CPelkorEngine engine;
        if (CColorMatcher(&engine).IsDisplayMatchingOn()) {
            CCMProgressDlog::Job job;
            // Without content the job gets an empty profile, the same value InsertPicture stores
            // for a composite.
            job.profile = Content() ? Content()->m_profile : CIccProfileData();
            job.bitmap = m_pScreenBitmap.get();
            // If the display match fails or is cancelled, the bitmap is shared afresh from the
            // picture, so a half-converted bitmap is never shown.
            if (!RunColourJobs(nullptr, &job))
                m_pScreenBitmap = GetPicture().ShareAsDib();
        }
    }
    m_pImagePane->SetImage(m_pScreenBitmap.get(), bRedraw);
}

void CAPhotoView::RefreshAfterLoad()
{
    CAPhotoDoc* doc = GetPhotoDoc();
    // Does nothing without a document or panes.
    if (!doc || !CreatePanes(FALSE))
        return;
    // The old screen bitmap goes first, the rotation count is reset, and the picture is re-matched
    // and shown. The comment pane is then filled from the document and opened only when there is a
    // picture.
    ResetPicture();
    m_nRotation = 0;
    MatchContentPicture();
    RefreshScreen(TRUE);
    m_pCommentPane->SetTitle(doc->GetMessageTitle());
    m_pCommentPane->LoadRecords(doc->GetContent());
    m_pCommentPane->SetOpen(HasPicture());
    SetReadOnlyDisplay(doc->IsReadOnly());
    // Brings the image pane's marquee and area mode in line with the comment that is current after
    // loading.
    OnSelectionChanged();
}

void CAPhotoView::SetReadOnlyDisplay(BOOL bReadOnly)
{
    // The read-only flag is applied to both panes, and only after the panes exist.
    if (!CreatePanes(FALSE))
        return;
    m_pCommentPane->SetReadOnly(bReadOnly);
    m_pImagePane->SetReadOnly(bReadOnly);
}

void CAPhotoView::FillContent(CAPhotoContent& content)
{
    // Copies the title and the comment records the pane holds into content. It is used before
    // saving, printing, writing to a file and building a web page, so edits not yet stored are
    // included.
    if (!m_pCommentPane)
        return;
    content.m_strPictureText = m_pCommentPane->GetTitle();
    m_pCommentPane->CollectRecords(content);
}

std::string CAPhotoView::GetMessageTitle() { return m_pCommentPane ? m_pCommentPane->GetTitle() : std::string(); }

// A comment still being typed is kept: ending the edit commits it (and marks
// the message modified) before the document asks whether to save.
BOOL CAPhotoView::CanClose() { return m_pCommentPane ? m_pCommentPane->EndEdit() : TRUE; }

void CAPhotoView::OnUpdate(CView*, LPARAM lHint, CObject*)
{
    CAPhotoDoc* doc = GetPhotoDoc();
    // Hints are ignored until the view has both a CAPhotoDoc and a window.
    if (!doc || !m_hWnd)
        return;
    switch (lHint) {
    case CAPhotoDoc::hintCleared:
        ResetPicture();
        // The undo picture belongs to the picture that is being cleared or replaced, so it is
        // dropped with it.
        m_undoPicture.Free();
        m_nRotation = 0;
        ClearPanes();
        break;
    case CAPhotoDoc::hintLoaded:
        m_undoPicture.Free();
        RefreshAfterLoad();
        break;
    case CAPhotoDoc::hintCommentAdded:
        if (CreatePanes(FALSE)) {
            // Reloads the full record list from the document rather than appending, so the pane
            // matches the stored order.
            m_pCommentPane->LoadRecords(doc->GetContent());
            OnSelectionChanged();
        }
        break;
    case CAPhotoDoc::hintReadOnly: SetReadOnlyDisplay(doc->IsReadOnly()); break;
    case CAPhotoDoc::hintTitle:
        // The title is written back only when it differs, which keeps an identical update from
        // resetting the pane's title.
        if (m_pCommentPane && m_pCommentPane->GetTitle() != doc->GetMessageTitle())
            m_pCommentPane->SetTitle(doc->GetMessageTitle());
        break;
    case CAPhotoDoc::hintDropFormat:
        if (m_pImagePane && doc->GetDropFormat())
            m_pImagePane->ImageCtrl().AddDropFormat(doc->GetDropFormat());
        break;
    // This is the hook through which a save picks up the comment pane's current records and title.
    case CAPhotoDoc::hintBeforeSave: FillContent(doc->GetContent()); break;
    default: break;
    }
}

void CAPhotoView::SetModified()
{
    if (CAPhotoDoc* doc = GetPhotoDoc())
        doc->SetModifiedFlag(TRUE);
}

// ---- command routing ---------------------------------------------------------

BOOL CAPhotoView::CommentPaneCan(UINT nID)
{
    // The reason id the pane may give for refusing is discarded, because update handlers only
    // enable or disable.
    UINT messageId = 0;
    return m_pCommentPane && m_pCommentPane->CanDoCommand(nID, messageId);
}

BOOL CAPhotoView::ImagePaneCan(UINT nID) { return m_pImagePane && m_pImagePane->CanDoCommand(nID); }

BOOL CAPhotoView::OnCmdMsg(UINT nID, int nCode, void* pExtra)
{
    // The editing commands are the panes' first.
    if (nCode == CN_COMMAND &&
        (nID == ID_EDIT_CUT || nID == ID_EDIT_COPY || nID == ID_EDIT_PASTE || nID == ID_EDIT_UNDO)) {
        if (m_pCommentPane && m_pCommentPane->OnEditCommand(nID))
            return TRUE;
        if (m_pImagePane && m_pImagePane->DoCommand(nID))
            return TRUE;
        // The view has no Cut handler of its own, so an unhandled Cut stops here instead of
        // routing on to other targets.
        if (nID == ID_EDIT_CUT)
            return TRUE;
    }
    return CAPhotoViewBase::OnCmdMsg(nID, nCode, pExtra);
}

void CAPhotoView::OnUpdateEditCut(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(CommentPaneCan(ID_EDIT_CUT) || ImagePaneCan(ID_EDIT_CUT));
}

void CAPhotoView::OnUpdateEditCopy(CCmdUI* pCmdUI)
{
    // Copy stays enabled without a pane's help whenever a screen bitmap exists, since OnEditCopy
    // can copy that bitmap.
    pCmdUI->Enable(CommentPaneCan(ID_EDIT_COPY) || ImagePaneCan(ID_EDIT_COPY) ||
                   (m_pScreenBitmap && m_pScreenBitmap->IsValid()));
}

void CAPhotoView::OnUpdateEditPaste(CCmdUI* pCmdUI)
{
    // The reader shows messages; a pasted picture would start a new one there.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    pCmdUI->Enable(CommentPaneCan(ID_EDIT_PASTE) || ImagePaneCan(ID_EDIT_PASTE) ||
                   (!res::IsReaderRole() && COleDataObject(data).IsDataAvailable(CF_DIB)));
}

void CAPhotoView::OnUpdateEditUndo(CCmdUI* pCmdUI)
{
    // m_undoPicture is set only by InsertPicture and toggled by OnEditUndo.
    pCmdUI->Enable(CommentPaneCan(ID_EDIT_UNDO) || ImagePaneCan(ID_EDIT_UNDO) || m_undoPicture.IsValid());
}

void CAPhotoView::OnEditCopy()
{
    if (!m_pScreenBitmap || !m_pScreenBitmap->IsValid())
        return;
    std::unique_ptr<CDibBitmap> part;
    // With a non-empty marquee only that rectangle of GetPicture() is copied. Otherwise the whole
    // screen bitmap goes to the clipboard.
    const CAreaMarquee marquee = m_pImagePane ? m_pImagePane->GetMarquee() : CAreaMarquee();
    if (!marquee.m_rect.IsRectEmpty())
        part = GetPicture().CreateDibRect(marquee.m_rect);
    CDragDataSource source;
    source.SetDib((part ? *part : *m_pScreenBitmap).CopyToGlobal());
    source.SetClipboard();
}

// A picture on the clipboard becomes the photograph of a new message.
void CAPhotoView::OnEditPaste()
{
    CAPhotoDoc* doc = GetPhotoDoc();
    CDibBitmap pasted;
    // The reader role and a clipboard without a readable DIB both return silently.
    if (!doc || res::IsReaderRole() || !pasted.ReadFromGlobal(CDragDataSource::GetData(QGuiApplication::clipboard()->mimeData(), CF_DIB)))
        return;
    // Pictures out of the supported size range, or ones that cannot be converted to 24 bits per
    // pixel, are refused with a message before the current message is touched.
    if (!IsDibSizeSupported(pasted) || (pasted.GetBitsPerPixel() != 24 && !pasted.ConvertBitDepth(24))) {
        AfxMessageBox(IDS_IMAGE_SIZE_OUT_OF_RANGE, MB_ICONEXCLAMATION);
        return;
    }
    // SaveModified may ask the user to save, and a cancel there leaves the current message as it
    // was.
    if (!doc->SaveModified() || !doc->OnNewDocument())
        return;
    CImageBuffer photo;
    if (!photo.Create(CImageBuffer::kMapping, pasted.GetSize(), pasted.GetPixelType(), 1, pasted.GetBits()))
        return;
    // The old screen bitmap is released before the document takes the new image.
    ResetPicture();
    doc->GetContent().TakeImage(photo);
    const std::string name = CAnoDocTemplate::LoadDocStringPart(CAnoDocTemplate::IDR_MESSAGE, CDocTemplate::docName);
    doc->SetMessageTitle(name);
    doc->SetTitle(name);
    doc->SetReadOnly(FALSE);
    doc->SetModifiedFlag(TRUE);
    // pictureFromFile makes a later single-picture drop insert beside this picture instead of
    // opening a new message (see DropPaths).
    doc->SetPictureState(CAPhotoDoc::pictureFromFile);
    RefreshAfterLoad();
}

void CAPhotoView::OnEditUndo()
{
    CAPhotoDoc* doc = GetPhotoDoc();
    if (!doc || !m_undoPicture.IsValid() || !m_pCommentPane)
        return;
    // Both pictures are copied before ResetPicture, which releases the screen bitmap.
    CImageBuffer current(doc->GetContent().GetImage());
    CImageBuffer previous(m_undoPicture);
    // The picture and its colour profile go back together.
    std::swap(doc->GetContent().m_profile, m_undoProfile);
    ResetPicture();
    doc->GetContent().TakeImage(previous);
    // Undo swaps rather than discards: the current picture becomes the undo picture, so a second
    // Undo brings the inserted composite back.
    m_undoPicture.TakeOver(current);
    // The state flips on each Undo. Going back to pictureFromFile restores the comment areas from
    // before the insert, and the other direction restores the shifted areas from after it.
    const int state = doc->GetPictureState() == CAPhotoDoc::pictureInserted ? CAPhotoDoc::pictureFromFile
                                                                            : CAPhotoDoc::pictureInserted;
    doc->SetPictureState(state);
    m_pCommentPane->SetAllMarquees(state == CAPhotoDoc::pictureFromFile ? m_beforeAreas : m_afterAreas);
    doc->SetModifiedFlag(TRUE);
    MatchContentPicture();
    RefreshScreen(TRUE);
    OnSelectionChanged();
}

// ---- picture commands ----------------------------------------------------------

void CAPhotoView::OnImagePaneCommand(UINT nID)
{
    // Tool ids only switch the tool, and ID_UPDATE_UI only repaints the image control. Every other
    // id in the mapped ranges goes to the image pane's DoCommand.
    if (!m_pImagePane)
        return;
    if (nID >= ID_TOOL_SQUARE && nID <= ID_TOOL_GRAB) {
        m_pImagePane->SetTool(nID);
        return;
    }
    if (nID == ID_UPDATE_UI) {
        m_pImagePane->ImageCtrl().Invalidate();
        return;
    }
    m_pImagePane->DoCommand(nID);
}

void CAPhotoView::OnUpdateImagePaneCommand(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(ImagePaneCan(pCmdUI->m_nID));
    // Only the ID_ZOOM button carries a check mark, which shows whether the pane is zoomed.
    if (pCmdUI->m_nID == ID_ZOOM)
        pCmdUI->SetCheck(m_pImagePane && m_pImagePane->IsZoomed() ? 1 : 0);
}

void CAPhotoView::OnUpdateTool(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(TRUE);
    // Tools are always enabled, and the one matching the pane's current tool is checked.
    pCmdUI->SetCheck(m_pImagePane && m_pImagePane->GetTool() == pCmdUI->m_nID ? 1 : 0);
}

void CAPhotoView::OnRotate(UINT nID)
{
    CAPhotoContent* content = Content();
    if (!content || !m_pImagePane || !HasPicture())
        return;
    CWaitCursor wait;
    const bool clockwise = nID == ID_ROTATE_CW;
    // The size is taken before rotating, because the marquees are rotated within the unrotated
    // picture's frame.
    const CSize size = GetPicture().GetSize();
    // Counter-clockwise is counted as 270. For example, 90 followed by counter-clockwise gives
    // (90+270)%360 = 0.
    m_nRotation = (m_nRotation + (clockwise ? 90 : 270)) % 360;
    m_pCommentPane->RotateAllMarquees(clockwise ? 90 : 270, size.cx, size.cy);
    // The display copy and the stored image are rotated alike, so no colour re-match is needed.
    if (m_displayPicture.IsValid())
        m_displayPicture.Rotate(clockwise ? 90 : 270);
    content->EditImage().Rotate(clockwise ? 90 : 270);
    m_pImagePane->DoCommand(nID);
    // Shares the rotated picture with the pane anew, since the old bitmap shows the unrotated
    // pixels.
    ShowPicture();
    OnSelectionChanged();
    SetModified();
}

BOOL CAPhotoView::InsertPicture(const std::string& path)
{
    // Builds a side-by-side composite of the current picture and the picture file, with the new
    // one on the right. Any failure before the commit returns FALSE with the document and undo
    // state unchanged.
    CAPhotoDoc* doc = GetPhotoDoc();
    if (!doc || !HasPicture() || !m_pCommentPane)
        return FALSE;
    CImageBuffer loaded;
    if (!CAPhotoDoc::LoadPictureFile(path, loaded, TRUE))
        return FALSE;
    if (!IsBufferSizeSupported(loaded)) {
        AfxMessageBox(IDS_IMAGE_SIZE_OUT_OF_RANGE, MB_ICONEXCLAMATION);
        return FALSE;
    }
    CImageBuffer added;
    if (!CAPhotoDoc::MakeMessagePicture(loaded, added))
        return FALSE;
    CImageBuffer old(GetPicture());
    if (!old.IsValid())
        return FALSE;
    // The layout may scale both pictures down. In that case place() resizes each one into its cell
    // before pasting.
    const InsertLayout layout = LayOutInsert(old.GetSize(), added.GetSize());
    CImageBuffer composite;
    // The composite is filled with 255 so the margins and the gap around the two pictures show as
    // white.
    if (!composite.Create(CImageBuffer::kMapping, layout.composite, old.GetPixelType(), old.GetOrientation()) ||
        !composite.Fill(255))
        return FALSE;
    auto place = [&composite](CImageBuffer& picture, const CRect& rect) {
        if (picture.GetSize() != rect.Size() && !picture.Resize(rect.Width(), rect.Height(), 1))
            return false;
        return picture.PasteInto(composite, rect);
    };
    // The undo copy and its width are taken before place() may resize old in place.
    CImageBuffer undo(old);
    const int undoWidth = old.GetWidth();
    std::vector<CAreaMarquee> before;
    m_pCommentPane->CollectMarquees(before);
    if (!place(old, layout.oldRect) || !place(added, layout.newRect))
        return FALSE;

    // From here the insert is committed: the previous picture, its profile and the earlier comment
    // areas become the undo state.
    m_undoPicture.TakeOver(undo);
    m_undoProfile = doc->GetContent().m_profile;
    m_beforeAreas = before;
    ResetPicture();
    doc->GetContent().TakeImage(composite);
    // The composite is stored with an empty profile. The old profile survives only in
    // m_undoProfile, for OnEditUndo.
    doc->GetContent().m_profile = CIccProfileData();
    // The comment areas follow the old picture into its cell. They are scaled by the old width
    // over the cell width and then shifted to the cell's corner, and the result is kept for a
    // later Undo.
    m_pCommentPane->ScaleAllMarquees(undoWidth, layout.oldRect.Width());
    m_pCommentPane->OffsetAllMarquees(layout.oldRect.left, layout.oldRect.top);
    m_pCommentPane->CollectMarquees(m_afterAreas);
    MatchContentPicture();
    RefreshScreen(TRUE);
    OnSelectionChanged();
    return TRUE;
}

CAPhotoView::InsertLayout CAPhotoView::LayOutInsert(CSize oldSize, CSize newSize)
{
    // Each picture gets a cell as large as the larger of the two in each direction, and the gap is
    // a tenth of that width. For example, 800x600 with 400x300 gives a 1680x600 composite, the old
    // picture at (0,0)-(800,600) and the new one centred at (1080,150)-(1480,450).
    auto compute = [](CSize a, CSize b, int& w, int& h, int& gap) {
        w = std::max(a.cx, b.cx);
        h = std::max(a.cy, b.cy);
        gap = w / 10;
        return 2 * w + gap;
    };
    int w = 0, h = 0, gap = 0;
    int width = compute(oldSize, newSize, w, h, gap);
    // When the composite would exceed kMaxPictureSide, both sizes are scaled by kMaxPictureSide
    // over the composite width and the cells are recomputed. The product is taken in 64 bits, and
    // no side becomes smaller than 1.
    if (width > CAPhotoDoc::kMaxPictureSide || h > CAPhotoDoc::kMaxPictureSide) {
        const int64_t from = width;
        auto scale = [from](LONG v) { return LONG(std::max<int64_t>(1, int64_t(v) * CAPhotoDoc::kMaxPictureSide / from)); };
        oldSize = CSize(scale(oldSize.cx), scale(oldSize.cy));
        newSize = CSize(scale(newSize.cx), scale(newSize.cy));
        width = compute(oldSize, newSize, w, h, gap);
    }
    InsertLayout out;
    out.composite = CSize(width, h);
    const int ox = (w - oldSize.cx) / 2, oy = (h - oldSize.cy) / 2;
    out.oldRect = CRect(ox, oy, ox + oldSize.cx, oy + oldSize.cy);
    const int nx = w + gap + (w - newSize.cx) / 2, ny = (h - newSize.cy) / 2;
    out.newRect = CRect(nx, ny, nx + newSize.cx, ny + newSize.cy);
    return out;
}

// ---- enable rules of the document's and the view's own commands -----------------

void CAPhotoView::OnUpdateAlways(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }

void CAPhotoView::OnUpdateNeedsPicture(CCmdUI* pCmdUI) { pCmdUI->Enable(HasPicture()); }

void CAPhotoView::OnUpdatePaneCommand(CCmdUI* pCmdUI) { pCmdUI->Enable(CommentPaneCan(pCmdUI->m_nID)); }

void CAPhotoView::OnUpdateSave(CCmdUI* pCmdUI)
{
    CAPhotoDoc* doc = GetPhotoDoc();
    // Save needs both a picture and a document that is not read-only.
    pCmdUI->Enable(HasPicture() && doc && !doc->IsReadOnly());
}

void CAPhotoView::OnDateUserName()
{
    // Toggles a global application setting. The refresh is posted to the main window when there is
    // one, and otherwise this view refreshes itself at once.
    GetAppSettings().m_bShowDateTime = !GetAppSettings().m_bShowDateTime;
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd)
        app->m_pMainWnd->PostMessage(WM_COMMAND, ID_PREFCHANGED, 0);
    else
        OnPrefChanged();
}

void CAPhotoView::OnUpdateDateUserName(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(TRUE);
    pCmdUI->SetCheck(GetAppSettings().m_bShowDateTime ? 1 : 0);
}

void CAPhotoView::OnPrefChanged()
{
    if (m_pImagePane) {
        m_pImagePane->RefreshDateFlag();
        m_pImagePane->Invalidate();
    }
    if (m_pCommentPane) {
        m_pCommentPane->ApplyShowDateTime();
        m_pCommentPane->Invalidate();
    }
}

// ---- comments -------------------------------------------------------------------

void CAPhotoView::OnUpdateAddComment(CCmdUI* pCmdUI)
{
    // Adding needs the comment pane to accept a new comment and the image pane to have one to
    // give.
    pCmdUI->Enable(CommentPaneCan(ID_ADDANOTATION) && ImagePaneCan(ID_ADDANOTATION));
}

void CAPhotoView::OnAddComment()
{
    UINT messageId = 0;
    if (!m_pCommentPane || !m_pImagePane)
        return;
    // When the pane refuses with a reason id, that reason is shown. A refusal without a reason
    // stays silent.
    if (!m_pCommentPane->CanDoCommand(ID_ADDANOTATION, messageId)) {
        if (messageId)
            AfxMessageBox(messageId, MB_ICONEXCLAMATION);
        return;
    }
    CAnoRecord record;
    if (!m_pImagePane->BuildNewComment(record) || !record.IsValid())
        return;
    // Once a comment is added, the picture undo is dropped, so Undo can no longer swap pictures
    // under the new comment list.
    m_undoPicture.Free();
    m_pCommentPane->AddComment(record);
    m_pImagePane->ResetEditors();
    SetModified();
    OnSelectionChanged();
}

void CAPhotoView::OnUpdateDeleteComment(CCmdUI* pCmdUI)
{
    // Both delete commands share the enable rule of the key variant.
    pCmdUI->Enable(CommentPaneCan(APhotoCommentPane::ID_COMMENT_DELETE_KEY));
}

void CAPhotoView::OnDeleteComment()
{
    // The document is marked modified only when the pane reports that it deleted something.
    if (!m_pCommentPane || !m_pCommentPane->DeleteSelectedComments())
        return;
    SetModified();
    OnSelectionChanged();
}

void CAPhotoView::OnUpdateClear(CCmdUI* pCmdUI) { pCmdUI->Enable(ImagePaneCan(ID_CLEARANOTATION)); }

void CAPhotoView::OnClear()
{
    if (!m_pCommentPane)
        return;
    // After clearing, the image pane is brought back in line with the now-empty current comment.
    m_pCommentPane->ClearSelection(FALSE);
    OnSelectionChanged();
}

void CAPhotoView::OnDeselect()
{
    if (m_pCommentPane)
        m_pCommentPane->ClearSelection(TRUE);
}

void CAPhotoView::OnUpdatePlayback(CCmdUI* pCmdUI)
{
    // A kind of 0 stands for no current comment. Only sound and image comments can be played back.
    const int32_t kind = m_pCommentPane && m_pCommentPane->GetCurrentIndex() >= 0
                             ? m_pCommentPane->GetCurrentRecord().m_nKind
                             : 0;
    pCmdUI->Enable(kind == CAnoRecord::sound || kind == CAnoRecord::image);
}

void CAPhotoView::OnPlayback()
{
    if (m_pCommentPane)
        m_pCommentPane->PlayCurrent();
}

void CAPhotoView::OnUpdateFont(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pCommentPane && m_pCommentPane->GetCurrentIndex() >= 0);
}

void CAPhotoView::OnFont()
{
    if (!m_pCommentPane || m_pCommentPane->GetCurrentIndex() < 0)
        return;
    // The dialog edits a copy of the record's font. A cancel leaves the comment and the modified
    // flag untouched.
    CAnoRecord record = m_pCommentPane->GetCurrentRecord();
    LOGFONT lf = record.m_logFont;
    if (!ChooseFontDialog(this, lf))
        return;
    record.m_logFont = lf;
    m_pCommentPane->SetCurrentRecord(record);
    SetModified();
}

// The selected comment's area shows on the picture, and area editing follows.
void CAPhotoView::OnSelectionChanged()
{
    if (!m_pCommentPane || !m_pImagePane)
        return;
    const CAreaMarquee area = m_pCommentPane->GetCurrentMarquee();
    // An empty rectangle means the current comment has no area. Area mode and the hover hint are
    // switched on only when it has one.
    const bool none = area.m_rect.IsRectEmpty();
    if (none)
        m_pImagePane->SetMarquees({});
    else
        m_pImagePane->SetMarquee(area);
    if (m_pHoverHelp)
        m_pHoverHelp->AddHint(IDC_AREA_HINT, LoadResString(none ? IDS_AREA_HINT_OFF : IDS_AREA_HINT_ON));
    m_pImagePane->SetAreaMode(none ? FALSE : TRUE);
    m_pImagePane->Invalidate();
}

void CAPhotoView::OnAreaChanged()
{
    if (!m_pCommentPane || !m_pImagePane)
        return;
    const CAreaMarquee area = m_pCommentPane->GetCurrentMarquee();
    const CAreaMarquee shown = m_pImagePane->GetMarquee();
    // Repaints only when the pane's area differs from the one the image pane shows, so repeated
    // hover messages do not flicker.
    if (area.m_rect != shown.m_rect) {
        if (area.m_rect.IsRectEmpty())
            m_pImagePane->SetMarquees({});
        else
            m_pImagePane->SetMarquee(area);
        m_pImagePane->Invalidate();
    }
}

void CAPhotoView::OnAreaModeOff()
{
    // Area editing on the picture is switched off while a comment's text is being edited and back
    // on when the edit ends.
    if (m_pImagePane)
        m_pImagePane->SetAreaMode(FALSE);
}

void CAPhotoView::OnAreaModeOn()
{
    if (m_pImagePane)
        m_pImagePane->SetAreaMode(TRUE);
}

void CAPhotoView::OnCommentEdited()
{
    CAPhotoDoc* doc = GetPhotoDoc();
    // Title edits are ignored while there is no picture. Otherwise the pane's title is copied into
    // the document and the message is marked modified.
    if (!doc || !HasPicture())
        return;
    if (m_pCommentPane)
        doc->SetMessageTitle(m_pCommentPane->GetTitle());
    SetModified();
}

void CAPhotoView::OnModified() { SetModified(); }

BOOL CAPhotoView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    // Only notifications from the image control are handled, and only once both panes exist. All
    // others go to the base class.
    if (!hdr || hdr->idFrom != APhotoImgPane::IDC_IMAGE || !m_pCommentPane || !m_pImagePane)
        return CAPhotoViewBase::OnNotify(wParam, lParam, pResult);
    *pResult = 0;
    switch (int(hdr->code)) {
    case ICN_AREACHANGING:
        // Starting a new area drops the comment selection, unless a comment is being edited, in
        // which case the new area will belong to it.
        if (!m_pCommentPane->IsEditing()) {
            m_pCommentPane->ClearSelection(FALSE);
            m_pImagePane->SetAreaMode(FALSE);
        }
        return TRUE;
    case ICN_AREACHANGED: {
        const CAreaMarquee marquee = m_pImagePane->GetMarquee();
        // A non-empty area is stored into the current comment if there is one. An empty area,
        // outside editing, turns area mode back on.
        if (!marquee.m_rect.IsRectEmpty()) {
            if (m_pCommentPane->GetCurrentIndex() >= 0) {
                m_pCommentPane->SetCurrentMarquee(marquee);
                if (HasPicture())
                    SetModified();
            }
        } else if (!m_pCommentPane->IsEditing()) {
            m_pImagePane->SetAreaMode(TRUE);
        }
        m_pImagePane->Invalidate();
        return TRUE;
    }
    case ICN_MOUSEMOVE: {
        // A null point is ignored. Otherwise every comment whose area contains the point has its
        // area shown at once.
        const POINT* at = reinterpret_cast<const NMIMAGECTRL*>(lParam)->Point();
        if (!at)
            return TRUE;
        std::vector<int> hits;
        m_pCommentPane->HitTestMarquees(at->x, at->y, hits);
        std::vector<CAreaMarquee> shown;
        for (int index : hits)
            shown.push_back(m_pCommentPane->GetMarqueeAt(index));
        m_pImagePane->SetMarquees(shown);
        m_pImagePane->Invalidate();
        return TRUE;
    }
    case ICN_MOUSELEAVE:
        m_pImagePane->SetMarquees({});
        m_pImagePane->Invalidate();
        return TRUE;
    default: return CAPhotoViewBase::OnNotify(wParam, lParam, pResult);
    }
}

// ---- printing, writing and the web page --------------------------------------------

void CAPhotoView::OnPrint()
{
    // Needs a picture.
    CAPhotoDoc* doc = GetPhotoDoc();
    if (!doc || !HasPicture())
        return;
    // A failed or cancelled match to the printer prints nothing.
    if (!PrintMatch())
        return;
    // The pane's records are copied into the document first, so the printout shows comments not
    // yet saved.
    FillContent(doc->GetContent());
    CAPhotoPageRender render(doc->GetContent(), m_printOptions);
    render.SetPicture(&m_printPicture);
    PrintMessage(this, *doc, render, m_pHoverHelp);
}

void CAPhotoView::OnWriteToFile()
{
    CAPhotoDoc* doc = GetPhotoDoc();
    if (!doc || !HasPicture())
        return;
    UINT messageId = 0;
    // A refusal by the pane is silent here, because its reason id is not shown.
    if (m_pCommentPane && !m_pCommentPane->CanDoCommand(APhotoCommentPane::ID_WRITE_TO_FILE, messageId))
        return;
    FillContent(doc->GetContent());
    CAPhotoPageRender render(doc->GetContent(), m_printOptions);
    WriteMessageToFile(this, *doc, render, m_pHoverHelp);
}

void CAPhotoView::OnSaveWebPage()
{
    CAPhotoDoc* doc = GetPhotoDoc();
    if (!doc || !HasPicture())
        return;
    UINT messageId = 0;
    if (m_pCommentPane && !m_pCommentPane->CanDoCommand(APhotoCommentPane::ID_SAVE_WEBPAGE, messageId))
        return;
    // A separate content object is filled, so the document itself is not changed by exporting.
    CAPhotoContent content(GetCompressionSetting());
    FillContent(content);
    content.m_nQuality = GetCompressionSetting();
    std::string name;
    // The page is named after the file's stem. An unsaved message uses its title instead, which
    // must be usable as a file name.
    if (!doc->GetPathName().empty()) {
        name = StemOf(doc->GetPathName());
    } else {
        name = GetMessageTitle();
        if (HasInvalidFileNameChar(name)) {
            AfxMessageBox(IDS_INVALID_NAME_CHARS, MB_ICONEXCLAMATION);
            return;
        }
    }
    // An empty picture text is replaced by that name.
    content.m_strPictureText = content.m_strPictureText.empty() ? name : content.m_strPictureText;
    int quality = GetCompressionSetting();
    std::string folder = LastWebPageFolder();
    CExportFolderDlog dlg({}, 0, &quality, 24, &folder, FALSE, 0, this);
    if (dlg.DoModal() != IDOK)
        return;
    // The chosen folder is remembered only after OK, and it lasts until the program ends.
    LastWebPageFolder() = folder;
    SaveMessageAsWebPage(this, GetPicture(), content, folder);
}

void CAPhotoView::OnColorPreferences()
{
    CColorPrefDlog dlg(this);
    dlg.DoModal();
}

void CAPhotoView::OnCommentSearch()
{
    // The modeless search dialog is created once and kept until OnDestroy. Later calls only bring
    // it to the front.
    if (!m_pSearch) {
        auto dlg = std::make_unique<CAnoSearchDlog>();
        if (!dlg->Create(this))
            return;
        m_pSearch = std::move(dlg);
    }
    m_pSearch->SetForegroundWindow();
    m_pSearch->SetFocus();
}

void CAPhotoView::OnFindNext()
{
    // Searching needs the dialog, the comment pane and non-empty search text. Afterwards the image
    // pane is brought in line with whichever comment became current.
    if (!m_pSearch || !m_pCommentPane || m_pSearch->m_strSearchText.empty())
        return;
    m_pCommentPane->FindNext(m_pSearch->m_strSearchText, m_pSearch->IsDown(), m_pSearch->m_bCaseSensitive,
                             m_pSearch->m_bWildcards);
    OnSelectionChanged();
}

void CAPhotoView::OnColourChanged()
{
    // Preferences changed, so the picture is re-matched and re-shared without an immediate redraw,
    // then invalidated once.
    MatchContentPicture();
    RefreshScreen(FALSE);
    if (m_pImagePane)
        m_pImagePane->Invalidate();
}

void CAPhotoView::OnUpdateStatusSize(CCmdUI* pCmdUI)
{
    // The size reads as "W x H", for example "1600 x 1200", and is empty without a picture.
    std::string size;
    if (HasPicture())
        size = std::to_string(GetPicture().GetWidth()) + " x " + std::to_string(GetPicture().GetHeight());
    // A hover hint stands in for the size; a menu's prompt keeps the pane.
    auto* frame = dynamic_cast<CZunFrameWnd*>(GetParentFrame());
    CHoverHelp* help = frame ? frame->GetHoverHelp() : nullptr;
    std::string shown = size;
    // When the hover helper declines, the status pane keeps the text it already has.
    if (help && !help->PaneText(size, shown))
        return;
    pCmdUI->SetText(shown);
}

// ---- image comments for the viewer ------------------------------------------------

BOOL CAPhotoView::PrepareCommentPicture(CImageBuffer& picture, CImageBuffer& display, CImageBuffer& print,
                                        std::string& text, int64_t& date)
{
    // The outputs are cleared first, so a FALSE return leaves no stale display or print copy.
    // FALSE means there is no current comment or it is not an image comment.
    display.Free();
    print.Free();
    date = 0;
    if (!m_pCommentPane || m_pCommentPane->GetCurrentIndex() < 0)
        return FALSE;
    CAnoRecord record = m_pCommentPane->GetCurrentRecord();
    if (record.m_nKind != CAnoRecord::image)
        return FALSE;
    bool decoded = false;
    // Exceptions from decoding are caught and treated like a failed decode, which shows the
    // record's unreadable text.
    try {
        decoded = record.GetImage(picture) && picture.IsValid();
    } catch (const CException&) {
    }
    if (!decoded) {
        AfxMessageBox(record.UnreadableText(), MB_ICONEXCLAMATION);
        return FALSE;
    }
    text = record.m_strContent;
    const SYSTEMTIME& d = record.m_date;
    // Only years from 1900 on are converted. The result is clamped at 0, and 0 is also the value
    // when there is no usable date.
    if (d.wYear >= 1900)
        date = std::max<int64_t>(0, LocalTimeToSeconds(d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute, d.wSecond));
    // The reader role, or every kind of matching switched off, returns the picture as stored with
    // display and print left empty.
    if (res::IsReaderRole())
        return TRUE;
    {
        CPelkorEngine engine;
        CColorMatcher matcher(&engine);
        if (!matcher.IsInputMatchingOn() && !matcher.IsDisplayMatchingOn() && !matcher.IsPrintMatchingOn())
            return TRUE;
    }
    // The match runs on a copy: a failed or cancelled one hands the viewer
    // the comment's picture as stored, never a half-converted one.
    CImageBuffer working(picture);
    CCMProgressDlog::Job input, screen, printer;
    // The comment's picture is matched with the message's own colour profile, and the same profile
    // is used for all three jobs.
    input.profile = Content() ? Content()->m_profile : CIccProfileData();
    input.picture = &working;
    screen.profile = printer.profile = input.profile;
    screen.picture = &display;
    printer.picture = &print;
    if (!RunColourJobs(&input, &screen, &printer)) {
        display.Free();
        print.Free();
        return TRUE;
    }
    // Only a successful match replaces the caller's picture with the matched copy.
    picture.TakeOver(working);
    return TRUE;
}

// ---- drops ---------------------------------------------------------------------------

CAPhotoView::DropAction CAPhotoView::ClassifyDrop(const std::vector<std::string>& paths)
{
    // Files that are neither messages nor pictures are not counted. Mixing messages with pictures,
    // or any other count, yields dropNone. For example, two .JPG files and a .TXT file give
    // dropTwoPictures, and three pictures give dropNone.
    int messages = 0, pictures = 0;
    for (const std::string& p : paths) {
        if (CAPhotoDoc::IsMessageFile(p))
            ++messages;
        else if (IsPictureFileName(p))
            ++pictures;
    }
    if (messages && pictures)
        return dropNone;
    if (messages == 1 && !pictures)
        return dropMessage;
    if (pictures == 1 && !messages)
        return dropPicture;
    if (pictures == 2 && !messages)
        return dropTwoPictures;
    return dropNone;
}

void CAPhotoView::OnFilesDropped()
{
    const COleDataObject* data = m_pImagePane ? m_pImagePane->ImageCtrl().GetDropData() : nullptr;
    // Does nothing unless the image control holds drop data with MIME content.
    if (!data || !data->GetMimeData())
        return;
    std::vector<std::string> paths;
    GetDroppedFiles(data->GetMimeData(), paths);
    DropPaths(paths);
}

void CAPhotoView::DropPaths(const std::vector<std::string>& paths)
{
    CAPhotoDoc* doc = GetPhotoDoc();
    auto* tmpl = doc ? dynamic_cast<CMessageTemplateBase*>(doc->GetDocTemplate()) : nullptr;
    if (!tmpl)
        return;
    // used keeps only the recognised files, in drop order, so used[0] and used[1] line up with the
    // counts ClassifyDrop made.
    std::vector<std::string> used;
    for (const std::string& p : paths)
        if (CAPhotoDoc::IsMessageFile(p) || IsPictureFileName(p))
            used.push_back(p);
    switch (ClassifyDrop(paths)) {
    case dropMessage:
        // Opening a dropped message replaces the current one, but only if that one may close.
        if (tmpl->CanCloseDocument())
            tmpl->OpenDocumentFile(used[0], TRUE);
        break;
    case dropPicture:
        // A single picture is added beside a picture that came from a file. Otherwise it opens as
        // a new message.
        if (doc->GetPictureState() == CAPhotoDoc::pictureFromFile)
            tmpl->AddFile(used[0], TRUE);
        else if (tmpl->CanCloseDocument())
            tmpl->OpenDocumentFile(used[0], TRUE);
        break;
    case dropTwoPictures:
        // The second picture is added only if opening the first one succeeded.
        if (tmpl->CanCloseDocument() && tmpl->OpenDocumentFile(used[0], TRUE))
            tmpl->AddFile(used[1], TRUE);
        break;
    case dropNone: break;
    }
}

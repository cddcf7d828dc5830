/*
 * Runs the print and save-to-file dialog for a message: a live preview of the current page drawn
 * by the shared CAPhotoPageRender, a read-only comment tree choosing what to print, and controls
 * for columns, show/hide options, header, footer and comment font. Every change is written
 * straight into the renderer's options, then Repaginate measures again against a printer context
 * the dialog keeps and repaints the preview. PrintMessage and WriteMessageToFile run the dialog
 * modally and, on OK, print every page or write a metafile from the same renderer. Header and
 * footer text are read from the registry when the dialog is constructed and written back when it
 * is destroyed. OnInitDialog sets m_bReady last, so resizing and repagination do nothing until the
 * printer context and layout exist.
 */
#include "message/aphoto_print_dlog.h"

#include "message/aphoto_doc.h"
#include "message/aphoto_metafile.h"
#include "message/aphoto_tree.h"
#include "platform/framework/controls.h"
#include "platform/framework/message_box.h"
#include "platform/exceptions.h"
#include "platform/framework/paint_dc.h"
#include "platform/gdi/logfont.h"
#include "resources/string_table.h"
#include "ui/hover_help.h"
#include "ui/printer_dc.h"
#include "ui/edit_util.h"
#include "ui/font_dialog.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"
#include "util/draw_guards.h"
#include "util/file_filter.h"
#include "util/geometry.h"
#include "util/path_util.h"
#include "util/reg_settings.h"
#include "util/string_util.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Every id from IDC_PRINT_DETAIL_SHOW to IDC_PRINT_DATE_HIDE reaches OnRadio; its switch ignores
// any id whose pair does not start at one of the four Show ids.
BEGIN_MESSAGE_MAP(CAPhotoPrintDlog, CDialogEx)
    ON_BN_CLICKED(IDC_PRINT_OK, &CAPhotoPrintDlog::OnPrint)
    ON_BN_CLICKED(IDC_PRINT_QUIT, &CAPhotoPrintDlog::OnQuit)
    ON_BN_CLICKED(IDC_PRINT_BACK, &CAPhotoPrintDlog::OnBack)
    ON_BN_CLICKED(IDC_PRINT_NEXT, &CAPhotoPrintDlog::OnNext)
    ON_BN_CLICKED(IDC_PRINT_FONT, &CAPhotoPrintDlog::OnFont)
    ON_BN_CLICKED(IDC_PRINT_SETUP, &CAPhotoPrintDlog::OnPrinterSetup)
    ON_EN_CHANGE(IDC_PRINT_COLUMNS, &CAPhotoPrintDlog::OnColumnsChange)
    ON_EN_CHANGE(IDC_PRINT_HEADER, &CAPhotoPrintDlog::OnHeaderChange)
    ON_EN_CHANGE(IDC_PRINT_FOOTER, &CAPhotoPrintDlog::OnFooterChange)
    ON_COMMAND_RANGE(IDC_PRINT_DETAIL_SHOW, IDC_PRINT_DATE_HIDE, &CAPhotoPrintDlog::OnRadio)
    ON_NOTIFY(CAPhotoTreeModel::kNotifySelectState, IDC_PRINT_TREE, &CAPhotoPrintDlog::OnTreeSelect)
END_MESSAGE_MAP()

namespace {

enum : UINT {
    ID_FILE_PRINT_SETUP = 57606,
    IDI_PRINT_BIG = 128,
    IDI_PRINT_SMALL = 129,
};
// Extra room beyond the control groups when the dialog is made smaller.
constexpr int kMinExtraWidth = 80;
// What the dialog opens wider than its layout, shared by the preview and
// the comment list, so that a comment reads in lines rather than word by word.
constexpr int kStartExtraWidth = 160;
// Extra height beyond the option groups plus the button band when the smallest tracking size is
// worked out.
constexpr int kMinExtraHeight = 148;
// The background: a double frame round the client, the button band from
// this far above Quit, rounded frames this far outside what they surround,
// and at least this much room between any two of them.
constexpr int kClientFrame = 2;
constexpr int kBandAbove = 8;
constexpr int kFrameOutside = 10;
constexpr int kFrameGap = 4;

// Builds the dialog template, in dialog units, and registers it under IDD_APHOTO_PRINT; the
// static's initializer runs only on the first call, so each later dialog reuses the one
// registration.
void RegisterPrintTemplate()
{
    static const bool once = [] {
        constexpr DWORD child = WS_CHILD | WS_VISIBLE;
        constexpr DWORD button = child | WS_TABSTOP;
        constexpr DWORD radio = child | WS_TABSTOP | BS_AUTORADIOBUTTON;
        DlgTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        t.rect = CRect(0, 0, 417, 257);
        t.title = "Print Preview";
        auto add = [&](const char* cls, const char* text, UINT id, DWORD style, CRect r) {
            t.items.push_back({cls, text, id, style, r});
        };
        // Both statics lack WS_VISIBLE: they only hold rectangles, one for the preview that
        // OnPaint fills and one where the comment tree is created.
        add("STATIC", "", IDC_PRINT_PREVIEW, WS_CHILD, CRect(10, 10, 190, 222));
        add("STATIC", "", IDC_PRINT_TREE_PLACE, WS_CHILD, CRect(198, 10, 296, 222));
        add("BUTTON", "Column", IDC_PRINT_COLUMN_GROUP, child | BS_GROUPBOX, CRect(308, 4, 410, 30));
        add("EDIT", "", IDC_PRINT_COLUMNS, child | WS_TABSTOP | WS_BORDER, CRect(314, 14, 338, 26));
        add("msctls_updown32", "", IDC_PRINT_COLUMNS_SPIN, child | UDS_ARROWKEYS, CRect(338, 14, 348, 26));
        add("STATIC", "Column(s)", IDC_PRINT_COLUMNS_LABEL, child, CRect(354, 16, 404, 26));
        const struct {
            const char* title;
            UINT group, show, hide;
            int top;
        } pairs[] = {
            {"Image Detail", IDC_PRINT_DETAIL_GROUP, IDC_PRINT_DETAIL_SHOW, IDC_PRINT_DETAIL_HIDE, 32},
            {"Page Number", IDC_PRINT_NUMBER_GROUP, IDC_PRINT_NUMBER_SHOW, IDC_PRINT_NUMBER_HIDE, 56},
            {"Area Marquee", IDC_PRINT_MARQUEE_GROUP, IDC_PRINT_MARQUEE_SHOW, IDC_PRINT_MARQUEE_HIDE, 80},
            {"Date", IDC_PRINT_DATE_GROUP, IDC_PRINT_DATE_SHOW, IDC_PRINT_DATE_HIDE, 104},
        };
        // Each pair gets a 22-unit group box starting 24 units below the previous one, with Show
        // and Hide side by side 10 units inside it.
        for (const auto& p : pairs) {
            add("BUTTON", p.title, p.group, child | BS_GROUPBOX, CRect(308, p.top, 410, p.top + 22));
            add("BUTTON", "Show", p.show, radio, CRect(314, p.top + 10, 358, p.top + 20));
            add("BUTTON", "Hide", p.hide, radio, CRect(362, p.top + 10, 406, p.top + 20));
        }
        add("STATIC", "Header", IDC_PRINT_HEADER_LABEL, child, CRect(308, 130, 410, 138));
        add("EDIT", "", IDC_PRINT_HEADER, child | WS_TABSTOP | WS_BORDER, CRect(308, 139, 410, 151));
        add("STATIC", "Footer", IDC_PRINT_FOOTER_LABEL, child, CRect(308, 155, 410, 163));
        add("EDIT", "", IDC_PRINT_FOOTER, child | WS_TABSTOP | WS_BORDER, CRect(308, 164, 410, 176));
        add("BUTTON", "Font", IDC_PRINT_FONT, button, CRect(308, 184, 410, 198));
        add("BUTTON", "Back", IDC_PRINT_BACK, button, CRect(10, 228, 56, 242));
        // UpdatePageControls replaces this text with the real page count as soon as the dialog
        // opens.
        add("STATIC", "1000/1000", IDC_PRINT_PAGE, child | SS_CENTER | SS_CENTERIMAGE, CRect(60, 228, 120, 242));
        add("BUTTON", "Next", IDC_PRINT_NEXT, button, CRect(124, 228, 170, 242));
        add("BUTTON", "Printer Setup", IDC_PRINT_SETUP, button, CRect(250, 228, 310, 242));
        add("BUTTON", "Print", IDC_PRINT_OK, button | BS_DEFPUSHBUTTON, CRect(314, 228, 360, 242));
        add("BUTTON", "Quit", IDC_PRINT_QUIT, button, CRect(364, 228, 410, 242));
        RegisterDialogTemplate(IDD_APHOTO_PRINT, t);
        return true;
    }();
    (void)once;
}

} // namespace

// The indices 0 to n-1 of the document's comments, in list order; empty when there are none.
std::vector<int32_t> AllComments(const CAPhotoDoc& doc)
{
    std::vector<int32_t> all;
    for (size_t i = 0; i < doc.GetContent().m_comments.size(); ++i)
        all.push_back(int32_t(i));
    return all;
}

// Paginates against the printer first, so page size and margins come from it, then draws each page
// over the whole page rect. The preview's current page is restored whether the job ends or fails;
// FALSE when StartDoc or a StartPage fails (the job is then aborted), otherwise whether EndDoc
// answered above zero.
BOOL PrintMessagePages(CAPhotoPageRender& render, CPrinterDC& printer, const std::string& jobName)
{
    render.PreparePrinting(&printer, TRUE);
    if (!printer.StartDoc(jobName))
        return FALSE;
    const CSize size = render.GetPageSize();
    const int saved = render.GetCurrentPage();
    for (int page = 1; page <= render.GetPageCount(); ++page) {
        if (!printer.StartPage()) {
            printer.AbortDoc();
            render.SetCurrentPage(saved);
            return FALSE;
        }
        render.SetCurrentPage(page);
        render.RenderPage(&printer, CRect(0, 0, size.cx, size.cy), render.GetMarginX(), render.GetMarginY());
        printer.EndPage();
    }
    render.SetCurrentPage(saved);
    return printer.EndDoc() > 0 ? TRUE : FALSE;
}

BOOL WriteMessageToFile(CWnd* pParent, CAPhotoDoc& doc, CAPhotoPageRender& render, CHoverHelp* pHoverHelp)
{
    // The dialog in write mode labels its OK button Save; Quit, Cancel or a missing printer answer
    // FALSE before any file is proposed.
    CAPhotoPrintDlog dlg(pParent, doc, render, pHoverHelp, CAPhotoPrintDlog::modeWrite);
    if (dlg.DoModal() != IDOK)
        return FALSE;
    // The title is proposed in the message's folder (beside its picture before
    // it is saved), not wherever the program was started.
    std::string path = doc.GetMessageTitle();
    if (const std::string folder = doc.SaveFolder(); !folder.empty())
        path = IsOneFileName(path) ? JoinPath(folder, path) : folder;
    const std::string filter(res::String(IDS_METAFILE_FILTER));
    if (!AfxPromptFileName(path, FALSE, std::string(), QtFileFilter(filter)))
        return FALSE;
    // A name typed as notes becomes notes.EMF; one that already has an extension keeps it.
    if (DottedExtensionOf(path).empty())
        path += ".EMF";
    // The page geometry used for the file is DefaultPrintablePage()'s, so the file is paginated
    // again for that page.
    return WritePageMetafile(render, path, DefaultPrintablePage());
}

BOOL PrintMessage(CWnd* pParent, CAPhotoDoc& doc, CAPhotoPageRender& render, CHoverHelp* pHoverHelp)
{
    // On OK a fresh printer context prints; the job is named by the message title, or the document
    // title when that is empty.
    CAPhotoPrintDlog dlg(pParent, doc, render, pHoverHelp, CAPhotoPrintDlog::modePrint);
    if (dlg.DoModal() != IDOK)
        return FALSE;
    CPrinterDC printer;
    std::string title = doc.GetMessageTitle();
    return PrintMessagePages(render, printer, title.empty() ? doc.GetTitle() : title);
}

CAPhotoPrintDlog::CAPhotoPrintDlog(CWnd* pParent, CAPhotoDoc& doc, CAPhotoPageRender& render,
                                   CHoverHelp* pHoverHelp, int mode)
    : CDialogEx(IDD_APHOTO_PRINT, pParent), m_doc(doc), m_render(render), m_options(render.Options()),
      m_pHoverHelp(pHoverHelp), m_nMode(mode)
{
    // Registration has to happen before DoModal builds the dialog from IDD_APHOTO_PRINT.
    RegisterPrintTemplate();
    RegReadString(m_strHeader, IDS_REG_PREFERENCE, kHeaderValue);
    RegReadString(m_strFooter, IDS_REG_PREFERENCE, kFooterValue);
    // Stored text longer than the edits allow is cut to kMaxHeaderChars characters so what is
    // shown matches what is printed.
    TruncateToChars(m_strHeader, CAPhotoPrintOptions::kMaxHeaderChars);
    TruncateToChars(m_strFooter, CAPhotoPrintOptions::kMaxHeaderChars);
}

CAPhotoPrintDlog::~CAPhotoPrintDlog()
{
    // Written back however the dialog ended, so header and footer typed before Quit are kept too.
    RegWriteString(IDS_REG_PREFERENCE, kHeaderValue, m_strHeader);
    RegWriteString(IDS_REG_PREFERENCE, kFooterValue, m_strFooter);
    m_pTree.reset();
    m_pPrinter.reset();
}

// Answers 1 until a printer context exists, because only pagination sets the renderer's page.
int CAPhotoPrintDlog::GetCurrentPage() const { return m_pPrinter ? m_render.GetCurrentPage() : 1; }

int CAPhotoPrintDlog::GetPageCount() const { return m_render.GetPageCount(); }

// A control's rectangle in the dialog's client coordinates; the helper takes a non-const window,
// hence the cast.
CRect CAPhotoPrintDlog::ItemRect(UINT id) const
{
    CRect r;
    GetDlgItemRectInParent(&r, const_cast<CAPhotoPrintDlog*>(this), int(id));
    return r;
}

// The preview control grown by 4 pixels each way; this is the area filled, drawn into and
// invalidated for the preview.
CRect CAPhotoPrintDlog::PreviewArea() const
{
    CRect r = ItemRect(IDC_PRINT_PREVIEW);
    r.InflateRect(4, 4);
    return r;
}

// The rounded frame round the preview and the tree together, kFrameOutside pixels outside both.
CRect CAPhotoPrintDlog::PreviewFrame() const
{
    CRect r = PreviewArea();
    r.UnionRect(r, ItemRect(IDC_PRINT_TREE_PLACE));
    r.InflateRect(kFrameOutside, kFrameOutside);
    return r;
}

CRect CAPhotoPrintDlog::OptionsFrame() const
{
    CRect r = ItemRect(IDC_PRINT_COLUMN_GROUP);
    r.UnionRect(r, ItemRect(IDC_PRINT_FONT));
    r.InflateRect(kFrameOutside, kFrameOutside);
    return r;
}

LONG CAPhotoPrintDlog::ButtonBandTop() const { return ItemRect(IDC_PRINT_QUIT).top - kBandAbove; }

// Option controls only move left (min with 0) and down (max with 0): with a client 600 wide the
// inset right edge is 594, so an options frame ending at 600 moves 6 left. The preview and tree
// then shrink until their frame clears the client edge, the button band and the moved options
// frame, read again after the move, by kFrameGap.
void CAPhotoPrintDlog::FitFrames()
{
    // The dialog units of the layout come out in this font's pixels, where
    // the frames, drawn a fixed number of pixels outside what they surround,
    // ran into each other, the client's edge and the button band: the
    // controls give them room.
    CRect client;
    GetClientRect(&client);
    client.DeflateRect(kClientFrame + kFrameGap, kClientFrame + kFrameGap);
    const CRect options = OptionsFrame();
    OffsetDlgItems(this, m_optionIds, std::min<LONG>(0, client.right - options.right),
                   std::max<LONG>(0, client.top - options.top));
    const CRect left = PreviewFrame();
    const LONG leftEdge = std::max<LONG>(0, client.left - left.left);
    const LONG top = std::max<LONG>(0, client.top - left.top);
    const LONG bottom = std::max<LONG>(0, left.bottom + kFrameGap - ButtonBandTop());
    const LONG right = std::max<LONG>(0, left.right + kFrameGap - OptionsFrame().left);
    for (UINT id : {IDC_PRINT_PREVIEW, IDC_PRINT_TREE_PLACE}) {
        CRect r = ItemRect(id);
        r.top += top;
        r.bottom -= bottom;
        // The preview and the tree share the vertical trim; only the tree's right side gives way
        // to the options and only the preview's left side to the client edge.
        if (id == IDC_PRINT_TREE_PLACE)
            r.right -= right;
        else
            r.left += leftEdge;
        if (CWnd* w = GetDlgItem(int(id)))
            w->MoveWindow(r, FALSE);
    }
}

BOOL CAPhotoPrintDlog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetBackColor(GetSchemeSysColor(12));
    m_optionIds = {IDC_PRINT_COLUMN_GROUP, IDC_PRINT_COLUMNS_SPIN, IDC_PRINT_COLUMNS, IDC_PRINT_COLUMNS_LABEL,
                   IDC_PRINT_DETAIL_GROUP, IDC_PRINT_DETAIL_SHOW, IDC_PRINT_DETAIL_HIDE, IDC_PRINT_MARQUEE_GROUP,
                   IDC_PRINT_MARQUEE_SHOW, IDC_PRINT_MARQUEE_HIDE, IDC_PRINT_NUMBER_GROUP, IDC_PRINT_NUMBER_SHOW,
                   IDC_PRINT_NUMBER_HIDE, IDC_PRINT_DATE_GROUP, IDC_PRINT_DATE_SHOW, IDC_PRINT_DATE_HIDE,
                   IDC_PRINT_HEADER_LABEL, IDC_PRINT_HEADER, IDC_PRINT_FOOTER_LABEL, IDC_PRINT_FOOTER,
                   IDC_PRINT_FONT};
    m_buttonIds = {IDC_PRINT_SETUP, IDC_PRINT_OK, IDC_PRINT_QUIT};
    m_pageIds = {IDC_PRINT_BACK, IDC_PRINT_PAGE, IDC_PRINT_NEXT};

    // Runs before the tree is created so the tree takes the fitted place.
    FitFrames();

    // The comments to print: the message's, all selected at first.
    m_pTree = std::make_unique<CAPhotoTree>();
    m_pTree->Create(WS_CHILD | WS_VISIBLE | WS_BORDER, ItemRect(IDC_PRINT_TREE_PLACE), this, IDC_PRINT_TREE);
    m_pTree->SetReadOnly(TRUE);
    m_pTree->LoadRecords(m_doc.GetContent());
    // Every comment starts selected, and the print order is taken from the tree before the first
    // pagination.
    m_pTree->SelectAll(FALSE);
    TakePrintOrder();

    m_options.strHeader = m_strHeader;
    m_options.strFooter = m_strFooter;
    // Held while the edits are filled so their change handlers do not read back half-set values.
    m_bUpdating = TRUE;
    SetDlgItemText(IDC_PRINT_HEADER, m_strHeader);
    SetDlgItemText(IDC_PRINT_FOOTER, m_strFooter);
    // A stored column count outside what the dialog offers is pulled into its range before the
    // edit and spin show it.
    m_options.nColumns = std::clamp<int>(m_options.nColumns, CAPhotoPrintOptions::kMinColumns,
                                         CAPhotoPrintOptions::kMaxDialogColumns);
    SetDlgItemText(IDC_PRINT_COLUMNS, std::to_string(m_options.nColumns));
    m_pSpin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_PRINT_COLUMNS_SPIN));
    if (m_pSpin) {
        m_pSpin->SetBuddy(GetDlgItem(IDC_PRINT_COLUMNS));
        m_pSpin->SetRange(CAPhotoPrintOptions::kMinColumns, CAPhotoPrintOptions::kMaxDialogColumns);
    }
    CheckRadioButton(IDC_PRINT_DETAIL_SHOW, IDC_PRINT_DETAIL_HIDE,
                     m_options.bImageDetail ? IDC_PRINT_DETAIL_SHOW : IDC_PRINT_DETAIL_HIDE);
    CheckRadioButton(IDC_PRINT_NUMBER_SHOW, IDC_PRINT_NUMBER_HIDE,
                     m_options.bPageNumber ? IDC_PRINT_NUMBER_SHOW : IDC_PRINT_NUMBER_HIDE);
    CheckRadioButton(IDC_PRINT_MARQUEE_SHOW, IDC_PRINT_MARQUEE_HIDE,
                     m_options.bAreaMarquee ? IDC_PRINT_MARQUEE_SHOW : IDC_PRINT_MARQUEE_HIDE);
    CheckRadioButton(IDC_PRINT_DATE_SHOW, IDC_PRINT_DATE_HIDE,
                     m_options.bDate ? IDC_PRINT_DATE_SHOW : IDC_PRINT_DATE_HIDE);
    m_bUpdating = FALSE;
    SetSystemIcon(IDI_PRINT_SMALL);

    // Without a usable printer the dialog closes as cancelled, so PrintMessage and
    // WriteMessageToFile answer FALSE.
    if (!MakePrinterContext(1)) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    SetDlgItemText(IDC_PRINT_OK, std::string(res::String(m_nMode == modeWrite ? IDS_PRINT_SAVE : IDS_PRINT_PRINT)));
    CRect client;
    GetClientRect(&client);
    m_lastClient = CSize(client.Width(), client.Height());
    // Smallest: the control groups side by side, with room to spare.
    CRect options = ItemRect(IDC_PRINT_COLUMN_GROUP);
    options.UnionRect(options, ItemRect(IDC_PRINT_FONT));
    CRect buttons = ItemRect(IDC_PRINT_SETUP);
    buttons.UnionRect(buttons, ItemRect(IDC_PRINT_QUIT));
    CRect pages = ItemRect(IDC_PRINT_BACK);
    pages.UnionRect(pages, ItemRect(IDC_PRINT_NEXT));
    // The smallest size: option groups beside the wider of the button row and the page row, plus
    // fixed spare room.
    m_minTrack = CSize(options.Width() + std::max(buttons.Width(), pages.Width()) + kMinExtraWidth,
                       options.Height() + buttons.Height() + kMinExtraHeight);
    // The options stay where they are as the dialog grows shorter and the
    // button band rises: never into their frame.
    CRect window;
    GetWindowRect(&window);
    // spare is the vertical room between the options frame and the band; with a window 500 high
    // and spare 60 the window cannot be made shorter than 440.
    const LONG spare = ButtonBandTop() - kFrameGap - OptionsFrame().bottom;
    m_minTrack.cy = std::max<LONG>(m_minTrack.cy, window.Height() - spare);
    // Set before the move so OnSize shares the added width.
    m_bReady = TRUE;
    // Widened by kStartExtraWidth and shifted left by half of it so the centre stays put; OnSize
    // then gives about half the gain to the tree and the rest to the preview.
    MoveWindow(window.left - kStartExtraWidth / 2, window.top, window.Width() + kStartExtraWidth, window.Height());
    UpdatePageControls();
    return TRUE;
}

// A printer whose printable width or height is not above zero is refused and the context dropped.
// SaveDC and RestoreDC undo whatever PreparePrinting sets on the context, and the requested page
// is clamped to the new count.
BOOL CAPhotoPrintDlog::MakePrinterContext(int page)
{
    m_pPrinter = std::make_unique<CPrinterDC>();
    if (m_pPrinter->GetDeviceCaps(HORZRES) <= 0 || m_pPrinter->GetDeviceCaps(VERTRES) <= 0) {
        m_pPrinter.reset();
        return FALSE;
    }
    const int saved = m_pPrinter->SaveDC();
    m_render.PreparePrinting(m_pPrinter.get(), TRUE);
    m_pPrinter->RestoreDC(saved);
    m_render.SetCurrentPage(std::clamp(page, 1, m_render.GetPageCount()));
    return TRUE;
}

// The tree's selected indices become the print order, in the order the tree collects them; with no
// tree the order is empty.
void CAPhotoPrintDlog::TakePrintOrder()
{
    std::vector<int> selected;
    if (m_pTree)
        m_pTree->CollectSelectedIndices(selected);
    m_options.printOrder.assign(selected.begin(), selected.end());
}

void CAPhotoPrintDlog::Repaginate()
{
    if (!m_bReady || !m_pPrinter)
        return;
    // The page is remembered before pagination so the same page number is shown again if it still
    // exists.
    const int page = m_render.GetCurrentPage();
    const int saved = m_pPrinter->SaveDC();
    m_render.PreparePrinting(m_pPrinter.get(), TRUE);
    m_pPrinter->RestoreDC(saved);
    // A page that is gone leaves the last one shown.
    m_render.SetCurrentPage(std::clamp(page, 1, m_render.GetPageCount()));
    CRect area = PreviewArea();
    InvalidateRect(&area, TRUE);
    UpdatePageControls();
}

// Shows current/count, for example 2/5; Back is disabled on page 1 and Next on the last page.
void CAPhotoPrintDlog::UpdatePageControls()
{
    char label[32];
    std::snprintf(label, sizeof label, "%d/%d", m_render.GetCurrentPage(), m_render.GetPageCount());
    SetDlgItemText(IDC_PRINT_PAGE, label);
    if (CWnd* back = GetDlgItem(IDC_PRINT_BACK))
        back->EnableWindow(m_render.GetCurrentPage() > 1);
    if (CWnd* next = GetDlgItem(IDC_PRINT_NEXT))
        next->EnableWindow(m_render.GetCurrentPage() < m_render.GetPageCount());
}

void CAPhotoPrintDlog::OnBack()
{
    if (m_render.GetCurrentPage() <= 1)
        return;
    m_render.SetCurrentPage(m_render.GetCurrentPage() - 1);
    CRect area = PreviewArea();
    InvalidateRect(&area, TRUE);
    UpdatePageControls();
}

void CAPhotoPrintDlog::OnNext()
{
    if (m_render.GetCurrentPage() >= m_render.GetPageCount())
        return;
    m_render.SetCurrentPage(m_render.GetCurrentPage() + 1);
    CRect area = PreviewArea();
    InvalidateRect(&area, TRUE);
    UpdatePageControls();
}

// Empty text is left alone while the user types. strtol must consume the whole text: 3x stops at x
// and is checked as 0. Values are clamped to -1000..1000 before becoming int, so long input cannot
// overflow. DDV_MinMaxInt throws CUserException outside kMinColumns..kMaxDialogColumns; the edit
// then gets the old count back under m_bUpdating so the reset is not handled again.
void CAPhotoPrintDlog::OnColumnsChange()
{
    if (!m_bReady || m_bUpdating)
        return;
    const std::string text = GetDlgItemText(IDC_PRINT_COLUMNS);
    if (text.empty())
        return; // still being typed
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    const bool number = end && *end == '\0';
    CDataExchange dx(this, TRUE);
    try {
        dx.PrepareEditCtrl(IDC_PRINT_COLUMNS);
        DDV_MinMaxInt(&dx, number ? int(std::clamp<long>(value, -1000, 1000)) : 0,
                      CAPhotoPrintOptions::kMinColumns, CAPhotoPrintOptions::kMaxDialogColumns);
    } catch (const CUserException&) {
        // Refused: the options keep the value they had.
        m_bUpdating = TRUE;
        SetDlgItemText(IDC_PRINT_COLUMNS, std::to_string(m_options.nColumns));
        m_bUpdating = FALSE;
        return;
    }
    // Reached only with an accepted count; an unchanged one skips pagination.
    if (m_options.nColumns == value)
        return;
    m_options.nColumns = int32_t(value);
    Repaginate();
}

// The edit is limited to kMaxHeaderChars characters before reading; the text goes to m_strHeader,
// which the destructor saves, and to the options that print it.
void CAPhotoPrintDlog::OnHeaderChange()
{
    if (m_bUpdating)
        return;
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(IDC_PRINT_HEADER)))
        LimitEditTextChars(edit, CAPhotoPrintOptions::kMaxHeaderChars);
    m_strHeader = GetDlgItemText(IDC_PRINT_HEADER);
    m_options.strHeader = m_strHeader;
    Repaginate();
}

void CAPhotoPrintDlog::OnFooterChange()
{
    if (m_bUpdating)
        return;
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(IDC_PRINT_FOOTER)))
        LimitEditTextChars(edit, CAPhotoPrintOptions::kMaxHeaderChars);
    m_strFooter = GetDlgItemText(IDC_PRINT_FOOTER);
    m_options.strFooter = m_strFooter;
    Repaginate();
}

// With nID three past IDC_PRINT_DETAIL_SHOW, (nID - IDC_PRINT_DETAIL_SHOW) % 2 is 1, so first is
// two past it and show is FALSE.
void CAPhotoPrintDlog::OnRadio(UINT nID)
{
    // The pairs are Show then Hide: an even offset from the first is Show.
    const UINT first = nID - (nID - IDC_PRINT_DETAIL_SHOW) % 2;
    const BOOL show = nID == first;
    CheckRadioButton(int(first), int(first + 1), int(nID));
    switch (first) {
    case IDC_PRINT_DETAIL_SHOW: m_options.bImageDetail = show; break;
    case IDC_PRINT_NUMBER_SHOW: m_options.bPageNumber = show; break;
    case IDC_PRINT_MARQUEE_SHOW: m_options.bAreaMarquee = show; break;
    case IDC_PRINT_DATE_SHOW: m_options.bDate = show; break;
    default: return;
    }
    Repaginate();
}

// A selection change in the tree re-reads the print order and paginates again; the notification is
// answered with 0.
void CAPhotoPrintDlog::OnTreeSelect(NMHDR*, LRESULT* pResult)
{
    TakePrintOrder();
    Repaginate();
    if (pResult)
        *pResult = 0;
}

// Hover help is off while the modal font dialog is open; the options change only when a font is
// chosen.
void CAPhotoPrintDlog::OnFont()
{
    if (m_pHoverHelp)
        m_pHoverHelp->Disable();
    LOGFONT lf = m_options.commentFont;
    const BOOL chosen = ChooseFontDialog(this, lf);
    if (m_pHoverHelp)
        m_pHoverHelp->Enable();
    if (!chosen)
        return;
    m_options.commentFont = lf;
    Repaginate();
}

// The parent handles the printer-setup command; a new context is then made so page size and
// resolution follow the printer now chosen, keeping the current page when it still exists.
void CAPhotoPrintDlog::OnPrinterSetup()
{
    if (m_pHoverHelp)
        m_pHoverHelp->Disable();
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, ID_FILE_PRINT_SETUP);
    if (!MakePrinterContext(m_render.GetCurrentPage())) {
        EndDialog(IDCANCEL);
        return;
    }
    Repaginate();
    if (m_pHoverHelp)
        m_pHoverHelp->Enable();
}

void CAPhotoPrintDlog::OnPrint()
{
    // Cleared before the dialog closes with IDOK.
    m_options.nPrintWord = 0;
    EndDialog(IDOK);
}

void CAPhotoPrintDlog::OnQuit() { EndDialog(IDCANCEL); }

// Escape closes the dialog the same way Quit does.
void CAPhotoPrintDlog::OnCancel() { EndDialog(IDCANCEL); }

// The page is fitted, keeping its aspect, into the preview area less 8 pixels, then drawn as a
// sheet with a 3-pixel offset shadow and a 2-pixel frame.
void CAPhotoPrintDlog::OnPaint()
{
    CPaintDC dc(this);
    if (!m_pPrinter)
        return;
    const CRect area = PreviewArea();
    dc.FillSolidRect(&area, SchemeColorGreyBlue);
    const CSize page = m_render.GetPageSize();
    if (page.cx <= 0 || page.cy <= 0)
        return;
    CRect room = area;
    room.DeflateRect(8, 8);
    const CRect pageRect(0, 0, page.cx, page.cy);
    CRect frame;
    FitRectKeepAspect(&room, &pageRect, &frame, 1);
    // The sheet: its shadow, a frame in the window-frame colour, white inside.
    dc.FillSolidRect(frame.left + 3, frame.top + 3, frame.Width(), frame.Height(), GetSysColor(COLOR_BTNSHADOW));
    dc.FillSolidRect(&frame, GetSysColor(COLOR_WINDOWFRAME));
    CRect inside = frame;
    inside.DeflateRect(2, 2);
    dc.FillSolidRect(&inside, RGB(255, 255, 255));

    // The page in the printer's own units, mapped onto the sheet.
    QPainter* painter = dc.Painter();
    // The painter is scaled so printer units map onto the whole frame and clipped to the white
    // inside; a 4800 by 6600 page in a 240 by 330 frame scales by 0.05.
    if (!painter)
        return;
    painter->save();
    painter->setClipRect(QRect(inside.left, inside.top, inside.Width(), inside.Height()), Qt::IntersectClip);
    painter->translate(frame.left, frame.top);
    painter->scale(double(frame.Width()) / page.cx, double(frame.Height()) / page.cy);
    {
        CDC pageDc(painter);
        // The page context is marked as printing only while RenderPage runs and cleared before it
        // goes out of scope.
        pageDc.m_bPrinting = TRUE;
        m_render.RenderPage(&pageDc, pageRect, m_render.GetMarginX(), m_render.GetMarginY());
        pageDc.m_bPrinting = FALSE;
    }
    painter->restore();
}

BOOL CAPhotoPrintDlog::OnEraseBkgnd(CDC* pDC)
{
    // The dialog's own background and group panels, then the button band and the frames.
    CDialogEx::OnEraseBkgnd(pDC);
    // The band runs from ButtonBandTop to the client's bottom and is filled only once Quit has a
    // non-empty rectangle.
    if (!pDC)
        return FALSE;
    CRect client;
    GetClientRect(&client);
    if (!ItemRect(IDC_PRINT_QUIT).IsRectEmpty()) {
        const LONG band = ButtonBandTop();
        pDC->FillSolidRect(client.left, band, client.Width(), client.bottom - band, GetSchemeSysColor(15));
    }
    // kClientFrame one-pixel rectangles, each one pixel inside the last.
    for (int i = 0; i < kClientFrame; ++i) {
        pDC->Draw3dRect(&client, GetSchemeSysColor(15), GetSchemeSysColor(15));
        client.DeflateRect(1, 1);
    }
    // Rounded frames round the preview with the comment tree, and round the options.
    for (const CRect& r : {PreviewFrame(), OptionsFrame()})
        Draw3DRoundFrame(pDC, r, CLR_INVALID, CLR_INVALID, SchemeColorTeal, GetSchemeSysColor(15),
                         GetSchemeSysColor(4), SchemeColorIndigo);
    // TRUE tells the framework the background is already erased.
    return TRUE;
}

// Options move only sideways, the Setup, Print and Quit buttons both ways, the page controls only
// down. dx - dx/2 goes to the preview: with dx 161 the preview gains 81 and the tree 80; with dx
// -5, dx/2 truncates to -2, so the preview loses 3 and the tree 2.
void CAPhotoPrintDlog::OnSize(UINT nType, int cx, int cy)
{
    CDialogEx::OnSize(nType, cx, cy);
    if (!m_bReady || cx <= 0 || cy <= 0)
        return;
    const int dx = cx - m_lastClient.cx, dy = cy - m_lastClient.cy;
    m_lastClient = CSize(cx, cy);
    if (dx == 0 && dy == 0)
        return;
    OffsetDlgItems(this, m_optionIds, dx, 0);
    OffsetDlgItems(this, m_buttonIds, dx, dy);
    OffsetDlgItems(this, m_pageIds, 0, dy);
    // The preview and the comment tree beside it share what the width gains.
    const int treeGain = dx / 2;
    CRect preview = ItemRect(IDC_PRINT_PREVIEW);
    preview.right += dx - treeGain;
    preview.bottom += dy;
    if (CWnd* w = GetDlgItem(IDC_PRINT_PREVIEW))
        w->MoveWindow(preview, FALSE);
    CRect place = ItemRect(IDC_PRINT_TREE_PLACE);
    place.left += dx - treeGain;
    place.right += dx;
    place.bottom += dy;
    if (CWnd* w = GetDlgItem(IDC_PRINT_TREE_PLACE))
        w->MoveWindow(place, FALSE);
    // The tree window follows the moved place static, which only holds its rectangle.
    if (m_pTree)
        m_pTree->MoveWindow(place, TRUE);
    Invalidate(TRUE);
}

void CAPhotoPrintDlog::OnGetMinMaxInfo(MINMAXINFO* p)
{
    CDialogEx::OnGetMinMaxInfo(p);
    // m_minTrack stays zero until OnInitDialog sets it, so earlier queries keep the framework's
    // own limits.
    if (p && m_minTrack.cx > 0) {
        p->ptMinTrackSize.x = std::max<LONG>(p->ptMinTrackSize.x, m_minTrack.cx);
        p->ptMinTrackSize.y = std::max<LONG>(p->ptMinTrackSize.y, m_minTrack.cy);
    }
}

/*
 * Shows the comments of a CAPhotoTreeModel as a scrolled column of cards, each with a check box
 * and tree lines, and lets the user edit one comment in place. The model does layout, hit testing,
 * dragging and search, and calls back through the listener methods and through MeasureCard.
 * MeasureCard measures on a private 1×1 memory context, so it works before the window exists.
 * Mouse, wheel and drag handlers pass events to the model. ScrolledBy applies the scroll delta the
 * model returns to the open editors and the Qt scroll bar. The label editor and the search box are
 * never destroyed directly: Retire hides them and frees them on the next event-loop turn.
 */
#include "message/aphoto_tree.h"

#include "platform/framework/paint_dc.h"
#include "platform/framework/win_app.h"
#include "platform/gdi/logfont.h"
#include "ui/edit_util.h"
#include "util/draw_guards.h"

#include <QApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>

IMPLEMENT_DYNAMIC(CAPhotoTree, CWnd)

BEGIN_MESSAGE_MAP(CAPhotoTree, CWnd)
END_MESSAGE_MAP()

namespace {

// Edit-style bits used to build the two editor styles. The search box adds ES_NOHIDESEL so that
// its match stays highlighted while another window has the focus.
enum : DWORD { ES_AUTOVSCROLL = 0x0040, ES_NOHIDESEL = 0x0100, ES_OEMCONVERT = 0x0400, ES_WANTRETURN = 0x1000 };
constexpr DWORD kLabelEditStyle = WS_CHILD | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_OEMCONVERT | ES_WANTRETURN;
constexpr DWORD kFoundBoxStyle = kLabelEditStyle | ES_NOHIDESEL;
// Pixels by which each editor extends past the card's text area on every side; OnLabelEditUpdate
// takes it off twice when measuring.
constexpr int kEditMargin = 2;

// The edit controls show line breaks as "\n"; comments keep "\r\n".
std::string ToEditText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Drops only a '\r' that is directly followed by '\n', so "a\r\nb" becomes "a\nb" while a lone
    // '\r' stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

std::string FromEditText(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    // Each '\n' becomes "\r\n", so "a\nb" becomes "a\r\nb".
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

// A 32-bit 1×1 bitmap is selected into the measuring context so that text can be laid out there
// without any visible window.
CAPhotoTree::CAPhotoTree()
{
    m_model.SetListener(this);
    m_model.SetMeasure([this](const CAnoRecord& record, const CRect& bound) { return MeasureCard(record, bound); });
    m_measureDC.CreateCompatibleDC(nullptr);
    m_measureBitmap.CreateBitmap(1, 1, 1, 32, nullptr);
    m_measureDC.SelectObject(&m_measureBitmap);
}

CAPhotoTree::~CAPhotoTree()
{
    // Detached before anything else, so that the model cannot call back into a tree that is being
    // destroyed.
    m_model.SetListener(nullptr);
    m_pLabelEdit.reset();
    m_pFoundBox.reset();
    m_retired.clear();
}

BOOL CAPhotoTree::Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID)
{
    // WS_BORDER becomes a client edge, which DrawTree tests to draw its 3D frame.
    const DWORD exStyle = (style & WS_BORDER) ? DWORD(WS_EX_CLIENTEDGE) : DWORD(0);
    if (!CreateEx(exStyle, "CAPhotoTree", "", style | WS_CLIPCHILDREN, rect, pParent, nID))
        return FALSE;
    // The bar is a child of the window and stays hidden until UpdateScrollBars finds that the
    // model needs it.
    m_pVBar = new QScrollBar(Qt::Vertical, m_hWnd);
    m_pVBar->hide();
    QObject::connect(m_pVBar, &QScrollBar::valueChanged, m_pVBar, [this](int value) {
        // Changes made by this class set m_bSettingBar, so that only user scrolling moves the
        // model.
        if (m_bSettingBar)
            return;
        ScrolledBy(m_model.ScrollTo(value));
    });
    Relayout();
    return TRUE;
}

void CAPhotoTree::SetShowCaption(BOOL bShow)
{
    // A caption changes card heights, so every card is laid out again.
    m_model.SetShowCaption(bShow);
    Relayout();
    Invalidate();
}

BOOL CAPhotoTree::HasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return FALSE;
    // Counts the label editor as the tree. This keeps the current row in the focused highlight
    // while its comment is being edited.
    return focus == m_hWnd || (IsEditing() && focus == m_pLabelEdit->m_hWnd);
}

BOOL CAPhotoTree::LoadRecords(const CAPhotoContent& content)
{
    // The editors refer to items by number, so they are closed before the records change. A
    // pending edit is saved into the old record.
    EndCommentEdit();
    CloseFoundTextBox();
    return m_model.LoadRecords(content);
}

int CAPhotoTree::InsertNode(const CAnoRecord& record, int parent) { return m_model.InsertNode(record, parent); }

// ---- listener

void CAPhotoTree::TreeNotify(int code)
{
    CWnd* parent = GetParent();
    if (!parent || !m_hWnd)
        return;
    // The header lives on the stack; this is enough because SendMessage returns only after the
    // parent has handled it.
    NMHDR hdr;
    hdr.hwndFrom = m_hWnd;
    hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    hdr.code = code;
    parent->SendMessage(WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr));
}

// Invalidates and erases only the item's band; an empty band, such as that of item 0, does
// nothing.
void CAPhotoTree::TreeRedraw(int item, bool)
{
    if (!m_hWnd)
        return;
    const CRect band = m_model.GetBand(item);
    if (!band.IsRectEmpty())
        InvalidateRect(&band, TRUE);
}

void CAPhotoTree::TreeRedrawBox(int item)
{
    if (!m_hWnd)
        return;
    // Grown by one pixel on every side and invalidated without erasing, since DrawBox repaints the
    // whole box.
    CRect box = m_model.GetBoxRect(item);
    box.InflateRect(1, 1);
    if (!box.IsRectEmpty())
        InvalidateRect(&box, FALSE);
}

void CAPhotoTree::TreeLayoutChanged()
{
    if (!m_hWnd)
        return;
    // A layout change can add or remove the bar, so the bars are brought up to date before the
    // repaint.
    UpdateScrollBars();
    Invalidate();
}

// ---- layout

CRect CAPhotoTree::MeasureCard(const CAnoRecord& record, const CRect& bound, CRect* textArea)
{
    // The record lays its card out with its own font; the measuring context
    // only lends it a device.
    return const_cast<CAnoRecord&>(record).LayoutCard(m_measureDC, bound, kMeasureFormat | DT_CALCRECT, 96,
                                                      m_model.GetShowCaption(), textArea);
}

CRect CAPhotoTree::TextArea(int item)
{
    // Used to place the editors. The right edge is held inside the item so that an editor never
    // runs under the scroll bar.
    CRect area;
    const CRect rect = m_model.GetItemRect(item);
    MeasureCard(m_model.GetRecord(item), rect, &area);
    area.right = std::min(area.right, rect.right);
    return area;
}

void CAPhotoTree::Relayout()
{
    if (!m_hWnd)
        return;
    // Stops UpdateScrollBars from starting another relayout while this one is running.
    m_bInRelayout = TRUE;
    CRect client;
    GetClientRect(&client);
    m_model.SetClientRect(client);
    m_model.Layout();
    if (m_model.IsScrollBarShown() && m_pVBar) {
        // Room for the bar; a narrower column may need it all the more.
        client.right = std::max<LONG>(client.left, client.right - m_pVBar->sizeHint().width());
        m_model.SetClientRect(client);
        m_model.Layout();
    }
    UpdateScrollBars();
    m_bInRelayout = FALSE;
}

void CAPhotoTree::UpdateScrollBars()
{
    if (!m_pVBar || !m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    if (IsEditing()) {
        CRect r;
        m_pLabelEdit->GetWindowRect(&r);
        ScreenToClient(&r);
        // The editor's client rectangle is shifted to content coordinates, so an editor at client
        // y 50 with scroll position 120 lies at 170. This lets the scroll range cover an editor
        // that has grown past its card.
        r.OffsetRect(0, m_model.GetScrollPos());
        m_model.SetEditRect(r);
    } else {
        m_model.SetEditRect(CRect());
    }
    m_model.UpdateScrollRange();
    // If the bar's visibility no longer matches the width the model was laid out with, the column
    // must be laid out again; Relayout then returns here with m_bInRelayout set.
    if (!m_bInRelayout && m_model.IsScrollBarShown() == (m_model.GetClientRect().right == client.right)) {
        // The bar comes or goes: the column changes width and is laid out again.
        Relayout();
        return;
    }
    m_bSettingBar = TRUE;
    const int page = m_model.GetClientRect().Height();
    // Example: content 900 high in a 300-high client scrolls from 0 to 600.
    m_pVBar->setRange(0, std::max(0, m_model.GetScrollMax() - page));
    m_pVBar->setPageStep(page);
    m_pVBar->setSingleStep(CAPhotoTreeModel::kLineStep);
    m_pVBar->setValue(m_model.GetScrollPos());
    const int width = m_pVBar->sizeHint().width();
    m_pVBar->setGeometry(client.right - width, client.top, width, client.Height());
    m_pVBar->setVisible(m_model.IsScrollBarShown());
    m_bSettingBar = FALSE;
}

void CAPhotoTree::ScrolledBy(int delta)
{
    if (delta == 0 || !m_hWnd)
        return;
    // Open editors are children at fixed client positions, so they are moved up by the delta; for
    // example, 40 moves them 40 pixels up.
    for (CEdit* edit : {m_pLabelEdit.get(), m_pFoundBox.get()}) {
        if (edit && edit->m_hWnd) {
            CRect r;
            edit->GetWindowRect(&r);
            ScreenToClient(&r);
            r.OffsetRect(0, -delta);
            edit->MoveWindow(r, TRUE);
        }
    }
    m_bSettingBar = TRUE;
    if (m_pVBar)
        m_pVBar->setValue(m_model.GetScrollPos());
    m_bSettingBar = FALSE;
    Invalidate();
}

// ---- painting

BOOL CAPhotoTree::OnEraseBkgnd(CDC*) { return TRUE; }

void CAPhotoTree::OnPaint()
{
    CPaintDC dc(this);
    DrawTree(dc);
}

void CAPhotoTree::DrawTree(CDC& dc)
{
    CRect client;
    GetClientRect(&client);
    // The whole client is filled first, so DrawNode is called without erasing.
    dc.FillSolidRect(&client, kBackColor);
    // Items are numbered from 1; item 0 is never a node.
    for (int item = 1; item <= m_model.GetCount(); ++item)
        DrawNode(dc, item, false);
    if (GetExStyle() & WS_EX_CLIENTEDGE)
        dc.Draw3dRect(&client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
}

void CAPhotoTree::DrawNode(CDC& dc, int item, bool erase)
{
    const CRect& client = m_model.GetClientRect();
    const CRect rect = m_model.GetItemRect(item);
    const CRect band = m_model.GetBand(item);
    // Rows outside the client, or with no rectangle, are not drawn.
    if (item == 0 || rect.IsRectEmpty() || rect.bottom < client.top || rect.top > client.bottom)
        return;
    CRect visible;
    if (!visible.IntersectRect(band, client))
        return;

    CAnoRecord& record = const_cast<CAnoRecord&>(m_model.GetRecord(item));
    const COLORREF recordColor = record.m_color;
    COLORREF textColor = recordColor;
    COLORREF backColor = kBackColor;
    const bool current = m_model.GetCurrent() == item;
    // Row colours in order of precedence: current with focus, current without focus, drop target
    // during a drag, hot (blue text), then plain.
    if (current && HasFocus()) {
        dc.FillSolidRect(&band, GetSysColor(COLOR_HIGHLIGHT));
        textColor = GetSysColor(COLOR_HIGHLIGHTTEXT);
        backColor = GetSysColor(COLOR_HIGHLIGHT);
    } else if (current) {
        dc.FillSolidRect(&band, GetSysColor(COLOR_INACTIVEBORDER));
        backColor = GetSysColor(COLOR_INACTIVEBORDER);
    } else if (m_model.IsDragging() && m_model.GetDropTarget() == item) {
        dc.FillSolidRect(&band, kBackColor);
        // The bar shows where the thread will go: below a target under it,
        // above one over it.
        const int currentItem = m_model.GetCurrent();
        // Example: dragging item 3 onto item 5 puts the 3-pixel bar at the bottom of row 5;
        // dragging it onto item 2 puts the bar at the top of row 2. The bar starts 30 pixels in.
        const int y = currentItem && currentItem < item ? band.bottom - 3 : band.top;
        dc.FillSolidRect(band.left + 30, y, band.right - band.left - 30, 3, RGB(0, 0, 0));
    } else if (m_model.GetHotItem() == item) {
        if (erase)
            dc.FillSolidRect(&band, kBackColor);
        textColor = RGB(0, 0, 255);
    } else if (erase) {
        dc.FillSolidRect(&band, kBackColor);
    }
    dc.SetBkColor(backColor);

    // The record draws in its own colour: lend it the one this row shows.
    record.m_color = textColor;
    CRect card = rect;
    record.LayoutCard(dc, card, kCardFormat, 96, m_model.GetShowCaption());
    record.m_color = recordColor;

    // A white frame one pixel outside the label editor marks the row being edited.
    if (current && IsEditing() && m_nEditItem == item) {
        CRect frame;
        m_pLabelEdit->GetWindowRect(&frame);
        ScreenToClient(&frame);
        frame.InflateRect(1, 1);
        dc.Draw3dRect(&frame, RGB(255, 255, 255), RGB(255, 255, 255));
    }
    DrawBox(dc, item);
    DrawLines(dc, item, band);
}

void CAPhotoTree::DrawBox(CDC& dc, int item)
{
    const CRect box = m_model.GetBoxRect(item);
    if (box.IsRectEmpty())
        return;
    // A row without a box has its box area filled with the row's background, which clears a box
    // drawn there earlier.
    if (m_model.GetSelectState(item) == CAPhotoTreeModel::stateNoBox) {
        dc.FillSolidRect(&box, dc.GetBkColor());
        return;
    }
    // Saved because the fills below set the background colour, and DrawNode's text relies on it.
    const COLORREF bk = dc.GetBkColor();
    dc.Draw3dRect(&box, RGB(0, 0, 0), RGB(0, 0, 0));
    CRect inner = box;
    inner.DeflateRect(1, 1);
    dc.Draw3dRect(&inner, RGB(0, 0, 0), RGB(0, 0, 0));
    inner.DeflateRect(1, 1);
    dc.FillSolidRect(&inner, RGB(255, 255, 255));
    dc.SetBkColor(bk);
    if (m_model.GetSelectState(item) == CAPhotoTreeModel::stateOn) {
        CPen pen(PS_SOLID, 2, RGB(0, 0, 0));
        CPenSelection select(&dc, &pen);
        // The check runs from the left middle down to a third of the width and then up to the top
        // right. Example: a box from 10 to 22 gives middle 16 and a turn at left+4.
        const int middle = (box.top + box.bottom) / 2;
        dc.MoveTo(box.left, middle);
        dc.LineTo(box.left + box.Width() / 3, box.bottom - 2);
        dc.LineTo(box.right, box.top + 2);
    }
}

void CAPhotoTree::DrawLines(CDC& dc, int item, const CRect& band)
{
    const int depth = m_model.GetDepth(item);
    for (int level = 1; level <= depth; ++level) {
        // The ancestor at this level: its next sibling decides whether the
        // line goes on below the row.
        int ancestor = item;
        while (m_model.GetDepth(ancestor) > level)
            ancestor = m_model.GetParentItem(ancestor);
        const bool hasNext = m_model.GetNextItem(ancestor, 1) != 0;
        // Each level has a 20-pixel column; for level 2 it spans left+46 to left+66, 45 to 67 once
        // inflated, with its centre at x=56.
        CRect column(band.left + 20 * level + 6, band.top, band.left + 20 * level + 26, band.bottom);
        column.InflateRect(1, 1);
        const int cx = (column.left + column.right) / 2;
        const int cy = (column.top + column.bottom) / 2;
        // Upper half: drawn for an ancestor that has a later sibling, and always at the row's own
        // level.
        if (hasNext || level == depth) {
            dc.MoveTo(cx, column.top);
            dc.LineTo(cx, cy);
        }
        if (hasNext) {
            dc.MoveTo(cx, cy);
            dc.LineTo(cx, column.bottom);
        }
        // At the row's own level a horizontal stub joins the centre line to the card.
        if (level == depth) {
            dc.MoveTo(cx, cy);
            dc.LineTo(column.right, cy);
        }
    }
}

// ---- mouse

void CAPhotoTree::OnLButtonDown(UINT, CPoint point)
{
    // The focus is taken first, so that the current row is drawn in the focused colours. Capture
    // keeps the mouse-up coming even when it is released outside the tree.
    SetFocus();
    m_model.LButtonDown(point);
    if (m_model.IsDragging())
        SetCapture();
}

void CAPhotoTree::OnLButtonUp(UINT, CPoint)
{
    // Only a drag started in LButtonDown has work to do here.
    if (!m_model.IsDragging())
        return;
    if (GetCapture() == this)
        ReleaseCapture();
    m_model.Drop();
    Invalidate();
}

// A drag whose mouse was taken away moves nothing.
void CAPhotoTree::OnCaptureChanged(CWnd*)
{
    if (!m_model.IsDragging())
        return;
    m_model.CancelDrag();
    Invalidate();
}

void CAPhotoTree::OnLButtonDblClk(UINT, CPoint point) { m_model.LButtonDblClk(point); }

void CAPhotoTree::OnRButtonDown(UINT, CPoint point)
{
    // Right-clicking an item ends any edit, makes sure the item is checked, and opens the editor
    // on the model's first selected item.
    const int hit = m_model.HitTest(point);
    if (!hit)
        return;
    EndCommentEdit();
    if (m_model.GetSelectState(hit) != CAPhotoTreeModel::stateOn)
        m_model.ToggleSelect(hit);
    StartCommentEdit();
    TreeNotify(CAPhotoTreeModel::kNotifyRClick);
}

void CAPhotoTree::OnMouseMove(UINT, CPoint point)
{
    if (m_model.IsDragging()) {
        // During a drag the model can scroll near the edges, and the delta it returns is applied
        // here.
        ScrolledBy(m_model.DragStep(point));
        return;
    }
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) {
        LeaveHover();
        return;
    }
    // Hover follows the mouse only while there is no current item and no checked item.
    if (m_model.GetCurrent() || m_model.GetSelectedCount())
        return;
    UINT flags = 0;
    const int hit = m_model.HitTest(point, &flags);
    // An item becomes hot only while hover tracking is on and the point lies on the item itself.
    // The command is sent on every move.
    m_model.SetHot(m_bHoverTracking && (flags & CAPhotoTreeModel::kHitOnItem) ? hit : 0, true);
    SendCommandToTarget(ID_MOUSEONCOMMENT);
}

void CAPhotoTree::OnMouseLeave() { LeaveHover(); }

void CAPhotoTree::LeaveHover()
{
    // The leave command goes out once, because the hot item is cleared here.
    if (m_model.GetCurrent() == 0 && m_model.GetHotItem()) {
        m_model.SetHot(0, true);
        SendCommandToTarget(ID_MOUSELEAVECOMMENT);
    }
}

BOOL CAPhotoTree::OnMouseWheel(UINT, short zDelta, CPoint)
{
    ScrolledBy(m_model.Wheel(zDelta));
    return TRUE;
}

// ---- focus and window state

void CAPhotoTree::OnSetFocus(CWnd*) { TreeRedraw(m_model.GetCurrent(), true); }

void CAPhotoTree::OnKillFocus(CWnd*)
{
    // The current row is redrawn so that it changes to the unfocused colours, and the parent is
    // told that the tree lost the focus.
    TreeRedraw(m_model.GetCurrent(), true);
    TreeNotify(CAPhotoTreeModel::kNotifyKillFocus);
}

void CAPhotoTree::OnSize(UINT, int, int)
{
    // An open editor sits at the old layout's position, so it is closed before the column is laid
    // out again.
    EndCommentEdit();
    Relayout();
}

void CAPhotoTree::OnShowWindow(BOOL bShow, UINT)
{
    if (bShow)
        Relayout();
}

void CAPhotoTree::OnSettingChange(UINT, const char*)
{
    Relayout();
    Invalidate();
}

void CAPhotoTree::SendCommandToParent(UINT id)
{
    // The parent receives this window as lParam; while a change is reported, it can read
    // m_nEditItem.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), LPARAM(m_hWnd));
}

void CAPhotoTree::SendCommandToTarget(UINT id)
{
    // Falls back on the main window when no command target is set; lParam is 0.
    CWnd* target = m_pCommandTarget ? m_pCommandTarget : AfxGetMainWnd();
    if (target && target->m_hWnd)
        target->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

BOOL CAPhotoTree::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(DWORD(wParam));
    const UINT code = HIWORD(DWORD(wParam));
    // Matched by both id and window handle. Every notification from the label editor stops here,
    // including the ones that are ignored.
    if (id == IDC_TREEEDIT && m_pLabelEdit && m_pLabelEdit->m_hWnd == reinterpret_cast<HWND>(lParam)) {
        if (code == EN_CHANGE || code == EN_UPDATE)
            OnLabelEditUpdate();
        else if (code == EN_KILLFOCUS)
            OnLabelEditKillFocus();
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

// ---- in-place editing

std::unique_ptr<CEdit> CAPhotoTree::OpenEdit(UINT id, DWORD style, int item, const std::string& text)
{
    // The editor covers the card's text, plus kEditMargin on each side, in the comment's font and
    // colour. m_editFont keeps that font for OnLabelEditUpdate's measuring. An editor that cannot
    // be created gives null.
    CRect area = TextArea(item);
    area.InflateRect(kEditMargin, kEditMargin);
    auto edit = std::make_unique<CEdit>();
    if (!edit->Create(style, area, this, id))
        return nullptr;
    LOGFONT lf = m_model.GetRecord(item).m_logFont;
    m_editFont.DeleteObject();
    m_editFont.CreateFontIndirect(&lf);
    edit->SetFont(QFontFromLogFont(lf), FALSE);
    // The text shows in the comment's own colour.
    QPalette palette = edit->m_hWnd->palette();
    palette.setColor(QPalette::Text, ToQColor(m_model.GetRecord(item).m_color));
    edit->m_hWnd->setPalette(palette);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit->m_hWnd))
        plain->setFrameShape(QFrame::Box);
    edit->SetWindowText(ToEditText(text));
    return edit;
}

BOOL CAPhotoTree::StartCommentEdit()
{
    // A read-only tree never opens an editor.
    if (m_bReadOnly)
        return FALSE;
    if (GetCapture() == this)
        ReleaseCapture();
    EndCommentEdit();
    const int item = m_model.GetFirstSelected();
    if (!item)
        return FALSE;
    // The parent hears this before the kind is checked, so it is also sent for a comment whose
    // kind cannot be edited.
    SendCommandToParent(ID_STARTCOMMENTEDIT);
    const int kind = m_model.GetKind(item);
    if (kind != CAnoRecord::text && kind != CAnoRecord::sound && kind != CAnoRecord::image)
        return FALSE;
    std::unique_ptr<CEdit> edit = OpenEdit(IDC_TREEEDIT, kLabelEditStyle, item, m_model.GetRecord(item).m_strContent);
    if (!edit)
        return FALSE;
    m_nEditItem = item;
    m_pLabelEdit = std::move(edit);
    const std::string shown = m_pLabelEdit->GetWindowText();
    // Everything is selected so that typing replaces the whole comment.
    EditSetSelBytes(m_pLabelEdit.get(), 0, int(shown.size()));
    TreeRedraw(item, true);
    m_pLabelEdit->ShowWindow(SW_SHOW);
    m_pLabelEdit->UpdateWindow();
    m_pLabelEdit->SetFocus();
    // An open editor widens the scroll range, so the bars are brought up to date.
    UpdateScrollBars();
    return TRUE;
}

void CAPhotoTree::OnLabelEditUpdate()
{
    if (!IsEditing() || m_bUpdateGuard)
        return;
    // Moving the editor and limiting its text can fire more change notifications. While the guard
    // is set they return early, and EndCommentEdit does not run either.
    m_bUpdateGuard = TRUE;
    std::string text = m_pLabelEdit->GetWindowText();
    if (!text.empty()) {
        CRect r;
        m_pLabelEdit->GetWindowRect(&r);
        ScreenToClient(&r);
        std::string measured = text;
        // A trailing line break gets a space so that its empty last line counts in the measured
        // height.
        if (measured.back() == '\n')
            measured += ' ';
        CFontSelection select(&m_measureDC, &m_editFont);
        CRect calc(0, 0, std::max<LONG>(1, r.Width() - 2 * kEditMargin), 0);
        m_measureDC.DrawText(measured, &calc, kMeasureFormat | DT_CALCRECT);
        // Example: an editor 40 high has 36 pixels of room; a text measured at 52 moves the bottom
        // to top+56.
        if (calc.Height() > r.Height() - 2 * kEditMargin) {
            // The editor grows with its text and never shrinks.
            r.bottom = r.top + calc.Height() + 2 * kEditMargin;
            m_pLabelEdit->MoveWindow(r, TRUE);
            UpdateScrollBars();
        }
    }
    LimitEditTextChars(m_pLabelEdit.get(), kMaxEditChars);
    m_bUpdateGuard = FALSE;
}

void CAPhotoTree::OnLabelEditKillFocus()
{
    QWidget* taking = QApplication::focusWidget();
    // Focus moving to m_pEditExempt keeps the editor open.
    if (m_pEditExempt && m_pEditExempt->m_hWnd && taking == m_pEditExempt->m_hWnd)
        return;
    EndCommentEdit();
}

void CAPhotoTree::EndCommentEdit()
{
    if (m_bUpdateGuard)
        return;
    CloseFoundTextBox();
    m_editFont.DeleteObject();
    // With no editor open, this only clears the state.
    if (!m_pLabelEdit || !m_nEditItem) {
        m_pLabelEdit.reset();
        m_nEditItem = 0;
        return;
    }
    // Taken out first: destroying the editor moves the focus, which comes
    // back here.
    std::unique_ptr<CEdit> edit = std::move(m_pLabelEdit);
    const int item = m_nEditItem;
    m_nEditItem = 0;
    const std::string text = FromEditText(edit->GetWindowText());
    // Counted as a change only when both comparisons differ: the text with "\r\n" breaks against
    // the comment, and the shown text against the comment converted for display.
    if (text != m_model.GetRecord(item).m_strContent &&
        edit->GetWindowText() != ToEditText(m_model.GetRecord(item).m_strContent)) {
        // The parent is told before the record is replaced, and meanwhile m_nEditItem names the
        // item.
        m_nEditItem = item; // the parent stamps the comment being edited
        SendCommandToParent(ID_COMMENTCHANGED);
        m_nEditItem = 0;
        CAnoRecord record = m_model.GetRecord(item);
        record.SetContentString(text);
        m_model.SetNodeRecord(item, record, true);
    }
    Retire(std::move(edit));
    Invalidate();
    SendCommandToParent(ID_ENDCOMMENTEDIT);
    UpdateScrollBars();
}

// ---- search

void CAPhotoTree::OpenFoundTextBox(int index, int start, int end)
{
    // Search indices start at 0 and items at 1. The same box is reused while the match stays on
    // its item.
    const int item = index + 1;
    if (m_nFoundItem != item || !m_pFoundBox) {
        CloseFoundTextBox();
        m_nFoundItem = item;
        m_pFoundBox = OpenEdit(IDC_FOUNDTEXT, kFoundBoxStyle, item, m_model.GetDisplayText(item));
        if (!m_pFoundBox) {
            m_nFoundItem = 0;
            return;
        }
        m_pFoundBox->SetReadOnly(TRUE);
        m_pFoundBox->ShowWindow(SW_SHOW);
    }
    // Offsets are into the display text; the box shows it with "\n" breaks.
    const std::string shown = m_model.GetDisplayText(item);
    // Takes off one for each "\r\n" before the offset. Example: in "ab\r\ncd", offset 5 ('d')
    // becomes 4, the place of 'd' in "ab\ncd".
    auto toShown = [&shown](int offset) {
        int crs = 0;
        for (int i = 0; i < offset && i < int(shown.size()); ++i)
            if (shown[i] == '\r' && i + 1 < int(shown.size()) && shown[i + 1] == '\n')
                ++crs;
        return offset - crs;
    };
    EditSetSelBytes(m_pFoundBox.get(), toShown(start), toShown(end));
}

void CAPhotoTree::CloseFoundTextBox()
{
    m_nFoundItem = 0;
    if (m_pFoundBox)
        Retire(std::move(m_pFoundBox));
}

void CAPhotoTree::Retire(std::unique_ptr<CEdit> edit)
{
    // An editor often ends inside its own focus change: it is hidden now and
    // goes once that event is over.
    edit->ShowWindow(SW_HIDE);
    m_retired.push_back(std::move(edit));
    // The timer is started only for the first editor retired; it frees every editor retired before
    // it fires.
    if (m_retired.size() == 1 && m_hWnd)
        QTimer::singleShot(0, m_hWnd, [this] { m_retired.clear(); });
}

int CAPhotoTree::FindNext(const std::string& text, BOOL down, BOOL caseSensitive, BOOL)
{
    if (!m_model.HasNodes())
        return -1;
    int boxIndex = -1, selStart = -1, selEnd = -1;
    // The search goes on from the current match in the box, so the box's selection is mapped back
    // to display-text offsets.
    if (m_pFoundBox && m_nFoundItem) {
        boxIndex = m_nFoundItem - 1;
        int s = 0, e = 0;
        EditGetSelBytes(m_pFoundBox.get(), s, e);
        // Back to offsets of the display text, "\r\n" breaks counted whole.
        const std::string shown = m_model.GetDisplayText(m_nFoundItem);
        // Counts shown characters and steps over each '\r' of a "\r\n". Example: in "ab\r\ncd",
        // box offset 4 ('d') maps to 5.
        auto toText = [&shown](int offset) {
            int pos = 0;
            for (int seen = 0; pos < int(shown.size()) && seen < offset; ++pos)
                if (!(shown[pos] == '\r' && pos + 1 < int(shown.size()) && shown[pos + 1] == '\n'))
                    ++seen;
            return pos;
        };
        selStart = toText(s);
        selEnd = toText(e);
    }
    CAPhotoTreeModel::Match match = m_model.FindNext(text, down, caseSensitive, boxIndex, selStart, selEnd);
    if (match.index < 0) {
        CloseFoundTextBox();
        return -1;
    }
    // A match on another item closes the box, so that OpenFoundTextBox builds a new one with that
    // item's text.
    if (match.index != boxIndex)
        CloseFoundTextBox();
    OpenFoundTextBox(match.index, match.start, match.end);
    return match.index;
}

// The model scrolls the item into view, and the delta it returns moves the editors and the bar.
void CAPhotoTree::EnsureVisible(int index) { ScrolledBy(m_model.EnsureVisible(index)); }

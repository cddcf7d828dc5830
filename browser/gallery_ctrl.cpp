/*
 * Puts a Qt scroll area behind a window-style gallery control and lets a separate layout model
 * decide what happens. View receives the viewport's paint, mouse, wheel, key, focus and resize
 * events and passes them to CGalleryCtrl, which turns them into calls on m_model. ModelHost
 * carries the model's requests back to the widget: repaints, grid scrolling, the label editor,
 * mouse capture and WM_NOTIFY records for the owner. Painting runs Paint over the visible cells
 * and PaintCell for each, with the caller's callbacks drawing thumbnails, captions and overlays.
 * The scroll bar only mirrors the model, and m_bSyncingBar stops its own updates from being read
 * back as user scrolls.
 */
#include "browser/gallery_ctrl.h"

#include "ui/text_draw.h"
#include "imaging/dib_bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/logfont.h"
#include "platform/framework/wnd_bridge.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QContextMenuEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// The message map below sends the label editor's loss of focus to OnEditKillFocus, which is where
// a typed label is committed.
IMPLEMENT_DYNCREATE(CGalleryCtrl, CWnd)

BEGIN_MESSAGE_MAP(CGalleryCtrl, CWnd)
ON_CONTROL(EN_KILLFOCUS, CGalleryCtrl::IDC_GALLERY_EDIT, &CGalleryCtrl::OnEditKillFocus)
END_MESSAGE_MAP()

namespace {

// Shift and Ctrl as mouse messages carry them (the model's kKeyShift, kKeyControl).
UINT KeysOf(Qt::KeyboardModifiers mods) { return fwdetail::MouseFlags({}, mods) & (MK_SHIFT | MK_CONTROL); }

// The virtual key of a Qt key the gallery acts on; 0 for others.
UINT VirtualKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    default: break;
    }
    // Qt's codes for letters and digits are their upper-case ASCII values, so Qt::Key_A (0x41)
    // passes through as the virtual key for A.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return UINT(key); // the same codes as the virtual keys
    return 0;
}

// QRect takes a width and height rather than right and bottom, so CRect(0, 0, 10, 10) becomes a 10
// by 10 QRect at the origin.
QRect QtRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The grey dotted frame of the rubber band and of a cell being resized.
void DrawDottedFrame(QPainter& painter, const CRect& r)
{
    // Skipped only when both sides are empty; a rectangle with zero width but some height still
    // draws as a line.
    if (r.Width() <= 0 && r.Height() <= 0)
        return;
    painter.save();
    // The white pen is XORed with what lies beneath, so the dots invert the pixels and stay
    // visible on any face colour.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(Qt::white);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen, drawRect covers one pixel more than its width and height, so one is
    // taken off each; the clamp keeps a zero side from going negative.
    painter.drawRect(r.left, r.top, std::max<int>(r.Width() - 1, 0), std::max<int>(r.Height() - 1, 0));
    painter.restore();
}

} // namespace

// ---------------------------------------------------------------------------
// The widget: a scroll area whose viewport shows the cells.

class CGalleryCtrl::View : public QAbstractScrollArea {
public:
    // Every paint fills its whole update rectangle, so the viewport is marked opaque. Mouse
    // tracking delivers moves with no button held, which the resize cursor needs. Both bars start
    // hidden until ApplyScrollState turns the vertical one on.
    View(CGalleryCtrl* ctrl, QWidget* parent) : QAbstractScrollArea(parent), m_ctrl(ctrl)
    {
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        viewport()->setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

protected:
    bool viewportEvent(QEvent* e) override
    {
        // After Detach the control is gone, so every event falls back to Qt's default handling.
        if (!m_ctrl)
            return QAbstractScrollArea::viewportEvent(e);
        switch (e->type()) {
        case QEvent::Paint: {
            QPainter painter(viewport());
            m_ctrl->Paint(painter, static_cast<QPaintEvent*>(e)->rect());
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        // Mouse reads the event type itself and dispatches on it.
        case QEvent::MouseMove: m_ctrl->Mouse(e); return true;
        case QEvent::ContextMenu: contextMenuEvent(static_cast<QContextMenuEvent*>(e)); return true;
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(e);
            // Only the vertical wheel delta is used, and it goes to the model as Qt reports it.
            m_ctrl->m_model.Wheel(we->angleDelta().y());
            return true;
        }
        case QEvent::Resize: {
            const QSize s = viewport()->size();
            m_ctrl->m_model.SetClientSize(CSize(s.width(), s.height()));
            m_ctrl->m_model.RecalcLayout(FALSE);
            // The model takes the new size first; the event then still goes to the base class.
            return QAbstractScrollArea::viewportEvent(e);
        }
        default: return QAbstractScrollArea::viewportEvent(e);
        }
    }
    // A click on the cells, or the keyboard's menu while the gallery has the focus.
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // The gallery shows no menu itself: its owners may.
        if (m_ctrl)
            m_ctrl->SendMessage(WM_CONTEXTMENU, WPARAM(m_ctrl->m_hWnd), fwdetail::ContextMenuPoint(*e));
        // The event is accepted so it does not travel up to parent widgets as well.
        e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const UINT vk = VirtualKeyOf(e->key());
        // Keys with no mapping, or ones the model's KeyDown declines, go to the scroll area's
        // default handling.
        if (!m_ctrl || !vk || !m_ctrl->m_model.KeyDown(vk, KeysOf(e->modifiers())))
            QAbstractScrollArea::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        if (!m_ctrl)
            return QAbstractScrollArea::focusInEvent(e);
        // PaintCell reads m_bHasFocus to choose between the selected and inactive face; a repaint
        // happens only when the control uses focus handling.
        m_ctrl->m_bHasFocus = true;
        if (m_ctrl->m_bFocusHandling)
            viewport()->update();
        QAbstractScrollArea::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        if (!m_ctrl)
            return QAbstractScrollArea::focusOutEvent(e);
        m_ctrl->m_bHasFocus = false;
        if (m_ctrl->m_bFocusHandling)
            viewport()->update();
        QAbstractScrollArea::focusOutEvent(e);
    }
    void scrollContentsBy(int, int) override
    {
        // The user moved the bar: the model decides and scrolls.
        if (m_ctrl && !m_ctrl->m_bSyncingBar) {
            // Qt also calls this when ApplyScrollState sets the bar's value, hence the
            // m_bSyncingBar test. The bar's units are rows, so its value is the requested first
            // row.
            m_ctrl->m_model.Scroll(kScrollThumbTrack, verticalScrollBar()->value());
            // Each move of the bar ends there: the owner hears of it as of a scroll's end.
            m_ctrl->m_model.Scroll(kScrollEnd);
        }
    }

public:
    // The control went first; the widget only waits for Qt to delete it.
    void Detach() { m_ctrl = nullptr; }

private:
    // Cleared by Detach in the control's destructor; every handler checks it before use.
    CGalleryCtrl* m_ctrl;
};

// The model's callbacks, each translated into an action on the viewport, the editor or the owner
// window.
class CGalleryCtrl::ModelHost : public CGalleryModel::Host {
public:
    explicit ModelHost(CGalleryCtrl* ctrl) : m_ctrl(ctrl) {}
    // The owner receives these as WM_NOTIFY through SendNotify.
    LRESULT Notify(int code, int item, LPARAM value) override { return m_ctrl->SendNotify(code, item, value); }
    void InvalidateItem(int index) override
    {
        if (QWidget* v = m_ctrl->Viewport())
            v->update(QtRect(m_ctrl->m_model.GetCellRectOf(index)));
    }
    void InvalidateAll() override
    {
        if (QWidget* v = m_ctrl->Viewport())
            v->update();
    }
    void ScrollGrid(int dy) override
    {
        QWidget* v = m_ctrl->Viewport();
        if (!v)
            return;
        const CGalleryModel& m = m_ctrl->m_model;
        const CRect cell = m.GetCellRect();
        // Only the area the grid covers is scrolled. For example, 4 columns of 100-pixel cells and
        // 3 visible rows of 120 pixels give a 400 by 360 region moved by dy. A hidden viewport is
        // simply repainted whole.
        const QRect grid(0, 0, m.GetColumns() * cell.Width(), m.GetVisibleRows() * cell.Height());
        if (v->isVisible())
            v->scroll(0, dy, grid);
        else
            v->update();
        // Every grid scroll also brings the bar into line with the model's new first row.
        m_ctrl->ApplyScrollState();
    }
    void ScrollRangeChanged(int, bool) override { m_ctrl->ApplyScrollState(); }
    CSize PictureSize(int index) override
    {
        CSize size;
        if (m_ctrl->m_imageSize)
            m_ctrl->m_imageSize(size, index);
        return size;
    }
    bool CaptionText(int index, std::string& text) override
    {
        // Without a caption callback the answer is false.
        return m_ctrl->m_caption && m_ctrl->m_caption(index, text, m_ctrl->m_user);
    }
    void ShowEditor(const CRect& r, const std::string& text) override
    {
        CGalleryEdit& edit = m_ctrl->m_edit;
        if (!edit.m_hWnd)
            return;
        // The editor is filled, placed and shown, then given the focus. SetSel(0, -1) selects all
        // of its text, so typing replaces the old label.
        edit.SetWindowText(text);
        MoveEditor(r);
        edit.ShowWindow(SW_SHOW);
        edit.SetFocus();
        edit.SetSel(0, -1);
    }
    void MoveEditor(const CRect& r) override
    {
        if (m_ctrl->m_edit.m_hWnd)
            m_ctrl->m_edit.m_hWnd->setGeometry(QtRect(r));
    }
    void HideEditor() override
    {
        CGalleryEdit& edit = m_ctrl->m_edit;
        if (!edit.m_hWnd)
            return;
        // Hiding takes the focus away from the editor, so it is checked first. The view gets the
        // focus back only if the editor held it, so hiding never takes the focus from another
        // window.
        const bool hadFocus = edit.m_hWnd->hasFocus();
        edit.ShowWindow(SW_HIDE);
        if (hadFocus && m_ctrl->m_pView)
            m_ctrl->m_pView->setFocus();
    }
    std::string EditorText() override { return m_ctrl->m_edit.m_hWnd ? m_ctrl->m_edit.GetWindowText() : std::string(); }
    void BandChanged() override { InvalidateAll(); }
    // A release happens only when this control holds the capture, so another window's capture is
    // left alone.
    void TakeCapture(bool take) override
    {
        if (take)
            m_ctrl->SetCapture();
        else if (CWnd::GetCapture() == m_ctrl)
            ReleaseCapture();
    }

private:
    CGalleryCtrl* m_ctrl;
};

void CGalleryEdit::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // Return and Escape go to the model as gallery keys rather than to the edit box; any other key
    // is ordinary editing.
    if (m_pGallery && (nChar == VK_RETURN || nChar == VK_ESCAPE)) {
        m_pGallery->OnEditorKey(nChar);
        return;
    }
    CEdit::OnKeyDown(nChar, nRepCnt, nFlags);
}

// ---------------------------------------------------------------------------

CGalleryCtrl::CGalleryCtrl()
    : m_host(std::make_unique<ModelHost>(this)), m_crBack(GetSysColor(COLOR_APPWORKSPACE)),
      m_crFace(GetSysColor(COLOR_BTNFACE)), m_crSelected(GetSysColor(COLOR_HIGHLIGHT)),
      m_crInactive(GetSysColor(COLOR_BTNSHADOW)), m_crSelectedText(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_crText(GetSysColor(COLOR_BTNTEXT)), m_nTextFormat(DT_PATH_ELLIPSIS)
{
    // From here on the model sends all its callbacks through m_host, which refers back to this
    // control.
    m_model.SetHost(m_host.get());
}

CGalleryCtrl::~CGalleryCtrl()
{
    // The view is detached first, so no Qt event arriving during or after destruction reaches this
    // object. The host is unhooked last, once the window is gone.
    if (m_pView)
        m_pView->Detach();
    if (m_hWnd)
        DestroyWindow();
    m_model.SetHost(nullptr);
}

BOOL CGalleryCtrl::Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID)
{
    // Unless an owner was set earlier, the parent receives the notifications.
    if (!m_pNotify)
        m_pNotify = pParent;
    return CWnd::Create("CGalleryCtrl", "", style | WS_CHILD, rect, pParent, nID);
}

HWND CGalleryCtrl::CreateWidget(const CREATESTRUCT&, QWidget* parent)
{
    // The returned View stands as the window handle; m_pView keeps it for reaching the viewport.
    auto* view = new View(this, parent);
    m_pView = view;
    return view;
}

QWidget* CGalleryCtrl::Viewport() const { return m_pView ? m_pView->viewport() : nullptr; }

int CGalleryCtrl::OnCreate(LPCREATESTRUCT lpcs)
{
    if (CWnd::OnCreate(lpcs) == -1)
        return -1;
    // CreatePointFont takes tenths of a point, hence the factor of 10; the empty face name is
    // passed through as given.
    SetCaptionFont(kCaptionPoints * 10, "");
    // Set before the editor exists, so its Return and Escape keys already reach this gallery.
    m_edit.m_pGallery = this;
    if (!m_edit.Create(WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 10, 10), this, IDC_GALLERY_EDIT))
        return -1;
    // The editor lies over the cells, in the viewport's coordinates.
    m_edit.m_hWnd->setParent(Viewport());
    m_edit.m_hWnd->hide();
    if (auto* line = qobject_cast<QLineEdit*>(m_edit.m_hWnd))
        line->setAlignment(Qt::AlignCenter);
    ApplyEditorFont();
    // The list holds 24 by 24 images; AddIcon scales every icon to that size before adding it.
    m_icons.Create(24, 24, ILC_COLOR24, 32, 32);
    m_model.SetIconSize(CSize(24, 24));
    // A drag begins as far from the press as the desktop's drags do.
    m_model.SetDragDistance(QApplication::startDragDistance());
    // The model gets a client size before the first Resize event, taken from the create structure.
    const CRect r(lpcs->x, lpcs->y, lpcs->x + lpcs->cx, lpcs->y + lpcs->cy);
    m_model.SetClientSize(CSize(r.Width(), r.Height()));
    return 0;
}

void CGalleryCtrl::OnDestroy()
{
    // The edit is ended before the items it might refer to are deleted.
    m_model.EndEdit(true);
    m_model.DeleteAllItems();
    CWnd::OnDestroy();
}

void CGalleryCtrl::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    if (QWidget* v = Viewport())
        m_model.SetClientSize(CSize(v->width(), v->height()));
    m_model.RecalcLayout(FALSE);
}

// Losing the capture in any way lets the model drop whatever press, drag or band is in progress.
void CGalleryCtrl::OnCaptureChanged(CWnd*) { m_model.MouseLost(); }

LRESULT CGalleryCtrl::SendNotify(int code, int item, LPARAM value)
{
    // Without a live owner window nothing is sent and the result is 0.
    if (!m_pNotify || !m_pNotify->m_hWnd)
        return 0;
    // The record lives on the stack and stays valid only for the synchronous SendMessage below.
    NMGALLERY record;
    record.hdr.hwndFrom = m_hWnd;
    record.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    record.hdr.code = code;
    record.iItem = item;
    record.lParam = value;
    return m_pNotify->SendMessage(WM_NOTIFY, WPARAM(m_hWnd), LPARAM(&record));
}

// ---- items

int CGalleryCtrl::AddItem(const std::string& text, BOOL redraw)
{
    // An item can be added only once a thumbnail callback is set; otherwise the result is -1.
    if (!m_thumbnail)
        return -1;
    const int index = m_model.AddItem(text);
    if (redraw)
        RecalcLayout(TRUE);
    return index;
}

void CGalleryCtrl::DeleteItem(int index) { m_model.DeleteItem(index); }

void CGalleryCtrl::DeleteAllItems(BOOL updateScrollBar)
{
    m_model.DeleteAllItems();
    // The icon list is rebuilt empty; old slot numbers would be stale, but every item holding one
    // has just been deleted.
    m_icons = CImageList();
    m_icons.Create(24, 24, ILC_COLOR24, 32, 32);
    if (updateScrollBar)
        m_model.RecalcLayout(TRUE);
}

void CGalleryCtrl::SetItemText(int index, const std::string& text, const std::string& secondText)
{
    m_model.SetItemText(index, text, secondText);
}

void CGalleryCtrl::AddIcon(int index, const QImage& icon)
{
    if (index < 0 || index >= GetItemCount())
        return;
    // The slot numbers the image's place in m_icons; a negative result leaves the item's icon as
    // it was.
    const int slot = m_icons.Add(icon.scaled(24, 24), CLR_INVALID);
    if (slot >= 0)
        m_model.SetItemIcon(index, slot);
}

// ---- set-up

void CGalleryCtrl::SetCellRect(const CRect& cell)
{
    m_model.SetCellRect(cell);
    InvalidateAll();
}

void CGalleryCtrl::SetInsets(int left, int top, int right, int bottom)
{
    m_model.SetInsets(left, top, right, bottom);
    InvalidateAll();
}

void CGalleryCtrl::SetCaptionLines(int lines)
{
    m_model.SetCaptionLines(lines);
    InvalidateAll();
}

void CGalleryCtrl::SetCaptionPlacement(int placement, BOOL shown)
{
    m_model.SetCaptionPlacement(placement);
    m_model.SetCaptionsShown(shown);
    InvalidateAll();
}

void CGalleryCtrl::SetCaptionExtraHeight(int height)
{
    m_model.SetCaptionExtraHeight(height);
    InvalidateAll();
}

void CGalleryCtrl::SetBkColor(COLORREF colour)
{
    m_crBack = colour;
    InvalidateAll();
}

void CGalleryCtrl::SetColours(COLORREF face, COLORREF selected, COLORREF inactive, COLORREF selectedText, COLORREF text)
{
    // CLR_INVALID means the current colour is kept: SetColours(CLR_INVALID, RGB(0, 0, 255),
    // CLR_INVALID, CLR_INVALID, CLR_INVALID) changes only the selected face.
    for (auto [to, from] : {std::pair{&m_crFace, face}, {&m_crSelected, selected}, {&m_crInactive, inactive},
                            {&m_crSelectedText, selectedText}, {&m_crText, text}})
        if (from != CLR_INVALID)
            *to = from;
    InvalidateAll();
}

void CGalleryCtrl::SetLabelEditing(BOOL enabled, int limit, BOOL singleClick)
{
    m_model.SetLabelEditing(enabled, limit, singleClick);
    // The model keeps the limit for later edits; an editor that already exists gets it at once.
    if (m_edit.m_hWnd)
        m_edit.LimitText(limit);
}

void CGalleryCtrl::SetCaptionFont(int pointTenths, const std::string& face)
{
    m_font.DeleteObject();
    m_font.CreatePointFont(pointTenths, face.c_str());
    // Each caption line is one pixel taller than the measured text.
    m_model.SetLineHeight(MeasureTextHeight(&m_font) + 1);
    ApplyEditorFont();
    InvalidateAll();
}

void CGalleryCtrl::ApplyEditorFont()
{
    LOGFONT lf{};
    if (m_edit.m_hWnd && m_font.GetLogFont(&lf))
        m_edit.SetFont(QFontFromLogFont(lf), FALSE);
}

// ---- layout and drawing

void CGalleryCtrl::RecalcLayout(BOOL redraw)
{
    if (QWidget* v = Viewport())
        m_model.SetClientSize(CSize(v->width(), v->height()));
    m_model.RecalcLayout(redraw);
}

void CGalleryCtrl::DrawItem(int index) { m_host->InvalidateItem(index); }

void CGalleryCtrl::InvalidateAll()
{
    if (QWidget* v = Viewport())
        v->update();
}

// The bar counts rows: it runs from 0 to the last possible first row and its value is the current
// first row. If the last first row is 7, the bar spans 0 to 7 with page and line steps of one. It
// is shown only when that range is above 0.
void CGalleryCtrl::ApplyScrollState()
{
    if (!m_pView)
        return;
    // Setting range and value makes Qt call scrollContentsBy; the flag makes the view ignore those
    // calls.
    m_bSyncingBar = true;
    const int last = m_model.GetLastFirstRow();
    const Qt::ScrollBarPolicy policy = last > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (m_pView->verticalScrollBarPolicy() != policy)
        m_pView->setVerticalScrollBarPolicy(policy);
    QScrollBar* bar = m_pView->verticalScrollBar();
    bar->setRange(0, last);
    bar->setPageStep(1);
    bar->setSingleStep(1);
    bar->setValue(m_model.GetFirstRow());
    m_bSyncingBar = false;
}

void CGalleryCtrl::Mouse(QEvent* e)
{
    auto* me = static_cast<QMouseEvent*>(e);
    // Qt's fractional positions are cut to whole pixels for the model.
    const POINT pt{static_cast<LONG>(me->position().x()), static_cast<LONG>(me->position().y())};
    const UINT keys = KeysOf(me->modifiers());
    switch (e->type()) {
    case QEvent::MouseMove:
        if (QWidget* v = Viewport())
            v->setCursor(!m_model.IsBandActive() && (m_model.IsResizing() || m_model.HitResizeHandle(pt))
                             ? Qt::SizeFDiagCursor
                             : Qt::ArrowCursor);
        m_model.MouseMove(pt, keys);
        break;
    case QEvent::MouseButtonPress:
        if (me->button() == Qt::LeftButton) {
            // The view takes the focus on a left press only when the control uses focus handling.
            if (m_bFocusHandling && m_pView)
                m_pView->setFocus();
            m_model.LButtonDown(pt, keys);
        } else if (me->button() == Qt::RightButton) {
            m_model.RButtonDown(pt, keys);
        }
        break;
    case QEvent::MouseButtonRelease:
        if (me->button() == Qt::LeftButton)
            m_model.LButtonUp(pt, keys);
        break;
    case QEvent::MouseButtonDblClick:
        if (me->button() == Qt::LeftButton)
            m_model.LButtonDblClk(pt);
        break;
    default: break;
    }
}

void CGalleryCtrl::OnEditKillFocus()
{
    // The editor loses the focus as it is hidden too; only a visible one commits.
    if (m_model.IsEditing() && m_edit.m_hWnd && m_edit.m_hWnd->isVisible())
        m_model.EndEdit(false);
}

void CGalleryCtrl::OnEditorKey(UINT vk) { m_model.KeyDown(vk, 0); }

void CGalleryCtrl::Paint(QPainter& painter, const QRect& update)
{
    // The whole update rectangle is painted, as the opaque attribute set on the viewport requires.
    painter.fillRect(update, QColor(GetRValue(m_crBack), GetGValue(m_crBack), GetBValue(m_crBack)));
    CDC dc(&painter);
    // m_pPainter is valid only while this paint runs; PaintCell draws icons through it.
    m_pPainter = &painter;
    const int first = m_model.GetFirstVisibleIndex();
    // Only the cells that fit on screen are visited. For example, first 12 with 4 columns and 3
    // rows, and 20 items, gives cells 12 to 19, since min(20, 24) is 20.
    const int last = std::min(m_model.GetItemCount(), first + m_model.GetColumns() * m_model.GetVisibleRows());
    for (int i = first; i < last; ++i)
        if (QtRect(m_model.GetCellRectOf(i)).intersects(update))
            PaintCell(dc, i);
    dc.DeleteDC();
    m_pPainter = nullptr;
    // The band and resize frames go on after the cells so they lie on top.
    DrawDottedFrame(painter, m_model.GetBandRect());
    if (m_model.IsResizing())
        DrawDottedFrame(painter, m_model.GetResizeRect());
}

void CGalleryCtrl::PaintCell(CDC& dc, int index)
{
    const CRect cell = m_model.GetCellRectOf(index);
    const CRect picture = m_model.GetPictureRect(index);
    const BOOL selected = m_model.IsSelected(index);
    // An unselected cell uses the face colour. A selected one uses the selected colour when focus
    // handling is off or the gallery has the focus, and the inactive colour otherwise.
    const COLORREF face = !selected                                ? m_crFace
                          : !m_bFocusHandling || m_bHasFocus         ? m_crSelected
                                                                     : m_crInactive;
    // The face around the picture, which is drawn over it anyway.
    {
        // The clip region is the cell less its outer pixel, minus the picture and its frame. The
        // outermost pixel of each cell keeps the background.
        CRect inner = cell;
        inner.DeflateRect(1, 1);
        CRect hole = picture;
        hole.InflateRect(1, 1);
        QRegion region(QtRect(inner));
        region -= QRegion(QtRect(hole));
        // RestoreDC(-1) undoes this SaveDC and with it the clip region.
        dc.SaveDC();
        dc.SelectClipRegion(region);
        dc.FillSolidRect(&inner, face);
        dc.RestoreDC(-1);
    }
    // A sunken one-pixel frame, then the picture.
    if (!picture.IsRectEmpty()) {
        CRect frame = picture;
        frame.InflateRect(1, 1);
        // Black on the top and left and white on the bottom and right make the frame look sunken.
        dc.Draw3dRect(&frame, RGB(0, 0, 0), RGB(255, 255, 255));
        // A drawing callback takes precedence over the bitmap callback; with neither set, only the
        // frame appears.
        if (m_thumbnailDraw) {
            m_thumbnailDraw(&dc, index, picture);
        } else if (m_thumbnail) {
            CDibBitmap bitmap;
            if (m_thumbnail(index, bitmap, m_user) && bitmap.IsValid()) {
                const CRect source(CPoint(0, 0), bitmap.GetSize());
                // Draw mode 1 and 2 choose the resampling draws; any other value uses a plain
                // Draw.
                if (m_nDrawMode == 1)
                    bitmap.DrawResampled(&dc, source, picture);
                else if (m_nDrawMode == 2)
                    bitmap.DrawResampledEx(&dc, source, picture);
                else
                    bitmap.Draw(&dc, picture);
            }
        }
    }
    // The caption.
    const CRect band = m_model.GetCaptionRect(index);
    const CRect icon = m_model.GetIconRect(index);
    // A caption callback takes the whole caption over, and it is called even when the caption band
    // is empty.
    if (m_captionDraw) {
        m_captionDraw(&dc, index, band, icon, &m_font, m_user);
    } else if (!band.IsRectEmpty()) {
        // The list starts with the default colour and m_colours may extend it. Line i uses
        // colours[i], or the last colour once the list runs out.
        std::vector<COLORREF> colours{selected ? m_crSelectedText : m_crText};
        if (m_colours)
            m_colours(index, colours);
        CFont* old = dc.SelectObject(&m_font);
        dc.SetBkMode(TRANSPARENT);
        const std::string text = m_model.GetItemText(index);
        if (m_model.GetCaptionLines() <= 1) {
            CRect r = band;
            dc.SetTextColor(colours[0]);
            // With one caption line, only the text before the first newline is shown.
            dc.DrawText(text.substr(0, text.find('\n')), &r, m_nTextFormat | DT_NOPREFIX | DT_VCENTER | DT_SINGLELINE | DT_CENTER);
        } else {
            const int lh = m_model.GetLineHeight();
            size_t start = 0;
            // Each newline-separated part gets its own strip one line height tall, up to the
            // caption line count: "a\nb\nc" with 2 lines draws "a" and "b".
            for (int line = 0; start <= text.size() && line < m_model.GetCaptionLines(); ++line) {
                const size_t eol = text.find('\n', start);
                const std::string part = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
                CRect r(band.left, band.top + line * lh, band.right, band.top + (line + 1) * lh);
                dc.SetTextColor(colours[std::min<size_t>(size_t(line), colours.size() - 1)]);
                dc.DrawText(part, &r, m_nTextFormat | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CENTER);
                if (eol == std::string::npos)
                    break;
                start = eol + 1;
            }
        }
        dc.SelectObject(old);
    }
    // The icon is drawn only for a slot that exists in the list; it goes through the painter
    // directly.
    if (const CGalleryItem* item = m_model.Item(index); item && item->iconSlot >= 0 && item->iconSlot < m_icons.GetImageCount())
        if (m_pPainter)
            m_pPainter->drawImage(QPoint(icon.left, icon.top), m_icons.Image(item->iconSlot));
    // The overlay callback paints last, above everything else in the cell.
    if (m_overlay)
        m_overlay(this, &dc, index, cell, picture);
}

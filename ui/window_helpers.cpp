/*
 * Helpers shared by windows over the Qt-backed window layer: scroll state kept in each CWnd, focus
 * and hit tests, child rectangles in the parent's client coordinates, edit and clipboard tests, a
 * wait that tells a press-and-hold from a click, a timer paused for a scope, and moving dialog
 * items. The scroll setters clamp the position through ClampPos after every change, so a stored
 * nPos always lies in the range the page allows.
 */
#include "ui/window_helpers.h"

#include "platform/framework/controls.h"
#include "platform/framework/system_metrics.h"
#include "platform/framework/win_app.h"
#include "platform/posted_call.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

CWnd::ScrollState* ScrollOf(CWnd* pWnd, int nBar)
{
    if (!pWnd || (nBar != SB_HORZ && nBar != SB_VERT && nBar != SB_CTL))
        return nullptr;
    // SB_HORZ and SB_CTL share slot 0, so a control's bar and a horizontal bar of the same window
    // are the same state.
    return &pWnd->ScrollInfo(nBar == SB_VERT ? 1 : 0);
}

void ClampPos(CWnd::ScrollState& s)
{
    // The last position at which a whole page still fits: nMin 0, nMax 99, nPage 10 gives 90;
    // nPage 0 gives 99.
    int top = s.nMax - std::max(s.nPage - 1, 0);
    // The upper bound is raised to nMin when the page exceeds the range, so std::clamp never gets
    // a high bound below its low one.
    s.nPos = std::clamp(s.nPos, s.nMin, std::max(s.nMin, top));
}

// Holds back a left-button release that arrives during a wait, to give it
// back to its window afterwards.
class ReleaseCatcher : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        posted::TakeEvent(e); // a message another thread posted passes here first
        // Only the first left release is held; returning true keeps it from its window during the
        // wait.
        if (e->type() == QEvent::MouseButtonRelease && !caught) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton && obj->isWidgetType()) {
                target = static_cast<QWidget*>(obj);
                // A clone is kept because Qt owns and discards the original once dispatch ends.
                copy.reset(me->clone());
                caught = true;
                return true;
            }
        }
        return false;
    }
    bool caught = false;
    // Becomes null if the window is destroyed during the wait, which skips giving the release
    // back.
    QPointer<QWidget> target;
    std::unique_ptr<QMouseEvent> copy;
};

} // namespace

void SetScrollRangeAndPage(CWnd* pWnd, int nBar, int nMin, int nMax, BOOL bRedraw, int nPage)
{
    CWnd::ScrollState* s = ScrollOf(pWnd, nBar);
    if (!s)
        return;
    s->nMin = nMin;
    s->nMax = std::max(nMin, nMax);
    // A page holds at most the range's count of positions: 0..99 allows 0 to 100.
    s->nPage = std::clamp(nPage, 0, s->nMax - s->nMin + 1);
    ClampPos(*s);
    if (bRedraw)
        pWnd->Invalidate();
}

void GetScrollRangeOf(CWnd* pWnd, int nBar, int* pMin, int* pMax)
{
    CWnd::ScrollState* s = ScrollOf(pWnd, nBar);
    // Without scroll state both outputs read 0; null outputs are skipped.
    if (pMin)
        *pMin = s ? s->nMin : 0;
    if (pMax)
        *pMax = s ? s->nMax : 0;
}

void SetScrollPosition(CWnd* pWnd, int nBar, int nPos, BOOL bRedraw)
{
    CWnd::ScrollState* s = ScrollOf(pWnd, nBar);
    if (!s)
        return;
    s->nPos = nPos;
    ClampPos(*s);
    if (bRedraw)
        pWnd->Invalidate();
}

int GetScrollPosition(CWnd* pWnd, int nBar)
{
    CWnd::ScrollState* s = ScrollOf(pWnd, nBar);
    return s ? s->nPos : 0;
}

BOOL IsFocusWithin(CWnd* pWnd)
{
    QWidget* focus = QApplication::focusWidget();
    if (!pWnd || !pWnd->m_hWnd || !focus)
        return FALSE;
    return focus == pWnd->m_hWnd || pWnd->m_hWnd->isAncestorOf(focus);
}

CWnd* ChildWindowFromScreenPoint(int x, int y, CWnd* pTop)
{
    QWidget* under = QApplication::widgetAt(x, y);
    if (!under || !pTop || !pTop->m_hWnd)
        return nullptr;
    // A widget under the point that lies outside pTop's window gives nullptr, not a foreign
    // window.
    if (under != pTop->m_hWnd && !pTop->m_hWnd->isAncestorOf(under))
        return nullptr;
    CWnd* wnd = CWnd::FromHandle(under);
    CPoint pt(x, y);
    // The point is made client-relative to the widget found, as ChildWindowFromPoint expects.
    wnd->ScreenToClient(&pt);
    CWnd* child = wnd->ChildWindowFromPoint(pt, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    return child ? child : wnd;
}

void GetChildRectInParent(RECT* pOut, CWnd* pParent, CWnd* pChild)
{
    CRect r;
    if (pParent && pChild) {
        pChild->GetWindowRect(&r);
        pParent->ScreenToClient(&r);
    }
    *pOut = r;
}

void GetDlgItemRectInParent(RECT* pOut, CWnd* pDlg, int nID)
{
    CWnd* item = pDlg ? pDlg->GetDlgItem(nID) : nullptr;
    if (!item) {
        *pOut = CRect();
        return;
    }
    GetChildRectInParent(pOut, pDlg, item);
}

BOOL HasEditSelection(CEdit* pEdit)
{
    if (!pEdit || !pEdit->m_hWnd)
        return FALSE;
    int start = 0, end = 0;
    pEdit->GetSel(start, end);
    return start != end;
}

BOOL CanCutEditSelection(CEdit* pEdit)
{
    return HasEditSelection(pEdit) && !(pEdit->GetStyle() & ES_READONLY);
}

BOOL ClipboardHasText(CWnd* pWnd)
{
    if (!pWnd)
        return FALSE;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return FALSE;
    // Copied files are no text: Qt would hand out their addresses
    // ("file:///...") as a paste's text.
    const QStringList formats = data->formats();
    return std::any_of(formats.begin(), formats.end(), [](const QString& f) { return f.startsWith("text/plain"); });
}

// TRUE when the cursor stays within 2 pixels of where it started and no left release comes before
// ms pass; ms 0 returns TRUE at once.
BOOL WaitMouseHold(DWORD ms)
{
    const QPoint start = QCursor::pos();
    const QRect box(start.x() - 2, start.y() - 2, 5, 5);
    QDeadlineTimer deadline(ms);
    if (deadline.hasExpired())
        return TRUE;
    ReleaseCatcher catcher;
    qApp->installEventFilter(&catcher);
    BOOL held = TRUE;
    while (!deadline.hasExpired()) {
        if (!box.contains(QCursor::pos())) {
            held = FALSE;
            break;
        }
        // Events are served for at most 10 ms, so the cursor is tested again at least that often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (catcher.caught) {
            held = FALSE;
            break;
        }
    }
    qApp->removeEventFilter(&catcher);
    // The release goes back to its window.
    if (catcher.caught && catcher.target)
        QCoreApplication::postEvent(catcher.target, catcher.copy.release());
    return held;
}

CTimerPause::CTimerPause(CWnd* pWnd, UINT_PTR nTimerId, UINT nPeriodMs) : m_pWnd(pWnd), m_nId(nTimerId), m_nPeriod(nPeriodMs)
{
    if (m_pWnd)
        m_pWnd->KillTimer(m_nId);
}

CTimerPause::~CTimerPause()
{
    // The timer restarts only if the window still exists, with the period given to the
    // constructor.
    if (m_pWnd && m_pWnd->m_hWnd)
        m_pWnd->SetTimer(m_nId, m_nPeriod);
}

void OffsetDlgItems(CWnd* pDlg, const std::vector<UINT>& ids, int dx, int dy)
{
    if (!pDlg || (dx == 0 && dy == 0))
        return;
    for (UINT id : ids) {
        CWnd* item = pDlg->GetDlgItem(int(id));
        if (!item)
            continue;
        CRect r;
        // The rectangle is in the dialog's client coordinates, which MoveWindow takes for a child.
        GetChildRectInParent(&r, pDlg, item);
        r.OffsetRect(dx, dy);
        item->MoveWindow(r, TRUE);
    }
}

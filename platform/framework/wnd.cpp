/*
 * Maps framework windows onto Qt widgets. A lock-guarded registry ties each widget to its CWnd
 * wrapper and, when hooked, to a replacement window procedure and the event filter that feeds it.
 * ::SendMessage calls the registered procedure or AfxWndProcBase, which leads on to
 * CWnd::WindowProc, the message map and DefWindowProc, while the thread's current message is saved
 * and restored around each call; PostMessage queues messages as Qt events, and a send from another
 * thread waits on the GUI thread. Creation runs PreCreateWindow, the widget, Attach, WM_CREATE and
 * a first OnSize; destruction sends WM_DESTROY down the tree, then WM_NCDESTROY to descendants
 * before the window, which detaches and may delete its wrapper. Capture, timers, focus and
 * coordinates live here too, with client coordinates offset from the widget by the non-client
 * insets and m_nHiddenTop.
 */
#include "platform/framework/wnd.h"

#include "platform/exceptions.h"
#include "platform/framework/dialog.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/message_box.h"
#include "platform/framework/system_metrics.h"
#include "platform/framework/win_app.h"
#include "platform/framework/wnd_bridge.h"
#include "platform/gui_request.h"
#include "platform/posted_call.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {

// Name of the dynamic property that holds a child's control ID; SetDlgCtrlID writes it,
// GetDlgCtrlID and GetDlgItem read it.
const char* const kIdProperty = "qr_ctrlid";

// Window tables keyed by widget: the wrapper of each attached widget, the procedure that replaces
// AfxWndProcBase for a hooked one, and the HookFilter feeding that procedure. Every access in this
// file holds the lock.
struct Registry {
    std::mutex lock; // PostMessage may come from worker threads
    std::unordered_map<QWidget*, CWnd*> windows;
    std::unordered_map<QWidget*, WNDPROC> procs;
    std::unordered_map<QWidget*, QObject*> hookFilters;
};

// A function-local static is built on first use, and that construction is thread-safe, so a worker
// thread's first PostMessage cannot race it.
Registry& Reg()
{
    static Registry r;
    return r;
}

// The message being handled on this thread, read by AfxGetCurrentMessage and GetSafeOwner; each
// dispatch saves and restores it, so nested sends leave the outer message in place.
thread_local MSG t_current;
// The window of the innermost CBoxOwnerScope.
thread_local HWND t_boxOwner = nullptr;
// Set while a hooked procedure runs for a Qt event. If the procedure chain reaches AfxWndProcBase
// in that state, t_eventPassed is set and HookFilter lets Qt deliver the event instead of
// consuming it.
thread_local bool t_fromEvent = false;
thread_local bool t_eventPassed = false;

// The capture: the window that holds it and the widget Qt grabbed for it.
CWnd* g_capture = nullptr;
// A QPointer turns null when the grabbed widget is deleted, which NoteLostCapture then treats as a
// lost grab.
QPointer<QWidget> g_grabbed;

// The widget Qt delivers a window's mouse to: a scroll area's goes to its
// viewport, and a grab of the area itself would keep it from there.
QWidget* MouseWidgetOf(QWidget* w)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
        return area->viewport();
    return w;
}

void EndCapture(CWnd* taker, bool tell);

// A capture whose widget is hidden, or whose window stops being the active
// one, ends: the mouse must never stay with a widget that cannot give it back.
class CaptureWatch : public QObject {
public:
    // Installed on both the grabbed widget and its top-level window; it never consumes an event,
    // it only ends the capture with a notice.
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        const bool ends = e->type() == QEvent::Hide || e->type() == QEvent::WindowDeactivate;
        if (ends && g_grabbed && (obj == g_grabbed || obj == g_grabbed->window()))
            EndCapture(nullptr, true);
        return false;
    }
};

CaptureWatch& Watch()
{
    static CaptureWatch watch;
    return watch;
}

// Ends the capture. The window that held it hears of it (WM_CAPTURECHANGED)
// when it lost it to something else, not when it gave it up itself.
void EndCapture(CWnd* taker, bool tell)
{
    // The globals are cleared before any notice goes out, so a WM_CAPTURECHANGED handler sees no
    // capture and may take it again without this call undoing that.
    CWnd* old = g_capture;
    QPointer<QWidget> grabbed = g_grabbed;
    g_capture = nullptr;
    g_grabbed = nullptr;
    if (grabbed) {
        grabbed->removeEventFilter(&Watch());
        grabbed->window()->removeEventFilter(&Watch());
        // Released only while Qt still holds the grab on this widget; a grab already elsewhere is
        // left alone.
        if (QWidget::mouseGrabber() == grabbed)
            grabbed->releaseMouse();
    }
    // lParam carries the taker's widget, or null when nobody took the capture; SetCapture passes
    // itself as the taker.
    if (tell && old && old->m_hWnd)
        ::SendMessage(old->m_hWnd, WM_CAPTURECHANGED, 0, LPARAM(taker ? taker->m_hWnd : nullptr));
}

// The filter that feeds a hooked window's events through its procedure.
class HookFilter : public QObject {
public:
    // Parented to the widget, so Qt deletes the filter with it; SetWindowProc also deletes it when
    // the hook is removed.
    explicit HookFilter(QWidget* w) : QObject(w) {}
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w)
            return false;
        MSG msg;
        CWnd* wnd = CWnd::FromHandlePermanent(w);
        // TranslateEvent fills msg; an event that gives no message passes to Qt untouched, as does
        // one for a widget whose procedure entry has since been removed.
        if (!fwdetail::TranslateEvent(wnd, w, e, msg))
            return false;
        WNDPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> g(Reg().lock);
            auto it = Reg().procs.find(w);
            if (it == Reg().procs.end())
                return false;
            proc = it->second;
        }
        // The thread's message state is saved and put back, so a procedure that sends messages or
        // runs a nested loop leaves no stale current message.
        MSG saved = t_current;
        bool savedFrom = t_fromEvent, savedPassed = t_eventPassed;
        t_current = msg;
        t_fromEvent = true;
        // Reset for each event: only this procedure call can mark it as passed on.
        t_eventPassed = false;
        try {
            proc(w, msg.message, msg.wParam, msg.lParam);
        } catch (...) {
            // The event ends here, as a message that failed.
            fwdetail::HandlerFailed(msg.message);
            t_eventPassed = false;
        }
        bool passed = t_eventPassed;
        t_current = saved;
        t_fromEvent = savedFrom;
        t_eventPassed = savedPassed;
        // Consumed unless the chain reached AfxWndProcBase; a procedure that threw counts as
        // having handled the event.
        return !passed;
    }
};

// Qt's right() and bottom() are inclusive while a RECT's are exclusive: QRect(10, 20, 100, 50)
// becomes CRect(10, 20, 110, 70).
CRect QtToRect(const QRect& r) { return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

// One report at a time: a handler that fails on every tick or paint while a
// report is up must not pile boxes on it.
bool g_reportingFailure = false;

// Shows the box for a failed handler; HandlerFailed queues it to run later from the event loop. A
// failure that arrives while a box is up is only logged.
void ReportHandlerFailure(const std::exception_ptr& failure)
{
    if (g_reportingFailure) {
        qWarning("A message handler failed again while its failure was being reported");
        return;
    }
    g_reportingFailure = true;
    // Clears the flag however the function is left, including when ReportError itself throws.
    struct Done {
        ~Done() { g_reportingFailure = false; }
    } done;
    constexpr UINT kType = MB_OK | MB_ICONEXCLAMATION;
    try {
        // Rethrown only to tell the kinds apart: framework exceptions report themselves,
        // allocation failure is shown as a memory exception and anything else as a plain
        // CException.
        std::rethrow_exception(failure);
    } catch (const CException& e) {
        e.ReportError(kType);
    } catch (const std::bad_alloc&) {
        CMemoryException().ReportError(kType);
    } catch (...) {
        CException().ReportError(kType);
    }
}

} // namespace

// Must run inside a catch block: std::current_exception captures the failure being handled, and
// the queued call keeps it alive until the report runs.
LRESULT fwdetail::HandlerFailed(UINT msg)
{
    // Told once the message is done: a box shown here would run its loop
    // inside a paint, a grab or a half-handled event.
    QMetaObject::invokeMethod(
        qApp, [failure = std::current_exception()] { ReportHandlerFailure(failure); }, Qt::QueuedConnection);
    // A window whose creation failed is not made.
    return msg == WM_CREATE ? -1 : 0;
}

QEvent::Type PostedMessageEvent::EventType()
{
    // Registered once, on the first call, so every PostedMessageEvent shares the one type
    // registerEventType handed out.
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

// ---------------------------------------------------------------------------
// Message functions

const MSG* AfxGetCurrentMessage() { return &t_current; }

// True only for widgets with a registered wrapper, permanent or temporary; a plain Qt widget that
// FromHandle has never seen is not a window here.
BOOL IsWindow(HWND hWnd)
{
    if (!hWnd)
        return FALSE;
    std::lock_guard<std::mutex> g(Reg().lock);
    return Reg().windows.count(hWnd) ? TRUE : FALSE;
}

// The procedure of every window SetWindowProc has not hooked, reached from hooked ones through
// CallWindowProc. Inside a HookFilter call the default action is Qt's own handling of the event,
// so WindowProc is not called then.
LRESULT AfxWndProcBase(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (t_fromEvent) {
        // An event that the hooks let through: Qt hands it on to the window.
        t_eventPassed = true;
        return 0;
    }
    // Returns 0 for a widget whose wrapper has gone.
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    return wnd ? wnd->WindowProc(msg, wParam, lParam) : 0;
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return 0;
    // Window procedures run only on the GUI thread, so the whole call is repeated there through
    // AskGuiThread.
    if (QThread::currentThread() != qApp->thread()) {
        // Another thread waits until the window's thread has handled it, or
        // until its own owner stops waiting (then it gets 0).
        return AskGuiThread([=] { return ::SendMessage(hWnd, msg, wParam, lParam); }).value_or(0);
    }
    // A hooked window's procedure is used first, an unhooked registered window gets
    // AfxWndProcBase, and an unregistered widget gets nothing and returns 0.
    WNDPROC proc = AfxWndProcBase;
    {
        std::lock_guard<std::mutex> g(Reg().lock);
        auto it = Reg().procs.find(hWnd);
        if (it != Reg().procs.end())
            proc = it->second;
        else if (!Reg().windows.count(hWnd))
            return 0;
    }
    MSG saved = t_current;
    bool savedFrom = t_fromEvent;
    t_current = MSG{hWnd, msg, wParam, lParam, GetTickCount(), {}};
    // Cleared so that a message sent from inside a hooked event reaches WindowProc through
    // AfxWndProcBase instead of being taken as the event passing on.
    t_fromEvent = false;
    LRESULT r = 0;
    try {
        r = proc(hWnd, msg, wParam, lParam);
    } catch (...) {
        // The exception stops here: the caller gets HandlerFailed's result, which is -1 for
        // WM_CREATE so creation fails, and 0 otherwise.
        r = fwdetail::HandlerFailed(msg);
    }
    t_current = saved;
    t_fromEvent = savedFrom;
    return r;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return FALSE;
    // Only the GUI thread makes wrappers; there a plain widget gets one so the post goes ahead,
    // while from another thread a widget without a wrapper makes this return FALSE.
    if (QThread::currentThread() == qApp->thread())
        CWnd::FromHandle(hWnd); // a plain widget gets its wrapper now
    // The lock is held through postEvent, so the widget cannot be unregistered between the check
    // and the post.
    std::lock_guard<std::mutex> g(Reg().lock);
    if (!Reg().windows.count(hWnd))
        return FALSE;
    // Removed by Qt with the widget, so a message never reaches a dead window.
    auto* event = new PostedMessageEvent(msg, wParam, lParam);
    posted::MarkEvent(event);
    // postEvent takes ownership of the event.
    QCoreApplication::postEvent(hWnd, event);
    return TRUE;
}

// Returns the previous procedure, AfxWndProcBase when none was set, so the caller can chain to it
// with CallWindowProc. Null or AfxWndProcBase unhooks the window and deletes its filter.
WNDPROC SetWindowProc(HWND hWnd, WNDPROC proc)
{
    if (!hWnd)
        return nullptr;
    // Only windows with a wrapper can be hooked; FromHandle makes one for a plain widget.
    if (!CWnd::FromHandle(hWnd))
        return nullptr;
    std::lock_guard<std::mutex> g(Reg().lock);
    auto& procs = Reg().procs;
    auto it = procs.find(hWnd);
    WNDPROC old = it == procs.end() ? AfxWndProcBase : it->second;
    if (!proc || proc == AfxWndProcBase) {
        procs.erase(hWnd);
        auto f = Reg().hookFilters.find(hWnd);
        if (f != Reg().hookFilters.end()) {
            delete f->second;
            Reg().hookFilters.erase(f);
        }
    } else {
        procs[hWnd] = proc;
        // A second hook on the same window replaces the procedure but keeps the one filter.
        if (!Reg().hookFilters.count(hWnd)) {
            auto* filter = new HookFilter(hWnd);
            // Installed after the window's own watcher, so it sees events first.
            hWnd->installEventFilter(filter);
            Reg().hookFilters[hWnd] = filter;
        }
    }
    return old;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

// Each new name gets the next ID counting from WM_REGISTERED_FIRST, and a repeated name gets its
// first ID again: registering "a", "b", "a" yields first, first + 1, first.
UINT RegisterWindowMessage(const char* name)
{
    static std::mutex lock;
    static std::unordered_map<std::string, UINT> names;
    std::lock_guard<std::mutex> g(lock);
    auto it = names.find(name);
    if (it != names.end())
        return it->second;
    UINT id = WM_REGISTERED_FIRST + UINT(names.size());
    names.emplace(name, id);
    return id;
}

// ---------------------------------------------------------------------------
// CWnd: life

CWnd::CWnd() : m_crDefaultBack(GetSysColor(COLOR_WINDOW)) {}

// A wrapper deleted while its widget still lives destroys the widget first.
CWnd::~CWnd()
{
    if (m_hWnd) {
        // Cleared so PostNcDestroy, reached from DestroyWindow below, does not delete this object
        // a second time.
        m_bAutoDelete = FALSE; // being deleted already
        DestroyWindow();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    std::lock_guard<std::mutex> g(Reg().lock);
    auto it = Reg().windows.find(hWnd);
    return it == Reg().windows.end() ? nullptr : it->second;
}

// Returns the registered wrapper, or makes a temporary one for a plain Qt widget. The temporary
// one deletes itself in PostNcDestroy when the widget ends, and SubclassWindow may replace it.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    if (CWnd* w = FromHandlePermanent(hWnd))
        return w;
    auto* w = new CWnd;
    w->m_bAutoDelete = TRUE;
    w->m_bNamesOnly = TRUE;
    w->Attach(hWnd);
    // Its style comes from the widget alone: WS_CHILD for a widget that is not a window,
    // WS_VISIBLE when it is not hidden.
    w->m_dwStyle = (hWnd->isWindow() ? 0u : DWORD(WS_CHILD)) | (hWnd->isHidden() ? 0u : DWORD(WS_VISIBLE));
    return w;
}

// A new bridge is installed as the widget's event filter on every attach; Detach drops it.
void CWnd::AttachBridge()
{
    m_bridge = std::make_unique<CWndBridge>(this);
    m_hWnd->installEventFilter(m_bridge.get());
    HWND h = m_hWnd;
    // The connection lives only as long as this bridge, so Detach or a later AttachBridge ends it.
    QObject::connect(h, &QObject::destroyed, m_bridge.get(), [this, h]() {
        // Qt deleted the widget under us (its parent went): end the window here.
        if (m_hWnd == h)
            ::SendMessage(h, WM_NCDESTROY, 0, 0);
    });
}

// Fails on a null widget, on a wrapper that already has one, or on a widget another wrapper holds;
// registration comes before the bridge.
BOOL CWnd::Attach(HWND hWnd)
{
    if (!hWnd || m_hWnd)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(Reg().lock);
        if (Reg().windows.count(hWnd))
            return FALSE;
        Reg().windows[hWnd] = this;
    }
    m_hWnd = hWnd;
    AttachBridge();
    return TRUE;
}

// Deletes the timers, drops the bridge with its filter and connection, and unregisters; the widget
// itself lives on and is returned.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (!h)
        return nullptr;
    KillTimer(UINT_PTR(-1));
    m_timers.clear();
    m_bridge.reset();
    {
        std::lock_guard<std::mutex> g(Reg().lock);
        Reg().windows.erase(h);
    }
    m_hWnd = nullptr;
    return h;
}

// A temporary wrapper from FromHandle gives way and is deleted; a permanent wrapper keeps the
// widget and the call fails.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!hWnd)
        return FALSE;
    if (CWnd* old = FromHandlePermanent(hWnd)) {
        if (!old->m_bAutoDelete)
            return FALSE;
        old->Detach();
        delete old;
    }
    if (!Attach(hWnd))
        return FALSE;
    // The widget's child and visibility bits are added to whatever style this wrapper already had.
    m_dwStyle |= (hWnd->isWindow() ? 0u : DWORD(WS_CHILD)) | (hWnd->isHidden() ? 0u : DWORD(WS_VISIBLE));
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    if (!pParent || !pParent->m_hWnd)
        return FALSE;
    CWnd* item = pParent->GetDlgItem(int(nID));
    if (!item)
        return FALSE;
    // Read before SubclassWindow, which may delete the wrapper GetDlgItem returned.
    DWORD style = item->m_dwStyle, ex = item->m_dwExStyle;
    HWND h = item->m_hWnd;
    if (!SubclassWindow(h))
        return FALSE;
    m_dwStyle = style;
    m_dwExStyle = ex;
    return TRUE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

// For items whose wrapper is auto-deleting; visibility and enablement stay with the widget, where
// GetStyle reads them.
void CWnd::SetupOwnedItem(DWORD style, DWORD exStyle, const std::string& text)
{
    m_bAutoDelete = TRUE;
    m_dwStyle = style & ~(WS_VISIBLE | WS_DISABLED);
    m_dwExStyle = exStyle;
    SetWindowText(text);
}

// A WS_CHILD window is a plain child widget; any other gets top-level flags from
// TopLevelWindowType for its parent.
HWND CWnd::CreateWidget(const CREATESTRUCT& cs, QWidget* parent)
{
    if (cs.style & WS_CHILD)
        return new CWndWidget(parent);
    Qt::WindowFlags flags = TopLevelWindowType(parent);
    // A pop-up window without a caption has no title bar and no border.
    if ((cs.style & WS_POPUP) && (cs.style & WS_CAPTION) == 0)
        flags |= Qt::Window | Qt::FramelessWindowHint;
    return new CWndWidget(parent, flags);
}

BOOL CWnd::Create(const char* className, const std::string& windowName, DWORD style, const RECT& rect,
                  CWnd* pParent, UINT nID, void* pContext)
{
    return CreateEx(0, className, windowName, style, rect, pParent, nID, pContext);
}

namespace {

// Gives a new window the place and size of cs, the desktop choosing what is CW_USEDEFAULT.
void PlaceNewWindow(CWnd* wnd, const CREATESTRUCT& cs, bool child)
{
    // Only cs.x and cs.cx decide what is default; CreateEx sets all four fields to CW_USEDEFAULT
    // together.
    const bool defaultPlace = cs.x == CW_USEDEFAULT, defaultSize = cs.cx == CW_USEDEFAULT;
    // A child is never placed by the desktop: a default place or size becomes 0.
    if (child || (!defaultPlace && !defaultSize)) {
        wnd->MoveWindow(defaultPlace ? 0 : cs.x, defaultPlace ? 0 : cs.y, defaultSize ? 0 : cs.cx,
                        defaultSize ? 0 : cs.cy, FALSE);
        return;
    }
    // The desktop's size for a new window: three quarters of the screen, and
    // never smaller than the smallest window the program's frames are made for.
    QSize size(cs.cx, cs.cy);
    if (defaultSize) {
        size = QSize(640, 480);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            // Example: an available area of 1920x1040 gives 1440x780, and one of 800x600 gives the
            // floor of 640x480.
            size = QSize(std::max(640, avail.width() * 3 / 4), std::max(480, avail.height() * 3 / 4));
        }
    }
    // With a default place only the size is set, less the hidden top strip that MoveWindow would
    // also take off; otherwise MoveWindow sets both.
    if (defaultPlace)
        wnd->m_hWnd->resize(size.width(), std::max(0, size.height() - wnd->GetHiddenTop())); // the window manager places it
    else
        wnd->MoveWindow(cs.x, cs.y, size.width(), size.height(), FALSE);
}

} // namespace

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const std::string& windowName, DWORD style,
                    const RECT& rect, CWnd* pParent, UINT nID, void* pParam)
{
    if (m_hWnd)
        return FALSE;
    CREATESTRUCT cs;
    cs.lpCreateParams = pParam;
    cs.pParent = pParent;
    cs.nID = nID;
    // A rectangle starting at CW_USEDEFAULT leaves place and size to the desktop.
    const bool byDesktop = rect.left == CW_USEDEFAULT;
    // Example: a rect starting at CW_USEDEFAULT makes x, y, cx and cy all CW_USEDEFAULT; rect (10,
    // 20, 410, 320) gives x 10, y 20, cx 400, cy 300.
    cs.x = rect.left;
    cs.y = byDesktop ? CW_USEDEFAULT : rect.top;
    cs.cx = byDesktop ? CW_USEDEFAULT : rect.right - rect.left;
    cs.cy = byDesktop ? CW_USEDEFAULT : rect.bottom - rect.top;
    cs.style = style;
    cs.dwExStyle = exStyle;
    cs.lpszName = windowName;
    cs.lpszClass = className ? className : "";
    // PreCreateWindow may change any field, so the rest reads cs and not the arguments.
    if (!PreCreateWindow(cs))
        return FALSE;
    // Visibility and enablement live in the widget: WS_DISABLED is applied to it below, and
    // WS_VISIBLE at the end.
    m_dwStyle = cs.style & ~(WS_VISIBLE | WS_DISABLED);
    m_dwExStyle = cs.dwExStyle;
    QWidget* parentW = cs.pParent ? cs.pParent->m_hWnd : nullptr;
    bool child = (cs.style & WS_CHILD) != 0;
    // A child needs a parent widget to live in.
    if (child && !parentW)
        return FALSE;
    HWND h = CreateWidget(cs, parentW);
    if (!h)
        return FALSE;
    // A top-level window with a parent is owned by it; GetParent of a top-level window returns
    // this owner.
    if (!child && !(cs.style & WS_CHILD) && cs.pParent)
        m_pOwner = cs.pParent;
    // The widget is deleted when it cannot be registered, so none is left behind by a failed
    // create.
    if (!Attach(h)) {
        delete h;
        return FALSE;
    }
    m_bEraseBackground = dynamic_cast<CWndWidget*>(h) != nullptr;
    // Only children keep a control ID; a top-level window gets 0.
    SetDlgCtrlID(int(child ? cs.nID : 0));
    m_strText = cs.lpszName;
    SetWidgetText(cs.lpszName);
    // Hidden explicitly, so showing the parent does not show it; WS_VISIBLE shows it at the end.
    if (child)
        h->hide();
    if (cs.style & WS_DISABLED)
        h->setEnabled(false);
    PlaceNewWindow(this, cs, child);
    // The handler sees the window already placed and sized. A result of -1 destroys it and fails
    // the create, which is also what HandlerFailed returns when a WM_CREATE handler throws.
    if (SendMessage(WM_CREATE, 0, LPARAM(&cs)) == -1) {
        DestroyWindow();
        return FALSE;
    }
    // A WM_CREATE handler may have destroyed the window itself.
    if (!m_hWnd)
        return FALSE;
    // Insets and a first OnSize come before showing, so the window lays out its client area at its
    // real size.
    RecalcNonClient();
    CRect rc;
    GetClientRect(&rc);
    OnSize(SIZE_RESTORED, rc.Width(), rc.Height());
    if (cs.style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

// WM_DESTROY reaches a window before its children, and the whole subtree before any WM_NCDESTROY.
void CWnd::SendDestroyTree()
{
    ::SendMessage(m_hWnd, WM_DESTROY, 0, 0);
    // The handler may have ended this window already, leaving no children to walk.
    if (!m_hWnd)
        return;
    // A window may end another of them as it hears of its end (a view its
    // search window): the list is taken first, and a child gone is passed by.
    QList<QPointer<QWidget>> kids;
    // Child widgets that are windows of their own are included too.
    for (QObject* o : m_hWnd->children())
        if (auto* w = qobject_cast<QWidget*>(o))
            kids.push_back(w);
    for (const QPointer<QWidget>& w : kids)
        if (CWnd* c = w ? FromHandlePermanent(w) : nullptr)
            c->SendDestroyTree();
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // Held in a QPointer: a destroy handler may delete the widget, and WM_NCDESTROY may delete
    // this object, so only w is used afterwards.
    QPointer<QWidget> w = m_hWnd;
    // Ended without WM_CAPTURECHANGED, as the window is going.
    if (g_capture == this)
        EndCapture(nullptr, false);
    SendDestroyTree();
    if (!w)
        return TRUE;
    // Children end first; then this window (which may delete this object).
    QList<QWidget*> kids = w->findChildren<QWidget*>();
    // findChildren lists parents before their children, so walking it backwards ends each
    // descendant before its ancestors; IsWindow skips any already ended.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (IsWindow(*it))
            ::SendMessage(*it, WM_NCDESTROY, 0, 0);
    if (w && IsWindow(w))
        ::SendMessage(w, WM_NCDESTROY, 0, 0);
    // Deleting the widget deletes the child widgets still under it.
    delete w.data();
    return TRUE;
}

// Leaves the widget alive: drops the capture, the hook and the registration, then calls
// PostNcDestroy last, since it may delete this object.
void CWnd::DoNcDestroy()
{
    HWND h = m_hWnd;
    if (!h)
        return;
    if (g_capture == this)
        EndCapture(nullptr, false);
    SetWindowProc(h, nullptr);
    Detach();
    PostNcDestroy();
}

int CWnd::OnCreate(LPCREATESTRUCT) { return 0; }
void CWnd::OnDestroy() {}
void CWnd::OnNcDestroy() { DoNcDestroy(); }
// Deletes only auto-deleting wrappers, such as the temporary ones from FromHandle and items from
// SetupOwnedItem.
void CWnd::PostNcDestroy()
{
    if (m_bAutoDelete)
        delete this;
}

// ---------------------------------------------------------------------------
// Messages

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, msg, wParam, lParam); }
BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, msg, wParam, lParam); }

// Only direct children with a wrapper get the message, and with bDeep it goes deeper only through
// them: a widget without a wrapper is skipped with its subtree, as is a child the message
// destroyed.
void CWnd::SendMessageToDescendants(UINT msg, WPARAM wParam, LPARAM lParam, BOOL bDeep)
{
    if (!m_hWnd)
        return;
    const auto kids = m_hWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : kids) {
        if (CWnd* c = FromHandlePermanent(w)) {
            ::SendMessage(w, msg, wParam, lParam);
            if (bDeep && IsWindow(w))
                c->SendMessageToDescendants(msg, wParam, lParam, TRUE);
        }
    }
}

// Common messages go to their virtual handlers; WM_COMMAND and WM_NOTIFY return only when handled
// and otherwise fall through. The rest goes to the message map, then to DefWindowProc.
LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam))
            return 0;
        break;
    case WM_NOTIFY: {
        LRESULT r = 0;
        if (OnNotify(wParam, lParam, &r))
            return r;
        break;
    }
    case WM_TIMER: OnTimer(UINT_PTR(wParam)); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_CREATE: return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_NCDESTROY: OnNcDestroy(); return 0;
    case WM_SYSCOMMAND: OnSysCommand(UINT(wParam), lParam); return 0;
    case WM_SETTINGCHANGE: OnSettingChange(UINT(wParam), reinterpret_cast<const char*>(lParam)); return 0;
    case WM_SYSCOLORCHANGE: OnSysColorChange(); return 0;
    case WM_NCHITTEST: return OnNcHitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    case WM_NCACTIVATE: return OnNcActivate(BOOL(wParam));
    case WM_SHOWWINDOW: OnShowWindow(BOOL(wParam), UINT(lParam)); return 0;
    // Packed as in Win32: the activation state in the low word, the minimized flag in the high
    // word; no other window is passed.
    case WM_ACTIVATE: OnActivate(LOWORD(DWORD(wParam)), nullptr, HIWORD(DWORD(wParam))); return 0;
    // Example: lParam 0x01E00280 gives width 640 (0x280) and height 480 (0x1E0).
    case WM_SIZE: OnSize(UINT(wParam), LOWORD(DWORD(lParam)), HIWORD(DWORD(lParam))); return 0;
    case WM_INITMENUPOPUP: OnInitMenuPopup(reinterpret_cast<CMenu*>(wParam), LOWORD(DWORD(lParam)), HIWORD(DWORD(lParam))); return 0;
    case WM_NCPAINT: OnNcPaint(); return 0;
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<void*>(wParam)); return 0;
    case WM_CAPTURECHANGED: OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(lParam))); return 0;
    default: break;
    }
    // Map entries of kind Message match on the message number alone.
    if (const MsgMapEntry* e = FindEntry(MsgKind::Message, msg, 0, 0)) {
        MsgParams p{wParam, lParam};
        LRESULT r = 0;
        DispatchEntry(e, 0, &p, &r);
        return r;
    }
    return DefWindowProc(msg, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved in Win32, so they are masked off
        // before comparing.
        switch (wParam & 0xFFF0) {
        // Posted, so the close runs after the current message has finished.
        case SC_CLOSE: PostMessage(WM_CLOSE); break;
        case SC_MINIMIZE: ShowWindow(SW_SHOWMINIMIZED); break;
        case SC_MAXIMIZE: ShowWindow(SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(SW_RESTORE); break;
        case SC_MOVE:
            if (m_hWnd && m_hWnd->windowHandle())
                m_hWnd->windowHandle()->startSystemMove();
            break;
        // A size command starts a system resize from the bottom-right corner.
        case SC_SIZE:
            if (m_hWnd && m_hWnd->windowHandle())
                m_hWnd->windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
            break;
        default: break;
        }
        return 0;
    // The default close destroys the window; an OnClose override can stop that.
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_CONTEXTMENU:
        // A child that shows no menu of its own leaves it to its parent.
        if (m_hWnd && !m_hWnd->isWindow())
            if (CWnd* parent = GetParent())
                return parent->SendMessage(WM_CONTEXTMENU, wParam, lParam);
        return 0;
    default: return 0;
    }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra) { return CCmdTarget::OnCmdMsg(nID, nCode, pExtra); }

BOOL CWnd::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The control's own map answers its reflected notifications: a command by its notification
    // code, a WM_NOTIFY by the header's code, with the control ID passed on.
    if (msg == WM_COMMAND) {
        int code = HIWORD(DWORD(wParam));
        if (const MsgMapEntry* e = FindEntry(MsgKind::CommandReflect, WM_COMMAND, code, 0))
            return DispatchEntry(e, LOWORD(DWORD(wParam)), nullptr, pResult);
    } else if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (const MsgMapEntry* e = FindEntry(MsgKind::NotifyReflect, WM_NOTIFY, hdr->code, 0))
            return DispatchEntry(e, UINT(hdr->idFrom), hdr, pResult);
    }
    return FALSE;
}

// wParam packs the command ID in the low word and the notification code in the high word; lParam
// is the sending control, null for a menu or accelerator.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT nID = LOWORD(DWORD(wParam));
    int nCode = HIWORD(DWORD(wParam));
    auto hCtl = reinterpret_cast<HWND>(lParam);
    // The control gets its notification reflected back before this window routes the command; a
    // wrapper that is its own sender skips that.
    if (hCtl) {
        // The control sees its own notification first.
        if (CWnd* ctl = FromHandlePermanent(hCtl)) {
            LRESULT r = 0;
            if (ctl != this && ctl->OnChildNotify(WM_COMMAND, wParam, lParam, &r))
                return TRUE;
        }
    } else if (nCode == 0) {
        // A menu or accelerator command: disabled items do nothing.
        CCmdUI state;
        // Runs the update handler for the ID; a command found disabled does nothing, as if its
        // item were greyed.
        state.m_nID = nID;
        state.DoUpdate(this, TRUE);
        if (!state.m_bEnabled)
            return FALSE;
    }
    // OnCmdMsg routes the command through the message maps.
    return OnCmdMsg(nID, nCode, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr)
        return FALSE;
    // As with commands, the sending control sees its reflected notification first.
    if (CWnd* ctl = FromHandlePermanent(hdr->hwndFrom)) {
        if (ctl != this && ctl->OnChildNotify(WM_NOTIFY, 0, lParam, pResult))
            return TRUE;
    }
    // Matched by notification code and sender ID.
    if (const MsgMapEntry* e = FindEntry(MsgKind::Notify, WM_NOTIFY, hdr->code, UINT(hdr->idFrom)))
        return DispatchEntry(e, UINT(hdr->idFrom), hdr, pResult);
    // Nobody here handles it: the parent may.
    if (CWnd* parent = GetParent()) {
        *pResult = parent->SendMessage(WM_NOTIFY, WPARAM(hdr->idFrom), lParam);
        // A forwarded notification counts as handled whatever the parent does; the parent's result
        // comes back through pResult.
        return TRUE;
    }
    return FALSE;
}

// Records in m_bDefaultCalled that the handler asked for default handling; the default handlers
// below call it.
void CWnd::Default() { m_bDefaultCalled = TRUE; }

// ---------------------------------------------------------------------------
// Timers

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*)
{
    if (!m_hWnd)
        return 0;
    // One QTimer per ID: setting an existing ID restarts its timer, so SetTimer(7, 100) after
    // SetTimer(7, 500) leaves a single 100 ms timer.
    auto& t = m_timers[nIDEvent];
    if (!t) {
        t = std::make_unique<QTimer>();
        HWND h = m_hWnd;
        // Captures the widget, not this, so a tick after the window has gone goes to an
        // unregistered widget and SendMessage drops it.
        QObject::connect(t.get(), &QTimer::timeout, [h, nIDEvent]() { ::SendMessage(h, WM_TIMER, nIDEvent, 0); });
    }
    // Returns the ID, or 0 above when there is no window.
    t->start(int(nElapse));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    auto it = m_timers.find(nIDEvent);
    if (it == m_timers.end())
        return FALSE;
    // Stopped now so no further tick arrives.
    it->second->stop();
    // Deleted later: a timer may be killed from inside its own timeout.
    it->second.release()->deleteLater();
    m_timers.erase(it);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Family

CWnd* CWnd::GetParent() const
{
    if (!m_hWnd)
        return nullptr;
    // A top-level window's parent is its owner; a child's is its parent widget's wrapper, made if
    // needed.
    if (m_hWnd->isWindow())
        return m_pOwner;
    return FromHandle(m_hWnd->parentWidget());
}

// With no owner set this falls back to the parent, which for a top-level window is that same unset
// owner.
CWnd* CWnd::GetOwner() const { return m_pOwner ? m_pOwner : GetParent(); }

CWnd* CWnd::GetTopLevelParent() const
{
    if (!m_hWnd)
        return nullptr;
    return FromHandle(m_hWnd->window());
}

// Picks the window a box or dialog belongs to, first match wins: the given parent's top level, the
// innermost CBoxOwnerScope window, the top level of the window whose message is being handled, the
// active window, then the main window's top level. The scope and message candidates count only
// while their top level is visible.
CWnd* CWnd::GetSafeOwner(CWnd* pParent)
{
    if (pParent && pParent->m_hWnd)
        return pParent->GetTopLevelParent();
    if (t_boxOwner && IsWindow(t_boxOwner))
        if (QWidget* top = t_boxOwner->window(); top->isVisible())
            return FromHandle(top);
    // A box or dialog opened while a window handles a message belongs to that
    // window's top level, whose command opened it: whichever window the
    // desktop has active then (none for a moment after a dialog closes, or
    // another the user clicked) would be raised with it.
    if (t_current.hwnd && IsWindow(t_current.hwnd))
        if (QWidget* top = t_current.hwnd->window(); top->isVisible())
            return FromHandle(top);
    if (QWidget* active = QApplication::activeWindow())
        return FromHandle(active);
    CWnd* main = AfxGetMainWnd();
    return main && main->m_hWnd ? main->GetTopLevelParent() : nullptr;
}

// Scopes nest, each restoring the owner it found; an owner without a window leaves the outer one
// in effect.
CBoxOwnerScope::CBoxOwnerScope(CWnd* owner) : m_previous(t_boxOwner)
{
    if (owner && owner->m_hWnd)
        t_boxOwner = owner->m_hWnd;
}

CBoxOwnerScope::~CBoxOwnerScope() { t_boxOwner = m_previous; }

// Walks GetParent, which for a top-level window goes to its owner, so an owned window finds its
// owner's frame.
CFrameWnd* CWnd::GetParentFrame() const
{
    for (CWnd* p = GetParent(); p; p = p->GetParent())
        if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            return static_cast<CFrameWnd*>(p);
    return nullptr;
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    if (!m_hWnd)
        return nullptr;
    // Direct children only, top-level windows skipped. A widget without the ID property reads as
    // 0, so nID 0 matches the first such child.
    for (QWidget* w : m_hWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow() && w->property(kIdProperty).toInt() == nID)
            return FromHandle(w);
    return nullptr;
}

int CWnd::GetDlgCtrlID() const { return m_hWnd ? m_hWnd->property(kIdProperty).toInt() : 0; }

int CWnd::SetDlgCtrlID(int nID)
{
    // Returns the previous ID; without a widget nothing is stored and 0 comes back.
    int old = GetDlgCtrlID();
    if (m_hWnd)
        m_hWnd->setProperty(kIdProperty, nID);
    return old;
}

CWnd* CWnd::GetWindow(UINT nCmd) const
{
    if (!m_hWnd)
        return nullptr;
    // Child widgets in their parent's children order, top-level windows left out.
    auto childrenOf = [](QWidget* p) {
        QList<QWidget*> out;
        for (QObject* o : p->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                out.push_back(w);
        return out;
    };
    if (nCmd == GW_CHILD) {
        auto kids = childrenOf(m_hWnd);
        return kids.isEmpty() ? nullptr : FromHandle(kids.front());
    }
    // Answers for any window; it is null when no owner was stored.
    if (nCmd == GW_OWNER)
        return m_pOwner;
    // Sibling queries need a parent widget; a top-level window has no siblings here.
    QWidget* p = m_hWnd->isWindow() ? nullptr : m_hWnd->parentWidget();
    if (!p)
        return nullptr;
    auto sibs = childrenOf(p);
    // Never -1: this widget is a non-window child of p, so it is in the list.
    qsizetype i = sibs.indexOf(m_hWnd);
    switch (nCmd) {
    case GW_HWNDFIRST: return FromHandle(sibs.front());
    case GW_HWNDLAST: return FromHandle(sibs.back());
    case GW_HWNDNEXT: return i + 1 < sibs.size() ? FromHandle(sibs[i + 1]) : nullptr;
    case GW_HWNDPREV: return i > 0 ? FromHandle(sibs[i - 1]) : nullptr;
    default: return nullptr;
    }
}

CWnd* CWnd::SetParent(CWnd* pNewParent)
{
    CWnd* old = GetParent();
    if (m_hWnd && pNewParent && pNewParent->m_hWnd) {
        // Qt hides a widget when reparenting it, so one that was shown is shown again.
        bool vis = !m_hWnd->isHidden();
        m_hWnd->setParent(pNewParent->m_hWnd);
        if (vis)
            m_hWnd->show();
    }
    return old;
}

CWnd* CWnd::GetFocus() { return FromHandle(QApplication::focusWidget()); }

CWnd* CWnd::SetFocus()
{
    // Returns the wrapper that had the focus before, possibly null.
    CWnd* old = GetFocus();
    if (!m_hWnd)
        return old;
    // A dialog passes the focus on to the control that had it last, or to its
    // first tab stop: the keys need a control to work in.
    QWidget* to = m_hWnd;
    // Only a top-level dialog hands the focus on; any other window takes it itself.
    if (m_hWnd->isWindow() && dynamic_cast<CDialog*>(this)) {
        const auto usable = [this](QWidget* w) {
            return w && w != m_hWnd && m_hWnd->isAncestorOf(w) && w->isVisibleTo(m_hWnd) && w->isEnabled() &&
                   (w->focusPolicy() & Qt::TabFocus);
        };
        // The dialog's last focused descendant is tried first; then the focus chain is walked from
        // the dialog until a usable widget turns up or the chain comes back round.
        to = m_hWnd->focusWidget();
        for (QWidget* w = m_hWnd->nextInFocusChain(); !usable(to) && w && w != m_hWnd; w = w->nextInFocusChain())
            to = w;
        // With no usable control the dialog itself takes the focus.
        if (!usable(to))
            to = m_hWnd;
    }
    to->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetCapture() { return g_capture; }

void fwdetail::NoteLostCapture()
{
    // Qt may have ended the grab on its own (the widget went, another took it).
    if (g_capture && (!g_grabbed || QWidget::mouseGrabber() != g_grabbed))
        EndCapture(nullptr, true);
}

CWnd* CWnd::SetCapture()
{
    // A capture Qt has already ended is dropped, with notice, before anything else.
    fwdetail::NoteLostCapture();
    CWnd* old = g_capture;
    // A scroll area captures through its viewport, where its mouse events go.
    QWidget* target = m_hWnd ? MouseWidgetOf(m_hWnd) : nullptr;
    // A hidden window gets no mouse, so it cannot take it either.
    if (!target || !target->isVisible() || (old == this && g_grabbed == target))
        return old;
    // The old holder is told it lost the capture to this window.
    if (old)
        EndCapture(this, true);
    g_capture = this;
    g_grabbed = target;
    target->grabMouse();
    // Watched on the widget for hiding and on its top-level window for deactivation.
    target->installEventFilter(&Watch());
    if (QWidget* top = target->window(); top != target)
        top->installEventFilter(&Watch());
    return old;
}

// Gives up the capture without sending WM_CAPTURECHANGED; returns TRUE every time.
BOOL ReleaseCapture()
{
    EndCapture(nullptr, false);
    return TRUE;
}

CWnd* CWnd::GetActiveWindow() { return FromHandle(QApplication::activeWindow()); }

CWnd* CWnd::ChildWindowFromPoint(POINT pt, UINT nFlags) const
{
    if (!m_hWnd)
        return nullptr;
    CRect client;
    GetClientRect(&client);
    // pt is in client coordinates; adding the client origin gives widget coordinates. Example:
    // insets left 4 and top 24 with no hidden top turn (10, 5) into (14, 29).
    QPoint origin(m_ncInsets.left, m_ncInsets.top - m_nHiddenTop);
    QPoint wp(pt.x + origin.x(), pt.y + origin.y());
    // A point outside this window returns null; one inside but on no child returns this window.
    if (!m_hWnd->rect().contains(wp))
        return nullptr;
    const auto kids = m_hWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Backwards, since later children are drawn over earlier ones: the topmost child under the
    // point wins.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        QWidget* w = *it;
        if (w->isWindow() || !w->geometry().contains(wp))
            continue;
        if ((nFlags & CWP_SKIPINVISIBLE) && w->isHidden())
            continue;
        if ((nFlags & CWP_SKIPDISABLED) && !w->isEnabled())
            continue;
        // Transparent either by Qt attribute or by WS_EX_TRANSPARENT on the child's wrapper.
        if (nFlags & CWP_SKIPTRANSPARENT) {
            CWnd* c = FromHandlePermanent(w);
            if (w->testAttribute(Qt::WA_TransparentForMouseEvents) || (c && (c->m_dwExStyle & WS_EX_TRANSPARENT)))
                continue;
        }
        return FromHandle(w);
    }
    return const_cast<CWnd*>(this);
}

// ---------------------------------------------------------------------------
// State

BOOL CWnd::ShowWindow(int nCmdShow)
{
    if (!m_hWnd)
        return FALSE;
    // Returns whether the widget was shown within its parent before the call.
    BOOL was = !m_hWnd->isHidden();
    switch (nCmdShow) {
    case SW_HIDE: m_hWnd->hide(); break;
    case SW_MAXIMIZE: m_hWnd->showMaximized(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: m_hWnd->showMinimized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (m_hWnd->isWindow())
            m_hWnd->showNormal();
        else
            m_hWnd->show();
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        // The attribute is set only for this show, so later shows activate as usual.
        m_hWnd->setAttribute(Qt::WA_ShowWithoutActivating);
        m_hWnd->show();
        m_hWnd->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    default: m_hWnd->show(); break;
    }
    return was;
}

BOOL CWnd::SetForegroundWindow()
{
    // Only a top-level window can come to the front: it is shown, raised and activated.
    if (!m_hWnd || !m_hWnd->isWindow())
        return FALSE;
    m_hWnd->show();
    m_hWnd->raise();
    m_hWnd->activateWindow();
    return TRUE;
}

BOOL CWnd::IsWindowVisible() const { return m_hWnd && m_hWnd->isVisible(); }

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    if (!m_hWnd)
        return FALSE;
    // Returns whether the window was disabled before the call, not its new state.
    BOOL wasDisabled = !m_hWnd->isEnabled();
    m_hWnd->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && m_hWnd->isEnabled(); }
BOOL CWnd::IsZoomed() const { return m_hWnd && m_hWnd->isMaximized(); }
BOOL CWnd::IsIconic() const { return m_hWnd && m_hWnd->isMinimized(); }

void CWnd::SetWindowText(const std::string& text)
{
    // The stored text is what GetWindowText returns; the widget only shows it as a title.
    m_strText = text;
    SetWidgetText(text);
}

std::string CWnd::GetWindowText() const { return GetWidgetText(); }

void CWnd::SetWidgetText(const std::string& text)
{
    // Only a top-level window has a title to set; a child's text lives in m_strText alone.
    if (m_hWnd && m_hWnd->isWindow())
        m_hWnd->setWindowTitle(QString::fromStdString(text));
    // A window that draws its own non-client area repaints to show the new text.
    if (m_hWnd && m_bOwnNonClient)
        m_hWnd->update();
}

std::string CWnd::GetWidgetText() const { return m_strText; }

DWORD CWnd::GetStyle() const
{
    // The stored bits hold no live state: visible, disabled, maximized and minimized come from the
    // widget. Adding WS_VISIBLE through ModifyStyle therefore changes nothing reported here.
    DWORD s = m_dwStyle & ~(WS_VISIBLE | WS_DISABLED | WS_MAXIMIZE | WS_MINIMIZE);
    if (m_hWnd) {
        if (!m_hWnd->isHidden())
            s |= WS_VISIBLE;
        if (!m_hWnd->isEnabled())
            s |= WS_DISABLED;
        if (m_hWnd->isMaximized())
            s |= WS_MAXIMIZE;
        if (m_hWnd->isMinimized())
            s |= WS_MINIMIZE;
    }
    return s;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT nFlags)
{
    DWORD old = m_dwStyle;
    // Returns whether the stored style changed; SWP_FRAMECHANGED recomputes the insets from the
    // new style.
    m_dwStyle = (m_dwStyle & ~remove) | add;
    if (nFlags & SWP_FRAMECHANGED)
        RecalcNonClient();
    return old != m_dwStyle;
}

void CWnd::SetFont(const QFont& font, BOOL bRedraw)
{
    if (!m_hWnd)
        return;
    m_hWnd->setFont(font);
    if (bRedraw)
        m_hWnd->update();
}

QFont CWnd::GetFont() const { return m_hWnd ? m_hWnd->font() : QFont(); }

// ---------------------------------------------------------------------------
// Geometry

void CWnd::GetWindowRect(RECT* r) const
{
    if (!m_hWnd) {
        *r = CRect();
        return;
    }
    // The window rectangle reaches m_nHiddenTop pixels above the widget; the widget covers the
    // rest.
    QPoint tl = m_hWnd->mapToGlobal(QPoint(0, 0));
    *r = CRect(tl.x(), tl.y() - m_nHiddenTop, tl.x() + m_hWnd->width(), tl.y() + m_hWnd->height());
}

void CWnd::GetClientRect(RECT* r) const
{
    if (!m_hWnd) {
        *r = CRect();
        return;
    }
    // The hidden strip counts as window, then the insets come off. Example: an 800x600 widget with
    // hidden top 30, top inset 30 and no other insets has an 800x600 client area.
    int w = m_hWnd->width() - m_ncInsets.left - m_ncInsets.right;
    int h = m_hWnd->height() + m_nHiddenTop - m_ncInsets.top - m_ncInsets.bottom;
    *r = CRect(0, 0, std::max(0, w), std::max(0, h));
}

// The client origin in widget coordinates is (left inset, top inset minus hidden top); the result
// is in screen coordinates.
void CWnd::ClientToScreen(POINT* p) const
{
    if (!m_hWnd)
        return;
    // A scroll area's client area is its viewport, inside its frame: its
    // items and its mouse count from there.
    QPoint g = MouseWidgetOf(m_hWnd)->mapToGlobal(QPoint(p->x + m_ncInsets.left, p->y + m_ncInsets.top - m_nHiddenTop));
    p->x = g.x();
    p->y = g.y();
}

void CWnd::ClientToScreen(RECT* r) const
{
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *r = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::ScreenToClient(POINT* p) const
{
    if (!m_hWnd)
        return;
    // The inverse of ClientToScreen, through the same widget and the same origin.
    QPoint l = MouseWidgetOf(m_hWnd)->mapFromGlobal(QPoint(p->x, p->y));
    p->x = l.x() - m_ncInsets.left;
    p->y = l.y() - (m_ncInsets.top - m_nHiddenTop);
}

void CWnd::ScreenToClient(RECT* r) const
{
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *r = CRect(a.x, a.y, b.x, b.y);
}

// Example: with left inset 4, top inset 30 and hidden top 30, widget point (14, 40) is client
// point (10, 40).
CPoint CWnd::WidgetToClient(int x, int y) const
{
    return CPoint(x - m_ncInsets.left, y - (m_ncInsets.top - m_nHiddenTop));
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL bRepaint)
{
    if (!m_hWnd)
        return;
    // A top-level window's coordinates include the hidden strip: MoveWindow(100, 50, 800, 630)
    // with hidden top 30 gives the widget geometry (100, 80, 800, 600).
    if (m_hWnd->isWindow()) {
        m_hWnd->setGeometry(x, y + m_nHiddenTop, std::max(0, cx), std::max(0, cy - m_nHiddenTop));
    } else {
        // A child's coordinates are in its parent's client area and are shifted here into the
        // parent's widget coordinates.
        QPoint origin;
        if (CWnd* p = FromHandlePermanent(m_hWnd->parentWidget()))
            origin = QPoint(p->m_ncInsets.left, p->m_ncInsets.top - p->m_nHiddenTop);
        m_hWnd->setGeometry(x + origin.x(), y + origin.y(), std::max(0, cx), std::max(0, cy));
    }
    // Qt reports a hidden widget's new size only when it shows; windows hear it now.
    if (m_hWnd->isHidden()) {
        // Insets and OnSize are updated here as CreateEx does, so a hidden child lays out at its
        // new size.
        RecalcNonClient();
        CRect rc;
        GetClientRect(&rc);
        OnSize(SIZE_RESTORED, rc.Width(), rc.Height());
    }
    if (bRepaint)
        m_hWnd->update();
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT nFlags)
{
    if (!m_hWnd)
        return FALSE;
    // Starts from the current rectangle, in parent client coordinates for a child, so SWP_NOMOVE
    // or SWP_NOSIZE keeps that part. The insert-after window is ignored and the z-order does not
    // change.
    CRect r;
    GetWindowRect(&r);
    if (!m_hWnd->isWindow() && GetParent())
        GetParent()->ScreenToClient(&r);
    if (!(nFlags & SWP_NOMOVE))
        r = CRect(x, y, x + r.Width(), y + r.Height());
    if (!(nFlags & SWP_NOSIZE))
        r.right = r.left + cx, r.bottom = r.top + cy;
    // Example: x 10, y 20 with SWP_NOSIZE on a 300x200 window at (50, 60) moves it to (10, 20,
    // 310, 220).
    if (!(nFlags & SWP_NOMOVE) || !(nFlags & SWP_NOSIZE))
        MoveWindow(r, !(nFlags & SWP_NOREDRAW));
    if (nFlags & SWP_FRAMECHANGED)
        RecalcNonClient();
    if (nFlags & SWP_SHOWWINDOW)
        ShowWindow((nFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (nFlags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    return TRUE;
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    if (!m_hWnd)
        return;
    CRect me, ref;
    GetWindowRect(&me);
    CWnd* owner = pAlternateOwner ? pAlternateOwner : GetOwner();
    if (owner && owner->m_hWnd) {
        owner->GetWindowRect(&ref);
    } else {
        // Centres on the owner's window rectangle, else on the primary screen's available area,
        // else on 1024x768 when there is no screen.
        QRect s = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                   : QRect(0, 0, 1024, 768);
        ref = QtToRect(s);
    }
    // Example: reference (0, 0, 1920, 1080) and an 800x600 window give (560, 240).
    int x = ref.left + (ref.Width() - me.Width()) / 2;
    int y = ref.top + (ref.Height() - me.Height()) / 2;
    // Only a top-level window moves; a child keeps its place.
    if (m_hWnd->isWindow())
        MoveWindow(x, y, me.Width(), me.Height());
}

void CWnd::RecalcNonClient()
{
    if (!m_hWnd)
        return;
    NCCALCSIZE_PARAMS p;
    // The full rectangle includes the hidden top strip, as GetWindowRect does.
    int W = m_hWnd->width(), H = m_hWnd->height() + m_nHiddenTop;
    p.rgrc[0] = CRect(0, 0, W, H);
    OnNcCalcSize(TRUE, &p);
    // OnNcCalcSize shrinks rgrc[0] to the client area; each inset is the distance from an outer
    // edge.
    CRect ins(p.rgrc[0].left, p.rgrc[0].top, W - p.rgrc[0].right, H - p.rgrc[0].bottom);
    if (ins == m_ncInsets)
        return;
    QPoint oldOrigin(m_ncInsets.left, m_ncInsets.top - m_nHiddenTop);
    m_ncInsets = ins;
    // Children move by the change in client origin so their client positions stay put: a top inset
    // going from 0 to 24 moves each child down 24 pixels.
    QPoint delta = QPoint(ins.left, ins.top - m_nHiddenTop) - oldOrigin;
    for (QWidget* w : m_hWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            w->move(w->pos() + delta);
    m_hWnd->update();
}

// ---------------------------------------------------------------------------
// Drawing

void CWnd::Invalidate(BOOL) { if (m_hWnd) m_hWnd->update(); }

void CWnd::InvalidateRect(const RECT* r, BOOL)
{
    if (!m_hWnd)
        return;
    if (!r) {
        m_hWnd->update();
        return;
    }
    // The client rectangle shifted by the client origin into widget coordinates.
    QPoint o(m_ncInsets.left, m_ncInsets.top - m_nHiddenTop);
    m_hWnd->update(QRect(r->left + o.x(), r->top + o.y(), r->right - r->left, r->bottom - r->top));
}

void CWnd::UpdateWindow()
{
    if (m_hWnd && m_hWnd->isVisible())
        m_hWnd->repaint();
}

BOOL CWnd::RedrawWindow(const RECT* r, void*, UINT flags)
{
    if (!m_hWnd)
        return FALSE;
    // A frame redraw repaints the whole widget, non-client area included; otherwise only r, or
    // everything when r is null.
    if (flags & RDW_FRAME)
        m_hWnd->update();
    else
        InvalidateRect(r);
    if (flags & RDW_UPDATENOW)
        UpdateWindow();
    return TRUE;
}

void CWnd::RedrawNonClient() { if (m_hWnd) m_hWnd->update(); }

QPainter* CWnd::GetPaintPainter()
{
    // Null outside a paint; within one, a painter on the widget is made on first request and
    // reused.
    if (!m_bInPaint || !m_hWnd)
        return nullptr;
    if (!m_paintPainter)
        m_paintPainter = std::make_unique<QPainter>(m_hWnd);
    return m_paintPainter.get();
}

// ---------------------------------------------------------------------------
// Default handlers: Qt's own handling goes on.

void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnNcPaint() {}
BOOL CWnd::OnNcActivate(BOOL) { return TRUE; }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {}

void CWnd::ApplyMinTrackSize()
{
    if (!m_hWnd || !m_hWnd->isWindow())
        return;
    // Zeroed first, so an override that sets nothing leaves both limits 0 and changes nothing.
    MINMAXINFO info{};
    OnGetMinMaxInfo(&info);
    const int width = std::max(0, int(info.ptMinTrackSize.x));
    // The hidden strip belongs to the tracked height but not to the widget: a minimum of 400x330
    // with hidden top 30 becomes 400x300.
    const int height = std::max(0, int(info.ptMinTrackSize.y) - m_nHiddenTop);
    // A previously set minimum stays when both are 0.
    if (width == 0 && height == 0)
        return;
    m_hWnd->setMinimumSize(width, height);
    // A window made smaller than that grows to it now, as a drag would stop there.
    if (m_hWnd->width() < width || m_hWnd->height() < height)
        m_hWnd->resize(std::max(m_hWnd->width(), width), std::max(m_hWnd->height(), height));
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }
void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { Default(); return FALSE; }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnCaptureChanged(CWnd*) {}
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT nChar, UINT, UINT)
{
    // Alt+F4 closes a top-level window as its system menu's Close does; inside
    // a window the key travels up to it.
    if (nChar == VK_F4 && m_hWnd && m_hWnd->isWindow()) {
        // Posted as a system command, taking the same path as the Close item: DefWindowProc then
        // posts WM_CLOSE.
        PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysCommand(UINT nID, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, nID, lParam); }
void CWnd::OnSettingChange(UINT, const char*) {}
void CWnd::OnSysColorChange() {}
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) {}
void CWnd::OnDropFiles(void*) {}
void CWnd::OnNcRButtonDown(UINT, CPoint) {}

void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* p)
{
    if (!m_bOwnNonClient)
        return;
    // Without self-drawn non-client parts the client fills the whole rectangle, so all insets stay
    // 0.
    CRect& r = static_cast<CRect&>(p->rgrc[0]);
    DWORD style = GetStyle();
    // A thick frame takes precedence over a thin one; one frame width comes off each side.
    if (style & WS_THICKFRAME)
        r.DeflateRect(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME));
    else if (style & (WS_DLGFRAME | WS_BORDER))
        r.DeflateRect(GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME));
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so either bit alone adds no caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += GetSystemMetrics(SM_CYCAPTION);
    // Keeps the client height from going negative in a very short window.
    if (r.bottom < r.top)
        r.bottom = r.top;
}

LRESULT CWnd::OnNcHitTest(CPoint point)
{
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    // point is in screen coordinates.
    if (client.PtInRect(point))
        return HTCLIENT;
    // A window whose non-client area is not drawn here has no frame to hit.
    if (!m_bOwnNonClient)
        return HTCLIENT;
    CRect win;
    GetWindowRect(&win);
    // The widget starts m_nHiddenTop below the window rectangle; hits count only on the widget.
    win.top += m_nHiddenTop;
    if (!win.PtInRect(point))
        return HTNOWHERE;
    if (GetStyle() & WS_THICKFRAME) {
        // f is the frame width and corner how far along an edge a corner zone reaches. Example
        // with f 4: a point on the bottom edge within 16 pixels of the left is HTBOTTOMLEFT,
        // further right it is HTBOTTOM.
        const int f = GetSystemMetrics(SM_CXFRAME), corner = 16;
        bool left = point.x < win.left + f, right = point.x >= win.right - f;
        bool top = point.y < win.top + f, bottom = point.y >= win.bottom - f;
        bool nearLeft = point.x < win.left + corner, nearRight = point.x >= win.right - corner;
        bool nearTop = point.y < win.top + corner, nearBottom = point.y >= win.bottom - corner;
        // Bottom corners are tested before top ones, so where both zones overlap in a short window
        // the bottom wins.
        if ((bottom && nearLeft) || (left && nearBottom))
            return HTBOTTOMLEFT;
        if ((bottom && nearRight) || (right && nearBottom))
            return HTBOTTOMRIGHT;
        if ((top && nearLeft) || (left && nearTop))
            return HTTOPLEFT;
        if ((top && nearRight) || (right && nearTop))
            return HTTOPRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    // Inside the frame but above the client area is caption; the rest is border.
    if (point.y < client.top)
        return HTCAPTION;
    return HTBORDER;
}

namespace {
// Resize edges for a frame hit code; any other code gives no edges, and no resize starts.
Qt::Edges EdgesOfHit(UINT hit)
{
    switch (hit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}
} // namespace

void CWnd::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    // Earlier drag state is dropped first; without a native window nothing can move or resize.
    m_captionDrag = CaptionDrag::none;
    QWindow* win = m_hWnd ? m_hWnd->window()->windowHandle() : nullptr;
    if (!win)
        return;
    // A caption press only arms a drag; OnNcMouseMove starts it once the mouse has moved far
    // enough, so a click or double click does not move the window.
    if (nHitTest == HTCAPTION) {
        m_captionDrag = CaptionDrag::pending;
        m_ptCaptionPress = point;
        m_ptWindowAtPress = m_hWnd->window()->pos();
    } else if (Qt::Edges e = EdgesOfHit(nHitTest)) {
        win->startSystemResize(e);
    }
}

void CWnd::OnNcMouseMove(UINT, CPoint point)
{
    // Only after a caption press; button up and double click disarm it.
    if (m_captionDrag == CaptionDrag::none)
        return;
    QWidget* top = m_hWnd->window();
    const QPoint moved(point.x - m_ptCaptionPress.x, point.y - m_ptCaptionPress.y);
    if (m_captionDrag == CaptionDrag::pending) {
        // Movement below Qt's drag distance keeps the drag pending.
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return;
        // The window manager moves it when it can; otherwise we follow the mouse.
        QWindow* win = top->windowHandle();
        // Once the window manager has taken over the move, the drag is done here.
        if (win && !top->isMaximized() && win->startSystemMove()) {
            m_captionDrag = CaptionDrag::none;
            return;
        }
        // A maximized window is not dragged at all.
        m_captionDrag = top->isMaximized() ? CaptionDrag::none : CaptionDrag::manual;
    }
    // Example: pressed at (500, 10) with the window at (200, 100), the mouse at (530, 40) moves
    // the window to (230, 130).
    if (m_captionDrag == CaptionDrag::manual)
        top->move(m_ptWindowAtPress + moved);
}

void CWnd::OnNcLButtonUp(UINT, CPoint) { m_captionDrag = CaptionDrag::none; }

void CWnd::OnNcLButtonDblClk(UINT nHitTest, CPoint)
{
    m_captionDrag = CaptionDrag::none;
    // A double click on the caption toggles between maximized and restored.
    if (nHitTest == HTCAPTION)
        ShowWindow(IsZoomed() ? SW_RESTORE : SW_MAXIMIZE);
}

#pragma once

// A dialog driven by the keys as the window system gives them: each key goes
// to the top-level window that is active (the dialog that is up, or the
// window it came from) and Qt routes it on to the focus as it does for the
// user. A dialog's loop returns only when it ends, so the keys come from a
// script of steps run from the event loop, each once what it waits for holds.
#include "platform/framework/dialog.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "support/window_input.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace uitest {

// A script of steps run from the event loop, each once what it waits for
// holds: a menu's loop and a dialog's loop return only when they end.
class KeyScript {
public:
    void Then(std::function<bool()> ready, std::function<void()> act) { m_steps.push_back({std::move(ready), std::move(act)}); }
    bool Run()
    {
        m_running = true;
        QTimer::singleShot(0, &m_context, [this] { Pump(); });
        const bool ended = uitest::WaitFor([this] { return !m_running; });
        return ended && !m_stuck;
    }

private:
    void Pump()
    {
        if (std::chrono::steady_clock::now() > qrtest::StuckDeadline()) {
            m_stuck = true;
            m_steps.clear();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
        if (m_steps.empty()) {
            m_running = false;
            return;
        }
        if (!m_steps.front().first()) {
            QTimer::singleShot(2, &m_context, [this] { Pump(); });
            return;
        }
        auto act = std::move(m_steps.front().second);
        m_steps.pop_front();
        // The next step is due before this one acts: its keys may open a loop.
        QTimer::singleShot(0, &m_context, [this] { Pump(); });
        act();
    }

    std::deque<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    bool m_running = false;
    bool m_stuck = false;
    QObject m_context;
};

// The dialog the keys go to: the modal one that is up, or a modeless one
// that is the active window.
inline CDialog* ActiveDialog()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w ? dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(w)) : nullptr;
}

// A key pressed and let go in the window the system gives keys to now: the
// dialog that is active, or the frame.
inline void Send(QWidget* frame, QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text)
{
    CDialog* dlg = ActiveDialog();
    QWidget* to = dlg ? dlg->m_hWnd : frame;
    qt_handleKeyEvent(uitest::TopWindowOf(to), type, key, mods, text);
}
inline QString TextOf(int key, Qt::KeyboardModifiers mods)
{
    if (mods & (Qt::ControlModifier | Qt::AltModifier))
        return {};
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(key).toLower();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return QChar(key);
    if (key == Qt::Key_Return)
        return "\r";
    if (key == Qt::Key_Escape)
        return QChar(0x1b);
    if (key == Qt::Key_Tab)
        return "\t";
    return {};
}
inline void Key(QWidget* frame, int key, Qt::KeyboardModifiers mods = {})
{
    Send(frame, QEvent::KeyPress, key, mods, TextOf(key, mods));
    Send(frame, QEvent::KeyRelease, key, mods, TextOf(key, mods));
}
inline void Type(QWidget* frame, const std::string& text)
{
    for (char c : text) {
        const int key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        Send(frame, QEvent::KeyPress, key, {}, QString(QChar(c)));
        Send(frame, QEvent::KeyRelease, key, {}, QString(QChar(c)));
    }
}

// The dialog's own control that holds w (a combo's edit is the combo's).
inline QWidget* ControlOf(QWidget* dialog, QWidget* w)
{
    while (w && w->parentWidget() != dialog)
        w = w->parentWidget();
    return w;
}

inline std::string Name(QWidget* dialog, QWidget* control)
{
    const CWnd* wnd = control ? CWnd::FromHandlePermanent(control) : nullptr;
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    return std::string(control ? control->metaObject()->className() : "nothing") + " " + std::to_string(id) +
           (control && control->window() != dialog ? " (outside)" : "");
}

// Tab through every control and round to where it began, then Shift+Tab the
// same way back: what went wrong.
inline std::vector<std::string> WalkTabs(QWidget* frame, CDialog* dlg)
{
    std::vector<std::string> faults;
    QWidget* dialog = dlg->m_hWnd;
    QWidget* start = ControlOf(dialog, QApplication::focusWidget());
    const QList<QWidget*> children = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const bool focusable = std::any_of(children.begin(), children.end(), [](QWidget* w) {
        return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    });
    if (!start)
        return focusable ? std::vector<std::string>{"no control has the focus when the dialog opens"}
                         : std::vector<std::string>{};
    std::vector<QWidget*> order{start};
    for (QWidget* last = start;;) {
        Key(frame, Qt::Key_Tab);
        QWidget* now = ControlOf(dialog, QApplication::focusWidget());
        if (!now) {
            faults.push_back("Tab after " + Name(dialog, last) + " leaves the dialog");
            return faults;
        }
        if (now == last) {
            faults.push_back("Tab stays on " + Name(dialog, last));
            return faults;
        }
        if (now == start)
            break;
        if (std::find(order.begin(), order.end(), now) != order.end()) {
            faults.push_back("Tab loops back to " + Name(dialog, now) + " without reaching the first control");
            return faults;
        }
        order.push_back(now);
        last = now;
    }
    // Every control the layout gives a tab stop, shown and enabled, is
    // reached; a group of radio buttons once, at one of its buttons.
    if (const DlgTemplate* t = FindDialogTemplate(dlg->m_nIDHelp)) {
        const auto reached = [&](CWnd* c) { return std::find(order.begin(), order.end(), c->m_hWnd) != order.end(); };
        std::vector<std::vector<CWnd*>> groups;
        for (const DlgItemTemplate& item : t->items) {
            CWnd* c = dlg->GetDlgItem(int(item.id));
            const UINT type = item.style & BS_TYPEMASK;
            const bool radio = item.className == "BUTTON" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
            if (radio && c && (item.style & WS_GROUP || groups.empty() || groups.back().empty()))
                groups.emplace_back();
            if (radio && c) {
                groups.back().push_back(c);
                continue;
            }
            if (!groups.empty() && !groups.back().empty())
                groups.emplace_back();
            if (!(item.style & WS_TABSTOP) || !c || !c->m_hWnd->isVisible() || !c->m_hWnd->isEnabled())
                continue;
            if (!reached(c))
                faults.push_back("Tab never reaches " + Name(dialog, c->m_hWnd));
        }
        for (const std::vector<CWnd*>& group : groups) {
            const auto stops = std::count_if(group.begin(), group.end(), reached);
            const bool usable = std::any_of(group.begin(), group.end(), [](CWnd* r) {
                return r->m_hWnd->isVisible() && r->m_hWnd->isEnabled();
            });
            if (usable && stops != 1)
                faults.push_back("Tab stops " + std::to_string(stops) + " times in the radio group of " +
                                 Name(dialog, group.front()->m_hWnd));
        }
    }
    // Shift+Tab goes the same way back.
    for (size_t i = order.size(); i-- > 0;) {
        Key(frame, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* now = ControlOf(dialog, QApplication::focusWidget());
        if (now != order[i]) {
            faults.push_back("Shift+Tab reaches " + Name(dialog, now) + " where " + Name(dialog, order[i]) + " was due");
            break;
        }
    }
    return faults;
}

// Tab until the control of the id has the focus.
inline bool TabTo(QWidget* frame, CDialog* dlg, int id)
{
    CWnd* c = dlg->GetDlgItem(id);
    for (int i = 0; c && i < 30; ++i) {
        if (ControlOf(dlg->m_hWnd, QApplication::focusWidget()) == c->m_hWnd)
            return true;
        Key(frame, Qt::Key_Tab);
    }
    return false;
}

// The steps that choose a menu bar's entry by its letters, once `ready`
// holds: Alt with the menu's letter, then the entry's letter in the menu.
inline void ChooseByLetters(KeyScript& script, QWidget* top, std::function<bool()> ready, int menuLetter,
                            int entryLetter)
{
    script.Then(std::move(ready), [top, menuLetter] {
        Send(top, QEvent::KeyPress, Qt::Key_Alt, {}, {});
        Send(top, QEvent::KeyPress, menuLetter, Qt::AltModifier, {});
    });
    script.Then([] { return QApplication::activePopupWidget() != nullptr; }, [top, menuLetter, entryLetter] {
        Send(top, QEvent::KeyRelease, menuLetter, Qt::AltModifier, {});
        Send(top, QEvent::KeyRelease, Qt::Key_Alt, {}, {});
        Key(top, entryLetter);
    });
}

} // namespace uitest

#pragma once

// A menu driven by its keys as the user drives it. Each key enters where the
// window system hands input to Qt (QWindowSystemInterface, as the X
// connection does) and goes to a top-level window: the frame, or the modal
// dialog that is up; Qt routes it on to the open menu or the focus as it does
// for the user. A menu's loop and a dialog's loop return only when they end,
// so the input comes from a script of steps run from the event loop, each
// once what it waits for holds.
#include "platform/framework/menu.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "support/window_input.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace uitest {

class MenuKeys {
public:
    // How the menu under test opens: `press` opens it (and returns only once
    // it has closed), `release` lets go of the key or button while it is open.
    struct Opener {
        std::function<void(MenuKeys&)> press;
        std::function<void(MenuKeys&)> release;
    };
    // An entry of the menu: the indexes of its action in each level's actions().
    using Path = std::vector<int>;

    // top: the window the menu belongs to; excepted: commands never chosen
    // (they end the program or the window under test, or leave the machine).
    MenuKeys(QWidget* top, std::set<UINT> excepted) : m_top(top), m_excepted(std::move(excepted)) {}

    // Walk, then ChooseEach: what went wrong, nothing when all went well.
    std::vector<std::string> Drive(const Opener& opener)
    {
        if (!Walk(opener))
            m_faults.push_back("the walk did not end");
        else if (m_opened != 1)
            m_faults.push_back("the menu opened " + std::to_string(m_opened) + " times");
        else if (!ChooseEach(opener))
            m_faults.push_back("the choices did not end");
        else if (m_chosen.empty() != m_choosable.empty())
            m_faults.push_back("no command chosen");
        return m_faults;
    }

    // Opens the menu, walks every entry with Down then Up (each cascade
    // opened with Right, walked, closed with Left), closes it with Escape,
    // and notes the commands that could be chosen.
    bool Walk(const Opener& opener)
    {
        Open(opener);
        Then([this] { return Open() != nullptr; }, [this] { WalkLevel(Open(), {}, Qt::Key_Down, 0); });
        Then([this] { return Open() != nullptr; }, [this] { Key(Qt::Key_Escape); });
        Then([this] { return Idle(); }, [] {});
        return Run();
    }

    // Chooses each noted command in turn: opens the menu, moves to it with
    // Down (Right into a cascade) and presses Return; a dialog it opens is
    // closed with Escape, an in-place editor left with Escape.
    bool ChooseEach(const Opener& opener)
    {
        for (const Path& path : m_choosable) {
            Open(opener);
            Then([this] { return Open() != nullptr; }, [this, path] { MoveTo(Open(), path, 0, 0); });
            // The command is posted: a call posted after it runs once it has.
            Then([this] { return Idle(); }, [this] {
                m_commandRun = false;
                QTimer::singleShot(0, &m_context, [this] { m_commandRun = true; });
            });
            Settle();
        }
        return Run();
    }

    // A key pressed (and let go) in the window the system gives keys to now.
    void Key(int key, Qt::KeyboardModifiers mods = {}) { KeyDown(key, mods), KeyUp(key, mods); }
    void KeyDown(int key, Qt::KeyboardModifiers mods = {}) { Send(QEvent::KeyPress, key, mods); }
    void KeyUp(int key, Qt::KeyboardModifiers mods = {}) { Send(QEvent::KeyRelease, key, mods); }

    // The menu bar's menu whose title has the letter: Alt with the letter.
    static Opener BarMenu(int letterKey)
    {
        return {[letterKey](MenuKeys& k) { k.KeyDown(Qt::Key_Alt), k.KeyDown(letterKey, Qt::AltModifier); },
                [letterKey](MenuKeys& k) { k.KeyUp(letterKey, Qt::AltModifier), k.KeyUp(Qt::Key_Alt); }};
    }
    // The menu of what has the focus, asked for with Shift+F10.
    static Opener ShiftF10()
    {
        return {[](MenuKeys& k) { k.KeyDown(Qt::Key_Shift, Qt::ShiftModifier), k.KeyDown(Qt::Key_F10, Qt::ShiftModifier); },
                [](MenuKeys& k) { k.KeyUp(Qt::Key_F10, Qt::ShiftModifier), k.KeyUp(Qt::Key_Shift); }};
    }
    // The same with the Menu key, as the X connection gives it: the window is
    // asked for the keyboard's menu, then gets the key, both queued.
    static Opener MenuKey()
    {
        return {[](MenuKeys& k) {
                    QWindow* window = TopWindowOf(k.m_top);
                    const QPoint at = k.m_top->rect().center();
                    QCoreApplication::postEvent(
                        window, new QContextMenuEvent(QContextMenuEvent::Keyboard, at, k.m_top->mapToGlobal(at)));
                    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier));
                },
                [](MenuKeys& k) { k.KeyUp(Qt::Key_Menu); }};
    }
    // Where the menu opened first, in screen coordinates.
    QRect FirstOpenedAt() const { return m_firstOpenedAt; }

    // The right-button menu of a point of the widget, clicked in its window.
    static Opener RightClick(QWidget* w, QPoint at)
    {
        QPointer<QWidget> target = w;
        return {[target, at](MenuKeys&) {
                    if (target)
                        WindowMouse(target, QEvent::MouseButtonPress, at, Qt::RightButton);
                },
                [target, at](MenuKeys&) {
                    if (target)
                        WindowMouse(target, QEvent::MouseButtonRelease, at, Qt::RightButton);
                }};
    }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };

    // The innermost popup open now (a cascade over its menu).
    static QMenu* Open() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

    void Then(std::function<bool()> ready, std::function<void()> act) { m_steps.push_back({std::move(ready), std::move(act)}); }
    // Before every other step: an act that goes on in more steps puts them
    // first, before it sends its input (which may open a loop that runs them).
    void First(std::function<bool()> ready, std::function<void()> act) { m_steps.push_front({std::move(ready), std::move(act)}); }

    void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods)
    {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* to = modal ? modal : m_top.data();
        if (!to)
            return;
        QString text;
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            text = QChar(key).toLower();
        else if (key == Qt::Key_Return)
            text = "\r";
        else if (key == Qt::Key_Escape)
            text = QChar(0x1b);
        qt_handleKeyEvent(TopWindowOf(to), type, key, mods, text);
    }

    // Nothing open and every loop a step opened has returned.
    bool Idle() const
    {
        return !QApplication::activePopupWidget() && !QApplication::activeModalWidget() &&
               QThread::currentThread()->loopLevel() == m_baseLevel;
    }

    void Open(const Opener& opener)
    {
        Then([this] { return Idle(); }, [this] { m_top->activateWindow(); });
        Then([this] { return Idle() && m_top->isActiveWindow(); }, [this, opener] {
            // The release comes while the menu is open, as the user's does.
            First([this] { return Open() != nullptr; }, [this, opener] {
                if (m_opened++ == 0)
                    m_firstOpenedAt = Open()->geometry();
                opener.release(*this);
            });
            opener.press(*this);
        });
    }

    static int Entries(QMenu* menu)
    {
        int n = 0;
        for (QAction* a : menu->actions())
            n += a->isSeparator() || !a->isEnabled() ? 0 : 1;
        return n;
    }

    static UINT CommandOf(QAction* a) { return a && !a->menu() ? UINT(a->data().toULongLong()) : 0u; }

    // One key of the walk of a level, `done` of this direction sent before:
    // Down once round and on to the first entry again, then Up as far.
    void WalkLevel(QPointer<QMenu> menu, Path at, int key, int done)
    {
        if (!menu)
            return;
        if (done > Entries(menu)) {
            if (key == Qt::Key_Down)
                WalkLevel(menu, at, Qt::Key_Up, 0);
            return;
        }
        First([menu] { return menu && Open() == menu; }, [this, menu, at, key, done] { Reached(menu, at, key, done); });
        Key(key);
    }

    // The highlight has moved: a command is noted, a cascade walked on the way down.
    void Reached(QPointer<QMenu> menu, Path at, int key, int done)
    {
        QAction* a = menu ? menu->activeAction() : nullptr;
        Path here = at;
        here.push_back(a ? int(menu->actions().indexOf(a)) : -1);
        if (a && a->isEnabled() && key == Qt::Key_Down && m_seen.insert(here).second) {
            if (QMenu* sub = a->menu()) {
                QPointer<QMenu> cascade = sub;
                // Left closes the cascade; the walk of this level goes on after it.
                First([menu] { return menu && Open() == menu; }, [this, menu, at, key, done] { WalkLevel(menu, at, key, done + 1); });
                First([cascade] { return cascade && Open() == cascade; }, [this] { Key(Qt::Key_Left); });
                First([cascade] { return cascade && Open() == cascade; },
                      [this, cascade, here] { WalkLevel(cascade, here, Qt::Key_Down, 0); });
                Key(Qt::Key_Right);
                return;
            }
            if (!m_excepted.count(CommandOf(a)))
                m_choosable.push_back(here);
        }
        WalkLevel(menu, at, key, done + 1);
    }

    // Down until the entry of this level is highlighted, then Right into its
    // cascade or Return on it.
    void MoveTo(QPointer<QMenu> menu, Path path, size_t level, int tries)
    {
        if (!menu)
            return;
        const QList<QAction*> actions = menu->actions();
        QAction* target = path[level] >= 0 && path[level] < actions.size() ? actions[path[level]] : nullptr;
        if (!target || !target->isEnabled() || tries > int(actions.size()) + 1) {
            // Greyed since the walk (an earlier command changed what is chosen): closed unchosen.
            if (!target || tries > int(actions.size()) + 1)
                m_faults.push_back("not reached: " + Text(path));
            CloseAll();
            return;
        }
        if (menu->activeAction() != target) {
            First([menu] { return menu && Open() == menu; }, [this, menu, path, level, tries] { MoveTo(menu, path, level, tries + 1); });
            Key(Qt::Key_Down);
            return;
        }
        if (level + 1 < path.size()) {
            QPointer<QMenu> cascade = target->menu();
            First([cascade] { return cascade && Open() == cascade; }, [this, cascade, path, level] { MoveTo(cascade, path, level + 1, 0); });
            Key(Qt::Key_Right);
            return;
        }
        m_chosen.push_back(target->text().toStdString());
        Key(Qt::Key_Return);
    }

    void CloseAll()
    {
        if (!Open())
            return;
        First([] { return true; }, [this] { CloseAll(); });
        Key(Qt::Key_Escape);
    }

    // After a choice: each dialog the command opens is closed with Escape,
    // an editor it opened in place is left with Escape, until all is quiet.
    void Settle()
    {
        Then([this] { return m_commandRun && (Idle() || (!Open() && QApplication::activeModalWidget())); }, [this] {
            if (QApplication::activeModalWidget()) {
                Settle(), MoveLast();
                Key(Qt::Key_Escape);
                return;
            }
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus->window() == m_top->window() &&
                (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)))
                Key(Qt::Key_Escape);
        });
    }
    // The step just added goes first.
    void MoveLast()
    {
        Step s = std::move(m_steps.back());
        m_steps.pop_back();
        m_steps.push_front(std::move(s));
    }

    static std::string Text(const Path& path)
    {
        std::string s;
        for (int i : path) {
            s += '/';
            s += std::to_string(i);
        }
        return s;
    }

    // Runs the steps from the event loop until none is left; false when the
    // test got stuck first (then whatever is open is closed).
    bool Run()
    {
        m_baseLevel = QThread::currentThread()->loopLevel();
        m_running = true;
        m_stuck = false;
        QTimer::singleShot(0, &m_context, [this] { Pump(); });
        const bool ended = WaitFor([this] { return !m_running; });
        m_steps.clear();
        return ended && !m_stuck;
    }

    void Pump()
    {
        if (std::chrono::steady_clock::now() > qrtest::StuckDeadline()) {
            m_stuck = true;
            m_steps.clear();
            CMenu::EndMenu();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
        if (m_steps.empty()) {
            m_running = false;
            return;
        }
        if (!m_steps.front().ready()) {
            QTimer::singleShot(2, &m_context, [this] { Pump(); });
            return;
        }
        Step s = std::move(m_steps.front());
        m_steps.pop_front();
        // The next step is due before this one acts: its input may open a
        // loop (a menu, a dialog) that returns only when a later step ends it.
        QTimer::singleShot(0, &m_context, [this] { Pump(); });
        s.act();
    }

    QPointer<QWidget> m_top;
    std::set<UINT> m_excepted;
    std::vector<std::string> m_chosen; // the texts of the commands chosen
    std::vector<std::string> m_faults;
    int m_opened = 0; // how many times the menu opened
    QRect m_firstOpenedAt;
    std::deque<Step> m_steps;
    std::set<Path> m_seen;
    std::vector<Path> m_choosable;
    int m_baseLevel = 0;
    bool m_running = false;
    bool m_stuck = false;
    bool m_commandRun = false;
    QObject m_context; // the script's timers go with it
};

} // namespace uitest

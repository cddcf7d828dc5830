#pragma once

// Input as the window system delivers it: to the top-level window, at a point
// of that window (mouse) or to whatever has the focus there (keys), so that
// grabs, child widgets and the program's own key translation route it.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <string>

namespace uitest {

// The top-level window's native window, made when it is missing.
inline QWindow* TopWindowOf(QWidget* w)
{
    QWidget* top = w->window();
    if (!top->windowHandle())
        top->winId();
    return top->windowHandle();
}

// A left click at a point of target (its centre when none is given), given
// to its top-level window.
inline void ClickThroughWindow(QWidget* target, std::optional<QPoint> point = std::nullopt)
{
    // A press may close the window (a Quit button): the release then goes nowhere.
    QPointer<QWindow> window = TopWindowOf(target);
    const QPointF at = QPointF(target->mapTo(target->window(), point.value_or(target->rect().center())));
    const QPointF global = QPointF(target->window()->mapToGlobal(at.toPoint()));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    if (window)
        QApplication::sendEvent(window, &release);
}

// One key pressed and released in top's window.
inline void KeyThroughWindow(QWidget* top, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QPointer<QWindow> window = TopWindowOf(top);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    if (window)
        QApplication::sendEvent(window, &release);
}

// Plain text typed into top's window, a key for each character.
inline void TypeThroughWindow(QWidget* top, const std::string& text)
{
    for (const QChar c : QString::fromStdString(text))
        KeyThroughWindow(top, c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode()), {}, QString(c));
}

} // namespace uitest

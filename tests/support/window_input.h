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
#include <QtTest/QTest>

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

// The mouse as the window system delivers it: to the top-level window, at the
// point given in w's coordinates. Qt then picks the receiver as it does for
// the user (a grab, the widget the button went down on, the child under the
// point), so a grab that keeps the mouse from its owner shows here.
inline void WindowMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QWindow* window = TopWindowOf(w);
    const QPoint p = w->mapTo(w->window(), at);
    switch (type) {
    case QEvent::MouseButtonPress: QTest::mousePress(window, button, {}, p); break;
    case QEvent::MouseButtonRelease: QTest::mouseRelease(window, button, {}, p); break;
    default: QTest::mouseMove(window, p); break;
    }
}

// A left click at a point of target (its centre when none is given), given
// to its top-level window.
inline void ClickThroughWindow(QWidget* target, std::optional<QPoint> point = std::nullopt)
{
    // A press may close the window (a Quit button): the release then goes nowhere.
    QPointer<QWindow> window = TopWindowOf(target);
    const QPoint p = target->mapTo(target->window(), point.value_or(target->rect().center()));
    QTest::mousePress(window, Qt::LeftButton, {}, p);
    if (window)
        QTest::mouseRelease(window, Qt::LeftButton, {}, p);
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

// Plain text typed into top's window, a key for each character (a character
// outside the basic plane is one key, as the window system gives it).
inline void TypeThroughWindow(QWidget* top, const std::string& text)
{
    const QString s = QString::fromStdString(text);
    for (qsizetype i = 0; i < s.size();) {
        const bool pair = s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1)) : char32_t(s.at(i).unicode());
        KeyThroughWindow(top, QChar::isLetter(c) ? int(QChar::toUpper(c)) : int(c), {}, s.mid(i, pair ? 2 : 1));
        i += pair ? 2 : 1;
    }
}

} // namespace uitest

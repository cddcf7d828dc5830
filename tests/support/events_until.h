#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace uitest {

// Handles events until the condition holds: true as soon as it does, false
// once the deadline has passed. The tick wakes the wait for a condition that
// changes without an event (another thread's flag).
template <class F> bool EventsUntil(const QDeadlineTimer& deadline, F cond)
{
    QTimer tick;
    tick.start(5);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace uitest

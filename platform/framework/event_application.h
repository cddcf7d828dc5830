#pragma once

#include <QApplication>

// The program's Qt application. Every event and call of ours reaches its
// receiver through notify: a window's message, a Qt timer, a queued call, a
// signal from a socket or a drop. A failure thrown there ends that event
// alone; the user is told once, by the reporter of failed handlers, and the
// program goes on with the next event.
class CEventApplication : public QApplication {
public:
    CEventApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;
};

#include "platform/framework/event_application.h"

#include "platform/framework/wnd_bridge.h"

CEventApplication::CEventApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CEventApplication::notify(QObject* receiver, QEvent* e)
{
    try {
        return QApplication::notify(receiver, e);
    } catch (...) {
        // As a message that failed: told once the event is over.
        fwdetail::HandlerFailed(0);
        return true;
    }
}

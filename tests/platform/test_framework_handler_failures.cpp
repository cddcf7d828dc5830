// A handler that throws ends its message, not the program: the dispatch
// catches it, the user is told once the message is done, and the window goes
// on handling what comes next.
#include "platform/exceptions.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wnd.h"
#include "support/ui_test_util.h"
#include "support/window_input.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

enum : UINT { ID_FAILING_COMMAND = 40100 };
constexpr UINT_PTR kFailingTimer = 7;

const UINT g_failingMessage = RegisterWindowMessage("HandlerFailures::Failing");

enum class Road { command, timer, press, paint, message };

// A window whose handlers count their calls; the one of the armed road
// throws what is armed, once.
class FailingWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    Road armedRoad = Road::command;
    std::function<void()> armed;
    int commands = 0, ticks = 0, presses = 0, messages = 0, paints = 0;

    void OnFailingCommand()
    {
        ++commands;
        Fail(Road::command);
    }
    LRESULT OnFailingMessage(WPARAM, LPARAM)
    {
        ++messages;
        Fail(Road::message);
        return 1;
    }

protected:
    void OnTimer(UINT_PTR id) override
    {
        if (id != kFailingTimer)
            return CWnd::OnTimer(id);
        ++ticks;
        KillTimer(kFailingTimer);
        Fail(Road::timer);
    }
    void OnLButtonDown(UINT, CPoint) override
    {
        ++presses;
        Fail(Road::press);
    }
    void OnPaint() override
    {
        ++paints;
        // The painter a handler draws with is the paint's; a paint after a
        // failed one starts a painter of its own again.
        QPainter* painter = GetPaintPainter();
        painter->fillRect(QRect(0, 0, 10, 10), Qt::red);
        Fail(Road::paint);
    }

private:
    void Fail(Road road)
    {
        if (road != armedRoad)
            return;
        if (auto f = std::exchange(armed, nullptr))
            f();
    }
};

BEGIN_MESSAGE_MAP(FailingWnd, CWnd)
    ON_COMMAND(ID_FAILING_COMMAND, &FailingWnd::OnFailingCommand)
    ON_MESSAGE(g_failingMessage, &FailingWnd::OnFailingMessage)
END_MESSAGE_MAP()

class NoCreation : public CWnd {
protected:
    int OnCreate(LPCREATESTRUCT) override { throw CMemoryException(); }
};

class HandlerFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMessageBoxHandler([this](const std::string& text, UINT type, UINT) {
            boxes.push_back(text);
            types.push_back(type);
            return IDOK;
        });
        ASSERT_TRUE(wnd.Create(nullptr, "failing", WS_OVERLAPPED, CRect(0, 0, 200, 150), nullptr, 0));
        wnd.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        wnd.DestroyWindow();
        SetMessageBoxHandler(nullptr);
    }
    FailingWnd wnd;
    std::vector<std::string> boxes;
    std::vector<UINT> types;
};

TEST_F(HandlerFailures, EachRoadCatchesTellsAndGoesOn)
{
    const std::string eio = std::strerror(EIO);
    struct Row {
        const char* name;
        Road road;
        std::function<void()> thrown;
        // Sends what reaches the handler, as the program's input does.
        std::function<void(FailingWnd&)> send;
        std::function<int(const FailingWnd&)> calls;
        std::vector<std::string> told;
    };
    const Row rows[] = {
        {"a posted command", Road::command, [] { throw CFileException(CFileException::hardIO, EIO, "/mnt/nfs/cache/IDX00.raw"); },
         [](FailingWnd& w) { w.PostMessage(WM_COMMAND, ID_FAILING_COMMAND, 0); },
         [](const FailingWnd& w) { return w.commands; },
         {"An error occurred while accessing /mnt/nfs/cache/IDX00.raw.\n" + eio}},
        {"a sent command, the file unnamed", Road::command, [] { throw CFileException(CFileException::hardIO, EIO); },
         [](FailingWnd& w) { w.SendMessage(WM_COMMAND, ID_FAILING_COMMAND, 0); },
         [](const FailingWnd& w) { return w.commands; }, {"A file could not be read or written.\n" + eio}},
        {"a timer", Road::timer, [] { throw CMemoryException(); }, [](FailingWnd& w) { w.SetTimer(kFailingTimer, 1); },
         [](const FailingWnd& w) { return w.ticks; }, {"Insufficient memory."}},
        {"a mouse press", Road::press, [] { throw -11004; },
         [](FailingWnd& w) {
             uitest::WindowMouse(w.m_hWnd, QEvent::MouseButtonPress, QPoint(50, 50));
             uitest::WindowMouse(w.m_hWnd, QEvent::MouseButtonRelease, QPoint(50, 50));
         },
         [](const FailingWnd& w) { return w.presses; }, {"The operation could not be completed."}},
        {"a paint", Road::paint, [] { throw CArchiveException(CArchiveException::endOfFile, "trip.kvt"); },
         [](FailingWnd& w) { w.m_hWnd->repaint(); }, [](const FailingWnd& w) { return w.paints; },
         {"An error occurred while accessing trip.kvt.\nThe file ends before its contents do: it was cut short."}},
        // Thrown after the user was told: nothing more to say.
        {"a registered message", Road::message, [] { throw CUserException(); },
         [](FailingWnd& w) { w.PostMessage(g_failingMessage, 0, 0); },
         [](const FailingWnd& w) { return w.messages; }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.clear();
        types.clear();
        const int before = row.calls(wnd);
        wnd.armedRoad = row.road;
        wnd.armed = row.thrown;
        row.send(wnd);
        ASSERT_TRUE(uitest::WaitFor([&] { return row.calls(wnd) == before + 1; }));
        // Told once the message is done, not inside it.
        if (!row.told.empty()) {
            ASSERT_TRUE(uitest::WaitFor([&] { return boxes.size() == row.told.size(); }));
        }
        // The program goes on: the same road reaches the handler again.
        row.send(wnd);
        ASSERT_TRUE(uitest::WaitFor([&] { return row.calls(wnd) == before + 2; }));
        EXPECT_EQ(boxes, row.told);
        for (UINT type : types)
            EXPECT_EQ(type, UINT(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_TRUE(wnd.m_hWnd->isVisible());
    }
    // The paint after the failed one drew with a painter of its own.
    EXPECT_EQ(uitest::Pixel(uitest::Grab(wnd.m_hWnd), 5, 5), RGB(255, 0, 0));

    // A window whose creation fails is not made.
    boxes.clear();
    NoCreation none;
    EXPECT_FALSE(none.Create(nullptr, "none", WS_OVERLAPPED, CRect(0, 0, 50, 50), nullptr, 0));
    EXPECT_EQ(none.m_hWnd, nullptr);
    ASSERT_TRUE(uitest::WaitFor([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes[0], "Insufficient memory.");
}

} // namespace

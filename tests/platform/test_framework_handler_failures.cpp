// A handler that throws ends its message, not the program: the dispatch
// catches it, the user is told once the message is done, and the window goes
// on handling what comes next.
#include "platform/exceptions.h"
#include "platform/framework/message_box.h"
#include "platform/framework/ole_drop.h"
#include "platform/framework/wnd.h"
#include "platform/posted_call.h"
#include "platform/registry.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "support/window_input.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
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

// A drop target whose drop runs what the test gives it.
class CallingDropTarget : public COleDropTarget {
public:
    std::function<void()> onDrop;
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    BOOL OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) override
    {
        if (auto f = std::exchange(onDrop, nullptr))
            f();
        return TRUE;
    }
};

// Outside any window's dispatch, on every road by which the program's own
// calls are delivered (a Qt timer, as the update handlers and the frame's
// idle work run; a queued call from a worker; a Qt object's signal, as a
// socket's hand-over comes; a drop; the settings' scheduled commit): a
// failure is told once, and the next call on the same road is made.
TEST_F(HandlerFailures, EachRoadOutsideTheDispatchCatchesTellsAndGoesOn)
{
    qrtest::TempDir dir;
    CallingDropTarget drop;
    ASSERT_TRUE(drop.Register(&wnd));
    std::vector<std::unique_ptr<CRegistryStore>> stores;
    std::vector<std::unique_ptr<QTimer>> senders;
    qrtest::EnvVar commitSoon("QR_SETTINGS_COMMIT_DELAY_MS", "0");
    struct Row {
        const char* name;
        std::function<void(std::function<void()>)> send;
    };
    const Row rows[] = {
        {"a Qt timer", [](std::function<void()> f) { QTimer::singleShot(0, qApp, f); }},
        {"a queued call", [](std::function<void()> f) { PostCall(qApp, f); }},
        {"a Qt object's signal",
         [&](std::function<void()> f) {
             senders.push_back(std::make_unique<QTimer>());
             QTimer* t = senders.back().get();
             t->setSingleShot(true);
             QObject::connect(t, &QTimer::timeout, f);
             t->start(0);
         }},
        {"a drop",
         [&](std::function<void()> f) {
             drop.onDrop = f;
             QMimeData data;
             data.setText("dropped");
             // As a drag comes: it enters, then drops.
             QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(wnd.m_hWnd, &enter);
             QDropEvent e(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(wnd.m_hWnd, &e);
         }},
        {"the settings' scheduled commit",
         [&](std::function<void()> f) {
             // A folder where the hive goes: the commit fails and tells its handler.
             const std::filesystem::path folder = dir / std::to_string(stores.size());
             std::filesystem::create_directories(folder / "user.hive");
             stores.push_back(std::make_unique<CRegistryStore>(folder, folder));
             CRegistryStore::SetCommitFailureHandler([f](const CRegistryStore::CommitFailure&) { f(); });
             const char value[] = "x";
             stores.back()->SetValue(HKEY_CURRENT_USER, "SOFTWARE\\Test", "Value", REG_SZ, value, sizeof value);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.clear();
        int calls = 0;
        row.send([&calls] {
            ++calls;
            throw CMemoryException();
        });
        ASSERT_TRUE(uitest::WaitFor([&] { return calls == 1 && boxes.size() == 1; })) << calls << " " << boxes.size();
        row.send([&calls] { ++calls; });
        ASSERT_TRUE(uitest::WaitFor([&] { return calls == 2; }));
        EXPECT_EQ(boxes, std::vector<std::string>{"Insufficient memory."});
        EXPECT_TRUE(wnd.m_hWnd->isVisible());
    }
    // A commit whose handler threw counts as done all the same.
    for (const auto& store : stores)
        EXPECT_FALSE(store->HasScheduledCommit());
    CRegistryStore::SetCommitFailureHandler(nullptr);
    drop.Revoke();
}

} // namespace

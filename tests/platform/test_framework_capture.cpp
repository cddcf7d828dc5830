// The mouse capture: taken by the widget the mouse really goes to, given back
// however a drag ends, so that a click elsewhere always reaches its target.
#include "platform/framework/wnd.h"
#include "support/ui_test_util.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Takes the mouse on a press and gives it back on the release, as the
// program's drag handlers do. With `area` its mouse lives in a scroll area's
// viewport (the gallery's and the image control's form).
class Dragger : public CWnd {
public:
    explicit Dragger(bool area) : m_bArea(area) {}
    void Press()
    {
        ++presses;
        SetCapture();
    }
    void Release()
    {
        ++releases;
        if (GetCapture() == this)
            ReleaseCapture();
    }
    int presses = 0, releases = 0, lost = 0;
    CWnd* taker = nullptr;

protected:
    HWND CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
    // In a scroll area only the viewport's mouse counts, as in the gallery.
    void OnLButtonDown(UINT, CPoint) override
    {
        if (!m_bArea)
            Press();
    }
    void OnLButtonUp(UINT, CPoint) override
    {
        if (!m_bArea)
            Release();
    }
    void OnCaptureChanged(CWnd* pWnd) override
    {
        ++lost;
        taker = pWnd;
    }

private:
    bool m_bArea;
};

class Area : public QAbstractScrollArea {
public:
    Area(Dragger* owner, QWidget* parent) : QAbstractScrollArea(parent), m_owner(owner) {}

protected:
    bool viewportEvent(QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            m_owner->Press();
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            m_owner->Release();
            return true;
        }
        return QAbstractScrollArea::viewportEvent(e);
    }

private:
    Dragger* m_owner;
};

HWND Dragger::CreateWidget(const CREATESTRUCT& cs, QWidget* parent)
{
    return m_bArea ? new Area(this, parent) : CWnd::CreateWidget(cs, parent);
}

// Counts the clicks that reach it.
class Target : public CWnd {
public:
    int clicks = 0;

protected:
    void OnLButtonUp(UINT, CPoint) override { ++clicks; }
};

// A window with a panel holding the dragger, a target beside it and a second
// window that may take the capture.
struct Scene {
    explicit Scene(bool area) : dragger(area)
    {
        EXPECT_TRUE(top.Create(nullptr, "top", WS_OVERLAPPED, CRect(0, 0, 300, 200), nullptr, 0));
        EXPECT_TRUE(panel.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 150, 200), &top, 1));
        EXPECT_TRUE(dragger.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(10, 10, 140, 190), &panel, 2));
        EXPECT_TRUE(target.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(160, 10, 290, 190), &top, 3));
        EXPECT_TRUE(other.Create(nullptr, "other", WS_OVERLAPPED, CRect(0, 0, 100, 100), nullptr, 0));
        top.ShowWindow(SW_SHOW);
        top.m_hWnd->activateWindow();
        EXPECT_TRUE(uitest::WaitFor([&] { return QApplication::activeWindow() == top.m_hWnd; }));
    }
    ~Scene()
    {
        if (CWnd::GetCapture())
            ReleaseCapture();
        other.DestroyWindow();
        top.DestroyWindow();
    }
    CWnd top, panel, other;
    Dragger dragger;
    Target target;
};

TEST(FrameworkCapture, EveryWayADragEndsGivesTheMouseBack)
{
    uitest::CursorParking parking;
    struct Row {
        const char* name;
        bool area;
        // What happens between the press and the release; the release comes
        // through the window after it.
        std::function<void(Scene&)> during;
        int lost;
    };
    const Row rows[] = {
        {"released by its own button", false, [](Scene&) {}, 0},
        {"released by its own button in a scroll area", true, [](Scene&) {}, 0},
        {"the dragger hidden", true, [](Scene& s) { s.dragger.ShowWindow(SW_HIDE); }, 1},
        {"the panel around it hidden", false, [](Scene& s) { s.panel.ShowWindow(SW_HIDE); }, 1},
        {"the dragger destroyed", true, [](Scene& s) { s.dragger.DestroyWindow(); }, 0},
        {"another window takes it", false,
         [](Scene& s) {
             s.other.ShowWindow(SW_SHOWNOACTIVATE);
             s.other.SetCapture();
             EXPECT_EQ(CWnd::GetCapture(), &s.other);
             EXPECT_EQ(s.dragger.taker, &s.other);
             ReleaseCapture();
         },
         1},
        // Qt ends the grab without a word to the window: the next mouse
        // input finds it gone.
        {"Qt gives the mouse to another widget", false,
         [](Scene& s) {
             s.other.ShowWindow(SW_SHOWNOACTIVATE);
             s.other.m_hWnd->grabMouse();
             s.other.m_hWnd->releaseMouse();
         },
         1},
        {"its window deactivated", true,
         [](Scene& s) {
             s.other.ShowWindow(SW_SHOW);
             s.other.m_hWnd->activateWindow();
             EXPECT_TRUE(uitest::WaitFor([&] { return QApplication::activeWindow() == s.other.m_hWnd; }));
             s.top.m_hWnd->activateWindow();
             EXPECT_TRUE(uitest::WaitFor([&] { return QApplication::activeWindow() == s.top.m_hWnd; }));
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene s(row.area);
        QPointer<QWidget> dragged = s.dragger.m_hWnd;
        uitest::WindowMouse(s.top.m_hWnd, QEvent::MouseButtonPress, QPoint(50, 50));
        EXPECT_EQ(s.dragger.presses, 1);
        EXPECT_EQ(CWnd::GetCapture(), &s.dragger);
        // Out over the window between the two, where a release ends the drag only.
        uitest::WindowMouse(s.top.m_hWnd, QEvent::MouseMove, QPoint(155, 100));
        row.during(s);
        uitest::WindowMouse(s.top.m_hWnd, QEvent::MouseButtonRelease, QPoint(155, 100));
        if (dragged) {
            EXPECT_EQ(s.dragger.lost, row.lost);
        }
        EXPECT_EQ(CWnd::GetCapture(), nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        uitest::ClickThroughWindow(s.top.m_hWnd, QPoint(220, 100));
        EXPECT_EQ(s.target.clicks, 1);
    }
}

} // namespace

// Every drag in the browser that takes the mouse gives it back: the mouse
// comes through the top-level window as the user's does, and after each drag
// a click on the menu bar still opens its menu.
#include "browser_frame_fixture.h"

#include "browser/gallery_ctrl.h"
#include "platform/framework/menu.h"
#include "ui/menu_bar.h"
#include "ui/menu_bar_item.h"

#include <QDir>
#include <QImage>

#include <functional>
#include <optional>

using qrtest::BrowserFrameTest;

namespace {

int g_menusOpened = 0;

class MouseCaptureTest : public BrowserFrameTest {
protected:
    CGalleryCtrl& Gallery() { return *View()->GetGallery(); }
    QWidget* Port() { return Gallery().Viewport(); }
    QPoint Centre(const CRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // A point of the gallery where no picture is.
    std::optional<QPoint> EmptySpace()
    {
        for (int y = Port()->height() - 4; y > 0; y -= 6)
            for (int x = Port()->width() - 4; x > 0; x -= 6)
                if (Gallery().Model().HitTest(POINT{x, y}) < 0)
                    return QPoint(x, y);
        return std::nullopt;
    }
    // A click on the menu bar's first title, as the user makes it; whether its menu opened.
    bool MenuOpensOnClick()
    {
        g_menusOpened = 0;
        CMenu::SetChooser([](CMenu*) -> UINT {
            ++g_menusOpened;
            return 0;
        });
        CMenuBar& bar = Frame()->GetMenuBar();
        uitest::ClickThroughWindow(bar.m_hWnd, Centre(bar.GetItems().front()->m_rect));
        CMenu::SetChooser(nullptr);
        QApplication::processEvents();
        return g_menusOpened == 1;
    }
};

TEST_F(MouseCaptureTest, EachDragGivesTheMouseBackAndTheMenuBarStillOpens)
{
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    CZunMainFrame* frame = Frame();
    frame->m_hWnd->activateWindow();
    ASSERT_TRUE(uitest::WaitFor([&] { return QApplication::activeWindow() == frame->m_hWnd; }));
    const std::optional<QPoint> empty = EmptySpace();
    ASSERT_TRUE(empty.has_value()) << "the gallery shows no empty space";
    ASSERT_TRUE(MenuOpensOnClick());

    CZunToolBar& toolbar = frame->GetToolBar();
    int button = -1;
    for (int i = 0; i < toolbar.GetCount() && button < 0; ++i)
        if (!(toolbar.GetButtonStyle(i) & TBSTYLE_SEP) && (toolbar.GetButtonState(i) & TBSTATE_ENABLED))
            button = i;
    ASSERT_GE(button, 0);
    CRect buttonRect;
    toolbar.GetItemRect(button, &buttonRect);
    const CRect cell0 = Gallery().Model().GetCellRectOf(0);
    QWidget* galleryArea = Gallery().m_hWnd;
    QWidget* splitter = galleryArea->parentWidget();
    const QPoint bar(galleryArea->geometry().left() - 4, galleryArea->geometry().center().y());
    const int band = frame->GetBandHeight();
    const QPoint maximize = Centre(frame->GetButtonBox(CZunFrameWnd::kMaximize)) - QPoint(0, band);
    const int galleryLeft = galleryArea->geometry().left();

    struct Row {
        const char* name;
        QWidget* surface; // the points are in its coordinates
        QPoint from, to;
        CWnd* holder;                 // the window that holds the mouse during the drag
        std::function<bool()> effect; // what the drag did
    };
    const Row rows[] = {
        {"a click on empty gallery space", Port(), *empty, *empty, &Gallery(),
         [&] { return Gallery().GetSelectedCount() == 0; }},
        {"a rubber band over the first picture", Port(), *empty, Centre(cell0), &Gallery(),
         [&] { return Gallery().IsSelected(0); }},
        {"a cell resized by its corner", Port(), QPoint(cell0.right - 3, cell0.bottom - 3),
         QPoint(cell0.right - 23, cell0.bottom - 23), &Gallery(),
         [&] { return Gallery().Model().GetCellRect().Width() < cell0.Width(); }},
        {"a toolbar button pressed and left", toolbar.m_hWnd, Centre(buttonRect), Centre(buttonRect) + QPoint(0, 200),
         &toolbar, [&] { return !(toolbar.GetButtonState(button) & TBSTATE_PRESSED); }},
        {"the splitter bar dragged", splitter, bar, bar + QPoint(30, 0), CWnd::FromHandlePermanent(splitter),
         [&] { return galleryArea->geometry().left() == galleryLeft + 30; }},
        {"the maximise box pressed and left", frame->m_hWnd, maximize, maximize + QPoint(0, 200), frame,
         [&] { return !frame->IsZoomed() && !frame->IsButtonPressed(CZunFrameWnd::kMaximize); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uitest::WindowMouse(row.surface, QEvent::MouseButtonPress, row.from);
        // The mouse is held by the window that handles the drag.
        ASSERT_NE(row.holder, nullptr);
        EXPECT_EQ(CWnd::GetCapture(), row.holder);
        // Grabbed where its mouse arrives: the gallery's in its viewport.
        EXPECT_EQ(QWidget::mouseGrabber(), row.holder == &Gallery() ? Port() : row.holder->m_hWnd);
        uitest::WindowMouse(row.surface, QEvent::MouseMove, (row.from + row.to) / 2);
        uitest::WindowMouse(row.surface, QEvent::MouseMove, row.to);
        if (&row == &rows[1]) {
            // The band as the user sees it, over the first picture.
            QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
            EXPECT_TRUE(uitest::Grab(frame->m_hWnd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/browser_rubber_band.png"));
        }
        uitest::WindowMouse(row.surface, QEvent::MouseButtonRelease, row.to);
        EXPECT_TRUE(row.effect());
        EXPECT_EQ(CWnd::GetCapture(), nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_TRUE(MenuOpensOnClick());
    }
    EXPECT_TRUE(m_boxes.empty());
}

} // namespace

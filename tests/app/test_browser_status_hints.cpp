// The browser window's status bar: the folder's totals, the hint of the
// toolbar button under the mouse, and a menu entry's prompt while the menu is open.
#include "browser_frame_fixture.h"

#include "resources/string_table.h"
#include "browser/folder_scan.h"
#include "platform/framework/dialog.h"
#include "support/child_part.h"
#include "support/kill_part_way.h"
#include "support/small_file_system.h"
#include "ui/hover_help.h"

#include <QCursor>
#include <QDir>
#include <QFontMetrics>

#include <cstdio>
#include <functional>
#include <unistd.h>

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

TEST_F(BrowserFrameTest, TheStatusBarShowsHoverHintsAndMenuPromptsOverTheFolderTotals)
{
    uitest::CursorParking parking;
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    CZunMainFrame* frame = Frame();
    CHoverHelp* help = frame->GetHoverHelp();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->IsEnabled());
    auto pane0 = [&] {
        QApplication::processEvents();
        return frame->GetStatusBar().GetPaneText(0);
    };
    auto showsTotals = [&] { return pane0().rfind("Total number of files: 13", 0) == 0; };
    ASSERT_TRUE(uitest::WaitFor(showsTotals));

    // Over the toolbar's Paste button: its command's prompt.
    CZunToolBar& bar = frame->GetToolBar();
    CRect button;
    bar.GetItemRect(4, &button);
    ASSERT_EQ(bar.GetButton(4).id, UINT(ID_EDIT_PASTE));
    const std::string prompt(res::PromptPart(ID_EDIT_PASTE));
    ASSERT_FALSE(prompt.empty());
    // Every button has a hint.
    for (int i = 0; i < bar.GetCount(); ++i)
        EXPECT_FALSE(res::PromptPart(bar.GetButton(i).id).empty()) << bar.GetButton(i).id;
    QCursor::setPos(bar.m_hWnd->mapToGlobal(QPoint(button.CenterPoint().x, button.CenterPoint().y)));
    ASSERT_TRUE(uitest::WaitFor([&] { return pane0() == prompt; }));
    // Shown whole, however long.
    {
        UINT id = 0, style = 0;
        int width = 0;
        frame->GetStatusBar().GetPaneInfo(0, id, style, width);
        EXPECT_GE(width, QFontMetrics(frame->GetStatusBar().GetFont()).horizontalAdvance(QString::fromStdString(prompt)));
    }
    QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
    EXPECT_TRUE(uitest::Grab(frame->m_hWnd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/browser_hover_hint.png"));

    // Over the gallery, which gives no hint: the totals again.
    QWidget* gallery = View()->GetGallery()->Viewport();
    QCursor::setPos(gallery->mapToGlobal(gallery->rect().center()));
    EXPECT_TRUE(uitest::WaitFor(showsTotals));

    // While a menu is open its entry's prompt stays through the timer's ticks.
    const std::string open(res::PromptPart(ID_FILE_OPEN));
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(ID_FILE_OPEN, 0), 0);
    EXPECT_FALSE(help->IsEnabled());
    frame->SendMessage(WM_TIMER, CZunMainFrame::kStatusTimer, 0);
    EXPECT_EQ(pane0(), open);
    ASSERT_TRUE(uitest::OpenAndCloseMenu(frame, ID_FILE_OPEN, "&Open..."));
    EXPECT_TRUE(help->IsEnabled());
    EXPECT_TRUE(uitest::WaitFor(showsTotals));
}

// The status bar's first text, as its timer next sets it.
std::string StatusText(CZunMainFrame* frame)
{
    frame->SendMessage(WM_TIMER, CZunMainFrame::kStatusTimer, 0);
    return frame->GetStatusBar().GetPaneText(0);
}

// While a folder's items are being counted the status bar tells no number:
// neither 0 nor the folder's before.
TEST_F(BrowserFrameTest, WhileAFolderIsCountedTheStatusBarSaysSoRatherThanANumber)
{
    uitest::CursorParking parking;
    Open(m_camera);
    CZunMainFrame* frame = Frame();
    ASSERT_TRUE(uitest::WaitFor([&] { return StatusText(frame).rfind("Total number of files: 13", 0) == 0; }));
    const std::string trip = m_home + "/Pictures/Trip";
    fs::create_directories(trip);
    fs::copy_file(m_camera + "/photo00.jpg", trip + "/harbour.jpg");
    std::vector<std::string> whileCounting;
    CDialog::SetModalObserver([&](CDialog* d) {
        if (dynamic_cast<CFolderScanDlog*>(d))
            whileCounting.push_back(StatusText(frame));
    });
    View()->GetTreePane()->SelectFolder(trip);
    const bool counted = uitest::WaitFor([&] { return StatusText(frame).rfind("Total number of files: 1 ", 0) == 0; });
    CDialog::SetModalObserver(nullptr);
    EXPECT_TRUE(counted) << StatusText(frame);
    EXPECT_EQ(whileCounting, std::vector<std::string>{"Counting files..."});
}

// The browser as a user who may not read a folder: the folder chosen, then
// made unreadable and shown again with Ctrl+R.
class RefusedFolderChild : public BrowserFrameTest {
public:
    using BrowserFrameTest::SetUp;
    using BrowserFrameTest::TearDown;
    void TestBody() override {}
    int ShowRefused()
    {
        const std::string trip = m_home + "/Pictures/Trip";
        fs::create_directories(trip);
        fs::copy_file(m_camera + "/photo00.jpg", trip + "/harbour.jpg");
        View()->GetTreePane()->SelectFolder(trip);
        CZunMainFrame* frame = Frame();
        if (!uitest::WaitFor([&] { return StatusText(frame).rfind("Total number of files: 1 ", 0) == 0; }))
            return qrtest::ChildAnswer(1, "not shown: " + StatusText(frame), m_boxes);
        fs::permissions(trip, fs::perms::none);
        uitest::KeyThroughWindow(frame->m_hWnd, Qt::Key_R, Qt::ControlModifier);
        const std::string expected = "The folder \"" + trip + "\" cannot be read: Permission denied";
        const bool told = uitest::WaitFor([&] { return StatusText(frame) == expected; });
        const int code = !told ? 2 : GetFileItemCount() != 0 ? 3 : 0;
        const std::string seen = StatusText(frame) + ", " + std::to_string(GetFileItemCount()) + " items";
        fs::permissions(trip, fs::perms::owner_all);
        return qrtest::ChildAnswer(code, seen, m_boxes);
    }
};

QR_CHILD_PART(RefusedFolderInTheStatusBar)
{
    // The superuser reads any folder: the browser runs as another user.
    const uid_t nobody = 65534;
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        return 4;
    // The user's own folders, which the test run's (the superuser's) are not.
    const qrtest::TempDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        setenv(name, home.path().c_str(), 1);
    const int code = qrtest::InFixture<RefusedFolderChild>([](RefusedFolderChild& child) { return child.ShowRefused(); });
    std::error_code ec;
    fs::remove_all(home.path(), ec);
    // No leak check at exit: it cannot inspect a process that gave up root.
    ::_exit(code);
}

// A folder that cannot be read says so, and why, where the totals would be,
// rather than "Total number of files: 0".
TEST(BrowserStatusBar, AFolderThatCannotBeReadSaysWhyInPlaceOfTheTotals)
{
    const pid_t child = qrtest::StartChildPart("RefusedFolderInTheStatusBar", {});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_TRUE(qrtest::WaitForChild(child, status)) << "the child got stuck";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the folder not shown first, 2: the reason not told, 3: items shown, "
                                         "4: could not become another user, 100: not set up";
}

} // namespace

// Dialogs and search windows belong to the window that opened them: the
// desktop keeps each above that window, so a click on the window never hides
// one behind it.
#include "browser_frame_fixture.h"

#include "message/aphoto_view.h"
#include "message/comment_search_dlog.h"
#include "platform/framework/document.h"
#include "platform/framework/view.h"
#include "support/message_files.h"

#include <QWindow>

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

class DialogOwnerTest : public BrowserFrameTest {
protected:
    void TearDown() override
    {
        CDialog::SetModalObserver(nullptr);
        BrowserFrameTest::TearDown();
    }
    // A click on the widget through the top-level window; the window manager
    // raises and activates the window.
    static void ClickAt(CWnd* top, QWidget* target)
    {
        uitest::ClickThroughWindow(target, target->rect().center());
        top->m_hWnd->raise();
        top->m_hWnd->activateWindow();
        QApplication::processEvents();
    }
    // Whether the window belongs to the top-level window owner, as the desktop
    // sees it: owner is its transient parent and it is a dialog, the only kind
    // of window whose owner X11 window managers are told of.
    static ::testing::AssertionResult OwnedBy(QWidget* window, CWnd* owner)
    {
        if (!window || !window->windowHandle())
            return ::testing::AssertionFailure() << "no window";
        QWindow* handle = window->windowHandle();
        if (handle->transientParent() != owner->m_hWnd->windowHandle())
            return ::testing::AssertionFailure() << "transient parent " << handle->transientParent();
        if (handle->type() != Qt::Dialog)
            return ::testing::AssertionFailure() << "window type " << int(handle->type());
        return ::testing::AssertionSuccess();
    }
};

TEST_F(DialogOwnerTest, CommentSearchStaysAboveTheBrowserAndCtrlFOrTheMenuBringsItToTheFront)
{
    Open(m_camera);
    Frame()->ShowWindow(SW_MAXIMIZE);
    Focus(View()->GetGallery());
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_F, Qt::ControlModifier);
    CCommentSearchDlog* dlg = View()->GetSearchDialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->IsWindowVisible());
    EXPECT_TRUE(OwnedBy(dlg->m_hWnd, Frame()));
    EXPECT_TRUE(uitest::WaitFor([&] { return QApplication::activeWindow() == dlg->m_hWnd; }));

    // A click on the folder tree brings the browser to the front; the search
    // window is still its own.
    QWidget* tree = View()->GetTreePane()->m_hWnd;
    ClickAt(Frame(), tree);
    ASSERT_EQ(QApplication::activeWindow(), Frame()->m_hWnd);
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_TRUE(OwnedBy(dlg->m_hWnd, Frame()));

    // Ctrl+F in the browser, and the menu command, each bring it back.
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(View()->GetSearchDialog(), dlg);
    EXPECT_TRUE(uitest::WaitFor([&] { return QApplication::activeWindow() == dlg->m_hWnd; }));
    ClickAt(Frame(), tree);
    Frame()->SendMessage(WM_COMMAND, ID_COMMENT_SEARCH, 0);
    EXPECT_TRUE(uitest::WaitFor([&] { return QApplication::activeWindow() == dlg->m_hWnd; }));
    // Closed, it comes back the same way.
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_FALSE(dlg->IsWindowVisible());
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_TRUE(OwnedBy(dlg->m_hWnd, Frame()));
}

// Each dialog and search window of the browser and of the editor, opened by
// its command, belongs to the frame it was opened from.
TEST_F(DialogOwnerTest, EveryDialogBelongsToTheFrameThatOpenedIt)
{
    Open(m_camera);
    const std::string message = m_home + "/Pictures/harbour.kvt";
    qrtest::WriteMessageFile(message, 320, 240, RGB(200, 30, 40), "Boats at dawn");
    ASSERT_TRUE(Frame()->OpenInEditor(message, FALSE));
    CDocument* doc = m_app->GetMessageTemplate()->GetDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetFirstView(), nullptr);
    CWnd* editor = doc->GetFirstView()->GetTopLevelParent();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, Frame());

    struct Row {
        const char* name;
        bool inEditor;
        UINT command;
        bool modal;
    };
    const Row rows[] = {
        {"Rename All", false, ID_RENAME_ALL, true},
        {"Resize All", false, ID_RESIZE_ALL, true},
        {"Comment Search", false, ID_COMMENT_SEARCH, false},
        {"editor's Find", true, CAPhotoView::ID_COMMENT_SEARCH, false},
        {"editor's Color Preferences", true, CAPhotoView::ID_COLOR_PREFS, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CWnd* opener = r.inEditor ? editor : Frame();
        Select({0, 1});
        opener->m_hWnd->activateWindow();
        QApplication::processEvents();
        QWidget* shown = nullptr; // the modal one is gone when its command returns
        bool owned = false;
        CDialog::SetModalObserver([&](CDialog* d) {
            shown = d->m_hWnd;
            owned = OwnedBy(d->m_hWnd, opener);
            d->EndDialog(IDCANCEL);
        });
        const QWidgetList before = QApplication::topLevelWidgets();
        opener->SendMessage(WM_COMMAND, r.command, 0);
        CDialog::SetModalObserver(nullptr);
        if (!r.modal) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!before.contains(w) && w->isVisible())
                    shown = w;
            owned = OwnedBy(shown, opener);
        }
        EXPECT_NE(shown, nullptr);
        EXPECT_TRUE(owned);
    }
}

} // namespace

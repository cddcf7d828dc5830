// Every menu of the browser, the message editor and the viewer, and each of
// their right-button menus, driven by its keys through the window system:
// opened, walked entry by entry with Down and Up (cascades with Right and
// Left), closed with Escape, and each command chosen with Return, the dialogs
// it opens answered. Only the commands that end the program or the window
// under test, or hand a mail to another program, are left out. A right-button
// menu opens with the right button and with the keys (Shift+F10, the Menu
// key) on what they act on: the thumbnail, the folder, the picture.
#include "browser_frame_fixture.h"

#include "browser/gallery_ctrl.h"
#include "browser/tree_pane.h"
#include "message/ano_main_frame.h"
#include "message/aphoto_img_pane.h"
#include "message/aphoto_view.h"
#include "platform/shell.h"
#include "support/menu_keys.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_main_frame.h"
#include "viewer/viewer_view.h"

#include <QTreeWidget>

using qrtest::BrowserFrameTest;

namespace {

enum class Window { Browser, Editor, Viewer };
// How a right-button menu is asked for.
enum class By { RightButton, ShiftF10, MenuKey };

struct MenuCase {
    const char* name;
    Window window;
    int letter; // the menu bar's menu with this letter, or 0 for the right-button menu
    const char* rightClick = "";
    By by = By::RightButton;
};

const MenuCase kCases[] = {
    {"BrowserFile", Window::Browser, Qt::Key_F},
    {"BrowserEdit", Window::Browser, Qt::Key_E},
    {"BrowserView", Window::Browser, Qt::Key_V},
    {"BrowserSort", Window::Browser, Qt::Key_S},
    {"BrowserTools", Window::Browser, Qt::Key_T},
    {"BrowserHelp", Window::Browser, Qt::Key_H},
    {"BrowserThumbnail", Window::Browser, 0, "thumbnail"},
    {"BrowserThumbnailShiftF10", Window::Browser, 0, "thumbnail", By::ShiftF10},
    {"BrowserThumbnailMenuKey", Window::Browser, 0, "thumbnail", By::MenuKey},
    {"BrowserFolderTree", Window::Browser, 0, "tree"},
    {"BrowserFolderTreeShiftF10", Window::Browser, 0, "tree", By::ShiftF10},
    {"BrowserFolderTreeMenuKey", Window::Browser, 0, "tree", By::MenuKey},
    {"EditorFile", Window::Editor, Qt::Key_F},
    {"EditorEdit", Window::Editor, Qt::Key_E},
    {"EditorView", Window::Editor, Qt::Key_V},
    {"EditorComment", Window::Editor, Qt::Key_C},
    {"EditorHelp", Window::Editor, Qt::Key_H},
    {"EditorPicture", Window::Editor, 0, "picture"},
    {"EditorPictureShiftF10", Window::Editor, 0, "picture", By::ShiftF10},
    {"EditorPictureMenuKey", Window::Editor, 0, "picture", By::MenuKey},
    {"ViewerFile", Window::Viewer, Qt::Key_F},
    {"ViewerEdit", Window::Viewer, Qt::Key_E},
    {"ViewerView", Window::Viewer, Qt::Key_V},
    {"ViewerPicture", Window::Viewer, 0, "picture"},
    {"ViewerPictureShiftF10", Window::Viewer, 0, "picture", By::ShiftF10},
    {"ViewerPictureMenuKey", Window::Viewer, 0, "picture", By::MenuKey},
};

class MenuKeysTest : public BrowserFrameTest, public ::testing::WithParamInterface<MenuCase> {
protected:
    void SetUp() override
    {
        BrowserFrameTest::SetUp();
        // A command that hands a file to the desktop (Help) starts nothing.
        m_previousRunner = SetShellProcessRunner([this](const std::string& program, const std::vector<std::string>&,
                                                        ShellProcessEndHandler) {
            m_started.push_back(program);
            return true;
        });
        // The user declines what the commands ask.
        m_app->m_showMessageBox = [this](const std::string& text, UINT type) {
            m_boxes.push_back(text);
            switch (type & 0xF) {
            case MB_YESNO: return IDNO;
            case MB_OK: return IDOK;
            default: return IDCANCEL;
            }
        };
    }
    void TearDown() override
    {
        BrowserFrameTest::TearDown();
        SetShellProcessRunner(m_previousRunner);
    }

    ShellProcessRunner m_previousRunner;
    std::vector<std::string> m_started;
};

TEST_P(MenuKeysTest, EveryEntryIsWalkedAndEveryCommandChosenWithTheKeys)
{
    const MenuCase& c = GetParam();
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    Select({0});
    CFrameWnd* frame = Frame();
    QWidget* clicked = nullptr;
    QPoint at;
    QRect on; // what the right-button menu is of, in clicked's coordinates
    if (c.window == Window::Browser) {
        if (std::string(c.rightClick) == "thumbnail") {
            CGalleryCtrl& gallery = *View()->GetGallery();
            clicked = gallery.Viewport();
            const CRect cell = gallery.Model().GetCellRectOf(0);
            on = QRect(cell.left, cell.top, cell.Width(), cell.Height());
            gallery.SetFocus();
        } else if (std::string(c.rightClick) == "tree") {
            CShellTreeCtrl& tree = View()->GetTreePane()->Tree();
            CRect rc;
            ASSERT_TRUE(tree.GetItemRect(tree.GetSelectedItem(), &rc, TRUE));
            clicked = static_cast<QTreeWidget*>(tree.m_hWnd)->viewport();
            on = QRect(rc.left, rc.top, rc.Width(), rc.Height());
            tree.SetFocus();
        }
        at = on.center();
    } else if (c.window == Window::Editor) {
        ASSERT_NE(m_app->OpenInMessageEditor(m_camera + "/photo00.jpg", FALSE, 0), nullptr);
        auto* editor = dynamic_cast<CAnoMainFrame*>(m_app->GetMessageTemplate()->GetFrame());
        ASSERT_NE(editor, nullptr);
        frame = editor;
        auto* view = dynamic_cast<CAPhotoView*>(editor->GetActiveView());
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->GetImagePane(), nullptr);
        clicked = view->GetImagePane()->ImageCtrl().Viewport();
        // The keys reach the pane from the control that has the focus in it.
        editor->m_hWnd->activateWindow();
        ASSERT_TRUE(uitest::WaitFor([&] { return editor->m_hWnd->isActiveWindow(); }));
        ASSERT_TRUE(view->GetImagePane()->m_hWnd->isAncestorOf(QApplication::focusWidget()));
    } else {
        ASSERT_NE(m_app->OpenInViewer(m_camera + "/photo01.jpg"), nullptr);
        auto* viewer = dynamic_cast<CViewerMainFrame*>(m_app->GetViewerTemplate()->GetFrame());
        ASSERT_NE(viewer, nullptr);
        frame = viewer;
        auto* view = dynamic_cast<CViewerView*>(viewer->GetActiveView());
        ASSERT_NE(view, nullptr);
        clicked = view->GetImageCtrl().Viewport();
    }
    ASSERT_NE(frame, nullptr);
    frame->m_hWnd->resize(900, 650);
    if (!c.letter) {
        ASSERT_NE(clicked, nullptr);
        if (on.isNull())
            on = clicked->rect();
        if (at.isNull())
            at = on.center();
        on.moveTopLeft(clicked->mapToGlobal(on.topLeft()));
    }
    QPointer<QWidget> top = frame->m_hWnd;
    const uitest::MenuKeys::Opener opener = c.letter                ? uitest::MenuKeys::BarMenu(c.letter)
                                            : c.by == By::ShiftF10 ? uitest::MenuKeys::ShiftF10()
                                            : c.by == By::MenuKey  ? uitest::MenuKeys::MenuKey()
                                                                   : uitest::MenuKeys::RightClick(clicked, at);

    uitest::MenuKeys keys(top, {ID_APP_EXIT, ID_VIEWER_QUIT, ID_FILE_CLOSE, ID_FILE_SEND_MAIL});
    EXPECT_EQ(keys.Drive(opener), std::vector<std::string>());
    // The window the commands were chosen in is still there.
    EXPECT_TRUE(top);
    // A right-button menu opens on what it acts on, however it was asked for.
    if (!c.letter) {
        const QPoint menuAt = keys.FirstOpenedAt().topLeft();
        EXPECT_TRUE(on.contains(menuAt)) << "menu at " << menuAt.x() << "," << menuAt.y();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMenu, MenuKeysTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

} // namespace

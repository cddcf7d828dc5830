// Dialogs and search windows belong to the window that opened them: the
// desktop keeps each above that window, so a click on the window never hides
// one behind it.
#include "browser_frame_fixture.h"

#include "message/aphoto_comment_pane.h"
#include "message/aphoto_view.h"
#include "message/comment_search_dlog.h"
#include "platform/framework/message_box.h"
#include "platform/framework/document.h"
#include "platform/framework/view.h"
#include "support/message_files.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <fstream>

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

// Boxes and dialogs that the editor's and the viewer's commands open belong
// to that window, even while the desktop has another window active (the
// browser, clicked meanwhile) or none (the moment after a dialog closed):
// owned by the browser, they would raise it over the window the user works in.
TEST_F(DialogOwnerTest, BoxesAndDialogsOfTheEditorAndTheViewerBelongToThem)
{
    const std::string message = m_home + "/Pictures/harbour.kvt", notes = m_home + "/Pictures/notes.txt";
    qrtest::WriteMessageFile(message, 320, 240, RGB(200, 30, 40), "Boats at dawn", "Harbour");
    std::ofstream(notes) << "not a picture";
    const std::string nowhere = (m_dir / "no-mail-program").string();
    qrtest::EnvVar noMail("QR_MAIL_COMMAND", nowhere.c_str());
    ASSERT_TRUE(Frame()->OpenInEditor(message, FALSE));
    CWnd* editor = m_app->GetMessageTemplate()->GetDocument()->GetFirstView()->GetTopLevelParent();
    ASSERT_NE(m_app->OpenInViewer(m_camera + "/photo00.jpg"), nullptr);
    CWnd* viewer = m_app->GetViewerTemplate()->GetFrame();
    ASSERT_NE(viewer, nullptr);

    // What came up, each with the window it belongs to, in order. Boxes and
    // file dialogs are Qt's own, shown for real; a file dialog picks the file
    // the row names or is cancelled, a box is closed unanswered, a dialog of
    // ours goes on with OK.
    std::vector<std::string> seen;
    std::string pick;
    auto note = [&](QWidget* w, const std::string& what) {
        QWindow* owner = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
        seen.push_back(what + (owner == editor->m_hWnd->windowHandle()   ? " of the editor"
                               : owner == viewer->m_hWnd->windowHandle() ? " of the viewer"
                               : owner == Frame()->m_hWnd->windowHandle() ? " of the browser"
                                                                          : " of no window"));
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            {
                // The first line, as far as it tells the box apart.
                const std::string text = box->text().toStdString();
                note(box, "box \"" + text.substr(0, std::min<size_t>(24, text.find('\n'))) + "\"");
            }
            box->reject();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            note(files, "file dialog");
            if (pick.empty()) {
                files->reject();
                return;
            }
            files->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(pick));
            static_cast<QDialog*>(files)->accept();
        }
    });
    poll.start(5);
    CDialog::SetModalObserver([&](CDialog* d) {
        note(d->m_hWnd, "dialog");
        d->EndDialog(IDOK);
    });
    m_app->m_showMessageBox = [](const std::string& text, UINT type) { return ShowQtMessageBox(text, type); };

    struct Row {
        const char* name;
        bool inViewer;
        UINT command;
        std::string pick;
        std::vector<std::string> expected; // "of the editor" or "of the viewer" is added
    };
    const Row rows[] = {
        {"Save over the message's file", false, ID_FILE_SAVE, {}, {"box \"File already exists."}},
        {"Write to File", false, APhotoCommentPane::ID_WRITE_TO_FILE, {}, {"dialog", "file dialog"}},
        {"Mail without a mail program", false, APhotoCommentPane::ID_FILE_MAIL, {}, {"dialog", "box"}},
        {"Print without a printer", false, APhotoCommentPane::ID_FILE_PRINT_MESSAGE, {}, {"dialog", "box"}},
        {"Open a file that is no picture", false, ID_FILE_OPEN, notes, {"file dialog", "box \"Invalid file type.\""}},
        {"the viewer's Open of a file that is no picture", true, ID_FILE_OPEN, notes,
         {"file dialog", "box \"Invalid file type.\""}},
    };
    for (const Row& r : rows)
        for (bool browserActive : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (browserActive ? ", the browser active" : ", no window active"));
            CWnd* opener = r.inViewer ? viewer : editor;
            if (browserActive)
                Frame()->m_hWnd->activateWindow();
            else
                QApplication::setActiveWindow(nullptr);
            QApplication::processEvents();
            seen.clear();
            pick = r.pick;
            opener->SendMessage(WM_COMMAND, r.command, 0);
            ASSERT_EQ(seen.size(), r.expected.size()) << ::testing::PrintToString(seen);
            const std::string of = r.inViewer ? " of the viewer" : " of the editor";
            for (size_t i = 0; i < seen.size(); ++i) {
                const std::string& want = r.expected[i];
                EXPECT_EQ(seen[i].substr(0, want.size()), want) << seen[i];
                EXPECT_TRUE(seen[i].ends_with(of)) << seen[i];
            }
        }
}

} // namespace

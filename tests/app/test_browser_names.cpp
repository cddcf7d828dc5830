// Names given in the browser and the editor's File menu, as the user meets
// them: F2 takes the quotes that Save As writes, Home and End move through
// the gallery, a folder of the tree is
// renamed only when Rename asks for it, a paste of copied files puts no
// address into a name, and the editor's menu writes a message only when its
// buttons would.
#include "browser_frame_fixture.h"

#include "browser/gallery_ctrl.h"
#include "message/ano_main_frame.h"
#include "message/aphoto_comment_pane.h"
#include "message/aphoto_view.h"
#include "ui/rename_all_dlog.h"
#include "ui/text_entry_dlog.h"
#include "imaging/exif_text_formatter.h"
#include "imaging/image_info_set.h"

#include <QClipboard>
#include <QMimeData>
#include <QLineEdit>

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

void SaveShot(QWidget* w, const std::string& name)
{
    fs::create_directories(std::string(QR_TEST_BUILD_DIR) + "/screenshots");
    EXPECT_TRUE(uitest::Grab(w).save(QString::fromStdString(std::string(QR_TEST_BUILD_DIR) + "/screenshots/" + name)));
}

TEST_F(BrowserFrameTest, F2InTheGalleryTakesTheQuotesThatSaveAsWrites)
{
    Open(m_camera);
    CGalleryCtrl& gallery = *View()->GetGallery();
    int item = 1;
    for (const char* name : {"it's here.jpg", "say \"cheese\".jpg"}) {
        SCOPED_TRACE(name);
        Select({item});
        Focus(&gallery);
        uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_F2);
        auto* edit = qobject_cast<QLineEdit*>(gallery.Editor().m_hWnd);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible());
        edit->setText(QString::fromUtf8(name));
        // F2 again while typing: the edit goes on.
        uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_F2);
        ASSERT_TRUE(edit->isVisible());
        ASSERT_EQ(edit->text(), QString::fromUtf8(name));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        EXPECT_TRUE(fs::exists(m_camera + "/" + name));
        EXPECT_EQ(GetItemFileName(item), name);
        ++item;
    }
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
    // Both renamed pictures selected: the status bar counts them.
    Select({1, 2});
    View()->UpdateTotals();
    EXPECT_EQ(View()->GetStatusText(1).rfind("2 files (", 0), 0u) << View()->GetStatusText(1);
    Frame()->SendMessage(WM_TIMER, CZunMainFrame::kStatusTimer, 0);
    SaveShot(Frame()->m_hWnd, "browser_two_selected.png");
}

// Home, End and Ctrl+End as a file manager takes them, through the window.
TEST_F(BrowserFrameTest, HomeAndEndReachTheGallerysFirstAndLastPicture)
{
    Open(m_camera);
    CGalleryCtrl& gallery = *View()->GetGallery();
    Select({3});
    Focus(&gallery);
    const struct {
        int key;
        Qt::KeyboardModifiers keys;
        int selected;
    } rows[] = {{Qt::Key_End, {}, 12}, {Qt::Key_Home, {}, 0}, {Qt::Key_End, Qt::ControlModifier, 12}};
    for (const auto& row : rows) {
        uitest::KeyThroughWindow(Frame()->m_hWnd, row.key, row.keys);
        EXPECT_EQ(gallery.GetSelectedCount(), 1) << row.key;
        EXPECT_TRUE(gallery.IsSelected(row.selected)) << row.key;
        EXPECT_TRUE(gallery.Model().IsItemVisible(row.selected)) << row.key;
    }
    ASSERT_TRUE(AllMade());
    Frame()->SendMessage(WM_TIMER, CZunMainFrame::kStatusTimer, 0);
    EXPECT_NE(Frame()->GetStatusBar().GetPaneText(1).find("photo12.jpg"), std::string::npos);
    SaveShot(Frame()->m_hWnd, "browser_gallery_end_key.png");
}

TEST_F(BrowserFrameTest, ATreeFolderIsRenamedOnlyWhenAskedAndCopiedFilesPasteNoAddressIntoItsName)
{
    Open(m_camera);
    // Files copied from the gallery.
    Select({0});
    Focus(View()->GetGallery());
    Frame()->SendMessage(WM_COMMAND, ID_EDIT_COPY, 0);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasUrls());

    CTreePane& pane = *View()->GetTreePane();
    Focus(&pane);
    CShellTreeCtrl& tree = pane.Tree();
    HTREEITEM camera = tree.GetSelectedItem();
    ASSERT_NE(camera, nullptr);
    // What a click on the selected folder asks for after its pause: no editor.
    EXPECT_EQ(tree.EditLabel(camera), nullptr);
    EXPECT_EQ(pane.GetEditControl(), nullptr);

    // F2 asks.
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_F2);
    CEdit* edit = pane.GetEditControl();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetWindowText(), "Camera");
    // F2 again while the name is being edited: the same editor goes on.
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_F2);
    ASSERT_EQ(pane.GetEditControl(), edit);
    // The files on the clipboard are no text for the name.
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));
    Frame()->SendMessage(WM_COMMAND, ID_EDIT_PASTE, 0);
    EXPECT_EQ(edit->GetWindowText(), "Camera");
    // Text is.
    QGuiApplication::clipboard()->setText("Trip");
    EXPECT_TRUE(Enabled(ID_EDIT_PASTE));
    Frame()->SendMessage(WM_COMMAND, ID_EDIT_PASTE, 0);
    EXPECT_EQ(edit->GetWindowText(), "Trip");
    SaveShot(Frame()->m_hWnd, "browser_tree_rename.png");
    tree.EndEditLabelNow(TRUE);
    EXPECT_TRUE(fs::is_directory(m_camera));
    EXPECT_EQ(GetFileItemCount(), 13);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
}

// Save as Web Page and Write to File: the File menu and the comment pane's
// buttons say the same, without a message and with one.
TEST_F(BrowserFrameTest, TheEditorsFileMenuWritesAMessageOnlyWhenItsButtonsDo)
{
    Frame()->SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME, 0);
    auto* editor = dynamic_cast<CAnoMainFrame*>(m_app->GetMessageTemplate()->GetFrame());
    ASSERT_NE(editor, nullptr);
    auto menuEnables = [&](UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ui.DoUpdate(editor, TRUE);
        return ui.m_bEnabled;
    };
    const struct {
        UINT command, button;
    } rows[] = {{APhotoCommentPane::ID_SAVE_WEBPAGE, APhotoCommentPane::IDC_SAVEWEB},
                {APhotoCommentPane::ID_WRITE_TO_FILE, APhotoCommentPane::IDC_WRITEFILE}};
    for (const bool message : {false, true}) {
        SCOPED_TRACE(message ? "a message" : "no message");
        if (message) {
            ASSERT_NE(m_app->OpenInMessageEditor(m_camera + "/photo00.jpg", FALSE, 0), nullptr);
        }
        auto* view = dynamic_cast<CAPhotoView*>(editor->GetActiveView());
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->GetCommentPane(), nullptr);
        if (!message)
            SaveShot(editor->m_hWnd, "editor_without_message.png");
        for (const auto& row : rows) {
            EXPECT_EQ(bool(menuEnables(row.command)), message) << row.command;
            EXPECT_EQ(bool(view->GetCommentPane()->GetButton(row.button).IsWindowEnabled()), message) << row.button;
        }
    }
}

} // namespace

namespace {

// Rename All as the user meets it: Tools/Rename All over three pictures, the
// name and the first number typed key by key into its window, Return. The
// names keep every character typed; the limit of ten counts characters, a
// cactus as one.
TEST_F(BrowserFrameTest, RenameAllWritesTheNameAsTyped)
{
    Open(m_camera);
    for (const std::string base : {"Trip été ", "Été 🌵 Ωμ🌵🌵"}) {
        SCOPED_TRACE(base);
        std::string shownName;
        CDialog::SetModalObserver([&](CDialog* d) {
            auto* dlg = dynamic_cast<CRenameAllDlog*>(d);
            ASSERT_NE(dlg, nullptr);
            QWidget* top = dlg->m_hWnd;
            uitest::ClickThroughWindow(dlg->GetDlgItem(IDC_RENAME_ALL_NAME)->m_hWnd);
            uitest::KeyThroughWindow(top, Qt::Key_A, Qt::ControlModifier);
            uitest::TypeThroughWindow(top, base);
            shownName = dlg->GetDlgItemText(IDC_RENAME_ALL_NAME);
            uitest::KeyThroughWindow(top, Qt::Key_Tab);
            uitest::KeyThroughWindow(top, Qt::Key_A, Qt::ControlModifier);
            uitest::TypeThroughWindow(top, "1");
            uitest::KeyThroughWindow(top, Qt::Key_Return);
            // A refused name keeps the dialog, with a box: the test goes on.
            uitest::WaitFor([&] { return !uitest::IsUp(*dlg) || !m_boxes.empty(); });
            if (uitest::IsUp(*dlg))
                dlg->EndDialog(IDCANCEL);
        });
        Select({0, 1, 2});
        Focus(View()->GetGallery());
        Frame()->SendMessage(WM_COMMAND, ID_RENAME_ALL, 0);
        CDialog::SetModalObserver(nullptr);
        EXPECT_EQ(shownName, base);
        std::vector<std::string> listed;
        for (int i = 0; i < GetFileItemCount(); ++i)
            listed.push_back(GetItemFileName(i));
        for (int n = 1; n <= 3; ++n) {
            const std::string name = base + std::to_string(n) + ".jpg";
            EXPECT_TRUE(fs::exists(m_camera + "/" + name)) << name;
            EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
        }
        EXPECT_EQ(qrtest::FolderNames(m_camera).size(), 13u);
    }
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
}

// Tools/User Comment as the user meets it: the text typed key by key into
// its window and Return; the files hold the text as typed, capitals and
// dashes too, and the browser reads it back from them.
TEST_F(BrowserFrameTest, TheUserCommentIsWrittenAsTyped)
{
    Open(m_camera);
    // 32 characters, the field's limit, in 48 UTF-16 units.
    const std::string typed = "Été 2026 – café " + [] {
        std::string cacti;
        for (int i = 0; i < 16; ++i)
            cacti += "🌵";
        return cacti;
    }();
    std::string shown;
    CDialog::SetModalObserver([&](CDialog* d) {
        auto* dlg = dynamic_cast<CTextEntryDlog*>(d);
        ASSERT_NE(dlg, nullptr);
        QWidget* top = dlg->m_hWnd;
        uitest::KeyThroughWindow(top, Qt::Key_A, Qt::ControlModifier);
        uitest::TypeThroughWindow(top, typed);
        shown = dlg->GetDlgItemText(IDC_TEXT_ENTRY_EDIT);
        uitest::KeyThroughWindow(top, Qt::Key_Return);
        uitest::WaitFor([&] { return !uitest::IsUp(*dlg) || !m_boxes.empty(); });
        if (uitest::IsUp(*dlg))
            dlg->EndDialog(IDCANCEL);
    });
    Select({0, 1});
    Focus(View()->GetGallery());
    Frame()->SendMessage(WM_COMMAND, ID_EDIT_USER_COMMENT, 0);
    CDialog::SetModalObserver(nullptr);
    EXPECT_EQ(shown, typed);
    for (const char* name : {"/photo00.jpg", "/photo01.jpg"}) {
        CExifTextFormatter formatter;
        CExifInfoSet exif(&formatter);
        CMakerInfoSet maker(&formatter);
        ASSERT_TRUE(QueryImageFileInfo(m_camera + name, exif, maker, nullptr, nullptr));
        EXPECT_EQ(exif.GetItemText(kExifItemComment), typed) << name;
    }
    View()->ReloadFolder(TRUE);
    ASSERT_TRUE(uitest::WaitFor([&] { return GetFileItemCount() == 13; }));
    EXPECT_TRUE(AllMade());
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        ASSERT_TRUE(GetFileItem(0, TRUE)->m_exifInfo.IsValid());
        EXPECT_EQ(GetFileItem(0)->GetInfoComment(), typed);
    }
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
}

} // namespace

// The dialogs of the browser, the editor and the viewer driven by the keys
// alone, as the window system gives them: each reached from its window by its
// menu's letters, its shortcut or the keys that lead to its button,
// walked with Tab and Shift+Tab through every control (focus moves each time,
// comes round, never leaves the dialog), filled by typing, Space and the
// arrows, then ended with Return (its OK happens: a file renamed, a comment
// written and read back, a setting kept) or Escape (nothing changes).
#include "browser_frame_fixture.h"

#include "browser/contact_sheet_dlog.h"
#include "browser/file_item_store.h"
#include "browser/image_size_dlog.h"
#include "browser/resize_all.h"
#include "imaging/colour_settings.h"
#include "message/about_dlog.h"
#include "message/ano_search_dlog.h"
#include "message/ano_editor.h"
#include "message/aphoto_comment_pane.h"
#include "message/aphoto_img_pane.h"
#include "message/rec_dlog.h"
#include "message/sound_ano_editor.h"
#include "message/aphoto_print_dlog.h"
#include "message/aphoto_tree.h"
#include "message/aphoto_view.h"
#include "message/send_mail_dlog.h"
#include "resources/string_ids.h"
#include "util/app_settings.h"
#include "util/reg_settings.h"
#include "message/comment_search_dlog.h"
#include "imaging/image_buffer.h"
#include "platform/framework/dialog.h"
#include "platform/framework/list_ctrl.h"
#include "support/message_files.h"
#include "support/alsa_test_device.h"
#include "support/dialog_keys.h"
#include "support/window_input.h"
#include "ui/export_folder_dlog.h"
#include "ui/rename_all_dlog.h"
#include "ui/select_folder_dlog.h"
#include "ui/text_entry_dlog.h"
#include "browser/contact_sheet.h"
#include "message/aphoto_print_options.h"
#include "viewer/colour_pref_dlog.h"
#include "viewer/view_print_dlog.h"

#include <QDir>
#include <QThread>
#include <QTimer>

#include <deque>
#include <functional>
#include <set>

using qrtest::BrowserFrameTest;
using uitest::ActiveDialog;
using uitest::Key;
using uitest::KeyScript;
using uitest::Send;
using uitest::TabTo;
using uitest::Type;
using uitest::WalkTabs;

namespace {

namespace fs = std::filesystem;

class DialogKeysTest;

// One dialog of a case: what the user types in it before its last key.
struct Stage {
    UINT dialog; // the template it is laid out from
    std::function<void(QWidget* frame, CDialog*)> fill;
    int lastKey; // Return or Escape
};

// The window the keys go to before a dialog is up.
enum class Window { Browser, Editor, Viewer };

struct DialogCase {
    const char* name;
    int menuLetter;  // the menu bar's menu, Alt with this letter...
    int entryLetter; // ...then the entry's letter; or, with no menu, this key with Ctrl
    std::vector<Stage> stages;
    std::function<void(DialogKeysTest&)> check;
    Window window = Window::Browser; // or a message editor, or the viewer, opened from the browser
    // With neither letter: the keys that open the first dialog from the window.
    std::function<void(QWidget* frame, DialogKeysTest&)> open = nullptr;
};

// Tab round the window until w, or a part of w, has the focus.
bool TabToWidget(QWidget* frame, QWidget* w)
{
    const auto there = [w] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == w || w->isAncestorOf(focus));
    };
    for (int i = 0; i < 60 && !there(); ++i)
        Key(frame, Qt::Key_Tab);
    return there();
}

// The sound page of the editor's picture pane, reached from the tabs under the
// picture with Tab and Right, and its Record pressed with Space.
void OpenRecord(QWidget* frame, DialogKeysTest& t);

// What the folder the editor's takes go to holds.
std::set<std::string> Takes(const std::string& home);

class DialogKeysTest : public BrowserFrameTest, public ::testing::WithParamInterface<DialogCase> {
public:
    using BrowserFrameTest::m_home;
    void TearDown() override
    {
        BrowserFrameTest::TearDown();
        SetResizeAllInterpolation(0);
        GetExportFolderMemory() = ExportFolderMemory();
    }

    CDialog* m_last = nullptr; // the last dialog driven
    CFrameWnd* m_editor = nullptr;
    std::string m_beforeComment;
    BOOL m_beforeAttach = FALSE;
    ColorSettings m_beforeColors;
    std::set<std::string> m_beforeNames;

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_camera))
            names.insert(e.path().filename().string());
        return names;
    }
    // A message with a comment, opened in the editor by a double click on it.
    CFrameWnd* OpenMessage()
    {
        const std::string trip = m_home + "/Pictures/Trip";
        fs::create_directories(trip);
        qrtest::WriteMessageFile(trip + "/harbour.kvt", 320, 240, RGB(200, 30, 40), "Boats at dawn", "Harbour");
        View()->GetTreePane()->SelectFolder(trip);
        if (!uitest::WaitFor([] { return GetFileItemCount() == 1; }) || !AllMade())
            return nullptr;
        const CRect cell = View()->GetGallery()->Model().GetCellRectOf(0);
        const QPoint centre((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        const QPoint at = View()->GetGallery()->Viewport()->mapTo(Frame()->m_hWnd, centre);
        QTest::mouseDClick(uitest::TopWindowOf(Frame()->m_hWnd), Qt::LeftButton, {}, at);
        CFrameWnd* editor = m_app->GetMessageTemplate()->GetFrame();
        if (!editor || !uitest::WaitFor([&] { return editor->m_hWnd->isVisible(); }))
            return nullptr;
        return editor;
    }
    CAPhotoView* EditorView() const
    {
        return m_editor ? dynamic_cast<CAPhotoView*>(m_editor->GetActiveView()) : nullptr;
    }
    std::string Comment() const
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        return GetFileItem(0)->GetInfoComment();
    }
};

ColorSettings Colors()
{
    ColorSettings now;
    GetColorSettings(now);
    return now;
}

const DialogCase kCases[] = {
    {"RenameAllReturn", Qt::Key_T, Qt::Key_N,
     {{IDD_RENAME_ALL,
       [](QWidget* frame, CDialog*) {
           // The name has the focus, all of it chosen: typing replaces it.
           Type(frame, "trip");
           Key(frame, Qt::Key_Tab);
           Type(frame, "7");
       },
       Qt::Key_Return}},
     [](DialogKeysTest& t) {
         const std::set<std::string> names = t.Names();
         EXPECT_TRUE(names.count("trip7.jpg") && names.count("trip8.jpg"));
         EXPECT_FALSE(names.count("photo00.jpg"));
     }},
    {"RenameAllEscape", Qt::Key_T, Qt::Key_N,
     {{IDD_RENAME_ALL, [](QWidget* frame, CDialog*) { Type(frame, "trip"); }, Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Names(), t.m_beforeNames); }},
    // Return on the focused Quit button is Quit's, not the default button's.
    {"RenameAllReturnOnQuit", Qt::Key_T, Qt::Key_N,
     {{IDD_RENAME_ALL,
       [](QWidget* frame, CDialog* dlg) {
           Type(frame, "trip");
           EXPECT_TRUE(TabTo(frame, dlg, IDCANCEL));
       },
       Qt::Key_Return}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Names(), t.m_beforeNames); }},
    {"UserCommentReturn", Qt::Key_T, Qt::Key_U,
     {{IDD_TEXT_ENTRY, [](QWidget* frame, CDialog*) { Type(frame, "sea at dawn"); }, Qt::Key_Return}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Comment(), "sea at dawn"); }},
    {"UserCommentEscape", Qt::Key_T, Qt::Key_U,
     {{IDD_TEXT_ENTRY, [](QWidget* frame, CDialog*) { Type(frame, "sea at dawn"); }, Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Comment(), t.m_beforeComment); }},
    {"UserCommentReturnOnCancel", Qt::Key_T, Qt::Key_U,
     {{IDD_TEXT_ENTRY,
       [](QWidget* frame, CDialog* dlg) {
           Type(frame, "sea at dawn");
           EXPECT_TRUE(TabTo(frame, dlg, IDCANCEL));
       },
       Qt::Key_Return}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Comment(), t.m_beforeComment); }},
    // Space turns colour matching on, Down picks the next colour space.
    {"ColorPreferencesReturn", Qt::Key_F, Qt::Key_E,
     {{IDD_COLOR_PREFS,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_CP_MATCHING));
           Key(frame, Qt::Key_Space);
           EXPECT_TRUE(TabTo(frame, dlg, IDC_CP_SPACE));
           Key(frame, Qt::Key_Down);
       },
       Qt::Key_Return}},
     [](DialogKeysTest& t) {
         EXPECT_NE(Colors().doInputCM, t.m_beforeColors.doInputCM);
         EXPECT_NE(Colors().colorSpace, t.m_beforeColors.colorSpace);
     }},
    {"ColorPreferencesEscape", Qt::Key_F, Qt::Key_E,
     {{IDD_COLOR_PREFS,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_CP_MATCHING));
           Key(frame, Qt::Key_Space);
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) {
         EXPECT_EQ(Colors().doInputCM, t.m_beforeColors.doInputCM);
         EXPECT_EQ(Colors().colorSpace, t.m_beforeColors.colorSpace);
     }},
    // The size typed, Bicubic chosen with the arrow; then the folder's dialog:
    // a new file name asked for with Space, typed, and Return writes the copies.
    {"ResizeAllReturn", Qt::Key_T, Qt::Key_Z,
     {{IDD_IMAGE_SIZE,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_IMAGE_SIZE_WIDTH));
           Type(frame, "64");
           EXPECT_TRUE(TabTo(frame, dlg, IDC_IMAGE_SIZE_BILINEAR));
           Key(frame, Qt::Key_Right);
       },
       Qt::Key_Return},
      {IDD_EXPORT_FOLDER,
       [](QWidget* frame, CDialog* dlg) {
           // Down onto the first folder of the tree, then onto Home.
           EXPECT_TRUE(TabTo(frame, dlg, IDC_FOLDER_TREE));
           Key(frame, Qt::Key_Down);
           Key(frame, Qt::Key_Down);
           EXPECT_TRUE(TabTo(frame, dlg, IDC_EXPORT_CHANGE_NAME));
           Key(frame, Qt::Key_Space);
           EXPECT_TRUE(TabTo(frame, dlg, IDC_EXPORT_NAME));
           Type(frame, "small");
           Key(frame, Qt::Key_Tab);
           Type(frame, "1");
       },
       Qt::Key_Return}},
     [](DialogKeysTest& t) {
         EXPECT_EQ(GetResizeAllInterpolation(), int(CImageBuffer::kBicubic));
         std::vector<std::string> written;
         for (const auto& e : fs::recursive_directory_iterator(t.m_home))
             if (e.path().filename().string().rfind("small", 0) == 0)
                 written.push_back(e.path().filename().string());
         std::sort(written.begin(), written.end());
         EXPECT_EQ(written, (std::vector<std::string>{"small1.JPG", "small2.JPG"}));
     }},
    // With no folder chosen Select is greyed, and Return does nothing: the
    // name typed is not kept, as it is when the dialog ends with its OK.
    {"ResizeAllReturnWithSelectGreyed", Qt::Key_T, Qt::Key_Z,
     {{IDD_IMAGE_SIZE, [](QWidget* frame, CDialog*) { Type(frame, "64"); }, Qt::Key_Return},
      {IDD_EXPORT_FOLDER,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_FALSE(dlg->GetDlgItem(IDOK)->IsWindowEnabled());
           EXPECT_TRUE(TabTo(frame, dlg, IDC_EXPORT_CHANGE_NAME));
           Key(frame, Qt::Key_Space);
           EXPECT_TRUE(TabTo(frame, dlg, IDC_EXPORT_NAME));
           Type(frame, "small");
           Key(frame, Qt::Key_Return);
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) {
         EXPECT_NE(GetExportFolderMemory().nameBase, "small");
         EXPECT_EQ(t.Names(), t.m_beforeNames);
     }},
    {"ResizeAllEscapeInTheFolders", Qt::Key_T, Qt::Key_Z,
     {{IDD_IMAGE_SIZE, [](QWidget* frame, CDialog*) { Type(frame, "64"); }, Qt::Key_Return},
      {IDD_EXPORT_FOLDER, [](QWidget*, CDialog*) {}, Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Names(), t.m_beforeNames); }},
    // The folder tree answers its arrows; Escape copies nothing.
    {"CopyToFolderEscape", 0, Qt::Key_Y,
     {{IDD_SELECT_FOLDER,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_FOLDER_TREE));
           Key(frame, Qt::Key_Down);
           Key(frame, Qt::Key_Down);
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) {
         int copies = 0;
         for (const auto& e : fs::recursive_directory_iterator(t.m_home))
             copies += e.path().filename() == "photo00.jpg";
         EXPECT_EQ(copies, 1);
     }},
    // Modeless: Return searches and the dialog stays, Escape puts it away.
    {"CommentSearchReturnThenEscape", 0, Qt::Key_F,
     {{IDD_COMMENT_SEARCH,
       [](QWidget* frame, CDialog* dlg) {
           Type(frame, "sea");
           Key(frame, Qt::Key_Return);
           auto* results = dynamic_cast<CListCtrl*>(dlg->GetDlgItem(IDC_SEARCH_RESULTS));
           ASSERT_NE(results, nullptr);
           EXPECT_TRUE(uitest::WaitFor([&] { return results->GetItemCount() > 0; }));
           EXPECT_TRUE(dlg->IsWindowVisible());
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_FALSE(t.m_last->IsWindowVisible()); }},
    // The editor's Find, modeless: Return finds the comment's word and opens
    // it in a box; Escape puts the dialog away.
    {"EditorFindReturnThenEscape", 0, Qt::Key_F,
     {{IDD_ANO_SEARCH,
       [](QWidget* frame, CDialog*) {
           Type(frame, "dawn");
           Key(frame, Qt::Key_Return);
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) {
         EXPECT_FALSE(t.m_last->IsWindowVisible());
         ASSERT_NE(t.EditorView(), nullptr);
         const CAPhotoTree& tree = t.EditorView()->GetCommentPane()->GetTree();
         EXPECT_NE(tree.GetFoundTextBox(), nullptr);
     },
     Window::Editor},
    // Escape in the editor's Mail sends nothing and keeps the choices as they were.
    {"EditorMailEscape", Qt::Key_F, Qt::Key_M,
     {{IDD_SEND_MAIL,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_MAIL_ATTACH_READER));
           Key(frame, Qt::Key_Space);
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(GetAppSettings().m_bAttachPlayer, t.m_beforeAttach); },
     Window::Editor},
    // The print dialogs: Up and Down in a number's box step it within its
    // range, as its arrows do; Escape prints nothing.
    {"ContactSheetEscape", Qt::Key_F, Qt::Key_P,
     {{IDD_MAIN_PRINT,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_SHEET_ROWS));
           Type(frame, "2");
           for (int key : {Qt::Key_Down, Qt::Key_Down})
               Key(frame, key);
           EXPECT_EQ(dlg->GetDlgItemText(IDC_SHEET_ROWS), "1");
           EXPECT_TRUE(TabTo(frame, dlg, IDC_SHEET_COLUMNS));
           Type(frame, "8");
           for (int key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up})
               Key(frame, key);
           EXPECT_EQ(dlg->GetDlgItemText(IDC_SHEET_COLUMNS), std::to_string(CContactSheet::kMaxGrid));
       },
       Qt::Key_Escape}},
     [](DialogKeysTest&) {}},
    {"EditorPrintEscape", 0, Qt::Key_P,
     {{IDD_APHOTO_PRINT,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_PRINT_COLUMNS));
           Type(frame, "1");
           for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up})
               Key(frame, key);
           EXPECT_EQ(dlg->GetDlgItemText(IDC_PRINT_COLUMNS), std::to_string(CAPhotoPrintOptions::kMaxDialogColumns));
       },
       Qt::Key_Escape}},
     [](DialogKeysTest&) {}, Window::Editor},
    // The viewer's: Escape only, nothing is printed from here.
    {"ViewerPrintEscape", 0, Qt::Key_P, {{IDD_VIEW_PRINT, [](QWidget*, CDialog*) {}, Qt::Key_Escape}},
     [](DialogKeysTest&) {}, Window::Viewer},
    // The editor's sound recorder: Space records and stops, Return on OK keeps
    // the take as a new file of the sound folder; Escape keeps none.
    {"EditorRecordReturn", 0, 0,
     {{IDD_RECORD,
       [](QWidget* frame, CDialog* dlg) {
           auto* rec = dynamic_cast<CRecDlog*>(dlg);
           ASSERT_NE(rec, nullptr);
           EXPECT_TRUE(TabTo(frame, dlg, IDC_REC_RECORD));
           Key(frame, Qt::Key_Space);
           EXPECT_TRUE(uitest::WaitFor([&] { return rec->GetTake().TotalSamples() >= 2000; }));
           EXPECT_TRUE(TabTo(frame, dlg, IDC_REC_STOP));
           Key(frame, Qt::Key_Space);
           EXPECT_TRUE(uitest::WaitFor([&] { return dlg->GetDlgItem(IDC_REC_PLAY)->IsWindowEnabled(); }));
           EXPECT_TRUE(TabTo(frame, dlg, IDOK));
       },
       Qt::Key_Return}},
     [](DialogKeysTest& t) { EXPECT_EQ(Takes(t.m_home), (std::set<std::string>{"New.wav"})); }, Window::Editor,
     OpenRecord},
    {"EditorRecordEscape", 0, 0,
     {{IDD_RECORD,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_REC_RECORD));
           Key(frame, Qt::Key_Space);
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(Takes(t.m_home), std::set<std::string>()); }, Window::Editor, OpenRecord},
    {"EditorAboutEscape", Qt::Key_H, Qt::Key_A, {{IDD_ABOUTBOX, [](QWidget*, CDialog*) {}, Qt::Key_Escape}},
     [](DialogKeysTest&) {}, Window::Editor},
    {"AboutEscape", Qt::Key_H, Qt::Key_A, {{IDD_ABOUTBOX, [](QWidget*, CDialog*) {}, Qt::Key_Escape}}, [](DialogKeysTest&) {}},
    {"AboutReturn", Qt::Key_H, Qt::Key_A, {{IDD_ABOUTBOX, [](QWidget*, CDialog*) {}, Qt::Key_Return}}, [](DialogKeysTest&) {}},
    {"ResizeAllEscape", Qt::Key_T, Qt::Key_Z,
     {{IDD_IMAGE_SIZE, [](QWidget* frame, CDialog*) { Type(frame, "64"); }, Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Names(), t.m_beforeNames); }},
};

void OpenRecord(QWidget* frame, DialogKeysTest& t)
{
    ASSERT_NE(t.EditorView(), nullptr);
    APhotoImgPane* pane = t.EditorView()->GetImagePane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(TabToWidget(frame, pane->GetDlgItem(APhotoImgPane::IDC_TABS)->m_hWnd));
    Key(frame, Qt::Key_Right);
    CWnd* record = pane->SoundEditor().GetDlgItem(IDC_ANO_RECORD);
    ASSERT_TRUE(uitest::WaitFor([&] { return record->IsWindowVisible() && record->IsWindowEnabled(); }));
    ASSERT_TRUE(TabToWidget(frame, record->m_hWnd));
    Key(frame, Qt::Key_Space);
}

std::set<std::string> Takes(const std::string& home)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(home + "/Sounds"))
        names.insert(e.path().filename().string());
    return names;
}

TEST_P(DialogKeysTest, TheDialogIsDrivenByItsKeys)
{
    const DialogCase& c = GetParam();
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    Select({0, 1});
    m_beforeNames = Names();
    m_beforeComment = Comment();
    m_beforeColors = Colors();
    m_beforeAttach = GetAppSettings().m_bAttachPlayer;
    QWidget* frame = Frame()->m_hWnd;
    frame->resize(900, 650);
    // The editor's takes go to a folder of the test's, and its sound device
    // records what the test gives it.
    qrtest::AlsaTestDevice alsa(std::vector<unsigned char>(4000, 0x90));
    fs::create_directories(m_home + "/Sounds");
    RegWriteString(IDS_REG_PREFERENCE, "SoundAnoDefault", m_home + "/Sounds");
    if (c.window == Window::Editor) {
        m_editor = OpenMessage();
        ASSERT_NE(m_editor, nullptr);
        frame = m_editor->m_hWnd;
    } else if (c.window == Window::Viewer) {
        ASSERT_NE(m_app->OpenInViewer(m_camera + "/photo01.jpg"), nullptr);
        CFrameWnd* viewer = m_app->GetViewerTemplate()->GetFrame();
        ASSERT_NE(viewer, nullptr);
        frame = viewer->m_hWnd;
    }
    frame->activateWindow();
    ASSERT_TRUE(uitest::WaitFor([&] { return frame->isActiveWindow(); }));
    if (c.window == Window::Browser)
        View()->GetGallery()->SetFocus();

    const int base = QThread::currentThread()->loopLevel();
    auto idle = [base] {
        return !QApplication::activePopupWidget() && !QApplication::activeModalWidget() &&
               QThread::currentThread()->loopLevel() == base;
    };
    std::vector<std::string> faults;
    size_t driven = 0;
    KeyScript script;
    if (c.menuLetter)
        uitest::ChooseByLetters(script, frame, idle, c.menuLetter, c.entryLetter);
    else if (c.entryLetter)
        script.Then(idle, [&] { Key(frame, c.entryLetter, Qt::ControlModifier); });
    else
        script.Then(idle, [&] { c.open(frame, *this); });
    CDialog* dlg = nullptr;
    for (const Stage& each : c.stages)
        script.Then(
            [&, stage = &each] {
                dlg = ActiveDialog();
                return dlg && dlg->m_nIDHelp == stage->dialog && dlg->m_hWnd->isVisible() &&
                       dlg->m_hWnd->isActiveWindow();
            },
            [&, stage = &each] {
                m_last = dlg;
                std::vector<std::string> found = WalkTabs(frame, dlg);
                for (std::string& f : found)
                    faults.push_back(std::to_string(stage->dialog) + ": " + f);
                stage->fill(frame, dlg);
                QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
                uitest::Grab(dlg->m_hWnd)
                    .save(QString(QR_TEST_BUILD_DIR) + "/screenshots/dialog_keys_" + c.name + "_" +
                          QString::number(++driven) + ".png");
                Key(frame, stage->lastKey);
            });
    script.Then([&] { return idle() && !ActiveDialog(); }, [] {});
    ASSERT_TRUE(script.Run());
    ASSERT_EQ(driven, c.stages.size());
    EXPECT_EQ(faults, std::vector<std::string>());
    c.check(*this);
    EXPECT_EQ(m_boxes, std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, DialogKeysTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// The editor's panes driven by the keys in the editor's window: Tab goes
// round the comment pane's title and its owner-drawn buttons and the text
// comment's editor, Shift+Tab back the same way; a comment typed in the
// editor is cleared with Space on its owner-drawn Clear.
class EditorPaneKeysTest : public DialogKeysTest {};

TEST_F(EditorPaneKeysTest, TheCommentPanesAreDrivenByTheirKeys)
{
    m_editor = OpenMessage();
    ASSERT_NE(m_editor, nullptr);
    QWidget* frame = m_editor->m_hWnd;
    frame->resize(900, 650);
    frame->activateWindow();
    ASSERT_TRUE(uitest::WaitFor([&] { return frame->isActiveWindow(); }));
    APhotoCommentPane* pane = EditorView()->GetCommentPane();
    ASSERT_NE(pane, nullptr);
    CTextAnoEditor& text = EditorView()->GetImagePane()->TextEditor();
    const auto focus = [] { return QApplication::focusWidget(); };

    QWidget* title = pane->GetDlgItem(APhotoCommentPane::IDC_TITLE_EDIT)->m_hWnd;
    ASSERT_TRUE(TabToWidget(frame, title));
    std::vector<QWidget*> order{title};
    std::vector<std::string> faults;
    for (int i = 0; i < 60; ++i) {
        Key(frame, Qt::Key_Tab);
        QWidget* now = focus();
        if (!now || now->window() != frame) {
            faults.push_back("Tab leaves the window");
            break;
        }
        if (now == order.back()) {
            faults.push_back(std::string("Tab stays on ") + now->metaObject()->className());
            break;
        }
        if (now == title)
            break;
        order.push_back(now);
    }
    const auto reached = [&](CWnd* c) { return std::find(order.begin(), order.end(), c->m_hWnd) != order.end(); };
    for (UINT id : {APhotoCommentPane::IDC_OPEN, APhotoCommentPane::IDC_SAVE, APhotoCommentPane::IDC_SAVEWEB,
                    APhotoCommentPane::IDC_WRITEFILE, APhotoCommentPane::IDC_PRINT, APhotoCommentPane::IDC_MAIL,
                    APhotoCommentPane::IDC_INFOLINK, APhotoCommentPane::IDC_QUIT})
        if (!reached(pane->GetDlgItem(int(id))))
            faults.push_back("Tab never reaches the comment pane's button " + std::to_string(id));
    if (!reached(text.GetDlgItem(IDC_ANO_TEXT)))
        faults.push_back("Tab never reaches the text comment's editor");
    for (size_t i = order.size(); i-- > 0;) {
        Key(frame, Qt::Key_Backtab, Qt::ShiftModifier);
        if (focus() != order[i]) {
            faults.push_back("Shift+Tab goes elsewhere than Tab came");
            break;
        }
    }
    EXPECT_EQ(faults, std::vector<std::string>());

    ASSERT_TRUE(TabToWidget(frame, text.GetDlgItem(IDC_ANO_TEXT)->m_hWnd));
    Type(frame, "gulls");
    EXPECT_EQ(text.GetContent(), "gulls");
    CWnd* clear = text.GetDlgItem(IDC_ANO_CLEAR);
    ASSERT_TRUE(uitest::WaitFor([&] { return clear->IsWindowEnabled(); }));
    QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
    uitest::Grab(frame).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/dialog_keys_EditorPanes.png");
    ASSERT_TRUE(TabToWidget(frame, clear->m_hWnd));
    Key(frame, Qt::Key_Space);
    EXPECT_TRUE(uitest::WaitFor([&] { return text.GetContent().empty(); }));
    EXPECT_EQ(m_boxes, std::vector<std::string>());
}

} // namespace

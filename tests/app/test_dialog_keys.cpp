// The browser's dialogs driven by the keys alone, as the window system gives
// them: each reached from the frame by its menu's letters or its shortcut,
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
#include "message/aphoto_comment_pane.h"
#include "message/aphoto_print_dlog.h"
#include "message/aphoto_tree.h"
#include "message/aphoto_view.h"
#include "message/send_mail_dlog.h"
#include "util/app_settings.h"
#include "message/comment_search_dlog.h"
#include "imaging/image_buffer.h"
#include "platform/framework/dialog.h"
#include "platform/framework/list_ctrl.h"
#include "support/message_files.h"
#include "support/window_input.h"
#include "ui/export_folder_dlog.h"
#include "ui/rename_all_dlog.h"
#include "ui/select_folder_dlog.h"
#include "ui/text_entry_dlog.h"
#include "viewer/colour_pref_dlog.h"

#include <QDir>
#include <QThread>
#include <QTimer>

#include <deque>
#include <functional>
#include <set>

using qrtest::BrowserFrameTest;

namespace {

namespace fs = std::filesystem;

// A script of steps run from the event loop, each once what it waits for
// holds: a menu's loop and a dialog's loop return only when they end.
class KeyScript {
public:
    void Then(std::function<bool()> ready, std::function<void()> act) { m_steps.push_back({std::move(ready), std::move(act)}); }
    bool Run()
    {
        m_running = true;
        QTimer::singleShot(0, &m_context, [this] { Pump(); });
        const bool ended = uitest::WaitFor([this] { return !m_running; });
        return ended && !m_stuck;
    }

private:
    void Pump()
    {
        if (std::chrono::steady_clock::now() > qrtest::StuckDeadline()) {
            m_stuck = true;
            m_steps.clear();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
        if (m_steps.empty()) {
            m_running = false;
            return;
        }
        if (!m_steps.front().first()) {
            QTimer::singleShot(2, &m_context, [this] { Pump(); });
            return;
        }
        auto act = std::move(m_steps.front().second);
        m_steps.pop_front();
        // The next step is due before this one acts: its keys may open a loop.
        QTimer::singleShot(0, &m_context, [this] { Pump(); });
        act();
    }

    std::deque<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    bool m_running = false;
    bool m_stuck = false;
    QObject m_context;
};

// The dialog the keys go to: the modal one that is up, or a modeless one
// that is the active window.
CDialog* ActiveDialog()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w ? dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(w)) : nullptr;
}

// A key pressed and let go in the window the system gives keys to now: the
// dialog that is active, or the frame.
void Send(QWidget* frame, QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text)
{
    CDialog* dlg = ActiveDialog();
    QWidget* to = dlg ? dlg->m_hWnd : frame;
    qt_handleKeyEvent(uitest::TopWindowOf(to), type, key, mods, text);
}
QString TextOf(int key, Qt::KeyboardModifiers mods)
{
    if (mods & (Qt::ControlModifier | Qt::AltModifier))
        return {};
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(key).toLower();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return QChar(key);
    if (key == Qt::Key_Return)
        return "\r";
    if (key == Qt::Key_Escape)
        return QChar(0x1b);
    if (key == Qt::Key_Tab)
        return "\t";
    return {};
}
void Key(QWidget* frame, int key, Qt::KeyboardModifiers mods = {})
{
    Send(frame, QEvent::KeyPress, key, mods, TextOf(key, mods));
    Send(frame, QEvent::KeyRelease, key, mods, TextOf(key, mods));
}
void Type(QWidget* frame, const std::string& text)
{
    for (char c : text) {
        const int key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        Send(frame, QEvent::KeyPress, key, {}, QString(QChar(c)));
        Send(frame, QEvent::KeyRelease, key, {}, QString(QChar(c)));
    }
}

// The dialog's own control that holds w (a combo's edit is the combo's).
QWidget* ControlOf(QWidget* dialog, QWidget* w)
{
    while (w && w->parentWidget() != dialog)
        w = w->parentWidget();
    return w;
}

std::string Name(QWidget* dialog, QWidget* control)
{
    const CWnd* wnd = control ? CWnd::FromHandlePermanent(control) : nullptr;
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    return std::string(control ? control->metaObject()->className() : "nothing") + " " + std::to_string(id) +
           (control && control->window() != dialog ? " (outside)" : "");
}

// Tab through every control and round to where it began, then Shift+Tab the
// same way back: what went wrong.
std::vector<std::string> WalkTabs(QWidget* frame, CDialog* dlg)
{
    std::vector<std::string> faults;
    QWidget* dialog = dlg->m_hWnd;
    QWidget* start = ControlOf(dialog, QApplication::focusWidget());
    const QList<QWidget*> children = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const bool focusable = std::any_of(children.begin(), children.end(), [](QWidget* w) {
        return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    });
    if (!start)
        return focusable ? std::vector<std::string>{"no control has the focus when the dialog opens"}
                         : std::vector<std::string>{};
    std::vector<QWidget*> order{start};
    for (QWidget* last = start;;) {
        Key(frame, Qt::Key_Tab);
        QWidget* now = ControlOf(dialog, QApplication::focusWidget());
        if (!now) {
            faults.push_back("Tab after " + Name(dialog, last) + " leaves the dialog");
            return faults;
        }
        if (now == last) {
            faults.push_back("Tab stays on " + Name(dialog, last));
            return faults;
        }
        if (now == start)
            break;
        if (std::find(order.begin(), order.end(), now) != order.end()) {
            faults.push_back("Tab loops back to " + Name(dialog, now) + " without reaching the first control");
            return faults;
        }
        order.push_back(now);
        last = now;
    }
    // Every control the layout gives a tab stop, shown and enabled, is
    // reached; a group of radio buttons once, at one of its buttons.
    if (const DlgTemplate* t = FindDialogTemplate(dlg->m_nIDHelp)) {
        const auto reached = [&](CWnd* c) { return std::find(order.begin(), order.end(), c->m_hWnd) != order.end(); };
        std::vector<std::vector<CWnd*>> groups;
        for (const DlgItemTemplate& item : t->items) {
            CWnd* c = dlg->GetDlgItem(int(item.id));
            const UINT type = item.style & BS_TYPEMASK;
            const bool radio = item.className == "BUTTON" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
            if (radio && c && (item.style & WS_GROUP || groups.empty() || groups.back().empty()))
                groups.emplace_back();
            if (radio && c) {
                groups.back().push_back(c);
                continue;
            }
            if (!groups.empty() && !groups.back().empty())
                groups.emplace_back();
            if (!(item.style & WS_TABSTOP) || !c || !c->m_hWnd->isVisible() || !c->m_hWnd->isEnabled())
                continue;
            if (!reached(c))
                faults.push_back("Tab never reaches " + Name(dialog, c->m_hWnd));
        }
        for (const std::vector<CWnd*>& group : groups) {
            const auto stops = std::count_if(group.begin(), group.end(), reached);
            const bool usable = std::any_of(group.begin(), group.end(), [](CWnd* r) {
                return r->m_hWnd->isVisible() && r->m_hWnd->isEnabled();
            });
            if (usable && stops != 1)
                faults.push_back("Tab stops " + std::to_string(stops) + " times in the radio group of " +
                                 Name(dialog, group.front()->m_hWnd));
        }
    }
    // Shift+Tab goes the same way back.
    for (size_t i = order.size(); i-- > 0;) {
        Key(frame, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* now = ControlOf(dialog, QApplication::focusWidget());
        if (now != order[i]) {
            faults.push_back("Shift+Tab reaches " + Name(dialog, now) + " where " + Name(dialog, order[i]) + " was due");
            break;
        }
    }
    return faults;
}

// Tab until the control of the id has the focus.
bool TabTo(QWidget* frame, CDialog* dlg, int id)
{
    CWnd* c = dlg->GetDlgItem(id);
    for (int i = 0; c && i < 30; ++i) {
        if (ControlOf(dlg->m_hWnd, QApplication::focusWidget()) == c->m_hWnd)
            return true;
        Key(frame, Qt::Key_Tab);
    }
    return false;
}

class DialogKeysTest;

// One dialog of a case: what the user types in it before its last key.
struct Stage {
    UINT dialog; // the template it is laid out from
    std::function<void(QWidget* frame, CDialog*)> fill;
    int lastKey; // Return or Escape
};

struct DialogCase {
    const char* name;
    int menuLetter;  // the menu bar's menu, Alt with this letter...
    int entryLetter; // ...then the entry's letter; or, with no menu, this key with Ctrl
    std::vector<Stage> stages;
    std::function<void(DialogKeysTest&)> check;
    bool inEditor = false; // the keys go to a message editor opened from the browser
};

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
     true},
    // Escape in the editor's Mail sends nothing and keeps the choices as they were.
    {"EditorMailEscape", Qt::Key_F, Qt::Key_M,
     {{IDD_SEND_MAIL,
       [](QWidget* frame, CDialog* dlg) {
           EXPECT_TRUE(TabTo(frame, dlg, IDC_MAIL_ATTACH_READER));
           Key(frame, Qt::Key_Space);
       },
       Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(GetAppSettings().m_bAttachPlayer, t.m_beforeAttach); },
     true},
    // The print dialogs: Escape prints nothing.
    {"ContactSheetEscape", Qt::Key_F, Qt::Key_P, {{IDD_MAIN_PRINT, [](QWidget*, CDialog*) {}, Qt::Key_Escape}},
     [](DialogKeysTest&) {}},
    {"EditorPrintEscape", 0, Qt::Key_P, {{IDD_APHOTO_PRINT, [](QWidget*, CDialog*) {}, Qt::Key_Escape}},
     [](DialogKeysTest&) {}, true},
    {"EditorAboutEscape", Qt::Key_H, Qt::Key_A, {{IDD_ABOUTBOX, [](QWidget*, CDialog*) {}, Qt::Key_Escape}},
     [](DialogKeysTest&) {}, true},
    {"AboutEscape", Qt::Key_H, Qt::Key_A, {{IDD_ABOUTBOX, [](QWidget*, CDialog*) {}, Qt::Key_Escape}}, [](DialogKeysTest&) {}},
    {"AboutReturn", Qt::Key_H, Qt::Key_A, {{IDD_ABOUTBOX, [](QWidget*, CDialog*) {}, Qt::Key_Return}}, [](DialogKeysTest&) {}},
    {"ResizeAllEscape", Qt::Key_T, Qt::Key_Z,
     {{IDD_IMAGE_SIZE, [](QWidget* frame, CDialog*) { Type(frame, "64"); }, Qt::Key_Escape}},
     [](DialogKeysTest& t) { EXPECT_EQ(t.Names(), t.m_beforeNames); }},
};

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
    if (c.inEditor) {
        m_editor = OpenMessage();
        ASSERT_NE(m_editor, nullptr);
        frame = m_editor->m_hWnd;
    }
    frame->activateWindow();
    ASSERT_TRUE(uitest::WaitFor([&] { return frame->isActiveWindow(); }));
    if (!c.inEditor)
        View()->GetGallery()->SetFocus();

    const int base = QThread::currentThread()->loopLevel();
    auto idle = [base] {
        return !QApplication::activePopupWidget() && !QApplication::activeModalWidget() &&
               QThread::currentThread()->loopLevel() == base;
    };
    std::vector<std::string> faults;
    size_t driven = 0;
    KeyScript script;
    if (c.menuLetter) {
        script.Then(idle, [&] {
            Send(frame, QEvent::KeyPress, Qt::Key_Alt, {}, {});
            Send(frame, QEvent::KeyPress, c.menuLetter, Qt::AltModifier, {});
        });
        script.Then([] { return QApplication::activePopupWidget() != nullptr; }, [&] {
            Send(frame, QEvent::KeyRelease, c.menuLetter, Qt::AltModifier, {});
            Send(frame, QEvent::KeyRelease, Qt::Key_Alt, {}, {});
            Key(frame, c.entryLetter);
        });
    } else {
        script.Then(idle, [&] { Key(frame, c.entryLetter, Qt::ControlModifier); });
    }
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

} // namespace

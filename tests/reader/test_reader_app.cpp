/*
 * Runs the reader program in this process and checks what a user sees and keeps: opening a
 * message, its read-only window, menus and About driven by keys, recent files, path length limits,
 * failed starts and the help page. Each ReaderAppTest gets private runtime and cache folders and a
 * registry store in a temporary folder, installed globally in SetUp and removed in TearDown. Start
 * must come before anything that touches m_app, and message boxes are recorded in m_boxes rather
 * than shown. The last fixture starts two real reader processes and asks the running one for its
 * window list.
 */
#include "reader/zun_reader_app.h"

#include "viewer/viewer_doc_template.h"
#include "message/ano_commands.h"
#include "message/about_dlog.h"
#include "message/ano_main_frame.h"
#include "message/aphoto_comment_pane.h"
#include "message/aphoto_doc.h"
#include "message/aphoto_img_pane.h"
#include "message/aphoto_view.h"
#include "message/picture_jpeg.h"
#include "message/wave.h"
#include "platform/framework/dialog.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/menu.h"
#include "platform/instance.h"
#include "platform/private_file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "resources/help_resource.h"
#include "resources/string_table.h"
#include "ui/app_shared.h"
#include "ui/app_templates.h"
#include "ui/menu_bar.h"
#include "message/message_fixtures.h"
#include "support/alsa_test_device.h"
#include "support/dialog_keys.h"
#include "support/menu_keys.h"
#include "support/scratch_process.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "platform/gcc_warnings.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Folder for the window and dialog grabs; each test that saves one creates it on demand with
// create_directories.
const std::string kScreenshots = std::string(QR_TEST_BUILD_DIR) + "/screenshots";
// Looked for in the main window's title, in the window list of a running reader and as part 0 of
// document string 129 in the reader role.
const std::string kReaderTitle = "Quiram Relayo Reader";

// Every program the desktop is asked to start, none started.
struct RecordedOpens {
    // One entry per request, holding only the argument list; the program name is dropped.
    std::vector<std::vector<std::string>> calls;
    // The runner that was in place before; the destructor puts it back, so nested recorders
    // restore in reverse order.
    ShellProcessRunner previous;
    RecordedOpens()
    {
        // Reports every start as successful and never calls the end handler, so callers proceed as
        // if the desktop took the request.
        previous = SetShellProcessRunner([this](const std::string&, const std::vector<std::string>& a, ShellProcessEndHandler) {
            calls.push_back(a);
            return true;
        });
    }
    ~RecordedOpens() { SetShellProcessRunner(previous); }
};

class ReaderAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dir / "rt");
        // The runtime folder is left with owner-only rights (0700), replacing whatever it was
        // created with.
        fs::permissions(m_dir / "rt", fs::perms::owner_all);
        fs::create_directories(m_dir / "reg");
        fs::create_directories(m_dir / "cache");
        // The same folder is passed for both store locations; once registered, the settings the
        // app writes on exit can be queried back through m_store.
        m_store = std::make_unique<CRegistryStore>(m_dir / "reg", m_dir / "reg");
        SetRegistryStore(m_store.get());
    }

    // Arguments are taken by value so "-Embedding" can always be put first. An ASSERT failure here
    // ends only this helper, not the calling test.
    void Start(std::vector<std::string> args = {})
    {
        m_app = std::make_unique<CZunReaderApp>();
        args.insert(args.begin(), "-Embedding");
        m_app->SetArguments(args);
        // Each message box text is recorded and answered with IDOK, so no dialog blocks a test.
        m_app->m_showMessageBox = [this](const std::string& text, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        };
        ASSERT_TRUE(m_app->InitInstance());
    }

    // Documents are closed without saving before ExitInstance, and the store is unregistered only
    // after the app is gone, because settings are written during exit.
    void TearDown() override
    {
        if (m_app) {
            m_app->CloseAllDocuments(FALSE);
            m_app->ExitInstance();
            m_app.reset();
        }
        SetRegistryStore(nullptr);
    }

    std::string MakeMessage(const fs::path& path)
    {
        // Copies the golden message; fs::copy_file throws if the target already exists, so each
        // name is used once per test.
        fs::copy_file(qrtest::DataPath("message_golden.kvt"), path);
        return path.string();
    }

    // Empty when there is no main window, as after Quit.
    std::string MainTitle() const { return m_app->m_pMainWnd ? m_app->m_pMainWnd->GetWindowText() : std::string(); }
    // Dereferences the message template, which is null for a start that failed, so it is only
    // called after a successful Start.
    CDocument* OpenMessage() const { return m_app->GetMessageTemplate()->GetDocument(); }
    // Sends the command synchronously through the main window; needs m_pMainWnd to be set.
    void Command(UINT id) { m_app->m_pMainWnd->SendMessage(WM_COMMAND, id, 0); }

    qrtest::TempDir m_dir;
    // m_dir is declared first because members are initialised in declaration order and these two
    // use its path.
    qrtest::EnvVar m_runtime{"XDG_RUNTIME_DIR", (m_dir / "rt").c_str()};
    qrtest::EnvVar m_cache{"XDG_CACHE_HOME", (m_dir / "cache").c_str()};
    std::unique_ptr<CRegistryStore> m_store;
    // Declared after m_store, so it is destroyed before the store it writes to.
    std::unique_ptr<CZunReaderApp> m_app;
    std::vector<std::string> m_boxes;
};

TEST_F(ReaderAppTest, OpensAMessageUnderItsOwnTitleKeyAndTemplates)
{
    const std::string file = MakeMessage(m_dir / "holiday.kvt");
    Start({file});
    ASSERT_NE(OpenMessage(), nullptr);
    EXPECT_EQ(OpenMessage()->GetPathName(), file);
    EXPECT_NE(MainTitle().find(kReaderTitle), std::string::npos) << MainTitle();
    EXPECT_NE(MainTitle().find("holiday.kvt"), std::string::npos) << MainTitle();
    EXPECT_TRUE(m_app->IsFirstInstance());
    auto* viewer = dynamic_cast<CViewerDocTemplate*>(m_app->GetViewerTemplate());
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->IsReaderBuild());
    EXPECT_EQ(m_app->GetMessageTemplate()->m_pViewerTemplate, viewer);

    // The reader's settings and recent files live under its own key, never the main program's.
    m_app->CloseAllDocuments(FALSE);
    m_app->ExitInstance();
    m_app.reset();
    EXPECT_TRUE(m_store->QueryValue(HKEY_CURRENT_USER, "SOFTWARE\\Quiram\\DARuderi\\Preference", "ShowDateTime"));
    auto recent = m_store->QueryValue(HKEY_CURRENT_USER, "Software\\Quiram\\DARuderi\\Recent File List", "File1");
    ASSERT_TRUE(recent);
    // The value's bytes are compared as a C string, which relies on the stored data ending in a
    // zero byte.
    EXPECT_STREQ(reinterpret_cast<const char*>(recent->data.data()), file.c_str());
    // "7321" is the main program's key part (see the strings test below); the reader must not have
    // written under it.
    EXPECT_FALSE(m_store->QueryValue(HKEY_CURRENT_USER, "SOFTWARE\\Quiram\\7321\\Preference", "ShowDateTime"));
    EXPECT_FALSE(res::IsReaderRole());
}

// A message as the main program writes it: a photograph with text, sound
// and image comments, each marking an area, one a reply; not locked.
CAPhotoContent SharedMessage()
{
    CAPhotoContent c(95);
    std::vector<uint8_t> photo, attach;
    EXPECT_TRUE(msgjpeg::Encode(msgtest::MakePicture(640, 480), 90, photo));
    EXPECT_TRUE(msgjpeg::Encode(msgtest::MakePicture(32, 24), 90, attach));
    CImageBuffer image;
    // The photograph is taken from its decoded JPEG, so the content holds what the encoded bytes
    // give back.
    msgjpeg::Decode(photo.data(), photo.size(), image);
    c.TakeImage(image);
    c.m_strPictureText = "harbour";
    CAreaMarquee freehand;
    freehand.SetFreehand({{400, 300}, {600, 320}, {520, 460}});
    // Each record is moved into a unique_ptr next to its depth; depth 1 makes the sound a reply to
    // the text before it.
    auto add = [&](int depth, CAnoRecord r) { c.m_comments.emplace_back(depth, std::make_unique<CAnoRecord>(std::move(r))); };
    add(0, msgtest::TextRecord("The boats come in at six", CAreaMarquee(CRect(40, 30, 260, 200), CAreaMarquee::square)));
    CWave voice;
    EXPECT_TRUE(voice.Create(8000, 8, 4000));
    add(1, msgtest::SoundRecord(voice.GetWavBytes(), CAreaMarquee(CRect(300, 60, 420, 180), CAreaMarquee::oval)));
    add(0, msgtest::ImageRecord(attach, CAreaMarquee(CRect(80, 260, 300, 440), CAreaMarquee::roundSquare)));
    add(0, msgtest::TextRecord("The lighthouse", freehand));
    // Left unlocked, so the read-only state checked later comes from the reader and not from the
    // file.
    c.m_nReadOnly = 0;
    return c;
}

TEST_F(ReaderAppTest, AMessageOfTheMainProgramOpensWholeAndReadOnly)
{
    // Captures what the sound comment plays, checked with Played() below.
    qrtest::AlsaTestDevice alsa;
    CAPhotoContent written = SharedMessage();
    const fs::path file = m_dir / "harbour.kvt";
    {
        // Scoped so the written bytes are released once they are on disk.
        const std::vector<uint8_t> bytes = msgtest::WriteMessage(written);
        qrtest::WriteBytes(file, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
    Start({file.string()});
    auto* doc = dynamic_cast<CAPhotoDoc*>(OpenMessage());
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsReadOnly());
    // ASSERT, so the loop below can index both lists with the same i.
    ASSERT_EQ(doc->GetContent().m_comments.size(), written.m_comments.size());
    for (size_t i = 0; i < written.m_comments.size(); ++i) {
        EXPECT_EQ(doc->GetContent().m_comments[i].m_nDepth, written.m_comments[i].m_nDepth) << i;
        EXPECT_EQ(msgtest::CompareRecords(*doc->GetContent().m_comments[i].m_pRecord, *written.m_comments[i].m_pRecord), "") << i;
    }

    auto* frame = dynamic_cast<CFrameWnd*>(m_app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<CAPhotoView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    // The photograph without the comment editors below it.
    ASSERT_NE(view->GetImagePane(), nullptr);
    EXPECT_EQ(view->GetImagePane()->GetCurrentEditor(), nullptr);
    EXPECT_EQ(view->GetImagePane()->GetDlgItem(APhotoImgPane::IDC_TABS), nullptr);
    APhotoCommentPane* pane = view->GetCommentPane();
    ASSERT_EQ(pane->GetTree().GetCount(), int(written.m_comments.size()));
    // Depths 0, 1, 0, 0 give three top-level entries, the reply nested under the first.
    EXPECT_EQ(pane->GetTopLevelCount(), 3);
    for (size_t i = 0; i < written.m_comments.size(); ++i)
        EXPECT_EQ(pane->GetMarqueeAt(int(i)), written.m_comments[i].m_pRecord->m_area) << i;

    // Nothing that changes the message is offered, not even with the picture
    // copied to the clipboard; showing and printing are.
    frame->SendMessage(WM_COMMAND, ID_EDIT_COPY, 0);
    // Clears the clipboard when the test's scope ends, even after a failed ASSERT, so later tests
    // see no picture there.
    struct ClipboardCleared {
        ~ClipboardCleared() { QGuiApplication::clipboard()->clear(); }
    } cleared;
    // Runs the frame's update handlers for one command id and returns whether they left it
    // enabled.
    auto enabled = [&](UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ui.DoUpdate(frame, TRUE);
        return ui.m_bEnabled;
    };
    for (UINT id : {UINT(ID_FILE_SAVE), UINT(ID_FILE_SAVE_AS), UINT(ID_EDIT_CUT), UINT(ID_EDIT_PASTE), UINT(ID_ADDANOTATION),
                    UINT(APhotoCommentPane::ID_COMMENT_DELETE), UINT(ID_CLEARANOTATION)})
        EXPECT_FALSE(enabled(id)) << id;
    for (UINT id : {UINT(ID_ENLARGE), UINT(APhotoCommentPane::ID_FILE_PRINT_MESSAGE), UINT(CZunReaderApp::ID_HELP_CONTENTS),
                    UINT(CZunReaderApp::ID_OPEN_MESSAGE)})
        EXPECT_TRUE(enabled(id)) << id;

    // The sound comment plays its own bytes.
    pane->GetTree().SetCurrent(2, TRUE, FALSE);
    ASSERT_TRUE(enabled(CAPhotoView::ID_PLAYBACK));
    frame->SendMessage(WM_COMMAND, CAPhotoView::ID_PLAYBACK, 0);
    EXPECT_TRUE(pane->GetSound().IsPlaying());
    // Waits until playback ends on its own before the sound is closed.
    EXPECT_TRUE(uitest::WaitFor([&] { return !pane->GetSound().IsPlaying(); }));
    pane->CloseSound();
    EXPECT_FALSE(alsa.Played().empty());

    // The first comment chosen: its area shows on the photograph.
    pane->GetTree().SetCurrent(1, TRUE, FALSE);
    // A fixed size gives the grab the same layout every run; processEvents lets the resize take
    // effect first.
    frame->m_hWnd->resize(1000, 700);
    QCoreApplication::processEvents();
    fs::create_directories(kScreenshots);
    ASSERT_TRUE(uitest::Grab(frame->m_hWnd).save(QString::fromStdString(kScreenshots + "/reader_message.png")));
}

TEST_F(ReaderAppTest, EveryMenuOfTheReaderGivesEachEntryALetterOfItsOwn)
{
    Start({MakeMessage(m_dir / "letters.kvt")});
    ASSERT_NE(OpenMessage(), nullptr);
    auto* frame = dynamic_cast<CAnoMainFrame*>(m_app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetMenuBar().GetMenu(), nullptr);
    std::string faults;
    // All faults are joined so one failure lists every clash at once.
    for (const std::string& f : uitest::MnemonicFaults(*frame->GetMenuBar().GetMenu(), "reader"))
        faults += f + "\n";
    EXPECT_EQ(faults, "");
}

// Every menu of the reader and its picture's right-button menu, driven by the
// keys through the window system: walked with Down and Up, closed with Escape,
// each command chosen with Return and the dialogs it opens answered.
struct ReaderMenuCase {
    const char* name;
    // For example Qt::Key_F opens File; the "Picture" case uses 0.
    int letter; // the menu bar's menu with this letter, or 0 for the right-button menu
};

class ReaderMenuKeysTest : public ReaderAppTest, public ::testing::WithParamInterface<ReaderMenuCase> {};

TEST_P(ReaderMenuKeysTest, EveryEntryIsWalkedAndEveryCommandChosenWithTheKeys)
{
    // Constructed before Start, so any Help command chosen by the keys only records its request.
    RecordedOpens opens; // Help hands its page to the desktop: nothing starts
    Start({MakeMessage(m_dir / "keys.kvt")});
    // The user declines what the commands ask.
    m_app->m_showMessageBox = [this](const std::string& text, UINT type) {
        m_boxes.push_back(text);
        return (type & 0xF) == MB_YESNO ? IDNO : (type & 0xF) == MB_OK ? IDOK : IDCANCEL;
    };
    auto* frame = dynamic_cast<CAnoMainFrame*>(m_app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->m_hWnd->resize(900, 650);
    auto* view = dynamic_cast<CAPhotoView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetImagePane(), nullptr);
    // The right-button menu is opened at the centre of the picture's viewport.
    QWidget* picture = view->GetImagePane()->ImageCtrl().Viewport();
    ASSERT_NE(picture, nullptr);
    const ReaderMenuCase& c = GetParam();
    const uitest::MenuKeys::Opener opener = c.letter ? uitest::MenuKeys::BarMenu(c.letter)
                                                     : uitest::MenuKeys::RightClick(picture, picture->rect().center());
    // Becomes null if a chosen command destroys the main window, which is what the last check
    // looks at.
    QPointer<QWidget> top = frame->m_hWnd;
    uitest::MenuKeys keys(top, {ID_APP_EXIT, ID_FILE_CLOSE, ID_FILE_SEND_MAIL});
    // Drive returns the faults it found; an empty list means every entry behaved.
    EXPECT_EQ(keys.Drive(opener), std::vector<std::string>());
    // The window the commands were chosen in is still there.
    EXPECT_TRUE(top);
}

// Six cases: five menu bar menus by letter and the picture's right-button menu.
const ReaderMenuCase kReaderMenus[] = {{"File", Qt::Key_F},    {"Edit", Qt::Key_E}, {"View", Qt::Key_V},
                                       {"Comment", Qt::Key_C}, {"Help", Qt::Key_H}, {"Picture", 0}};
// Names each instance after its menu, for example EveryMenu/ReaderMenuKeysTest/File.
INSTANTIATE_TEST_SUITE_P(EveryMenu, ReaderMenuKeysTest, ::testing::ValuesIn(kReaderMenus),
                         [](const ::testing::TestParamInfo<ReaderMenuCase>& info) { return std::string(info.param.name); });

// A later start that cannot reach the running reader says so, naming the
// file it was given, and ends. A runtime folder that is no folder is named
// for what it is, and the reader then runs on its own with its file.
TEST_F(ReaderAppTest, ALaterStartThatCannotReachTheRunningReaderSaysSo)
{
    const std::string file = MakeMessage(m_dir / "sent.kvt");
    const std::string notAnswering = "Quiram Relayo Reader is already running but does not answer";
    {
        // A running reader that holds the lock but has lost its socket.
        auto running = CInstanceLock::Acquire(CZunReaderApp::kSemaphoreName, 0);
        ASSERT_NE(running, nullptr);
        struct Row {
            std::vector<std::string> args;
            std::string text;
        } rows[] = {
            {{"-Embedding"}, notAnswering + ".\nClose it, or wait until it answers, then start the program again."},
            {{"-Embedding", file}, notAnswering + ", so \"" + file +
                                       "\" was not opened.\nClose it, or wait until it answers, then open the file again."},
        };
        // Each row passes "-Embedding" itself, because these apps are not started through Start.
        for (const Row& r : rows) {
            // The argument count tells the two rows apart in a failure: 1 without a file, 2 with
            // one.
            SCOPED_TRACE(r.args.size());
            m_boxes.clear();
            UINT type = 0;
            {
                CZunReaderApp later;
                later.SetArguments(r.args);
                later.m_showMessageBox = [&](const std::string& text, UINT t) {
                    m_boxes.push_back(text);
                    type = t;
                    return IDOK;
                };
                // The later start fails, is not the first instance and builds no message template.
                EXPECT_FALSE(later.InitInstance());
                EXPECT_FALSE(later.IsFirstInstance());
                EXPECT_EQ(later.GetMessageTemplate(), nullptr);
                later.ExitInstance();
            }
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0], r.text);
            // The box must be exactly OK with the exclamation icon, nothing else.
            EXPECT_EQ(type, UINT(MB_OK | MB_ICONEXCLAMATION));
        }
    }
    m_boxes.clear();
    // The lock from the rows above has been released when its scope ended; now the runtime path
    // becomes a named pipe.
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // Overrides the fixture's XDG_RUNTIME_DIR for the rest of this test.
    qrtest::EnvVar runtime("XDG_RUNTIME_DIR", (m_dir / "fifo").c_str());
    // Start still succeeds, with one box explaining that this copy runs without the lock.
    Start({file});
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "\"" + (m_dir / "fifo").string() +
                              "\" is a named pipe (FIFO), not a folder, so Quiram Relayo Reader cannot keep its "
                              "single-instance lock there.\nThis copy runs on its own: a later start opens another copy.");
    ASSERT_NE(OpenMessage(), nullptr);
    EXPECT_EQ(OpenMessage()->GetPathName(), file);
}

TEST_F(ReaderAppTest, AboutNewAndQuitActOnTheReadersWindow)
{
    const std::string file = MakeMessage(m_dir / "walk.kvt");
    Start({file});
    CWnd* main = m_app->m_pMainWnd;
    ASSERT_NE(main, nullptr);

    // About: the program's picture over the reader's window; a click ends it.
    QWidget* parent = nullptr;
    // Called with each modal dialog: records its parent, then a left click inside it at (5, 5)
    // ends it.
    CDialog::SetModalObserver([&](CDialog* dlg) {
        parent = dlg->m_hWnd->parentWidget();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), dlg->m_hWnd->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(dlg->m_hWnd, &press);
    });
    Command(CZunReaderApp::ID_APP_ABOUT);
    // Cleared so later dialogs are not answered by this click.
    CDialog::SetModalObserver(nullptr);
    EXPECT_EQ(parent, main->m_hWnd);

    // New: the window stays, its message starts again empty.
    ASSERT_NE(OpenMessage(), nullptr);
    main->m_hWnd->activateWindow();
    QApplication::setActiveWindow(main->m_hWnd);
    Command(ID_FILE_NEW);
    ASSERT_NE(OpenMessage(), nullptr);
    // New leaves the same window with a document that has no path.
    EXPECT_EQ(OpenMessage()->GetPathName(), "");
    EXPECT_EQ(m_app->m_pMainWnd, main);

    // Quit closes the reader's window.
    QPointer<QWidget> window = main->m_hWnd;
    Command(CZunReaderApp::ID_APP_QUIT);
    // Lets the close that Quit starts run before the window is checked.
    QCoreApplication::processEvents();
    // Either the window was deleted, which nulls the QPointer, or it is hidden.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(m_app->m_pMainWnd, nullptr);
}

// The reader's About driven by the keys as the window system gives them:
// Help's letter and About's from the reader's window, every control walked
// with Tab and Shift+Tab, then Return or Escape ends it over the window.
struct ReaderDialogCase {
    const char* name;
    int lastKey;
};

class ReaderDialogKeysTest : public ReaderAppTest, public ::testing::WithParamInterface<ReaderDialogCase> {};

TEST_P(ReaderDialogKeysTest, AboutIsDrivenByItsKeys)
{
    const ReaderDialogCase& c = GetParam();
    Start({MakeMessage(m_dir / "about.kvt")});
    CWnd* main = m_app->m_pMainWnd;
    ASSERT_NE(main, nullptr);
    QWidget* top = main->m_hWnd;
    top->resize(900, 650);
    top->activateWindow();
    ASSERT_TRUE(uitest::WaitFor([&] { return top->isActiveWindow(); }));
    // The event loop level before the dialog opens; a modal dialog runs a nested loop above it.
    const int base = QThread::currentThread()->loopLevel();
    // True only when no popup or modal widget is open and no nested loop is running.
    auto idle = [base] {
        return !QApplication::activePopupWidget() && !QApplication::activeModalWidget() &&
               QThread::currentThread()->loopLevel() == base;
    };
    std::vector<std::string> faults;
    bool driven = false;
    CDialog* dlg = nullptr;
    uitest::KeyScript script;
    // Help's letter opens the Help menu, then About's letter chooses About.
    uitest::ChooseByLetters(script, top, idle, Qt::Key_H, Qt::Key_A);
    // Each Then pairs a condition with the action run once it holds.
    script.Then(
        [&] {
            // The About box is recognised by its help id, and must also be visible and active.
            dlg = uitest::ActiveDialog();
            return dlg && dlg->m_nIDHelp == IDD_ABOUTBOX && dlg->m_hWnd->isVisible() && dlg->m_hWnd->isActiveWindow();
        },
        [&] {
            EXPECT_EQ(dlg->m_hWnd->parentWidget(), top);
            faults = uitest::WalkTabs(top, dlg);
            fs::create_directories(kScreenshots);
            uitest::Grab(dlg->m_hWnd).save(QString::fromStdString(kScreenshots + "/dialog_keys_Reader" + c.name + ".png"));
            driven = true;
            // The case's key, Escape or Return, ends the dialog.
            uitest::Key(top, c.lastKey);
        });
    // The last step only waits for everything to be idle with no dialog left.
    script.Then([&] { return idle() && !uitest::ActiveDialog(); }, [] {});
    ASSERT_TRUE(script.Run());
    EXPECT_TRUE(driven);
    EXPECT_EQ(faults, std::vector<std::string>());
    // About must leave the same main window and show no message box.
    EXPECT_EQ(m_app->m_pMainWnd, main);
    EXPECT_EQ(m_boxes, std::vector<std::string>());
}

const ReaderDialogCase kReaderDialogs[] = {{"AboutEscape", Qt::Key_Escape}, {"AboutReturn", Qt::Key_Return}};
INSTANTIATE_TEST_SUITE_P(EveryDialog, ReaderDialogKeysTest, ::testing::ValuesIn(kReaderDialogs),
                         [](const ::testing::TestParamInfo<ReaderDialogCase>& info) { return std::string(info.param.name); });

TEST_F(ReaderAppTest, RecentFilesKeepOnlyMessageFilesInAnyCase)
{
    Start();
    // Only the three names ending in ".kvt" in any case are kept; "photo.jpg", "kvt" without a
    // dot, "x.kvt.wav" and "voice.wav" are refused.
    for (const char* name : {"/a/one.kvt", "/a/two.KVT", "/a/three.Kvt", "/a/photo.jpg", "/a/kvt", "/a/x.kvt.wav", "/a/voice.wav"})
        m_app->AddToRecentFileList(name);
    CRecentFileList* list = m_app->GetRecentFileList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 3);
    // The list is newest first, so the order added is reversed: three, two, one.
    EXPECT_EQ((*list)[0], "/a/three.Kvt");
    EXPECT_EQ((*list)[1], "/a/two.KVT");
    EXPECT_EQ((*list)[2], "/a/one.kvt");
}

// The reader's File menu, opened from its menu bar, lists the last four
// messages, the newest first, and opens the one chosen.
TEST_F(ReaderAppTest, FileMenuListsTheLastFourMessagesAndOpensTheChosenOne)
{
    std::vector<std::string> files;
    for (const char* name : {"one.kvt", "two.kvt", "three.kvt", "four.kvt", "five.kvt"})
        files.push_back(MakeMessage(m_dir / name));
    // The first file through Start, the other four through OpenDocumentFile: five in all for a
    // list of four.
    Start({files[0]});
    for (size_t i = 1; i < files.size(); ++i)
        ASSERT_NE(m_app->OpenDocumentFile(files[i]), nullptr) << files[i];
    auto* frame = dynamic_cast<CAnoMainFrame*>(m_app->GetMessageTemplate()->GetFrame());
    ASSERT_NE(frame, nullptr);

    // Static so the chooser below, which captures nothing, can fill it.
    static std::vector<std::string> shown;
    shown.clear();
    // Collects the recent-file entries of the menu shown and chooses FILE1 + 2, the third entry:
    // with five, four, three, two listed, that is three.kvt, files[2].
    CMenu::SetChooser([](CMenu* menu) -> UINT {
        for (const CMenu::Item& item : menu->Items())
            if (item.id >= ID_FILE_MRU_FILE1 && item.id <= ID_FILE_MRU_FILE4 && !(item.flags & MF_SEPARATOR))
                shown.push_back(item.text);
        return ID_FILE_MRU_FILE1 + 2;
    });
    // Menu 0 of the bar, File, is opened and handed to the chooser.
    frame->GetMenuBar().TrackPopupLoop(0);
    CMenu::SetChooser(nullptr);
    ASSERT_EQ(shown.size(), 4u);
    const char* expected[] = {"&1 ", "&2 ", "&3 ", "&4 "};
    const char* names[] = {"five.kvt", "four.kvt", "three.kvt", "two.kvt"};
    for (size_t i = 0; i < 4; ++i) {
        // rfind with position 0 checks the entry starts with its "&n " number.
        EXPECT_EQ(shown[i].rfind(expected[i], 0), 0u) << shown[i];
        EXPECT_TRUE(shown[i].ends_with(names[i])) << shown[i];
    }
    // The chosen entry opens three.kvt; five were opened but the list still holds four.
    ASSERT_TRUE(uitest::WaitFor([&] { return OpenMessage() && OpenMessage()->GetPathName() == files[2]; }));
    EXPECT_EQ(m_app->GetRecentFileList()->GetCount(), 4);
    EXPECT_TRUE(m_boxes.empty());
}

// A real path of exactly `length` bytes ending in ".kvt", its folders made.
// GCC 12 sees overlapping copies in "text" + std::string, inlined: a false -Wrestrict.
QR_GCC_IGNORE_BEGIN("-Wrestrict")
std::string PathOfLength(const fs::path& base, size_t length, bool create)
{
    // Builds a path of exactly `length` bytes: while more than 250 bytes remain, folders of up to
    // 200 "d"s are added, then one name of "m"s plus ".kvt" fills the rest. With 300 bytes left,
    // "/" and 50 "d"s leave 249, then "/" + 244 "m"s + ".kvt" uses those 249. The base must be
    // shorter than `length` by more than 5 bytes.
    std::string path = base.string();
    while (length - path.size() > 250) {
        path += "/" + std::string(std::min<size_t>(200, length - path.size() - 250), 'd');
        if (create)
            fs::create_directory(path);
    }
    // The final name is the remaining bytes less one for the "/", at most 249 bytes.
    path += "/" + std::string(length - path.size() - 5, 'm') + ".kvt";
    return path;
}
QR_GCC_IGNORE_END

TEST_F(ReaderAppTest, OpenTakesPathsUpToTheSystemLimitAndRefusesLonger)
{
    Start();
    // PATH_MAX - 1 bytes fits with its terminating zero byte.
    const std::string atLimit = PathOfLength(m_dir.path(), PATH_MAX - 1, true);
    ASSERT_EQ(atLimit.size(), size_t(PATH_MAX - 1));
    fs::copy_file(qrtest::DataPath("message_golden.kvt"), atLimit);
    // One byte past the limit; its folders are not made.
    const std::string past = PathOfLength(m_dir.path(), PATH_MAX, false);
    // Both are static so the captureless dialog handler can reach them.
    static std::string offered;
    static std::string filterSeen;
    // Stands in for the file dialog: records the filter, offers the chosen path and confirms only
    // open dialogs.
    FileDialogHandler previous = SetFileDialogHandler([](std::string& path, BOOL bOpen, const std::string&, const std::string& filter) {
        filterSeen = filter;
        path = offered;
        return bOpen;
    });

    offered = atLimit;
    Command(CZunReaderApp::ID_OPEN_MESSAGE);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_NE(filterSeen.find("*.KVT"), std::string::npos) << filterSeen;
    ASSERT_NE(OpenMessage(), nullptr);
    EXPECT_EQ(OpenMessage()->GetPathName(), atLimit);

    offered = past;
    Command(CZunReaderApp::ID_OPEN_MESSAGE);
    EXPECT_EQ(m_boxes, std::vector<std::string>{"File name or path is too long."});
    // The refused path leaves the message opened before.
    EXPECT_EQ(OpenMessage()->GetPathName(), atLimit);
    // Puts the previous dialog handler back for later tests.
    SetFileDialogHandler(previous);
}

TEST_F(ReaderAppTest, AFileNoImporterReadsIsRefusedAndTheOpenMessageStays)
{
    // Opened read-only, such a file still fails: taking it as opened would
    // put its name on an empty window in place of the open message.
    const std::string message = MakeMessage(m_dir / "holiday.kvt");
    Start({message});
    ASSERT_NE(OpenMessage(), nullptr);
    const std::string notes = (m_dir / "notes.xyz").string();
    // A file whose kind no importer reads.
    qrtest::WriteBytes(notes, {'n', 'o', 't', 'e', 's'});
    static std::string offered;
    offered = notes;
    FileDialogHandler previous = SetFileDialogHandler([](std::string& path, BOOL bOpen, const std::string&, const std::string&) {
        path = offered;
        return bOpen;
    });
    Command(CZunReaderApp::ID_OPEN_MESSAGE);
    // Restored right after the command, before any ASSERT below can end the test.
    SetFileDialogHandler(previous);
    EXPECT_EQ(m_boxes, std::vector<std::string>{"Invalid file type.\n" + notes + "\nNo importer reads this kind of file."});
    ASSERT_NE(OpenMessage(), nullptr);
    EXPECT_EQ(OpenMessage()->GetPathName(), message);
    EXPECT_EQ(MainTitle().find("notes.xyz"), std::string::npos) << MainTitle();
    CRecentFileList* recent = m_app->GetRecentFileList();
    ASSERT_NE(recent, nullptr);
    // The refused file was not added to the recent files.
    EXPECT_EQ(recent->Files(), std::vector<std::string>{message});
}

TEST_F(ReaderAppTest, HelpWritesItsPageAnewEachTimeInAPrivateFolder)
{
    Start();
    // Here the recorder comes after Start; only the Help commands below are recorded.
    RecordedOpens opens;
    const fs::path help = fs::path(CZunReaderApp::HelpFolder()) / CZunReaderApp::kHelpFileName;
    const QByteArray page = res::HelpResource(CZunReaderApp::kHelpResourceId);
    ASSERT_FALSE(page.isEmpty());
    const std::vector<unsigned char> expected(page.begin(), page.end());

    Command(CZunReaderApp::ID_HELP_CONTENTS);
    ASSERT_EQ(opens.calls.size(), 1u);
    // The desktop is asked to open the written page, given as the only argument.
    EXPECT_EQ(opens.calls[0], std::vector<std::string>{help.string()});
    EXPECT_EQ(qrtest::ReadBytes(help), expected);
    struct stat st {};
    ASSERT_EQ(stat(help.parent_path().c_str(), &st), 0);
    // The page's folder is only open to its owner (0700).
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Twice: a page spoiled in between is written whole again.
    qrtest::WriteBytes(help, {'x'});
    Command(CZunReaderApp::ID_HELP_CONTENTS);
    EXPECT_EQ(opens.calls.size(), 2u);
    EXPECT_EQ(qrtest::ReadBytes(help), expected);

    // A link planted under the page's name is replaced, its target untouched.
    const fs::path victim = m_dir / "victim.txt";
    qrtest::WriteBytes(victim, {'v'});
    fs::remove(help);
    // The page is replaced by a link to a file outside the help folder.
    fs::create_symlink(victim, help);
    Command(CZunReaderApp::ID_HELP_CONTENTS);
    EXPECT_EQ(opens.calls.size(), 3u);
    EXPECT_FALSE(fs::is_symlink(help));
    EXPECT_EQ(qrtest::ReadBytes(help), expected);
    EXPECT_EQ(qrtest::ReadBytes(victim), std::vector<unsigned char>{'v'});
}

TEST(PrivateFile, RefusesFoldersThatAreLinksOrOpenToOthers)
{
    qrtest::TempDir dir;
    const std::string bytes = "page";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);

    // A link in the folder's place: nothing is written through it.
    fs::create_directory_symlink(elsewhere, dir / "linked");
    // An empty result means nothing was written.
    EXPECT_EQ(WritePrivateFile((dir / "linked").string(), "p.html", bytes), "");
    EXPECT_TRUE(qrtest::FolderNames(elsewhere).empty());

    // A folder others may enter or write in is not private.
    fs::create_directory(dir / "open");
    // Every permission bit is set, so group and others may enter and write.
    fs::permissions(dir / "open", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    EXPECT_EQ(WritePrivateFile((dir / "open").string(), "p.html", bytes), "");
    EXPECT_TRUE(qrtest::FolderNames(dir / "open").empty());

    // A missing folder is made private; a name with a separator is refused.
    const std::string made = WritePrivateFile((dir / "new").string(), "p.html", bytes);
    EXPECT_EQ(made, (dir / "new" / "p.html").string());
    // A folder created by the call gets owner-only rights.
    EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::all, fs::perms::owner_all);
    // The name must be a plain file name; "../p.html" is refused.
    EXPECT_EQ(WritePrivateFile((dir / "new").string(), "../p.html", bytes), "");
}

TEST(ReaderStrings, TheReaderRoleTakesItsOwnKeyDocumentStringAndFilter)
{
    // Before the reader role is set, part 2 is the main program's.
    EXPECT_EQ(GetRegistryPathPart(2), "7321");
    res::SetReaderRole(true);
    EXPECT_EQ(GetRegistryPathPart(1), "Quiram");
    EXPECT_EQ(GetRegistryPathPart(2), "DARuderi");
    EXPECT_EQ(GetDocStringPart(129, 0), kReaderTitle);
    EXPECT_EQ(GetDocStringPart(129, 4), ".kvt");
    EXPECT_EQ(res::String(6077), "Quiram Relayo(*.KVT)|*.KVT||");
    EXPECT_EQ(res::String(10), "SOFTWARE\\Quiram\\DARuderi");
    // Strings the reader does not replace are the shared ones.
    EXPECT_EQ(res::String(61700), "Failed to create empty document.");
    // The role is reset so later tests see the main program's strings.
    res::SetReaderRole(false);
    EXPECT_EQ(GetDocStringPart(129, 0), "Annotation");
}

// Two real reader programs: the second brings the first forward and ends.
class ReaderTwoProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scratch home for the child processes; only the runtime folder is narrowed to
        // owner-only rights.
        for (const char* d : {"rt", "config", "data", "cache", "home"})
            fs::create_directories(m_dir / d);
        fs::permissions(m_dir / "rt", fs::perms::owner_all);
    }
    void TearDown() override
    {
        // The first reader keeps running unless a test ends it, so it is killed, with up to 10
        // seconds to finish.
        if (m_first) {
            m_first->kill();
            m_first->waitForFinished(10000);
        }
    }
    QProcessEnvironment Environment() const { return qrtest::ScratchProcessEnvironment(m_dir.path()); }
    std::vector<InstanceWindow> Windows()
    {
        // Connects to the running reader through its instance name and asks it for its windows;
        // EXPECT rather than ASSERT, so a failure returns an empty list.
        CInstanceClient client(CZunReaderApp::kSemaphoreName);
        std::vector<InstanceWindow> out;
        EXPECT_TRUE(client.Connect(qrtest::MsUntilStuck()));
        EXPECT_TRUE(client.ListWindows(out, qrtest::MsUntilStuck()));
        return out;
    }
    std::vector<std::string> ReaderTitles()
    {
        std::vector<std::string> titles;
        for (const InstanceWindow& w : Windows())
            if (w.className.rfind("Afx:", 0) == 0 && w.title.find(kReaderTitle) != std::string::npos)
                titles.push_back(w.title);
        return titles;
    }

    qrtest::TempDir m_dir;
    // Sets XDG_RUNTIME_DIR in this test process to the private runtime folder.
    qrtest::EnvVar m_runtime{"XDG_RUNTIME_DIR", (m_dir / "rt").c_str()};
    std::unique_ptr<QProcess> m_first;
};

TEST_F(ReaderTwoProcessTest, SecondStartBringsTheFirstForwardAndEndsAndTheFirstKeepsItsMessage)
{
    const std::string first = (m_dir / "first.kvt").string();
    const std::string second = (m_dir / "second.kvt").string();
    fs::copy_file(qrtest::DataPath("message_golden.kvt"), first);
    fs::copy_file(qrtest::DataPath("message_golden.kvt"), second);

    m_first = std::make_unique<QProcess>();
    m_first->setProcessEnvironment(Environment());
    m_first->setProcessChannelMode(QProcess::ForwardedChannels);
    m_first->start(QR_BIN_DIR "/quiram-relayo-reader", {"-Embedding", QString::fromStdString(first)});
    ASSERT_TRUE(m_first->waitForStarted(qrtest::MsUntilStuck()));
    std::vector<std::string> before = ReaderTitles();
    // Exactly one reader window, showing the first file.
    ASSERT_EQ(before.size(), 1u);
    EXPECT_NE(before[0].find("first.kvt"), std::string::npos) << before[0];

    QProcess later;
    later.setProcessEnvironment(Environment());
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    later.start(QR_BIN_DIR "/quiram-relayo-reader", {"-Embedding", QString::fromStdString(second)});
    ASSERT_TRUE(later.waitForStarted(qrtest::MsUntilStuck()));
    // The later start must end by itself and cleanly, with exit code 0.
    ASSERT_TRUE(later.waitForFinished(qrtest::MsUntilStuck()));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);

    // The file of the later start was not passed on: the first shows its own still.
    EXPECT_EQ(ReaderTitles(), before);
    // The first reader is still running after the later start ended.
    EXPECT_EQ(m_first->state(), QProcess::Running);
}

} // namespace

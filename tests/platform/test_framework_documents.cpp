/*
 * Exercises the document/view framework through a single-document template of TextDoc, TextFrame
 * and TextView: opening files into the one reused document, the recent-file list and its menu
 * names, failed opens and saves, the save prompt on close, and modal dialogs' data exchange and
 * Return key. The fixture replaces the message box with a handler that records each text and
 * returns `answer`, so tests check both what was asked and how the answer steers the document.
 * Files are made in a temporary folder, and TearDown closes any open document without a prompt.
 */
#include "platform/archive.h"
#include "platform/framework/controls.h"
#include "platform/framework/dialog.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/message_box.h"
#include "platform/framework/view.h"
#include "platform/framework/win_app.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "support/window_input.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Keeps the whole file as one string. A load whose text starts with "damaged" throws a bad-schema
// exception only after the bytes are read, so tests get a failing read that has already
// overwritten the document.
class TextDoc : public CDocument {
    DECLARE_DYNCREATE(TextDoc)
public:
    std::string text;
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.Write(text.data(), text.size());
        } else {
            // Sizing the string to everything left in the archive lets one ReadExact call take the
            // whole file.
            text.resize(size_t(ar.RemainingBytes()));
            ar.ReadExact(text.data(), text.size());
            // rfind with start position 0 is a prefix test: it matches only where "damaged" begins
            // at the first character.
            if (text.rfind("damaged", 0) == 0)
                throw CArchiveException(CArchiveException::badSchema);
        }
    }
};
IMPLEMENT_DYNCREATE(TextDoc, CDocument)

class TextView : public CView {
    DECLARE_DYNCREATE(TextView)
};
IMPLEMENT_DYNCREATE(TextView, CView)

class TextFrame : public CFrameWnd {
    DECLARE_DYNCREATE(TextFrame)
};
IMPLEMENT_DYNCREATE(TextFrame, CFrameWnd)

std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // Reads the file as raw bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DocFixture : ::testing::Test {
    CWinApp app{"docs"};
    CSingleDocTemplate* tmpl = nullptr;
    qrtest::TempDir dir;
    std::vector<std::string> asked;
    // Returned by every message box; a test sets it before the step that prompts.
    int answer = IDYES;

    void SetUp() override
    {
        tmpl = new CSingleDocTemplate(0, RUNTIME_CLASS(TextDoc), RUNTIME_CLASS(TextFrame), RUNTIME_CLASS(TextView));
        app.AddDocTemplate(tmpl);
        // Caps the recent-file list at four entries, which the first test's counts depend on.
        app.LoadStdProfileSettings(4);
        SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            asked.push_back(text);
            return answer;
        });
    }
    void TearDown() override
    {
        // Clearing the modified flag first keeps the close from raising a save prompt after the
        // handler is gone.
        if (CDocument* d = tmpl->GetOnlyDocument()) {
            d->SetModifiedFlag(FALSE);
            d->OnCloseDocument();
        }
        SetMessageBoxHandler(nullptr);
    }
    std::string Make(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the path is used.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

TEST_F(DocFixture, OpenReusesTheSingleDocumentAndFillsTheRecentList)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(Make("f" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
    CDocument* first = app.OpenDocumentFile(paths[0]);
    ASSERT_NE(first, nullptr);
    CFrameWnd* frame = first->GetFirstView()->GetParentFrame();
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(app.OpenDocumentFile(paths[size_t(i)]), first);
    EXPECT_EQ(first->GetFirstView()->GetParentFrame(), frame);
    EXPECT_EQ(static_cast<TextDoc*>(first)->text, "text 4");
    // Four entries, the newest first; opening one again moves it to the front.
    const CRecentFileList& mru = *app.GetRecentFileList();
    // Five opens with a cap of four: f0 falls off, leaving f4, f3, f2, f1.
    ASSERT_EQ(mru.GetCount(), 4);
    EXPECT_EQ(mru[0], paths[4]);
    EXPECT_EQ(mru[3], paths[1]);
    // f2 moves from index 2 to the front, giving f2, f4, f3, f1; the count stays four.
    app.OpenDocumentFile(paths[2]);
    EXPECT_EQ(mru[0], paths[2]);
    EXPECT_EQ(mru.GetCount(), 4);
    // A recent file that has gone leaves the list when chosen.
    std::filesystem::remove(paths[3]);
    // Searched rather than assumed; after the reorder above f3 is at index 2.
    int index = 0;
    while (mru[index] != paths[3])
        ++index;
    // The command for entry n is ID_FILE_MRU_FILE1 plus n, sent as the File menu would.
    frame->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE1 + UINT(index), 0);
    EXPECT_EQ(mru.GetCount(), 3);
    // The failed open reports through the message box.
    EXPECT_EQ(asked.size(), 1u); // the open failure was reported
}

// The names the File menu shows: whole when short, the first folder and the
// last parts that fit when long, the file name alone when nothing else fits
// or when the file is in the current folder; "&" doubled for the menu.
TEST(RecentFileNames, ShortenedToThirtyCharactersAtFolderBoundaries)
{
    struct Case {
        const char* path;
        const char* shown;
    };
    // Worked case: "/home/.../summer/beach.kvt" is 26 characters, and adding "/2026" would make
    // 31, past the limit of thirty. With "summer-holidays" no middle folder fits.
    for (const Case& c : {
             Case{"/home/ann/beach.kvt", "/home/ann/beach.kvt"},
             Case{"/home/ann/photos/2026/summer/beach.kvt", "/home/.../summer/beach.kvt"},
             Case{"/home/ann/photos/2026/summer-holidays/beach.kvt", "/home/.../beach.kvt"},
             Case{"/home/ann/a-rather-long-message-name.kvt", "a-rather-long-message-name.kvt"},
             Case{"/verylongfolder/x/another-long-name-here.kvt", "another-long-name-here.kvt"},
             Case{"/home/ann/this-name-alone-is-longer-than-thirty.kvt", "this-name-alone-is-longer-than-thirty.kvt"},
             Case{"/work/here/R&D.kvt", "/work/here/R&&D.kvt"},
             // Characters, not bytes: 26 Japanese characters fit.
             Case{"/写真/海/夏の思い出/浜辺で撮った写真.kvt", "/写真/海/夏の思い出/浜辺で撮った写真.kvt"},
             Case{"/写真/二〇二六年/夏休みの旅行/沖縄の海/浜辺で撮った写真.kvt", "/写真/.../沖縄の海/浜辺で撮った写真.kvt"},
             Case{"/cwd/Notes & more.kvt", "Notes && more.kvt"},
         }) {
        // A fresh list per case keeps earlier entries from shifting index 0.
        CRecentFileList list(4);
        list.Add(c.path);
        // "/cwd" stands as the current folder, so the last case shows its file name alone.
        EXPECT_EQ(list.GetDisplayName(0, "/cwd"), c.shown) << c.path;
    }
}

TEST_F(DocFixture, FailedOpenKeepsTheOpenDocumentOrLeavesANewOneNeverAnEmptyOneUnderTheOldName)
{
    const std::string good = Make("good.txt", "good");
    auto* doc = static_cast<TextDoc*>(app.OpenDocumentFile(good));
    ASSERT_NE(doc, nullptr);
    // Not there: nothing was read, the open document stays as it was.
    EXPECT_EQ(app.OpenDocumentFile((dir / "missing.txt").string()), nullptr);
    ASSERT_EQ(asked.size(), 1u);
    // The message is the heading, the path and the system's reason, each on its own line.
    EXPECT_EQ(asked[0], "Failed to open document.\n" + (dir / "missing.txt").string() + "\nNo such file or directory");
    EXPECT_EQ(tmpl->GetOnlyDocument(), doc);
    EXPECT_EQ(doc->GetPathName(), good);
    EXPECT_EQ(doc->text, "good");
    EXPECT_FALSE(doc->IsModified());
    // Damaged: the read emptied the document, so it becomes a new one.
    EXPECT_EQ(app.OpenDocumentFile(Make("bad.txt", "damaged bytes")), nullptr);
    ASSERT_EQ(asked.size(), 2u);
    // The box says which file and why.
    EXPECT_EQ(asked[1], "Failed to open document.\n" + (dir / "bad.txt").string() +
                            "\nThe file is damaged or is not of a kind this program reads.");
    // The same object remains, emptied by the read and reset to an unnamed, unmodified document.
    EXPECT_EQ(tmpl->GetOnlyDocument(), doc);
    EXPECT_EQ(doc->GetPathName(), "");
    EXPECT_EQ(doc->GetTitle(), "Untitled");
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocFixture, SaveModifiedAsksAndHonoursTheAnswer)
{
    std::string path = Make("doc.txt", "old");
    auto* doc = static_cast<TextDoc*>(app.OpenDocumentFile(path));
    ASSERT_NE(doc, nullptr);
    CFrameWnd* frame = doc->GetFirstView()->GetParentFrame();

    doc->text = "new";
    doc->SetModifiedFlag();
    answer = IDCANCEL;
    // Cancel refuses the close and writes nothing.
    EXPECT_FALSE(doc->CanCloseFrame(frame));
    EXPECT_EQ(ReadText(path), "old");
    ASSERT_EQ(asked.size(), 1u);
    // The prompt names the document's file.
    EXPECT_NE(asked[0].find(path), std::string::npos);

    answer = IDNO;
    // No allows the close but leaves the file as it was.
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(ReadText(path), "old");

    answer = IDYES;
    // Yes writes the new text and clears the modified flag.
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_FALSE(doc->IsModified());
    // Nothing left to ask about.
    asked.clear();
    EXPECT_TRUE(doc->CanCloseFrame(frame));
    EXPECT_TRUE(asked.empty());
}

TEST_F(DocFixture, ClosingTheMainFrameAsksForEveryDocument)
{
    auto* doc = static_cast<TextDoc*>(app.OpenDocumentFile(Make("main.txt", "m")));
    ASSERT_NE(doc, nullptr);
    CFrameWnd* frame = doc->GetFirstView()->GetParentFrame();
    // The first frame created became the application's main window.
    EXPECT_EQ(app.m_pMainWnd, frame);
    // The QPointer becomes null when the widget is deleted, so destruction is checked without
    // touching the frame pointer.
    QPointer<QWidget> w = frame->m_hWnd;
    doc->SetModifiedFlag();
    answer = IDCANCEL;
    // With Cancel the close is refused and the window and document stay.
    frame->SendMessage(WM_CLOSE);
    EXPECT_TRUE(w);
    EXPECT_EQ(tmpl->GetOnlyDocument(), doc);
    answer = IDNO;
    // With No the frame is destroyed, the document closed and the main window cleared.
    frame->SendMessage(WM_CLOSE);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(tmpl->GetOnlyDocument(), nullptr);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // One prompt for each close attempt.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(DocFixture, FailedSaveKeepsTheOldFile)
{
    std::string path = Make("keep.txt", "precious");
    auto* doc = static_cast<TextDoc*>(app.OpenDocumentFile(path));
    ASSERT_NE(doc, nullptr);
    doc->text = "replacement";
    // The folder cannot take the temporary file: the save fails and says so.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A privileged process ignores the mode bits, so the failure checks run only when writing is
    // denied.
    bool canWrite = access(dir.path().c_str(), W_OK) == 0; // root writes anyway
    BOOL saved = doc->OnSaveDocument(path);
    // Restored before the checks so a failed assertion cannot leave the folder undeletable.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    if (!canWrite) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadText(path), "precious");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find(std::strerror(EACCES)), std::string::npos) << asked[0];
    }
    asked.clear();
    // A target that is a folder cannot be replaced either; the message says why.
    std::filesystem::create_directory(dir / "sub");
    // The target path names a folder, so the save cannot replace it.
    EXPECT_FALSE(doc->OnSaveDocument((dir / "sub").string()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find((dir / "sub").string()), std::string::npos) << asked[0];
    // The reason starts on its own line.
    EXPECT_NE(asked[0].find("\n" + std::string(std::strerror(EISDIR))), std::string::npos) << asked[0];
    // The listing shows that the failed saves left no temporary file behind.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "sub"}));
}

// Exchanges name, count and check with controls 100, 101 and 102 of template 9001; the name is
// limited to five characters.
class NameDlg : public CDialog {
public:
    NameDlg() : CDialog(9001) {}
    std::string name = "start";
    int count = 3;
    int check = 1;
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, 100, name);
        // Placed right after the name's exchange so the limit applies to that control.
        DDV_MaxChars(pDX, name, 5);
        DDX_Text(pDX, 101, count);
        DDX_Check(pDX, 102, check);
    }
};

TEST(FrameworkDialog, ModalDialogExchangesDataAndValidates)
{
    DlgTemplate t;
    t.rect = CRect(0, 0, 120, 80);
    t.title = "Name";
    t.items = {{"EDIT", "", 100, WS_CHILD | WS_VISIBLE, CRect(5, 5, 100, 17)},
               {"EDIT", "", 101, WS_CHILD | WS_VISIBLE, CRect(5, 20, 100, 32)},
               {"BUTTON", "Check", 102, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(5, 35, 100, 45)},
               {"BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(5, 60, 50, 74)}};
    // DoModal builds the dialog from this template by the id the dialog was constructed with.
    RegisterDialogTemplate(9001, t);
    std::vector<std::string> boxes;
    SetMessageBoxHandler([&](const std::string& text, UINT, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    struct Step {
        std::string name, count;
        INT_PTR result;
    };
    int seen = 0;
    // Runs once the dialog is shown, inside the modal loop; DoModal returns only after the
    // observer ends it.
    CDialog::SetModalObserver([&](CDialog* dlg) {
        ++seen;
        // The controls start from the members' values.
        EXPECT_EQ(dlg->GetDlgItemText(100), "start");
        EXPECT_EQ(dlg->GetDlgItemText(101), "3");
        EXPECT_EQ(dlg->IsDlgButtonChecked(102), 1u);
        // The edit holds no more than the limit.
        dlg->SetDlgItemText(100, "toolong");
        EXPECT_EQ(dlg->GetDlgItemText(100), "toolo");
        // The limit counts characters: one outside the basic plane is one, never cut in two.
        dlg->SetDlgItemText(100, "é🌵🌵🌵🌵🌵");
        EXPECT_EQ(dlg->GetDlgItemText(100), "é🌵🌵🌵🌵");
        // A number that is none is refused and the dialog stays.
        dlg->SetDlgItemText(100, "abc");
        dlg->SetDlgItemText(101, "x12");
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(dlg->IsWindowVisible());
        dlg->SetDlgItemText(101, "12");
        // Five characters, exactly the limit.
        dlg->SetDlgItemText(100, "a🌵🌵🌵b");
        dlg->CheckDlgButton(102, 0);
        // OK reads the controls back into the members and ends the dialog.
        static_cast<CButton*>(dlg->GetDlgItem(IDOK))->Click();
    });
    NameDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(dlg.name, "a🌵🌵🌵b");
    EXPECT_EQ(dlg.count, 12);
    EXPECT_EQ(dlg.check, 0);
    // The window is destroyed once DoModal returns.
    EXPECT_EQ(dlg.m_hWnd, nullptr);

    // Closing the window is Cancel: the members keep their values.
    CDialog::SetModalObserver([](CDialog* d) {
        d->SetDlgItemText(100, "zz");
        // Closing skips the exchange, so "zz" never reaches the member.
        d->SendMessage(WM_CLOSE);
    });
    NameDlg second;
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_EQ(second.name, "start");
    CDialog::SetModalObserver(nullptr);
    SetMessageBoxHandler(nullptr);
}

// A search box: the layout makes Search the default button, not OK.
class SearchDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    enum : UINT { IDD = 9002, IDC_WORD = 100, IDC_CASE = 101, IDC_SEARCH = 102 };
    SearchDlg() : CDialog(IDD) {}
    std::vector<std::string> pressed;
    // Records the press, then lets the base class end the dialog.
    void OnOK() override
    {
        pressed.push_back("OK");
        CDialog::OnOK();
    }
    // Records the edit's text when Search is clicked.
    void OnSearch() { pressed.push_back("Search " + GetDlgItemText(IDC_WORD)); }
};

// Routes clicks on IDC_SEARCH to OnSearch.
BEGIN_MESSAGE_MAP(SearchDlg, CDialog)
    ON_BN_CLICKED(SearchDlg::IDC_SEARCH, &SearchDlg::OnSearch)
END_MESSAGE_MAP()

// Return with the focus on a control that is no push button presses the
// default push button, whichever it is; greyed, Return does nothing.
TEST(FrameworkDialog, ReturnPressesTheDefaultPushButton)
{
    DlgTemplate t;
    t.rect = CRect(0, 0, 160, 60);
    t.title = "Find";
    constexpr DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    t.items = {{"EDIT", "", SearchDlg::IDC_WORD, child | WS_BORDER, CRect(5, 5, 100, 17)},
               {"BUTTON", "Case", SearchDlg::IDC_CASE, child | BS_AUTOCHECKBOX, CRect(5, 22, 100, 32)},
               {"BUTTON", "Search", SearchDlg::IDC_SEARCH, child | BS_DEFPUSHBUTTON, CRect(105, 5, 155, 19)},
               {"BUTTON", "OK", IDOK, child, CRect(105, 40, 155, 54)}};
    RegisterDialogTemplate(SearchDlg::IDD, t);
    SearchDlg dlg;
    bool returned = false;
    CDialog::SetModalObserver([&](CDialog* d) {
        QWidget* top = d->m_hWnd;
        top->activateWindow();
        // Keys go to the active window, so input waits until the dialog has it.
        ASSERT_TRUE(uitest::WaitFor([&] { return top->isActiveWindow(); }));
        d->GetDlgItem(SearchDlg::IDC_WORD)->SetFocus();
        uitest::TypeThroughWindow(top, "sea");
        // A call queued after Return runs once what Return queued has.
        const auto returnKey = [&] {
            returned = false;
            uitest::KeyThroughWindow(top, Qt::Key_Return, {}, "\r");
            // A zero-delay timer queued after the key runs only when what the key queued has run.
            QTimer::singleShot(0, top, [&] { returned = true; });
            EXPECT_TRUE(uitest::WaitFor([&] { return returned; }));
        };
        // Return from the edit presses Search.
        returnKey();
        d->GetDlgItem(SearchDlg::IDC_CASE)->SetFocus();
        // Return from the check box presses Search too.
        returnKey();
        EXPECT_EQ(dlg.pressed, (std::vector<std::string>{"Search sea", "Search sea"}));
        d->GetDlgItem(SearchDlg::IDC_SEARCH)->EnableWindow(FALSE);
        d->GetDlgItem(SearchDlg::IDC_WORD)->SetFocus();
        // With the default button greyed, Return presses nothing and OK is not chosen instead.
        returnKey();
        EXPECT_EQ(dlg.pressed.size(), 2u);
        EXPECT_TRUE(d->IsWindowVisible());
        // Escape ends the dialog as Cancel.
        uitest::KeyThroughWindow(top, Qt::Key_Escape, {}, QString(QChar(0x1b)));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    CDialog::SetModalObserver(nullptr);
    // OnOK never ran: Return went only to Search and Escape cancelled.
    EXPECT_EQ(dlg.pressed, (std::vector<std::string>{"Search sea", "Search sea"}));
}

} // namespace

// The name a user types in a save dialog is the name written, and the name
// the program proposes is the photograph's own, byte for byte: the message
// editor's Save As and Write to File, driven through Qt's dialog as the
// keys arrive at its window.
#include "browser_frame_fixture.h"

#include "browser/resize_all.h"
#include "message/aphoto_comment_pane.h"
#include "message/message_mail.h"
#include "message/web_page.h"
#include "platform/framework/dialog.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <fstream>

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

class SaveNamesTest : public BrowserFrameTest {
protected:
    // The photograph under the name given (bytes) in a folder of its own.
    std::string Photograph(const std::string& name)
    {
        const std::string folder = m_home + "/Pictures/Names";
        fs::create_directories(folder);
        const std::string path = folder + "/" + name;
        fs::copy_file(m_camera + "/photo00.jpg", path);
        return path;
    }
    CFrameWnd* OpenInEditor(const std::string& path)
    {
        if (!m_app->OpenInMessageEditor(path, FALSE, 0))
            return nullptr;
        return m_app->GetMessageTemplate()->GetFrame();
    }
    // Sends the command to the editor and answers the file dialog it opens as
    // a user does: notes the name proposed, then types the name given over it
    // (none: takes the proposal) and presses Enter.
    void AnswerSaveDialog(CFrameWnd* editor, UINT command, const std::optional<std::string>& typed)
    {
        m_proposed.reset();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd || !fd->isVisible() || m_proposed)
                return;
            auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            m_proposed = edit->text().toStdString();
            if (typed) {
                uitest::ClickThroughWindow(edit);
                uitest::KeyThroughWindow(fd, Qt::Key_A, Qt::ControlModifier);
                uitest::TypeThroughWindow(fd, *typed);
            }
            uitest::KeyThroughWindow(fd, Qt::Key_Return);
        });
        poll.start(20);
        editor->SendMessage(WM_COMMAND, command, 0);
        poll.stop();
    }
    std::vector<std::string> Files(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<std::string> m_proposed;
};

TEST_F(SaveNamesTest, ANameTypedInSaveAsIsTheNameWritten)
{
    const std::string photo = Photograph("my \"quoted\" 'photo' with spaces.jpg");
    const std::string folder = fs::path(photo).parent_path().string();
    CFrameWnd* editor = OpenInEditor(photo);
    ASSERT_NE(editor, nullptr);
    struct Row {
        std::string typed, written;
    } rows[] = {
        {"my \"quoted\" 'photo' with spaces", "my \"quoted\" 'photo' with spaces.kvt"},
        {"\"both\" \"quoted\"", "\"both\" \"quoted\".kvt"},
        {".leading dot", ".leading dot.kvt"},
        {"it's  two  spaces.kvt", "it's  two  spaces.kvt"},
    };
    for (const Row& row : rows) {
        AnswerSaveDialog(editor, ID_FILE_SAVE_AS, row.typed);
        ASSERT_TRUE(m_proposed) << row.typed;
        EXPECT_TRUE(fs::exists(folder + "/" + row.written)) << row.typed;
    }
    // The first Save As proposed the photograph's name; nothing else was written.
    std::vector<std::string> expected = {"my \"quoted\" 'photo' with spaces.jpg"};
    for (const Row& row : rows)
        expected.push_back(row.written);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(folder), expected);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

TEST_F(SaveNamesTest, TheProposedNameIsThePhotographsAndEnterSavesIt)
{
    const std::string photo = Photograph("my \"quoted\" 'photo' with spaces.jpg");
    const std::string folder = fs::path(photo).parent_path().string();
    CFrameWnd* editor = OpenInEditor(photo);
    ASSERT_NE(editor, nullptr);
    AnswerSaveDialog(editor, ID_FILE_SAVE_AS, std::nullopt);
    ASSERT_TRUE(m_proposed);
    EXPECT_EQ(*m_proposed, "my \"quoted\" 'photo' with spaces");
    EXPECT_TRUE(fs::exists(folder + "/my \"quoted\" 'photo' with spaces.kvt"));
}

TEST_F(SaveNamesTest, APictureNameThatIsNotUtf8IsKeptByteForByte)
{
    const std::string stem = "caf\xe9";
    const std::string photo = Photograph(stem + ".jpg");
    const std::string folder = fs::path(photo).parent_path().string();
    CFrameWnd* editor = OpenInEditor(photo);
    ASSERT_NE(editor, nullptr);
    // Save As, as proposed.
    AnswerSaveDialog(editor, ID_FILE_SAVE_AS, std::nullopt);
    ASSERT_TRUE(m_proposed);
    EXPECT_FALSE(m_proposed->empty());
    EXPECT_TRUE(fs::exists(folder + "/" + stem + ".kvt"));
    EXPECT_EQ(Files(folder), (std::vector<std::string>{stem + ".jpg", stem + ".kvt"}));
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();

    // Opened again through File/Open, its name typed as the program shows it
    // (the stray byte as U+FFFD, as the gallery's caption has it; Qt's own
    // listing leaves such names out): the message is that file.
    const std::string message = folder + "/" + stem + ".kvt";
    m_app->GetMessageTemplate()->CloseAllDocuments(FALSE);
    bool typed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd || !fd->isVisible() || typed)
            return;
        auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        typed = true;
        // Where the dialog opens is not what is tested: it is sent to the folder.
        fd->setDirectory(QString::fromStdString(folder));
        uitest::ClickThroughWindow(edit);
        uitest::TypeThroughWindow(fd, "caf\xef\xbf\xbd.kvt");
        uitest::KeyThroughWindow(fd, Qt::Key_Return);
    });
    poll.start(20);
    Frame()->SendMessage(WM_COMMAND, ID_OPEN_IMAGE_OR_MESSAGE, 0);
    poll.stop();
    ASSERT_TRUE(typed);
    CDocument* opened = m_app->GetMessageTemplate()->GetDocument();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetPathName(), message);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

TEST_F(SaveNamesTest, WriteToFileWritesTheNameTyped)
{
    const std::string photo = Photograph("harbour.jpg");
    const std::string folder = fs::path(photo).parent_path().string();
    CFrameWnd* editor = OpenInEditor(photo);
    ASSERT_NE(editor, nullptr);
    // The print options are taken as they are; the file dialog follows.
    CDialog::SetModalObserver([](CDialog* d) { d->EndDialog(IDOK); });
    AnswerSaveDialog(editor, APhotoCommentPane::ID_WRITE_TO_FILE, std::string("it's \"framed\""));
    CDialog::SetModalObserver(nullptr);
    ASSERT_TRUE(m_proposed);
    EXPECT_EQ(*m_proposed, "harbour");
    EXPECT_TRUE(fs::exists(folder + "/it's \"framed\".EMF"));
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// Every name made from a file's name keeps the name's own bytes.
TEST(DerivedNames, KeepTheBytesOfTheNameTheyAreMadeFrom)
{
    const std::string stem = "caf\xe9 \"x\"";
    EXPECT_EQ(ResizeAllTargetName("/p/" + stem + ".jpg", "png", false, "X", "1", 0), stem + ".png");
    EXPECT_EQ(MakeMailFileName("caf\xe9.kvt"), "caf\xe9.kvt");
    EXPECT_EQ(webpage::PageName(webpage::BaseName("caf\xe9")), "caf\xe9.htm");
}

} // namespace

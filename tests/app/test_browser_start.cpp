// The folder the browser starts on, and what its status bar tells then: the
// browser always opens on a folder that is there, and it says it counts files
// only while it does.
#include "browser_frame_fixture.h"

#include "util/reg_settings.h"
#include "resources/string_ids.h"

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

// The status bar's first text, as its timer next sets it.
std::string StatusText(CZunMainFrame* frame)
{
    frame->SendMessage(WM_TIMER, CZunMainFrame::kStatusTimer, 0);
    return frame->GetStatusBar().GetPaneText(0);
}

TEST_F(BrowserFrameTest, TheBrowserStartsOnTheNearestFolderThatIsThere)
{
    const std::string photo = m_camera + "/photo00.jpg";
    struct Row {
        const char* what;
        std::string remembered;           // "ScanFolder"; empty: none
        std::vector<std::string> command; // the command line
        std::string folder;               // the folder shown
        int files;
        bool editor; // the command line's picture is open in the message editor
    } rows[] = {
        // The test's home has no desktop folder.
        {"a first start without a desktop folder", "", {"-Embedding"}, m_home, 0, false},
        {"a remembered folder that was deleted", m_camera + "/Gone/Deeper", {"-Embedding"}, m_camera, 13, false},
        {"a picture on the command line", m_camera, {"-Embedding", photo}, m_camera, 13, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Stop();
        RegWriteStringById(IDS_REG_PREFERENCE, IDS_REG_SCANFOLDER, row.remembered);
        m_arguments = row.command;
        Start();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(View()->GetTreePane()->GetCurrentFolder(), row.folder);
        EXPECT_EQ(GetFileItemCount(), row.files);
        EXPECT_EQ(StatusText(Frame()).rfind("Total number of files: " + std::to_string(row.files) + " (", 0), 0u)
            << StatusText(Frame());
        EXPECT_EQ(m_app->GetMessageTemplate()->GetDocument() != nullptr, row.editor);
        EXPECT_EQ(m_app->GetCmdLineFrame() != nullptr, row.editor);
        if (!row.editor) {
            std::filesystem::create_directories(std::string(QR_TEST_BUILD_DIR) + "/screenshots");
            uitest::Grab(Frame()->m_hWnd)
                .save(QString::fromStdString(std::string(QR_TEST_BUILD_DIR) + "/screenshots/browser_started_" +
                                             std::to_string(row.files) + "_files.png"));
        }
    }
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
}

} // namespace

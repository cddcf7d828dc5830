// The progress windows of the browser's file operations open over the
// browser's window, wherever that stands on the screen.
#include "browser_frame_fixture.h"

#include "browser/gallery_ctrl.h"
#include "ui/select_folder_dlog.h"
#include "ui/progress_dlog.h"

#include <QDir>

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

class ProgressWindowTest : public BrowserFrameTest {
protected:
    void SetUp() override
    {
        BrowserFrameTest::SetUp();
        fs::create_directories(m_album);
    }
    void TearDown() override
    {
        CDialog::SetModalObserver(nullptr);
        BrowserFrameTest::TearDown();
    }
    std::string m_album = m_home + "/Pictures/Album";
};

TEST_F(ProgressWindowTest, DeleteAndMoveProgressOpensOverTheBrowser)
{
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    Frame()->MoveWindow(260, 180, 760, 520);
    Focus(View()->GetGallery());
    CRect frame;
    Frame()->GetWindowRect(&frame);

    // A progress window left elsewhere on the screen before (a job run before
    // the browser stood here): no place for this one.
    {
        CProgressDlog elsewhere(IDD_PROGRESS_LOAD, nullptr, nullptr);
        CDialog::SetModalObserver([](CDialog* d) { d->MoveWindow(0, 0, 300, 100); });
        elsewhere.DoModal();
    }
    ASSERT_EQ(CProgressDlog::GetLastPosition().x, 0);

    std::vector<CRect> shown;
    CDialog::SetModalObserver([&](CDialog* d) {
        if (auto* folders = dynamic_cast<CSelectFolderDlog*>(d)) {
            ASSERT_TRUE(folders->Tree().SelectPath(m_album));
            folders->SendMessage(WM_COMMAND, IDOK, 0);
            return;
        }
        CRect r;
        d->GetWindowRect(&r);
        shown.push_back(r);
        if (shown.size() == 1) {
            QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
            const QImage shot = uitest::GrabWithPopup(Frame()->m_hWnd, d->m_hWnd);
            EXPECT_TRUE(shot.save(QString(QR_TEST_BUILD_DIR) + "/screenshots/browser_delete_progress.png"));
            // The user moves it aside, still over the browser.
            d->MoveWindow(r.left + 40, r.top + 30, r.Width(), r.Height());
        }
    });
    // Delete, pressed in the gallery and agreed to: centred over the browser.
    Select({0});
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_Delete);
    ASSERT_EQ(shown.size(), 1u);
    const CPoint middle = frame.CenterPoint(), placed = shown[0].CenterPoint();
    EXPECT_LE(std::abs(placed.x - middle.x), 1) << placed.x << " for " << middle.x;
    EXPECT_LE(std::abs(placed.y - middle.y), 1) << placed.y << " for " << middle.y;

    // Move to Folder: where the last one was left, over the browser.
    Select({1});
    Frame()->SendMessage(WM_COMMAND, ID_MOVE_TO_FOLDER, 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].left, shown[0].left + 40);
    EXPECT_EQ(shown[1].top, shown[0].top + 30);
    EXPECT_TRUE(fs::exists(m_album + "/photo02.jpg")) << "the move was done";
    EXPECT_TRUE(m_boxes.size() == 1) << ::testing::PrintToString(m_boxes); // the delete's question
}

} // namespace

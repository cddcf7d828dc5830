// The progress windows of the browser's file operations open over the
// browser's window, wherever that stands on the screen; Resize All's say
// which picture they save.
#include "browser_frame_fixture.h"

#include "app/image_save_progress_dlog.h"
#include "browser/file_item.h"
#include "browser/gallery_ctrl.h"
#include "browser/image_size_dlog.h"
#include "ui/export_folder_dlog.h"
#include "ui/select_folder_dlog.h"
#include "ui/progress_dlog.h"

#include <QDir>

#include <functional>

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

    // Resize All run from the browser's command over the selected pictures,
    // its size (64 pixels wide) and folder (the album) chosen as a user
    // chooses them; onProgress sees each of its progress windows come up.
    void ResizeAll(std::initializer_list<int> items, std::function<void(CProgressDlog*)> onProgress)
    {
        CDialog::SetModalObserver([&](CDialog* d) {
            if (auto* size = dynamic_cast<CImageSizeDlog*>(d)) {
                size->SetDlgItemText(IDC_IMAGE_SIZE_WIDTH, "64");
                uitest::ClickThroughWindow(size->GetDlgItem(IDC_IMAGE_SIZE_OK)->m_hWnd);
            } else if (auto* folder = dynamic_cast<CExportFolderDlog*>(d)) {
                ASSERT_TRUE(folder->Tree().SelectPath(m_album));
                folder->OnOK();
            } else if (auto* progress = dynamic_cast<CProgressDlog*>(d)) {
                onProgress(progress);
            }
        });
        Select(items);
        Focus(View()->GetGallery());
        Frame()->SendMessage(WM_COMMAND, ID_RESIZE_ALL, 0);
        CDialog::SetModalObserver(nullptr);
    }
    std::string NameOf(int item) const { return fs::path(GetFileItem(item)->GetPath()).filename().string(); }
};

// Each picture's saving window says which picture of how many it saves.
TEST_F(ProgressWindowTest, ResizeAllsSavingWindowNamesThePictureAndItsPlace)
{
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    std::vector<std::string> saving;
    ResizeAll({0, 1, 2}, [&](CProgressDlog* d) {
        if (!dynamic_cast<CImageSaveProgressDlog*>(d))
            return;
        saving.push_back(d->GetDlgItemText(IDC_PROGRESS_STATUS));
        if (saving.size() == 2) {
            QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
            const QImage shot = uitest::GrabWithPopup(Frame()->m_hWnd, d->m_hWnd);
            EXPECT_TRUE(shot.save(QString(QR_TEST_BUILD_DIR) + "/screenshots/resize_all_saving.png"));
        }
    });
    EXPECT_EQ(saving, (std::vector<std::string>{"Saving \"1/3:" + NameOf(0) + "\"...",
                                                "Saving \"2/3:" + NameOf(1) + "\"...",
                                                "Saving \"3/3:" + NameOf(2) + "\"..."}));
    EXPECT_EQ(qrtest::FolderNames(m_album).size(), 3u);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

} // namespace

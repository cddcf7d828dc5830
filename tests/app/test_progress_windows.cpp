// The progress windows of the browser's file operations open over the
// browser's window, wherever that stands on the screen; Resize All's say
// which picture they save and stop the batch at a Cancel.
#include "browser_frame_fixture.h"

#include "app/image_save_progress_dlog.h"
#include "browser/file_item.h"
#include "browser/gallery_ctrl.h"
#include "browser/image_size_dlog.h"
#include "ui/export_folder_dlog.h"
#include "ui/select_folder_dlog.h"
#include "ui/progress_dlog.h"
#include "viewer/image_load_progress_dlog.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>

#include <atomic>
#include <functional>
#include <thread>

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
    // Resize All over a folder of one picture of that name; the windows' pictures are left as
    // screenshots/resize_all_{opening,saving}_long_name_<shot>.png.
    void ShowsWholeInResizeAll(const std::string& longName, const std::string& shotName);
};

// Every core kept busy while it lives, as on a crowded build machine.
class BusyCores {
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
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

// A picture whose name takes more lines than one: both windows of Resize All
// show it whole, above what stands under it, inside the window; a name of
// words breaks between them, one without spaces wherever the edge comes.
TEST_F(ProgressWindowTest, ResizeAllsWindowsShowALongNameWhole)
{
    for (const std::string longName :
         {"holiday at the lake with the whole family, the second evening 2026-08-14 21.07.33.jpg",
          "immich_albums_nature_notocactus_minimus_flowering_in_the_greenhouse_Canon_EOS_via_Adobe_Lightroom.jpg"}) {
        SCOPED_TRACE(longName);
        ShowsWholeInResizeAll(longName, longName.find(' ') != std::string::npos ? "words" : "one_word");
    }
}

void ProgressWindowTest::ShowsWholeInResizeAll(const std::string& longName, const std::string& shotName)
{
    fs::remove_all(m_camera);
    fs::create_directories(m_camera);
    fs::copy_file(qrtest::DataPath("camera_casio_ex_z70.jpg"), m_camera + "/" + longName);
    View()->GetTreePane()->SelectFolder(m_home);
    View()->GetTreePane()->SelectFolder(m_camera);
    ASSERT_TRUE(uitest::WaitFor([&] { return GetFileItemCount() == 1; }));
    ASSERT_TRUE(AllMade());
    ASSERT_EQ(NameOf(0), longName);
    std::vector<std::string> seen;
    ResizeAll({0}, [&](CProgressDlog* d) {
        auto* status = qobject_cast<QLabel*>(d->GetDlgItem(IDC_PROGRESS_STATUS)->m_hWnd);
        ASSERT_TRUE(status);
        const std::string text = status->text().toStdString();
        seen.push_back(text);
        EXPECT_NE(text.find(longName), std::string::npos) << text;
        // Lines enough for the name's whole width, however it breaks.
        const QFontMetrics metrics(status->font());
        const int lines = (metrics.horizontalAdvance(QString::fromStdString(longName)) + status->contentsRect().width() - 1) /
                          status->contentsRect().width();
        EXPECT_GT(lines, 1) << "the name fits one line: the case is not shown";
        EXPECT_GE(status->heightForWidth(status->width()), lines * metrics.lineSpacing()) << text;
        EXPECT_LE(status->heightForWidth(status->width()), status->height()) << text;
        QWidget* window = d->m_hWnd;
        EXPECT_LE(status->geometry().bottom(), window->contentsRect().bottom());
        for (QObject* o : window->children()) {
            if (auto* w = qobject_cast<QWidget*>(o); w && w != status && w->isVisible() && w->y() >= status->y()) {
                EXPECT_GT(w->y(), status->geometry().bottom()) << w->metaObject()->className();
            }
        }
        QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
        const bool load = dynamic_cast<CImageLoadProgressDlog*>(d) != nullptr;
        const QImage shot = uitest::GrabWithPopup(Frame()->m_hWnd, d->m_hWnd);
        EXPECT_TRUE(shot.save(QString(QR_TEST_BUILD_DIR) + "/screenshots/resize_all_" + (load ? "opening" : "saving") +
                              "_long_name_" + QString::fromStdString(shotName) + ".png"));
    });
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// Escape pressed in the second picture's loading or saving window, with
// every core busy: the batch stops there. The first copy is whole; the
// second is not written when loading was cancelled, and when saving was, it
// is either not there or whole (the job may have put it in place before the
// key came); the third is never begun, and nothing is said. Each window ends
// as soon as its job does; the key is pressed when the window is seen up,
// and the job's end then cannot come before it.
TEST_F(ProgressWindowTest, ACancelInTheSecondPicturesWindowStopsResizeAllThere)
{
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    const std::vector<unsigned char> original = qrtest::ReadBytes(GetFileItem(1)->GetPath());
    BusyCores busy;
    for (const bool inSaving : {false, true}) {
        SCOPED_TRACE(inSaving ? "saving" : "loading");
        fs::remove_all(m_album);
        fs::create_directories(m_album);
        int loads = 0, saves = 0;
        bool pressed = false;
        ResizeAll({0, 1, 2}, [&](CProgressDlog* d) {
            const bool load = dynamic_cast<CImageLoadProgressDlog*>(d) != nullptr;
            const int nth = load ? ++loads : ++saves;
            if (nth == 2 && load != inSaving) {
                uitest::KeyThroughWindow(d->m_hWnd, Qt::Key_Escape);
                pressed = d->m_bCancel;
            }
        });
        EXPECT_TRUE(pressed) << "Escape did not reach the window";
        EXPECT_EQ(loads, 2);
        EXPECT_EQ(saves, inSaving ? 2 : 1);
        std::vector<std::string> names = qrtest::FolderNames(m_album);
        if (inSaving && names == std::vector<std::string>{NameOf(0), NameOf(1)})
            names.pop_back();
        EXPECT_EQ(names, std::vector<std::string>{NameOf(0)});
        for (const std::string& name : qrtest::FolderNames(m_album)) {
            const std::vector<unsigned char> copy = qrtest::ReadBytes(m_album + "/" + name);
            ASSERT_GE(copy.size(), 2u);
            EXPECT_TRUE(copy[copy.size() - 2] == 0xFF && copy.back() == 0xD9) << "unfinished copy " << name;
        }
        EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    }
    EXPECT_EQ(qrtest::ReadBytes(GetFileItem(1)->GetPath()), original);
}

} // namespace

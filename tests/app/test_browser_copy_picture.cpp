// Edit/Copy of a picture (Ctrl+B) in the browser while its raw cache cannot
// be written: the picture still reaches the clipboard.
#include "browser_frame_fixture.h"

#include "platform/clipboard.h"
#include "platform/replace_file_calls.h"
#include "ui/drag_data_source.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

// Files under this folder fail as they are closed, as NFS and FUSE file
// systems report a write they lost.
std::string g_failingFolder;

int CloseFailingUnderFolder(int fd)
{
    char link[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    const std::string path(link, n > 0 ? size_t(n) : 0);
    const int closed = SystemReplaceFileCalls().close(fd);
    if (closed != 0 || path.rfind(g_failingFolder, 0) != 0)
        return closed;
    errno = EIO;
    return -1;
}

// The width and height of the picture on the clipboard; 0, 0 when there is none.
std::pair<int32_t, int32_t> ClipboardPictureSize()
{
    const std::vector<uint8_t> dib = CDragDataSource::GetData(QGuiApplication::clipboard()->mimeData(), CF_DIB);
    if (dib.size() < 12)
        return {0, 0};
    int32_t w = 0, h = 0;
    std::memcpy(&w, dib.data() + 4, 4);
    std::memcpy(&h, dib.data() + 8, 4);
    return {w, h < 0 ? -h : h};
}

size_t RawCacheFiles(const fs::path& folder)
{
    size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        n += entry.is_regular_file() && entry.path().extension() == ".raw";
    return n;
}

TEST_F(BrowserFrameTest, CtrlBCopiesThePictureWhenItsCacheFailsToClose)
{
    Open(m_camera);
    ASSERT_TRUE(AllMade());
    Select({3});
    Focus(View()->GetGallery());
    QGuiApplication::clipboard()->clear();
    const QImage source(QString::fromStdString(m_camera + "/photo03.jpg"));
    ASSERT_FALSE(source.isNull());

    g_failingFolder = (m_dir / "cache").string() + "/";
    ReplaceFileCalls calls = SystemReplaceFileCalls();
    calls.close = CloseFailingUnderFolder;
    const ReplaceFileCalls* before = SetReplaceFileCalls(&calls);
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_B, Qt::ControlModifier);
    SetReplaceFileCalls(before);

    // The picture went out; the cache was simply not written.
    EXPECT_EQ(ClipboardPictureSize(), std::make_pair(int32_t(source.width()), int32_t(source.height())));
    EXPECT_EQ(RawCacheFiles(m_dir / "cache"), 0u);
    QApplication::processEvents();
    EXPECT_EQ(m_boxes, std::vector<std::string>{});

    // With the file system well again the next copy keeps the cache.
    QGuiApplication::clipboard()->clear();
    uitest::KeyThroughWindow(Frame()->m_hWnd, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(ClipboardPictureSize(), std::make_pair(int32_t(source.width()), int32_t(source.height())));
    EXPECT_EQ(RawCacheFiles(m_dir / "cache"), 1u);
    EXPECT_EQ(m_boxes, std::vector<std::string>{});
}

} // namespace

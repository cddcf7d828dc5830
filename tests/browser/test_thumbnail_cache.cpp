// The thumbnail cache: its file names, memory cells below 384 items and
// files from 384 on, files that follow their items' list indexes, clearing,
// the sources of a thumbnail, and the thumbnail files' size limit.
#include "browser_fixture.h"

#include "browser/folder_scan.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_exporter.h"
#include "imaging/image_importer.h"
#include "support/exif_thumbnail_block.h"
#include "tests/imaging/exif_test_util.h"
#include "platform/gcc_warnings.h"
#include "platform/replace_file_calls.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

using qrtest::BrowserTest;

namespace {

bool SamePixels(const CDibBitmap& a, const CDibBitmap& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    for (int y = 0; y < a.GetSize().cy; ++y)
        for (int x = 0; x < a.GetSize().cx; ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}

CDibBitmap Solid(int w, int h, COLORREF colour)
{
    CDibBitmap b;
    b.CreateDib(CSize(w, h), 24, nullptr, nullptr, colour);
    return b;
}

// The opens of one file, as the kernel tells them: every reader of the
// file counts, whoever in the process opened it.
class OpenCount {
public:
    // Closes are watched too: the kernel folds an event into the same one
    // queued just before it, so opens one after another would read as one.
    explicit OpenCount(const std::string& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(m_fd < 0 ? -1 : inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE))
    {
    }
    ~OpenCount()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;
    bool Watching() const { return m_watch >= 0; }
    // The opens since the last call: the kernel queued each before its open returned.
    int Take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (e->mask & IN_OPEN) != 0;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return opens;
    }

private:
    int m_fd;
    int m_watch;
};

CDibBitmap Pending()
{
    CDibBitmap b;
    b.LoadFromResource(IDB_THUMBNAIL_PENDING);
    return b;
}

} // namespace

TEST_F(BrowserTest, CacheFilesAreNamedByListIndex)
{
    const std::string cache = Cache().string();
    struct Row {
        int n;
        const char* raw;
        const char* bmp;
    } rows[] = {{0, "/IDX00.raw", "/S_IDX00.bmp"},
                {5, "/IDX05.raw", "/S_IDX05.bmp"},
                {7, "/IDX07.raw", "/S_IDX07.bmp"},
                {100, "/IDX100.raw", "/S_IDX100.bmp"},
                {383, "/IDX383.raw", "/S_IDX383.bmp"}};
    for (const Row& r : rows) {
        EXPECT_EQ(FormatRawCachePath(r.n), cache + r.raw);
        EXPECT_EQ(FormatBmpCachePath(r.n), cache + r.bmp);
    }
    Fill({Pic("a.jpg"), Pic("b.jpg")});
    GetFileItem(1)->m_nListIndex = 7;
    EXPECT_EQ(GetItemRawCachePath(1), cache + "/IDX07.raw");
    EXPECT_EQ(GetItemBmpCachePath(9), cache + "/S_IDX00.bmp"); // past the end: the empty item's
}

// GCC 12 sees overlapping copies in "text" + std::string, inlined: a false -Wrestrict.
QR_GCC_IGNORE_BEGIN("-Wrestrict")
TEST_F(BrowserTest, FewerThan384ItemsStayInMemoryFromThenOnFiles)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 384; ++i)
        paths.push_back(Pic("p" + std::to_string(i) + ".jpg"));

    paths.pop_back();
    Fill(paths);
    EXPECT_TRUE(IsThumbnailMemoryMode());
    EXPECT_EQ(GetThumbnailCellCount(), 383);
    for (int i : {0, 200, 382}) {
        GetFileItem(i)->m_thumbSize = CSize(160, 120);
        CDibBitmap shown;
        ASSERT_TRUE(GetItemThumbnail(i, shown));
        EXPECT_TRUE(SamePixels(shown, Pending())) << i;
    }
    // Made-up files: no importer is asked for their information.
    for (int i = 0; i < 383; ++i) {
        GetFileItem(i)->m_bInfoRead = TRUE;
        CDibBitmap t = Solid(40, 30, RGB(200, 10, 10));
        StoreItemThumbnail(i, t);
    }
    EXPECT_TRUE(qrtest::FolderNames(Cache()).empty());

    paths.push_back(Pic("p383.jpg"));
    Fill(paths);
    EXPECT_FALSE(IsThumbnailMemoryMode());
    EXPECT_EQ(GetThumbnailCellCount(), 0);
    for (int i = 0; i < 384; ++i) {
        GetFileItem(i)->m_bInfoRead = TRUE;
        CDibBitmap t = Solid(40, 30, RGB(0, 0, 200));
        StoreItemThumbnail(i, t);
    }
    const std::vector<std::string> names = qrtest::FolderNames(Cache());
    ASSERT_EQ(names.size(), 384u);
    EXPECT_EQ(names.front(), "S_IDX00.bmp");
    EXPECT_EQ(names.back(), "S_IDX99.bmp"); // sorted as text: S_IDX383.bmp comes earlier
    EXPECT_TRUE(std::filesystem::exists(Cache() / "S_IDX383.bmp"));
    CDibBitmap shown;
    ASSERT_TRUE(GetItemThumbnail(383, shown));
    EXPECT_EQ(shown.GetSize(), CSize(40, 30));
    EXPECT_EQ(shown.GetPixel(5, 5), RGB(0, 0, 200));
    EXPECT_FALSE(GetItemThumbnail(384, shown));
}
QR_GCC_IGNORE_END

TEST_F(BrowserTest, RemovingAnItemMovesTheLaterFilesDown)
{
    // Disk mode for five items, as a folder of 384 or more would have it.
    PrepareThumbnailList(400);
    for (int i = 0; i < 5; ++i)
        CreateFileItemAt(i, Pic(std::to_string(i) + ".jpg"));
    TruncateFileItems(5);
    CImageBuffer raw;
    ASSERT_TRUE(raw.Create(CImageBuffer::kHeap, CSize(4, 4), 11));
    for (int i = 0; i < 5; ++i) {
        qrtest::WriteBytes(Pics() / (std::to_string(i) + ".jpg"), qrtest::JpegBytes(8, 8));
        CDibBitmap t = Solid(10 + i, 10, RGB(i * 40, 0, 0));
        StoreItemThumbnail(i, t);
        raw.Fill(BYTE(i * 40));
        ASSERT_TRUE(SaveItemRawCache(i, raw));
    }
    RemoveFileItem(2);
    EXPECT_EQ(qrtest::FolderNames(Cache()),
              (std::vector<std::string>{"IDX00.raw", "IDX01.raw", "IDX02.raw", "IDX03.raw", "S_IDX00.bmp",
                                        "S_IDX01.bmp", "S_IDX02.bmp", "S_IDX03.bmp"}));
    // The former items 3 and 4 still find their own thumbnails and pictures.
    for (int i = 2; i < 4; ++i) {
        CDibBitmap shown;
        GetItemThumbnail(i, shown);
        EXPECT_EQ(shown.GetSize().cx, 10 + i + 1) << i;
        CImageBuffer back;
        ASSERT_TRUE(LoadItemRawCache(i, back)) << i;
        EXPECT_EQ(back.GetRowPointer(0)[0], BYTE((i + 1) * 40)) << i;
    }
}

TEST_F(BrowserTest, ClearingTakesThumbnailAndRawFilesOfAnyCaseOnly)
{
    for (const char* name : {"S_IDX00.bmp", "S_IDX01.BMP", "IDX02.raw", "IDX03.Raw", "notes.txt", ".hidden.bmp"})
        qrtest::WriteBytes(Cache() / name, {'x'});
    std::filesystem::create_directories(Cache() / "folder.bmp");
    ClearThumbnailCache();
    EXPECT_EQ(qrtest::FolderNames(Cache()), (std::vector<std::string>{".hidden.bmp", "folder.bmp", "notes.txt"}));

    // Start-up and exit empty the folder too.
    qrtest::WriteBytes(Cache() / "S_IDX07.bmp", {'x'});
    ExitFileItemStore();
    EXPECT_FALSE(std::filesystem::exists(Cache() / "S_IDX07.bmp"));
    qrtest::WriteBytes(Cache() / "IDX07.raw", {'x'});
    InitFileItemStore(Cache().string(), qrtest::kHome);
    EXPECT_FALSE(std::filesystem::exists(Cache() / "IDX07.raw"));
}

TEST_F(BrowserTest, LargeThumbnailsAreFittedIntoTheirCell)
{
    Fill({Pic("a.jpg"), Pic("b.jpg")});
    CDibBitmap big = Solid(200, 150, RGB(10, 200, 30));
    StoreItemThumbnail(0, big);
    EXPECT_EQ(GetItemThumbnailSize(0), CSize(160, 120));
    CDibBitmap small = Solid(50, 80, RGB(250, 0, 250));
    StoreItemThumbnail(1, small);
    EXPECT_EQ(GetItemThumbnailSize(1), CSize(50, 80));
    CDibBitmap shown;
    GetItemThumbnail(0, shown);
    EXPECT_EQ(shown.GetSize(), CSize(160, 120));
    EXPECT_EQ(shown.GetPixel(159, 119), RGB(10, 200, 30));

    // Fitted and centred on white for another size.
    CDibBitmap fitted;
    ASSERT_TRUE(GetItemThumbnailFitted(1, fitted, 100, 100));
    EXPECT_EQ(fitted.GetSize(), CSize(100, 100));
    EXPECT_EQ(fitted.GetPixel(50, 50), RGB(250, 0, 250));
    EXPECT_EQ(fitted.GetPixel(5, 50), RGB(255, 255, 255));
}

TEST_F(BrowserTest, MergedItemsGetCellsOfTheirOwn)
{
    // A merge after a scan used to give a new item the cell of the item
    // count, which a removal had left to another item.
    const std::string a = Jpeg("a.jpg"), b = Jpeg("b.jpg"), c = Jpeg("c.jpg");
    Fill({a, b, c});
    RemoveFileItem(0); // b and c now have list indexes 0 and 1, cells 1 and 2
    const std::string d = Jpeg("d.jpg");
    std::filesystem::remove(a);
    ScanFolderSoundFiles(Pics().string());
    ASSERT_EQ(Names(), (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(GetFileItem(2)->m_nImageSlot, 3);
    CDibBitmap red = Solid(20, 20, RGB(255, 0, 0)), blue = Solid(20, 20, RGB(0, 0, 255));
    StoreItemThumbnail(1, red);
    StoreItemThumbnail(2, blue);
    CDibBitmap shown;
    GetItemThumbnail(1, shown);
    EXPECT_EQ(shown.GetPixel(1, 1), RGB(255, 0, 0));
    GetItemThumbnail(2, shown);
    EXPECT_EQ(shown.GetPixel(1, 1), RGB(0, 0, 255));
    // Nothing new the second time.
    ScanFolderSoundFiles(Pics().string());
    EXPECT_EQ(GetFileItemCount(), 3);
}

TEST_F(BrowserTest, ThumbnailsComeFromTheCheapestSource)
{
    auto save = [&](const std::string& name, int w, int h, const std::vector<uint8_t>& exif = {}) {
        CImageBuffer image;
        ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(w, h), 11));
        image.Fill(90);
        CImageExporter exporter(qrtest::kExporters);
        exporter.Export(Pic(name), image, exif.empty() ? nullptr : exif.data(), uint32_t(exif.size()), nullptr, 0,
                        nullptr, 0, exif.empty());
    };
    save("scan.tif", 640, 480, qrtest::ExifBlockWithThumbnail(qrtest::JpegBytes(80, 60)));
    qrtest::WriteBytes(Pics() / "scan.thm", qrtest::JpegBytes(48, 36)); // any case of the extension
    save("camera.jpg", 640, 480, qrtest::ExifBlockWithThumbnail(qrtest::JpegBytes(80, 60)));
    qrtest::WriteBytes(Pics() / "camera.THM", qrtest::JpegBytes(32, 24)); // never for a JPEG
    Jpeg("plain.jpg", 800, 600);
    qrtest::WriteBytes(Pics() / "voice.wav", {'R', 'I', 'F', 'F'});
    qrtest::WriteBytes(Pics() / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
    // A BigTIFF's Exif data is not read: its picture is.
    qrtest::WriteBytes(Pics() / "big.tif", qrtest::ReadBytes(qrtest::DataPath("bigtiff_exif_update_destroys.tif")));
    Fill({Pic("scan.tif"), Pic("camera.jpg"), Pic("plain.jpg"), Pic("voice.wav"), Pic("broken.jpg"), Pic("big.tif")});
    for (int i = 0; i < 6; ++i)
        GetFileItem(i)->ResetThumbnail(FALSE);

    struct Row {
        int index;
        CSize size;
    } rows[] = {{0, {48, 36}}, {1, {80, 60}}, {2, {160, 120}}, {5, {16, 8}}};
    for (const Row& r : rows) {
        ASSERT_EQ(LoadItemThumbnail(r.index), 1) << r.index;
        EXPECT_EQ(GetItemThumbnailSize(r.index), r.size) << r.index;
        // The output size is the picture's once a thumbnail was stored.
        EXPECT_EQ(GetFileItem(r.index)->m_outputSize, GetFileItem(r.index)->GetImageSize()) << r.index;
    }
    CDibBitmap sound, expected;
    MakeItemThumbnail(GetFileItem(3), sound);
    expected.LoadFromResource(IDB_SOUND_FILE);
    EXPECT_TRUE(expected.IsValid());
    EXPECT_TRUE(SamePixels(sound, expected));
    CDibBitmap broken;
    MakeItemThumbnail(GetFileItem(4), broken);
    EXPECT_EQ(broken.GetSize(), CSize(64, 64));
    EXPECT_EQ(broken.GetPixel(30, 30), RGB(0, 0, 0));
    EXPECT_EQ(LoadItemThumbnail(6), 0); // past the end
}

TEST_F(BrowserTest, APicturesMetadataIsReadOnceForItsFactsAndItsThumbnail)
{
    const std::vector<uint8_t> thumb = qrtest::JpegBytes(80, 60);
    // A scanner's TIFF: its directories behind the pixels, the thumbnail read
    // from the open file, as a JPEG's is read from its segment.
    exiftest::TiffBuilder b(false);
    const uint32_t strip = b.Blob(std::vector<uint8_t>(64 * 48, 0x80));
    const uint32_t exifDir = b.Dir({{36864, 7, {}, "0230"}});
    const uint32_t first = b.Dir({{256, 3, {64}}, {257, 3, {48}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                  {273, 4, {strip}}, {277, 3, {1}}, {278, 3, {48}}, {279, 4, {64 * 48}},
                                  {34665, 4, {exifDir}}});
    const uint32_t thumbAt = b.Blob(thumb);
    b.SetNext(first, b.Dir({{259, 3, {6}}, {513, 4, {thumbAt}}, {514, 4, {uint64_t(thumb.size())}}}));
    b.SetFirst(first);
    qrtest::WriteBytes(Pics() / "scan.tif", b.Tiff());
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(640, 480), 11));
    image.Fill(90);
    const std::vector<uint8_t> exif = qrtest::ExifBlockWithThumbnail(thumb);
    CImageExporter(qrtest::kExporters)
        .Export(Pic("camera.jpg"), image, exif.data(), uint32_t(exif.size()), nullptr, 0, nullptr, 0, FALSE);
    Fill({Pic("scan.tif"), Pic("camera.jpg")});

    for (int i = 0; i < 2; ++i) {
        const std::string path = GetFileItem(i)->GetPath();
        GetFileItem(i)->ResetThumbnail(FALSE);
        ASSERT_FALSE(GetFileItem(i)->m_bInfoRead) << path;
        OpenCount opens(path);
        ASSERT_TRUE(opens.Watching()) << path;
        // What the importer's own information costs, apart.
        CFileItem alone(0, path);
        ASSERT_TRUE(alone.ReadRawInfo()) << path;
        const int importerOpens = opens.Take();

        ASSERT_EQ(LoadItemThumbnail(i), 1) << path;
        EXPECT_EQ(opens.Take(), importerOpens + 1) << path << ": the metadata is read once";
        EXPECT_EQ(GetItemThumbnailSize(i), CSize(80, 60)) << path;
        ASSERT_TRUE(GetFileItem(i)->m_bInfoRead) << path;
        EXPECT_TRUE(GetFileItem(i)->m_exifInfo.IsValid()) << path;
    }
}

TEST_F(BrowserTest, BusyImporterLeavesTheItemForLater)
{
    Jpeg("plain.jpg", 800, 600);
    Fill({Pic("plain.jpg")});
    GetFileItem(0)->ResetThumbnail(FALSE);
    // Another decode holds the importers meanwhile.
    std::promise<void> held, release;
    std::thread other([&] {
        ImportLock().lock();
        held.set_value();
        release.get_future().wait();
        ImportLock().unlock();
    });
    held.get_future().wait();
    const int stored = LoadItemThumbnail(0);
    release.set_value();
    other.join();
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(GetItemThumbnailSize(0), CSize(160, 120));
    EXPECT_EQ(LoadItemThumbnail(0), 1);
}

namespace {

// The file writer's first write in the test held until the test lets it go.
struct HeldWrite {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, released = false, held = false;
};
HeldWrite* g_heldWrite = nullptr;

ssize_t HoldFirstWrite(int fd, const void* data, size_t size)
{
    HeldWrite& h = *g_heldWrite;
    {
        std::unique_lock<std::mutex> lock(h.m);
        if (!h.held) {
            h.held = true;
            h.inside = true;
            h.cv.notify_all();
            h.cv.wait_until(lock, qrtest::StuckDeadline(), [&] { return h.released; });
        }
    }
    return SystemReplaceFileCalls().write(fd, data, size);
}

} // namespace

// In a folder of 384 items or more a thumbnail's file is written without the
// item lock, which the main thread takes to paint: a write that hangs keeps
// no window waiting. An item removed meanwhile moves the later ones down, and
// the thumbnail's file is then written for its item's new number.
TEST_F(BrowserTest, AThumbnailsFileIsWrittenWithoutTheItemLock)
{
    PrepareThumbnailList(400);
    for (int i = 0; i < 3; ++i)
        CreateFileItemAt(i, Jpeg(std::to_string(i) + ".jpg", 64, 48, uint8_t(50 * i)));
    TruncateFileItems(3);
    for (int i = 0; i < 2; ++i) {
        GetFileItem(i)->m_bInfoRead = TRUE;
        CDibBitmap t = Solid(10 + i, 10, RGB(0, 100 * i, 0));
        StoreItemThumbnail(i, t);
    }
    HeldWrite held;
    g_heldWrite = &held;
    ReplaceFileCalls calls = SystemReplaceFileCalls();
    calls.write = HoldFirstWrite;
    const ReplaceFileCalls* previous = SetReplaceFileCalls(&calls);
    auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(held.m);
            held.released = true;
        }
        held.cv.notify_all();
    };
    std::atomic<int> made{-1};
    std::thread loader([&] { made = LoadItemThumbnail(2); });
    bool inside = false;
    {
        std::unique_lock<std::mutex> lock(held.m);
        inside = held.cv.wait_until(lock, qrtest::StuckDeadline(), [&] { return held.inside; });
    }
    bool lockFree = false;
    if (inside) {
        std::unique_lock<std::recursive_mutex> items(GetFileItemLock(), std::try_to_lock);
        lockFree = items.owns_lock();
        if (lockFree)
            RemoveFileItem(0);
    }
    release();
    loader.join();
    SetReplaceFileCalls(previous);
    g_heldWrite = nullptr;
    ASSERT_TRUE(inside) << "no thumbnail file was written";
    ASSERT_TRUE(lockFree) << "the item lock is held across the file's write";
    EXPECT_EQ(made.load(), 1);
    ASSERT_EQ(GetFileItemCount(), 2);
    EXPECT_EQ(qrtest::FolderNames(Cache()), (std::vector<std::string>{"S_IDX00.bmp", "S_IDX01.bmp"}));
    CDibBitmap shown;
    ASSERT_TRUE(GetItemThumbnail(0, shown));
    EXPECT_EQ(shown.GetSize(), CSize(11, 10));
    ASSERT_TRUE(GetItemThumbnail(1, shown));
    EXPECT_EQ(shown.GetSize(), CSize(64, 48));
    EXPECT_EQ(GetItemFileName(1), "2.jpg");
}

TEST_F(BrowserTest, ThumbnailFilesAreReadUpToTheirLimit)
{
    PrepareThumbnailList(400);
    CreateFileItemAt(0, Pic("a.jpg"));
    TruncateFileItems(1);
    CDibBitmap t = Solid(40, 30, RGB(1, 2, 3));
    StoreItemThumbnail(0, t);
    const auto bytes = std::filesystem::file_size(Cache() / "S_IDX00.bmp");
    CDibBitmap shown;
    SetMaxThumbnailFileBytes(bytes);
    GetItemThumbnail(0, shown);
    EXPECT_EQ(shown.GetSize(), CSize(40, 30));
    SetMaxThumbnailFileBytes(bytes - 1);
    GetItemThumbnail(0, shown);
    EXPECT_TRUE(SamePixels(shown, Pending()));
    // A damaged file shows the pending picture too.
    SetMaxThumbnailFileBytes(kMaxThumbnailFileBytes);
    qrtest::WriteBytes(Cache() / "S_IDX00.bmp", {'B', 'M', 0xFF, 0xFF, 0xFF, 0x7F});
    GetItemThumbnail(0, shown);
    EXPECT_TRUE(SamePixels(shown, Pending()));
}

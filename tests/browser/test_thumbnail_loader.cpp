#include "browser/thumbnail_loader.h"
#include "browser/thumbnail_cache.h"
#include "browser/file_item_store.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "browser_fixture.h"
#include "support/ui_test_util.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

namespace {

// Counts the loader's calls of the ready function.
struct Ready {
    std::atomic<int> calls{0};
    CThumbnailLoader::ReadyFn Fn()
    {
        return [this] { ++calls; };
    }
};

class ThumbnailLoaderTest : public qrtest::BrowserTest {
protected:
    // n real JPEGs in the store.
    // GCC 12 sees overlapping copies in "text" + std::string, inlined: a false -Wrestrict.
    QR_GCC_IGNORE_BEGIN("-Wrestrict")
    void FillJpegs(int n)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i)
            paths.push_back(Jpeg("p" + std::to_string(i) + ".jpg", 64 + i, 48, uint8_t(20 * i)));
        Fill(paths);
    }
    QR_GCC_IGNORE_END
    static bool Wait(const std::function<bool()>& cond) { return uitest::WaitFor(cond); }
    std::vector<int> Take(CThumbnailLoader& loader)
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        std::vector<int> taken = loader.TakeFinished();
        std::sort(taken.begin(), taken.end());
        return taken;
    }
};

TEST_F(ThumbnailLoaderTest, ThumbnailsOfShiftedItemsAreMadeAfterARemovalAndOneRefreshIsPosted)
{
    FillJpegs(6);
    Ready ready;
    CThumbnailLoader loader(ready.Fn());
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        loader.FillFromStore();
        // Items 1 and 2 go before anything is made: the others move down.
        for (int i : {2, 1}) {
            loader.ForgetItem(GetFileItem(i));
            RemoveFileItem(i);
        }
    }
    ASSERT_EQ(GetFileItemCount(), 4);
    loader.Start();
    // The thread asks for the refresh after its last count.
    ASSERT_TRUE(Wait([&] { return loader.PendingCount() == 0 && ready.calls.load() > 0; }));
    // One refresh for every thumbnail made until the view took them.
    EXPECT_EQ(ready.calls.load(), 1);
    EXPECT_EQ(Take(loader), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(loader.Iterations(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Each item has its own picture's thumbnail: the width follows the file.
        CDibBitmap made;
        ASSERT_TRUE(GetItemThumbnail(i, made));
        const int fileNumber = i == 0 ? 0 : i + 2;
        EXPECT_EQ(made.GetSize().cx, 64 + fileNumber) << i;
    }
    EXPECT_TRUE(Take(loader).empty());
}

TEST_F(ThumbnailLoaderTest, StaleAndFailingEntriesDoNotSpin)
{
    FillJpegs(5);
    Ready ready;
    std::mutex m;
    std::vector<int> calls;
    // Item 3 can never be made.
    CThumbnailLoader loader(ready.Fn(), [&](int index, const CFileItem*, const std::atomic<bool>&) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(index);
        return index == 3 ? 0 : 1;
    });
    loader.SetRetries(CThumbnailLoader::kMaxTries, std::chrono::milliseconds(1), std::chrono::milliseconds(8));
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        loader.FillFromStore();
        // A removal the loader is not told of: the entry is stale and dropped.
        RemoveFileItem(0);
    }
    loader.Start();
    ASSERT_TRUE(Wait([&] { return loader.PendingCount() == 0; }));
    // Three made, one dropped as stale, the failing one tried a bounded number of times.
    EXPECT_EQ(loader.Iterations(), 3u + 1u + CThumbnailLoader::kMaxTries);
    {
        // Not held while taking the item lock: the loader takes them the other way round.
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), 3), CThumbnailLoader::kMaxTries);
        EXPECT_EQ(std::set<int>(calls.begin(), calls.end()), (std::set<int>{0, 1, 2, 3}));
    }
    EXPECT_EQ(Take(loader), (std::vector<int>{0, 1, 2}));
}

// A pause is asked on the window thread while the user waits: it returns at
// once, with the item in hand still held; that item sees the pause, gives
// way, and is made again first on resume without its try being counted.
// A stop ends a parked thread.
TEST_F(ThumbnailLoaderTest, APauseReturnsAtOnceAndTheItemInHandGivesWayAndIsMadeAgain)
{
    FillJpegs(4);
    Ready ready;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false, late = false;
    std::vector<int> calls;
    int made = 0;
    auto loader = std::make_unique<CThumbnailLoader>(
        ready.Fn(), [&](int index, const CFileItem*, const std::atomic<bool>& giveWay) {
            std::unique_lock<std::mutex> lock(m);
            calls.push_back(index);
            if (calls.size() == 1) {
                // A decode between two of its checks, held until the test lets it go.
                inside = true;
                cv.notify_all();
                late = !cv.wait_until(lock, qrtest::StuckDeadline(), [&] { return release; });
            }
            if (giveWay.load())
                return 0; // seen at the decode's next check
            ++made;
            return 1;
        });
    // One try each: a give-way counted as a try would drop the item.
    loader->SetRetries(1, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        loader->FillFromStore();
    }
    loader->Start();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_until(lock, qrtest::StuckDeadline(), [&] { return inside; }));
    }
    loader->Pause();
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(late) << "the pause waited for the item in hand";
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(Wait([&] { return loader->IsParked(); }));
    EXPECT_EQ(loader->PendingCount(), 4);
    // Resumed: the item that gave way is made first, then the rest.
    loader->Resume();
    ASSERT_TRUE(Wait([&] { return loader->PendingCount() == 0; }));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(calls, (std::vector<int>{0, 0, 1, 2, 3}));
        EXPECT_EQ(made, 4);
    }
    EXPECT_EQ(Take(*loader), (std::vector<int>{0, 1, 2, 3}));
    // Parked, then the view goes: the thread ends and is joined.
    loader->Pause();
    ASSERT_TRUE(Wait([&] { return loader->IsParked(); }));
    loader.reset();
}

TEST_F(ThumbnailLoaderTest, MovingToTheFirstVisibleItemLoadsItFirst)
{
    FillJpegs(6);
    Ready ready;
    std::mutex m;
    std::vector<int> order;
    CThumbnailLoader loader(ready.Fn(), [&](int index, const CFileItem*, const std::atomic<bool>&) {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(index);
        return 1;
    });
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        loader.FillFromStore();
        loader.MoveTo(4);
        EXPECT_EQ(loader.FirstPendingIndex(), 0);
    }
    loader.Start();
    ASSERT_TRUE(Wait([&] { return loader.PendingCount() == 0; }));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(order, (std::vector<int>{4, 5, 0, 1, 2, 3}));
    }
    // Every pending item before the first visible one: the position goes back to the start.
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        loader.FillFromStore();
        loader.MoveTo(9);
        std::lock_guard<std::mutex> lock2(m);
        order.clear();
    }
    ASSERT_TRUE(Wait([&] { return loader.PendingCount() == 0; }));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A decode held in the middle, after its first rows: the item lock is free
// all the while, so the window thread, which takes it to paint and to take
// the finished thumbnails, goes on handling its events; the thumbnail is
// stored once the decode goes on. A stop ends a decode that is held.
TEST_F(ThumbnailLoaderTest, AHeldDecodeLeavesTheItemLockFreeAndAStopEndsIt)
{
    // Larger than a thumbnail and without one of its own: decoded, a band at a time.
    Fill({Jpeg("big.jpg", 1200, 900, 90), Jpeg("other.jpg", 1200, 900, 30)});
    // Stopped first, while nothing is stored yet; then held and let go.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "released");
        Ready ready;
        std::mutex m;
        std::condition_variable cv;
        bool inside = false, release = false;
        int asked = 0;
        auto loader = std::make_unique<CThumbnailLoader>(
            ready.Fn(), [&](int index, const CFileItem* item, const std::atomic<bool>& stopFlag) {
                const DecodeGoOn hold = [&] {
                    std::unique_lock<std::mutex> lock(m);
                    if (++asked == 2) { // the decode is under way
                        inside = true;
                        cv.notify_all();
                        cv.wait(lock, [&] { return release || stopFlag.load(); });
                    }
                    return !stopFlag.load();
                };
                return LoadItemThumbnail(index, item, &hold);
            });
        {
            std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
            loader->FillFromStore();
        }
        loader->Start();
        {
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_until(lock, qrtest::StuckDeadline(), [&] { return inside; }));
        }
        // The window thread: the item lock is had at once, and a timer's event is handled.
        {
            std::unique_lock<std::recursive_mutex> items(GetFileItemLock(), std::try_to_lock);
            EXPECT_TRUE(items.owns_lock()) << "the item lock is held across the decode";
        }
        bool handled = false;
        QTimer::singleShot(0, qApp, [&] { handled = true; });
        EXPECT_TRUE(Wait([&] { return handled; }));
        if (stop) {
            // A quit: the held decode ends, nothing is stored, the thread is joined.
            std::atomic<bool> stopped{false};
            std::thread quit([&] {
                loader->Stop();
                stopped = true;
            });
            EXPECT_TRUE(Wait([&] {
                cv.notify_all(); // the hold looks at the stop flag when woken
                return stopped.load();
            }));
            quit.join();
            EXPECT_EQ(loader->PendingCount(), 2);
            EXPECT_TRUE(Take(*loader).empty());
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
        ASSERT_TRUE(Wait([&] { return loader->PendingCount() == 0; }));
        EXPECT_EQ(Take(*loader), (std::vector<int>{0, 1}));
        CDibBitmap made;
        ASSERT_TRUE(GetItemThumbnail(0, made));
        EXPECT_EQ(made.GetSize(), CSize(160, 120));
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        EXPECT_EQ(GetFileItem(0)->GetImageSize(), CSize(1200, 900)) << "the information read off the lock was kept";
    }
}

TEST_F(ThumbnailLoaderTest, AThumbnailsDecodeGivesTheImportersUpToALoadTheUserWaitsFor)
{
    Fill({Jpeg("big.jpg", 2400, 1800, 90)});
    const std::string other = Jpeg("opened.jpg", 640, 480, 30);
    std::atomic<int> asked{0};
    std::atomic<bool> inside{false}, opened{false}, late{false};
    CThumbnailLoader loader({}, [&](int index, const CFileItem* item, const std::atomic<bool>& stop) {
        const DecodeGoOn hold = [&] {
            const int n = ++asked;
            if (n == 2) {
                // Under way: held until the window's load waits for the importers.
                inside = true;
                const auto deadline = qrtest::StuckDeadline();
                while (!ImportLockWanted() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            } else if (n > 2 && !opened) {
                // The decode went on while the window's load waited: held
                // until that load is done, which it never is.
                const auto deadline = qrtest::StuckDeadline();
                while (!opened && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                late = !opened;
            }
            return !stop.load();
        };
        return LoadItemThumbnail(index, item, &hold);
    });
    {
        std::lock_guard<std::recursive_mutex> lock(GetFileItemLock());
        loader.FillFromStore();
    }
    loader.Start();
    ASSERT_TRUE(Wait([&] { return inside.load(); }));
    // The window thread opens a picture as the editor's direct load does.
    CImageImporter importer(GetItemImporterPattern());
    CImageBuffer picture;
    EXPECT_TRUE(importer.TryDecodeToBuffer(other, picture, nullptr, -1));
    opened = true;
    EXPECT_FALSE(late.load()) << "the window's load waited for the thumbnail's decode";
    EXPECT_EQ(picture.GetWidth(), 640);
    // The thumbnail is made on a later try.
    ASSERT_TRUE(Wait([&] { return loader.PendingCount() == 0; }));
    CDibBitmap made;
    ASSERT_TRUE(GetItemThumbnail(0, made));
    EXPECT_EQ(made.GetSize(), CSize(160, 120));
}

} // namespace

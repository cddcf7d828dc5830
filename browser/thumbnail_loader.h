#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CFileItem;

// The browser view's worker that makes the thumbnails of the loaded folder
// in the background, one item at a time, visible items first. The item lock
// is held for the bookkeeping only, never while a file is read or decoded:
// the main thread takes it too. It touches no window: when thumbnails are
// ready it calls the ready function once (the view posts itself
// ID_REFRESHTHUMBNAIL) and the view takes them all with TakeFinished on the
// main thread.
//
// Entries are kept by item, not by index, so that removing a file item
// leaves the others' entries right; an entry whose item is no longer in the
// store is dropped. An item whose thumbnail cannot be made now (the importer
// busy) is tried again after a growing pause, a bounded number of times.
//
// The thread runs at the lowest priority, waits without waking while it has
// nothing to do, parks while the view is hidden or a picture is being opened,
// and is stopped by a flag and joined. A pause never waits for the thread:
// the window thread asks it while the user waits (a double click, the
// Comment button), and a decode may be anywhere in a large picture. The
// decode in hand sees the pause at its next check and gives way (the import
// lock and the processor go to the picture being opened); that item is made
// again, first, once the loader resumes, and the try is not counted. Whoever
// calls Stop must not hold the item lock: the thread may be waiting for it.
class CThumbnailLoader {
public:
    // Called without the item lock, with the item's index and the item as
    // last seen under it, and the flag that a pause or a stop sets: a decode
    // under way ends when it sees it.
    using LoadFn = std::function<int(int index, const CFileItem* item, const std::atomic<bool>& giveWay)>;
    using ReadyFn = std::function<void()>;

    // Tries per item (QR_THUMBNAIL_TRIES replaces the number, read once:
    // tests give the importer as long as their stuck limit, as a crowded
    // machine may hold it that long); the pause before a retry doubles from
    // the first to the longest.
    static constexpr int kMaxTries = 8;
    static constexpr std::chrono::milliseconds kFirstRetryPause{100};
    static constexpr std::chrono::milliseconds kLongestRetryPause{3200};
    static int MaxTries();
    // Other tries and pauses (tests that go through every try).
    void SetRetries(int tries, std::chrono::milliseconds first, std::chrono::milliseconds longest)
    {
        m_maxTries = tries;
        m_firstPause = first;
        m_longestPause = longest;
    }

    // load makes one item's thumbnail (1 made, 0 try again later);
    // LoadItemThumbnail unless given.
    explicit CThumbnailLoader(ReadyFn ready, LoadFn load = {});
    ~CThumbnailLoader();
    CThumbnailLoader(const CThumbnailLoader&) = delete;
    CThumbnailLoader& operator=(const CThumbnailLoader&) = delete;

    // Another way of making an item's thumbnail (tests hold a decode with
    // it); taken only while no thread runs.
    void SetLoad(LoadFn load);

    // Starts the thread when there is none, and lets it run.
    void Start();
    // Asks the thread to park; returns at once. The item in hand gives way.
    void Pause();
    void Resume();
    // Sets the stop flag, wakes the thread and joins it.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    bool IsParked() const;
    // Whether a pause is asked and not yet taken back: the thread parks once
    // the item in hand has given way, if it has not parked already.
    bool IsPauseAsked() const;

    // ---- the queues; each caller holds the item lock.
    // Every item of the store, in store order; finished ones are forgotten.
    void FillFromStore();
    void Clear();
    // The next item loaded is the first pending one at or after that index (0 when none).
    void MoveTo(int firstVisibleIndex);
    // The item leaves the store: its entries go.
    void ForgetItem(const CFileItem* item);
    // The store indexes of the items made since the last call.
    std::vector<int> TakeFinished();
    int PendingCount() const;
    // The store index of the first item still waiting; -1 when none is.
    int FirstPendingIndex();

    // Passes of the thread's loop that took an item, for tests and benchmarks.
    uint64_t Iterations() const { return m_iterations.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        const CFileItem* item;
        int index; // where the item was last seen; removals move items down
        int tries;
        Clock::time_point due;
    };
    void Run();
    // The index of the next entry due now at or after the position, -1 when
    // none; sets wait to the earliest time one falls due.
    int NextDue(Clock::time_point now, Clock::time_point& wait);
    void Compact();
    // The item's index in the store now, found by its address only (a
    // removed item is never read), and kept in the entry; -1 when it is gone.
    static int IndexOf(Entry& e);

    ReadyFn m_ready;
    LoadFn m_load;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // Set with m_pause or m_stop, read by a decode under way so that it gives way.
    std::atomic<bool> m_giveWay{false};
    // Counts the pauses and stops asked: an item that was not made while
    // one was asked gave way, and is not held against its tries.
    uint64_t m_pauses = 0;
    bool m_pause = false;
    bool m_parked = false;
    bool m_refreshPosted = false;
    // Pending entries in store order; done ones are null until compacted.
    std::vector<Entry> m_pending;
    size_t m_position = 0;
    size_t m_live = 0;
    std::vector<Entry> m_finished;
    std::atomic<uint64_t> m_iterations{0};
    int m_maxTries = MaxTries();
    std::chrono::milliseconds m_firstPause = kFirstRetryPause;
    std::chrono::milliseconds m_longestPause = kLongestRetryPause;
};

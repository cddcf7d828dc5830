/*
 * Runs a background thread that makes the thumbnails of the loaded folder one item at a time.
 * FillFromStore fills a queue of entries, each holding an item, its last known index, a try count
 * and a due time. The thread picks the next due entry, starting from a position that MoveTo sets,
 * and calls the load function while holding neither lock. The entry is then finished, retried
 * after a growing delay, or dropped. Made items gather in a finished list that TakeFinished hands
 * out, and the ready callback fires once per batch. Pause and Stop raise giveWay, which ends a
 * running decode.
 */
#include "browser/thumbnail_loader.h"

#include "browser/file_item.h"
#include "browser/file_item_store.h"
#include "browser/thumbnail_cache.h"
#include "platform/gui_request.h"
#include "platform/time_bound.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

int CThumbnailLoader::MaxTries()
{
    // Read once, on the first call, and kept for the rest of the run.
    static const int tries = BoundFromEnvironment("QR_THUMBNAIL_TRIES", kMaxTries);
    return tries;
}

CThumbnailLoader::CThumbnailLoader(ReadyFn ready, LoadFn load)
    : m_ready(std::move(ready)),
      m_load(load ? std::move(load) : LoadFn([](int index, const CFileItem* item, const std::atomic<bool>& giveWay) {
          // The decode goes on only until Pause or Stop raises giveWay, so a paused loader does
          // not first finish a long decode.
          const DecodeGoOn goOn = [&giveWay] { return !giveWay.load(); };
          return LoadItemThumbnail(index, item, &goOn);
      }))
{
}

void CThumbnailLoader::SetLoad(LoadFn load)
{
    // The load function changes only while no thread runs; an empty one is ignored.
    if (!m_thread.joinable() && load)
        m_load = std::move(load);
}

CThumbnailLoader::~CThumbnailLoader() { Stop(); }

void CThumbnailLoader::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pause = false;
        m_stop = false;
        m_giveWay = false;
    }
    // A running thread is only woken; a second one is never started.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    m_wake.notify_all();
}

void CThumbnailLoader::Pause()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pause = true;
        // Counting pauses lets Run tell a load that failed because it gave way from one that
        // really failed, and the first costs no try.
        ++m_pauses;
        m_giveWay = true;
    }
    m_wake.notify_all();
}

void CThumbnailLoader::Resume()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pause = false;
        // After a Stop, a running load must still give way, so the flag stays raised.
        m_giveWay = m_stop;
    }
    m_wake.notify_all();
}

void CThumbnailLoader::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        ++m_pauses;
        m_giveWay = true;
    }
    m_wake.notify_all();
    // Waits for Run to leave its loop, so the destructor, which calls Stop, never frees a loader
    // the thread still uses.
    if (m_thread.joinable())
        m_thread.join();
}

bool CThumbnailLoader::IsParked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parked;
}

bool CThumbnailLoader::IsPauseAsked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pause;
}

// ---- the queues

void CThumbnailLoader::FillFromStore()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
    m_finished.clear();
    const int count = GetFileItemCount();
    m_pending.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const CFileItem* item = GetFileItem(i);
        if (item != GetSharedEmptyItem())
            m_pending.push_back(Entry{item, i, 0, Clock::time_point()});
    }
    m_live = m_pending.size();
    m_position = 0;
    m_wake.notify_all();
}

void CThumbnailLoader::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
    m_finished.clear();
    m_live = 0;
    m_position = 0;
}

void CThumbnailLoader::MoveTo(int firstVisibleIndex)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = 0;
    for (size_t i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].item && IndexOf(m_pending[i]) >= firstVisibleIndex) {
            m_position = i;
            break;
        }
    m_wake.notify_all();
}

void CThumbnailLoader::ForgetItem(const CFileItem* item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_pending)
        if (e.item == item) {
            e.item = nullptr;
            --m_live;
        }
    // A forgotten item's finished entry goes too, so TakeFinished never reports it.
    std::erase_if(m_finished, [item](const Entry& e) { return e.item == item; });
}

std::vector<int> CThumbnailLoader::TakeFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> indexes;
    for (Entry& e : m_finished)
        if (const int index = IndexOf(e); index >= 0)
            indexes.push_back(index);
    m_finished.clear();
    // The next item made posts a fresh ready call.
    m_refreshPosted = false;
    return indexes;
}

int CThumbnailLoader::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_live);
}

int CThumbnailLoader::FirstPendingIndex()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_pending)
        if (e.item)
            return IndexOf(e);
    return -1;
}

int CThumbnailLoader::IndexOf(Entry& e)
{
    const int count = GetFileItemCount();
    // Looks only downward from the remembered index and updates it. An item that removals moved
    // lower is found (remembered 10, now at 7: 10, 9, 8, 7); one moved higher gives -1.
    for (int i = std::min(e.index, count - 1); i >= 0; --i)
        if (GetFileItem(i) == e.item) {
            e.index = i;
            return i;
        }
    return -1;
}

void CThumbnailLoader::Compact()
{
    // Rebuilt only when fewer than half the entries are live. The position maps to the number of
    // kept entries before it: with 8 entries live at 1, 4 and 6 and position 5, the kept list is
    // [1, 4, 6] and the position becomes 2, still the entry from 6.
    if (m_live * 2 >= m_pending.size())
        return;
    size_t position = 0;
    std::vector<Entry> kept;
    kept.reserve(m_live);
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (i == m_position)
            position = kept.size();
        if (m_pending[i].item)
            kept.push_back(m_pending[i]);
    }
    m_position = m_position >= m_pending.size() ? 0 : position;
    m_pending = std::move(kept);
}

int CThumbnailLoader::NextDue(Clock::time_point now, Clock::time_point& wait)
{
    // wait ends as the earliest due time among live entries not yet due, or max when there is
    // none.
    wait = Clock::time_point::max();
    if (m_live == 0)
        return -1;
    if (m_position >= m_pending.size())
        m_position = 0;
    const size_t n = m_pending.size();
    // Round-robin from the position, so the entries after the last one handled go first.
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (m_position + k) % n;
        const Entry& e = m_pending[i];
        if (!e.item)
            continue;
        if (e.due <= now)
            return static_cast<int>(i);
        wait = std::min(wait, e.due);
    }
    return -1;
}

// ---- the thread

void CThumbnailLoader::Run()
{
    // The lowest priority of the normal class: the user's clicks come first,
    // yet the thumbnails still come while other programs keep the processor busy.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    // The thread takes the item lock, which the GUI thread takes too, only
    // to choose an item and to store what it made, and never waits for the
    // GUI thread: an item whose making needs it (a file's icon) is tried
    // again once the GUI thread has made it.
    CGuiRequests gui;
    gui.SetWaits(false);
    CGuiRequests::Scope scope(gui);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
            if (m_pause) {
                m_parked = true;
                // m_parked is true only while waiting here; IsParked reports it.
                m_wake.wait(lock, [this] { return !m_pause || m_stop; });
                m_parked = false;
                continue;
            }
            Clock::time_point wait;
            if (NextDue(Clock::now(), wait) < 0) {
                // Nothing to do: sleep until woken, or until a retry falls due.
                if (wait == Clock::time_point::max())
                    m_wake.wait(lock);
                else
                    m_wake.wait_until(lock, wait);
                continue;
            }
        }
        bool tell = false;
        Entry entry{};
        int index = -1;
        uint64_t pauses = 0;
        {
            // The item lock is taken before the loader's own, and the due entry is chosen again,
            // since the queue may have changed since the first look.
            std::lock_guard<std::recursive_mutex> items(GetFileItemLock());
            std::unique_lock<std::mutex> lock(m_mutex);
            Clock::time_point wait;
            const int at = NextDue(Clock::now(), wait);
            if (at < 0 || m_stop || m_pause)
                continue;
            ++m_iterations;
            // Noted now, so the result can show whether a pause came during the load.
            pauses = m_pauses;
            entry = m_pending[size_t(at)];
            index = IndexOf(m_pending[size_t(at)]);
            // An item no longer in the store leaves the queue without a load.
            if (index < 0) {
                m_pending[size_t(at)].item = nullptr;
                --m_live;
                Compact();
                continue;
            }
        }
        // Made without either lock: the view may clear, refill or move the
        // queue meanwhile, so the entry is looked for again by its item.
        const int made = m_load(index, entry.item, m_giveWay);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            size_t at = 0;
            // Found again by its item, because Compact, FillFromStore or MoveTo may have moved or
            // replaced the entries.
            while (at < m_pending.size() && m_pending[at].item != entry.item)
                ++at;
            if (at == m_pending.size())
                continue; // forgotten meanwhile
            Entry& e = m_pending[at];
            if (!made && pauses != m_pauses)
                continue; // it gave way to a pause: still due, made again first
            // Made, or out of tries, the entry leaves the queue; only a made one is reported, and
            // tell is set only for the first since the last TakeFinished.
            if (made || ++e.tries >= m_maxTries) {
                if (made) {
                    m_finished.push_back(e);
                    tell = !m_refreshPosted;
                    m_refreshPosted = true;
                }
                e.item = nullptr;
                --m_live;
                m_position = at + 1;
                Compact();
            } else {
                // The delay doubles with each try up to the longest: after the third failed try it
                // is four times the first pause. The position moves past the entry so that other
                // items go first.
                const auto pause = std::min(m_longestPause, m_firstPause * (1 << (e.tries - 1)));
                e.due = Clock::now() + pause;
                m_position = at + 1;
            }
        }
        // Called outside both locks.
        if (tell && m_ready)
            m_ready();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared on exit, so IsParked is false once the thread has stopped.
    m_parked = false;
}

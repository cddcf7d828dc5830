/*
 * Hosts the importer plug-ins and decodes pictures through them. A file's extension is matched
 * against each plug-in's extension list, and the answer is cached process-wide by search pattern
 * and extension. Each host keeps the modules it loaded until it is destroyed. ReadRawImage checks
 * what the plug-in's info procedure reports against pixel and memory limits before allocating. It
 * then runs the data procedure under a process-wide timed lock, which threads waiting without
 * limit can ask time-limited decodes to give up. Inside, failures are CUserException or
 * CMemoryException; DecodeToBuffer turns them into an integer load code and throws that. The file
 * also builds open-dialog filter strings from every plug-in's extensions.
 */
#include "imaging/image_importer.h"

#include "imaging/image_buffer.h"
#include "imaging/image_exporter.h"
#include "imaging/memory_budget.h"
#include "platform/exceptions.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Plug-in folder pattern and extension (upper case, no dot) -> the plug-in
// that reads it. Only grows. Keyed by the folder too, so hosts of another
// folder (a home folder changed in the settings) never get this one's answer.
std::mutex& ExtensionCacheMutex()
{
    static std::mutex m;
    return m;
}

// Function-local statics, built on first use; every read and insert of this map takes
// ExtensionCacheMutex first.
std::map<std::pair<std::string, std::string>, std::string>& ExtensionCache()
{
    static std::map<std::pair<std::string, std::string>, std::string> cache;
    return cache;
}

} // namespace

// At most one plug-in data procedure runs in the process at a time.
CTimedMutex& ImportLock()
{
    // ReadRawImage holds this only around the data-procedure call, and its LockRelease guard
    // unlocks it.
    static CTimedMutex lock;
    return lock;
}

namespace {

// Counts the threads currently blocked in the unlimited wait of TakeImportLock.
std::atomic<int>& UnlimitedWaiters()
{
    static std::atomic<int> waiting{0};
    return waiting;
}

} // namespace

// A negative timeout waits without limit, and a zero timeout makes one attempt only. Only a thread
// that fails the first try is counted, so an uncontended take never makes ImportLockWanted report
// true.
bool TakeImportLock(int timeoutMs)
{
    if (timeoutMs < 0) {
        if (ImportLock().try_lock_for(std::chrono::milliseconds(0)))
            return true;
        // Told while waiting, so that a decode that may wait gives way to it.
        ++UnlimitedWaiters();
        // Blocks until the holder unlocks; the waiter count stays raised for the whole wait.
        ImportLock().lock();
        --UnlimitedWaiters();
        return true;
    }
    return ImportLock().try_lock_for(std::chrono::milliseconds(timeoutMs));
}

// True while at least one thread is inside the unlimited wait of TakeImportLock.
bool ImportLockWanted() { return UnlimitedWaiters().load() > 0; }

namespace {

std::atomic<uint64_t>& RowsGiven()
{
    static std::atomic<uint64_t> rows{0};
    return rows;
}

} // namespace

// Relaxed ordering is enough: this is a plain counter, and no other data is published through it.
uint64_t RowsGivenToImporters() { return RowsGiven().load(std::memory_order_relaxed); }

// ReadRawImage passes record.height, which it has already checked to be positive.
void CImageImporter::CountRowsGiven(int64_t rows) { RowsGiven().fetch_add(uint64_t(rows), std::memory_order_relaxed); }

// m_maxPixels defaults to INT64_MAX, so unless SetMaxPixels was called only the memory budget
// limits. Example: with SetMaxPixels(1000000), a 2000×1000 picture has 2000000 pixels, so it sets
// kLoadTooLarge and throws. TakeCode later keeps that code rather than replacing it with
// kLoadGaveUp.
void CImageImporter::RefuseUnlessItFits(int64_t width, int64_t height, int64_t bytes)
{
    // Both sides are below 2^31: the product fits.
    if (width * height <= m_maxPixels && bytes >= 0 && uint64_t(bytes) <= PictureMemoryBudget())
        return;
    m_resultCode = kLoadTooLarge;
    throw CUserException();
}

// Only the too-large result records a code here. Any other failure leaves m_resultCode alone, and
// LoadCodeOf maps the exception to kLoadGaveUp.
void CImageImporter::RefuseOnFailure(uint16_t pluginResult)
{
    if (pluginResult == QR_PLUGIN_OK)
        return;
    if (pluginResult == QR_PLUGIN_TOO_LARGE)
        m_resultCode = kLoadTooLarge;
    throw CUserException();
}

CImageImporter::CImageImporter() : m_searchPattern(DefaultPluginPattern("Importer/*.gim")) {}

CImageImporter::CImageImporter(std::string searchPattern) : m_searchPattern(std::move(searchPattern)) {}

// Frees every module stored by SelectPlugin; m_current points at one of them, so it is no longer
// usable afterwards.
CImageImporter::~CImageImporter()
{
    for (auto& [path, module] : m_modules)
        FreePluginModule(module);
}

void CImageImporter::SetProgressCallback(QrProgressProc callback, uintptr_t callbackUser)
{
    // A null callback is replaced by NoProgressCallback, so the data procedure always receives
    // something callable.
    m_callback = callback ? callback : NoProgressCallback;
    m_callbackUser = callbackUser;
}

void CImageImporter::SetColorRecords(const QrSourceColorRecord* source, const QrSpaceRecord* working,
                                     const QrSpaceRecord* display)
{
    // Without both a source and a working record nothing changes, including records and flags set
    // by an earlier call.
    if (!source || !working)
        return;
    m_source = *source;
    m_working = *working;
    m_colorRecordsGiven = true;
    if (display) {
        m_display = *display;
        m_displayRecordGiven = true;
    }
}

uint32_t CImageImporter::Flags() const
{
    // m_option1 and m_option4 start at 1, so a fresh host passes both of those flags.
    return (m_option1 ? QR_IMPORT_FLAG_OPTION1 : 0u) | (m_colorRecordsGiven ? QR_IMPORT_FLAG_COLOR_RECORDS : 0u) |
           (m_option4 ? QR_IMPORT_FLAG_OPTION4 : 0u);
}

// On a cache miss, plug-ins are tried in listing order and the first whose list holds the
// extension wins and is cached. A miss is not cached, so a plug-in added later is still found. A
// file without an extension gives an empty string, which never matches.
bool CImageImporter::FindPluginForFile(const std::string& path, std::string& pluginPath)
{
    // Compared with the dot, so a plug-in listing "JPG" never matches.
    const std::string wanted = UpperFileExtensionWithDot(path);
    const std::pair<std::string, std::string> key(m_searchPattern, wanted);
    {
        std::lock_guard<std::mutex> guard(ExtensionCacheMutex());
        auto it = ExtensionCache().find(key);
        if (it != ExtensionCache().end()) {
            pluginPath = it->second;
            return true;
        }
    }
    // Each module is loaded only to read its extension list and is freed straight away;
    // SelectPlugin loads the chosen one again for keeps.
    for (const std::string& file : ListPluginFiles(m_searchPattern)) {
        PluginModule m = LoadPluginModule(file);
        if (!m)
            continue;
        bool reads = false;
        for (const std::string& e : ReadImporterExtensions(m))
            reads = reads || (!wanted.empty() && e == wanted);
        FreePluginModule(m);
        if (reads) {
            pluginPath = file;
            std::lock_guard<std::mutex> guard(ExtensionCacheMutex());
            ExtensionCache().emplace(key, file);
            return true;
        }
    }
    return false;
}

// A given pluginPath skips the extension lookup entirely. Modules are kept per host by path.
bool CImageImporter::SelectPlugin(const std::string& path, const std::string* pluginPath)
{
    std::string chosen;
    if (pluginPath)
        chosen = *pluginPath;
    else if (!FindPluginForFile(path, chosen))
        return false;
    auto it = m_modules.find(chosen);
    if (it == m_modules.end())
        it = m_modules.emplace(chosen, LoadPluginModule(chosen)).first; // a failing path is not retried
    m_current = it->second;
    return m_current != nullptr;
}

bool CImageImporter::GetRawImageInfo(const std::string& path, QrRawImageInfo& info)
{
    if (!SelectPlugin(path, nullptr))
        return false;
    auto proc = FindPluginEntry<ImageRawInfoExProcFn>(m_current, "ImageRawInfoExProc");
    // Passes null options and only the option-4 flag; a result of 0 means success.
    return proc && proc(path.c_str(), nullptr, &info, m_option4 ? QR_IMPORT_FLAG_OPTION4 : 0u) == 0;
}

bool CImageImporter::MatchesColorsItself(const std::string& path)
{
    if (!SelectPlugin(path, nullptr))
        return false;
    auto cap = FindPluginEntry<ImportCapProcFn>(m_current, "ImportCapProc");
    return cap && (cap() & QR_IMPORT_CAP_MATCHES_COLORS) != 0;
}

namespace {

struct LockRelease {
    ~LockRelease() { ImportLock().unlock(); }
};

} // namespace

// Needs m_current set by SelectPlugin; DecodeToBuffer calls SelectPlugin first.
void CImageImporter::ReadRawImage(const std::string& path, CImageBuffer& target, const void* options,
                                  int lockTimeoutMs)
{
    auto info = FindPluginEntry<ImageRawInfoExProcFn>(m_current, "ImageRawInfoExProc");
    auto data = FindPluginEntry<ImageRawDataExProcFn>(m_current, "ImageRawDataExProc");
    // Scratch that did not take the picture is left empty, never half old.
    struct EmptyUnlessDone {
        CImageBuffer& buffer;
        bool reuse;
        bool done = false;
        ~EmptyUnlessDone()
        {
            if (reuse && !done)
                buffer.Free();
        }
    } emptied{target, m_reuseTarget};
    auto cap = FindPluginEntry<ImportCapProcFn>(m_current, "ImportCapProc");
    // The info, data and capability procedures are all required; a plug-in missing any one of them
    // fails the load before anything is read.
    if (!info || !data || !cap)
        throw CUserException();
    const uint32_t flags = Flags();
    QrRawImageInfo record{};
    RefuseOnFailure(info(path.c_str(), options, &record, flags));
    // Everything the plug-in said is checked before anything is allocated.
    const int64_t rawBits = static_cast<int64_t>(record.bitsFactor1) * record.bitsFactor2;
    const int64_t bits = rawBits == 15 ? 16 : rawBits;
    if (record.width <= 0 || record.height <= 0 || bits <= 0 || bits > 64 || record.pixelType < 1 ||
        record.pixelType > 20)
        throw CUserException();
    // Rows of at most 2^37 bytes, times fewer than 2^31 rows: no product wraps.
    const int64_t rowBytes = ((record.width * bits + 31) / 32) * 4;
    const int64_t size = rowBytes * record.height;
    // rowBytes must fit the int32 stride that is handed to the plug-in.
    if (size <= 0 || rowBytes > INT32_MAX)
        throw CUserException();
    RefuseUnlessItFits(record.width, record.height, size);
    // The picture goes into a buffer of its own, so that the target changes
    // only on success; or, when the target is scratch, into its memory: heap
    // memory, private to the process, which the system backs with large pages.
    // Scratch is not cleared first (plugin_api.h: a data procedure that
    // succeeds has written every pixel).
    CImageBuffer own;
    CImageBuffer& fresh = m_reuseTarget ? target : own;
    // A resolution outside (0, 1e6) falls back to 96.
    const float xres = record.xResolution > 0 && record.xResolution < 1e6f ? record.xResolution : 96.0f;
    const float yres = record.yResolution > 0 && record.yResolution < 1e6f ? record.yResolution : 96.0f;
    // The plug-in writes rows of rowBytes, so a buffer whose stride differs from that is refused
    // rather than filled with skewed rows.
    if (!fresh.Recreate(m_reuseTarget ? CImageBuffer::kHeap : CImageBuffer::kMapping,
                        CSize(record.width, record.height), record.pixelType,
                        record.orientation, nullptr, xres, yres, 100, m_reuseTarget) ||
        static_cast<int64_t>(fresh.GetStride()) != rowBytes)
        throw CUserException();
    // The plug-in writes straight into the mapping when it gives one block;
    // otherwise into a staging block that is copied in.
    BYTE* direct = fresh.GetBits();
    std::unique_ptr<uint8_t[]> staging;
    uint8_t* pixels = direct;
    if (!pixels) {
        // The allocation is nothrow and zero-filled. Failure throws CMemoryException, which
        // LoadCodeOf maps to kLoadOutOfMemory.
        staging.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
        if (!staging)
            throw CMemoryException();
        pixels = staging.get();
    }
    // The palette gets the larger of the pixel type's entry count and the buffer's, at 4 bytes per
    // entry; for a type with no palette it is empty and null is passed.
    const int entries = std::max(QrPaletteEntriesForType(record.pixelType), fresh.GetPaletteCount());
    std::vector<uint8_t> palette(static_cast<size_t>(entries) * 4, 0);
    // The plug-in is told the picture it described and the room it has.
    const QrImportBuffer buffer{record.width, record.height, static_cast<int32_t>(rawBits),
                                static_cast<int32_t>(rowBytes), static_cast<uint64_t>(size),
                                static_cast<uint32_t>(palette.size()), 0};

    // A timed-out wait marks m_lockFailed and ends in kLoadGaveUp.
    if (!TakeImportLock(lockTimeoutMs)) {
        m_lockFailed = true;
        throw CUserException();
    }
    uint16_t result;
    {
        LockRelease release;
        // The flag is cleared only once the lock is held, so it reports the last attempt.
        m_lockFailed = false;
        CountRowsGiven(record.height);
        result = data(path.c_str(), options, pixels, palette.empty() ? nullptr : palette.data(),
                      m_colorRecordsGiven ? &m_source : nullptr, m_colorRecordsGiven ? &m_working : nullptr,
                      m_colorRecordsGiven && m_displayRecordGiven ? &m_display : nullptr, m_callback, m_userValue,
                      flags, m_callbackUser, &buffer);
    }
    // The warning is fetched even when the data procedure failed, before its result is checked.
    TakeLoadWarning();
    // The plug-in is only credited with matching colours when color records were actually given to
    // it.
    m_colorsMatched = (cap() & QR_IMPORT_CAP_MATCHES_COLORS) != 0 && m_colorRecordsGiven;
    // Recording the cancel here keeps TakeCode from overwriting it with kLoadGaveUp.
    if (result == QR_PLUGIN_CANCELLED)
        m_resultCode = QR_PLUGIN_CANCELLED;
    RefuseOnFailure(result);
    if (!direct) {
        for (int r = 0; r < record.height; ++r) {
            // Stored row r lies at r * stride in both blocks.
            const int top = fresh.GetOrientation() == 1 ? record.height - 1 - r : r;
            BYTE* row = fresh.GetRowPointer(top);
            if (!row)
                throw CUserException();
            std::memcpy(row, pixels + static_cast<size_t>(r) * static_cast<size_t>(rowBytes),
                        static_cast<size_t>(rowBytes));
        }
    }
    // The plug-in filled the palette in the same 4-byte layout, so it is copied byte for byte.
    if (fresh.GetPaletteCount() > 0) {
        // Palette entries are RGBQUADs: blue, green, red, reserved.
        auto* dst = const_cast<RGBQUAD*>(fresh.GetPaletteEntries());
        std::memcpy(dst, palette.data(), static_cast<size_t>(fresh.GetPaletteCount()) * 4);
    }
    // TakeOver moves the picture into target, and setting done keeps EmptyUnlessDone from freeing
    // it.
    target.TakeOver(fresh);
    emptied.done = true;
}

void CImageImporter::TakeLoadWarning()
{
    m_loadWarning.clear();
    auto proc = FindPluginEntry<ImportWarningProcFn>(m_current, "ImportWarningProc");
    if (!proc)
        return;
    // The plug-in's answer is outside input: read inside our own buffer only.
    char text[256] = {};
    proc(text, sizeof text);
    // strnlen stops at 255 bytes, so an answer without a terminator is cut inside the buffer.
    m_loadWarning.assign(text, strnlen(text, sizeof text - 1));
}

// Example: the plug-in reports too large, so RefuseOnFailure sets kLoadTooLarge and throws
// CUserException. LoadCodeOf then yields kLoadGaveUp, which this method ignores, and kLoadTooLarge
// stays.
void CImageImporter::TakeCode(int code)
{
    // A cancel reported by the plug-in stays a cancel, a picture too large stays that.
    if (code == kLoadGaveUp && (m_resultCode == QR_PLUGIN_CANCELLED || m_resultCode == kLoadTooLarge))
        return;
    m_resultCode = code;
}

// Failures inside are caught and turned into a code; the call throws only that integer, and only
// when it is nonzero. m_lastLoadKind is set only on success.
void CImageImporter::DecodeToBuffer(const std::string& path, CImageBuffer& target, const void* options,
                                    const std::string* pluginPath, int lockTimeoutMs)
{
    m_colorsMatched = false;
    try {
        // A file no plug-in reads is a failed load, not an empty success.
        if (!SelectPlugin(path, pluginPath)) {
            // Freeing the scratch keeps the rule that a failed decode leaves a reused target
            // empty.
            if (m_reuseTarget)
                target.Free();
            throw CUserException();
        }
        ReadRawImage(path, target, options, lockTimeoutMs);
        m_lastLoadKind = kLoadKindPlugin;
    } catch (...) {
        TakeCode(LoadCodeOf(std::current_exception()));
    }
    if (m_resultCode != 0)
        throw m_resultCode;
}

// Rethrows the captured exception so each exception type can be matched to its load code.
int LoadCodeOf(const std::exception_ptr& caught)
{
    try {
        std::rethrow_exception(caught);
    } catch (const CMemoryException&) {
        return kLoadOutOfMemory;
    } catch (const std::bad_alloc&) {
        return kLoadOutOfMemory;
    } catch (const CFileException&) {
        return kLoadFileError;
    } catch (const CUserException&) {
        return kLoadGaveUp;
    } catch (...) {
        return kLoadOtherError;
    }
}

// Any thrown code becomes false; ResultCode still tells which one.
bool CImageImporter::TryDecodeToBuffer(const std::string& path, CImageBuffer& target, const void* options,
                                       int lockTimeoutMs)
{
    try {
        DecodeToBuffer(path, target, options, nullptr, lockTimeoutMs);
        return true;
    } catch (...) {
        return false;
    }
}

// Appends to out without removing duplicates. A plug-in is left out entirely when any of its
// extensions appears in exclusions.
void CImageImporter::CollectExtensions(std::vector<std::string>& out, const std::vector<std::string>* exclusions)
{
    for (const std::string& file : ListPluginFiles(m_searchPattern)) {
        PluginModule m = LoadPluginModule(file);
        if (!m)
            continue;
        std::vector<std::string> ext = ReadImporterExtensions(m);
        FreePluginModule(m);
        if (exclusions && ExtensionListsShare(ext, *exclusions))
            continue;
        out.insert(out.end(), ext.begin(), ext.end());
    }
}

std::string CImageImporter::BuildOpenFilter(std::string& out, bool addAllFiles, bool extensionsInLabel,
                                            const std::vector<std::string>* extraNames,
                                            const std::vector<std::string>* extraExtensions,
                                            const std::vector<std::string>* exclusions)
{
    out.clear();
    const bool extras = extraNames && extraExtensions;
    std::vector<std::string> all;
    if (extras)
        all = *extraExtensions;
    std::vector<std::string> plugins;
    CollectExtensions(plugins, exclusions);
    all.insert(all.end(), plugins.begin(), plugins.end());
    std::string list;
    for (const std::string& e : all)
        list += (list.empty() ? "*" : ";*") + e;
    // The summary entry appears only when some plug-in contributed; the extras are still listed
    // when none did.
    if (!plugins.empty()) {
        const std::string label(res::String(IDS_SUPPORTED_FILES));
        out += extensionsInLabel ? label + " (" + list + ")|" + list + "|" : label + "|" + list + "|";
    }
    if (extras)
        for (size_t i = 0; i < extraNames->size() && i < extraExtensions->size(); ++i)
            out += (*extraNames)[i] + " (*" + (*extraExtensions)[i] + ")|*" + (*extraExtensions)[i] + "|";
    // The plug-in folder is listed and loaded a second time, so each plug-in also gets its own
    // entry.
    for (const std::string& file : ListPluginFiles(m_searchPattern)) {
        PluginModule m = LoadPluginModule(file);
        if (!m)
            continue;
        std::vector<std::string> ext = ReadImporterExtensions(m);
        const std::string name = ReadPluginName(m, false);
        FreePluginModule(m);
        if (exclusions && ExtensionListsShare(ext, *exclusions))
            continue;
        std::string patterns;
        for (const std::string& e : ext)
            patterns += (patterns.empty() ? "*." : ";*.") + (!e.empty() && e[0] == '.' ? e.substr(1) : e);
        out += name + " (" + patterns + ")|" + patterns + "|";
    }
    if (addAllFiles)
        out += std::string(res::String(IDS_ALL_FILES_FILTER));
    out += "|";
    return out;
}

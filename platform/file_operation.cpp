/*
 * Runs a copy, move or delete request on a background thread (Start) or on the caller's (Run),
 * asking the caller's IFileOperationPrompt about replacements, deletions and errors. Work strips
 * trailing slashes, gives copies into their own folder free names, measures the whole request
 * (bytes for copy and move, entries for delete) and then walks each source. Transfer and Delete
 * recurse through Merge and RemoveTree; each step returns a Step, and a stop at any depth unwinds
 * the whole walk. m_doneUnits and m_doneFiles rise as data moves and are set per item afterwards,
 * while m_cancel may be set from another thread and is polled through Stopping. Files are written
 * through CReplaceFile so a target is replaced only by a complete copy.
 */
#include "platform/file_operation.h"

#include "platform/path.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copy and compare buffers of 1 MiB; a stop is checked between blocks.
constexpr size_t kBlock = size_t(1) << 20;

// Avoids "//name" when joining under the root.
std::string JoinName(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// e.g. "/a/b//" becomes "/a/b"; "/" stays, as at least one character is kept.
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Measured before the walk for the totals, and after each item to set the running counts.
struct TreeSize {
    uint64_t entries = 0; // folders too
    uint64_t files = 0;   // every entry that is not a folder
    uint64_t bytes = 0;   // of the regular files
};

// One file by device and inode, whatever path reached it.
bool SameId(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Empty when the path cannot be resolved, which makes Blocked skip its into-itself test.
std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The names in a folder (without "." and ".."), sorted; false and errno when
// it cannot be read.
bool ListNames(const std::string& folder, std::vector<std::string>& names)
{
    // On failure errno is that of opendir; names are sorted bytewise, not in the directory's own
    // order.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// What lies below a path, links not followed; the walk ends early when stop is set.
void Measure(const std::string& path, TreeSize& size, const std::atomic<bool>& stop)
{
    struct stat st{};
    // An entry that cannot be read adds nothing to the totals.
    if (stop || lstat(path.c_str(), &st) != 0)
        return;
    ++size.entries;
    if (!S_ISDIR(st.st_mode)) {
        ++size.files;
        // Links, devices and the like count as files of zero bytes.
        size.bytes += S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        return;
    }
    std::vector<std::string> names;
    // A folder that cannot be listed counts only as itself.
    if (ListNames(path, names))
        for (const std::string& name : names)
            Measure(JoinName(path, name), size, stop);
}

// Reads up to size bytes, fewer only at the end; -1 on an error.
ssize_t ReadFull(int fd, char* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether target is source's own entry: the same name in the same folder,
// however the folder is reached.
bool IsOwnEntry(const std::string& source, const std::string& target)
{
    // The folders are compared by device and inode, so two spellings of one folder match; a folder
    // missing on either side gives false.
    struct stat a{}, b{};
    return LastNameOf(source) == LastNameOf(target) && stat(ParentFolderToOpen(source).c_str(), &a) == 0 &&
           stat(ParentFolderToOpen(target).c_str(), &b) == 0 && SameId(a, b);
}

// "photo.jpg" as its n-th copy beside itself: "photo (copy).jpg", then
// "photo (copy 2).jpg"; a folder's whole name is its stem.
std::string CopyName(const std::string& path, bool folder, int n)
{
    // e.g. "a/photo.jpg" with n 3 gives "photo (copy 3).jpg" in a's folder; a folder "a/Trip"
    // gives "Trip (copy 3)".
    const std::string mark = n == 1 ? " (copy)" : " (copy " + std::to_string(n) + ")";
    const std::string name =
        folder ? LastNameOf(path) + mark : StemOf(path) + mark + DottedExtensionOf(path);
    return JoinName(ParentFolderToOpen(path), name);
}

// A copy into its source's own folder is given a free name, as file managers
// do. Files that differ only in their extension (a photograph and its voice
// note) are numbered alike, so that they stay companions.
void NameCopiesBesideTheirSources(FileOperationRequest& request)
{
    constexpr int kMaxCopyNumber = 9999;
    struct Item {
        size_t index;
        bool folder;
    };
    std::map<std::string, std::vector<Item>> groups; // by the name before the mark
    // Only targets that are their source's own entry are renamed; others stay as given.
    for (size_t i = 0; i < request.sources.size() && i < request.targets.size(); ++i) {
        if (!IsOwnEntry(request.sources[i], request.targets[i]))
            continue;
        // Named in the source's spelling of the folder, so that companions meet.
        request.targets[i] = request.sources[i];
        struct stat s{};
        const bool folder = lstat(request.sources[i].c_str(), &s) == 0 && S_ISDIR(s.st_mode);
        const std::string first = CopyName(request.targets[i], folder, 1);
        // Group key: the first copy name cut at its mark, so "dir/photo (copy).jpg" and "dir/photo
        // (copy).wav" share the key "dir/photo" and one number.
        groups[first.substr(0, first.rfind(" (copy)"))].push_back({i, folder});
    }
    // Names given to earlier groups in this request, which do not exist on disk yet.
    std::set<std::string> taken;
    for (const auto& [stem, items] : groups) {
        // The smallest n free for every member at once; if none up to kMaxCopyNumber is, the
        // targets stay equal to their sources and Blocked later fails them as sameFile.
        for (int n = 1; n <= kMaxCopyNumber; ++n) {
            std::vector<std::string> names;
            for (const Item& item : items)
                names.push_back(CopyName(request.targets[item.index], item.folder, n));
            const bool free = std::none_of(names.begin(), names.end(), [&](const std::string& name) {
                struct stat t{};
                // lstat, so a dangling link still occupies its name.
                return taken.count(name) != 0 || lstat(name.c_str(), &t) == 0;
            });
            if (!free)
                continue;
            for (size_t k = 0; k < items.size(); ++k) {
                taken.insert(names[k]);
                request.targets[items[k].index] = names[k];
            }
            break;
        }
    }
}

} // namespace

// The prompt is held by reference and must outlive the operation.
CFileOperation::CFileOperation(FileOperationRequest request, IFileOperationPrompt& prompt)
    : m_request(std::move(request)), m_prompt(prompt)
{
}

// Cancels and joins, so the thread never outlives the object it works on.
CFileOperation::~CFileOperation()
{
    Cancel();
    Wait();
}

void CFileOperation::Cancel()
{
    m_cancel = true;
    // Sets the flag the walk polls and passes the cancel on to m_gui, whose scope the worker runs
    // in.
    m_gui.Cancel();
}

// Must not be called again while the thread is joinable; onDone runs on the worker after Work
// returns.
void CFileOperation::Start(std::function<void()> onDone)
{
    m_thread = std::thread([this, onDone = std::move(onDone)] {
        // The scope binds m_gui to this thread for the whole of Work.
        CGuiRequests::Scope gui(m_gui);
        Work();
        if (onDone)
            onDone();
    });
}

// Runs Work on the caller's thread, without the m_gui scope Start sets up.
bool CFileOperation::Run()
{
    Work();
    return Succeeded();
}

void CFileOperation::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

// The worker writes m_current while others read it; the mutex guards the string.
std::string CFileOperation::CurrentPath() const
{
    std::lock_guard guard(m_currentLock);
    return m_current;
}

void CFileOperation::SetCurrent(const std::string& path)
{
    std::lock_guard guard(m_currentLock);
    m_current = path;
}

void CFileOperation::Work()
{
    // Stripped so LastNameOf and the copy names see the entry's own name.
    for (std::string& s : m_request.sources)
        s = WithoutTrailingSlash(s);
    for (std::string& t : m_request.targets)
        t = WithoutTrailingSlash(t);
    const bool deleting = m_request.operation == FO_DELETE;
    // An unknown operation or uneven lists fail every source with EINVAL, each reported through
    // the prompt, and nothing is touched.
    const bool known = deleting || m_request.operation == FO_COPY || m_request.operation == FO_MOVE;
    const bool paired = deleting || m_request.targets.size() == m_request.sources.size();
    // Before measuring, so the target names are final when the walk starts.
    if (m_request.operation == FO_COPY && paired)
        NameCopiesBesideTheirSources(m_request);

    TreeSize total;
    for (const std::string& s : m_request.sources)
        Measure(s, total, m_cancel);
    // Delete counts entries (each file and folder one unit), copy and move count bytes; m_counted
    // tells readers the totals are set.
    m_total = deleting ? total.entries : total.bytes;
    m_totalFiles = total.files;
    m_counted = true;

    for (size_t i = 0; i < m_request.sources.size(); ++i) {
        const std::string& source = m_request.sources[i];
        Step step;
        if (!known || !paired)
            step = Fail(source, FileOpError::system, EINVAL);
        else if (deleting)
            step = Delete(source);
        else
            step = Transfer(source, m_request.targets[i], m_request.operation == FO_MOVE);
        // failed and skipped go on to the next source; stop ends the walk, marked cancelled only
        // if m_cancel was set, as an abort from an error prompt is no cancel.
        if (step == Step::stop) {
            m_cancelled = m_cancelled || m_cancel;
            break;
        }
    }
    // Cleared so no path is shown once done.
    SetCurrent({});
    m_done = true;
}

// Every failure is counted and reported; a prompt answering false aborts, and from then on each
// later failure also stops.
CFileOperation::Step CFileOperation::Fail(const std::string& path, FileOpError error, int osError)
{
    ++m_failures;
    if (!m_prompt.ReportError(path, error, osError))
        m_abort = true;
    return m_abort ? Step::stop : Step::failed;
}

// yesToAll holds for the rest of the operation, no counts as skipped, and cancel stops everything
// as cancelled.
CFileOperation::Step CFileOperation::AskReplace(const std::string& target, const std::string& source, bool folder)
{
    if (m_replaceAll)
        return Step::done;
    switch (m_prompt.ConfirmReplace(target, source, folder)) {
    case FileOpAnswer::yesToAll: m_replaceAll = true; return Step::done;
    case FileOpAnswer::yes: return Step::done;
    case FileOpAnswer::no: ++m_skipped; return Step::skipped;
    case FileOpAnswer::cancel: break;
    }
    m_cancelled = true;
    return Step::stop;
}

bool CFileOperation::Blocked(const std::string& source, const std::string& target, Step& step)
{
    struct stat s{}, t{}, followed{};
    // The source's own entry: a link is not followed.
    lstat(source.c_str(), &s);
    bool same = source == target;
    if (!same && lstat(target.c_str(), &t) == 0) {
        // Also a link whose target is the file it would replace: that would
        // leave a link to itself in place of the file.
        same = SameId(s, t) || (stat(source.c_str(), &followed) == 0 && SameId(followed, t));
    }
    // e.g. moving "a.jpg" onto a link "b.jpg" that points at a.jpg is blocked, not only an
    // identical path.
    if (same) {
        step = Fail(source, FileOpError::sameFile);
        return true;
    }
    if (S_ISDIR(s.st_mode)) {
        const std::string from = RealPath(source);
        const std::string into = RealPath(ParentFolderToOpen(target));
        // e.g. copying /p/A into /p/A/B: the real target folder starts with "/p/A/", so
        // intoItself; the added slash keeps /p/AB from matching /p/A.
        if (!from.empty() && !into.empty() &&
            (into == from || from == "/" || into.compare(0, from.size() + 1, from + "/") == 0)) {
            step = Fail(source, FileOpError::intoItself);
            return true;
        }
    }
    return false;
}

CFileOperation::Step CFileOperation::Transfer(const std::string& source, const std::string& target, bool moving)
{
    // Set before the stop check so the display names the item in hand.
    SetCurrent(source);
    if (Stopping())
        return Step::stop;
    struct stat s{};
    if (lstat(source.c_str(), &s) != 0)
        return Fail(source, errno == ENOENT ? FileOpError::notFound : FileOpError::system, errno);
    // Counts before the item, so the setting below replaces whatever CopyFileData added for it.
    const uint64_t bytesBefore = m_doneUnits, filesBefore = m_doneFiles;
    bool merged = false;
    const Step step = TransferEntry(source, target, moving, s, merged);
    // stop leaves the counts as they are; a merged folder's entries counted themselves.
    if (step == Step::stop || merged)
        return step; // a merged folder's entries have counted themselves
    // Done, skipped or failed: the item has been dealt with as a whole.
    TreeSize size;
    // After a move the source may be gone, so the target is measured instead.
    if (S_ISDIR(s.st_mode)) {
        struct stat left{};
        Measure(lstat(source.c_str(), &left) == 0 ? source : target, size, m_cancel);
    } else {
        size.files = 1;
        size.bytes = S_ISREG(s.st_mode) ? static_cast<uint64_t>(s.st_size) : 0;
    }
    // e.g. a 5 MB file that failed after 2 MB still advances by 5 MB: a failed or skipped item
    // counts as dealt with.
    m_doneUnits = bytesBefore + size.bytes;
    m_doneFiles = filesBefore + size.files;
    return step;
}

CFileOperation::Step CFileOperation::TransferEntry(const std::string& source, const std::string& target, bool moving,
                                                   const struct stat& s, bool& merged)
{
    struct stat t{};
    Step step = Step::done;
    if (Blocked(source, target, step))
        return step;

    const bool folder = S_ISDIR(s.st_mode);
    // lstat, so a link at the target counts as a non-folder.
    const bool exists = lstat(target.c_str(), &t) == 0;
    if (exists) {
        // A file never replaces a folder, nor a folder a file.
        if (folder != S_ISDIR(t.st_mode))
            return Fail(target, FileOpError::kindMismatch);
        step = AskReplace(target, source, folder);
        if (step != Step::done)
            return step;
        // An existing folder is merged into, entry by entry, rather than replaced.
        if (folder) {
            merged = true;
            return Merge(source, target, moving);
        }
    }

    if (moving) {
        // A move within one file system is a rename; EXDEV alone falls through to the copy.
        if (rename(source.c_str(), target.c_str()) == 0)
            return Step::done;
        if (errno != EXDEV)
            return Fail(source, FileOpError::system, errno);
        // Another file system: copy, compare, then delete.
    }

    if (folder) {
        // The new folder keeps the source's permission bits plus the owner's rwx, so entries can
        // be written into it even when the source is read-only.
        if (mkdir(target.c_str(), (s.st_mode & 07777) | S_IRWXU) != 0)
            return Fail(target, FileOpError::system, errno);
        merged = true;
        return Merge(source, target, moving);
    }
    // A link is copied as a link; other non-regular entries such as pipes or devices are refused.
    if (S_ISLNK(s.st_mode))
        step = CopyLink(source, target);
    else if (S_ISREG(s.st_mode))
        step = CopyFileData(source, target, moving);
    else
        return Fail(source, FileOpError::specialFile);
    // In a cross-device move the source goes only after its copy was committed and verified.
    if (step == Step::done && moving && unlink(source.c_str()) != 0)
        return Fail(source, FileOpError::system, errno);
    return step;
}

// Serves both a new folder and an existing one; the moving flag passes to every entry.
CFileOperation::Step CFileOperation::Merge(const std::string& source, const std::string& target, bool moving)
{
    // Its times before anything is taken out of it (which changes them).
    struct stat s{};
    if (lstat(source.c_str(), &s) != 0)
        return Fail(source, FileOpError::system, errno);
    std::vector<std::string> names;
    if (!ListNames(source, names))
        return Fail(source, FileOpError::system, errno);
    // Failures and skips so far, so any added below show the folder did not go whole.
    const size_t failuresBefore = m_failures + m_skipped;
    for (const std::string& name : names)
        if (Transfer(JoinName(source, name), JoinName(target, name), moving) == Step::stop)
            return Step::stop;
    const bool whole = m_failures + m_skipped == failuresBefore;

    // The folder keeps its time once its contents are in (adding them changed it).
    const timespec times[2] = {s.st_atim, s.st_mtim};
    // Set even when some entries failed; an error here is ignored.
    utimensat(AT_FDCWD, target.c_str(), times, 0);
    // A moved folder is removed only when every entry went.
    if (moving && whole && rmdir(source.c_str()) != 0)
        return Fail(source, FileOpError::system, errno);
    // Anything left behind has been reported (or skipped) already.
    return whole ? Step::done : Step::failed;
}

// verify is the moving flag, so a source is deleted only after the comparison.
CFileOperation::Step CFileOperation::CopyFileData(const std::string& source, const std::string& target, bool verify)
{
    // O_NOFOLLOW with the regular-file opener: ENXIO means the path is not a regular file.
    const int in = OpenRegularFileToRead(source.c_str(), O_NOFOLLOW);
    if (in < 0) {
        const int err = errno;
        return err == ENXIO ? Fail(source, FileOpError::specialFile) : Fail(source, FileOpError::system, err);
    }
    struct stat s{};
    // fstat on the open descriptor, so mode and times are those of the file actually read.
    if (fstat(in, &s) != 0) {
        const int err = errno;
        close(in);
        return Fail(source, FileOpError::system, err);
    }

    // The copy is built by the file writer beside the target and replaces it
    // only when complete, so a replaced file survives any failure. It keeps
    // its source's mode; a link in the target's place is itself replaced, and
    // a read-only target too, as the user has confirmed the replacement.
    CReplaceFile out;
    CReplaceFile::Options options;
    // Permission bits only, not the file type.
    options.mode = s.st_mode & 07777;
    options.followLink = false;
    options.refuseReadOnly = false;
    if (!out.Open(target, options)) {
        close(in);
        return Fail(target, FileOpError::system, out.Error().m_lOsError);
    }
    // Both discard the partial copy and close the source; abandon is for a stop, failWith also
    // reports.
    auto abandon = [&](Step step) {
        out.Abandon();
        close(in);
        return step;
    };
    auto failWith = [&](const std::string& path, FileOpError error, int err) {
        out.Abandon();
        close(in);
        return Fail(path, error, err);
    };

    std::vector<char> buffer(kBlock);
    for (;;) {
        if (Stopping())
            return abandon(Step::stop);
        // ReadFull is short only at end of file, so n == 0 marks the end.
        const ssize_t n = ReadFull(in, buffer.data(), buffer.size());
        if (n < 0)
            return failWith(source, FileOpError::system, errno);
        if (n == 0)
            break;
        if (!out.Write(buffer.data(), static_cast<size_t>(n)))
            return failWith(target, FileOpError::system, out.Error().m_lOsError);
        // Raised per block for live progress; Transfer sets the final figure for the file.
        m_doneUnits += static_cast<uint64_t>(n);
    }
    // On the disk before it is read back.
    if (!out.Sync())
        return failWith(target, FileOpError::system, out.Error().m_lOsError);
    // A mismatch found while stopping is a stop, not a verifyFailed report.
    if (verify) {
        if (!SameContent(in, out.Handle())) {
            if (Stopping())
                return abandon(Step::stop);
            return failWith(source, FileOpError::verifyFailed, 0);
        }
    }
    const timespec times[2] = {s.st_atim, s.st_mtim};
    // Times set on the descriptor before Commit, so the replacement arrives with the source's
    // times.
    if (futimens(out.Handle(), times) != 0)
        return failWith(target, FileOpError::system, errno);
    // The source is closed before Commit; a failed Commit is still reported.
    close(in);
    if (!out.Commit())
        return Fail(target, FileOpError::system, out.Error().m_lOsError);
    return Step::done;
}

bool CFileOperation::SameContent(int sourceFd, int copyFd)
{
    // Drop the copy's cached pages so that it is read back from the disk.
    posix_fadvise(copyFd, 0, 0, POSIX_FADV_DONTNEED);
    // Size and mtime before reading, to catch a source changed during the comparison.
    struct stat before{};
    fstat(sourceFd, &before);
    // Both rewound: the copy left the source at its end.
    if (lseek(sourceFd, 0, SEEK_SET) != 0 || lseek(copyFd, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> a(kBlock), b(kBlock);
    for (;;) {
        if (Stopping())
            return false;
        const ssize_t na = ReadFull(sourceFd, a.data(), a.size());
        const ssize_t nb = ReadFull(copyFd, b.data(), b.size());
        // Lengths compared per block, so a copy shorter or longer than its source fails here.
        if (na < 0 || nb < 0 || na != nb || std::memcmp(a.data(), b.data(), static_cast<size_t>(na)) != 0)
            return false;
        // Both ended together with every block equal.
        if (na == 0)
            break;
    }
    // A source written to meanwhile is not the file that was copied.
    struct stat after{};
    return fstat(sourceFd, &after) == 0 && after.st_size == before.st_size &&
           after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

CFileOperation::Step CFileOperation::CopyLink(const std::string& source, const std::string& target)
{
    struct stat s{};
    if (lstat(source.c_str(), &s) != 0)
        return Fail(source, FileOpError::system, errno);
    // A link's st_size is its target's length; the extra byte lets a target grown since lstat show
    // as n filling the buffer, and a size of 0 gets PATH_MAX of room.
    std::string link(static_cast<size_t>(s.st_size > 0 ? s.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(source.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size())
        return Fail(source, FileOpError::system, n < 0 ? errno : ENAMETOOLONG);
    link.resize(static_cast<size_t>(n));

    std::string temp;
    // The link is made under a free hidden name beside the target, retried on EEXIST a little over
    // a thousand times, then renamed over the target so an existing one is replaced in one step.
    for (unsigned attempt = 0;; ++attempt) {
        temp = HiddenTemporaryName(ParentFolderToOpen(target));
        if (symlink(link.c_str(), temp.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt > 1000)
            return Fail(target, FileOpError::system, errno);
    }
    const timespec times[2] = {s.st_atim, s.st_mtim};
    // Sets the link's own times; a failure is ignored.
    utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return Fail(target, FileOpError::system, err);
    }
    return Step::done;
}

CFileOperation::Step CFileOperation::Delete(const std::string& path)
{
    SetCurrent(path);
    if (Stopping())
        return Step::stop;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return Fail(path, errno == ENOENT ? FileOpError::notFound : FileOpError::system, errno);
    const bool folder = S_ISDIR(st.st_mode);
    // yesToAll holds for the rest; no skips the item but adds its measured size so progress still
    // reaches the total.
    if (!m_deleteAll) {
        switch (m_prompt.ConfirmDelete(path, folder)) {
        case FileOpAnswer::yesToAll: m_deleteAll = true; break;
        case FileOpAnswer::yes: break;
        case FileOpAnswer::no: {
            ++m_skipped;
            TreeSize size;
            Measure(path, size, m_cancel);
            m_doneUnits += size.entries;
            m_doneFiles += size.files;
            return Step::skipped;
        }
        case FileOpAnswer::cancel: m_cancelled = true; return Step::stop;
        }
    }
    // A non-folder, link included, is unlinked directly as one unit.
    if (!folder) {
        if (unlink(path.c_str()) != 0)
            return Fail(path, FileOpError::system, errno);
        ++m_doneUnits;
        ++m_doneFiles;
        return Step::done;
    }
    const std::string name = LastNameOf(path);
    // Rejects names through which openat would reach the parent or the folder itself.
    if (name.empty() || name == "." || name == "..")
        return Fail(path, FileOpError::system, EINVAL);
    // From here the tree is removed through descriptors of folders already opened, not by paths.
    const int parent = open(ParentFolderToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return Fail(path, FileOpError::system, errno);
    const Step step = RemoveTree(parent, name, path);
    close(parent);
    return step;
}

// Removes name under parentFd depth-first; the folder itself goes only if every child went.
CFileOperation::Step CFileOperation::RemoveTree(int parentFd, const std::string& name, const std::string& path)
{
    SetCurrent(path);
    // O_NOFOLLOW: a folder swapped for a link meanwhile loses only the link.
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No longer a folder (a file or link now stands there): unlinked as one entry.
        if ((errno == ENOTDIR || errno == ELOOP) && unlinkat(parentFd, name.c_str(), 0) == 0) {
            ++m_doneUnits;
            ++m_doneFiles;
            return Step::done;
        }
        return Fail(path, FileOpError::system, errno);
    }
    // fdopendir takes over fd; from here closedir closes it.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int err = errno;
        close(fd);
        return Fail(path, FileOpError::system, err);
    }
    std::vector<std::string> names;
    // All names are read before anything is removed, so removing does not disturb the listing.
    while (const dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);

    bool whole = true;
    for (const std::string& child : names) {
        if (Stopping()) {
            closedir(dir);
            return Step::stop;
        }
        const std::string childPath = JoinName(path, child);
        struct stat st{};
        Step step = Step::done;
        // Each child is looked at without following links; only real folders recurse.
        if (fstatat(dirfd(dir), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            step = Fail(childPath, FileOpError::system, errno);
        else if (S_ISDIR(st.st_mode))
            step = RemoveTree(dirfd(dir), child, childPath);
        else if (unlinkat(dirfd(dir), child.c_str(), 0) != 0)
            step = Fail(childPath, FileOpError::system, errno);
        else {
            ++m_doneUnits;
            ++m_doneFiles;
        }
        if (step == Step::stop) {
            closedir(dir);
            return Step::stop;
        }
        // A child that failed keeps its folder, but the others are still tried.
        whole = whole && step == Step::done;
    }
    closedir(dir);
    if (!whole)
        return Step::failed; // what could not go has been reported; its folder stays
    if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0)
        return Fail(path, FileOpError::system, errno);
    // The folder counts as one unit but not as a file, as in Measure.
    ++m_doneUnits;
    return Step::done;
}

#include "platform/replace_file.h"

#include "platform/path.h"
#include "platform/replace_file_calls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kHiddenPrefix[] = ".qr-save-";
constexpr size_t kHiddenPrefixLength = sizeof kHiddenPrefix - 1;
constexpr size_t kHiddenRandomLength = 12;
constexpr int kMaxLinkHops = 40;
constexpr int kNameAttempts = 100;
// The kernel sizes the page-cache pages it takes for a write to the write:
// a whole picture in one call asks for runs of memory that a machine long
// up seldom has free, and it moves other pages about to make them, on the
// saver's time (twice the CPU of a camera photograph's update). Runs of
// this size are found at once.
constexpr size_t kWritePiece = 128 * 1024;

int RealOpenAt(int dirFd, const char* path, int flags, mode_t mode) { return ::openat(dirFd, path, flags, mode); }

const ReplaceFileCalls kSystemCalls{RealOpenAt, ::write, ::fsync, ::close, ::fchmod, ::linkat, ::renameat};
std::atomic<const ReplaceFileCalls*> g_calls{&kSystemCalls};

const ReplaceFileCalls& Calls() { return *g_calls.load(); }

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string RandomHiddenName()
{
    static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    unsigned char bytes[kHiddenRandomLength];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    std::string name = kHiddenPrefix;
    for (unsigned char b : bytes)
        name += kChars[b % (sizeof kChars - 1)];
    return name;
}

bool IsHiddenName(const std::string& name)
{
    if (name.size() != kHiddenPrefixLength + kHiddenRandomLength || name.compare(0, kHiddenPrefixLength, kHiddenPrefix) != 0)
        return false;
    for (size_t i = kHiddenPrefixLength; i < name.size(); ++i)
        if (!IsAlnum(name[i]))
            return false;
    return true;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return (std::filesystem::path(folder) / name).string();
}

// The file a chain of symbolic links ends at (which need not exist yet), and
// what lstat says of it (found: false when nothing is there).
bool FollowLinks(std::string& path, int& err, struct stat& st, bool& found)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        found = ::lstat(path.c_str(), &st) == 0;
        if (!found || !S_ISLNK(st.st_mode))
            return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(n));
        if (link.empty()) {
            err = ENOENT;
            return false;
        }
        if (link.front() != '/' && path.find('/') != std::string::npos)
            link = Join(ParentFolderToOpen(path), link);
        path = link;
    }
    err = ELOOP;
    return false;
}

// Linking an anonymous file into a folder goes through its /proc name.
bool ProcFdAvailable()
{
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A save holds its temporary file locked from the moment it exists until it
// has been renamed away, so that a sweep in any process can tell a file a
// running save still owns from one a killed save left. A lock the file system
// does not offer is no reason to refuse the save: the sweep cannot take one
// there either, and so leaves the file alone. False only when someone else
// holds the lock already: a sweep, about to remove the file.
bool LockAsOurs(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// A named temporary file is made first and locked after: a sweep may have
// taken it in between. It is ours when we hold its lock and the name still
// leads to it.
bool HoldAsOurs(int dirFd, const std::string& name, int fd)
{
    struct stat made {}, named {};
    return LockAsOurs(fd) && ::fstat(fd, &made) == 0 &&
           ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(made, named);
}

enum class LeftOver { removed, held, other };

// Removes name in the folder when it is a temporary file of ours that no
// save owns any more: a regular file (a link is never followed) of this
// user's, whose lock we get at once, still under that name once locked.
// Held: a running save still owns it.
LeftOver RemoveLeftOver(int dirFd, const char* name)
{
    struct stat named {};
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != ::geteuid())
        return LeftOver::other;
    // Whatever took the name meanwhile, opening it neither waits nor follows a link.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return LeftOver::other;
    LeftOver result = LeftOver::other;
    struct stat held {}, still {};
    if (::fstat(fd, &held) == 0 && SameFile(held, named)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            result = errno == EWOULDBLOCK ? LeftOver::held : LeftOver::other;
        } else if (::fstatat(dirFd, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(still, held) &&
                   ::unlinkat(dirFd, name, 0) == 0) {
            // Locked, the name had to be that file still: the save that held
            // it may have renamed it over its target and let go just before.
            result = LeftOver::removed;
        }
    }
    ::close(fd);
    return result;
}

// Removes the left-overs of ours in folder; true when a running save still
// owns one of them.
bool Sweep(const std::string& folder)
{
    bool held = false;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return held;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return held;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (IsHiddenName(e->d_name) && RemoveLeftOver(dirFd, e->d_name) == LeftOver::held)
            held = true;
    }
    ::closedir(dir);
    return held;
}

// The folders this process saved into, with the time each was last changed
// by such a save (or its sweep). Only a folder changed since by someone else
// can hold a new left-over, so only then is it read again.
struct FolderKey {
    std::string path;
    dev_t dev;
    ino_t ino;
    auto operator<=>(const FolderKey&) const = default;
};
std::mutex g_sweptLock;
std::map<FolderKey, timespec> g_swept;

std::optional<FolderKey> KeyOf(int dirFd, const std::string& folder, timespec* changed = nullptr)
{
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return std::nullopt;
    if (changed)
        *changed = st.st_mtim;
    return FolderKey{folder, st.st_dev, st.st_ino};
}

bool ChangedSinceOurSave(int dirFd, const std::string& folder)
{
    timespec changed {};
    const auto key = KeyOf(dirFd, folder, &changed);
    if (!key)
        return false;
    std::lock_guard guard(g_sweptLock);
    const auto it = g_swept.find(*key);
    return it == g_swept.end() || it->second.tv_sec != changed.tv_sec || it->second.tv_nsec != changed.tv_nsec;
}

void SweepAfterSave(int dirFd, const std::string& folder, bool sweep)
{
    // A file a running save held is looked at again by the next save: that
    // save may yet be killed, which does not change the folder.
    const bool held = sweep && Sweep(folder);
    timespec changed {};
    if (const auto key = KeyOf(dirFd, folder, &changed)) {
        std::lock_guard guard(g_sweptLock);
        if (held)
            g_swept.erase(*key);
        else
            g_swept[*key] = changed;
    }
}

} // namespace

const ReplaceFileCalls& SystemReplaceFileCalls() { return kSystemCalls; }

const ReplaceFileCalls& ReplaceFileCallsInUse() { return Calls(); }

const ReplaceFileCalls* SetReplaceFileCalls(const ReplaceFileCalls* calls)
{
    return g_calls.exchange(calls ? calls : &kSystemCalls);
}

CReplaceFile::~CReplaceFile() { Abandon(); }

bool CReplaceFile::Fail(int err)
{
    if (m_error.m_cause == CFileException::none)
        m_error = CFileException(CFileException::OsErrorToCause(err), err, m_asked);
    Release();
    return false;
}

void CReplaceFile::Release()
{
    // The name goes while the file is still locked as ours.
    if (!m_hiddenName.empty() && m_dirFd >= 0)
        ::unlinkat(m_dirFd, m_hiddenName.c_str(), 0);
    m_hiddenName.clear();
    if (m_fd >= 0)
        Calls().close(m_fd);
    m_fd = -1;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_dirFd = -1;
    m_writePath.clear();
    m_anonymous = false;
}

void CReplaceFile::Abandon() { Release(); }

bool CReplaceFile::Open(const std::string& target, const Options& options)
{
    Release();
    m_error = CFileException();
    m_asked = target;
    m_target = target;
    m_durable = options.durable;
    int err = 0;
    struct stat old {};
    bool existed = false;
    if (options.followLink && !FollowLinks(m_target, err, old, existed))
        return Fail(err);
    const std::string folder = ParentFolderToOpen(m_target);
    m_targetName = LastNameOf(m_target);
    if (m_targetName.empty() || m_targetName == "." || m_targetName == "..")
        return Fail(EISDIR);

    if (!options.followLink)
        existed = ::lstat(m_target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode))
        return Fail(EISDIR);
    const bool oldIsFile = existed && S_ISREG(old.st_mode);
    // A file its owner made read-only is not swapped for a writable one behind its back.
    if (oldIsFile && options.refuseReadOnly && ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
        return Fail(errno);
    // A new file gets what the umask leaves of 0666, as any program's would.
    const bool setMode = options.mode.has_value() || oldIsFile;
    const mode_t mode = options.mode ? *options.mode & 07777 : oldIsFile ? old.st_mode & 07777 : 0666;

    // Open for reading, so that the same descriptor flushes the rename at
    // the end; a folder we may write but not read is saved into all the same.
    m_dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_dirReadable = m_dirFd >= 0;
    if (m_dirFd < 0 && errno == EACCES)
        m_dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        return Fail(errno);
    m_sweep = ChangedSinceOurSave(m_dirFd, folder);

    // Created with no more access than it will have, so a private file never
    // passes through a readable state.
    const mode_t createMode = mode & 0777;
    if (ProcFdAvailable()) {
        m_fd = Calls().openat(m_dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, createMode);
        if (m_fd >= 0) {
            // Nobody else can reach it before it has a name.
            (void)LockAsOurs(m_fd);
            m_anonymous = true;
            m_writePath = "/proc/self/fd/" + std::to_string(m_fd);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail(errno);
        }
    }
    for (int attempt = 0; m_fd < 0; ++attempt) {
        const std::string name = RandomHiddenName();
        const int fd = Calls().openat(m_dirFd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, createMode);
        if (fd >= 0 && HoldAsOurs(m_dirFd, name, fd)) {
            m_fd = fd;
            m_hiddenName = name;
            m_writePath = Join(folder, name);
        } else if (fd >= 0) {
            // A sweep took the file before we held it: another name.
            ::close(fd);
            if (attempt + 1 >= kNameAttempts)
                return Fail(EEXIST);
        } else if (errno != EEXIST || attempt + 1 >= kNameAttempts) {
            return Fail(errno);
        }
    }

    if (oldIsFile && !options.mode) {
        // Best effort: only the owner's own groups (or root) may give it away.
        if (::geteuid() == 0)
            (void)::fchown(m_fd, old.st_uid, old.st_gid);
        else if (old.st_gid != ::getegid())
            (void)::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (setMode && Calls().fchmod(m_fd, mode) != 0)
        return Fail(errno);
    return true;
}

bool CReplaceFile::Write(const void* data, size_t size)
{
    if (m_fd < 0)
        return Fail(m_error.m_lOsError ? m_error.m_lOsError : EBADF);
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = Calls().write(m_fd, p, std::min(size, kWritePiece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : EIO);
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CReplaceFile::Sync()
{
    if (m_fd < 0)
        return Fail(m_error.m_lOsError ? m_error.m_lOsError : EBADF);
    // EINVAL: a file system that has nothing to sync.
    if (Calls().fsync(m_fd) != 0 && errno != EINVAL)
        return Fail(errno);
    return true;
}

bool CReplaceFile::Commit()
{
    if (m_fd < 0)
        return Fail(m_error.m_lOsError ? m_error.m_lOsError : EBADF);
    if (m_durable && !Sync())
        return false;
    // A second descriptor keeps the file locked as ours past the close,
    // until it has been renamed over the target.
    m_lockFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (m_lockFd < 0)
        return Fail(errno);
    const int fd = std::exchange(m_fd, -1);
    if (Calls().close(fd) != 0)
        return Fail(errno);
    bool placed = false;
    if (m_anonymous) {
        const std::string from = "/proc/self/fd/" + std::to_string(m_lockFd);
        // A new file takes its own name at once, so nothing else ever has it.
        if (Calls().linkat(AT_FDCWD, from.c_str(), m_dirFd, m_targetName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            placed = true;
        else if (errno != EEXIST)
            return Fail(errno);
        // A file system link cannot replace the target, the rename below
        // can: the finished file gets a hidden name first. A save killed
        // between the two calls leaves that name with no lock on it, for
        // the next save in the folder to sweep.
        for (int attempt = 0; !placed && m_hiddenName.empty(); ++attempt) {
            const std::string name = RandomHiddenName();
            if (Calls().linkat(AT_FDCWD, from.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                m_hiddenName = name;
            else if (errno != EEXIST || attempt + 1 >= kNameAttempts)
                return Fail(errno);
        }
    }
    if (!placed && Calls().renameat(m_dirFd, m_hiddenName.c_str(), m_dirFd, m_targetName.c_str()) != 0)
        return Fail(errno);
    m_hiddenName.clear();
    // The rename itself reaches the disk. The new file is complete and in
    // place, the old one gone; but when the folder cannot be flushed the
    // rename may not survive a crash, and the save is not reported done.
    // (A folder we may not read cannot be opened to flush; nothing says it failed.)
    if (m_durable && m_dirReadable) {
        const int synced = Calls().fsync(m_dirFd);
        const int err = errno;
        if (synced != 0 && err != EINVAL) {
            SweepAfterSave(m_dirFd, ParentFolderToOpen(m_target), m_sweep);
            return Fail(err);
        }
    }
    SweepAfterSave(m_dirFd, ParentFolderToOpen(m_target), m_sweep);
    Release();
    return true;
}

int CReplaceFile::FileSystemError() const
{
    if (m_fd < 0)
        return 0;
    if (Calls().fsync(m_fd) != 0 && errno != EINVAL)
        return errno;
    struct statvfs fs {};
    if (::fstatvfs(m_fd, &fs) == 0 && fs.f_blocks > 0 && (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0)
        return ENOSPC;
    return 0;
}

void ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes)
{
    ReplaceFileContents(path, bytes, CReplaceFile::Options{});
}

void ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes, const CReplaceFile::Options& options)
{
    CReplaceFile file;
    if (!file.Open(path, options) || !file.Write(bytes) || !file.Commit())
        throw file.Error();
}

std::string HiddenTemporaryName(const std::string& folder) { return Join(folder, RandomHiddenName()); }

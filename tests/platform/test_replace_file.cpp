#include "platform/replace_file.h"

#include "platform/file.h"
#include "platform/replace_file_calls.h"
#include "support/child_part.h"
#include "support/small_file_system.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Faults for the writer's system calls: the nth call of one of them fails
// with an error number, or a write stops short after some bytes.
struct Fault {
    enum Call { none, tmpfile, write, fsync, folderFsync, close, fchmod, linkat, renameat } call = none;
    int err = 0;
    size_t writeAfter = 0; // write: bytes that still go through before the error
};

Fault g_fault;
size_t g_written = 0;

bool Hit(Fault::Call call)
{
    if (g_fault.call != call)
        return false;
    g_fault.call = Fault::none; // once
    errno = g_fault.err;
    return true;
}

int FaultyOpenAt(int dir, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && Hit(Fault::tmpfile))
        return -1;
    return SystemReplaceFileCalls().openat(dir, path, flags, mode);
}

ssize_t FaultyWrite(int fd, const void* data, size_t size)
{
    if (g_fault.call == Fault::write) {
        if (g_written >= g_fault.writeAfter) {
            Hit(Fault::write);
            return -1;
        }
        size = std::min(size, g_fault.writeAfter - g_written);
    }
    const ssize_t n = SystemReplaceFileCalls().write(fd, data, size);
    if (n > 0)
        g_written += static_cast<size_t>(n);
    return n;
}

int FaultyFsync(int fd)
{
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    return Hit(folder ? Fault::folderFsync : Fault::fsync) ? -1 : SystemReplaceFileCalls().fsync(fd);
}

int FaultyClose(int fd)
{
    if (g_fault.call == Fault::close) {
        // The descriptor is gone whatever close answers.
        SystemReplaceFileCalls().close(fd);
        Hit(Fault::close);
        return -1;
    }
    return SystemReplaceFileCalls().close(fd);
}

int FaultyFchmod(int fd, mode_t mode) { return Hit(Fault::fchmod) ? -1 : SystemReplaceFileCalls().fchmod(fd, mode); }

int FaultyLinkat(int a, const char* b, int c, const char* d, int e)
{
    return Hit(Fault::linkat) ? -1 : SystemReplaceFileCalls().linkat(a, b, c, d, e);
}

int FaultyRenameat(int a, const char* b, int c, const char* d)
{
    return Hit(Fault::renameat) ? -1 : SystemReplaceFileCalls().renameat(a, b, c, d);
}

const ReplaceFileCalls kFaultyCalls{FaultyOpenAt, FaultyWrite, FaultyFsync, FaultyClose,
                                    FaultyFchmod, FaultyLinkat, FaultyRenameat};

// The faulty table for the length of a scope.
class InjectFaults {
public:
    explicit InjectFaults(Fault fault = {})
    {
        g_fault = fault;
        g_written = 0;
        m_previous = SetReplaceFileCalls(&kFaultyCalls);
    }
    ~InjectFaults()
    {
        SetReplaceFileCalls(m_previous);
        g_fault = {};
    }
    InjectFaults(const InjectFaults&) = delete;
    InjectFaults& operator=(const InjectFaults&) = delete;

private:
    const ReplaceFileCalls* m_previous;
};

// Runs a child part (a process of its own, see child_part.h); its exit
// code, or -1 when it could not run.
int InChild(const std::string& part, const std::vector<std::string>& args,
            const qrtest::SmallFileSystem* fileSystem = nullptr)
{
    const pid_t child = qrtest::StartChildPart(part, args, fileSystem);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A save killed while it writes ("write") or as it renames the finished
// file over the target ("rename"), "anonymous" or with a hidden "named"
// temporary file: the path.
QR_CHILD_PART(HalfSave)
{
    if (args.size() != 3)
        return 2;
    ReplaceFileCalls calls = SystemReplaceFileCalls();
    if (args[1] == "named")
        calls.openat = [](int d, const char* p, int flags, mode_t mode) {
            return (flags & O_TMPFILE) == O_TMPFILE ? (errno = EOPNOTSUPP, -1) : ::openat(d, p, flags, mode);
        };
    // Killed: no destructor runs.
    calls.renameat = [](int, const char*, int, const char*) -> int { ::_exit(0); };
    SetReplaceFileCalls(&calls);
    CReplaceFile file;
    if (!file.Open(args[0]) || !file.Write(Bytes("a new picture")))
        ::_exit(1);
    if (args[2] == "write")
        ::_exit(0);
    ::_exit(file.Commit() ? 0 : 3);
}

// Saves refused for want of access, as another user than root: the folder
// holding readonly/photo.jpg and writable/locked.jpg.
QR_CHILD_PART(RefusedSaves)
{
    const uid_t nobody = 65534;
    if (args.size() != 1 || (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)))
        return 2;
    int code = 0;
    for (const char* path : {"readonly/photo.jpg", "writable/locked.jpg"}) {
        CReplaceFile file;
        if (file.Open(args[0] + "/" + path) || file.Error().m_cause != CFileException::accessDenied ||
            file.Error().m_lOsError != EACCES)
            code = 1;
    }
    // No leak check at exit: it cannot inspect a process that gave up root.
    ::_exit(code);
}

// Saves onto a small file system (256k) at the folder given, full, then
// made read-only.
QR_CHILD_PART(SavesOntoSmallDisk)
{
    if (args.size() != 1)
        return 2;
    const std::string photo = args[0] + "/photo.jpg";
    const std::vector<uint8_t> old(100 * 1024, 0x5A);
    qrtest::WriteBytes(photo, old);
    // Full: room for the old file but not for a second, larger one beside it.
    CReplaceFile file;
    if (file.Open(photo) && file.Write(std::vector<uint8_t>(300 * 1024, 1)) && file.Commit())
        return 1;
    if (file.Error().m_cause != CFileException::diskFull || qrtest::ReadBytes(photo) != old ||
        qrtest::FolderNames(args[0]).size() != 1)
        return 2;
    // Read-only.
    if (!qrtest::RemountReadOnly(args[0]))
        return qrtest::kNoMountNamespace;
    CReplaceFile again;
    if (again.Open(photo) || again.Error().m_lOsError != EROFS ||
        again.Error().m_cause != CFileException::accessDenied || qrtest::ReadBytes(photo) != old)
        return 3;
    return 0;
}

// What a failed save must leave: the old bytes and mode, and nothing else.
void ExpectUntouched(const fs::path& dir, const fs::path& file, const std::vector<uint8_t>& bytes, mode_t mode)
{
    EXPECT_EQ(qrtest::ReadBytes(file), bytes);
    EXPECT_EQ(ModeOf(file), mode);
    EXPECT_EQ(qrtest::FolderNames(dir), std::vector<std::string>{file.filename().string()});
}

} // namespace

TEST(ReplaceFile, InjectedFaultsLeaveTheOldFileAndSayWhy)
{
    std::vector<uint8_t> big(3 * 1024 * 1024);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Row {
        const char* what;
        Fault fault;
        int cause;
    };
    const Row rows[] = {
        {"disk full part way", {Fault::write, ENOSPC, 1024 * 1024 + 5}, CFileException::diskFull},
        {"quota part way", {Fault::write, EDQUOT, 100}, CFileException::diskFull},
        {"fsync fails", {Fault::fsync, EIO, 0}, CFileException::hardIO},
        {"close fails", {Fault::close, EIO, 0}, CFileException::hardIO},
        {"close fails on a network file system", {Fault::close, ENOSPC, 0}, CFileException::diskFull},
        {"mode cannot be kept", {Fault::fchmod, EPERM, 0}, CFileException::accessDenied},
        {"no room for the temporary file", {Fault::tmpfile, ENOSPC, 0}, CFileException::diskFull},
        {"link into the folder fails", {Fault::linkat, EIO, 0}, CFileException::hardIO},
        {"rename fails", {Fault::renameat, EROFS, 0}, CFileException::accessDenied},
    };
    for (const bool anonymous : {true, false}) {
        for (const Row& r : rows) {
            if (!anonymous && (r.fault.call == Fault::tmpfile || r.fault.call == Fault::linkat ||
                               r.fault.call == Fault::fchmod))
                continue;
            SCOPED_TRACE(std::string(r.what) + (anonymous ? "" : " (hidden name)"));
            qrtest::TempDir dir;
            const fs::path photo = dir / "photo.jpg";
            const std::vector<uint8_t> old = Bytes("the old picture");
            qrtest::WriteBytes(photo, old);
            fs::permissions(photo, fs::perms(0640));

            InjectFaults faults(r.fault);
            CReplaceFile file;
            bool ok = true;
            if (!anonymous) {
                // A file system without anonymous files: the hidden name is used.
                g_fault = {Fault::tmpfile, EOPNOTSUPP, 0};
                ok = file.Open(photo.string());
                g_fault = r.fault;
            } else {
                ok = file.Open(photo.string());
            }
            ok = ok && file.Write(big) && file.Commit();
            EXPECT_FALSE(ok);
            EXPECT_EQ(file.Error().m_cause, r.cause);
            EXPECT_EQ(file.Error().m_lOsError, r.fault.err);
            EXPECT_EQ(file.Error().m_strFileName, photo.string());
            EXPECT_FALSE(file.Error().SystemReason().empty());
            ExpectUntouched(dir.path(), photo, old, 0640);
        }
    }
}

// The folder cannot be flushed after the rename: the new file is in place,
// but the save is not reported done, so that the user saves again.
TEST(ReplaceFile, FolderThatCannotBeFlushedAfterTheRenameIsReported)
{
    qrtest::TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    qrtest::WriteBytes(photo, Bytes("the old picture"));
    InjectFaults faults({Fault::folderFsync, EIO, 0});
    CReplaceFile file;
    EXPECT_TRUE(file.Open(photo.string()) && file.Write(Bytes("the new picture")));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(g_fault.call, Fault::none) << "the folder was flushed";
    EXPECT_EQ(file.Error().m_cause, CFileException::hardIO);
    EXPECT_EQ(file.Error().m_strFileName, photo.string());
    EXPECT_EQ(qrtest::ReadBytes(photo), Bytes("the new picture"));
    EXPECT_EQ(qrtest::FolderNames(dir.path()), std::vector<std::string>{"photo.jpg"});
}

// A new file is linked in under its own name in one step, so that no kill
// leaves a finished file under a hidden name beside it; one that cannot be
// closed after that is taken away again.
TEST(ReplaceFile, ANewFileIsLinkedInUnderItsOwnNameInOneStep)
{
    for (const Fault fault : {Fault{Fault::renameat, EIO, 0}, Fault{Fault::close, EIO, 0}}) {
        const bool closes = fault.call == Fault::renameat;
        SCOPED_TRACE(closes ? "a rename would fail" : "the close fails");
        qrtest::TempDir dir;
        const fs::path photo = dir / "new.jpg";
        InjectFaults faults(fault);
        CReplaceFile file;
        ASSERT_TRUE(file.Open(photo.string()) && file.Write(Bytes("a new picture")));
        if (file.WritePath().rfind("/proc/self/fd/", 0) != 0)
            GTEST_SKIP() << "no unnamed temporary files on this file system";
        EXPECT_EQ(file.Commit(), closes);
        if (closes) {
            EXPECT_EQ(g_fault.call, Fault::renameat) << "renamed";
            EXPECT_EQ(qrtest::ReadBytes(photo), Bytes("a new picture"));
            EXPECT_EQ(qrtest::FolderNames(dir.path()), std::vector<std::string>{"new.jpg"});
        } else {
            EXPECT_EQ(file.Error().m_cause, CFileException::hardIO);
            EXPECT_EQ(qrtest::FolderNames(dir.path()), std::vector<std::string>{});
        }
    }
}

TEST(ReplaceFile, CacheFilesReplaceWholeWithoutBeingFlushed)
{
    qrtest::TempDir dir;
    const fs::path thumb = dir / "S_IDX00.bmp";
    qrtest::WriteBytes(thumb, Bytes("the old thumbnail"));
    InjectFaults faults({Fault::fsync, EIO, 0});
    CReplaceFile::Options cache;
    cache.durable = false;
    ReplaceFileContents(thumb.string(), Bytes("the new thumbnail"), cache);
    EXPECT_EQ(qrtest::ReadBytes(thumb), Bytes("the new thumbnail"));
    EXPECT_EQ(g_fault.call, Fault::fsync); // never asked
    EXPECT_EQ(qrtest::FolderNames(dir.path()), std::vector<std::string>{"S_IDX00.bmp"});
}

TEST(ReplaceFile, ReplacesKeepingModeAndLinks)
{
    qrtest::TempDir dir;
    fs::create_directory(dir / "photos");
    const std::vector<uint8_t> fresh = Bytes("new content\n");
    struct Row {
        const char* what;
        std::string asked;    // relative to dir
        std::string replaced; // the file that must hold the new bytes
        mode_t mode;          // of the replaced file afterwards
    };
    qrtest::WriteBytes(dir / "private.kvt", Bytes("old"));
    fs::permissions(dir / "private.kvt", fs::perms(0600));
    qrtest::WriteBytes(dir / "photos/shared.jpg", Bytes("old"));
    fs::permissions(dir / "photos/shared.jpg", fs::perms(0664));
    fs::create_symlink("photos/shared.jpg", dir / "relative-link.jpg");
    fs::create_symlink(dir / "relative-link.jpg", dir / "link-to-link.jpg");
    fs::create_symlink("photos/not-yet.jpg", dir / "dangling.jpg");
    const Row rows[] = {
        {"private file keeps 0600", "private.kvt", "private.kvt", 0600},
        {"relative link", "relative-link.jpg", "photos/shared.jpg", 0664},
        {"chain of links", "link-to-link.jpg", "photos/shared.jpg", 0664},
        {"dangling link makes its file", "dangling.jpg", "photos/not-yet.jpg", 0666 & ~0022},
    };
    // Root saving someone else's file gives it back to its owner.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "private.kvt").c_str(), 65534, 65534), 0);
    }
    const mode_t mask = ::umask(0022);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ReplaceFileContents((dir / r.asked).string(), fresh);
        EXPECT_EQ(qrtest::ReadBytes(dir / r.replaced), fresh);
        EXPECT_EQ(ModeOf(dir / r.replaced), r.mode);
    }
    EXPECT_EQ(::umask(mask), 0022u); // the process's umask was never touched
    if (root) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / "private.kvt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    for (const char* link : {"relative-link.jpg", "link-to-link.jpg", "dangling.jpg"})
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(qrtest::FolderNames(dir.path()), (std::vector<std::string>{"dangling.jpg", "link-to-link.jpg", "photos",
                                                           "private.kvt", "relative-link.jpg"}));
    EXPECT_EQ(qrtest::FolderNames(dir / "photos"), (std::vector<std::string>{"not-yet.jpg", "shared.jpg"}));

    // A new file under another umask; a link replaced itself when asked; a mode given.
    ::umask(0077);
    ReplaceFileContents((dir / "new.txt").string(), fresh);
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir / "new.txt"), 0600u);
    CReplaceFile file;
    ASSERT_TRUE(file.Open((dir / "relative-link.jpg").string(), {.mode = 0640, .followLink = false}));
    ASSERT_TRUE(file.Write(fresh) && file.Commit());
    EXPECT_FALSE(fs::is_symlink(dir / "relative-link.jpg"));
    EXPECT_EQ(ModeOf(dir / "relative-link.jpg"), 0640u);

    // A folder is never replaced.
    EXPECT_THROW(ReplaceFileContents((dir / "photos").string(), fresh), CFileException);
    EXPECT_TRUE(fs::is_directory(dir / "photos"));
}

TEST(ReplaceFile, StreamWritersGoThroughTheWritePath)
{
    for (const bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "anonymous" : "hidden name");
        qrtest::TempDir dir;
        const fs::path target = dir / "page.htm";
        qrtest::WriteBytes(target, Bytes("old page"));
        InjectFaults faults(anonymous ? Fault{} : Fault{Fault::tmpfile, EOPNOTSUPP, 0});
        CReplaceFile out;
        ASSERT_TRUE(out.Open(target.string()));
        if (!anonymous) {
            // The hidden name is no picture's or message's: dot first, no extension.
            const std::string name = fs::path(out.WritePath()).filename().string();
            EXPECT_EQ(name.front(), '.');
            EXPECT_EQ(name.find('.', 1), std::string::npos) << name;
        }
        {
            CFile file(out.WritePath(), CFile::modeWrite);
            file.Write("new ", 4);
            file.Write("page", 4);
            file.Close();
        }
        EXPECT_EQ(qrtest::ReadBytes(target), Bytes("old page")); // nothing shows before the commit
        ASSERT_TRUE(out.Commit());
        EXPECT_EQ(qrtest::ReadBytes(target), Bytes("new page"));
        EXPECT_EQ(qrtest::FolderNames(dir.path()), std::vector<std::string>{"page.htm"});
    }
}

TEST(ReplaceFile, KilledSaveLeavesNothingThatLooksLikeAPictureAndTheNextSaveRemovesIt)
{
    struct Row {
        const char* what;
        bool anonymous;
        bool existing;     // the target is there before the save
        bool atRename;     // killed as it renames, else while it writes
        bool leavesHidden; // a temporary file stays under our hidden name
    };
    const Row rows[] = {
        {"anonymous, killed while writing", true, true, false, false},
        {"hidden name, killed while writing", false, true, false, true},
        {"anonymous, killed at the rename over the old file", true, true, true, true},
        {"anonymous new file, killed where the rename would be", true, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        qrtest::TempDir dir;
        const fs::path photo = dir / "photo.jpg";
        if (r.existing)
            qrtest::WriteBytes(photo, Bytes("old"));
        const int code = InChild("HalfSave", {photo.string(), r.anonymous ? "anonymous" : "named", r.atRename ? "rename" : "write"});
        ASSERT_EQ(code, 0);
        if (r.existing)
            EXPECT_EQ(qrtest::ReadBytes(photo), Bytes("old"));
        else
            EXPECT_EQ(qrtest::ReadBytes(photo), Bytes("a new picture"));
        std::vector<std::string> left = qrtest::FolderNames(dir.path());
        left.erase(std::remove(left.begin(), left.end(), "photo.jpg"), left.end());
        ASSERT_EQ(left.size(), r.leavesHidden ? 1u : 0u);
        if (!r.leavesHidden)
            continue;
        EXPECT_EQ(left[0].front(), '.');
        EXPECT_EQ(left[0].find('.', 1), std::string::npos) << left[0];
        // Nothing holds it any more, however young it is.
        ReplaceFileContents(photo.string(), Bytes("new"));
        EXPECT_EQ(qrtest::FolderNames(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

namespace {

// Whether a name is in its folder, whatever it names (a link is not followed).
bool Exists(const fs::path& p) { return fs::exists(fs::symlink_status(p)); }

} // namespace

TEST(ReplaceFile, NextSaveInAFolderRemovesTheWritersLeftOversAndNothingElse)
{
    qrtest::TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    qrtest::WriteBytes(photo, Bytes("old"));
    qrtest::WriteBytes(dir / "notes.txt", Bytes("x"));
    enum Kind { file, link, folder };
    struct Row {
        const char* what;
        const char* name;
        Kind kind;
        bool removed;
    };
    const Row rows[] = {
        {"a killed save's temporary file", ".qr-save-aB3dE5gH7jK9", file, true},
        {"another one, empty", ".qr-save-000000000000", file, true},
        {"a name shorter than ours", ".qr-save-short", file, false},
        {"a character we never use", ".qr-save-abcdefghijk!", file, false},
        {"an extension after ours", ".qr-save-abcdefghijkl.jpg", file, false},
        {"no dot first", "qr-save-abcdefghijkl", file, false},
        {"a link under our name", ".qr-save-linklinklink", link, false},
        {"a link under our name to nothing", ".qr-save-nowherenowher", link, false},
        {"a folder under our name", ".qr-save-folderfolder", folder, false},
    };
    for (const Row& r : rows) {
        const fs::path p = dir / r.name;
        if (r.kind == file)
            qrtest::WriteBytes(p, Bytes(r.name));
        else if (r.kind == folder)
            fs::create_directory(p);
    }
    fs::create_symlink("notes.txt", dir / ".qr-save-linklinklink");
    fs::create_symlink("gone.txt", dir / ".qr-save-nowherenowher");
    qrtest::WriteBytes(dir / ".qr-save-folderfolder" / "inside.txt", Bytes("x"));

    // Held by saves still running: one as the writer makes it, one locked
    // as the writer locks its own.
    InjectFaults faults({Fault::tmpfile, EOPNOTSUPP, 0});
    CReplaceFile running;
    ASSERT_TRUE(running.Open((dir / "message.kvt").string()) && running.Write(Bytes("a message")));
    const fs::path runningTemp = running.WritePath();
    const fs::path heldName = dir / ".qr-save-heldheldheld";
    qrtest::WriteBytes(heldName, Bytes("held"));
    const int held = ::open(heldName.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // A file of another user's under our name, where we may make one.
    const fs::path foreign = dir / ".qr-save-foreignforei";
    const bool root = ::geteuid() == 0;
    if (root) {
        qrtest::WriteBytes(foreign, Bytes("theirs"));
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }

    ReplaceFileContents(photo.string(), Bytes("new"));
    EXPECT_EQ(qrtest::ReadBytes(photo), Bytes("new"));
    for (const Row& r : rows)
        EXPECT_EQ(Exists(dir / r.name), !r.removed) << r.what;
    EXPECT_EQ(qrtest::ReadBytes(dir / "notes.txt"), Bytes("x"));
    EXPECT_EQ(qrtest::ReadBytes(dir / ".qr-save-folderfolder" / "inside.txt"), Bytes("x"));
    EXPECT_EQ(qrtest::ReadBytes(heldName), Bytes("held"));
    EXPECT_EQ(Exists(foreign), root);
    // The running save still finishes.
    ASSERT_TRUE(Exists(runningTemp));
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(qrtest::ReadBytes(dir / "message.kvt"), Bytes("a message"));

    // The save that held the other one was killed: the next save takes it,
    // though the folder has not changed since.
    ::close(held);
    ReplaceFileContents(photo.string(), Bytes("newer"));
    EXPECT_FALSE(Exists(heldName));

    // A save killed elsewhere after this process's last save here. A
    // folder's clock may be coarse: the left-over is made once the folder
    // shows that it changed after that save.
    const fs::path later = dir / ".qr-save-laterlaterla";
    const auto changed = [&] {
        struct stat st {};
        ::stat(dir.path().c_str(), &st);
        return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const auto saved = changed();
    const auto bound = qrtest::StuckDeadline();
    do {
        fs::remove(later);
        qrtest::WriteBytes(later, Bytes("later"));
    } while (changed() == saved && std::chrono::steady_clock::now() < bound);
    ReplaceFileContents(photo.string(), Bytes("newest"));
    EXPECT_FALSE(Exists(later));
    for (const Row& r : rows)
        EXPECT_EQ(Exists(dir / r.name), !r.removed) << r.what;
}

TEST(ReplaceFile, RealRefusalsNameTheirCause)
{
    // Without write access to the folder or the file. Root may write anywhere,
    // so the save runs as another user.
    qrtest::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(dir / "readonly");
    fs::create_directory(dir / "writable");
    const std::vector<uint8_t> old = Bytes("old");
    qrtest::WriteBytes(dir / "readonly/photo.jpg", old);
    qrtest::WriteBytes(dir / "writable/locked.jpg", old);
    fs::permissions(dir / "readonly/photo.jpg", fs::perms(0644));
    fs::permissions(dir / "writable/locked.jpg", fs::perms(0444));
    const uid_t nobody = 65534;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "readonly/photo.jpg").c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown((dir / "writable").c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown((dir / "writable/locked.jpg").c_str(), nobody, nobody), 0);
    }
    fs::permissions(dir / "readonly", fs::perms(0555));
    const int code = InChild("RefusedSaves", {dir.path().string()});
    EXPECT_EQ(code, 0);
    ExpectUntouched(dir / "readonly", dir / "readonly/photo.jpg", old, 0644);
    ExpectUntouched(dir / "writable", dir / "writable/locked.jpg", old, 0444);
    fs::permissions(dir / "readonly", fs::perms(0755));
}

TEST(ReplaceFile, RealFullAndReadOnlyFileSystems)
{
    // A small file system of our own, in a mount namespace of a child, where
    // that is allowed (root); elsewhere the injected faults above stand in.
    qrtest::TempDir dir;
    const std::string mountPoint = dir.path().string();
    const qrtest::SmallFileSystem small{mountPoint, "size=256k"};
    const int code = InChild("SavesOntoSmallDisk", {mountPoint}, &small);
    if (code == qrtest::kNoMountNamespace)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0);
}

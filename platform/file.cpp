/*
 * Implements CFile over a POSIX descriptor, CMemFile over a growable byte vector, and a rename
 * that never replaces. Every CFile failure becomes a CFileException carrying an errno-derived
 * cause, the errno and the path; only Open reports through its return value instead. Reads open
 * through OpenRegularFileToRead and writes through open, and a writable file's close goes through
 * ReplaceFileCallsInUse so close-time errors surface. CMemFile keeps a position that may lie past
 * its data; a write there zero-fills the gap first.
 */
#include "platform/file.h"

#include "platform/exceptions.h"
#include "platform/replace_file_calls.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <stdio.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <utility>

// e.g. ENOSPC and EDQUOT both give diskFull; 0 gives none and any unlisted errno genericException.
int CFileException::OsErrorToCause(int err)
{
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case ENOSPC:
    case EDQUOT: return diskFull;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    default: return genericException;
    }
}

std::string CFileException::SystemReason() const
{
    // Nothing to add without an errno.
    if (m_lOsError == 0)
        return {};
    // The one opener's word for a pipe, a socket or a device under the name:
    // the system's own text for it ("No such device or address") says nothing.
    if (m_cause == invalidFile && m_lOsError == ENXIO)
        return "It is not a regular file: a pipe, a socket or a device stands under this name.";
    char buffer[256];
    // The text returned is used, not buffer: this form of strerror_r may return a string of its
    // own instead of filling buffer.
    return ::strerror_r(m_lOsError, buffer, sizeof buffer);
}

std::string WithSystemReason(std::string message, const CException& e)
{
    // Only file exceptions carry a system reason; any other kind leaves the message unchanged.
    const auto* file = dynamic_cast<const CFileException*>(&e);
    const std::string reason = file ? file->SystemReason() : std::string();
    if (!reason.empty()) {
        // e.g. "Could not save. " becomes "Could not save.\nNo space left on device".
        while (!message.empty() && message.back() == ' ')
            message.pop_back();
        message += "\n" + reason;
    }
    return message;
}

// Throws what Open filled in, so the exception carries cause, errno and path.
CFile::CFile(const std::string& path, unsigned flags)
{
    CFileException error;
    if (!Open(path, flags, &error))
        throw error;
}

// Closes directly, never through Close, so the destructor never throws; unlike Close it reports
// nothing.
CFile::~CFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error)
{
    // Reopening closes the previous descriptor first, which throws if that close fails.
    Close();
    // O_CLOEXEC keeps the descriptor out of child processes.
    int oflags = O_CLOEXEC;
    // modeRead is 0, so reading is the absence of both write bits; modeReadWrite wins when both
    // are set.
    if (flags & modeReadWrite)
        oflags |= O_RDWR;
    else if (flags & modeWrite)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    // A path read is one the program did not make: it goes through the one
    // opener, which takes only a regular file and never waits.
    const bool reading = (flags & (modeWrite | modeReadWrite)) == 0;
    // oflags serve only writing; a read ignores modeCreate and modeNoTruncate.
    const int fd = reading ? OpenRegularFileToRead(path.c_str()) : ::open(path.c_str(), oflags, 0666);
    if (fd < 0) {
        const int err = errno;
        // ENXIO from the regular-file opener becomes invalidFile, which SystemReason words on its
        // own.
        if (error)
            *error = err == ENXIO ? CFileException(CFileException::invalidFile, ENXIO, path)
                                  : CFileException(CFileException::OsErrorToCause(err), err, path);
        return false;
    }
    struct stat st {};
    // A writable open that reached a folder is closed and reported as accessDenied with EISDIR.
    if (!reading && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = CFileException(CFileException::accessDenied, EISDIR, path);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_bWritable = !reading;
    return true;
}

void CFile::Close()
{
    if (m_fd >= 0) {
        int fd = m_fd;
        // Cleared before closing so a throw leaves the object closed and a second Close does
        // nothing.
        m_fd = -1;
        // A file written to closes as the writer's files do: where the file
        // system reports a lost write only at the close (NFS, FUSE), it fails.
        if ((m_bWritable ? ReplaceFileCallsInUse().close(fd) : ::close(fd)) != 0)
            throw CFileException(CFileException::OsErrorToCause(errno), errno, m_path);
    }
}

// Loops over short reads and EINTR; returns fewer than count only at end of file and throws on any
// other error.
size_t CFile::Read(void* buffer, size_t count)
{
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException(CFileException::OsErrorToCause(errno), errno, m_path);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Loops until all count bytes are written, resuming after a short write or EINTR.
void CFile::Write(const void* buffer, size_t count)
{
    size_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException(CFileException::OsErrorToCause(errno), errno, m_path);
        }
        done += static_cast<size_t>(n);
    }
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from)
{
    // e.g. Seek(-4, end) on a 100-byte file returns 96.
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(m_fd, offset, whence);
    if (r < 0)
        throw CFileException(CFileException::badSeek, errno, m_path);
    return static_cast<uint64_t>(r);
}

uint64_t CFile::GetPosition() const
{
    off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0)
        throw CFileException(CFileException::badSeek, errno, m_path);
    return static_cast<uint64_t>(r);
}

uint64_t CFile::GetLength() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw CFileException(CFileException::OsErrorToCause(errno), errno, m_path);
    return static_cast<uint64_t>(st.st_size);
}

uint64_t CFile::GetRemaining() const
{
    // Clamped so a position past the end gives 0 rather than a wrapped value.
    const uint64_t length = GetLength(), position = GetPosition();
    return length > position ? length - position : 0;
}

std::vector<uint8_t> CFile::ReadUpTo(uint64_t count)
{
    // Sized to what remains, so asking for 1 MiB 10 bytes before the end allocates 10.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(count, GetRemaining())));
    bytes.resize(Read(bytes.data(), bytes.size()));
    return bytes;
}

void CFile::SetLength(uint64_t length)
{
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        throw CFileException(CFileException::OsErrorToCause(errno), errno, m_path);
}

void CFile::Flush()
{
    // EINVAL means the file cannot be synced (a pipe or special file) and is ignored; a closed
    // file does nothing.
    if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL)
        throw CFileException(CFileException::OsErrorToCause(errno), errno, m_path);
}

CMemFile::CMemFile(const void* data, size_t size)
    : m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
{
}

size_t CMemFile::Read(void* buffer, size_t count)
{
    // A position past the end reads nothing.
    if (m_pos >= m_data.size())
        return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, m_data.size() - m_pos));
    if (n)
        std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return n;
}

void CMemFile::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return;
    // e.g. m_pos 10 and count 5 give endPos 15; a sum that wraps is reported as a full disk.
    uint64_t endPos = m_pos + count;
    if (endPos < m_pos)
        throw CFileException(CFileException::diskFull);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    try {
        // Writing at or past the end: the resize zero-fills any gap up to m_pos, then the bytes
        // are appended.
        if (m_pos >= m_data.size()) {
            // Appending copies once, without zero-filling the new room first.
            m_data.resize(static_cast<size_t>(m_pos));
            m_data.insert(m_data.end(), bytes, bytes + count);
            m_pos = endPos;
            return;
        }
        // Writing inside the data: grows only if the write runs past the end, then copies over.
        if (endPos > m_data.size())
            m_data.resize(static_cast<size_t>(endPos));
    } catch (const std::bad_alloc&) {
        // Allocation failures become CMemoryException so callers see the program's own exception
        // kinds.
        throw CMemoryException();
    } catch (const std::length_error&) {
        throw CMemoryException();
    }
    std::memcpy(m_data.data() + m_pos, bytes, count);
    m_pos = endPos;
}

uint64_t CMemFile::Seek(int64_t offset, SeekPosition from)
{
    // Seeking past the end is allowed; only a negative target throws badSeek.
    int64_t base = from == begin ? 0 : from == current ? static_cast<int64_t>(m_pos) : static_cast<int64_t>(m_data.size());
    int64_t target = base + offset;
    if (target < 0)
        throw CFileException(CFileException::badSeek);
    m_pos = static_cast<uint64_t>(target);
    return m_pos;
}

void CMemFile::SetLength(uint64_t length)
{
    try {
        m_data.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
    // Shrinking below the position pulls it back to the new end.
    if (m_pos > length)
        m_pos = length;
}

// Hands the bytes over and leaves the file empty at position 0.
std::vector<uint8_t> CMemFile::Detach()
{
    m_pos = 0;
    return std::exchange(m_data, {});
}

void CMemFile::Attach(std::vector<uint8_t> bytes)
{
    m_data = std::move(bytes);
    m_pos = 0;
}

// EINVAL or ENOSYS from renameat2 means the kernel or file system lacks the flag, and the fallback
// runs; any other error is returned.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS)
        return err;
    // A file system without the flag: a hard link claims the new name or fails.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // The link is made: the old name goes, and if that fails the new link is removed so the
        // file stays under its old name only.
        if (::unlink(from.c_str()) == 0)
            return 0;
        const int unlinkErr = errno;
        ::unlink(to.c_str());
        return unlinkErr;
    }
    // EPERM is what link gives for a folder; any other errno is returned as it is.
    if (errno != EPERM)
        return errno;
    // A folder cannot be linked: a look at the name is all there is.
    struct stat st{};
    // Any entry under the name, a dangling link included, counts as taken.
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool RenameFileNoReplace(const std::string& from, const std::string& to, std::string& error)
{
    // error is left unchanged on success.
    const int err = RenameNoReplace(from, to);
    if (err != 0)
        error = std::strerror(err);
    return err == 0;
}

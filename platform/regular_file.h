// The one way a file is opened to be read, by the program and by its
// plug-ins (which link none of the program's libraries, hence a header).
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A descriptor open for reading on the regular file at path (closed on
// exec), or -1 with errno set: EISDIR for a folder, ENXIO for anything else
// that is not a regular file. The open itself never waits: a pipe or a device
// under a picture's name would keep it waiting for a writer for good.
// extraFlags adds open flags (O_NOFOLLOW); status, when given, takes the
// file's status (its length and times), so that the caller need not ask again.
inline int OpenRegularFileToRead(const char* path, int extraFlags = 0, struct stat* status = nullptr) noexcept
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (fd < 0)
        return -1;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = ENXIO;
    // O_NONBLOCK stays: Linux ignores it for a regular file, whose reads wait
    // for the disk all the same, and taking it back would cost every file of
    // a folder scan one more system call.
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    if (status)
        *status = st;
    return fd;
}

/*
 * Holds a buffer in an anonymous memfd and hands out pointers into it. Create maps the whole file
 * when it can; otherwise GetPointer maps one window of 256-page units at a time, replacing the
 * last. The descriptor's ownership moves through Detach (to the caller), Attach (from the caller)
 * and TakeOver (from another buffer), and Close releases it.
 */
#include "imaging/mapped_buffer.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Falls back to 4096 when sysconf reports no page size.
uint64_t PageSize()
{
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

} // namespace

CMappedBuffer::CMappedBuffer() : m_granularity(PageSize()) {}

CMappedBuffer::~CMappedBuffer()
{
    Close();
}

uint64_t CMappedBuffer::WindowUnit()
{
    return PageSize() * 256;
}

bool CMappedBuffer::Create(uint64_t size)
{
    Close();
    if (size == 0)
        return false;
    int fd = ::memfd_create("Raw", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // A new memfd reads as zeros and takes memory only where it is written.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = size;
    // If the whole mapping fails, the buffer works through windows; the first one is mapped at
    // once as a test, and a failure there closes everything.
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) {
        m_wholeView = static_cast<uint8_t*>(view);
        // The deleter captures size, so the unmap stays right even after TakeOver moves this owner
        // to another buffer.
        m_wholeViewOwner = std::shared_ptr<const void>(view, [size](const void* v) {
            ::munmap(const_cast<void*>(v), size);
        });
    } else if (!GetPointer(0, std::min<uint64_t>(size, 1024)))
        Close();
    return IsOpen();
}

uint8_t* CMappedBuffer::GetPointer(uint64_t offset, uint64_t length)
{
    if (m_fd < 0 || offset >= m_size)
        return nullptr;
    if (m_wholeView)
        return m_wholeView + offset;

    const uint64_t unit = m_granularity * 256;
    const uint64_t first = offset / unit;
    const uint64_t start = first * unit;
    // Example with 4096-byte pages (1 MiB unit): offset 1.5 MiB and length 1 MiB give first 1,
    // start 1 MiB and units 2, so a 2 MiB window covers both ends.
    const uint64_t units = (unit + offset % unit + length - 1) / unit;
    uint64_t size = units * unit;
    // Cut at the end of the mapping; an empty range maps the rest from its unit.
    if (size == 0 || unit * (units + first) > m_size)
        size = m_size - start;

    // A pointer from an earlier call stays valid only until a request maps a different window.
    if (m_windowView && static_cast<int64_t>(start) == m_windowOffset && size == m_windowSize)
        return m_windowView + offset % unit;

    if (m_windowView)
        ::munmap(m_windowView, m_windowSize);
    m_windowView = nullptr;
    m_windowOffset = -1;
    m_windowSize = 0;
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, static_cast<off_t>(start));
    if (view == MAP_FAILED)
        return nullptr;
    m_windowView = static_cast<uint8_t*>(view);
    m_windowOffset = static_cast<int64_t>(start);
    m_windowSize = size;
    return m_windowView + offset % unit;
}

void CMappedBuffer::Unmap()
{
    m_wholeViewOwner.reset();
    if (m_windowView)
        ::munmap(m_windowView, m_windowSize);
    m_wholeView = nullptr;
    m_windowView = nullptr;
    m_windowOffset = -1;
    m_windowSize = 0;
}

void CMappedBuffer::Close()
{
    Unmap();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    // Restored because TakeOver may have copied another buffer's granularity.
    m_granularity = PageSize();
}

// The caller now owns the descriptor and must close it.
int CMappedBuffer::Detach()
{
    Unmap();
    int fd = m_fd;
    m_fd = -1;
    m_size = 0;
    return fd;
}

void CMappedBuffer::TakeOver(CMappedBuffer& other)
{
    if (&other == this)
        return;
    Close();
    m_granularity = other.m_granularity;
    m_size = other.m_size;
    m_fd = other.m_fd;
    m_wholeView = other.m_wholeView;
    m_wholeViewOwner = std::move(other.m_wholeViewOwner);
    m_windowView = other.m_windowView;
    m_windowOffset = other.m_windowOffset;
    m_windowSize = other.m_windowSize;
    // other lets go of what is now this buffer's without unmapping or closing it.
    other.m_fd = -1;
    other.m_size = 0;
    other.m_wholeView = nullptr;
    other.m_windowView = nullptr;
    other.m_windowOffset = -1;
    other.m_windowSize = 0;
}

// Takes ownership of fd; pointers then come only from windows, since no whole view is made here.
void CMappedBuffer::Attach(int fd, uint64_t size)
{
    Close();
    m_fd = fd;
    m_size = fd >= 0 ? size : 0;
}

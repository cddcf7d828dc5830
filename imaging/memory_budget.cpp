/*
 * Keeps the picture budget in one process-wide atomic, set on first use from the machine's
 * physical memory and replaceable at any time.
 */
#include "imaging/memory_budget.h"

#include <atomic>

#include <unistd.h>

namespace {

uint64_t MachineMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    // Without an answer from sysconf, 4 GiB is assumed.
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : uint64_t(4) << 30;
}

std::atomic<uint64_t>& Budget()
{
    static std::atomic<uint64_t> budget{MachineMemoryBytes() / 2};
    return budget;
}

} // namespace

uint64_t PictureMemoryBudget() { return Budget().load(std::memory_order_relaxed); }

void SetPictureMemoryBudget(uint64_t bytes) { Budget().store(bytes, std::memory_order_relaxed); }

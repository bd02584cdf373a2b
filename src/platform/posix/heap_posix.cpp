#include "platform/heap.h"

#include "platform/sanitizers.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quorvix::platform {

#if defined(__GLIBC__) && defined(__linux__)
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::uintptr_t kHugePage = 2 * kMiB;
// glibc's largest mapping threshold: blocks below it come from the heap.
constexpr int kLargestHeapBlock = 32 * static_cast<int>(kMiB);
constexpr int kGrowthStep = 64 * static_cast<int>(kMiB);

} // namespace

bool PrepareHeapForLargeResults() noexcept {
    if constexpr (kSanitizerAllocator) {
        return false; // their allocators neither take these settings nor use the heap
    }
    // By default a block of 128 KiB or more gets a mapping of its own, which is returned when freed: a
    // string that doubles as it grows then touches every page anew at each step.
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 0 || mallopt(M_TOP_PAD, kGrowthStep) == 0 ||
        mallopt(M_TRIM_THRESHOLD, 2 * kGrowthStep) == 0) {
        return false;
    }
    // Grow the heap by one step now, and ask for huge pages on what it grew by: only pages touched later
    // take memory.
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* volatile block = std::malloc(kMiB); // volatile: the pair must not be optimised away
    std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t first = (before + kHugePage - 1) & ~(kHugePage - 1);
    if (before == static_cast<std::uintptr_t>(-1) || after <= first + kHugePage) {
        return false;
    }
    // The range is worked out from the program break's addresses, so it is made a pointer again here.
    void* start = reinterpret_cast<void*>(first); // NOLINT(performance-no-int-to-ptr)
    return madvise(start, (after - first) & ~(kHugePage - 1), MADV_HUGEPAGE) == 0;
}

#else

bool PrepareHeapForLargeResults() noexcept {
    return false;
}

#endif

} // namespace quorvix::platform

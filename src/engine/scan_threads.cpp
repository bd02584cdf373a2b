/*
 * Keeps one process-wide count of busy scan threads. Walks add themselves unconditionally through
 * ScanThreadHold, while TakeScanThreads grants extra threads only up to the free processors.
 */
#include "engine/scan_threads.h"

#include "platform/processors.h"

#include <algorithm>
#include <atomic>

namespace quorvix {
namespace {

// The threads the scans run on now: the walks' own and their ranges'.
std::atomic<unsigned> g_busy{0};

} // namespace

unsigned TakeScanThreads(unsigned wanted) {
    const unsigned processors = platform::UsableProcessors();
    unsigned busy = g_busy.load(std::memory_order_relaxed);
    for (;;) {
        const unsigned take = std::min(wanted, processors > busy ? processors - busy : 0U);
        if (take == 0) {
            return 0;
        }
        // A failed exchange reloads busy, so the grant is worked out afresh: with 8 processors, 6
        // busy and 4 wanted, it is 2.
        if (g_busy.compare_exchange_weak(busy, busy + take, std::memory_order_relaxed)) {
            return take;
        }
    }
}

void ReleaseScanThreads(unsigned count) {
    g_busy.fetch_sub(count, std::memory_order_relaxed);
}

ScanThreadHold::ScanThreadHold() {
    g_busy.fetch_add(1, std::memory_order_relaxed);
}

ScanThreadHold::~ScanThreadHold() {
    g_busy.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace quorvix

/*
 * Runs engine work on a detached thread while the owner watches it or walks away. Both sides hold
 * the same Shared block: its atomics carry the stop request in and the progress counts out, while
 * its mutex guards the end flag and the callback. The set is measured first, then the work runs
 * with options pointing at those atomics, and last the end is announced.
 */
#include "engine/background_scan.h"

#include "engine/part_set.h"
#include "shared/text_helpers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvix {

// What the scan's thread and its owner share; the thread holds it until it ends, whatever became of the owner.
struct BackgroundScan::Shared {
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> bytesRead{0};
    std::atomic<int> partNumber{0};
    std::atomic<int> parts{0};
    std::atomic<std::int64_t> setBytes{0};

    mutable std::mutex mutex;
    mutable std::condition_variable endedChange;
    bool ended = false;
    std::function<void()> onEnded; // cleared when abandoned

    void run(const std::string& path, const Work& work) {
        const BackupSetSize set = MeasureBackupSet(TrimSpaces(path));
        parts.store(set.parts, std::memory_order_relaxed);
        setBytes.store(set.bytes, std::memory_order_relaxed);
        ScanOptions options;
        options.bytesRead = &bytesRead;
        options.partNumber = &partNumber;
        options.stop = &stop;
        // An owner that leaves during the measuring spares the work altogether; the end is still
        // recorded below.
        if (!stop.load(std::memory_order_relaxed)) {
            work(options);
        }
        // Told under the lock, so that an owner abandoning the scan meanwhile is never told afterwards.
        const std::lock_guard lock(mutex);
        ended = true;
        if (onEnded) {
            // The mutex is held here, so the callback must not call hasEnded, waitUntilEnded or
            // abandon on this scan: they take the same lock.
            onEnded();
            onEnded = nullptr;
        }
        endedChange.notify_all();
    }
};

BackgroundScan::BackgroundScan(const std::string& path, Work work, std::function<void()> ended)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->onEnded = std::move(ended);
    try {
        std::thread([shared = m_shared, path, work = std::move(work)] { shared->run(path, work); }).detach();
    } catch (const std::system_error&) {
        m_shared->run(path, work);
    }
}

BackgroundScan::~BackgroundScan() {
    abandon();
}

void BackgroundScan::abandon() {
    if (!m_shared) {
        return; // moved from
    }
    m_shared->stop.store(true, std::memory_order_relaxed);
    // Outlives the locked block, so the callback's captures are destroyed after the mutex is
    // released.
    std::function<void()> forgotten;
    {
        const std::lock_guard lock(m_shared->mutex);
        forgotten.swap(m_shared->onEnded);
    }
}

bool BackgroundScan::hasEnded() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->ended;
}

BackgroundScan::Progress BackgroundScan::progress() const {
    Progress p;
    // The counters are read one by one, so together they may mix slightly different moments.
    p.part = m_shared->partNumber.load(std::memory_order_relaxed);
    p.parts = m_shared->parts.load(std::memory_order_relaxed);
    p.bytesRead = m_shared->bytesRead.load(std::memory_order_relaxed);
    p.setBytes = m_shared->setBytes.load(std::memory_order_relaxed);
    return p;
}

bool BackgroundScan::waitUntilEnded(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_shared->mutex);
    // The predicate covers an end that came before the wait, and spurious wake-ups.
    return m_shared->endedChange.wait_for(lock, limit, [this] { return m_shared->ended; });
}

} // namespace quorvix

#pragma once

// The progress line quorvix-cli keeps on a terminal while a long scan runs: bytes done of the total of every
// backup's set, the rate and the time left. It is drawn by a thread of its own a few times a second and taken
// off the terminal whenever results or diagnostics are written, and at the end.

#include "cli/cli_core.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvix::cli {

/// What a progress line says.
struct ProgressFigures {
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    double seconds = 0; ///< since the work began
    std::size_t backupsDone = 0;
    std::size_t backupsTotal = 0;
};

/// The line's text, without any terminal control: "3 of 12 backups, 1.2 of 4.0 GiB, 850 MiB/s, 0:04 left"
/// (the count of backups only when there are several; rate and time left once there is a rate to tell).
std::string ProgressText(const ProgressFigures& figures);

/// How long a scan runs before the line shows: half a second, or the milliseconds in \p setting (the
/// QUORVIX_PROGRESS_AFTER_MS environment variable) when it is a plain number.
std::chrono::milliseconds ProgressDelay(const char* setting);

/// Erases the line the cursor is on and puts the cursor at its start.
inline constexpr std::string_view kEraseLine = "\r\033[K";

/// Bytes scanned across a batch. Each backup's scans add to a counter of its own while they run; once the
/// backup is done it counts in full, however early its scans stopped (the version search ends where it finds
/// the version), so that the figures reach the total.
class ScanTally {
public:
    /// A counter for one backup's scans to add to.
    std::atomic<std::int64_t>* start();
    /// The backup whose scans added to \p counter is done; its set holds \p setBytes.
    void finish(std::atomic<std::int64_t>* counter, std::int64_t setBytes);
    [[nodiscard]] std::int64_t done() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::atomic<std::int64_t>> m_counters; // one per backup being scanned at once; never moved
    std::vector<std::atomic<std::int64_t>*> m_free;
    std::int64_t m_finished = 0;
};

/// The progress of a batch: the tally and, when a terminal is given, the line on it.
class ScanProgress {
public:
    /// Draws nothing when \p terminal is empty; otherwise the line shows once the work has gone on for
    /// \p delay, through \p terminal (which writes to the terminal at once).
    ScanProgress(TextSink terminal, const std::vector<std::string>& paths, std::chrono::milliseconds delay);
    ~ScanProgress();
    ScanProgress(const ScanProgress&) = delete;
    ScanProgress& operator=(const ScanProgress&) = delete;

    /// Runs \p scan(counter) for backup \p index: the counter its scans add to, nullptr when nothing is shown.
    template <typename Scan> auto scanning(std::size_t index, Scan&& scan) {
        if (!m_shown) {
            return scan(nullptr);
        }
        std::atomic<std::int64_t>* counter = m_tally.start();
        auto result = scan(counter);
        m_tally.finish(counter, m_setBytes[index]);
        // Counted as it finishes: results are written in the order given, and with several jobs the ones after
        // a long first backup finish long before it.
        m_backupsDone.fetch_add(1, std::memory_order_relaxed);
        return result;
    }
    /// Runs \p write with the line off the terminal, so that nothing written lands inside it. The line comes back
    /// at the next tick.
    void written(const std::function<void()>& write);
    /// Takes the line off for good. Called by the destructor too.
    void finish();

private:
    void tick();
    void draw(); // with m_mutex held

    bool m_shown;
    TextSink m_terminal;
    std::vector<std::int64_t> m_setBytes;
    std::int64_t m_totalBytes = 0;
    std::chrono::milliseconds m_delay;
    std::chrono::steady_clock::time_point m_start;
    ScanTally m_tally;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stoppedAt;
    bool m_drawn = false;
    std::atomic<std::size_t> m_backupsDone{0};
    std::thread m_ticker;
};

} // namespace quorvix::cli

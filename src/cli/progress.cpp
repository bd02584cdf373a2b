#include "cli/progress.h"

#include "engine/part_set.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvix::cli {
namespace {

constexpr std::chrono::milliseconds kDefaultDelay{500};
constexpr std::chrono::milliseconds kTick{200};
constexpr double kKiB = 1024.0;
constexpr double kMiB = kKiB * 1024.0;
constexpr double kGiB = kMiB * 1024.0;

std::string Formatted(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "0:04", "12:30", "1:05:00".
std::string ClockText(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

} // namespace

std::string ProgressText(const ProgressFigures& f) {
    std::string text;
    if (f.backupsTotal > 1) {
        text = std::to_string(f.backupsDone) + " of " + std::to_string(f.backupsTotal) + " backups, ";
    }
    const auto total = static_cast<double>(std::max<std::int64_t>(f.bytesTotal, 0));
    const double done = std::clamp(static_cast<double>(f.bytesDone), 0.0, total);
    // Both figures in the unit that suits the total.
    const double unit = total >= kGiB ? kGiB : total >= kMiB ? kMiB : kKiB;
    const char* unitName = total >= kGiB ? "GiB" : total >= kMiB ? "MiB" : "KiB";
    text += Formatted("%.1f", done / unit) + " of " + Formatted("%.1f", total / unit) + " " + unitName;
    // Too early for a rate until the scans have read something for a tenth of a second.
    if (done > 0 && f.seconds >= 0.1) {
        const double rate = done / f.seconds;
        text += ", " + Formatted(rate >= 10 * kMiB ? "%.0f" : "%.1f", rate / kMiB) + " MiB/s";
        text += ", " + ClockText((total - done) / rate) + " left";
    }
    return text;
}

std::chrono::milliseconds ProgressDelay(const char* setting) {
    if (setting == nullptr || *setting == '\0') {
        return kDefaultDelay;
    }
    long long ms = 0;
    for (const char* c = setting; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || ms > 86'400'000) {
            return kDefaultDelay;
        }
        ms = ms * 10 + (*c - '0');
    }
    return std::chrono::milliseconds(ms);
}

std::atomic<std::int64_t>* ScanTally::start() {
    const std::lock_guard lock(m_mutex);
    if (m_free.empty()) {
        return &m_counters.emplace_back(0);
    }
    std::atomic<std::int64_t>* counter = m_free.back();
    m_free.pop_back();
    return counter;
}

void ScanTally::finish(std::atomic<std::int64_t>* counter, std::int64_t setBytes) {
    const std::lock_guard lock(m_mutex);
    // Under the lock with the sum in done(): the backup's bytes move from its counter to the finished ones at
    // once, never counted twice or not at all.
    m_finished += setBytes;
    counter->store(0, std::memory_order_relaxed);
    m_free.push_back(counter);
}

std::int64_t ScanTally::done() const {
    const std::lock_guard lock(m_mutex);
    std::int64_t sum = m_finished;
    for (const std::atomic<std::int64_t>& counter : m_counters) {
        sum += counter.load(std::memory_order_relaxed);
    }
    return sum;
}

ScanProgress::ScanProgress(TextSink terminal, const std::vector<std::string>& paths, std::chrono::milliseconds delay)
    : m_shown(static_cast<bool>(terminal)), m_terminal(std::move(terminal)), m_delay(delay),
      m_start(std::chrono::steady_clock::now()) {
    if (!m_shown) {
        return;
    }
    // The sizes only: a few file-system queries for each backup.
    m_setBytes.reserve(paths.size());
    for (const std::string& path : paths) {
        m_setBytes.push_back(BackupSetBytes(TrimSpaces(path)));
        m_totalBytes += m_setBytes.back();
    }
    m_ticker = std::thread([this] { tick(); });
}

ScanProgress::~ScanProgress() {
    finish();
}

void ScanProgress::written(const std::function<void()>& write) {
    if (!m_shown) {
        write();
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (m_drawn) {
        m_terminal(kEraseLine);
        m_drawn = false;
    }
    write();
}

void ScanProgress::finish() {
    if (!m_ticker.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stoppedAt = std::chrono::steady_clock::now();
    }
    m_wake.notify_all();
    m_ticker.join();
    if (m_drawn) {
        m_terminal(kEraseLine);
        m_drawn = false;
    }
}

void ScanProgress::tick() {
    std::unique_lock lock(m_mutex);
    const auto showFrom = m_start + m_delay;
    m_wake.wait_until(lock, showFrom, [this] { return m_stopping; });
    // Work that ended within the delay shows nothing; work that went on past it shows its line at least once.
    if (m_stopping && m_stoppedAt < showFrom) {
        return;
    }
    for (;;) {
        draw();
        if (m_wake.wait_for(lock, kTick, [this] { return m_stopping; })) {
            return;
        }
    }
}

void ScanProgress::draw() {
    ProgressFigures figures;
    figures.bytesDone = m_tally.done();
    figures.bytesTotal = m_totalBytes;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    figures.backupsDone = m_backupsDone.load(std::memory_order_relaxed);
    figures.backupsTotal = m_setBytes.size();
    // Written over the previous line, then the rest of that line erased: no flicker.
    // Appended in turn: "\r" + a temporary string inserts at its front, which GCC 12 at -O3 takes for an overlapping
    // copy (-Wrestrict).
    std::string line = "\r";
    line += ProgressText(figures);
    line += "\033[K";
    m_terminal(line);
    m_drawn = true;
}

} // namespace quorvix::cli

#pragma once

// A scan of the engine on a thread of its own, for a caller that must not wait for the disk: it watches how far
// the scan has come, hears when it has ended, and may leave it behind at any moment.

#include "engine/scan_options.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvix {

class BackgroundScan {
public:
    /// How far a scan has come.
    struct Progress {
        int part = 0;               ///< the part being read, 1 for the chosen file; 0 before the first
        int parts = 0;              ///< the parts of the set, as measured when the scan began
        std::int64_t bytesRead = 0; ///< bytes scanned so far
        std::int64_t setBytes = 0;  ///< the set's bytes, as measured when the scan began
    };
    /// The engine calls to make, with the options that report their progress and stop them. Whatever the work
    /// leaves behind must be owned by it (shared with the caller), since the caller may leave the scan behind.
    using Work = std::function<void(const ScanOptions& options)>;

    /// Starts \p work on a new thread, after measuring the backup set at \p path (surrounding spaces ignored).
    /// \p ended is called on that thread once the work has returned, unless the scan was abandoned first; it must
    /// be quick (posting a message, say). Without a thread to be had, the work runs here and now.
    BackgroundScan(const std::string& path, Work work, std::function<void()> ended);
    /// Abandons the scan; its thread ends by itself.
    ~BackgroundScan();
    BackgroundScan(const BackgroundScan&) = delete;
    BackgroundScan& operator=(const BackgroundScan&) = delete;
    BackgroundScan(BackgroundScan&&) noexcept = default;
    BackgroundScan& operator=(BackgroundScan&&) noexcept = default;

    /// Stops the scan before its next read and forgets it: once this has returned, \p ended is never called.
    void abandon();
    /// Whether the work has returned (and \p ended been called, unless abandoned).
    [[nodiscard]] bool hasEnded() const;
    [[nodiscard]] Progress progress() const;
    /// Waits at most \p limit for the work to return; whether it has.
    [[nodiscard]] bool waitUntilEnded(std::chrono::milliseconds limit) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace quorvix

#pragma once

// The processors the scans of this process share: each walk over a backup holds one while it runs, and the
// ranges of a large part as many more as are free, so that several scans at once (a batch, the overview) and the
// ranges of one scan never ask for more threads together than the process has processors.

namespace quorvix {

/// Up to \p wanted threads beyond the walks that run: as many as are free now, perhaps none. Give them back
/// with ReleaseScanThreads.
unsigned TakeScanThreads(unsigned wanted);
void ReleaseScanThreads(unsigned count);

/// Held by a walk while it runs: its own thread counts against the processors.
class ScanThreadHold {
public:
    ScanThreadHold();
    ~ScanThreadHold();
    ScanThreadHold(const ScanThreadHold&) = delete;
    ScanThreadHold& operator=(const ScanThreadHold&) = delete;
    ScanThreadHold(ScanThreadHold&&) = delete;
    ScanThreadHold& operator=(ScanThreadHold&&) = delete;
};

} // namespace quorvix

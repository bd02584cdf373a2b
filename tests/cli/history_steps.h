#pragma once

// What the history's tests share: records made to order, what a history's folder holds, a VFS over SQLite's own
// that counts the steps of a write and fails one of them or stops at it, and a history with a run to record over it
// step by step.

#include "backup_builder.h"
#include "cli/history.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvix::cli::history_test {

inline constexpr std::int64_t kDayNs = std::int64_t{86400} * 1000000000;
inline constexpr std::int64_t kJan1 = std::int64_t{1798761600} * 1000000000; // 2027-01-01 00:00 UTC

/// A sound backup of \p client (key and name alike) at \p path.
HistoryRecord Backup(std::string client, std::string path, std::optional<std::int64_t> modifiedNs,
                     std::int64_t storedFiles = 40);
/// \p count backups of \p client, dated a second apart from \p firstNs, the i-th with i stored files.
std::vector<HistoryRecord> Many(const std::string& client, int count, std::int64_t firstNs = kJan1);
/// The history at \p path, opened through the VFS \p vfs ("" for SQLite's own); a test failure when it is refused.
std::unique_ptr<History> OpenOrFail(const std::string& path, const std::string& vfs = {});
/// A history at \p path of \p runs runs of 500 backups each.
void WriteHistory(const std::string& path, int runs = 4);
/// The names in \p folder, sorted.
std::vector<std::string> Entries(const std::string& folder);

/// The name of the VFS that counts steps: a journal opened, a write, a sync, a truncation, a file deleted.
inline constexpr const char* kStepsVfs = "history-steps";
void RegisterStepsVfs();
/// From now on the steps are counted from 1: step \p failAt fails (SQLITE_IOERR, or SQLITE_CANTOPEN for the
/// journal), and at step \p stopAt \p stop is called before the step is made.
void ArmSteps(int failAt, int stopAt = 0, void (*stop)() = nullptr);
/// Stops counting; how many steps were counted.
int DisarmSteps();

/// A history of two runs, and a third run to record over it.
struct Sweep {
    test::TempDir dir;
    std::string path = dir.file("history.db");
    std::vector<HistoryRecord> third = Many("third", 3000, kJan1 + 2 * kDayNs);
    std::string bytes;
    std::vector<HistoryRecord> lastRun;

    Sweep();
    /// The file as it was before the third run.
    void restore() const;
    /// The history opens as it was before the third run, and then nothing is beside it.
    void expectAsBefore() const;
    /// How many steps recording the third run takes; the file is restored afterwards.
    [[nodiscard]] int steps() const;
    /// Records the third run, as the sweeps do.
    bool recordThird(History& history, std::string* why) const;
};

} // namespace quorvix::cli::history_test

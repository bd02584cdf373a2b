#pragma once
// PLACEHOLDER until the history branch is merged.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
namespace quorvix::cli {
struct HistoryRecord {
    std::string clientKey;
    std::string clientName;
    std::string path;
    std::optional<std::int64_t> modifiedNs;
    std::int64_t sizeBytes = 0;
    std::int64_t parts = 0;
    std::int64_t storedFiles = 0;
    std::int64_t damagedRegions = 0;
    std::int64_t damagedBytes = 0;
    std::optional<std::string> version;
    std::string standing;
    bool stale = false;
    bool shrunk = false;
};
class History {
public:
    static std::unique_ptr<History> Open(const std::string& path, std::string* why);
    ~History();
    std::optional<std::int64_t> lastRunNs() const;
    std::vector<HistoryRecord> lastRun() const;
    std::optional<HistoryRecord> previousBackup(const std::string& clientKey, std::int64_t beforeNs) const;
    bool recordRun(std::int64_t madeNs, const std::vector<HistoryRecord>& records, std::string* why);
};
} // namespace quorvix::cli

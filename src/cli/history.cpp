// PLACEHOLDER until the history branch is merged.
#include "history.h"
namespace quorvix::cli {
std::unique_ptr<History> History::Open(const std::string&, std::string* why) {
    *why = "placeholder";
    return nullptr;
}
History::~History() = default;
std::optional<std::int64_t> History::lastRunNs() const {
    return std::nullopt;
}
std::vector<HistoryRecord> History::lastRun() const {
    return {};
}
std::optional<HistoryRecord> History::previousBackup(const std::string&, std::int64_t) const {
    return std::nullopt;
}
bool History::recordRun(std::int64_t, const std::vector<HistoryRecord>&, std::string*) {
    return false;
}
} // namespace quorvix::cli

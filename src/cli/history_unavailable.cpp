// The history of a build without SQLite: it keeps none, and opening one says so.

#include "history.h"

#include <utility>

namespace quorvix::cli {

History::History(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}

// Open never makes a History in this build, so m_db has nothing to close here.
History::~History() = default;

// Passes an empty vfs on to the overload below, which ignores it and sets the message.
std::unique_ptr<History> History::Open(const std::string& path, std::string* why) {
    return Open(path, why, std::string());
}

// Looks at neither path nor vfs. The null result alone marks the failure, and why is filled only
// when given.
std::unique_ptr<History> History::Open(const std::string& /*path*/, std::string* why, const std::string& /*vfs*/) {
    if (why != nullptr) {
        *why = "this build keeps no history (SQLite is not available)";
    }
    return nullptr;
}

// Empty, not zero, so that it cannot be taken for a time.
std::optional<std::int64_t> History::lastRunNs() const {
    return std::nullopt;
}

std::vector<HistoryRecord> History::lastRun() const {
    return {};
}

std::optional<HistoryRecord> History::previousBackup(const std::string& /*clientKey*/,
                                                     std::int64_t /*beforeNs*/) const {
    return std::nullopt;
}

std::int64_t History::runCount() const {
    return 0;
}

// Returns false without calling beforeCommit, so work tied to the commit is not done.
bool History::recordRun(std::int64_t /*madeNs*/, const std::vector<HistoryRecord>& /*records*/, std::string* why,
                        const std::function<bool(std::string*)>& /*beforeCommit*/) {
    if (why != nullptr) {
        *why = "this build keeps no history (SQLite is not available)";
    }
    return false;
}

} // namespace quorvix::cli

#pragma once

// What each run of the folder check found, kept between runs in one SQLite file, so that a run can tell what
// changed since the last one and how a client's backup compares with the one before it.
//
// The file is this program's own: its header carries an application id of ours and the format's number, and a file
// without them (another program's database, any other file, a damaged or cut-short history, one written by a newer
// version) is refused with a message that says which, never replaced by a new history. A new history is created
// readable and writable by its owner alone. It keeps a rollback journal, which exists only while a run is being
// recorded: a run killed then leaves the journal, which the next opening plays back, so the history is as it was
// before that run; a closed history has nothing beside it. Every run is kept; a run's records are found through an
// index on the run and a client's through one on the client and the backup's date, so lookups stay quick however
// many runs it holds.
//
// An existing empty (0-byte) file is taken as a new history: it is what creating a history leaves for the moment
// between making the file and setting it up, which a second run started at that moment must be able to join, and
// it holds nothing of any program to lose.
//
// One History is used by one thread at a time. Several processes may use one file at once: a run waits (up to 30
// seconds) while another records.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quorvix::cli {

/// What one run found of one backup, as the history keeps it.
struct HistoryRecord {
    std::string clientKey;                  ///< the client as compared (company trimmed, case folded); "" when none
    std::string clientName;                 ///< the company as shown, UTF-8
    std::string path;                       ///< the backup's path as found
    std::optional<std::int64_t> modifiedNs; ///< the file's date, ns since 1970 UTC
    std::int64_t sizeBytes = 0;             ///< bytes of the parts read
    std::int64_t parts = 0;
    std::int64_t storedFiles = 0;
    std::int64_t damagedRegions = 0;
    std::int64_t damagedBytes = 0;
    std::optional<std::string> version; ///< Sage data version, when found
    std::string standing;               ///< one word: sound, damaged, incomplete, not-a-backup, payroll
    bool stale = false;
    bool shrunk = false;

    bool operator==(const HistoryRecord&) const = default;
};

class History {
public:
    /// The format written into a new history's header (user_version); a history of a higher one is refused.
    static constexpr std::int64_t kFormat = 1;
    /// The application id of a history's header: "QVXH".
    static constexpr std::int32_t kApplicationId = 0x51565848;

    /// Opens the history at \p path, creating it (mode 0600, whatever the umask) when missing. nullptr with \p why
    /// set, naming the file and the cause, when it cannot be used: not a history of this program, damaged, written
    /// by a newer version, not a file, or it cannot be opened, created or written (the system's text).
    static std::unique_ptr<History> Open(const std::string& path, std::string* why);
    /// Open, through the SQLite VFS named \p vfs ("" for the default one).
    static std::unique_ptr<History> Open(const std::string& path, std::string* why, const std::string& vfs);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    /// When the last run recorded was made (ns since 1970 UTC); none for a new history. The last run recorded is
    /// the one recorded last, whatever the clock said when it was made.
    std::optional<std::int64_t> lastRunNs() const;
    /// The records of the last run recorded, in the order they were given; empty for a new history.
    std::vector<HistoryRecord> lastRun() const;
    /// The newest record (from any run; the newest run's copy when several runs saw it) of \p clientKey whose
    /// backup is dated strictly before \p beforeNs: "this client's previous backup". Records without a date are
    /// never found.
    std::optional<HistoryRecord> previousBackup(const std::string& clientKey, std::int64_t beforeNs) const;
    /// How many runs the history holds.
    std::int64_t runCount() const;
    /// Records a run made at \p madeNs: all records in one transaction, all or nothing; false with \p why on failure
    /// (the history then is as it was). \p beforeCommit, when given, runs once the records are in, before they are
    /// committed: when it fails (false, its reason in the string it is given) nothing is recorded. What the run wrote
    /// is put in place there, so that a run the history records is one whose page was written.
    bool recordRun(std::int64_t madeNs, const std::vector<HistoryRecord>& records, std::string* why,
                   const std::function<bool(std::string*)>& beforeCommit = {});
    /// The same, the records taken one at a time from \p next (which fills in the next one, false when none is
    /// left), so that a run of many backups needs no second copy of them.
    bool recordRunFrom(std::int64_t madeNs, const std::function<bool(HistoryRecord&)>& next, std::string* why,
                       const std::function<bool(std::string*)>& beforeCommit = {});

    /// Why the last read above failed (it then gave nothing); empty when it did not.
    [[nodiscard]] const std::string& readError() const { return m_readError; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    History(sqlite3* db, std::string path);

    sqlite3* m_db;
    std::string m_path;
    mutable std::string m_readError;
};

} // namespace quorvix::cli

#pragma once

// The overview of many backups, as a nightly check reads it: one row per client (a company, its name trimmed and
// letter case ignored) with its newest backup's standing, the client's older backups beneath it, and what changed
// since the last check when a history is kept. A client needs attention when its newest backup is not sound, is
// older than the days allowed (stale), or is much smaller than the backup before it (shrunk). The rows, the clients,
// the checks, the verdict, the summary and the table are plain functions; RunOverview reads the backups on a pool of
// threads and writes each backup's section as its result comes.

#include "cli/cli_core.h"
#include "cli/history.h"
#include "cli/report.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvix::cli {

/// How a backup fares, worst first.
enum class Standing {
    Damaged,           ///< the listing found damaged regions in the parts it read
    Incomplete,        ///< a part of the set is missing, unreadable or not of the set, and no damage was found
    NotAccountsBackup, ///< not read as an accounts backup: another kind of file, a payroll backup, unreadable
    Sound,             ///< a whole set, listed to its end, without damage
};

/// The exit statuses of report, for one backup or many.
namespace exit_status {
inline constexpr int kAllWell = 0;
inline constexpr int kAttention = 1; ///< at least one client needs attention
inline constexpr int kUsage = 2;
inline constexpr int kIncomplete = 3; ///< something could not be read or written: the check is not complete
} // namespace exit_status

/// What the overview keeps of a backup once its section is written: its row of the table.
struct OverviewRow {
    std::size_t index = 0; ///< 0-based, in the order the backups were found; its section is named after it
    std::string path;      ///< as found
    std::string shownPath; ///< relative to the folder it was found in, when it was found in one
    /// The file's date, in nanoseconds since 1970-01-01 UTC; none when it could not be read.
    std::optional<std::int64_t> modifiedNs;
    Standing standing = Standing::Sound;
    bool payroll = false;
    /// Whether the company and description were read from an accounts backup's header.
    bool companyRead = false;
    std::string company; ///< as stored (Windows-1252)
    std::string description;
    std::string clientKey;  ///< ClientKeyOf(company) when the company was read; empty otherwise
    std::string reasonText; ///< why it is not sound, as bytes of the backup's own texts; empty when it is
    std::string reasonHtml; ///< the same as HTML
    std::size_t partsRead = 0;
    std::string partsHtml; ///< when the set was not read to its end: what was read, what is missing, what was not read
    std::string partsText; ///< the same as plain text
    std::optional<std::string> dataVersion;
    std::int64_t sizeBytes = 0; ///< of the parts read
    std::int64_t storedFiles = 0;
    std::int64_t damagedFiles = 0; ///< marked damaged: the least that were
    std::int64_t damagedRegions = 0;
    std::int64_t damagedBytes = 0;

    // Set by the checks of its client.
    bool newest = true;            ///< the newest backup of its client (a file without a client stands alone)
    std::optional<double> ageDays; ///< at the check, when the date is known
    bool stale = false;            ///< its client's newest backup is older than the days allowed
    std::string shrunk;            ///< why it is flagged as cut short or shrunk; empty when it is not
    std::string change;            ///< what changed since the last check; empty when nothing did or none is known
};

/// How \p data fares.
Standing StandingOf(const ReportData& data);

/// The client a company name stands for: trimmed, letter case ignored (Windows-1252, as stored).
std::string ClientKeyOf(const std::string& company);

/// The row of \p data, the backup found at \p index, whose file is dated \p modifiedNs.
OverviewRow RowOf(const ReportData& data, std::size_t index, std::optional<std::int64_t> modifiedNs);

/// \p path as the page shows it: relative to the first of \p folders it lies in, else as it is.
std::string ShownPathOf(const std::string& path, const std::vector<std::string>& folders);

/// One client and its backups.
struct Client {
    std::string key;               ///< ClientKeyOf; empty for a file that is no accounts backup, which stands alone
    std::string name;              ///< as shown (UTF-8), from its newest backup
    std::vector<std::size_t> rows; ///< into the rows, newest first (by file date; undated last, in the order found)
};

/// The clients of \p rows, in the order their first backup was found; marks each client's newest row.
std::vector<Client> GroupByClient(std::vector<OverviewRow>& rows);

/// A client's previous backup as the history knows it, older than the date given.
using PreviousLookup = std::function<std::optional<HistoryRecord>(const std::string& clientKey, std::int64_t beforeNs)>;

struct CheckOptions {
    std::chrono::system_clock::time_point now;
    std::optional<int> staleAfterDays;
    int shrinkBelowPercent = 80;
    PreviousLookup previous; ///< none without a history
};

/// What the checks of the clients found.
struct ClientChecks {
    std::size_t stale = 0;
    std::size_t shrunk = 0; ///< shrunk, or without a version record
};

/// Sets each row's age, and flags each client whose newest backup is more than staleAfterDays days old (every row of
/// it) and each client's newest backup that is below shrinkBelowPercent of the previous one (in the folders checked,
/// or in the history when it is newer there) in size or stored files, or that is a sound accounts backup without a
/// version record. Linear in the rows.
ClientChecks CheckClients(std::vector<OverviewRow>& rows, const std::vector<Client>& clients,
                          const CheckOptions& options);

/// Whether \p client needs attention: its newest backup not sound, stale or shrunk.
bool NeedsAttention(const Client& client, const std::vector<OverviewRow>& rows);

/// Worst first: clients needing attention by their newest backup's standing, then stale, then shrunk, then in the
/// order found; the rows of each client newest first.
void SortClients(std::vector<Client>& clients, const std::vector<OverviewRow>& rows);

/// The history's record of \p row, client named \p clientName.
HistoryRecord RecordOf(const OverviewRow& row, const std::string& clientName);

/// The word for a row's standing in the table and the history: sound, damaged, incomplete, not-a-backup, payroll.
std::string StandingName(const OverviewRow& row);

/// What changed since the last check, one line each, worst first: newly damaged, newly incomplete, newly stale,
/// shrunk, a client or backup gone, a version changed, mended, new. Sets each row's change.
struct Changes {
    std::vector<std::string> lines;
    std::size_t clientsGone = 0;
    std::size_t notable = 0; ///< the lines worth a mail on a good night: all but backups gone beside newer ones
    bool known = false;      ///< there was a last check to compare with
};
Changes CompareWithLastRun(std::vector<OverviewRow>& rows, const std::vector<Client>& clients,
                           const std::vector<HistoryRecord>& lastRun, bool lastRunKnown);

/// The numbers the verdict gives.
struct OverviewCounts {
    std::size_t clients = 0; ///< accounts clients
    std::size_t clientsSound = 0;
    std::size_t damaged = 0; ///< clients whose newest backup is damaged
    std::size_t incomplete = 0;
    std::size_t stale = 0;
    std::size_t shrunk = 0;
    std::size_t gone = 0;              ///< clients gone since the last check
    std::size_t others = 0;            ///< files that are no accounts backups
    std::size_t payroll = 0;           ///< of the others
    std::size_t backups = 0;           ///< every file checked
    std::size_t olderWithProblems = 0; ///< older backups of a client that are not sound
    std::size_t notRead = 0;           ///< folders (or the history) that could not be read: the check is incomplete

    /// Every client sound and none stale, shrunk or gone, nothing else found, and everything read.
    [[nodiscard]] bool allWell() const {
        return clientsSound == clients && others == 0 && gone == 0 && notRead == 0 && backups > 0;
    }
};

OverviewCounts CountClients(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                            const Changes& changes, std::size_t notRead);

/// The verdict in one line, e.g. "40 clients, 46 backups: 37 clients sound, 2 damaged, 1 incomplete; 1 stale (no
/// backup in the last 7 days); 1 shrunk; 1 file not an accounts backup (1 payroll)." The stale part only when
/// \p staleAfterDays is given.
std::string VerdictText(const OverviewCounts& counts, std::optional<int> staleAfterDays);

/// An age in days as said: "0.4 days", "1 day", "2.3 days".
std::string AgeText(double days);

/// Why \p client needs attention, in a few words of plain text; empty when it does not.
std::string AttentionText(const Client& client, const std::vector<OverviewRow>& rows,
                          std::optional<int> staleAfterDays);

/// The table, written to \p out a client's rows at a time.
void WriteOverviewTable(const TextSink& out, const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                        std::optional<int> staleAfterDays, bool withChange);
/// The table: a row for each client, its older backups beneath it, each linked to its section; with \p withChange a
/// column of what changed since the last check.
std::string OverviewTableHtml(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                              std::optional<int> staleAfterDays, bool withChange);

/// The section of one backup: for a problem, its facts, verdict, damage map and damaged entries (with \p full,
/// every stored name); a sound backup without \p full takes one line.
std::string OverviewSectionHtml(const ReportData& data, const OverviewRow& row, bool full);

/// What the page and the summary say besides the clients.
struct OverviewText {
    std::vector<std::string> notRead; ///< one line for each folder or history that could not be read
    Changes changes;
};

/// The page up to the sections: title, the paths given, when and by what it was made, the verdict, what could not be
/// read, what changed, and the table; written to \p out piece by piece, a client's rows at a time.
void WriteOverviewStart(const TextSink& out, const std::vector<std::string>& arguments,
                        const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                        const OverviewCounts& counts, const OverviewText& text, std::optional<int> staleAfterDays,
                        const std::string& generator, std::chrono::system_clock::time_point made);
/// The same as one string.
std::string OverviewStartHtml(const std::vector<std::string>& arguments, const std::vector<Client>& clients,
                              const std::vector<OverviewRow>& rows, const OverviewCounts& counts,
                              const OverviewText& text, std::optional<int> staleAfterDays, const std::string& generator,
                              std::chrono::system_clock::time_point made);

/// The end of the page.
std::string OverviewEndHtml(const std::string& generator);

/// The summary for a mail: the verdict, what could not be read, what changed since the last check, then a line for
/// each client that needs attention, with why and its path.
std::string SummaryText(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                        const OverviewCounts& counts, const OverviewText& text, std::optional<int> staleAfterDays);

/// The table for other programs: a header, then one row per backup (client, path, standing, modified, size, parts,
/// stored files, damaged regions and bytes, version, age in days, stale, shrunk, change since the last check).
std::string OverviewCsv(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows);
/// The same rows as JSON, with the verdict, what could not be read and what changed.
std::string OverviewJson(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                         const OverviewCounts& counts, const OverviewText& text, std::optional<int> staleAfterDays);

/// What report writes to its output file.
enum class OverviewFormat { Html, Csv, Json };

struct OverviewRequest {
    std::vector<std::string> arguments; ///< backups and folders, as given
    std::string output;                 ///< the page (or the table)
    OverviewFormat format = OverviewFormat::Html;
    bool recursive = false; ///< look in the folders' sub-folders too
    bool force = false;     ///< an existing page may be replaced
    bool full = false;      ///< every stored name in each section
    bool quiet = false;     ///< nothing on standard output but the summary, and that only when there is news
    unsigned jobs = 1;
    std::optional<int> staleAfterDays;
    int shrinkBelowPercent = 80;
    std::string historyPath; ///< empty for none
    std::string summaryPath; ///< empty for none; "-" for standard output
    std::string generator;
    /// Where the progress line goes (a terminal) and after how long it shows; empty for none.
    TextSink progress;
    std::chrono::milliseconds progressDelay{500};
};

/// The report command for several backups: writes the overview page (or table), the summary and the history, and
/// says where on \p out; problems go to \p err, one line each. Returns an exit_status.
int RunOverview(const OverviewRequest& request, std::ostream& out, std::ostream& err);

} // namespace quorvix::cli

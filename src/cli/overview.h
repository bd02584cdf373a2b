#pragma once

// The overview of many backups: one page with a verdict line, a table of every backup set, worst first, each row
// linked to a section of its own with the backup's damage map and its damaged entries. Companies whose newest
// backup is too old are flagged as stale. The rows, their order, the stale check and the verdict are plain
// functions; RunOverview reads the backups on a pool of threads and writes each section as its result comes.

#include "cli_core.h"
#include "report.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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

/// What the overview keeps of a backup once its section is written: its row of the table.
struct OverviewRow {
    std::size_t index = 0; ///< 0-based, in the order the backups were found; its section is named after it
    std::string path;      ///< as found
    /// The file's date, in nanoseconds since 1970-01-01 UTC; none when it could not be read.
    std::optional<std::int64_t> modifiedNs;
    Standing standing = Standing::Sound;
    bool payroll = false;
    /// Whether the company and description were read from an accounts backup's header.
    bool companyRead = false;
    std::string company; ///< as stored (Windows-1252)
    std::string description;
    std::string reasonHtml; ///< why it is not sound; empty when it is
    std::size_t partsRead = 0;
    std::string firstPartNotRead; ///< the path of the first part not read; empty when the set was read to its end
    std::optional<std::string> dataVersion;
    std::int64_t storedFiles = 0;
    std::int64_t damagedFiles = 0; ///< marked damaged: the least that were
    std::int64_t damagedBytes = 0;
    bool stale = false;
    std::int64_t staleDays = 0; ///< when stale, the age in whole days of the company's newest backup
};

/// How \p data fares.
Standing StandingOf(const ReportData& data);

/// The row of \p data, the backup found at \p index, whose file is dated \p modifiedNs.
OverviewRow RowOf(const ReportData& data, std::size_t index, std::optional<std::int64_t> modifiedNs);

/// Flags every row of each company (name and description as stored) whose newest backup by file date is more than
/// \p days days older than \p now. Rows without a company read or without a date are not counted. Returns how many
/// companies are stale.
std::size_t MarkStale(std::vector<OverviewRow>& rows, std::chrono::system_clock::time_point now, int days);

/// Worst first: by standing, then the stale before the others, then in the order found.
void SortWorstFirst(std::vector<OverviewRow>& rows);

/// The numbers the verdict gives.
struct OverviewCounts {
    std::size_t backups = 0;
    std::size_t sound = 0;
    std::size_t damaged = 0;
    std::size_t incomplete = 0;
    std::size_t notAccounts = 0;
    std::size_t payroll = 0; ///< of the ones that are not accounts backups
    std::size_t staleCompanies = 0;

    /// Every backup sound and no company stale: what a nightly check wants to hear.
    [[nodiscard]] bool allWell() const { return sound == backups && staleCompanies == 0; }
};

OverviewCounts CountRows(const std::vector<OverviewRow>& rows, std::size_t staleCompanies);

/// The verdict in one line: "12 backups: 8 sound, 2 damaged, 1 incomplete, 1 not an accounts backup (1 payroll);
/// 1 company stale (no backup in the last 7 days)." The stale part only when \p staleAfterDays is given.
std::string VerdictText(const OverviewCounts& counts, std::optional<int> staleAfterDays);

/// A file date as the table gives it: "2024-02-29 13:05" (UTC).
std::string FileDateText(std::int64_t modifiedNs);

/// The table of \p rows, in their order, each linked to its section.
std::string OverviewTableHtml(const std::vector<OverviewRow>& rows);

/// The section of one backup: its facts, verdict, damage map and damaged entries (with \p full, every stored
/// name). \p row is its row, before the stale check.
std::string OverviewSectionHtml(const ReportData& data, const OverviewRow& row, bool full);

/// The page up to the sections: title, the paths given, when and by what it was made, the verdict and the table.
std::string OverviewStartHtml(const std::vector<std::string>& arguments, const std::vector<OverviewRow>& rows,
                              const OverviewCounts& counts, std::optional<int> staleAfterDays,
                              const std::string& generator, std::chrono::system_clock::time_point made);

/// The end of the page.
std::string OverviewEndHtml(const std::string& generator);

struct OverviewRequest {
    std::vector<std::string> arguments; ///< backups and folders, as given
    std::string output;                 ///< the page
    bool recursive = false;             ///< look in the folders' sub-folders too
    bool force = false;                 ///< an existing page may be replaced
    bool full = false;                  ///< every stored name in each section
    unsigned jobs = 1;
    std::optional<int> staleAfterDays;
    std::string generator;
    /// Where the progress line goes (a terminal) and after how long it shows; empty for none.
    TextSink progress;
    std::chrono::milliseconds progressDelay{500};
};

/// The report command for several backups: writes the overview page and says where on \p out; problems go to
/// \p err, one line each. Returns 0 when the page was written and every backup is sound and none stale, 1
/// otherwise.
int RunOverview(const OverviewRequest& request, std::ostream& out, std::ostream& err);

} // namespace quorvix::cli

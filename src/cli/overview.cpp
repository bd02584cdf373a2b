/*
 * Checks many Sage backups in one run and writes an HTML page, or a CSV or JSON table, that says
 * which clients need attention. RunOverview drives it: RowOf reduces each scanned report to a row,
 * GroupByClient ties rows to clients by index, CheckClients and CompareWithLastRun mark those
 * rows, and the writers only read them. The row vector is the shared state and must not be
 * reordered once clients hold indices into it. Output is first written beside its targets and put
 * in place at the end.
 */
#include "cli/overview.h"

#include "cli/batch.h"
#include "cli/csv_output.h"
#include "cli/progress.h"
#include "engine/part_set.h"
#include "fs/file_system.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quorvix::cli {
namespace {

// The first factor is 64 bits wide so that the product, 86,400,000,000,000, is not computed in a
// 32-bit int.
constexpr std::int64_t kDayNs = std::int64_t{86400} * 1000000000;

// What the overview adds to the report's style: a wider page for the table, a badge for each standing that never
// breaks inside a word, paths that show the file name first, and a printed page that fits the verdict and some 25
// rows on its first sheet.
constexpr std::string_view kOverviewStyle = R"(
body { max-width: 1400px; }
h3 { font-size: 1em; margin: 1.2em 0 0.4em; }
table.overview { font-size: 0.86em; }
table.overview td { overflow-wrap: break-word; }
table.overview td.path { min-width: 10em; }
table.overview td.path a { text-decoration: none; color: inherit; }
table.overview td.path .dir { font-family: "DejaVu Sans Mono", Consolas, monospace; color: #6b7a8a;
                             overflow-wrap: anywhere; }
table.overview td.path .file { font-family: "DejaVu Sans Mono", Consolas, monospace; font-weight: 700;
                              color: #1f3a5f; overflow-wrap: anywhere; }
table.overview td.path .description { display: block; color: #4a5a6b; font-size: 0.92em; font-family: inherit; }
table.overview th { white-space: normal; vertical-align: bottom; }
table.overview td.date { min-width: 6.5em; }
table.overview td.client { font-weight: 600; }
table.overview tr.older td { font-size: 0.92em; color: #4a5a6b; border-bottom-style: dotted; }
table.overview tr.older td.path { padding-left: 1.6em; }
table.overview .reason { display: block; color: #4a5a6b; }
table.overview td.change { color: #6a4c93; }
.standing { display: inline-block; padding: 0 6px; margin: 0 2px 2px 0; border-radius: 3px; font-weight: 600;
            white-space: nowrap; overflow-wrap: normal; word-break: keep-all; }
.standing.damaged { background: #a8302c; color: #fff; }
.standing.incomplete { background: #d9a521; color: #1d2733; }
.standing.not-accounts { background: #6b7a8a; color: #fff; }
.standing.sound { background: #4d9a5b; color: #fff; }
.standing.stale { background: #6a4c93; color: #fff; }
.standing.shrunk { background: #c05a12; color: #fff; }
svg.damage-map { max-width: 960px; }
section.backup h2 { overflow-wrap: anywhere; }
section.backup.sound p { margin: 0.15em 0; }
ul.changes, ul.not-read { margin: 0.4em 0 1em; }
ul.not-read li { color: #a8302c; }
.back { font-size: 0.85em; }
@media (max-width: 1000px) {
  table.overview { font-size: 0.76em; }
  table.overview td, table.overview th { padding: 2px 4px; }
}
@media print {
  body { font-size: 8pt; line-height: 1.25; }
  header h1 { font-size: 1.3em; }
  h2 { margin: 0.8em 0 0.3em; }
  table.overview { font-size: 1em; }
  table.list td { padding: 1px 4px; }
  section.backup.problem h2 { break-after: avoid; }
}
)";

// Gives the unit and epoch that modifiedNs has, so that CheckClients can subtract one from the
// other to get an age.
std::int64_t ToNs(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

// The class of a standing's badge and the word on it.
std::string_view StandingClass(Standing standing) {
    // There is no default, so a compiler that checks enum switches can point here when a Standing
    // is added. Sound leaves by break, which lets the function return for any other value too.
    switch (standing) {
    case Standing::Damaged:
        return "damaged";
    case Standing::Incomplete:
        return "incomplete";
    case Standing::NotAccountsBackup:
        return "not-accounts";
    case Standing::Sound:
        break;
    }
    return "sound";
}

// Badge pairs this word with the class from StandingClass, so the two switches must stay in step.
std::string_view StandingWord(Standing standing) {
    switch (standing) {
    case Standing::Damaged:
        return "Damaged";
    case Standing::Incomplete:
        return "Incomplete";
    case Standing::NotAccountsBackup:
        return "Not an accounts backup";
    case Standing::Sound:
        break;
    }
    return "Sound";
}

// Neither argument is escaped, so both must be fixed texts of this program, not words read from a
// backup.
std::string Badge(std::string_view cssClass, std::string_view word) {
    return "<span class=\"standing " + std::string(cssClass) + "\">" + std::string(word) + "</span>";
}

std::string Badge(Standing standing) {
    return Badge(StandingClass(standing), StandingWord(standing));
}

// An empty detail adds no brackets: "A" with "b" gives "A (b)", "A" with nothing gives "A".
std::string WithDetail(const std::string& text, const std::string& detail) {
    return text + (detail.empty() ? std::string() : " (" + detail + ")");
}

// Why a backup is not sound, in a few words, as bytes of the backup's own texts (shown as HTML or text by the
// caller).
std::string Reason(const ReportData& data, Standing standing, const DamageFigures& figures) {
    // The listing was begun but did not reach its summary, so the contents were not followed to
    // their end.
    const bool listingStopped = data.listed && !data.summaryWritten;
    std::string notWhole;
    // The codes are compared by order, so each one from kLaterPartNotFound upwards counts as a set
    // not read whole. Its text comes before that of a stopped listing, which is looked at only for
    // lower codes.
    if (data.code >= status::kLaterPartNotFound) {
        notWhole = WithDetail(data.info.StatusText, data.info.StatusDetail);
    } else if (listingStopped) {
        notWhole = WithDetail(data.info.ContentsLines.front(), data.info.ContentsDetail);
    }
    switch (standing) {
    // Damage can go together with a set that is not whole, so both are told: "2 damaged regions; "
    // and then the status text. Without such a text the figure stands alone.
    case Standing::Damaged:
        return Plural(static_cast<std::int64_t>(figures.regions), "damaged region", "damaged regions") +
               (notWhole.empty() ? std::string() : "; " + notWhole);
    case Standing::Incomplete:
    case Standing::NotAccountsBackup:
        return notWhole;
    case Standing::Sound:
        break;
    }
    return {};
}

// The parts of a set not read to its end: those read, the first not read and why, and those after it that are on
// the disk but were not read. Empty when the set was read to its end.
std::string PartsText(const ReportData& data) {
    // Everything below rests on this part being number read + 1, the one after the parts in the
    // map.
    const std::string next = FirstPartNotRead(data);
    if (next.empty()) {
        return {};
    }
    const std::string chosen = TrimSpaces(data.path);
    const PartSet set(chosen);
    const int read = static_cast<int>(data.map.parts.size());
    std::string text;
    if (read == 0) {
        text = "no part read";
    } else if (read == 1) {
        text = "read " + FileNameOf(set.partPath(1));
    } else {
        text = "read " + FileNameOf(set.partPath(1)) + " to " + FileNameOf(set.partPath(read));
    }
    std::string why;
    switch (data.code) {
    case status::kLaterPartNotFound:
        why = "missing";
        break;
    case status::kLaterPartNotAvailable:
        why = "could not be opened";
        break;
    case status::kLaterPartTooShort:
        why = "too short";
        break;
    // The other codes say nothing about a later part, so the wording follows whether a listing was
    // begun and stopped short.
    default:
        why = data.listed && !data.summaryWritten ? "not read to its end" : "not read";
        break;
    }
    text += "; " + FileNameOf(next) + " " + why;
    // The parts after the first one not read that are there all the same: they were not read.
    int after = 0;
    // Part read + 1 has just been named, so the count starts at read + 2 and stops at the first
    // gap. With 3 parts read, part 4 missing and parts 5 and 6 on the disk, after becomes 2 and
    // the text runs from part 5 to part 3 + 1 + 2 = 6. hasPartAfter is asked before the path of
    // part k is formed.
    for (int k = read + 2; set.hasPartAfter(k - 1) && fs::QueryEntry(set.partPath(k)).kind == fs::EntryKind::Regular;
         ++k) {
        ++after;
    }
    if (after == 1) {
        text += "; " + FileNameOf(set.partPath(read + 2)) + " is there but was not read";
    } else if (after > 1) {
        text += "; " + FileNameOf(set.partPath(read + 2)) + " to " + FileNameOf(set.partPath(read + 1 + after)) +
                " are there but were not read";
    }
    return text;
}

// The anchor that the table's links and the sections share. It comes from the backup's position
// among the scanned paths, not from its place in the sorted table, so links written before and
// after SortClients agree: index 0 gives "backup-1".
std::string SectionId(std::size_t index) {
    return "backup-" + std::to_string(index + 1);
}

// Worded to follow "from" or "in": 1 gives "the last day", 30 gives "the last 30 days".
std::string Days(int days) {
    return days == 1 ? std::string("the last day") : "the last " + Grouped(days) + " days";
}

// Keeps two cases apart: an empty result for a file whose company was not read, and a placeholder
// for one whose company was read but is blank. The name is converted from Windows-1252 here, so
// Client::name is UTF-8 and must not be converted again.
std::string ClientNameOf(const OverviewRow& row) {
    if (!row.companyRead) {
        return {};
    }
    const std::string name = TrimSpaces(row.company);
    return name.empty() ? std::string("(no company name)") : Cp1252ToUtf8(name);
}

// The test for empty is needed because all_of is true for an empty text.
bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// The order of the tests decides. Damage in a listed backup makes it Damaged even when parts are
// missing as well; Incomplete is left for a listed backup without damage whose ok() is false.
Standing StandingOf(const ReportData& data) {
    if (!data.listed) {
        // The chosen file's header was not read as an accounts backup's.
        return Standing::NotAccountsBackup;
    }
    if (!data.map.runs.empty()) {
        return Standing::Damaged;
    }
    return data.ok() ? Standing::Sound : Standing::Incomplete;
}

// Folds capitals so that backups of one client meet under one key: "ACME Ltd" and "Acme LTD" both
// give "acme ltd". It works on the Windows-1252 bytes as read, one byte a character, so the locale
// plays no part. The history stores these keys, so a change to the folding would make known
// clients look new.
std::string ClientKeyOf(const std::string& company) {
    std::string key = TrimSpaces(company);
    for (char& c : key) {
        auto byte = static_cast<unsigned char>(c);
        // Windows-1252's capitals: ASCII, Latin-1's (less the multiplication sign), and Š, Œ, Ž, Ÿ.
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
            // In these ranges the small letter lies 0x20 higher: 0x41 becomes 0x61, and 0xC9
            // becomes 0xE9.
            byte = static_cast<unsigned char>(byte + 0x20);
        } else if (byte == 0x8A || byte == 0x8C || byte == 0x8E) {
            // These three lie only 0x10 below their small letters: 0x8A becomes 0x9A.
            byte = static_cast<unsigned char>(byte + 0x10);
        } else if (byte == 0x9F) {
            // This small letter lies in the Latin-1 range, at no distance shared with the others.
            byte = 0xFF;
        }
        c = static_cast<char>(byte);
    }
    return key;
}

// Reduces a full report to what the table, the checks and the history need, so that RunOverview
// can let the report go. ageDays, newest, stale, shrunk and change are not set here;
// GroupByClient, CheckClients and CompareWithLastRun fill them in later.
OverviewRow RowOf(const ReportData& data, std::size_t index, std::optional<std::int64_t> modifiedNs) {
    OverviewRow row;
    row.index = index;
    row.path = data.path;
    row.shownPath = TrimSpaces(data.path);
    row.modifiedNs = modifiedNs;
    row.standing = StandingOf(data);
    // Once a listing was begun the file counts as an accounts backup, whatever its code.
    row.payroll = data.code == status::kPayrollBackup && !data.listed;
    row.companyRead = data.listed;
    // The key is set only for a file whose company was read, so from here on an empty clientKey
    // means a file without a client.
    if (row.companyRead) {
        row.company = data.info.CompanyName;
        row.description = data.info.Description;
        row.clientKey = ClientKeyOf(row.company);
        // A company stored blank is still a client of its own, not a file without one.
        if (row.clientKey.empty()) {
            row.clientKey = std::string(1, '\0');
        }
    }
    const DamageFigures figures = FiguresOf(data.map);
    // Kept in two forms: the raw bytes for the text outputs, which pass them through ShownBytes,
    // and escaped HTML, which RowHtml inserts as it is.
    row.reasonText = Reason(data, row.standing, figures);
    row.reasonHtml = HtmlOfBytes(row.reasonText);
    row.partsRead = data.map.parts.size();
    row.partsText = PartsText(data);
    row.partsHtml = HtmlOfBytes(row.partsText);
    row.dataVersion = data.dataVersion;
    // An empty version becomes no version, so later code need only ask whether there is one.
    // CheckClients takes a sound backup without one as possibly cut short.
    if (row.dataVersion && row.dataVersion->empty()) {
        row.dataVersion.reset();
    }
    row.sizeBytes = figures.setBytes;
    row.storedFiles = data.info.ContentsCount;
    row.damagedFiles = figures.markedEntries;
    row.damagedRegions = static_cast<std::int64_t>(figures.regions);
    row.damagedBytes = figures.bytes;
    return row;
}

// Shortens a path to what lies below the folder it was found in. The first folder that fits wins,
// and a path under none of them is returned in full.
std::string ShownPathOf(const std::string& path, const std::vector<std::string>& folders) {
    const std::string trimmed = TrimSpaces(path);
    for (std::string folder : folders) {
        // Trailing separators go, because the test below looks for the separator just after the
        // folder's name. The size test stops the loop before a name made only of separators
        // becomes empty.
        while (folder.size() > 1 && fs::IsSeparator(folder.back())) {
            folder.pop_back();
        }
        // The byte after the prefix must be a separator: the folder /data shortens /data/a/x.001
        // to a/x.001 but leaves /database/x.001 alone. The size test asks for at least one byte
        // beyond that separator, so the result is not empty.
        if (trimmed.size() > folder.size() + 1 && trimmed.compare(0, folder.size(), folder) == 0 &&
            fs::IsSeparator(trimmed[folder.size()])) {
            return trimmed.substr(folder.size() + 1);
        }
    }
    return TrimSpaces(path);
}

// Gives each client at least one row, so client.rows.front() is valid in all later passes and
// names the newest backup. A row without a key becomes a client of its own with an empty key, by
// which those passes tell such files from real clients.
std::vector<Client> GroupByClient(std::vector<OverviewRow>& rows) {
    std::vector<Client> clients;
    std::unordered_map<std::string, std::size_t> byKey;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].clientKey.empty()) {
            clients.push_back(Client{.key = {}, .name = {}, .rows = {i}});
            continue;
        }
        // clients.size() is the index a new client is about to get. For a known key try_emplace
        // changes nothing and returns the entry already there, so it->second is right in both
        // cases.
        const auto [it, added] = byKey.try_emplace(rows[i].clientKey, clients.size());
        if (added) {
            clients.push_back(Client{.key = rows[i].clientKey, .name = {}, .rows = {}});
        }
        clients[it->second].rows.push_back(i);
    }
    for (Client& client : clients) {
        // Newest first; a file whose date could not be read after every dated one, in the order found.
        std::stable_sort(client.rows.begin(), client.rows.end(), [&](std::size_t a, std::size_t b) {
            const auto& da = rows[a].modifiedNs;
            const auto& db = rows[b].modifiedNs;
            // A dated file goes before an undated one. Two undated files, or two of the same date,
            // compare as equal, and the stable sort leaves them in the order found.
            if (da.has_value() != db.has_value()) {
                return da.has_value();
            }
            return da && *da > *db;
        });
        // Relies on the sort above: position 0 is the newest. A file without a client is alone in
        // its group and so is marked newest too.
        for (std::size_t k = 0; k < client.rows.size(); ++k) {
            rows[client.rows[k]].newest = k == 0;
        }
        // The key ignores capitals, so spellings can differ within a client; the newest backup's
        // spelling is the one shown.
        client.name = ClientNameOf(rows[client.rows.front()]);
    }
    return clients;
}

namespace {

// Whether \p now is below \p percent of \p before.
bool Below(std::int64_t now, std::int64_t before, int percent) {
    // The comparison is strict: at 80 percent of 1,000, a value of 799 is below and 800 is not. A
    // previous value of zero gives false, as nothing can shrink from it. The products are taken as
    // double so that a large byte count times the percentage cannot overflow 64 bits.
    return before > 0 && static_cast<double>(now) * 100.0 < static_cast<double>(before) * percent;
}

// Returns an empty text when neither figure fell below the limit, which callers take as not
// shrunk. Size and stored files are tested apart: at 80 percent, 700 bytes after 1,000 are
// reported even when the number of files stayed the same.
std::string ShrunkText(const OverviewRow& row, const HistoryRecord& previous, int percent) {
    std::string what;
    if (Below(row.sizeBytes, previous.sizeBytes, percent)) {
        what = Grouped(row.sizeBytes) + " bytes where the previous backup had " + Grouped(previous.sizeBytes);
    }
    if (Below(row.storedFiles, previous.storedFiles, percent)) {
        what += (what.empty() ? "" : "; ") + Grouped(row.storedFiles) + " stored files where it had " +
                Grouped(previous.storedFiles);
    }
    if (what.empty()) {
        return {};
    }
    // The previous backup may be known from the history alone and not be among the files checked
    // now, so its path and date are given in full.
    std::string of = ShownBytes(TrimSpaces(previous.path));
    if (previous.modifiedNs) {
        of += ", " + FileDateText(*previous.modifiedNs) + " UTC";
    }
    return "shrunk: " + what + " (previous: " + of + ")";
}

} // namespace

// Serves two callers: RunOverview for the records of this run, and CheckClients to give an older
// row the form of a previous backup. stale and shrunk are copied as they stand, so a record for
// the history must be made after CheckClients has run.
HistoryRecord RecordOf(const OverviewRow& row, const std::string& clientName) {
    HistoryRecord record;
    record.clientKey = row.clientKey;
    record.clientName = clientName;
    record.path = row.path;
    record.modifiedNs = row.modifiedNs;
    record.sizeBytes = row.sizeBytes;
    record.parts = static_cast<std::int64_t>(row.partsRead);
    record.storedFiles = row.storedFiles;
    record.damagedRegions = row.damagedRegions;
    record.damagedBytes = row.damagedBytes;
    record.version = row.dataVersion;
    record.standing = StandingName(row);
    record.stale = row.stale;
    record.shrunk = !row.shrunk.empty();
    return record;
}

// These words go into the history, where CompareWithLastRun of a later run compares them, and into
// the CSV and JSON tables. Changing one would make backups that stayed the same look changed at
// the next check.
std::string StandingName(const OverviewRow& row) {
    switch (row.standing) {
    case Standing::Damaged:
        return "damaged";
    case Standing::Incomplete:
        return "incomplete";
    case Standing::NotAccountsBackup:
        return row.payroll ? "payroll" : "not-a-backup";
    case Standing::Sound:
        break;
    }
    return "sound";
}

// Sets ageDays on dated rows, and stale and shrunk where they apply. It needs the order
// GroupByClient made, since position 0 is the backup judged and position 1 its predecessor.
ClientChecks CheckClients(std::vector<OverviewRow>& rows, const std::vector<Client>& clients,
                          const CheckOptions& options) {
    const std::int64_t nowNs = ToNs(options.now);
    for (OverviewRow& row : rows) {
        if (row.modifiedNs) {
            // A file dated after now gets a negative age, which AgeText words as lying in the
            // future. A date that could not be read leaves the age unset.
            row.ageDays = static_cast<double>(nowNs - *row.modifiedNs) / static_cast<double>(kDayNs);
        }
    }
    ClientChecks checks;
    for (const Client& client : clients) {
        // A file without a client belongs to no series of backups, so there is nothing to hold it
        // against.
        if (client.key.empty()) {
            continue;
        }
        OverviewRow& newest = rows[client.rows.front()];
        // Compared in whole nanoseconds and strictly: with a limit of 7 days, a backup exactly 7
        // days old is not stale. A newest backup without a date is not called stale, as its age is
        // unknown.
        if (options.staleAfterDays && newest.modifiedNs &&
            nowNs - *newest.modifiedNs > static_cast<std::int64_t>(*options.staleAfterDays) * kDayNs) {
            ++checks.stale;
            // The older rows are no fresher than the newest, so all are marked; the badge and the
            // reason are shown on the newest only.
            for (const std::size_t i : client.rows) {
                rows[i].stale = true;
            }
        }
        // The previous backup: the next one in the folders checked, or the history's when that is newer.
        std::optional<HistoryRecord> previous;
        // Dated rows come first, so when the second row has a date the newest has one too.
        if (client.rows.size() > 1 && rows[client.rows[1]].modifiedNs) {
            previous = RecordOf(rows[client.rows[1]], client.name);
        }
        if (options.previous && newest.modifiedNs) {
            // The date passed is that of the newest backup itself, since an earlier run may have
            // recorded this very file.
            std::optional<HistoryRecord> recorded = options.previous(client.key, *newest.modifiedNs);
            // The history's record is taken only when it is newer than the one from the folders:
            // with a second copy from Monday and a record from Wednesday, Wednesday's is used.
            // Records that were not accounts backups are passed over. value_or does not fall back
            // to 0 here, because a previous backup from the folders has a date.
            if (recorded && recorded->modifiedNs &&
                (!previous || *recorded->modifiedNs > previous->modifiedNs.value_or(0)) &&
                recorded->standing != "not-a-backup" && recorded->standing != "payroll") {
                previous = std::move(recorded);
            }
        }
        if (previous && newest.standing != Standing::NotAccountsBackup) {
            newest.shrunk = ShrunkText(newest, *previous, options.shrinkBelowPercent);
        }
        // A sound backup without a version is filed under shrunk, so it is counted, shown and
        // recorded like one. A shrink found above keeps its own text.
        if (newest.shrunk.empty() && newest.standing == Standing::Sound && !newest.dataVersion) {
            newest.shrunk = "no version record: the backup may be cut short";
        }
        checks.shrunk += newest.shrunk.empty() ? 0U : 1U;
    }
    return checks;
}

// The newest backup alone decides; problems in older ones reach the verdict through
// olderWithProblems. A file without a client has the standing NotAccountsBackup, so it needs
// attention in every case.
bool NeedsAttention(const Client& client, const std::vector<OverviewRow>& rows) {
    const OverviewRow& newest = rows[client.rows.front()];
    return newest.standing != Standing::Sound || newest.stale || !newest.shrunk.empty();
}

// Reorders the clients only. The rows stay where they are, as the clients refer to them by index.
void SortClients(std::vector<Client>& clients, const std::vector<OverviewRow>& rows) {
    const auto rank = [&](const Client& client) {
        const OverviewRow& newest = rows[client.rows.front()];
        // In a tuple false sorts before true, so each test is written to be false for the worse
        // case: first the clients that need attention, then by standing in the order of its enum,
        // then stale, then shrunk. The position of the newest row settles ties, so clients alike
        // in all this stay in the order of the scan.
        return std::make_tuple(!NeedsAttention(client, rows), newest.standing, !newest.stale, newest.shrunk.empty(),
                               client.rows.front());
    };
    std::stable_sort(clients.begin(), clients.end(),
                     [&](const Client& a, const Client& b) { return rank(a) < rank(b); });
}

namespace {

// "WHAT: NAME (WHERE)", a line of what changed.
std::string ChangeLine(std::string_view what, const std::string& name, const std::string& where) {
    std::string line(what);
    line.append(": ").append(name).append(" (").append(where).append(")");
    return line;
}

// Adds \p piece to a row's change, after what is there.
void AddChange(std::string& change, std::string_view piece) {
    if (!change.empty()) {
        change.append("; ");
    }
    change.append(piece);
}

} // namespace

// Marks what is different in each row and collects the lines for the page, the summary and the
// JSON. A client is compared through its newest backup, a file without a client through its path.
// It must run after CheckClients, as it holds the new stale and shrunk marks against the recorded
// ones.
Changes CompareWithLastRun(std::vector<OverviewRow>& rows, const std::vector<Client>& clients,
                           const std::vector<HistoryRecord>& lastRun, bool lastRunKnown) {
    Changes changes;
    changes.known = lastRunKnown;
    // Without an earlier run every backup would count as new. Nothing is marked then, and known
    // stays false, which makes the writers leave out their part about changes.
    if (!lastRunKnown) {
        return changes;
    }
    // Keyed by views of the records' own text, which outlive the maps.
    std::unordered_map<std::string_view, const HistoryRecord*> byPath;
    // The newest record of each client of the last check.
    std::unordered_map<std::string_view, const HistoryRecord*> newestOf;
    for (const HistoryRecord& record : lastRun) {
        // emplace keeps the first record when a path occurs twice.
        byPath.emplace(record.path, &record);
        if (record.clientKey.empty()) {
            continue;
        }
        // operator[] adds a null pointer for a key not met before, so null means the first record
        // of this client. A record without a date counts as 0 and gives way to one dated after
        // 1970; on equal dates the earlier record in the list stays.
        const HistoryRecord*& kept = newestOf[record.clientKey];
        if (kept == nullptr || record.modifiedNs.value_or(0) > kept->modifiedNs.value_or(0)) {
            kept = &record;
        }
    }
    // Worst first: each kind of change has its place.
    enum Kind { kDamaged, kIncomplete, kNotAccounts, kStale, kShrunk, kGone, kVersion, kMended, kNew, kBackupGone };
    // Sized by the last enumerator, so kBackupGone must stay last. The order of the enum is the
    // order of the lines in the output.
    std::array<std::vector<std::string>, kBackupGone + 1> lines;
    const auto at = [&lines](Kind kind) -> std::vector<std::string>& {
        return lines.at(static_cast<std::size_t>(kind));
    };
    std::unordered_set<std::string_view> present;
    for (const Client& client : clients) {
        OverviewRow& newest = rows[client.rows.front()];
        const std::string name = client.key.empty() ? ShownBytes(TrimSpaces(newest.path)) : client.name;
        const std::string where = ShownBytes(TrimSpaces(newest.path));
        const HistoryRecord* before = nullptr;
        if (client.key.empty()) {
            // With no client to follow, only the path links the file to its record, so one that
            // was moved or renamed counts as new.
            const auto it = byPath.find(newest.path);
            before = it == byPath.end() ? nullptr : it->second;
        } else {
            // The view points into clients, which this function does not change, so it is still
            // valid in the search for gone clients below.
            present.insert(client.key);
            const auto it = newestOf.find(client.key);
            before = it == newestOf.end() ? nullptr : it->second;
        }
        // New means that the last run had no record of the client, or of the path for a file
        // without one. A fresh backup of a known client is not called new; the tests below tell
        // only how its state differs.
        if (before == nullptr) {
            newest.change = "new";
            at(kNew).push_back(ChangeLine("new", name, where));
            continue;
        }
        const std::string now = StandingName(newest);
        // Both sides are words from StandingName. Only the way to sound is called mended: from
        // damaged to incomplete is "newly incomplete". Words other than "damaged" and
        // "incomplete", which includes "payroll", go under kNotAccounts.
        if (now != before->standing) {
            if (now == "sound") {
                newest.change = "mended (was " + before->standing + ")";
                at(kMended).push_back(ChangeLine("mended", name + ", was " + before->standing, where));
            } else {
                newest.change = "newly " + now;
                const Kind kind = now == "damaged" ? kDamaged : now == "incomplete" ? kIncomplete : kNotAccounts;
                at(kind).push_back(ChangeLine(newest.change, name, where));
            }
        }
        // For stale and shrunk only the step into the state is told; leaving it adds no line.
        if (newest.stale && !before->stale) {
            AddChange(newest.change, "newly stale");
            at(kStale).push_back(ChangeLine("newly stale", name, where));
        }
        if (!newest.shrunk.empty() && !before->shrunk) {
            AddChange(newest.change, "newly shrunk");
            at(kShrunk).push_back(ChangeLine("newly shrunk", name, where));
        }
        // Both versions must be known, so one that appears or vanishes is not reported as a change
        // of version.
        if (newest.dataVersion && before->version && *newest.dataVersion != *before->version) {
            std::string versions = ShownBytes(*before->version);
            versions.append(" to ").append(ShownBytes(*newest.dataVersion));
            AddChange(newest.change, "version " + versions);
            std::string what = name;
            what.append(", ").append(versions);
            at(kVersion).push_back(ChangeLine("version changed", what, where));
        }
    }
    std::unordered_set<std::string_view> pathsNow;
    for (OverviewRow& row : rows) {
        pathsNow.insert(row.path);
        // The newest rows were dealt with above through their clients, so only the older ones are
        // looked up by path here.
        if (!row.newest && !byPath.contains(row.path)) {
            // An older backup seen for the first time: a copy brought in, say.
            row.change = "new";
        }
    }
    std::unordered_set<std::string_view> gone;
    for (const HistoryRecord& record : lastRun) {
        if (pathsNow.contains(record.path)) {
            continue;
        }
        // A client is gone when none of its backups was found in this run. A file missing from a
        // client that is still present, or one that had no client, goes on to the "backup gone"
        // line below.
        if (!record.clientKey.empty() && !present.contains(record.clientKey)) {
            // insert reports success once for each key, so a client with five recorded backups
            // gives one line and adds one to clientsGone.
            if (gone.insert(record.clientKey).second) {
                // at() finds the key, because the first loop entered each record that has one. The
                // record used is the client's newest, which need not be the one at hand.
                const HistoryRecord& last = *newestOf.at(record.clientKey);
                ++changes.clientsGone;
                at(kGone).push_back("gone since the last check: " + ShownBytes(last.clientName) +
                                    " (last seen: " + ShownBytes(TrimSpaces(last.path)) + ")");
            }
            continue;
        }
        at(kBackupGone)
            .push_back("backup gone: " + ShownBytes(TrimSpaces(record.path)) +
                       (record.clientName.empty() ? std::string() : " (" + ShownBytes(record.clientName) + ")"));
    }
    for (std::size_t kind = 0; kind < lines.size(); ++kind) {
        // A backup gone while its client remains is listed but not counted as notable. RunOverview
        // prints the summary of a quiet run for notable changes, so the removal of old backups
        // alone does not cause it.
        changes.notable += kind == kBackupGone ? 0 : lines[kind].size();
        changes.lines.insert(changes.lines.end(), lines[kind].begin(), lines[kind].end());
    }
    return changes;
}

// Reads the marks and changes nothing, so it must come after CheckClients and, for the clients
// gone, after CompareWithLastRun.
OverviewCounts CountClients(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                            const Changes& changes, std::size_t notRead) {
    OverviewCounts counts;
    counts.backups = rows.size();
    counts.gone = changes.clientsGone;
    counts.notRead = notRead;
    for (const Client& client : clients) {
        const OverviewRow& newest = rows[client.rows.front()];
        if (client.key.empty()) {
            // Files without a client are kept out of all the client figures. The payroll files are
            // a part of others, not an addition to it.
            ++counts.others;
            counts.payroll += newest.payroll ? 1U : 0U;
            continue;
        }
        ++counts.clients;
        // The figures may overlap or leave a client out: one that is damaged and stale adds to
        // both, and one whose sound backup is stale is neither in clientsSound nor in damaged or
        // incomplete. They need not add up to clients.
        counts.clientsSound += NeedsAttention(client, rows) ? 0U : 1U;
        counts.damaged += newest.standing == Standing::Damaged ? 1U : 0U;
        counts.incomplete += newest.standing == Standing::Incomplete ? 1U : 0U;
        counts.stale += newest.stale ? 1U : 0U;
        counts.shrunk += newest.shrunk.empty() ? 0U : 1U;
        // Starts at 1, because the newest backup at 0 has been counted above.
        for (std::size_t k = 1; k < client.rows.size(); ++k) {
            counts.olderWithProblems += rows[client.rows[k]].standing == Standing::Sound ? 0U : 1U;
        }
    }
    return counts;
}

// Builds the one sentence that the page, the summary and the JSON share. Three clients with 7
// backups, one of them damaged, and a limit of 7 days give "3 clients, 7 backups: 2 sound, 1
// damaged, 0 incomplete; none stale (each has a backup from the last 7 days)."
std::string VerdictText(const OverviewCounts& counts, std::optional<int> staleAfterDays) {
    const auto n = [](std::size_t count) { return static_cast<std::int64_t>(count); };
    std::string text;
    if (counts.notRead > 0) {
        text = "Check incomplete: " + Plural(n(counts.notRead), "place", "places") + " could not be read. ";
    }
    if (counts.backups == 0) {
        text += "No backups found";
    } else {
        text += Plural(n(counts.clients), "client", "clients") + ", " + Plural(n(counts.backups), "backup", "backups") +
                ": " + Grouped(n(counts.clientsSound)) + " sound, " + Grouped(n(counts.damaged)) + " damaged, " +
                Grouped(n(counts.incomplete)) + " incomplete";
        // Without a limit nothing was checked for age, so the verdict does not mention it. With
        // one, a count of zero is still told.
        if (staleAfterDays) {
            text += counts.stale == 0
                        ? "; none stale (each has a backup from " + Days(*staleAfterDays) + ")"
                        : "; " + Grouped(n(counts.stale)) + " stale (no backup in " + Days(*staleAfterDays) + ")";
        }
        if (counts.shrunk > 0) {
            text += "; " + Grouped(n(counts.shrunk)) + " shrunk or cut short";
        }
        if (counts.others > 0) {
            text += "; " + Plural(n(counts.others), "file not an accounts backup", "files not accounts backups");
            if (counts.payroll > 0) {
                text += " (" + Grouped(n(counts.payroll)) + " payroll)";
            }
        }
        if (counts.olderWithProblems > 0) {
            text += "; " + Plural(n(counts.olderWithProblems), "older backup", "older backups") + " not sound";
        }
    }
    // Stands outside the branch above, so a run that found no backups still tells that clients
    // have vanished.
    if (counts.gone > 0) {
        text += "; " + Plural(n(counts.gone), "client", "clients") + " gone since the last check";
    }
    return text + ".";
}

// For text meant to be read; AgeFigure gives the bare number for the tables.
std::string AgeText(double days) {
    char text[48];
    if (days < 0) {
        return "dated in the future";
    }
    std::snprintf(text, sizeof text, "%.1f", days);
    const std::string figure = text;
    // The rounded figure is tested, not the number: 0.96 and 1.04 both print as 1.0 and read "1
    // day", while 1.5 gives "1.5 days".
    return figure == "1.0" ? std::string("1 day") : figure + " days";
}

namespace {

// Empty for an unknown age. A file dated in the future keeps its negative figure here, where
// AgeText uses words.
std::string AgeFigure(const std::optional<double>& days) {
    if (!days) {
        return {};
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", *days);
    return text;
}

// Why one row is not well, as plain text pieces.
std::vector<std::string> RowProblems(const OverviewRow& row, std::optional<int> staleAfterDays) {
    std::vector<std::string> problems;
    // The standing with its reason and parts makes one piece; stale and shrunk each add one more,
    // so a row gives three pieces at most and a row without problems none.
    if (row.standing != Standing::Sound) {
        std::string word = row.standing == Standing::NotAccountsBackup ? "not an accounts backup"
                           : row.standing == Standing::Damaged         ? "damaged"
                                                                       : "incomplete";
        if (!row.reasonText.empty()) {
            word += ": " + ShownBytes(row.reasonText);
        }
        // Which parts were read matters only for a set of accounts data, so it is left out for
        // other files.
        if (!row.partsText.empty() && row.standing != Standing::NotAccountsBackup) {
            word += "; " + ShownBytes(row.partsText);
        }
        problems.push_back(word);
    }
    // CheckClients marks the older rows stale too, and the test of newest keeps the sentence to
    // the one row it describes. It is also left out when the caller passes no limit, as
    // OverviewJson does.
    if (row.stale && row.newest && staleAfterDays) {
        problems.push_back("stale: the newest backup is " + (row.ageDays ? AgeText(*row.ageDays) : std::string("?")) +
                           " old (more than " + Plural(*staleAfterDays, "day", "days") + ")");
    }
    if (!row.shrunk.empty()) {
        problems.push_back(row.shrunk);
    }
    return problems;
}

std::string Joined(const std::vector<std::string>& pieces, std::string_view between) {
    std::string text;
    for (const std::string& piece : pieces) {
        text += (text.empty() ? "" : std::string(between)) + piece;
    }
    return text;
}

std::string PathCellHtml(const OverviewRow& row) {
    const std::string shown = row.shownPath;
    // Either separator can end the folder, and the folder keeps its last one, so the two spans
    // together read as the whole path: "a/x.001" becomes "a/" and "x.001". Without a separator the
    // folder is empty and gets no span.
    const std::size_t cut = shown.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string() : shown.substr(0, cut + 1);
    const std::string file = cut == std::string::npos ? shown : shown.substr(cut + 1);
    std::string html = R"(<td class="path"><a href="#)" + SectionId(row.index) + "\">";
    if (!folder.empty()) {
        html += "<span class=\"dir\">" + HtmlOfBytes(folder) + "</span>";
    }
    html += "<span class=\"file\">" + HtmlOfBytes(file) + "</span></a>";
    // The description is Windows-1252 text from the backup, while the path is bytes of unknown
    // encoding, so each goes through its own conversion.
    if (row.companyRead && !TrimSpaces(row.description).empty()) {
        html += "<span class=\"description\">" + HtmlOfBackupText(TrimSpaces(row.description)) + "</span>";
    }
    return html + "</td>";
}

// clientHtml, reasonHtml and partsHtml arrive escaped and must not be escaped again; shrunk and
// change are plain text and are escaped here. The cells must match the headings in
// WriteOverviewTable in number and order, and withChange must be the same in both.
std::string RowHtml(const OverviewRow& row, const std::string& clientHtml, bool first, bool withChange,
                    std::optional<int> staleAfterDays) {
    std::string html = R"(<tr class=")" + std::string(first ? "client " : "older ") +
                       std::string(StandingClass(row.standing)) + (row.stale ? " stale" : "") +
                       R"("><td class="client">)" + clientHtml + "</td>" + PathCellHtml(row) +
                       R"(<td class="status">)" + Badge(row.standing);
    // The whole row carries the class stale for each backup of the client, but the badge appears
    // once, on the newest.
    if (row.stale && first) {
        html += Badge("stale", "Stale");
    }
    if (!row.shrunk.empty()) {
        html += Badge("shrunk", "Shrunk");
    }
    if (!row.reasonHtml.empty()) {
        html += "<span class=\"reason\">" + row.reasonHtml + "</span>";
    }
    if (!row.partsHtml.empty()) {
        html += "<span class=\"reason\">" + row.partsHtml + "</span>";
    }
    if (row.stale && first && staleAfterDays) {
        html += "<span class=\"reason\">no backup in " + Days(*staleAfterDays) + "</span>";
    }
    if (!row.shrunk.empty()) {
        html += "<span class=\"reason\">" + HtmlEscape(row.shrunk) + "</span>";
    }
    const bool accounts = row.companyRead;
    html += "</td><td class=\"num\">" + (row.ageDays ? HtmlEscape(AgeText(*row.ageDays)) : std::string()) +
            "</td><td class=\"date\">" + (row.modifiedNs ? FileDateText(*row.modifiedNs) : std::string("unknown")) +
            "</td><td class=\"num\">" + Grouped(row.sizeBytes) + "</td>";
    // Both branches write four cells, or the columns to the right would shift. A file that was not
    // read as an accounts backup gets blanks, as a zero would look like a measured figure.
    if (accounts) {
        html += "<td class=\"num\">" + Grouped(static_cast<std::int64_t>(row.partsRead)) + "</td><td class=\"num\">" +
                Grouped(row.storedFiles) + "</td><td class=\"num\">" + Grouped(row.damagedBytes) + "</td><td>" +
                (row.dataVersion ? HtmlOfBytes(*row.dataVersion) : std::string("none")) + "</td>";
    } else {
        html += R"(<td class="num"></td><td class="num"></td><td class="num"></td><td></td>)";
    }
    if (withChange) {
        html += "<td class=\"change\">" + HtmlEscape(row.change) + "</td>";
    }
    return html + "</tr>\n";
}

} // namespace

std::string AttentionText(const Client& client, const std::vector<OverviewRow>& rows,
                          std::optional<int> staleAfterDays) {
    // SummaryText takes an empty result as the sign to leave the client out.
    if (!NeedsAttention(client, rows)) {
        return {};
    }
    return Joined(RowProblems(rows[client.rows.front()], staleAfterDays), "; ");
}

// withChange adds one heading and one cell in each row. Callers pass whether an earlier run was
// known, so the column is missing when there was nothing to compare with.
void WriteOverviewTable(const TextSink& out, const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                        std::optional<int> staleAfterDays, bool withChange) {
    // The headings in a thead, which a printed page repeats at the top of every page the table runs onto.
    std::string html =
        "<table class=\"list overview\" id=\"backups\">\n<thead><tr><th>Client</th><th>Backup</th><th>Status</th>"
        "<th class=\"num\">Age</th><th>File date (UTC)</th><th class=\"num\">Bytes</th><th class=\"num\">Parts "
        "read</th><th class=\"num\">Stored files</th><th class=\"num\">Damaged bytes</th><th>Sage 50 version</th>";
    if (withChange) {
        html += "<th>Since the last check</th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    out(html);
    // A client at a time: the table of a large folder is never held whole.
    for (const Client& client : clients) {
        // The key, not the name, tells a file without a client. The text for that case is markup,
        // so it does not pass through HtmlEscape.
        const std::string name =
            client.key.empty() ? std::string("<span class=\"none\">no client</span>") : HtmlEscape(client.name);
        html.clear();
        for (std::size_t k = 0; k < client.rows.size(); ++k) {
            // Only the first row of a client carries its name; the older ones below it get a blank
            // cell.
            html += RowHtml(rows[client.rows[k]], k == 0 ? name : std::string(), k == 0, withChange, staleAfterDays);
        }
        out(html);
    }
    out("</tbody>\n</table>\n");
}

// Collects what WriteOverviewTable sends piece by piece, so both forms give the same text.
std::string OverviewTableHtml(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                              std::optional<int> staleAfterDays, bool withChange) {
    std::string html;
    WriteOverviewTable([&html](std::string_view piece) { html.append(piece); }, clients, rows, staleAfterDays,
                       withChange);
    return html;
}

// RunOverview calls this while the scan is still going, so newest, stale, shrunk and change are
// not set yet and must not be used here. A backup that is sound but stale therefore gets the
// one-line form.
std::string OverviewSectionHtml(const ReportData& data, const OverviewRow& row, bool full) {
    const std::string chosen = TrimSpaces(data.path);
    // Added to the ids within the section, because all sections share one page and an id may occur
    // only once in it. The number is the one SectionId uses.
    const std::string suffix = "-" + std::to_string(row.index + 1);
    if (row.standing == Standing::Sound && !full) {
        // A sound backup takes one line: the problems above it are what the reader came for.
        std::string html = R"(<section class="backup sound" id=")" + SectionId(row.index) + "\">\n<p>" +
                           Badge(row.standing) + " <span class=\"path\">" + HtmlOfBytes(chosen) +
                           "</span>: " + Plural(row.storedFiles, "stored file", "stored files") + ", " +
                           Plural(row.sizeBytes, "byte", "bytes") + ", version " +
                           (row.dataVersion ? HtmlOfBytes(*row.dataVersion) : std::string("none")) + ", file date " +
                           (row.modifiedNs ? FileDateText(*row.modifiedNs) + " UTC" : std::string("unknown")) +
                           "</p>\n</section>\n";
        return html;
    }
    std::string html =
        R"(<section class="backup )" + std::string(row.standing == Standing::Sound ? "sound-full" : "problem") +
        R"(" id=")" + SectionId(row.index) + "\">\n<h2>" + Badge(row.standing) + " " + HtmlOfBytes(FileNameOf(chosen)) +
        "</h2>\n<p class=\"path\">" + HtmlOfBytes(chosen) + "</p>\n<p class=\"made\">File date " +
        (row.modifiedNs ? FileDateText(*row.modifiedNs) + " UTC" : std::string("unknown")) + "</p>\n";
    AppendFacts(html, data, suffix);
    // With no part read there is nothing to draw a map of, so only the facts are given.
    if (!data.map.parts.empty()) {
        AppendVerdict(html, data, suffix);
        html += DamageMapSvg(data.map, data.info.ContentsLines,
                             MapDrawing{.id = "damage-map" + suffix, .ticksAsOnePath = true});
    }
    // The last argument limits the table to the damaged entries. With full and a begun listing all
    // entries are given, and the shorter table is not added to them.
    if (data.listed && full) {
        html += "<h3>Stored files</h3>\n";
        AppendListingTable(html, data, false);
    } else if (!data.map.runs.empty()) {
        html += "<h3>Damaged entries</h3>\n";
        AppendListingTable(html, data, true);
    }
    html += "<p class=\"back\"><a href=\"#overview\">Back to the overview</a></p>\n</section>\n";
    return html;
}

// Although it is the top of the page, it needs the final counts, the sorted clients and the
// changes, so it can be called only after the whole scan.
void WriteOverviewStart(const TextSink& out, const std::vector<std::string>& arguments,
                        const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                        const OverviewCounts& counts, const OverviewText& text, std::optional<int> staleAfterDays,
                        const std::string& generator, std::chrono::system_clock::time_point made) {
    std::string html =
        PageStart("Backups overview: " + Plural(static_cast<std::int64_t>(counts.clients), "client", "clients"),
                  generator, kOverviewStyle);
    html += "<header>\n<h1>Backups overview</h1>\n";
    // The paths as given; a long list of files (a shell's expansion) is cut short.
    constexpr std::size_t kPathsShown = 20;
    for (std::size_t i = 0; i < arguments.size() && i < kPathsShown; ++i) {
        html += "<p class=\"path\">" + HtmlOfBytes(TrimSpaces(arguments[i])) + "</p>\n";
    }
    // With 25 paths given, 20 are listed and this line reads "and 5 paths more".
    if (arguments.size() > kPathsShown) {
        html += "<p class=\"path\">and " +
                Plural(static_cast<std::int64_t>(arguments.size() - kPathsShown), "path more", "paths more") + "</p>\n";
    }
    html += R"(<p class="made" id="made">Made )" + MadeAtText(made) + " by " + HtmlEscape(generator) +
            "</p>\n</header>\n<section id=\"overview\">\n<h2>Overview</h2>\n";
    // allWell is asked first and damage second, so "partial" is left for a run that is not all
    // well but has no client whose newest backup is damaged.
    const char* verdictClass = counts.allWell() ? "clean" : counts.damaged > 0 ? "damaged" : "partial";
    html += "<p class=\"verdict " + std::string(verdictClass) + R"(" id="verdict">)" +
            HtmlEscape(VerdictText(counts, staleAfterDays)) + "</p>\n";
    if (!text.notRead.empty()) {
        html += "<h3>Not checked</h3>\n<ul class=\"not-read\" id=\"not-read\">\n";
        for (const std::string& line : text.notRead) {
            html += "<li>" + HtmlOfBytes(line) + "</li>\n";
        }
        html += "</ul>\n";
    }
    // No changes and no comparison are different things: a known run without lines says "nothing
    // changed", an unknown one leaves the heading out.
    if (text.changes.known) {
        html += "<h3>Since the last check</h3>\n<ul class=\"changes\" id=\"changes\">\n";
        if (text.changes.lines.empty()) {
            html += "<li>nothing changed</li>\n";
        }
        for (const std::string& line : text.changes.lines) {
            html += "<li>" + HtmlOfBytes(line) + "</li>\n";
        }
        html += "</ul>\n";
    }
    // WriteOverviewTable writes to the same sink, so what was gathered so far has to go out first.
    // The text is then cleared, or it would be sent a second time at the end.
    out(html);
    html.clear();
    if (!rows.empty()) {
        WriteOverviewTable(out, clients, rows, staleAfterDays, text.changes.known);
        html += "<p>Each backup's section below has a map of its parts:</p>\n";
        html += kMapLegend;
    }
    html += "</section>\n";
    out(html);
}

std::string OverviewStartHtml(const std::vector<std::string>& arguments, const std::vector<Client>& clients,
                              const std::vector<OverviewRow>& rows, const OverviewCounts& counts,
                              const OverviewText& text, std::optional<int> staleAfterDays, const std::string& generator,
                              std::chrono::system_clock::time_point made) {
    std::string html;
    WriteOverviewStart([&html](std::string_view piece) { html.append(piece); }, arguments, clients, rows, counts, text,
                       staleAfterDays, generator, made);
    return html;
}

// Closes the body and the document, so nothing may be written to the page after it.
std::string OverviewEndHtml(const std::string& generator) {
    return "<footer>Written by " + HtmlEscape(generator) + ".</footer>\n</body>\n</html>\n";
}

// Lists the clients in the order it is given, so SortClients must have run for the worst to come
// first.
std::string SummaryText(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                        const OverviewCounts& counts, const OverviewText& text, std::optional<int> staleAfterDays) {
    std::string summary = VerdictText(counts, staleAfterDays) + "\n";
    if (!text.notRead.empty()) {
        summary += "\nNot checked:\n";
        for (const std::string& line : text.notRead) {
            summary += "  " + ShownBytes(line) + "\n";
        }
    }
    if (text.changes.known) {
        summary += "\nSince the last check:\n";
        if (text.changes.lines.empty()) {
            summary += "  nothing changed\n";
        }
        for (const std::string& line : text.changes.lines) {
            // Not passed through ShownBytes as the lines above are, because CompareWithLastRun has
            // already done that with the paths and versions in them.
            summary += "  " + line + "\n";
        }
    }
    std::string attention;
    for (const Client& client : clients) {
        const std::string why = AttentionText(client, rows, staleAfterDays);
        if (why.empty()) {
            continue;
        }
        const OverviewRow& newest = rows[client.rows.front()];
        attention += "  " + (client.key.empty() ? std::string("(no client)") : ShownText(client.name)) + ": " + why +
                     ": " + ShownBytes(TrimSpaces(newest.path)) + "\n";
    }
    // The heading is written only when at least one client needs attention.
    if (!attention.empty()) {
        summary += "\nNeeds attention:\n" + attention;
    }
    return summary;
}

namespace {

// OverviewCsv writes these names as its heading and then the 14 fields by hand in the same order,
// so a column added here needs its field at the same place there. OverviewJson sets its own keys.
constexpr std::array<const char*, 14> kTableColumns = {
    "client",          "path",          "standing", "modified", "size",  "parts",  "stored_files",
    "damaged_regions", "damaged_bytes", "version",  "age_days", "stale", "shrunk", "change"};

// Each backup in the table's order: the clients worst first, each client's backups newest first.
template <typename Each>
void ForEachRow(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows, Each each) {
    for (const Client& client : clients) {
        for (const std::size_t i : client.rows) {
            each(client, rows[i]);
        }
    }
}

} // namespace

std::string OverviewCsv(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows) {
    std::string csv;
    for (std::size_t i = 0; i < kTableColumns.size(); ++i) {
        if (i > 0) {
            csv += ',';
        }
        csv += kTableColumns[i];
    }
    csv += "\r\n";
    ForEachRow(clients, rows, [&](const Client& client, const OverviewRow& row) {
        AppendCsvText(csv, ShownText(client.name));
        csv += ',';
        AppendCsvText(csv, ShownBytes(TrimSpaces(row.path)));
        csv += "," + StandingName(row) + ",";
        // An unknown date, version or age leaves its field empty but keeps the comma, so each line
        // has as many fields as the heading.
        csv += (row.modifiedNs ? IsoDateText(*row.modifiedNs) : std::string()) + ",";
        csv += std::to_string(row.sizeBytes) + "," + std::to_string(row.partsRead) + "," +
               std::to_string(row.storedFiles) + "," + std::to_string(row.damagedRegions) + "," +
               std::to_string(row.damagedBytes) + ",";
        if (row.dataVersion) {
            AppendCsvText(csv, ShownBytes(*row.dataVersion));
        }
        // The answer is also yes for a backup marked for its missing version, as CheckClients puts
        // both into shrunk.
        csv += "," + AgeFigure(row.ageDays) + "," + (row.stale ? "yes" : "no") + "," +
               (row.shrunk.empty() ? "no" : "yes") + ",";
        AppendCsvText(csv, row.change);
        csv += "\r\n";
    });
    return csv;
}

std::string OverviewJson(const std::vector<Client>& clients, const std::vector<OverviewRow>& rows,
                         const OverviewCounts& counts, const OverviewText& text, std::optional<int> staleAfterDays) {
    // The ordered form keeps the keys as they are added; the plain nlohmann type would sort them
    // by name.
    nlohmann::ordered_json j;
    j["verdict"] = VerdictText(counts, staleAfterDays);
    j["all_well"] = counts.allWell();
    nlohmann::ordered_json notRead = nlohmann::ordered_json::array();
    for (const std::string& line : text.notRead) {
        notRead.push_back(ShownBytes(line));
    }
    j["not_checked"] = notRead;
    // null means that there was no earlier run to compare with, an empty array that nothing
    // changed.
    j["changes"] = text.changes.known ? nlohmann::ordered_json(text.changes.lines) : nlohmann::ordered_json();
    nlohmann::ordered_json backups = nlohmann::ordered_json::array();
    ForEachRow(clients, rows, [&](const Client& client, const OverviewRow& row) {
        nlohmann::ordered_json b;
        b["client"] = client.key.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(client.name);
        b["path"] = ShownBytes(TrimSpaces(row.path));
        b["standing"] = StandingName(row);
        b["modified"] =
            row.modifiedNs ? nlohmann::ordered_json(IsoDateText(*row.modifiedNs)) : nlohmann::ordered_json();
        b["size"] = row.sizeBytes;
        b["parts"] = row.partsRead;
        b["stored_files"] = row.storedFiles;
        b["damaged_regions"] = row.damagedRegions;
        b["damaged_bytes"] = row.damagedBytes;
        b["version"] =
            row.dataVersion ? nlohmann::ordered_json(ShownBytes(*row.dataVersion)) : nlohmann::ordered_json();
        // Goes through the rounded text so that the JSON number agrees with the CSV: 12.3, not
        // 12.3456789.
        b["age_days"] =
            row.ageDays ? nlohmann::ordered_json(std::stod(AgeFigure(row.ageDays))) : nlohmann::ordered_json();
        b["stale"] = row.stale;
        b["shrunk"] = !row.shrunk.empty();
        // No limit is passed, so staleness is not among the reasons; the stale key carries it.
        b["why"] = Joined(RowProblems(row, std::nullopt), "; ");
        b["change"] = row.change;
        backups.push_back(std::move(b));
    });
    j["backups"] = std::move(backups);
    return j.dump(2) + "\n";
}

namespace {

// A backup as the pool hands it over: what the report gathers, and the file's date.
struct Gathered {
    ReportData data;
    // Empty when the file's stamp could not be read.
    std::optional<std::int64_t> modifiedNs;
};

// Whether the file at \p target could be a part of a backup set under another name than a backup's: a link, a file
// of several names, or one named like a part (NAME.001 to NAME.999). Only then is it looked for among every part
// of every set, which is a thousand names for each backup.
bool MayBeAPartOfASet(const std::string& target) {
    namespace stdfs = std::filesystem;
    std::error_code error;
    const stdfs::path path = fs::ToNativePath(target);
    const bool numbered =
        IsDigits(PathPart(target, PathComponent::Extension)) && PathPart(target, PathComponent::Extension).size() == 3;
    const bool link = stdfs::is_symlink(stdfs::symlink_status(path, error));
    const std::uintmax_t names = stdfs::hard_link_count(path, error);
    // An error counts as possible, so in doubt the longer search is made. A count of names other
    // than 1 means that the same file can be reached under a second name, which comparing names
    // would miss.
    return numbered || link || error || names != 1;
}

// A diagnostic line as the page and the summary give it: without the program's name and the line's end.
std::string WithoutProgramName(std::string line) {
    // Turns "quorvix-cli: some text" with its line end into "some text". A line without the prefix
    // only loses its line end.
    constexpr std::string_view kName = "quorvix-cli: ";
    if (line.compare(0, kName.size(), kName) == 0) {
        line.erase(0, kName.size());
    }
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// Copies the finished file \p from after what \p to holds.
bool CopyInto(const std::string& from, PageFile& to, std::string* whyNot) {
    // from must be finished before this is called, as it is opened anew by name and read to its
    // end.
    fs::InputFile copy;
    if (!copy.open(from)) {
        *whyNot = "the sections written beside it could not be read back";
        return false;
    }
    // One mebibyte at a time, so the sections of a large run need not fit into memory.
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        // A negative count is a failure and zero is the end of the file, so only a read that
        // reaches zero returns true.
        const std::int64_t n = copy.read(buffer.data(), buffer.size());
        if (n < 0) {
            *whyNot = "the sections written beside it could not be read back";
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!to.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)), whyNot)) {
            return false;
        }
    }
}

} // namespace

// Goes from quick refusals to the scan, then the checks, then files written beside their targets,
// and last to putting them in place. A failure on the way prints one line to err and returns
// kIncomplete. No target is touched before putInPlace runs, so a return before that point leaves
// the old files standing.
int RunOverview(const OverviewRequest& request, std::ostream& out, std::ostream& err) {
    const std::string& target = request.output;
    // Here "-" means standard output only for a table. RunReportCommand turns it away for an HTML
    // page.
    const bool tableToStdout = target == "-" && request.format != OverviewFormat::Html;
    const std::string refusedAs = NotWrittenAs(target);
    const ExpandedPaths expanded = ExpandPaths(request.arguments, request.recursive);
    const std::vector<std::string>& paths = expanded.paths;
    OverviewText text;
    for (const FolderFailure& failure : expanded.failures) {
        const std::string line = FolderFailureText(failure);
        err << line;
        // The failure is told at once and again on the page. It does not stop the run, as the
        // other paths are still checked, but an entry in notRead makes the exit status kIncomplete
        // at the end.
        text.notRead.push_back(WithoutProgramName(line));
    }

    // Done before a backup is read, so that a refused target does not cost a whole scan.
    if (!tableToStdout) {
        if (const std::string refusal = PageTargetRefusal(target, request.force); !refusal.empty()) {
            err << refusedAs << refusal << "\n";
            return exit_status::kIncomplete;
        }
        // A target to be replaced may itself be one of the backups, and writing the page there
        // would destroy it. One that could be a part under another name is held against each set
        // through WriteTargetRefusal; other targets are compared with the chosen files alone.
        if (request.force && fs::QueryEntry(target).kind != fs::EntryKind::Missing) {
            const bool mayBeAPart = MayBeAPartOfASet(target);
            for (const std::string& path : paths) {
                const std::string refusal = mayBeAPart ? WriteTargetRefusal(path, target)
                                            : fs::SameFile(target, TrimSpaces(path))
                                                ? std::string("it is the backup itself")
                                                : std::string();
                if (!refusal.empty()) {
                    err << refusedAs << ShownBytes(refusal) << " " << ShownBytes(TrimSpaces(path)) << "\n";
                    return exit_status::kIncomplete;
                }
            }
        }
    }
    const bool summaryToFile = !request.summaryPath.empty() && request.summaryPath != "-";
    if (summaryToFile) {
        if (const std::string refusal = PageTargetRefusal(request.summaryPath, true); !refusal.empty()) {
            err << "quorvix-cli: no summary written to " << ShownBytes(request.summaryPath) << ": " << refusal << "\n";
            return exit_status::kIncomplete;
        }
    }
    std::unique_ptr<History> history;
    // Opened before the scan, so a history that cannot be opened ends the run early. In a build
    // without SQLite, Open returns null and a run that asks for a history ends here.
    if (!request.historyPath.empty()) {
        std::string why;
        history = History::Open(request.historyPath, &why);
        if (!history) {
            // The reason names the history.
            err << "quorvix-cli: " << ShownBytes(why) << "; nothing was checked or written\n";
            return exit_status::kIncomplete;
        }
    }

    // The sections are written to files beside the page as the results come, problems apart from sound backups,
    // so that the page can give the problems first; the page's start, which needs every row, is written once they
    // are all in, and the sections are copied after it.
    const bool html = request.format == OverviewFormat::Html;
    std::string whyNot;
    fs::OutputFile problemSections;
    fs::OutputFile soundSections;
    // Both files are made even if one will stay empty, because finishing and copying below take
    // both.
    if (html && (!problemSections.createBeside(target, &whyNot) || !soundSections.createBeside(target, &whyNot))) {
        err << refusedAs << ShownBytes(whyNot) << "\n";
        return exit_status::kIncomplete;
    }
    std::vector<OverviewRow> rows;
    rows.reserve(paths.size());
    std::vector<std::string> folders;
    for (const std::string& argument : request.arguments) {
        // Only folders can shorten a path in the table; a backup that was named itself is shown as
        // given.
        if (fs::QueryEntry(TrimSpaces(argument)).kind == fs::EntryKind::Directory) {
            folders.push_back(TrimSpaces(argument));
        }
    }
    bool sectionsWritten = true;
    {
        ScanProgress progress(request.progress, paths, request.progressDelay);
        // The first function runs on the pool and changes nothing shared but the progress. The
        // second is called on this thread in the order of the paths, so it can add to rows and
        // write the sections without a lock, and the row of paths[i] ends up at rows[i].
        RunOrdered<Gathered>(
            paths.size(), request.jobs,
            [&](std::size_t i) {
                return progress.scanning(i, [&](std::atomic<std::int64_t>* bytesRead) {
                    Gathered gathered{GatherReport(paths[i], bytesRead), std::nullopt};
                    fs::FileStamp stamp;
                    // When the stamp cannot be read the date stays empty: the row then comes after
                    // the dated ones of its client and gets no age.
                    if (fs::ReadFileStamp(TrimSpaces(paths[i]), stamp)) {
                        gathered.modifiedNs = stamp.modifiedNs;
                    }
                    return gathered;
                });
            },
            [&](std::size_t i, Gathered&& gathered) {
                // Only the row is kept after this call. The full report goes once its section and
                // its diagnostics are written, so memory does not grow with the listings.
                rows.push_back(RowOf(gathered.data, i, gathered.modifiedNs));
                rows.back().shownPath = ShownPathOf(rows.back().path, folders);
                // After a failed write no other is tried, so whyNot keeps the first cause. The
                // scan still runs on for the diagnostics, and the failure ends the run further
                // down.
                if (html && sectionsWritten) {
                    const std::string section = OverviewSectionHtml(gathered.data, rows.back(), request.full);
                    fs::OutputFile& into = rows.back().standing == Standing::Sound ? soundSections : problemSections;
                    sectionsWritten = into.write(section.data(), section.size(), &whyNot);
                }
                progress.written([&] { err << ReportDiagnostics(gathered.data); });
            });
    }
    if (paths.empty()) {
        err << NothingFoundText(request.arguments, request.recursive, expanded);
    }

    // Taken once, so that the ages, the date on the page and the time in the history agree.
    const auto now = std::chrono::system_clock::now();
    std::vector<Client> clients = GroupByClient(rows);
    CheckOptions options{.now = now,
                         .staleAfterDays = request.staleAfterDays,
                         .shrinkBelowPercent = request.shrinkBelowPercent,
                         .previous = {}};
    // Without a history previous stays empty, and CheckClients then compares only within the
    // folders.
    if (history) {
        options.previous = [&history](const std::string& key, std::int64_t beforeNs) {
            return history->previousBackup(key, beforeNs);
        };
    }
    // The order of these steps is fixed: grouping puts the newest backup first, this call sets
    // stale and shrunk, CompareWithLastRun reads both, and SortClients reads them through
    // NeedsAttention.
    CheckClients(rows, clients, options);
    if (history) {
        // Read before this run is recorded, or the run would be compared with itself. The time of
        // the last run decides whether there was one, so a run that recorded no backups still
        // counts as known.
        const std::optional<std::int64_t> lastRunNs = history->lastRunNs();
        const std::vector<HistoryRecord> lastRun = history->lastRun();
        text.changes = CompareWithLastRun(rows, clients, lastRun, lastRunNs.has_value());
        // A history that could not be read part-way cannot say what changed: the check is not complete.
        if (!history->readError().empty()) {
            const std::string line = "could not read the history " + ShownBytes(request.historyPath) + ": " +
                                     ShownBytes(history->readError());
            err << "quorvix-cli: " << line << "\n";
            text.notRead.push_back(line);
        }
    }
    SortClients(clients, rows);
    const OverviewCounts counts = CountClients(clients, rows, text.changes, text.notRead.size());

    // Everything is written beside its target and finished first; the history then records the run, and only then
    // are the files put in place, so that a failure anywhere leaves the last good page and the history as they were.
    bool written = sectionsWritten;
    PageFile page;
    std::string table;
    if (html) {
        // Each step first tests written, so after a failure nothing more is done and whyNot keeps
        // its cause. Both section files must be finished before they are read back below.
        written =
            written && problemSections.finish(&whyNot) && soundSections.finish(&whyNot) && page.open(target, &whyNot);
        // The page's start goes straight to the page, a client's rows at a time.
        WriteOverviewStart([&](std::string_view piece) { written = written && page.write(piece, &whyNot); },
                           request.arguments, clients, rows, counts, text, request.staleAfterDays, request.generator,
                           now);
        // If a piece of the page's start could not be written, written is false by now and no
        // section is copied. Problems come first, then the sound backups, then the end of the
        // page.
        written = written && CopyInto(problemSections.writtenPath(), page, &whyNot) &&
                  CopyInto(soundSections.writtenPath(), page, &whyNot) &&
                  page.write(OverviewEndHtml(request.generator), &whyNot) && page.finish(request.force, &whyNot);
    } else {
        table = request.format == OverviewFormat::Csv
                    ? OverviewCsv(clients, rows)
                    : OverviewJson(clients, rows, counts, text, request.staleAfterDays);
        // A table for standard output is only kept in memory here; it is printed at the very end.
        written = tableToStdout ||
                  (page.open(target, &whyNot) && page.write(table, &whyNot) && page.finish(request.force, &whyNot));
    }
    // Needed on success and on failure alike, so it stands before the return below. Their content
    // is in the page by now.
    problemSections.discard();
    soundSections.discard();
    if (!written) {
        err << refusedAs << ShownBytes(whyNot) << "\n";
        return exit_status::kIncomplete;
    }
    const std::string summary =
        request.summaryPath.empty() ? std::string() : SummaryText(clients, rows, counts, text, request.staleAfterDays);
    PageFile summaryFile;
    // Finished but not yet put in place. As the page has not been put in place either, a summary
    // that cannot be written stops the run while the old page still stands.
    if (summaryToFile && !(summaryFile.open(request.summaryPath, &whyNot) && summaryFile.write(summary, &whyNot) &&
                           summaryFile.finish(true, &whyNot))) {
        err << "quorvix-cli: no summary written to " << ShownBytes(request.summaryPath) << ": " << ShownBytes(whyNot)
            << "\n";
        return exit_status::kIncomplete;
    }
    // The page and the summary are put in place inside the history's transaction, so that the history records a
    // check only when its page was written: a failure at any step leaves the last good page, the last good summary
    // and the history as they were.
    std::string notPutInPlace;
    // Called through the history while it records the run, or directly when there is none.
    // notPutInPlace takes the whole line meant for err, while why only tells the caller that the
    // step failed.
    const auto putInPlace = [&](std::string* why) {
        if (!tableToStdout && !page.commit(request.force, &whyNot)) {
            notPutInPlace = refusedAs + ShownBytes(whyNot);
            *why = "the page was not written";
            return false;
        }
        if (summaryToFile && !summaryFile.commit(true, &whyNot)) {
            notPutInPlace =
                "quorvix-cli: no summary written to " + ShownBytes(request.summaryPath) + ": " + ShownBytes(whyNot);
            *why = "the summary was not written";
            return false;
        }
        return true;
    };
    if (history) {
        // The records made one at a time, in the table's order.
        std::size_t client = 0;
        std::size_t of = 0;
        // Returns false when the records are used up, so they are never all held at once. For two
        // clients with 2 and 1 rows, the calls give both rows of the first, then the row of the
        // second, then false.
        const auto next = [&](HistoryRecord& record) {
            while (client < clients.size() && of == clients[client].rows.size()) {
                ++client;
                of = 0;
            }
            if (client == clients.size()) {
                return false;
            }
            record = RecordOf(rows[clients[client].rows[of++]], clients[client].name);
            return true;
        };
        std::string why;
        if (!history->recordRunFrom(ToNs(now), next, &why, putInPlace)) {
            // A filled text means that a file could not be put in place, so that is told and not a
            // failure of the history.
            if (!notPutInPlace.empty()) {
                err << notPutInPlace << "\n";
            } else {
                err << "quorvix-cli: the history " << ShownBytes(request.historyPath)
                    << " could not record this check: " << ShownBytes(why) << "; the page was not replaced\n";
            }
            return exit_status::kIncomplete;
        }
    } else if (std::string why; !putInPlace(&why)) {
        err << notPutInPlace << "\n";
        return exit_status::kIncomplete;
    }

    for (const Client& client : clients) {
        const OverviewRow& newest = rows[client.rows.front()];
        // These lines come after the files are in place, so a run that failed before prints only
        // its failure. Each client gets at most one line for its age and one for its size.
        if (newest.stale && request.staleAfterDays) {
            err << "quorvix-cli: " << ShownText(client.name) << ": no backup in " << Days(*request.staleAfterDays)
                << "; the newest, " << ShownBytes(TrimSpaces(newest.path)) << ", is "
                << (newest.ageDays ? AgeText(*newest.ageDays) : std::string("?")) << " old\n";
        }
        if (!newest.shrunk.empty()) {
            err << "quorvix-cli: " << ShownBytes(TrimSpaces(newest.path)) << ": " << newest.shrunk << "\n";
        }
    }
    for (const std::string& line : text.changes.lines) {
        // Picks the lines about clients, which begin with "gone since"; those about single files
        // begin with "backup gone" and stay out.
        if (line.compare(0, 5, "gone ") == 0) {
            err << "quorvix-cli: " << line << "\n";
        }
    }
    // Something unread outweighs the rest, since a partial check can vouch neither for all being
    // well nor for the full list of problems.
    const int status = !text.notRead.empty() ? exit_status::kIncomplete
                       : counts.allWell()    ? exit_status::kAllWell
                                             : exit_status::kAttention;
    // Printed only now, so a run that could not be recorded leaves nothing on standard output for
    // another program to read.
    if (tableToStdout) {
        out << table;
    } else if (!request.quiet) {
        out << (html ? "The overview has been written to " : "The table has been written to ") << ShownBytes(target)
            << "\n";
    }
    // A quiet run stays silent unless something is not well or changed notably: a client that was
    // mended makes it print even when all is well now.
    if (request.summaryPath == "-" && (!request.quiet || status != exit_status::kAllWell || text.changes.notable > 0)) {
        out << summary;
    }
    return status;
}

} // namespace quorvix::cli

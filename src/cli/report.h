#pragma once

// The report command: one self-contained HTML page about a backup (who it belongs to, its listing with the
// damaged entries marked, and a drawing of each part with its entries and damaged regions). Building the page
// is pure; reading the backup and writing the page are the two functions at the end.

#include "cli/damage_map.h"
#include "cli/html_text.h"
#include "engine/backup_info.h"
#include "engine/contents_map.h"
#include "fs/file_system.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::cli {

/// What a report shows about one backup.
struct ReportData {
    std::string path; ///< as given
    StatusCode code = 0;
    /// The validation's fields and, when the listing ran, its lines.
    BackupInfo info;
    /// Set only when the version search ran (the code was below 10).
    std::optional<std::string> dataVersion;
    /// Whether the listing ran: only for a file whose header was read as an accounts backup's.
    bool listed = false;
    bool summaryWritten = false;
    ContentsMap map;

    /// A readable accounts backup whose whole set was there and listed.
    [[nodiscard]] bool ok() const { return code >= 1 && code <= 4 && summaryWritten; }
};

/// The page's Content-Security-Policy: nothing may be loaded, run, sent or framed; only the page's own inline style
/// applies. The page needs no more, so a fault in its escaping could still do nothing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

/// What the damage of a map comes to.
struct DamageFigures {
    std::size_t regions = 0;
    std::int64_t bytes = 0;         ///< in the damaged regions
    std::int64_t markedEntries = 0; ///< stored files marked damaged: the least that were
    std::int64_t setBytes = 0;      ///< of the parts read
};
DamageFigures FiguresOf(const ContentsMap& map);

/// The first part of \p data's set that was not read, when the set was not read to its end (the parts after it were
/// not read either); empty when there is none.
std::string FirstPartNotRead(const ReportData& data);

// Pieces of the page, which the overview of many backups puts together its own way. An id a piece gives an element
// ends in \p idSuffix, so that several backups' pieces can stand on one page.

/// The style sheet of the report pages.
std::string_view ReportStyle();
/// A page up to and including its <body> tag: the policy, \p titleHtml as its title, the style sheet with
/// \p extraStyle after it.
std::string PageStart(const std::string& titleHtml, const std::string& generator, std::string_view extraStyle = {});
/// The facts of \p data (status, company, description, part, the part files read and not read, version, contents)
/// as a table, then a notice for what it is not (an accounts backup, readable, a whole set, listed to its end).
void AppendFacts(std::string& html, const ReportData& data, std::string_view idSuffix);
/// The verdict on the damage of \p data's map, whose parts must not be empty.
void AppendVerdict(std::string& html, const ReportData& data, std::string_view idSuffix);
/// The listing as a table, damaged entries marked; with \p onlyDamaged those alone, and nothing without any.
void AppendListingTable(std::string& html, const ReportData& data, bool onlyDamaged);
/// The key to a damage map's colours.
inline constexpr std::string_view kMapLegend =
    "<ul class=\"legend\"><li><span class=\"swatch bar\"></span>the bytes of a part file, from its first to its "
    "last</li><li><span class=\"swatch entry\"></span>a stored file</li><li><span class=\"swatch "
    "damage\"></span>damaged: a run of more than 265 zero bytes</li></ul>\n";

/// The whole page. \p generator names the program that wrote it ("quorvix-cli 1.0.0"), \p made when.
std::string ReportHtml(const ReportData& data, const std::string& generator,
                       std::chrono::system_clock::time_point made);

/// Validates \p path, reads its version and, for a file whose header was read as an accounts backup's, lists it
/// with the map. The scans add the bytes they read to \p bytesRead when it is given.
ReportData GatherReport(const std::string& path, std::atomic<std::int64_t>* bytesRead = nullptr);

/// The default report of a backup: beside it, named after it with the extension ".html"
/// (/backups/SAGEBACK.001 gives /backups/SAGEBACK.html).
std::string ReportPath(const std::string& backupPath);

/// The start of every line that says a page (or table) was not written: "quorvix-cli: no report written to TARGET: ".
std::string NotWrittenAs(const std::string& target);

/// Why nothing may be written to \p target, before anything is read: "it is a folder", "the file exists (--force
/// replaces it)", "it is not a regular file"; empty when it may.
std::string PageTargetRefusal(const std::string& target, bool force);

/// A page (or a table, or a summary) written beside its target piece by piece, then put in place in one step:
/// with \p force replacing the file there and keeping what a replacement keeps (its permissions; on Windows its
/// attributes and security), without it only where no file is at that moment. Created private to its owner; once put
/// in place it has what a new file gets under the user's umask, or what it replaced. Removed unless committed.
class PageFile {
public:
    bool open(const std::string& target, std::string* whyNot);
    bool write(std::string_view piece, std::string* whyNot);
    /// Flushes and closes it; \p force as for commit.
    bool finish(bool force, std::string* whyNot);
    /// Puts the finished file in place.
    bool commit(bool force, std::string* whyNot);

private:
    fs::OutputFile m_file;
};

/// What is wrong with the backup of \p data, one line each for standard error: the report's and the overview's.
std::string ReportDiagnostics(const ReportData& data);

struct ReportRequest {
    std::string path;   ///< the backup, as given
    std::string output; ///< where the report goes; empty for ReportPath(path)
    bool force = false; ///< whether an existing file there may be replaced
    std::string generator;
};

/// The report command: writes the report of one backup and says where on \p out; problems go to \p err, one line
/// each. Returns the exit status: 0 when the report was written about a readable, complete accounts backup without
/// damage, 1 when it was written about anything else, 3 when it could not be written.
int RunReport(const ReportRequest& request, std::ostream& out, std::ostream& err);

} // namespace quorvix::cli

#pragma once

// The report command: one self-contained HTML page about a backup (who it belongs to, its listing with the
// damaged entries marked, and a drawing of each part with its entries and damaged regions). Building the page
// is pure; reading the backup and writing the page are the two functions at the end.

#include "engine/backup_info.h"
#include "engine/contents_map.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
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

/// A stretch of one part covered by a reported zero run: a run that goes on past the end of its part gives one
/// span in each part it covers.
struct DamageSpan {
    std::size_t part = 0;
    std::int64_t offset = 0; ///< 0-based, in the part
    std::int64_t length = 0;
    std::size_t run = 0; ///< index into ContentsMap::runs
};

/// The spans of every run of \p map, in the order of the runs, each run's spans in part order; never past the end
/// of the last part read.
std::vector<DamageSpan> DamageSpans(const ContentsMap& map);

/// A drawn stretch of a part's bar, in the drawing's units.
struct BarMark {
    double x = 0;
    double width = 0;
    std::int64_t bytes = 0; ///< bytes of damage it stands for
    std::size_t count = 0;  ///< spans (or entries) it stands for
    std::size_t firstRun = 0;
};

/// Width in the drawing's units of a part's bar.
inline constexpr double kBarWidth = 920;
/// The narrowest damage mark drawn, so that a region of a few hundred bytes in a part of gigabytes still shows.
inline constexpr double kNarrowestMark = 2;

/// The damage marks of part \p part: its spans scaled to the bar, each at least kNarrowestMark wide, merged where
/// they would touch or overlap.
std::vector<BarMark> DamageMarks(const ContentsMap& map, const std::vector<DamageSpan>& spans, std::size_t part);
/// The entry ticks of part \p part: one per half unit of the bar that holds entries.
std::vector<BarMark> EntryTicks(const ContentsMapPart& part);

/// The inline SVG drawing of the parts of \p data's map. Empty when no part was read.
std::string DamageMapSvg(const ReportData& data);

/// \p text with the characters HTML gives a meaning to (& < > " ') written as references, and control characters
/// as U+FFFD. \p text is UTF-8.
std::string HtmlEscape(std::string_view text);

/// The page's Content-Security-Policy: nothing may be loaded, run, sent or framed; only the page's own inline style
/// applies. The page needs no more, so a fault in its escaping could still do nothing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

/// \p made as the page gives it: "2024-02-29 13:05:09 UTC".
std::string MadeAtText(std::chrono::system_clock::time_point made);

/// The whole page. \p generator names the program that wrote it ("quorvix-cli 1.0.0"), \p made when.
std::string ReportHtml(const ReportData& data, const std::string& generator,
                       std::chrono::system_clock::time_point made);

/// Validates \p path, reads its version and, for a file whose header was read as an accounts backup's, lists it
/// with the map.
ReportData GatherReport(const std::string& path);

/// The default report of a backup: beside it, named after it with the extension ".html"
/// (/backups/SAGEBACK.001 gives /backups/SAGEBACK.html).
std::string ReportPath(const std::string& backupPath);

struct ReportRequest {
    std::string path;   ///< the backup, as given
    std::string output; ///< where the report goes; empty for ReportPath(path)
    bool force = false; ///< whether an existing file there may be replaced
    std::string generator;
};

/// The report command: writes the report of one backup and says where on \p out; problems go to \p err, one line
/// each. Returns the exit status: 0 when the report was written about a readable, complete accounts backup, 1
/// otherwise.
int RunReport(const ReportRequest& request, std::ostream& out, std::ostream& err);

} // namespace quorvix::cli

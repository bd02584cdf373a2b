/*
 * Turns one accounts backup into a single HTML page: its identity, a damage verdict and map, the
 * damaged regions and the stored files. RunReport first settles that the backup is there and the
 * target may be written, then GatherReport validates and scans the set into a ReportData,
 * ReportHtml renders that as one string, and PageFile brings it to disk by open, write, finish and
 * commit, in that order. The Append functions add to the string they are given and only read the
 * ReportData. Text from the backup passes through an HtmlOf function where it is inserted, while
 * parameters named with Html at the end must hold finished markup.
 */
#include "cli/report.h"

#include "cli/cli_core.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/list_file.h"
#include "engine/listing_line.h"
#include "engine/part_set.h"
#include "engine/scan_options.h"
#include "engine/validate_backup.h"
#include "fs/file_system.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <chrono>
#include <cstdio>
#include <string_view>

namespace quorvix::cli {
namespace {

// The class names are one half of an agreement with the markup built below, such as facts, list,
// corrupt, mark, notice and verdict with clean, damaged or partial: renaming one on one side alone
// leaves that element unstyled. For print, the rules keep a row, a notice or the map from being
// split between pages, and ask for exact colours because browsers may otherwise drop the
// backgrounds that tell the verdicts apart.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light; }
body { font-family: "Segoe UI", "Liberation Sans", "DejaVu Sans", Arial, sans-serif; color: #1d2733; background: #fff;
       max-width: 980px; margin: 24px auto; padding: 0 16px; line-height: 1.4; }
h1 { font-size: 1.6em; margin: 0 0 0.1em; }
h2 { font-size: 1.2em; border-bottom: 1px solid #c9d3de; padding-bottom: 0.2em; margin: 1.6em 0 0.6em; }
.path { font-family: "DejaVu Sans Mono", Consolas, monospace; color: #4a5a6b; overflow-wrap: anywhere; margin: 0; }
table { border-collapse: collapse; }
table.facts th { text-align: left; padding: 3px 18px 3px 0; vertical-align: top; color: #4a5a6b; font-weight: 600;
                 white-space: nowrap; }
table.facts td { padding: 3px 0; overflow-wrap: anywhere; }
.notice { background: #fff4d6; border: 1px solid #d9a521; padding: 10px 14px; border-radius: 4px; }
.verdict { padding: 10px 14px; border-radius: 4px; font-weight: 600; }
.verdict.clean { background: #e3f4e6; border: 1px solid #4d9a5b; }
.verdict.damaged { background: #fbe6e4; border: 1px solid #a8302c; }
.verdict.partial { background: #fff4d6; border: 1px solid #d9a521; }
.made { color: #4a5a6b; margin: 0.2em 0 0; }
svg.damage-map { display: block; width: 100%; height: auto; margin: 10px 0; }
svg.damage-map text { font-family: inherit; font-size: 13px; fill: #1d2733; }
svg.damage-map text.scale { font-size: 11px; fill: #4a5a6b; }
.legend { list-style: none; padding: 0; margin: 0 0 1em; display: flex; flex-wrap: wrap; gap: 6px 22px; }
.legend li { display: flex; align-items: center; gap: 6px; }
.swatch { display: inline-block; width: 22px; height: 12px; border: 1px solid #8196ad; }
.swatch.entry { width: 2px; height: 18px; border: none; background: #1f3a5f; }
.swatch.damage { background: #d7191c; border-color: #d7191c; }
.swatch.bar { background: #cfd9e4; }
table.list { width: 100%; font-size: 0.92em; }
table.list th { text-align: left; border-bottom: 2px solid #c9d3de; padding: 3px 8px; }
table.list td { border-bottom: 1px solid #e6ebf0; padding: 2px 8px; vertical-align: top; }
table.list td.name { font-family: "DejaVu Sans Mono", Consolas, monospace; overflow-wrap: anywhere; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tr.corrupt td { background: #fbe6e4; }
.mark { color: #a8302c; font-weight: 700; white-space: nowrap; }
footer { margin-top: 2em; color: #6b7a8a; font-size: 0.85em; }
@media print {
  body { max-width: none; margin: 0; padding: 0; font-size: 10pt; }
  h2 { break-after: avoid; }
  thead { display: table-header-group; }
  tr, svg.damage-map, .notice, .verdict { break-inside: avoid; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// The first test keeps an empty set from dividing by zero and answers a plain 0% when nothing is
// lost. A small but real loss must not be rounded to 0.00%, so it is put in words: 512 of 4096
// bytes gives 12.50%, while 1 of 1,000,000 is 0.0001 and gives "less than 0.01%".
std::string Percent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0 || part <= 0) {
        return "0%";
    }
    const double percent = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    if (percent < 0.01) {
        return "less than 0.01%";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", percent);
    return text;
}

// The first part the walk did not read and why, when the set was not read to its end; the parts after it were not
// read either, and how many there are is not known, since only a part's own header says whether one follows it.
std::string PartsNotReadHtml(const ReportData& data) {
    const std::string next = FirstPartNotRead(data);
    if (next.empty()) {
        return {};
    }
    std::string why;
    // The two conditions repeat those in FirstPartNotRead, so whenever a name comes back from
    // there one of them supplies the reason; change them together, or the text ends at its colon.
    // A stopped listing is asked about first, and its reason is then the first contents line
    // rather than the status.
    if (data.listed && !data.summaryWritten) {
        why = HtmlOfBytes(data.info.ContentsLines.front());
        if (!data.info.ContentsDetail.empty()) {
            why += " (" + HtmlOfBytes(data.info.ContentsDetail) + ")";
        }
    } else if (data.code >= status::kLaterPartNotFound && data.code <= status::kLaterPartTooShort) {
        why = HtmlOfBytes(data.info.StatusText);
        if (!data.info.StatusDetail.empty()) {
            why += " (" + HtmlOfBytes(data.info.StatusDetail) + ")";
        }
    }
    return HtmlOfBytes(FileNameOf(next)) + " and any parts after it: " + why;
}

// Label and value both go in as they stand, so the caller must have escaped the value already. An
// empty value is spelled out, which lets a reader tell a field the backup leaves blank from a page
// that failed to show it.
void AppendFact(std::string& html, std::string_view label, const std::string& valueHtml) {
    html += "<tr><th>";
    html += label;
    html += "</th><td>";
    html += valueHtml.empty() ? std::string("<span class=\"none\">(none)</span>") : valueHtml;
    html += "</td></tr>\n";
}

} // namespace

// Writes the table of facts, then the notices that qualify it. The suffix is added to the id of
// each notice, so that a page holding several backups can keep its ids distinct; the single report
// passes an empty one.
void AppendFacts(std::string& html, const ReportData& data, std::string_view idSuffix) {
    const BackupInfo& info = data.info;
    const std::string suffix = HtmlEscape(idSuffix);
    html += "<table class=\"facts\">\n";
    std::string status = HtmlOfBytes(info.StatusText);
    if (!info.StatusDetail.empty()) {
        status += " (" + HtmlOfBytes(info.StatusDetail) + ")";
    }
    AppendFact(html, "Status", status);
    AppendFact(html, "Company", HtmlOfBackupText(info.CompanyName));
    AppendFact(html, "Description", HtmlOfBackupText(info.Description));
    AppendFact(html, "Part", HtmlEscape(info.PartLabel));
    // The map is filled by the listing alone, so a backup that was not listed has no parts here
    // and gets no row.
    if (!data.map.parts.empty()) {
        std::string parts;
        for (std::size_t i = 0; i < data.map.parts.size(); ++i) {
            parts += (i > 0 ? "<br>" : "") + HtmlOfBytes(FileNameOf(data.map.parts[i].path)) + " (" +
                     Grouped(data.map.parts[i].size) + " bytes)";
        }
        AppendFact(html, data.map.parts.size() == 1 ? "Part file read" : "Part files read", parts);
    }
    if (const std::string notRead = PartsNotReadHtml(data); !notRead.empty()) {
        AppendFact(html, "Part files not read", notRead);
    }
    // GatherReport looks for the version under this same condition. With a failure code no search
    // was made, and a row saying that none was found would claim one.
    if (data.code < status::kFirstFailure) {
        const std::string version = data.dataVersion ? *data.dataVersion : std::string();
        // Without the whole set the record may be in a part that was not read.
        const char* none = data.ok() ? "unknown (no version record found)" : "not found in the parts read";
        AppendFact(html, "Sage 50 version", version.empty() ? std::string(none) : HtmlOfBytes(version));
    }
    if (data.listed) {
        AppendFact(html, "Contents", HtmlOfBytes(info.ContentsLines.front()));
    }
    html += "</table>\n";
    // The order of the tests matters. The two codes for a foreign file are compared by value
    // before the ranges, so they get their own wording wherever they lie. The last range has no
    // upper bound of its own: it means kLaterPartNotFound up to just below kFirstFailure only
    // because the failures were taken by the branch before it.
    if (data.code == status::kPayrollBackup || data.code == status::kNotSageBackup) {
        // A part label exists only once the chosen file's own header was read as an accounts
        // backup's. With a label present, the foreign file must therefore be another part of the
        // set, and the listing that follows still has something to show.
        const bool chosenFile = info.PartLabel.empty();
        html += R"(<p class="notice" id="not-accounts)" + suffix + R"(">)";
        html += chosenFile ? "This file is not a Sage 50 Accounts backup: "
                           : "A part of this set is not a Sage 50 "
                             "Accounts backup: ";
        html += HtmlOfBytes(info.StatusText);
        html += chosenFile ? ". There is nothing to list or map in it.</p>\n" : ".</p>\n";
    } else if (data.code >= status::kFirstFailure) {
        html += R"(<p class="notice" id="not-readable)" + suffix + R"(">This file could not be read as a backup: )" +
                HtmlOfBytes(info.StatusText) + ".</p>\n";
    } else if (data.code >= status::kLaterPartNotFound) {
        html += R"(<p class="notice" id="incomplete)" + suffix +
                R"(">The set on disk is not complete or not consistent: )" + HtmlOfBytes(info.StatusText) +
                ". What follows covers the parts that could be read.</p>\n";
    }
    // Tested apart from the chain above, since a listing can stop early whatever the status code
    // says; a page may carry both notices.
    if (data.listed && !data.summaryWritten) {
        std::string why = HtmlOfBytes(info.ContentsLines.front());
        if (!info.ContentsDetail.empty()) {
            why += " (" + HtmlOfBytes(info.ContentsDetail) + ")";
        }
        html +=
            R"(<p class="notice" id="listing-stopped)" + suffix + R"(">The listing stopped early: )" + why + ".</p>\n";
    }
}

// Ends in exactly one of three paragraphs: partial when no damage was seen but the set is not
// whole, clean when no damage was seen in a whole set, and damaged as soon as there is one region.
// All three share one id, so a reader of the page finds the verdict in the same place whatever it
// says.
void AppendVerdict(std::string& html, const ReportData& data, std::string_view idSuffix) {
    const ContentsMap& map = data.map;
    const DamageFigures figures = FiguresOf(map);
    const std::int64_t marked = figures.markedEntries;
    const std::int64_t setBytes = figures.setBytes;
    const std::string id = "verdict" + HtmlEscape(idSuffix);
    const std::string partsRead = map.parts.size() == 1
                                      ? "the part read"
                                      : "the " + Grouped(static_cast<std::int64_t>(map.parts.size())) + " parts read";
    // What was not read cannot be called undamaged, nor a set whose parts do not belong together.
    std::string notWhole;
    // Stays empty for a set that is ok, and the branches below use that as their test. When no
    // unread part can be named, as with parts that were read but do not agree, the status text
    // gives the reason instead.
    if (!data.ok()) {
        const std::string notRead = PartsNotReadHtml(data);
        notWhole = notRead.empty() ? "The set is not complete or not consistent (" + HtmlOfBytes(data.info.StatusText) +
                                         "): this is no verdict on the whole backup."
                                   : "Not read, and not checked: " + notRead + ".";
    }
    // No regions is good news only for a whole set, so the partial wording has to be settled
    // before the clean one. Testing in the other order would print "No damage found" over parts
    // that nobody read.
    if (map.runs.empty()) {
        if (!notWhole.empty()) {
            html += R"(<p class="verdict partial" id=")" + id +
                    "\">No verdict on the whole backup: no damaged region in " + partsRead + " (" + Grouped(setBytes) +
                    " bytes, " + Plural(data.info.ContentsCount, "stored file", "stored files") + "). " + notWhole +
                    "</p>\n";
            return;
        }
        html += R"(<p class="verdict clean" id=")" + id +
                "\">No damage found: " + Plural(data.info.ContentsCount, "stored file", "stored files") +
                ", no run of zero bytes long enough " + "to mark one, in " + Grouped(setBytes) + " bytes.</p>\n";
        return;
    }
    // The regions lead: a stored file whose name lay inside one is gone from the listing, so the count of the
    // files marked is only the least that was lost.
    const std::int64_t damaged = figures.bytes;
    // The percentage is taken of the bytes of the parts read, not of the whole set, whose size is
    // unknown when parts are missing. With 1,000 zero bytes in two parts of 50,000 bytes each it
    // is 1.00%. An incomplete set adds its caveat at the end, as the damage found stands either
    // way.
    html += R"(<p class="verdict damaged" id=")" + id +
            "\">Damaged: " + Plural(static_cast<std::int64_t>(map.runs.size()), "region", "regions") +
            " of zero bytes, " + Grouped(damaged) + " bytes lost in all, " + Percent(damaged, setBytes) + " of the " +
            Grouped(setBytes) + " bytes of " + partsRead + ". At least " +
            Plural(marked, "stored file", "stored files") + " damaged (of " + Grouped(data.info.ContentsCount) +
            " found): a stored file whose name lay inside a damaged region is lost with it, neither listed nor "
            "counted.";
    if (!notWhole.empty()) {
        html += " " + notWhole;
    }
    html += "</p>\n";
}

namespace {

// The identity of the backup, in a section of its own.
void AppendIdentity(std::string& html, const ReportData& data) {
    html += "<section id=\"identity\">\n<h2>Backup</h2>\n";
    AppendFacts(html, data, {});
    html += "</section>\n";
}

// One row for each region, numbered from 1 in the order of the map. An undamaged backup gets no
// section at all, heading included.
void AppendRuns(std::string& html, const ReportData& data) {
    if (data.map.runs.empty()) {
        return;
    }
    // The headings in a thead, which a printed page repeats at the top of every page the table runs onto.
    html += "<section id=\"regions\">\n<h2>Damaged regions</h2>\n<table class=\"list\">\n"
            "<thead><tr><th class=\"num\">#</th><th>Part file</th><th class=\"num\">Starts at byte</th>"
            "<th class=\"num\">Zero bytes</th><th>Noted after</th></tr></thead>\n<tbody>\n";
    NotedNames names(data.info.ContentsLines);
    for (std::size_t i = 0; i < data.map.runs.size(); ++i) {
        const DamageRun& run = data.map.runs[i];
        // run.part counts from 0 into the parts of the map. The bounds test leaves the cell empty
        // for an index beyond them, where indexing would be undefined behaviour.
        const std::string part = run.part < data.map.parts.size() ? FileNameOf(data.map.parts[run.part].path) : "";
        html += "<tr><td class=\"num\">" + std::to_string(i + 1) + "</td><td>" + HtmlOfBytes(part) +
                "</td><td class=\"num\">" + Grouped(run.start) + "</td><td class=\"num\">" + Grouped(run.length) +
                "</td><td class=\"name\">" + HtmlOfBackupText(names(run.line)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</section>\n";
}

// Called only when the backup was listed, because front() needs the contents to have a first line.
// That line is the summary, or the reason the listing stopped, and is shown above the table
// instead of as a row in it.
void AppendListing(std::string& html, const ReportData& data) {
    html += "<section id=\"listing\">\n<h2>Stored files</h2>\n<p>" + HtmlOfBytes(data.info.ContentsLines.front()) +
            "</p>\n";
    AppendListingTable(html, data, false);
    html += "</section>\n";
}

} // namespace

// Sums up the map for both the verdict on the page and the diagnostics on the terminal, so the two
// cannot disagree.
DamageFigures FiguresOf(const ContentsMap& map) {
    DamageFigures figures;
    figures.regions = map.runs.size();
    std::int64_t lastLine = 0;
    for (const DamageRun& run : map.runs) {
        figures.bytes += run.length;
        // The notes of one entry follow each other.
        if (run.line != lastLine) {
            ++figures.markedEntries;
            lastLine = run.line;
        }
    }
    for (const ContentsMapPart& part : map.parts) {
        figures.setBytes += part.size;
    }
    return figures;
}

// Gives the path of the part at which reading ended, or an empty string when neither the listing
// nor the set was cut short. Other status codes, such as parts that were read but do not match,
// fall outside the range and so name no part.
std::string FirstPartNotRead(const ReportData& data) {
    const bool listingStopped = data.listed && !data.summaryWritten;
    const bool setCut = data.code >= status::kLaterPartNotFound && data.code <= status::kLaterPartTooShort;
    if (!listingStopped && !setCut) {
        return {};
    }
    const PartSet set(TrimSpaces(data.path));
    // Parts are numbered from 1 and read in order, so the one after those in the map is the first
    // unread: with two parts read this asks for part 3.
    return set.partPath(static_cast<int>(data.map.parts.size()) + 1);
}

void AppendListingTable(std::string& html, const ReportData& data, bool onlyDamaged) {
    const BackupInfo& info = data.info;
    std::vector<bool> marked(info.ContentsLines.size(), false);
    bool anyMarked = false;
    for (const DamageRun& run : data.map.runs) {
        if (run.line >= 1 && static_cast<std::size_t>(run.line) < marked.size()) {
            marked[static_cast<std::size_t>(run.line)] = true;
            anyMarked = true;
        }
    }
    // Leaves before writing the table head, so that a caller never gets a table without rows. One
    // line means the summary alone.
    if (info.ContentsLines.size() <= 1 || (onlyDamaged && !anyMarked)) {
        return;
    }
    html += "<table class=\"list\">\n<thead><tr><th class=\"num\">#</th><th>Stored name</th><th>Damage "
            "(position in its part/zero bytes)</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 1; i < info.ContentsLines.size(); ++i) {
        if (onlyDamaged && !marked[i]) {
            continue;
        }
        // Only an entry the map found damage after is split: an unmarked stored name may end like a marked one.
        const ListingLine line =
            marked[i] ? SplitListingLine(info.ContentsLines[i]) : ListingLine{info.ContentsLines[i], {}};
        html += marked[i] ? "<tr class=\"corrupt\">" : "<tr>";
        // The number is the entry's place in the full listing even when rows are skipped: with
        // only entries 2 and 5 damaged, the short table shows 2 and 5, not 1 and 2.
        html += "<td class=\"num\">" + std::to_string(i) + "</td><td class=\"name\">" + HtmlOfBackupText(line.name) +
                "</td><td>";
        if (marked[i]) {
            html += "<span class=\"mark\">&lt;== CORRUPT</span> " + HtmlOfBackupText(line.damage);
        }
        html += "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
}

std::string_view ReportStyle() {
    return kStyle;
}

// Writes everything up to the open body, which the caller must close. The title has to arrive
// escaped, while the generator is escaped here. The extra style goes in unescaped after the common
// one, so of two rules with equal weight its own wins.
std::string PageStart(const std::string& titleHtml, const std::string& generator, std::string_view extraStyle) {
    // The policy first, before anything it governs: the page needs nothing but its own style element, so a fault
    // in the escaping could still load or run nothing.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       std::string(kContentSecurityPolicy) +
                       "\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += R"(<meta name="generator" content=")" + HtmlEscape(generator) + "\">\n";
    html += "<title>" + titleHtml + "</title>\n<style>";
    html += kStyle;
    html += extraStyle;
    html += "</style>\n</head>\n<body>\n";
    return html;
}

// Renders from the gathered data alone and does not look at the backup again, so each section
// describes the same scan. The title and heading use the trimmed path, as the target's name does.
std::string ReportHtml(const ReportData& data, const std::string& generator,
                       std::chrono::system_clock::time_point made) {
    const std::string chosen = TrimSpaces(data.path);
    std::string html = PageStart("Backup report: " + HtmlOfBytes(FileNameOf(chosen)), generator);
    html += "<header>\n<h1>Backup report: " + HtmlOfBytes(FileNameOf(chosen)) + "</h1>\n<p class=\"path\">" +
            HtmlOfBytes(chosen) + "</p>\n<p class=\"made\" id=\"made\">Made " + MadeAtText(made) + " by " +
            HtmlEscape(generator) + "</p>\n</header>\n";
    AppendIdentity(html, data);
    // Without any part read there is nothing to judge or draw, so the verdict is left out together
    // with the map; the notices among the facts then say why.
    if (!data.map.parts.empty()) {
        html += "<section id=\"damage\">\n<h2>Damage map</h2>\n";
        AppendVerdict(html, data, {});
        html += DamageMapSvg(data.map, data.info.ContentsLines);
        html += kMapLegend;
        html += "</section>\n";
        AppendRuns(html, data);
    }
    if (data.listed) {
        AppendListing(html, data);
    }
    html += "<footer>Written by " + HtmlEscape(generator) + ".</footer>\n</body>\n</html>\n";
    return html;
}

// Validation has to come first: its code and part label decide whether the version search and the
// listing run at all. Both get the same options, so a given bytesRead is one counter for the two
// scans. Afterwards, listed without summaryWritten means that the listing began but did not reach
// its end, a pair that the page and the diagnostics both test for.
ReportData GatherReport(const std::string& path, std::atomic<std::int64_t>* bytesRead) {
    ReportData data;
    data.path = path;
    data.code = ValidateBackup(path, data.info);
    const ScanOptions options{.bytesRead = bytesRead};
    if (data.code < status::kFirstFailure) {
        data.dataVersion = GetDataVersion(path, options);
    }
    // As for the list file: only a file whose header was read as an accounts backup's is listed.
    if (data.code < status::kFirstFailure || !data.info.PartLabel.empty()) {
        data.listed = true;
        // Adds the contents to the same info that validation filled, and the parts and damaged
        // regions to the map.
        data.summaryWritten = ListBackupContents(path, data.info, options, &data.map);
    }
    return data;
}

// Puts the page in the backup's own folder under its base name. Two backups there that share a
// base name share a target too, and without force the second is then refused because the first
// page exists.
std::string ReportPath(const std::string& backupPath) {
    const std::string path = TrimSpaces(backupPath);
    return SiblingPath(path, PathPart(path, PathComponent::BaseName) + ".html");
}

// The opening of a message that the caller completes with the reason, hence the colon and space at
// its end.
std::string NotWrittenAs(const std::string& target) {
    return "quorvix-cli: no report written to " + ShownBytes(target) + ": ";
}

// An empty answer means the target may be used. Force lifts only the refusal of an existing
// regular file; a folder or a device is turned down with it too. The answer holds for this moment
// alone, so commit applies force once more when the page is put in place.
std::string PageTargetRefusal(const std::string& target, bool force) {
    if (target.empty() || fs::IsSeparator(target.back())) {
        return "not a file name";
    }
    switch (fs::QueryEntry(target).kind) {
    case fs::EntryKind::Directory:
        return "it is a folder";
    case fs::EntryKind::Other:
        return "it is not a regular file";
    case fs::EntryKind::Regular:
        return force ? std::string() : std::string("the file exists (--force replaces it)");
    case fs::EntryKind::Missing:
        break;
    }
    return {};
}

bool PageFile::open(const std::string& target, std::string* whyNot) {
    return m_file.createBeside(target, whyNot);
}

bool PageFile::write(std::string_view piece, std::string* whyNot) {
    return m_file.write(piece.data(), piece.size(), whyNot);
}

// Must be given the same force as commit: each chooses between replacing and creating, and the two
// choices belong together.
bool PageFile::finish(bool force, std::string* whyNot) {
    return force ? m_file.finishAsReplacement(whyNot) : m_file.finish(whyNot);
}

bool PageFile::commit(bool force, std::string* whyNot) {
    // Without force a file that appeared in the meantime is still not replaced.
    return force ? m_file.replaceTarget(whyNot) : m_file.createTarget(whyNot);
}

std::string ReportDiagnostics(const ReportData& data) {
    // What is wrong with the backup, in the words of the contents command.
    ContentsResult problems;
    problems.path = data.path;
    problems.info = data.info;
    problems.code = data.code;
    // A backup that was never listed has no summary either. Passing that on as it is would make it
    // look like a listing that stopped early.
    problems.summaryWritten = data.summaryWritten || !data.listed;
    problems.listFileWanted = false;
    std::string text = Diagnostics(problems);
    // A damaged backup needs attention too, though its set is whole.
    if (!data.map.runs.empty()) {
        const DamageFigures figures = FiguresOf(data.map);
        text += "quorvix-cli: " + ShownBytes(data.path) +
                ": damaged: " + Plural(static_cast<std::int64_t>(figures.regions), "region", "regions") +
                " of zero bytes, " + Grouped(figures.bytes) + " bytes in all, at least " +
                Plural(figures.markedEntries, "stored file", "stored files") + " damaged\n";
    }
    return text;
}

// Returns 0 for a report on a whole, undamaged set, 1 when the backup needs attention, and 3 when
// no report was written. A caller can thus tell a damaged backup, whose report exists, from a
// failed write.
int RunReport(const ReportRequest& request, std::ostream& out, std::ostream& err) {
    constexpr int kAttention = 1;
    constexpr int kIncomplete = 3;
    const std::string chosen = TrimSpaces(request.path);
    {
        // A file that is not there gets no report: there is nothing to say about it.
        BackupInfo probe;
        // Asked before the tests of the target, since a missing backup would otherwise be reported
        // as not being a regular file. The result is used for these two codes only, and
        // GatherReport validates again for the report itself.
        const StatusCode code = ValidateBackup(request.path, probe);
        if (code == status::kBlankName || code == status::kNotFound) {
            err << "quorvix-cli: " << ShownBytes(request.path) << ": " << ShownBytes(probe.StatusText) << "\n";
            return kAttention;
        }
    }
    if (request.output.empty() && fs::QueryEntry(chosen).kind != fs::EntryKind::Regular) {
        // A device or a FIFO has no folder of its own to put a file beside it in.
        err << "quorvix-cli: no report written beside " << ShownBytes(chosen)
            << ": it is not a regular file (name the report with -o)\n";
        return kIncomplete;
    }
    const std::string target = request.output.empty() ? ReportPath(chosen) : request.output;
    const std::string refusedAs = NotWrittenAs(target);
    // Both refusals come before GatherReport, so that a long scan is not spent on a page that
    // could not be written.
    if (const std::string refusal = WriteTargetRefusal(chosen, target); !refusal.empty()) {
        err << refusedAs << ShownBytes(refusal) << "\n";
        return kIncomplete;
    }
    if (const std::string refusal = PageTargetRefusal(target, request.force); !refusal.empty()) {
        err << refusedAs << refusal << "\n";
        return kIncomplete;
    }

    const ReportData data = GatherReport(request.path);
    const std::string html = ReportHtml(data, request.generator, std::chrono::system_clock::now());
    std::string whyNot;
    PageFile page;
    // Each step runs only if the one before it succeeded, so whyNot holds the reason of the step
    // that failed, and commit is never reached with a page that is partly written.
    if (!(page.open(target, &whyNot) && page.write(html, &whyNot) && page.finish(request.force, &whyNot) &&
          page.commit(request.force, &whyNot))) {
        err << refusedAs << ShownBytes(whyNot) << "\n";
        return kIncomplete;
    }
    out << "The report has been written to " << ShownBytes(target) << "\n";

    err << ReportDiagnostics(data);
    const bool damaged = !data.map.runs.empty();
    // The code alone is not enough: damage leaves the status of a complete set at ok, so the
    // regions are tested as well. The report has been written by now in either case.
    return data.ok() && !damaged ? 0 : kAttention;
}

} // namespace quorvix::cli

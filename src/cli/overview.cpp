#include "overview.h"

#include "batch.h"
#include "engine/list_file.h"
#include "platform/file_system.h"
#include "progress.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace quorvix::cli {
namespace {

// What the overview adds to the report's style: a wider page for the table, a badge for each standing, and
// sections a browser lays out only as they come into view, so that a page of a thousand backups opens at once.
constexpr std::string_view kOverviewStyle = R"(
body { max-width: 1280px; }
h3 { font-size: 1em; margin: 1.2em 0 0.4em; }
table.overview { font-size: 0.86em; }
table.overview td { overflow-wrap: anywhere; }
table.overview td.path { font-family: "DejaVu Sans Mono", Consolas, monospace; min-width: 8em; }
table.overview th.num, table.overview .standing { white-space: normal; }
svg.damage-map { max-width: 960px; }
table.overview .reason { display: block; color: #4a5a6b; }
.standing { display: inline-block; padding: 0 6px; border-radius: 3px; font-weight: 600; white-space: nowrap; }
.standing.damaged { background: #a8302c; color: #fff; }
.standing.incomplete { background: #d9a521; color: #1d2733; }
.standing.not-accounts { background: #6b7a8a; color: #fff; }
.standing.sound { background: #4d9a5b; color: #fff; }
.standing.stale { background: #6a4c93; color: #fff; }
section.backup { content-visibility: auto; contain-intrinsic-size: auto 640px; }
section.backup h2 { overflow-wrap: anywhere; }
.back { font-size: 0.85em; }
@media print {
  section.backup { content-visibility: visible; }
}
)";

// The class of a standing's badge and the word on it.
std::string_view StandingClass(Standing standing) {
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

std::string Badge(Standing standing) {
    return "<span class=\"standing " + std::string(StandingClass(standing)) + "\">" +
           std::string(StandingWord(standing)) + "</span>";
}

std::string WithDetail(const std::string& text, const std::string& detail) {
    return HtmlOfBytes(text) + (detail.empty() ? std::string() : " (" + HtmlOfBytes(detail) + ")");
}

// Why a backup is not sound, in a few words.
std::string ReasonHtml(const ReportData& data, Standing standing, const DamageFigures& figures) {
    const bool listingStopped = data.listed && !data.summaryWritten;
    std::string notWhole;
    if (data.code >= status::kLaterPartNotFound) {
        notWhole = WithDetail(data.info.StatusText, data.info.StatusDetail);
    } else if (listingStopped) {
        notWhole = WithDetail(data.info.ContentsLines.front(), data.info.ContentsDetail);
    }
    switch (standing) {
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

std::string SectionId(std::size_t index) {
    return "backup-" + std::to_string(index + 1);
}

std::string Days(int days) {
    return days == 1 ? std::string("the last day") : "the last " + Grouped(days) + " days";
}

} // namespace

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

OverviewRow RowOf(const ReportData& data, std::size_t index, std::optional<std::int64_t> modifiedNs) {
    OverviewRow row;
    row.index = index;
    row.path = data.path;
    row.modifiedNs = modifiedNs;
    row.standing = StandingOf(data);
    row.payroll = data.code == status::kPayrollBackup && !data.listed;
    row.companyRead = data.listed;
    if (row.companyRead) {
        row.company = data.info.CompanyName;
        row.description = data.info.Description;
    }
    const DamageFigures figures = FiguresOf(data.map);
    row.reasonHtml = ReasonHtml(data, row.standing, figures);
    row.partsRead = data.map.parts.size();
    row.firstPartNotRead = FirstPartNotRead(data);
    row.dataVersion = data.dataVersion;
    if (row.dataVersion && row.dataVersion->empty()) {
        row.dataVersion.reset();
    }
    row.storedFiles = data.info.ContentsCount;
    row.damagedFiles = figures.markedEntries;
    row.damagedBytes = figures.bytes;
    return row;
}

std::size_t MarkStale(std::vector<OverviewRow>& rows, std::chrono::system_clock::time_point now, int days) {
    // The newest date of each company; name and description as stored, the NUL between them in neither.
    std::map<std::pair<std::string, std::string>, std::int64_t> newest;
    for (const OverviewRow& row : rows) {
        if (!row.companyRead || !row.modifiedNs) {
            continue;
        }
        const auto [it, added] = newest.try_emplace({row.company, row.description}, *row.modifiedNs);
        if (!added) {
            it->second = std::max(it->second, *row.modifiedNs);
        }
    }
    const std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    constexpr std::int64_t kDayNs = std::int64_t{86400} * 1000000000;
    std::size_t stale = 0;
    for (const auto& [company, date] : newest) {
        const std::int64_t age = nowNs - date;
        if (age <= static_cast<std::int64_t>(days) * kDayNs) {
            continue;
        }
        ++stale;
        for (OverviewRow& row : rows) {
            if (row.companyRead && row.modifiedNs && row.company == company.first &&
                row.description == company.second) {
                row.stale = true;
                row.staleDays = age / kDayNs;
            }
        }
    }
    return stale;
}

void SortWorstFirst(std::vector<OverviewRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const OverviewRow& a, const OverviewRow& b) {
        return std::make_tuple(a.standing, !a.stale, a.index) < std::make_tuple(b.standing, !b.stale, b.index);
    });
}

OverviewCounts CountRows(const std::vector<OverviewRow>& rows, std::size_t staleCompanies) {
    OverviewCounts counts;
    counts.backups = rows.size();
    counts.staleCompanies = staleCompanies;
    for (const OverviewRow& row : rows) {
        switch (row.standing) {
        case Standing::Damaged:
            ++counts.damaged;
            break;
        case Standing::Incomplete:
            ++counts.incomplete;
            break;
        case Standing::NotAccountsBackup:
            ++counts.notAccounts;
            counts.payroll += row.payroll ? 1 : 0;
            break;
        case Standing::Sound:
            ++counts.sound;
            break;
        }
    }
    return counts;
}

std::string VerdictText(const OverviewCounts& counts, std::optional<int> staleAfterDays) {
    std::string text;
    if (counts.backups == 0) {
        text = "No backups found";
    } else {
        const auto n = [](std::size_t count) { return static_cast<std::int64_t>(count); };
        text = Plural(n(counts.backups), "backup", "backups") + ": " + Grouped(n(counts.sound)) + " sound, " +
               Grouped(n(counts.damaged)) + " damaged, " + Grouped(n(counts.incomplete)) + " incomplete, " +
               Plural(n(counts.notAccounts), "not an accounts backup", "not accounts backups");
        if (counts.payroll > 0) {
            text += " (" + Grouped(n(counts.payroll)) + " payroll)";
        }
    }
    if (staleAfterDays) {
        text += counts.staleCompanies == 0
                    ? "; no company stale (each has a backup from " + Days(*staleAfterDays) + ")"
                    : "; " +
                          Plural(static_cast<std::int64_t>(counts.staleCompanies), "company stale", "companies stale") +
                          " (no backup in " + Days(*staleAfterDays) + ")";
    }
    return text + ".";
}

std::string FileDateText(std::int64_t modifiedNs) {
    using namespace std::chrono;
    const sys_time<nanoseconds> when{nanoseconds{modifiedNs}};
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{floor<minutes>(when - day)};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()));
    return text;
}

std::string OverviewTableHtml(const std::vector<OverviewRow>& rows) {
    // The headings in a thead, which a printed page repeats at the top of every page the table runs onto.
    std::string html =
        "<table class=\"list overview\" id=\"backups\">\n<thead><tr><th>Backup</th><th>File date (UTC)</th>"
        "<th>Company</th><th>Description</th><th>Status</th><th>Parts read</th><th>Sage 50 version</th>"
        "<th class=\"num\">Stored files</th><th class=\"num\">Damaged files</th>"
        "<th class=\"num\">Bytes in damaged regions</th></tr></thead>\n<tbody>\n";
    for (const OverviewRow& row : rows) {
        const bool accounts = row.companyRead;
        html += "<tr class=\"" + std::string(StandingClass(row.standing)) + (row.stale ? " stale" : "") +
                R"("><td class="path"><a href="#)" + SectionId(row.index) + "\">" + HtmlOfBytes(TrimSpaces(row.path)) +
                "</a></td><td class=\"date\">" +
                (row.modifiedNs ? FileDateText(*row.modifiedNs) : std::string("unknown")) + "</td><td>" +
                HtmlOfBackupText(row.company) + "</td><td>" + HtmlOfBackupText(row.description) + "</td><td>" +
                Badge(row.standing);
        if (row.stale) {
            html += " <span class=\"standing stale\">Stale</span>";
        }
        if (!row.reasonHtml.empty()) {
            html += "<span class=\"reason\">" + row.reasonHtml + "</span>";
        }
        if (row.stale) {
            html += "<span class=\"reason\">the company's newest backup is " + Plural(row.staleDays, "day", "days") +
                    " old</span>";
        }
        html += "</td><td>";
        if (accounts) {
            html += Grouped(static_cast<std::int64_t>(row.partsRead));
            if (!row.firstPartNotRead.empty()) {
                html += "<span class=\"reason\">not read from " + HtmlOfBytes(FileNameOf(row.firstPartNotRead)) +
                        " on</span>";
            }
        }
        html += "</td><td>" + std::string(accounts ? (row.dataVersion ? HtmlOfBytes(*row.dataVersion) : "?") : "") +
                "</td>";
        if (accounts) {
            html += "<td class=\"num\">" + Grouped(row.storedFiles) + "</td><td class=\"num\">" +
                    Grouped(row.damagedFiles) + "</td><td class=\"num\">" + Grouped(row.damagedBytes) + "</td>";
        } else {
            html += R"(<td class="num"></td><td class="num"></td><td class="num"></td>)";
        }
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    return html;
}

std::string OverviewSectionHtml(const ReportData& data, const OverviewRow& row, bool full) {
    const std::string chosen = TrimSpaces(data.path);
    const std::string suffix = "-" + std::to_string(row.index + 1);
    std::string html = R"(<section class="backup" id=")" + SectionId(row.index) + "\">\n<h2>" + Badge(row.standing) +
                       " " + HtmlOfBytes(FileNameOf(chosen)) + "</h2>\n<p class=\"path\">" + HtmlOfBytes(chosen) +
                       "</p>\n<p class=\"made\">File date " +
                       (row.modifiedNs ? FileDateText(*row.modifiedNs) + " UTC" : std::string("unknown")) + "</p>\n";
    AppendFacts(html, data, suffix);
    if (!data.map.parts.empty()) {
        AppendVerdict(html, data, suffix);
        html += DamageMapSvg(data.map, data.info.ContentsLines,
                             MapDrawing{.id = "damage-map" + suffix, .ticksAsOnePath = true});
    }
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

std::string OverviewStartHtml(const std::vector<std::string>& arguments, const std::vector<OverviewRow>& rows,
                              const OverviewCounts& counts, std::optional<int> staleAfterDays,
                              const std::string& generator, std::chrono::system_clock::time_point made) {
    std::string html =
        PageStart("Backups overview: " + Plural(static_cast<std::int64_t>(counts.backups), "backup", "backups"),
                  generator, kOverviewStyle);
    html += "<header>\n<h1>Backups overview</h1>\n";
    // The paths as given; a long list of files (a shell's expansion) is cut short.
    constexpr std::size_t kPathsShown = 20;
    for (std::size_t i = 0; i < arguments.size() && i < kPathsShown; ++i) {
        html += "<p class=\"path\">" + HtmlOfBytes(TrimSpaces(arguments[i])) + "</p>\n";
    }
    if (arguments.size() > kPathsShown) {
        html += "<p class=\"path\">and " +
                Plural(static_cast<std::int64_t>(arguments.size() - kPathsShown), "path more", "paths more") + "</p>\n";
    }
    html += R"(<p class="made" id="made">Made )" + MadeAtText(made) + " by " + HtmlEscape(generator) +
            "</p>\n</header>\n<section id=\"overview\">\n<h2>Overview</h2>\n";
    const char* verdictClass = counts.allWell() && counts.backups > 0 ? "clean"
                               : counts.damaged > 0                   ? "damaged"
                                                                      : "partial";
    html += "<p class=\"verdict " + std::string(verdictClass) + R"(" id="verdict">)" +
            HtmlEscape(VerdictText(counts, staleAfterDays)) + "</p>\n";
    if (!rows.empty()) {
        html += OverviewTableHtml(rows);
        html += "<p>Each backup's section below has a map of its parts:</p>\n";
        html += kMapLegend;
    }
    html += "</section>\n";
    return html;
}

std::string OverviewEndHtml(const std::string& generator) {
    return "<footer>Written by " + HtmlEscape(generator) + ".</footer>\n</body>\n</html>\n";
}

namespace {

// A backup as the pool hands it over: what the report gathers, and the file's date.
struct Gathered {
    ReportData data;
    std::optional<std::int64_t> modifiedNs;
};

// Whether the file at \p target could be a part of a backup set under another name than a backup's: a link, a file
// of several names, or one named like a part (NAME.001 to NAME.999). Only then is it looked for among every part
// of every set, which is a thousand names for each backup.
bool MayBeAPartOfASet(const std::string& target) {
    namespace stdfs = std::filesystem;
    std::error_code error;
    const stdfs::path path = fs::ToNativePath(target);
    const std::string extension = PathPart(target, PathComponent::Extension);
    const bool numbered = extension.size() == 3 &&
                          std::all_of(extension.begin(), extension.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool link = stdfs::is_symlink(stdfs::symlink_status(path, error));
    const std::uintmax_t names = stdfs::hard_link_count(path, error);
    return numbered || link || error || names != 1;
}

// The problems of one backup on standard error, in the words of the single report.
std::string BackupDiagnostics(const ReportData& data) {
    ContentsResult problems;
    problems.path = data.path;
    problems.info = data.info;
    problems.code = data.code;
    problems.summaryWritten = data.summaryWritten || !data.listed;
    problems.listFileWanted = false;
    std::string text = Diagnostics(problems);
    // A damaged backup fails the check too, though its set is whole.
    if (!data.map.runs.empty()) {
        const DamageFigures figures = FiguresOf(data.map);
        text += "quorvix-cli: " + ShownBytes(data.path) +
                ": damaged: " + Plural(static_cast<std::int64_t>(figures.regions), "region", "regions") +
                " of zero bytes, " + Grouped(figures.bytes) + " bytes in all, at least " +
                Plural(figures.markedEntries, "stored file", "stored files") + " damaged\n";
    }
    return text;
}

} // namespace

int RunOverview(const OverviewRequest& request, std::ostream& out, std::ostream& err) {
    const std::string& target = request.output;
    const std::string refusedAs = "quorvix-cli: no report written to " + ShownBytes(target) + ": ";
    const std::vector<std::string> paths = ExpandPaths(request.arguments, request.recursive).paths;
    const fs::EntryKind existing = fs::QueryEntry(target).kind;
    if (existing == fs::EntryKind::Directory) {
        err << refusedAs << "it is a folder\n";
        return 1;
    }
    if (existing != fs::EntryKind::Missing) {
        if (!request.force) {
            err << refusedAs << "the file exists (--force replaces it)\n";
            return 1;
        }
        const bool mayBeAPart = MayBeAPartOfASet(target);
        for (const std::string& path : paths) {
            const std::string refusal = mayBeAPart ? WriteTargetRefusal(path, target)
                                        : fs::SameFile(target, TrimSpaces(path))
                                            ? std::string("it is the backup itself")
                                            : std::string();
            if (!refusal.empty()) {
                err << refusedAs << ShownBytes(refusal) << " " << ShownBytes(TrimSpaces(path)) << "\n";
                return 1;
            }
        }
    }

    // The sections are written to a file beside the page as the results come, in the order found; the page's
    // start, which needs every row, is written once they are all in, and the sections are copied after it.
    std::string whyNot;
    fs::OutputFile sections;
    fs::OutputFile page;
    if (!sections.createBeside(target, &whyNot) || !page.createBeside(target, &whyNot)) {
        err << refusedAs << ShownBytes(whyNot) << "\n";
        return 1;
    }
    std::vector<OverviewRow> rows;
    rows.reserve(paths.size());
    bool sectionsWritten = true;
    {
        ScanProgress progress(request.progress, paths, request.progressDelay);
        RunOrdered<Gathered>(
            paths.size(), request.jobs,
            [&](std::size_t i) {
                return progress.scanning(i, [&](std::atomic<std::int64_t>* bytesRead) {
                    Gathered gathered{GatherReport(paths[i], bytesRead), std::nullopt};
                    fs::FileStamp stamp;
                    if (fs::ReadFileStamp(TrimSpaces(paths[i]), stamp)) {
                        gathered.modifiedNs = stamp.modifiedNs;
                    }
                    return gathered;
                });
            },
            [&](std::size_t i, Gathered&& gathered) {
                rows.push_back(RowOf(gathered.data, i, gathered.modifiedNs));
                if (sectionsWritten) {
                    const std::string html = OverviewSectionHtml(gathered.data, rows.back(), request.full);
                    sectionsWritten = sections.write(html.data(), html.size(), &whyNot);
                }
                progress.written([&] { err << BackupDiagnostics(gathered.data); });
            });
    }
    if (paths.empty()) {
        err << "quorvix-cli: no .001 files found in the folders given";
        if (!request.recursive && !ExpandPaths(request.arguments, true).paths.empty()) {
            err << " (their sub-folders hold some: add --recursive)";
        }
        err << "\n";
    }

    const auto now = std::chrono::system_clock::now();
    const std::size_t staleCompanies =
        request.staleAfterDays ? MarkStale(rows, now, *request.staleAfterDays) : std::size_t{0};
    SortWorstFirst(rows);
    const OverviewCounts counts = CountRows(rows, staleCompanies);
    const std::string start =
        OverviewStartHtml(request.arguments, rows, counts, request.staleAfterDays, request.generator, now);
    const std::string end = OverviewEndHtml(request.generator);
    bool written = sectionsWritten &&
                   sections.finish(fs::FileStamp{.permissions = 0600, .modifiedNs = std::nullopt}, &whyNot) &&
                   page.write(start.data(), start.size(), &whyNot);
    if (written) {
        fs::InputFile copy;
        written = copy.open(sections.writtenPath());
        std::vector<char> buffer(std::size_t{1} << 20);
        for (std::int64_t n = 1; written && n > 0;) {
            n = copy.read(buffer.data(), buffer.size());
            written = n >= 0 && page.write(buffer.data(), static_cast<std::size_t>(n), &whyNot);
        }
        if (!written && whyNot.empty()) {
            whyNot = "the sections written beside it could not be read back";
        }
    }
    sections.discard();
    fs::FileStamp stamp;
    // A page replaced keeps the permissions of the one before.
    if (existing == fs::EntryKind::Missing || !fs::ReadFileStamp(target, stamp)) {
        stamp = fs::FileStamp{};
    }
    stamp.modifiedNs.reset();
    // Without --force a file that appeared in the meantime is still not replaced.
    written = written && page.write(end.data(), end.size(), &whyNot) && page.finish(stamp, &whyNot) &&
              (request.force ? page.replaceTarget(&whyNot) : page.createTarget(&whyNot));
    if (!written) {
        err << refusedAs << ShownBytes(whyNot) << "\n";
        return 1;
    }
    out << "The overview has been written to " << ShownBytes(target) << "\n";
    if (request.staleAfterDays) {
        // One line for each stale company, with its newest backup.
        std::map<std::pair<std::string, std::string>, const OverviewRow*> newest;
        for (const OverviewRow& row : rows) {
            if (row.stale) {
                const OverviewRow*& kept = newest[{row.company, row.description}];
                if (kept == nullptr || *row.modifiedNs > *kept->modifiedNs) {
                    kept = &row;
                }
            }
        }
        for (const auto& [company, row] : newest) {
            err << "quorvix-cli: " << ShownText(Cp1252ToUtf8(company.first)) << " ("
                << ShownText(Cp1252ToUtf8(company.second)) << "): no backup in " << Days(*request.staleAfterDays)
                << "; the newest, " << ShownBytes(TrimSpaces(row->path)) << ", is "
                << Plural(row->staleDays, "day", "days") << " old\n";
        }
    }
    return counts.allWell() && counts.backups > 0 ? 0 : 1;
}

} // namespace quorvix::cli

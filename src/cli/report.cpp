#include "report.h"

#include "cli_core.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/list_file.h"
#include "engine/part_set.h"
#include "engine/validate_backup.h"
#include "platform/file_system.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace quorvix::cli {
namespace {

// The drawing's geometry, in its own units (one per CSS pixel at 960 wide).
constexpr double kMapWidth = 960;
constexpr double kBarLeft = 20;
constexpr double kRowHeight = 84;
constexpr double kLabelBaseline = 16;
constexpr double kBarTop = 26;
constexpr double kBarHeight = 28;
constexpr double kTickOverhang = 4;
constexpr double kScaleBaseline = 72;

// Its colours. The damage colour is used nowhere else on the page, so that it stands for damage alone.
constexpr std::string_view kBarColour = "#cfd9e4";
constexpr std::string_view kBarEdgeColour = "#8196ad";
constexpr std::string_view kDamageColour = "#d7191c";
constexpr std::string_view kEntryColour = "#1f3a5f";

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

// \p value with a comma between each group of three digits.
std::string Grouped(std::int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

std::string Plural(std::int64_t count, std::string_view one, std::string_view many) {
    return Grouped(count) + " " + std::string(count == 1 ? one : many);
}

// A coordinate of the drawing, to a tenth of a unit.
std::string Unit(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) {
        s.resize(s.size() - 2);
    }
    return s;
}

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

std::string Html(std::string_view bytesOfUnknownEncoding) {
    return HtmlEscape(BytesToUtf8(bytesOfUnknownEncoding));
}

std::string HtmlOfBackupText(std::string_view cp1252) {
    return HtmlEscape(Cp1252ToUtf8(cp1252));
}

std::string FileName(const std::string& path) {
    const std::string extension = PathPart(path, PathComponent::Extension);
    return PathPart(path, PathComponent::BaseName) + (extension.empty() ? "" : "." + extension);
}

// A listing line split into the stored name and its damage notes ("601/300 931/280"); the notes of a marked line
// follow the last " <== CORRUPT ", as no later note holds that text.
struct SplitLine {
    std::string_view name;
    std::string_view notes;
};

SplitLine Split(std::string_view line, bool marked) {
    constexpr std::string_view kMark = " <== CORRUPT ";
    const std::size_t at = marked ? line.rfind(kMark) : std::string_view::npos;
    if (at == std::string_view::npos) {
        return {line, {}};
    }
    return {line.substr(0, at), line.substr(at + kMark.size())};
}

// The stored names of the lines damage runs were noted after, each split from its notes the first time it is
// asked for: one entry can carry tens of thousands of runs and megabytes of notes, which a search for every run
// would go through again each time.
class NotedNames {
public:
    explicit NotedNames(const ReportData& data)
        : m_lines(data.info.ContentsLines), m_names(data.info.ContentsLines.size()),
          m_split(data.info.ContentsLines.size(), false) {}

    std::string_view operator()(std::int64_t line) {
        if (line < 1 || static_cast<std::size_t>(line) >= m_lines.size()) {
            return {};
        }
        const auto i = static_cast<std::size_t>(line);
        if (!m_split[i]) {
            m_names[i] = Split(m_lines[i], true).name;
            m_split[i] = true;
        }
        return m_names[i];
    }

private:
    const std::vector<std::string>& m_lines;
    std::vector<std::string_view> m_names;
    std::vector<bool> m_split;
};

std::int64_t SetBytes(const ContentsMap& map) {
    std::int64_t total = 0;
    for (const ContentsMapPart& part : map.parts) {
        total += part.size;
    }
    return total;
}

std::int64_t DamagedBytes(const ContentsMap& map) {
    std::int64_t total = 0;
    for (const DamageRun& run : map.runs) {
        total += run.length;
    }
    return total;
}

// The first part the walk did not read and why, when the set was not read to its end; the parts after it were not
// read either, and how many there are is not known, since only a part's own header says whether one follows it.
std::string PartsNotReadHtml(const ReportData& data) {
    std::string why;
    if (data.listed && !data.summaryWritten) {
        why = Html(data.info.ContentsLines.front());
        if (!data.info.ContentsDetail.empty()) {
            why += " (" + Html(data.info.ContentsDetail) + ")";
        }
    } else if (data.code >= status::kLaterPartNotFound && data.code <= status::kLaterPartTooShort) {
        why = Html(data.info.StatusText);
        if (!data.info.StatusDetail.empty()) {
            why += " (" + Html(data.info.StatusDetail) + ")";
        }
    } else {
        return {};
    }
    const PartSet set(TrimSpaces(data.path));
    const std::string next = set.partPath(static_cast<int>(data.map.parts.size()) + 1);
    return Html(FileName(next)) + " and any parts after it: " + why;
}

void AppendFact(std::string& html, std::string_view label, const std::string& valueHtml) {
    html += "<tr><th>";
    html += label;
    html += "</th><td>";
    html += valueHtml.empty() ? std::string("<span class=\"none\">(none)</span>") : valueHtml;
    html += "</td></tr>\n";
}

void AppendIdentity(std::string& html, const ReportData& data) {
    const BackupInfo& info = data.info;
    html += "<section id=\"identity\">\n<h2>Backup</h2>\n<table class=\"facts\">\n";
    std::string status = Html(info.StatusText);
    if (!info.StatusDetail.empty()) {
        status += " (" + Html(info.StatusDetail) + ")";
    }
    AppendFact(html, "Status", status);
    AppendFact(html, "Company", HtmlOfBackupText(info.CompanyName));
    AppendFact(html, "Description", HtmlOfBackupText(info.Description));
    AppendFact(html, "Part", HtmlEscape(info.PartLabel));
    if (!data.map.parts.empty()) {
        std::string parts;
        for (std::size_t i = 0; i < data.map.parts.size(); ++i) {
            parts += (i > 0 ? "<br>" : "") + Html(FileName(data.map.parts[i].path)) + " (" +
                     Grouped(data.map.parts[i].size) + " bytes)";
        }
        AppendFact(html, data.map.parts.size() == 1 ? "Part file read" : "Part files read", parts);
    }
    if (const std::string notRead = PartsNotReadHtml(data); !notRead.empty()) {
        AppendFact(html, "Part files not read", notRead);
    }
    if (data.code < status::kFirstFailure) {
        const std::string version = data.dataVersion ? *data.dataVersion : std::string();
        // Without the whole set the record may be in a part that was not read.
        const char* none = data.ok() ? "unknown (no version record found)" : "not found in the parts read";
        AppendFact(html, "Sage 50 version", version.empty() ? std::string(none) : Html(version));
    }
    if (data.listed) {
        AppendFact(html, "Contents", Html(info.ContentsLines.front()));
    }
    html += "</table>\n";
    if (data.code == status::kPayrollBackup || data.code == status::kNotSageBackup) {
        const bool chosenFile = info.PartLabel.empty();
        html += R"(<p class="notice" id="not-accounts">)";
        html += chosenFile ? "This file is not a Sage 50 Accounts backup: "
                           : "A part of this set is not a Sage 50 "
                             "Accounts backup: ";
        html += Html(info.StatusText);
        html += chosenFile ? ". There is nothing to list or map in it.</p>\n" : ".</p>\n";
    } else if (data.code >= status::kFirstFailure) {
        html += R"(<p class="notice" id="not-readable">This file could not be read as a backup: )" +
                Html(info.StatusText) + ".</p>\n";
    } else if (data.code >= status::kLaterPartNotFound) {
        html += R"(<p class="notice" id="incomplete">The set on disk is not complete or not consistent: )" +
                Html(info.StatusText) + ". What follows covers the parts that could be read.</p>\n";
    }
    if (data.listed && !data.summaryWritten) {
        std::string why = Html(info.ContentsLines.front());
        if (!info.ContentsDetail.empty()) {
            why += " (" + Html(info.ContentsDetail) + ")";
        }
        html += R"(<p class="notice" id="listing-stopped">The listing stopped early: )" + why + ".</p>\n";
    }
    html += "</section>\n";
}

void AppendVerdict(std::string& html, const ReportData& data) {
    const ContentsMap& map = data.map;
    std::int64_t marked = 0;
    std::int64_t lastLine = 0;
    for (const DamageRun& run : map.runs) {
        if (run.line != lastLine) {
            ++marked;
            lastLine = run.line;
        }
    }
    const std::int64_t setBytes = SetBytes(map);
    const std::string partsRead = map.parts.size() == 1
                                      ? "the part read"
                                      : "the " + Grouped(static_cast<std::int64_t>(map.parts.size())) + " parts read";
    // What was not read cannot be called undamaged, nor a set whose parts do not belong together.
    std::string notWhole;
    if (!data.ok()) {
        const std::string notRead = PartsNotReadHtml(data);
        notWhole = notRead.empty() ? "The set is not complete or not consistent (" + Html(data.info.StatusText) +
                                         "): this is no verdict on the whole backup."
                                   : "Not read, and not checked: " + notRead + ".";
    }
    if (map.runs.empty()) {
        if (!notWhole.empty()) {
            html += R"(<p class="verdict partial" id="verdict">No verdict on the whole backup: no damaged region in )" +
                    partsRead + " (" + Grouped(setBytes) + " bytes, " +
                    Plural(data.info.ContentsCount, "stored file", "stored files") + "). " + notWhole + "</p>\n";
            return;
        }
        html += R"(<p class="verdict clean" id="verdict">No damage found: )" +
                Plural(data.info.ContentsCount, "stored file", "stored files") + ", no run of zero bytes long enough " +
                "to mark one, in " + Grouped(setBytes) + " bytes.</p>\n";
        return;
    }
    // The regions lead: a stored file whose name lay inside one is gone from the listing, so the count of the
    // files marked is only the least that was lost.
    const std::int64_t damaged = DamagedBytes(map);
    html += R"(<p class="verdict damaged" id="verdict">Damaged: )" +
            Plural(static_cast<std::int64_t>(map.runs.size()), "region", "regions") + " of zero bytes, " +
            Grouped(damaged) + " bytes lost in all, " + Percent(damaged, setBytes) + " of the " + Grouped(setBytes) +
            " bytes of " + partsRead + ". At least " + Plural(marked, "stored file", "stored files") + " damaged (of " +
            Grouped(data.info.ContentsCount) +
            " found): a stored file whose name lay inside a damaged region is lost with it, neither listed nor "
            "counted.";
    if (!notWhole.empty()) {
        html += " " + notWhole;
    }
    html += "</p>\n";
}

void AppendRuns(std::string& html, const ReportData& data) {
    if (data.map.runs.empty()) {
        return;
    }
    // The headings in a thead, which a printed page repeats at the top of every page the table runs onto.
    html += "<section id=\"regions\">\n<h2>Damaged regions</h2>\n<table class=\"list\">\n"
            "<thead><tr><th class=\"num\">#</th><th>Part file</th><th class=\"num\">Starts at byte</th>"
            "<th class=\"num\">Zero bytes</th><th>Noted after</th></tr></thead>\n<tbody>\n";
    NotedNames names(data);
    for (std::size_t i = 0; i < data.map.runs.size(); ++i) {
        const DamageRun& run = data.map.runs[i];
        const std::string part = run.part < data.map.parts.size() ? FileName(data.map.parts[run.part].path) : "";
        html += "<tr><td class=\"num\">" + std::to_string(i + 1) + "</td><td>" + Html(part) +
                "</td><td class=\"num\">" + Grouped(run.start) + "</td><td class=\"num\">" + Grouped(run.length) +
                "</td><td class=\"name\">" + HtmlOfBackupText(names(run.line)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</section>\n";
}

void AppendListing(std::string& html, const ReportData& data) {
    const BackupInfo& info = data.info;
    std::vector<bool> marked(info.ContentsLines.size(), false);
    for (const DamageRun& run : data.map.runs) {
        if (run.line >= 1 && static_cast<std::size_t>(run.line) < marked.size()) {
            marked[static_cast<std::size_t>(run.line)] = true;
        }
    }
    html += "<section id=\"listing\">\n<h2>Stored files</h2>\n<p>" + Html(info.ContentsLines.front()) + "</p>\n";
    if (info.ContentsLines.size() > 1) {
        html += "<table class=\"list\">\n<thead><tr><th class=\"num\">#</th><th>Stored name</th><th>Damage "
                "(position in its part/zero bytes)</th></tr></thead>\n<tbody>\n";
        for (std::size_t i = 1; i < info.ContentsLines.size(); ++i) {
            const SplitLine line = Split(info.ContentsLines[i], marked[i]);
            html += marked[i] ? "<tr class=\"corrupt\">" : "<tr>";
            html += "<td class=\"num\">" + std::to_string(i) + "</td><td class=\"name\">" +
                    HtmlOfBackupText(line.name) + "</td><td>";
            if (marked[i]) {
                html += "<span class=\"mark\">&lt;== CORRUPT</span> " + HtmlOfBackupText(line.notes);
            }
            html += "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    html += "</section>\n";
}

} // namespace

std::vector<DamageSpan> DamageSpans(const ContentsMap& map) {
    std::vector<DamageSpan> spans;
    for (std::size_t r = 0; r < map.runs.size(); ++r) {
        const DamageRun& run = map.runs[r];
        std::int64_t offset = run.start - 1;
        std::int64_t left = run.length;
        for (std::size_t p = run.part; p < map.parts.size() && left > 0; ++p, offset = 0) {
            const std::int64_t here = std::min(left, map.parts[p].size - offset);
            if (here > 0) {
                spans.push_back({p, offset, here, r});
                left -= here;
            }
        }
    }
    return spans;
}

std::vector<BarMark> DamageMarks(const ContentsMap& map, const std::vector<DamageSpan>& spans, std::size_t part) {
    std::vector<BarMark> marks;
    if (part >= map.parts.size() || map.parts[part].size <= 0) {
        return marks;
    }
    const auto size = static_cast<double>(map.parts[part].size);
    for (const DamageSpan& span : spans) {
        if (span.part != part) {
            continue;
        }
        double x0 = static_cast<double>(span.offset) / size * kBarWidth;
        double x1 = static_cast<double>(span.offset + span.length) / size * kBarWidth;
        if (x1 - x0 < kNarrowestMark) {
            const double middle = (x0 + x1) / 2;
            x0 = std::clamp(middle - kNarrowestMark / 2, 0.0, kBarWidth - kNarrowestMark);
            x1 = x0 + kNarrowestMark;
        }
        if (!marks.empty() && x0 <= marks.back().x + marks.back().width) {
            BarMark& last = marks.back();
            last.width = std::max(last.x + last.width, x1) - last.x;
            last.bytes += span.length;
            ++last.count;
        } else {
            marks.push_back({x0, x1 - x0, span.length, 1, span.run});
        }
    }
    return marks;
}

std::vector<BarMark> EntryTicks(const ContentsMapPart& part) {
    std::vector<BarMark> ticks;
    if (part.size <= 0) {
        return ticks;
    }
    for (const std::int64_t offset : part.entryOffsets) {
        const double x = std::floor(static_cast<double>(offset) / static_cast<double>(part.size) * kBarWidth * 2) / 2;
        if (!ticks.empty() && ticks.back().x == x) {
            ++ticks.back().count;
        } else {
            ticks.push_back({x, 1, 0, 1, 0});
        }
    }
    return ticks;
}

std::string DamageMapSvg(const ReportData& data) {
    const ContentsMap& map = data.map;
    if (map.parts.empty()) {
        return {};
    }
    const std::vector<DamageSpan> spans = DamageSpans(map);
    NotedNames names(data);
    const double height = kRowHeight * static_cast<double>(map.parts.size()) + 6;
    std::string svg = R"(<svg class="damage-map" id="damage-map" viewBox="0 0 )" + Unit(kMapWidth) + " " +
                      Unit(height) + "\" width=\"" + Unit(kMapWidth) + "\" height=\"" + Unit(height) +
                      "\" role=\"img\" aria-labelledby=\"damage-map-title\">\n";
    svg += "<title id=\"damage-map-title\">Each part of the set drawn along its bytes: stored entries as ticks, "
           "damaged regions in red</title>\n";
    for (std::size_t p = 0; p < map.parts.size(); ++p) {
        const ContentsMapPart& part = map.parts[p];
        const double top = kRowHeight * static_cast<double>(p);
        const std::vector<BarMark> marks = DamageMarks(map, spans, p);
        std::int64_t damagedHere = 0;
        for (const BarMark& mark : marks) {
            damagedHere += mark.bytes;
        }
        svg += R"(<g class="part" data-part=")" + std::to_string(p + 1) + "\">\n";
        svg += "<text x=\"" + Unit(kBarLeft) + "\" y=\"" + Unit(top + kLabelBaseline) + "\">Part " +
               std::to_string(p + 1) + ": " + Html(FileName(part.path)) + " \xE2\x80\x94 " +
               Plural(static_cast<std::int64_t>(part.entryOffsets.size()), "entry", "entries") +
               (damagedHere > 0 ? ", " + Grouped(damagedHere) + " damaged bytes" : std::string(", no damage")) +
               "</text>\n";
        svg += R"(<rect class="bar" x=")" + Unit(kBarLeft) + "\" y=\"" + Unit(top + kBarTop) + "\" width=\"" +
               Unit(kBarWidth) + "\" height=\"" + Unit(kBarHeight) + "\" fill=\"" + std::string(kBarColour) +
               "\" stroke=\"" + std::string(kBarEdgeColour) + "\" stroke-width=\"1\"/>\n";
        for (const BarMark& mark : marks) {
            svg += R"(<rect class="damage" x=")" + Unit(kBarLeft + mark.x) + "\" y=\"" + Unit(top + kBarTop) +
                   "\" width=\"" + Unit(mark.width) + "\" height=\"" + Unit(kBarHeight) + "\" fill=\"" +
                   std::string(kDamageColour) + "\"><title>";
            if (mark.count == 1) {
                const DamageRun& run = map.runs[mark.firstRun];
                svg += Grouped(run.length) + " zero bytes from byte " + Grouped(run.start) + " of " +
                       Html(FileName(map.parts[run.part].path)) + ", noted after " + HtmlOfBackupText(names(run.line));
            } else {
                svg += Grouped(static_cast<std::int64_t>(mark.count)) + " damaged regions, " + Grouped(mark.bytes) +
                       " zero bytes";
            }
            svg += "</title></rect>\n";
        }
        for (const BarMark& tick : EntryTicks(part)) {
            svg += R"(<rect class="entry" x=")" + Unit(kBarLeft + tick.x) + "\" y=\"" +
                   Unit(top + kBarTop - kTickOverhang) + R"(" width="1" height=")" +
                   Unit(kBarHeight + 2 * kTickOverhang) + "\" fill=\"" + std::string(kEntryColour) + "\"/>\n";
        }
        svg += R"(<text class="scale" x=")" + Unit(kBarLeft) + "\" y=\"" + Unit(top + kScaleBaseline) +
               "\">byte 1</text>\n";
        svg += R"(<text class="scale" x=")" + Unit(kBarLeft + kBarWidth) + "\" y=\"" + Unit(top + kScaleBaseline) +
               R"(" text-anchor="end">byte )" + Grouped(part.size) + "</text>\n";
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

std::string HtmlEscape(std::string_view text) {
    std::string html;
    html.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&':
            html += "&amp;";
            continue;
        case '<':
            html += "&lt;";
            continue;
        case '>':
            html += "&gt;";
            continue;
        case '"':
            html += "&quot;";
            continue;
        case '\'':
            html += "&#39;";
            continue;
        default:
            break;
        }
        // Control characters are not allowed as text in HTML: U+0000-U+001F (but tab, line feed and carriage
        // return), U+007F, and U+0080-U+009F, which UTF-8 writes as C2 80 to C2 9F.
        const bool c0 = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c0 || c1) {
            html += "\xEF\xBF\xBD";
            i += c1 ? 1 : 0;
            continue;
        }
        html += static_cast<char>(c);
    }
    return html;
}

std::string MadeAtText(std::chrono::system_clock::time_point made) {
    using namespace std::chrono;
    const auto day = floor<days>(made);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(made - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

std::string ReportHtml(const ReportData& data, const std::string& generator,
                       std::chrono::system_clock::time_point made) {
    const std::string chosen = TrimSpaces(data.path);
    // The policy first, before anything it governs: the page needs nothing but its own style element, so a fault
    // in the escaping could still load or run nothing.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       std::string(kContentSecurityPolicy) +
                       "\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += R"(<meta name="generator" content=")" + HtmlEscape(generator) + "\">\n";
    html += "<title>Backup report: " + Html(FileName(chosen)) + "</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<header>\n<h1>Backup report: " + Html(FileName(chosen)) +
            "</h1>\n<p class=\"path\">" + Html(chosen) + "</p>\n<p class=\"made\" id=\"made\">Made " +
            MadeAtText(made) + " by " + HtmlEscape(generator) + "</p>\n</header>\n";
    AppendIdentity(html, data);
    if (!data.map.parts.empty()) {
        html += "<section id=\"damage\">\n<h2>Damage map</h2>\n";
        AppendVerdict(html, data);
        html += DamageMapSvg(data);
        html += "<ul class=\"legend\"><li><span class=\"swatch bar\"></span>the bytes of a part file, from its first "
                "to its last</li><li><span class=\"swatch entry\"></span>a stored file</li><li><span "
                "class=\"swatch damage\"></span>damaged: a run of more than 265 zero bytes</li></ul>\n";
        html += "</section>\n";
        AppendRuns(html, data);
    }
    if (data.listed) {
        AppendListing(html, data);
    }
    html += "<footer>Written by " + HtmlEscape(generator) + ".</footer>\n</body>\n</html>\n";
    return html;
}

ReportData GatherReport(const std::string& path) {
    ReportData data;
    data.path = path;
    data.code = ValidateBackup(path, data.info);
    if (data.code < status::kFirstFailure) {
        data.dataVersion = GetDataVersion(path);
    }
    // As for the list file: only a file whose header was read as an accounts backup's is listed.
    if (data.code < status::kFirstFailure || !data.info.PartLabel.empty()) {
        data.listed = true;
        data.summaryWritten = ListBackupContents(path, data.info, &data.map);
    }
    return data;
}

std::string ReportPath(const std::string& backupPath) {
    const std::string path = TrimSpaces(backupPath);
    return SiblingPath(path, PathPart(path, PathComponent::BaseName) + ".html");
}

int RunReport(const ReportRequest& request, std::ostream& out, std::ostream& err) {
    const std::string chosen = TrimSpaces(request.path);
    {
        // A file that is not there gets no report: there is nothing to say about it.
        BackupInfo probe;
        const StatusCode code = ValidateBackup(request.path, probe);
        if (code == status::kBlankName || code == status::kNotFound) {
            err << "quorvix-cli: " << ShownBytes(request.path) << ": " << ShownBytes(probe.StatusText) << "\n";
            return 1;
        }
    }
    if (request.output.empty() && fs::QueryEntry(chosen).kind != fs::EntryKind::Regular) {
        // A device or a FIFO has no folder of its own to put a file beside it in.
        err << "quorvix-cli: no report written beside " << ShownBytes(chosen)
            << ": it is not a regular file (name the report with -o)\n";
        return 1;
    }
    const std::string target = request.output.empty() ? ReportPath(chosen) : request.output;
    const std::string refusedAs = "quorvix-cli: no report written to " + ShownBytes(target) + ": ";
    if (const std::string refusal = WriteTargetRefusal(chosen, target); !refusal.empty()) {
        err << refusedAs << ShownBytes(refusal) << "\n";
        return 1;
    }
    const fs::EntryKind existing = fs::QueryEntry(target).kind;
    if (existing == fs::EntryKind::Directory) {
        err << refusedAs << "it is a folder\n";
        return 1;
    }
    if (existing != fs::EntryKind::Missing && !request.force) {
        err << refusedAs << "the file exists (--force replaces it)\n";
        return 1;
    }

    ReportData data = GatherReport(request.path);
    const std::string html = ReportHtml(data, request.generator, std::chrono::system_clock::now());
    std::string whyNot;
    // Without --force a file that appeared in the meantime is still not replaced.
    const bool written = request.force ? fs::ReplaceFileAtomically(target, html, &whyNot)
                                       : fs::CreateFileAtomically(target, html, &whyNot);
    if (!written) {
        err << refusedAs << ShownBytes(whyNot) << "\n";
        return 1;
    }
    out << "The report has been written to " << ShownBytes(target) << "\n";

    // What the report says is wrong with the backup, in the words of the contents command.
    ContentsResult problems;
    problems.path = data.path;
    problems.info = std::move(data.info);
    problems.code = data.code;
    problems.summaryWritten = data.summaryWritten || !data.listed;
    problems.listFileWanted = false;
    err << Diagnostics(problems);
    return data.ok() ? 0 : 1;
}

} // namespace quorvix::cli

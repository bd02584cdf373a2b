/*
 * Draws an SVG map of a backup set, one row per part, with a bar for the part's bytes, ticks for
 * its stored entries and marks for its damaged regions. DamageMapSvg first cuts the damage runs
 * into spans that each lie within one part, then for each part scales spans and entry offsets to
 * the bar's width and writes the row. Regions or entries too close to tell apart are merged, so
 * the drawing stays small on a crowded part. Entry names for the tooltips are split from the
 * listing lines only when a mark asks for one.
 */
#include "cli/damage_map.h"

#include "cli/html_text.h"
#include "engine/listing_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvix::cli {
namespace {

// The drawing's geometry, in its own units (one per CSS pixel at 960 wide).
constexpr double kMapWidth = 960;
constexpr double kBarLeft = 20;
constexpr double kRowHeight = 84;
constexpr double kLabelBaseline = 16;
// Vertical positions count from the top of a part's row: the bar covers 26 to 54, the ticks 22 to
// 58, and the scale text sits at 72, which leaves room before the next row at 84.
constexpr double kBarTop = 26;
constexpr double kBarHeight = 28;
constexpr double kTickOverhang = 4;
constexpr double kScaleBaseline = 72;
// The damage marks' outline, in pixels of the screen or page at any scale: half of it on either side of a mark.
constexpr double kDamageOutline = 2;

// Its colours. The damage colour is used nowhere else on the page, so that it stands for damage alone.
constexpr std::string_view kBarColour = "#cfd9e4";
constexpr std::string_view kBarEdgeColour = "#8196ad";
constexpr std::string_view kDamageColour = "#d7191c";
constexpr std::string_view kEntryColour = "#1f3a5f";

// A coordinate of the drawing, to a tenth of a unit.
std::string Unit(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    // Drops a trailing ".0" to keep the markup short: 960.0 becomes "960", while 12.5 stays
    // "12.5".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) {
        s.resize(s.size() - 2);
    }
    return s;
}

} // namespace

// A run may continue into the following parts, so it yields one span for each part it touches.
// With parts of 100 and 50 bytes, a run of 30 from byte 91 of the first gives 10 bytes at offset
// 90 there and 20 at offset 0 of the second. Whatever reaches beyond the last part is dropped.
std::vector<DamageSpan> DamageSpans(const ContentsMap& map) {
    std::vector<DamageSpan> spans;
    for (std::size_t r = 0; r < map.runs.size(); ++r) {
        const DamageRun& run = map.runs[r];
        // Runs count bytes from 1, spans from 0.
        std::int64_t offset = run.start - 1;
        std::int64_t left = run.length;
        for (std::size_t p = run.part; p < map.parts.size() && left > 0; ++p, offset = 0) {
            const std::int64_t here = std::min(left, map.parts[p].size - offset);
            // Nothing is taken from a part that is empty or ends before the offset; the run's
            // remaining length carries over to the next part.
            if (here > 0) {
                spans.push_back({p, offset, here, r});
                left -= here;
            }
        }
    }
    return spans;
}

// Each new mark is compared with the last one alone, so merging relies on the spans of a part
// coming in ascending order of offset.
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
        // A region too narrow to see is widened about its middle, and the clamp keeps it on the
        // bar: one at byte 0 starts at the left edge instead of before it.
        if (x1 - x0 < kNarrowestMark) {
            const double middle = (x0 + x1) / 2;
            x0 = std::clamp(middle - kNarrowestMark / 2, 0.0, kBarWidth - kNarrowestMark);
            x1 = x0 + kNarrowestMark;
        }
        if (!marks.empty() && x0 <= marks.back().x + marks.back().width) {
            BarMark& last = marks.back();
            // The last mark may already reach further than this span, since it may have been
            // widened, hence the maximum. The byte total adds true lengths, so widening never
            // inflates the figures.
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
        // Rounds down to half a unit, so positions 100.7 and 100.9 both become 100.5 and share one
        // tick. Multiples of a half are exact in a double, which makes the equality test below
        // reliable.
        const double x = std::floor(static_cast<double>(offset) / static_cast<double>(part.size) * kBarWidth * 2) / 2;
        if (!ticks.empty() && ticks.back().x == x) {
            ++ticks.back().count;
        } else {
            ticks.push_back({x, 1, 0, 1, 0});
        }
    }
    return ticks;
}

NotedNames::NotedNames(const std::vector<std::string>& lines)
    : m_lines(lines), m_names(lines.size()), m_split(lines.size(), false) {}

std::string_view NotedNames::operator()(std::int64_t line) {
    if (line < 1 || static_cast<std::size_t>(line) >= m_lines.size()) {
        return {};
    }
    const auto i = static_cast<std::size_t>(line);
    // A separate flag marks the lines already split, because an empty name can be a genuine
    // result.
    if (!m_split[i]) {
        m_names[i] = SplitListingLine(m_lines[i]).name;
        m_split[i] = true;
    }
    return m_names[i];
}

std::string DamageMapSvg(const ContentsMap& map, const std::vector<std::string>& lines, const MapDrawing& drawing) {
    if (map.parts.empty()) {
        return {};
    }
    const std::vector<DamageSpan> spans = DamageSpans(map);
    NotedNames names(lines);
    const double height = kRowHeight * static_cast<double>(map.parts.size()) + 6;
    // The title and the label reference build on this id, so drawings that share a page need
    // different ones.
    const std::string id = HtmlEscape(drawing.id);
    std::string svg = R"(<svg class="damage-map" id=")" + id + "\" viewBox=\"0 0 " + Unit(kMapWidth) + " " +
                      Unit(height) + "\" width=\"" + Unit(kMapWidth) + "\" height=\"" + Unit(height) +
                      R"(" role="img" aria-labelledby=")" + id + "-title\">\n";
    svg += "<title id=\"" + id +
           "-title\">Each part of the set drawn along its bytes: stored entries as ticks, "
           "damaged regions in red</title>\n";
    for (std::size_t p = 0; p < map.parts.size(); ++p) {
        const ContentsMapPart& part = map.parts[p];
        const double top = kRowHeight * static_cast<double>(p);
        const std::vector<BarMark> marks = DamageMarks(map, spans, p);
        std::int64_t damagedHere = 0;
        // Adds up only the bytes lying in this part, even when a run began in an earlier one.
        for (const BarMark& mark : marks) {
            damagedHere += mark.bytes;
        }
        svg += R"(<g class="part" data-part=")" + std::to_string(p + 1) + "\">\n";
        svg += "<text x=\"" + Unit(kBarLeft) + "\" y=\"" + Unit(top + kLabelBaseline) + "\">Part " +
               std::to_string(p + 1) + ": " + HtmlOfBytes(FileNameOf(part.path)) + " \xE2\x80\x94 " +
               Plural(static_cast<std::int64_t>(part.entryOffsets.size()), "entry", "entries") +
               (damagedHere > 0 ? ", " + Grouped(damagedHere) + " damaged bytes" : std::string(", no damage")) +
               "</text>\n";
        svg += R"(<rect class="bar" x=")" + Unit(kBarLeft) + "\" y=\"" + Unit(top + kBarTop) + "\" width=\"" +
               Unit(kBarWidth) + "\" height=\"" + Unit(kBarHeight) + "\" fill=\"" + std::string(kBarColour) +
               "\" stroke=\"" + std::string(kBarEdgeColour) + "\" stroke-width=\"1\"/>\n";
        const std::vector<BarMark> ticks = EntryTicks(part);
        if (drawing.ticksAsOnePath && !ticks.empty()) {
            // A line one unit wide down the middle of where each rectangle would be.
            svg += R"(<path class="entries" d=")";
            std::string down = " ";
            down += Unit(top + kBarTop - kTickOverhang);
            down += 'v';
            down += Unit(kBarHeight + 2 * kTickOverhang);
            for (const BarMark& tick : ticks) {
                svg += 'M';
                // A stroke is centred on its line, so half a unit is added to cover the same
                // ground as the rectangle: a tick at 100.5 in the first row gives "M121 22v36".
                svg += Unit(kBarLeft + tick.x + 0.5);
                svg += down;
            }
            svg += "\" stroke=\"" + std::string(kEntryColour) + "\" stroke-width=\"1\" fill=\"none\"/>\n";
        } else {
            for (const BarMark& tick : ticks) {
                svg += R"(<rect class="entry" x=")" + Unit(kBarLeft + tick.x) + "\" y=\"" +
                       Unit(top + kBarTop - kTickOverhang) + R"(" width="1" height=")" +
                       Unit(kBarHeight + 2 * kTickOverhang) + "\" fill=\"" + std::string(kEntryColour) + "\"/>\n";
            }
        }
        // Above the ticks, which would hide a narrow region among many entries; the outline keeps its width on the
        // screen however far the drawing is scaled down.
        for (const BarMark& mark : marks) {
            svg += R"(<rect class="damage" x=")" + Unit(kBarLeft + mark.x) + "\" y=\"" + Unit(top + kBarTop) +
                   "\" width=\"" + Unit(mark.width) + "\" height=\"" + Unit(kBarHeight) + "\" fill=\"" +
                   std::string(kDamageColour) + "\" stroke=\"" + std::string(kDamageColour) + "\" stroke-width=\"" +
                   Unit(kDamageOutline) + R"(" vector-effect="non-scaling-stroke"><title>)";
            if (mark.count == 1) {
                // The tooltip describes the whole run, with the part where it starts, so its
                // length can exceed the damaged bytes in this row's label.
                const DamageRun& run = map.runs[mark.firstRun];
                svg += Grouped(run.length) + " zero bytes from byte " + Grouped(run.start) + " of " +
                       HtmlOfBytes(FileNameOf(map.parts[run.part].path)) + ", noted after " +
                       HtmlOfBackupText(names(run.line));
            } else {
                svg += Grouped(static_cast<std::int64_t>(mark.count)) + " damaged regions, " + Grouped(mark.bytes) +
                       " zero bytes";
            }
            svg += "</title></rect>\n";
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

} // namespace quorvix::cli

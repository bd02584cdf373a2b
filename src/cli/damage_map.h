#pragma once

// The damage map of a report: each part file of a set drawn as a bar along its bytes, the stored entries as ticks
// and the zero runs the listing reported in red, as inline SVG. Pure: it draws a ContentsMap and the listing's
// lines it refers to.

#include "engine/contents_map.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::cli {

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

/// The stored names of the listing lines damage runs were noted after, each split from its notes the first time it
/// is asked for: one entry can carry tens of thousands of runs and megabytes of notes, which a search for every run
/// would go through again each time.
class NotedNames {
public:
    /// \p lines is the listing (BackupInfo::ContentsLines), which must outlive this object.
    explicit NotedNames(const std::vector<std::string>& lines);
    /// The stored name of line \p line (1 to the count); empty for any other number.
    std::string_view operator()(std::int64_t line);

private:
    const std::vector<std::string>& m_lines;
    std::vector<std::string_view> m_names;
    std::vector<bool> m_split;
};

/// How a map is drawn.
struct MapDrawing {
    /// The drawing's id; its title's id is this with "-title" after it. Several maps on one page need their own.
    std::string id = "damage-map";
    /// Every entry tick of a part as one path rather than a rectangle each: a page of many maps stays small.
    bool ticksAsOnePath = false;
};

/// The inline SVG drawing of the parts of \p map, whose runs were noted after the lines of \p lines. Empty when no
/// part was read.
std::string DamageMapSvg(const ContentsMap& map, const std::vector<std::string>& lines, const MapDrawing& drawing = {});

} // namespace quorvix::cli

// The report page: where the damage map puts its marks, what it escapes, and what it says about backups
// made by the builder (accounts backups whole and damaged, and files that are none).

#include "backup_builder.h"
#include "cli/report.h"
#include "folder_snapshot.h"
#include "fs/file_system.h"
#include "page_checks.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace quorvix::cli {
namespace {

using test::Count;
using test::DataBuilder;
using test::ExpectSelfContained;
using test::HeaderFields;
using test::TempDir;
using test::WriteBackup;
using test::WriteFile;
using test::WritePartSet;

// When the pages below were made: a leap day, so that no part of the date is the same as another.
const std::chrono::system_clock::time_point kMade = std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} +
                                                    std::chrono::hours{13} + std::chrono::minutes{5} +
                                                    std::chrono::seconds{9};

// Builds a map by hand, so the geometry tests need no backup on disk. The parts carry no entries,
// and the name takes two zeros before the number, so it keeps its three digits up to nine parts.
ContentsMap MapOf(std::vector<std::int64_t> sizes, std::vector<DamageRun> runs) {
    ContentsMap map;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        map.parts.push_back({"/b/S.00" + std::to_string(i + 1), sizes[i], {}});
    }
    map.runs = std::move(runs);
    return map;
}

// A run's start counts from 1 within its part, while a span's offset counts from 0, so a start of
// 301 becomes offset 300. What does not fit in a part carries on at offset 0 of the next: 350
// bytes from 901 in a part of 1,000 give 100 there and 250 in the next. Bytes past the last part
// are dropped.
TEST(DamageSpans, RunsAreCutAtTheEndsOfTheParts) {
    struct Case {
        const char* what;
        ContentsMap map;
        // The last figure of an expected span is the index of its run in the map's list, not a
        // figure copied from the run. The fourth case shows it: the span in the second part
        // carries 1, for the second run.
        std::vector<DamageSpan> spans;
    };
    const Case cases[] = {
        {"inside one part", MapOf({1000}, {{0, 301, 400, 1}}), {{0, 300, 400, 0}}},
        {"into the next part", MapOf({1000, 800}, {{0, 901, 350, 1}}), {{0, 900, 100, 0}, {1, 0, 250, 0}}},
        {"through a whole part",
         MapOf({1000, 500, 800}, {{0, 991, 810, 1}}),
         {{0, 990, 10, 0}, {1, 0, 500, 0}, {2, 0, 300, 0}}},
        {"from the second part, after a run in the first",
         MapOf({1000, 800}, {{0, 11, 300, 1}, {1, 1, 280, 2}}),
         {{0, 10, 300, 0}, {1, 0, 280, 1}}},
        {"never past the last part read", MapOf({1000}, {{0, 901, 5000, 1}}), {{0, 900, 100, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto spans = DamageSpans(c.map);
        // This has to stop the case when the counts differ, since the loop below indexes both
        // lists by the same i.
        ASSERT_EQ(spans.size(), c.spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].part, c.spans[i].part);
            EXPECT_EQ(spans[i].offset, c.spans[i].offset);
            EXPECT_EQ(spans[i].length, c.spans[i].length);
            EXPECT_EQ(spans[i].run, c.spans[i].run);
        }
    }
}

// A run narrower than the least width is widened about its middle: 400 to 400.3 has its middle at
// 400.15 and becomes 399.15 to 401.15. The next, widened to 400.65 to 402.65, overlaps it, so the
// two make one mark from 399.15 to 402.65. At the end of the bar a mark is moved back rather than
// let past the edge.
TEST(DamageMarks, ScaledWidenedAndMerged) {
    // A part of 920,000 bytes: 1,000 bytes to a unit of the bar.
    const ContentsMap map = MapOf({920000, 920000}, {{0, 100001, 50000, 1}, // 100-150
                                                     {0, 400001, 300, 1},   // 400-400.3, widened to 399.15-401.15
                                                     {0, 401501, 300, 2},   // 401.5-401.8: widened, overlaps: merged
                                                     {0, 919901, 100, 2},   // at the end: widened inside the bar
                                                     {0, 919951, 50, 2}});  // merged with it
    const auto spans = DamageSpans(map);
    // The last argument is the index of the part whose bar is drawn. The spans of the whole set
    // are passed each time and the function picks out those of that part.
    const auto marks = DamageMarks(map, spans, 0);
    ASSERT_EQ(marks.size(), 3U);
    EXPECT_DOUBLE_EQ(marks[0].x, 100);
    EXPECT_DOUBLE_EQ(marks[0].width, 50);
    EXPECT_EQ(marks[0].bytes, 50000);
    EXPECT_EQ(marks[0].count, 1U);
    // These edges come from halved widths that binary fractions cannot hold exactly, hence the
    // small tolerance where the first mark is compared as a double.
    EXPECT_NEAR(marks[1].x, 399.15, 1e-9);
    EXPECT_NEAR(marks[1].x + marks[1].width, 401.65 + kNarrowestMark / 2, 1e-9);
    // A merged mark adds up the bytes of its runs, 300 and 300, and leaves out the 1,200 sound
    // bytes between them, though the drawn mark covers those too.
    EXPECT_EQ(marks[1].bytes, 600);
    EXPECT_EQ(marks[1].count, 2U);
    EXPECT_EQ(marks[1].firstRun, 1U);
    EXPECT_DOUBLE_EQ(marks[2].x + marks[2].width, kBarWidth);
    EXPECT_EQ(marks[2].count, 2U);
    // Part 1 exists but has no damage, and there is no part 2 in this map of two: both give an
    // empty list, so a caller need not check the index first.
    EXPECT_TRUE(DamageMarks(map, spans, 1).empty());
    EXPECT_TRUE(DamageMarks(map, spans, 2).empty());
}

// With 1,000 bytes to a unit, each half unit covers 500 bytes, and a tick stands at the start of
// its half unit. Entries at 273 and 300 share the tick at 0, 460000 and 460400 share the one at
// 460, and 919999 falls back to 919.5. Offsets here count from 0: 1000 lands on 1, not on 0.5.
TEST(EntryTicks, OnePerHalfUnitThatHoldsEntries) {
    ContentsMapPart part{"/b/S.001", 920000, {273, 300, 1000, 460000, 460400, 919999}};
    const auto ticks = EntryTicks(part);
    ASSERT_EQ(ticks.size(), 4U);
    EXPECT_DOUBLE_EQ(ticks[0].x, 0);
    EXPECT_EQ(ticks[0].count, 2U);
    EXPECT_DOUBLE_EQ(ticks[1].x, 1);
    EXPECT_DOUBLE_EQ(ticks[2].x, 460);
    EXPECT_EQ(ticks[2].count, 2U);
    EXPECT_DOUBLE_EQ(ticks[3].x, 919.5);
}

// Input is UTF-8. Control characters become U+FFFD, those of the C1 range (C2 80 to C2 9F)
// included, but the no-break space C2 A0 just above that range stays, as do tab and newline.
TEST(HtmlEscape, MarkupAndControlCharacters) {
    // The literals with \x01 and \x7F are split because a hex escape takes in every hex digit that
    // follows: written in one piece, the b and the c would become part of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"Caf\xC3\xA9 & Sons", "Caf\xC3\xA9 &amp; Sons"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"a\x01"
         "b\x7F"
         "c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"C1 \xC2\x81 and \xC2\x9D, not \xC2\xA0", "C1 \xEF\xBF\xBD and \xEF\xBF\xBD, not \xC2\xA0"},
        {"tab\tline\n", "tab\tline\n"},
    };
    for (const auto& [text, html] : cases) {
        EXPECT_EQ(HtmlEscape(text), html);
    }
}

// Header text and entry names come in as Windows-1252 bytes, so each must be both converted and
// escaped: E9 becomes C3 A9, 92 becomes the curly apostrophe E2 80 99, and DC becomes C3 9C. The
// generator's name is escaped in the same way.
TEST(ReportHtml, TextFromTheBackupIsEscaped) {
    TempDir dir;
    HeaderFields fields;
    fields.company = "<script>alert(1)</script> Caf\xE9";
    fields.description = "R\x92Us & \"Co\" <b>";
    DataBuilder d;
    d.versionEntry(0x88, 0x29).filler(5).entry("\\ACC<i>\\A&B\xDC.DTA").filler(3).zeros(400).filler(2);
    WriteBackup(dir.file("S.001"), fields, d.str());

    const ReportData data = GatherReport(dir.file("S.001"));
    // The data holds 400 zero bytes and is still ok: this says that the set was read and is
    // consistent, not that it is free of damage.
    ASSERT_TRUE(data.ok());
    const std::string html = ReportHtml(data, "quorvix-cli <test>", kMade);
    ExpectSelfContained(html);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; Caf\xC3\xA9"), std::string::npos);
    EXPECT_NE(html.find("R\xE2\x80\x99Us &amp; &quot;Co&quot; &lt;b&gt;"), std::string::npos);
    EXPECT_NE(html.find("\\ACC&lt;i&gt;\\A&amp;B\xC3\x9C.DTA"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"made\" id=\"made\">Made 2024-02-29 13:05:09 UTC by quorvix-cli &lt;test&gt;</p>"),
              std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_EQ(html.find('\xDC'), std::string::npos); // no byte of the backup's code page goes through as it is
}

TEST(ReportHtml, DamagedSetIsMappedPartByPart) {
    TempDir dir;
    DataBuilder d;
    d.versionEntry(0x88, 0x29).filler(4000).entry("\\ACCDATA\\SALES.DTA").filler(100);
    const std::size_t cut1 = d.size();
    d.filler(200).entry("\\ACCDATA\\STOCK.DTA").filler(2000).zeros(3000).filler(1000);
    // Cut 100 bytes before the end of the filler, so part 3 opens with filler and neither a name
    // nor a run of zeros straddles the boundary. Part 2 then holds 273 bytes of header, 200 of
    // filler, an entry of 266, 2,000 of filler, 3,000 zeros and 900 of filler: 6,639 in all.
    const std::size_t cut2 = d.size() - 100;
    d.entry("\\ACCDATA\\NOMINAL.DTA").filler(50).zeros(500).filler(4000);
    WritePartSet(dir.path(), "SAGEBACK", HeaderFields{.company = "Harbour Lights"}, d.str(), {cut1, cut2});

    const ReportData data = GatherReport(dir.file("SAGEBACK.001"));
    ASSERT_TRUE(data.ok());
    ASSERT_EQ(data.map.parts.size(), 3U);
    ASSERT_EQ(data.map.runs.size(), 2U);
    const std::string html = ReportHtml(data, "quorvix-cli", kMade);
    ExpectSelfContained(html);
    // One bar and one group per part; the two runs in parts 2 and 3; four entries in all.
    EXPECT_EQ(Count(html, "<rect class=\"bar\""), 3U);
    EXPECT_EQ(Count(html, "<g class=\"part\""), 3U);
    // Neither run crosses a part boundary, so the number of damage rectangles equals the number of
    // runs. A run cut by a boundary would give one rectangle on each bar it touches.
    EXPECT_EQ(Count(html, "<rect class=\"damage\""), 2U);
    EXPECT_EQ(Count(html, "<rect class=\"entry\""), 4U);
    // The regions lead; the stored files marked are only the least that was lost.
    EXPECT_NE(html.find(">Damaged: 2 regions of zero bytes, 3,500 bytes lost in all, "), std::string::npos);
    EXPECT_NE(html.find("At least 2 stored files damaged (of 4 found): a stored file whose name lay inside a "
                        "damaged region is lost with it"),
              std::string::npos);
    // Both tables have their headings in a thead, which print repeats on every page.
    EXPECT_EQ(Count(html, "<table class=\"list\">"), 2U);
    EXPECT_EQ(Count(html, "<table class=\"list\">\n<thead><tr><th class=\"num\">#</th>"), 2U);
    EXPECT_EQ(Count(html, "</th></tr></thead>\n<tbody>\n<tr"), 2U);
    EXPECT_EQ(Count(html, "</tbody>\n</table>"), 2U);
    EXPECT_NE(html.find("thead { display: table-header-group; }"), std::string::npos);
    // The listing keeps the list file's marks, and its damaged rows stand out.
    EXPECT_EQ(Count(html, "<tr class=\"corrupt\">"), 2U);
    // The mark gives the start of the run within its own part, header included and counted from 1,
    // then its length: 2740/3000 here.
    EXPECT_NE(html.find("\\ACCDATA\\STOCK.DTA</td><td><span class=\"mark\">&lt;== CORRUPT</span> " +
                        std::to_string(273 + 200 + 266 + 2000 + 1) + "/3000"),
              std::string::npos);
    EXPECT_NE(html.find("Part 1 of 3"), std::string::npos);
    EXPECT_NE(html.find("Harbour Lights"), std::string::npos);
    EXPECT_NE(html.find("SAGEBACK.003"), std::string::npos);

    // Where the mark of part 2 is: the run starts 2,466 bytes into its data, at 2,739 of the part's bytes.
    const std::size_t group = html.find(R"(<g class="part" data-part="2">)");
    const std::string rect = R"(<rect class="damage" x=")";
    const std::size_t at = html.find(rect, group);
    ASSERT_NE(at, std::string::npos);
    // Reading the number straight from the markup works because stod stops at the closing quote.
    const double x = std::stod(html.substr(at + rect.size()));
    const std::size_t widthAt = html.find("width=\"", at) + 7;
    const double width = std::stod(html.substr(widthAt));
    const auto size = static_cast<double>(data.map.parts[1].size);
    // The bar begins 20 units into the drawing, and the offset counts from 0, one less than the
    // listing's 2740. With 920 units to the bar, x is 20 + 2739 / 6639 * 920, about 399.56, and
    // the width about 415.7. The tolerances leave room for figures written to one decimal.
    EXPECT_NEAR(x, 20 + 2739 / size * kBarWidth, 0.06);
    EXPECT_NEAR(width, 3000 / size * kBarWidth, 0.11);
}

// A region of 499 bytes among thousands of entries, where a tick stands on every half unit of the bar: its mark is
// at least the narrowest width, outlined at a width the screen keeps, and drawn after the ticks, above them.
TEST(DamageMap, ASmallRegionAmongManyEntriesIsDrawnAboveTheirTicks) {
    TempDir dir;
    DataBuilder d;
    // An entry with its filler takes 276 bytes, so the file comes to about 829,000 bytes and a
    // half unit of the bar covers about 450. That is more than one entry's length, which is why
    // ticks stand so densely. The 499 zeros would be little more than half a unit wide if drawn to
    // scale.
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\ACCDATA\\F%04d.DTA", i);
        d.entry(name).filler(10);
        if (i == 1500) {
            d.zeros(499).filler(10);
        }
    }
    WriteBackup(dir.file("S.001"), {}, d.str());
    const ReportData data = GatherReport(dir.file("S.001"));
    ASSERT_EQ(data.map.runs.size(), 1U);
    ASSERT_EQ(data.map.runs[0].length, 499);
    ASSERT_GE(EntryTicks(data.map.parts[0]).size(), 1500U) << "ticks on most of the bar";
    // The ticks can be drawn in two ways, and the order matters in both: SVG paints later elements
    // over earlier ones, so a mark written before the ticks would be hidden under them.
    for (const bool asOnePath : {true, false}) {
        SCOPED_TRACE(asOnePath ? "ticks as one path" : "a rectangle a tick");
        MapDrawing drawing;
        drawing.ticksAsOnePath = asOnePath;
        const std::string svg = DamageMapSvg(data.map, data.info.ContentsLines, drawing);
        const std::string rect = R"(<rect class="damage" x=")";
        const std::size_t at = svg.find(rect);
        ASSERT_NE(at, std::string::npos);
        // Only the tag of the damage rectangle is kept, so the checks below cannot be satisfied by
        // an attribute of some other element.
        const std::string mark = svg.substr(at, svg.find('>', at) - at);
        // The space before width keeps the search from stopping at an attribute such as
        // stroke-width, whose name ends the same way.
        const std::size_t widthAt = mark.find(" width=\"") + 8;
        EXPECT_GE(std::stod(mark.substr(widthAt)), kNarrowestMark) << mark;
        EXPECT_NE(mark.find(R"( vector-effect="non-scaling-stroke")"), std::string::npos) << mark;
        // The last tick is enough: if the mark comes after it, it comes after them all.
        const std::size_t lastTick =
            asOnePath ? svg.rfind(R"(<path class="entries")") : svg.rfind(R"(<rect class="entry")");
        ASSERT_NE(lastTick, std::string::npos);
        EXPECT_GT(at, lastTick);
    }
}

TEST(MadeAtText, DateAndTimeInUtc) {
    using namespace std::chrono;
    // The last case ends in 999 milliseconds: the fraction is cut off, not rounded, or the text
    // would roll over into the year 2000. The first shows that months, days and times are padded
    // with zeros.
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {system_clock::time_point{}, "1970-01-01 00:00:00 UTC"},
        {kMade, "2024-02-29 13:05:09 UTC"},
        {sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
         "1999-12-31 23:59:59 UTC"},
    };
    for (const auto& [made, text] : cases) {
        EXPECT_EQ(MadeAtText(made), text);
    }
}

// Each damaged region is noted after the entry its note was appended to, however many notes that entry has and
// whatever its name holds.
TEST(ReportHtml, RegionsAreNotedAfterTheirEntries) {
    TempDir dir;
    DataBuilder d;
    // The name itself looks like a mark of the listing. A report that found its regions by
    // searching the listing's text for such marks would count one that is not there.
    d.entry("\\ACCDATA\\A <== CORRUPT 1/2.DTA");
    for (int i = 0; i < 50; ++i) {
        // The single byte of filler keeps the runs apart; without it the 50 stretches would join
        // into one run of 15,000 zeros. With the 400 further on, the total is 15,400 bytes in 51
        // regions.
        d.zeros(300).filler(1);
    }
    d.entry("\\ACCDATA\\B.DTA").filler(2).zeros(400).filler(2);
    WriteBackup(dir.file("S.001"), {}, d.str());
    const ReportData data = GatherReport(dir.file("S.001"));
    ASSERT_EQ(data.map.runs.size(), 51U);
    const std::string html = ReportHtml(data, "quorvix-cli", kMade);
    const std::size_t regions = html.find("<section id=\"regions\">");
    // The table is cut out on its own because the same names can stand elsewhere on the page and
    // would upset the counts.
    const std::string table = html.substr(regions, html.find("</section>", regions) - regions);
    EXPECT_EQ(Count(table, "<td class=\"name\">\\ACCDATA\\A &lt;== CORRUPT 1/2.DTA</td></tr>"), 50U);
    EXPECT_EQ(Count(table, "<td class=\"name\">\\ACCDATA\\B.DTA</td></tr>"), 1U);
    EXPECT_NE(html.find(">Damaged: 51 regions of zero bytes, 15,400 bytes lost in all, "), std::string::npos);
    // Files are counted, not regions: 50 of the 51 regions belong to one entry, so two stored
    // files are damaged.
    EXPECT_NE(html.find("At least 2 stored files damaged (of 2 found)"), std::string::npos);
}

// Only a set read whole can be called undamaged; the regions and bytes lost lead, since the names inside a region
// are lost with it and the stored files marked are only the least that was lost.
TEST(ReportHtml, TheVerdictSaysWhatWasReadAndWhatWasLost) {
    // Writes a sound set of two parts, then lets the case spoil it on disk before the path is
    // handed back, so the report sees the spoilt state. The cut lies exactly between the two
    // builders' data.
    const auto twoParts = [](const TempDir& d, const DataBuilder& first, const std::function<void()>& spoil) {
        // The version record is put in the second part on purpose. When that part cannot be read,
        // the page must say the version was not found in the parts read, rather than that there is
        // no record.
        const DataBuilder second = DataBuilder().entry("\\ACCDATA\\STOCK.DTA").filler(600).versionEntry(0x88, 0x29);
        WritePartSet(d.path(), "S", {}, first.str() + second.str(), {first.size()});
        spoil();
        return d.file("S.001");
    };
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> write; // returns the path to report on
        const char* verdict;                              // the verdict's class
        // Each piece is looked for on its own, since what stands between them, such as paths in
        // the temporary folder, changes from run to run.
        std::vector<std::string> says;
        const char* version;
    };
    // Damage found outranks an incomplete set: with part 2 missing the verdict is "partial" if
    // part 1 is sound, but "damaged" if it holds zeros, and the unread part is still named. The
    // version record counts as a stored file, which makes three in the first case.
    const Case cases[] = {
        {"a whole set without damage",
         [&](const TempDir& d) { return twoParts(d, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(600), [] {}); },
         "clean",
         {"No damage found: 3 stored files, "},
         "12"},
        {"a whole set without a version record",
         [](const TempDir& d) {
             return WriteBackup(d.file("S.001"), {}, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(9).str());
         },
         "clean",
         {"No damage found: 1 stored file, "},
         "unknown (no version record found)"},
        {"names wiped by 20,000 zero bytes",
         [](const TempDir& d) {
             DataBuilder data;
             // The damage is charged to the last name before it, so SALES is damaged and AUDIT,
             // found after the zeros, is not: one of two. Names inside the zeros cannot be counted
             // at all.
             data.entry("\\ACCDATA\\SALES.DTA")
                 .filler(600)
                 .zeros(20000)
                 .filler(9)
                 .entry("\\ACCDATA\\AUDIT.DTA")
                 .filler(9);
             return WriteBackup(d.file("S.001"), {}, data.str());
         },
         "damaged",
         {">Damaged: 1 region of zero bytes, 20,000 bytes lost in all, ",
          " bytes of the part read. At least 1 stored file damaged (of 2 found): a stored file whose name lay inside a "
          "damaged region is lost with it, neither listed nor counted."},
         "unknown (no version record found)"},
        {"part 2 missing, no damage in part 1",
         [&](const TempDir& d) {
             return twoParts(d, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(600),
                             [&] { std::filesystem::remove(d.file("S.002")); });
         },
         "partial",
         {"No verdict on the whole backup: no damaged region in the part read (",
          "1 stored file). Not read, and not checked: S.002 and any parts after it: File ", "S.002 not found.</p>",
          "<th>Part files not read</th><td>S.002 and any parts after it: File "},
         "not found in the parts read"},
        {"part 2 missing, damage in part 1",
         [&](const TempDir& d) {
             return twoParts(d, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(6).zeros(300).filler(6),
                             [&] { std::filesystem::remove(d.file("S.002")); });
         },
         "damaged",
         {">Damaged: 1 region of zero bytes, 300 bytes lost in all, ",
          " Not read, and not checked: S.002 and any parts after it: File "},
         "not found in the parts read"},
        {"part 2 too short to be a part",
         [&](const TempDir& d) {
             // Ten bytes are fewer than the header's 273, so the file is there but cannot be read
             // as a part. It is reported as not read, just as a missing one is, with another
             // reason.
             return twoParts(d, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(600),
                             [&] { WriteFile(d.file("S.002"), "SAGEBACKUP"); });
         },
         "partial",
         {"Not read, and not checked: S.002 and any parts after it: File ", " is too short"},
         "not found in the parts read"},
        {"part 2 numbered as part 3: every part read, but not one set",
         [&](const TempDir& d) {
             return twoParts(d, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(600), [&] {
                 std::string second = test::SnapshotFolder(d.path()).at("S.002").bytes;
                 // Only the header is swapped, so the data of part 2 stays readable: its version
                 // record is found and no part is listed as unread. The set is refused a clean
                 // verdict purely because the number inside disagrees with the extension.
                 second.replace(0, 273, test::MakeHeader(HeaderFields{.partNumber = 3}));
                 WriteFile(d.file("S.002"), second);
             });
         },
         "partial",
         {"No verdict on the whole backup: no damaged region in the 2 parts read (",
          "). The set is not complete or not consistent (Internal part number does not match extension): this is no "
          "verdict on the whole backup.</p>"},
         "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a folder of its own. In a shared one, the S.002 left by the first case
        // would sit beside the S.001 of the next and could be taken for its second part.
        TempDir dir;
        const ReportData data = GatherReport(c.write(dir));
        const std::string html = ReportHtml(data, "quorvix-cli", kMade);
        ExpectSelfContained(html);
        EXPECT_EQ(Count(html, "id=\"verdict\""), 1U);
        EXPECT_NE(html.find("<p class=\"verdict " + std::string(c.verdict) + "\" id=\"verdict\">"), std::string::npos)
            << html;
        for (const std::string& piece : c.says) {
            EXPECT_NE(html.find(piece), std::string::npos) << piece;
        }
        EXPECT_NE(html.find("<th>Sage 50 version</th><td>" + std::string(c.version) + "</td>"), std::string::npos);
        // The parts not read are named in the facts and in the verdict alike, and only a set not read whole has any.
        const bool notRead = html.find("<th>Part files not read</th>") != std::string::npos;
        EXPECT_EQ(notRead, html.find("Not read, and not checked: ") != std::string::npos);
        // This reads as "if parts were not read, the data is not ok". The reverse is not asked
        // for: a set with a wrongly numbered part has every part read and still gets no clean
        // verdict.
        EXPECT_TRUE(!notRead || !data.ok());
    }
}

TEST(ReportHtml, WhatIsNotAnAccountsBackupIsSaidSo) {
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> write; // returns the path to report on
        const char* says;
        // Whether the page holds a drawing. Files that are no accounts backup, or too short to be
        // read, get none, while an incomplete set is still drawn from the part that was read.
        bool mapped;
    };
    const Case cases[] = {
        {"a payroll backup",
         [](const TempDir& d) { return WriteBackup(d.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, "x"); },
         "This file is not a Sage 50 Accounts backup: File is a Payroll Backup", false},
        {"a text file",
         [](const TempDir& d) {
             // At 600 bytes the file is longer than a header, so it is turned down for what it
             // holds and not for its length, which is the next case's reason.
             WriteFile(d.file("notes.txt"), std::string(600, 'n'));
             return d.file("notes.txt");
         },
         "This file is not a Sage 50 Accounts backup: File is not a Sage Backup", false},
        {"a file too short to be a backup",
         [](const TempDir& d) {
             WriteFile(d.file("tiny.001"), "SAGEBACKUP");
             return d.file("tiny.001");
         },
         "This file could not be read as a backup: File ", false},
        {"a set with its second part missing",
         [](const TempDir& d) {
             const DataBuilder data = DataBuilder().entry("\\ACCDATA\\ONE.DTA").filler(600);
             // The data is 866 bytes twice over, cut at 300 and 700 into three parts. Taking away
             // the middle one leaves a gap with part 3 still on disk, unlike a set that merely
             // ends early.
             const auto parts = WritePartSet(d.path(), "S", {}, data.str() + data.str(), {300, 700});
             std::filesystem::remove(parts[1]);
             return parts[0];
         },
         "The set on disk is not complete or not consistent: File ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ReportData data = GatherReport(c.write(dir));
        EXPECT_FALSE(data.ok());
        const std::string html = ReportHtml(data, "quorvix-cli", kMade);
        ExpectSelfContained(html);
        EXPECT_NE(html.find(c.says), std::string::npos);
        EXPECT_EQ(html.find("<svg") != std::string::npos, c.mapped);
        EXPECT_NE(html.find("<h2>Backup</h2>"), std::string::npos); // never a blank page
    }
}

// Blanks around the path are trimmed and only the last extension is replaced, so my.set.002 gives
// my.set.html; a name without one simply gains .html.
TEST(ReportPath, BesideTheBackup) {
    // The folder is joined to the file name with the platform's own separator, so the expected
    // text has to be built with it rather than with a fixed slash.
    const std::string folder = std::string("/backups") + fs::PreferredSeparator();
    EXPECT_EQ(ReportPath("/backups/SAGEBACK.001"), folder + "SAGEBACK.html");
    EXPECT_EQ(ReportPath("  /backups/my.set.002 "), folder + "my.set.html");
    EXPECT_EQ(ReportPath("/backups/NOEXT"), folder + "NOEXT.html");
}

} // namespace
} // namespace quorvix::cli

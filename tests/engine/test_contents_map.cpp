// The map a listing gives on request: part files and sizes, where each entry's record starts, and the damage runs
// exactly as the listing's own notes give them.

#include "backup_builder.h"
#include "engine/contents_listing.h"
#include "engine/scan_options.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::DataBuilder;
using test::HeaderFields;
using test::TempDir;
using test::WriteFile;

// Entry offsets in the map count from 0, so a record that opens a part's data is at 273. Run
// starts count from 1, hence the + 1 wherever a run is expected below.
constexpr std::int64_t kHeader = 273;

// The line the listing writes for \p name with the notes of the runs \p map charges to line \p line.
std::string LineFromMap(const std::string& name, const ContentsMap& map, std::int64_t line) {
    // The mark is written once, before the first run, and further runs follow after a space. Runs
    // are taken in map order, so the map must keep them in the order of the notes.
    std::string text = name;
    bool first = true;
    for (const DamageRun& run : map.runs) {
        if (run.line == line) {
            text += (first ? " <== CORRUPT " : " ") + std::to_string(run.start) + "/" + std::to_string(run.length);
            first = false;
        }
    }
    return text;
}

struct Expected {
    std::vector<std::string> names;
    // Holds one list for each part read, empty where a part has no entry.
    std::vector<std::vector<std::int64_t>> entryOffsets; // per part
    // Each run is given as part index from 0, start from 1, length and line. The line is the
    // charged entry's index in ContentsLines, so 1 is the first entry.
    std::vector<DamageRun> runs;
};

struct Case {
    const char* what;
    // Writes the backup into the folder, returns the chosen path and what the map must hold.
    std::function<std::pair<std::string, Expected>(const TempDir&)> write;
};

// Part k's file of the set written by a case.
std::string Part(const TempDir& dir, int k) {
    // Good for parts 1 to 9 only, as the two zeros are fixed.
    return dir.file("SET.00" + std::to_string(k));
}

const Case kCases[] = {
    {"single part: two entries, two runs after the first, one after the second",
     [](const TempDir& dir) {
         DataBuilder d;
         Expected e;
         e.names = {"\\ACCDATA\\SALES.DTA", "\\ACCDATA\\PURCHASE.DTA"};
         // Gives the file offset of the next byte to be added. It reads the builder by reference,
         // so it must be called before the record or run it is to locate goes in.
         const auto at = [&d] { return kHeader + static_cast<std::int64_t>(d.size()); };
         d.filler(40);
         const std::int64_t first = at();
         d.entry(e.names[0]).filler(10);
         // 40 + 266 + 10 = 316 data bytes come before the run, so it starts at 273 + 316 + 1 =
         // 590.
         e.runs.push_back({0, at() + 1, 300, 1});
         d.zeros(300).filler(7);
         // 300 zeros and 7 filler bytes further on, the start is 897. The line is still 1, as no
         // new entry has begun.
         e.runs.push_back({0, at() + 1, 266, 1});
         d.zeros(266).filler(1).zeros(265).filler(1); // the second run is harmless
         const std::int64_t second = at();
         d.entry(e.names[1]).filler(2);
         e.runs.push_back({0, at() + 1, 4000, 2});
         d.zeros(4000).filler(3);
         e.entryOffsets = {{first, second}};
         test::WriteBackup(Part(dir, 1), {}, d.str());
         return std::pair{Part(dir, 1), e};
     }},
    {"a run before the first entry and one at the end are not in the map, as they get no note",
     [](const TempDir& dir) {
         DataBuilder d;
         Expected e;
         e.names = {"\\ACCDATA\\ONLY.DTA"};
         d.zeros(1000).filler(1);
         // 1000 zeros and one filler byte come first, so the record starts at 273 + 1001 = 1274.
         // The expected runs stay empty.
         e.entryOffsets = {{kHeader + static_cast<std::int64_t>(d.size())}};
         d.entry(e.names[0]).filler(5).zeros(2000);
         test::WriteBackup(Part(dir, 1), {}, d.str());
         return std::pair{Part(dir, 1), e};
     }},
    {"three parts, entries in each, a run inside the second",
     [](const TempDir& dir) {
         DataBuilder d;
         Expected e;
         e.names = {"\\ACCDATA\\ONE.DTA", "\\ACCDATA\\TWO.DTA", "\\ACCDATA\\THREE.DTA"};
         d.entry(e.names[0]).filler(100);
         const std::size_t cut1 = d.size();
         d.filler(20).entry(e.names[1]).filler(50);
         // Offsets count within the part's own file, so cut1 is taken off and that part's header
         // added: 273 + 20 + 266 + 50 = 609.
         const std::int64_t runAt = kHeader + static_cast<std::int64_t>(d.size() - cut1);
         d.zeros(700).filler(9);
         const std::size_t cut2 = d.size();
         d.entry(e.names[2]).filler(30);
         e.entryOffsets = {{kHeader}, {kHeader + 20}, {kHeader}};
         e.runs = {{1, runAt + 1, 700, 2}};
         test::WritePartSet(dir.path(), "SET", {}, d.str(), {cut1, cut2});
         return std::pair{Part(dir, 1), e};
     }},
    {"a run that goes on into the next part is charged to the part it began in",
     [](const TempDir& dir) {
         DataBuilder d;
         Expected e;
         e.names = {"\\ACCDATA\\ONE.DTA", "\\ACCDATA\\TWO.DTA"};
         d.entry(e.names[0]).filler(10);
         const std::int64_t runAt = kHeader + static_cast<std::int64_t>(d.size());
         d.zeros(200);
         test::WriteBackup(Part(dir, 1), HeaderFields{.moreParts = 1}, d.str());
         // The listing does not look at a later part's signature: one that starts with zeros continues the run.
         DataBuilder second;
         second.zeros(150).filler(3).entry(e.names[1]).filler(3);
         WriteFile(Part(dir, 2), second.str());
         // Part 2 is written raw, without a header, so its entry lies at 150 + 3 = 153.
         e.entryOffsets = {{kHeader}, {153}};
         // The 200 and 150 zeros make one run of 350, kept under part index 0 although it ends in
         // part 2.
         e.runs = {{0, runAt + 1, 350, 1}};
         return std::pair{Part(dir, 1), e};
     }},
    {"a run through a whole part of zeros into the third",
     [](const TempDir& dir) {
         DataBuilder d;
         Expected e;
         e.names = {"\\ACCDATA\\ONE.DTA"};
         d.entry(e.names[0]).filler(10);
         const std::int64_t runAt = kHeader + static_cast<std::int64_t>(d.size());
         d.zeros(20);
         test::WriteBackup(Part(dir, 1), HeaderFields{.moreParts = 1}, d.str());
         // Part 2 is nothing but zeros, and part 3 is still read after it. The three pieces make
         // one run of 20 + 400 + 300 = 720.
         WriteFile(Part(dir, 2), std::string(400, '\0'));
         WriteFile(Part(dir, 3), std::string(300, '\0') + std::string(300, 'x'));
         // A part without entries keeps its place in the map, with an empty list.
         e.entryOffsets = {{kHeader}, {}, {}};
         e.runs = {{0, runAt + 1, 720, 1}};
         return std::pair{Part(dir, 1), e};
     }},
    {"a run that starts a later part is that part's",
     [](const TempDir& dir) {
         DataBuilder d;
         Expected e;
         e.names = {"\\ACCDATA\\ONE.DTA"};
         d.entry(e.names[0]).filler(10);
         test::WriteBackup(Part(dir, 1), HeaderFields{.moreParts = 1}, d.str());
         WriteFile(Part(dir, 2), std::string(500, '\0') + std::string(300, 'x'));
         e.entryOffsets = {{kHeader}, {}};
         // Part and line can point to different files: the run begins at byte 1 of part 2 but is
         // charged to the last entry found, which is in part 1.
         e.runs = {{1, 1, 500, 1}};
         return std::pair{Part(dir, 1), e};
     }},
};

TEST(ContentsMap, MatchesTheListingsOwnNotes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no SET file of an earlier case can be taken for a
        // later part of this one.
        TempDir dir;
        const auto [chosen, expected] = c.write(dir);
        BackupInfo plain;
        ASSERT_TRUE(ListBackupContents(chosen, plain));
        // Every kernel, and blocks small enough that records and runs cross them.
        for (const ScanKernel kernel : kEveryKernel) {
            // 64 bytes is far less than a 266-byte record, which is then spread over at least five
            // blocks.
            for (const std::size_t block : {std::size_t{64}, std::size_t{1000}, PartReader::kDefaultBlockSize}) {
                SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", block " + std::to_string(block));
                BackupInfo info;
                ContentsMap map;
                map.runs.push_back({}); // a map handed in is cleared first
                ASSERT_TRUE(ListBackupContents(chosen, info, ScanOptions{block, kernel}, &map));
                EXPECT_EQ(info.ContentsLines, plain.ContentsLines); // asking for a map changes nothing else

                // The counts are checked with ASSERT here and for the parts below, because the
                // loops after them index by the expected sizes.
                ASSERT_EQ(info.ContentsCount, static_cast<std::int64_t>(expected.names.size()));
                for (std::size_t i = 0; i < expected.names.size(); ++i) {
                    EXPECT_EQ(info.ContentsLines[i + 1],
                              LineFromMap(expected.names[i], map, static_cast<std::int64_t>(i) + 1));
                }
                // The lines do not say which part a run is in, so a run filed under the wrong part
                // would pass the check above. Comparing whole runs catches it.
                EXPECT_EQ(map.runs, expected.runs);
                ASSERT_EQ(map.parts.size(), expected.entryOffsets.size());
                for (std::size_t k = 0; k < map.parts.size(); ++k) {
                    EXPECT_EQ(map.parts[k].path, Part(dir, static_cast<int>(k) + 1));
                    EXPECT_EQ(map.parts[k].size,
                              static_cast<std::int64_t>(std::filesystem::file_size(map.parts[k].path)));
                    EXPECT_EQ(map.parts[k].entryOffsets, expected.entryOffsets[k]);
                }
            }
        }
    }
}

TEST(ContentsMap, StopsWhereTheListingStops) {
    TempDir dir;
    DataBuilder d;
    d.entry("\\ACCDATA\\ONE.DTA").filler(10).zeros(300).filler(1);
    // The cut comes after the filler byte that ends the run, so part 1 alone gives a complete
    // entry and a complete run.
    const std::size_t cut = d.size();
    d.entry("\\ACCDATA\\TWO.DTA").filler(10);
    test::WritePartSet(dir.path(), "SET", {}, d.str(), {cut});

    struct Failure {
        const char* what;
        std::string secondPart; // what part 2 is replaced with
        // The value the call must return.
        bool summary;
    };
    const Failure failures[] = {
        {"a later part too short: parts read so far", "short", false},
        {"a later part that cannot be read", "", false},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // Only part 2 is replaced and part 1 stays as it was, so both rows expect the same map.
        WriteFile(Part(dir, 2), f.secondPart);
        BackupInfo info;
        ContentsMap map;
        EXPECT_EQ(ListBackupContents(Part(dir, 1), info, &map), f.summary);
        // The part that failed gets no place in the map, only the one read before it.
        ASSERT_EQ(map.parts.size(), 1U);
        EXPECT_EQ(map.parts[0].entryOffsets, (std::vector<std::int64_t>{kHeader}));
        // The run starts at 273 + 266 + 10 + 1 = 550 and is kept although the listing as a whole
        // failed.
        EXPECT_EQ(map.runs, (std::vector<DamageRun>{{0, kHeader + 266 + 10 + 1, 300, 1}}));
    }

    BackupInfo info;
    ContentsMap map;
    // If the chosen file itself cannot be listed, the map is left empty, without even a part for
    // the given path.
    EXPECT_FALSE(ListBackupContents("   ", info, &map));
    EXPECT_EQ(map, ContentsMap{});
    EXPECT_FALSE(ListBackupContents(dir.file("NONE.001"), info, &map));
    EXPECT_EQ(map, ContentsMap{});
}

} // namespace
} // namespace quorvix

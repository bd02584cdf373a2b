/*
 * Builds small backup files byte by byte in temporary folders, lists them and compares the lines
 * with exact expected text. Bytes laid down with a DataBuilder go through listData, which wraps
 * them as a one-part backup and returns the summary followed by the entry lines; sets of several
 * parts are written directly. Expected damage notes come from the builder's size, which must be
 * read just before the zeros are added, and pos turns it into a file position. The last checks go
 * the other way: they split lines back into name and notes, and tell a saved list from some other
 * file before it is replaced.
 */
#include "backup_builder.h"
#include "engine/contents_listing.h"
#include "engine/list_file.h"
#include "engine/listing_line.h"

#include <functional>
#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::DataBuilder;
using test::HeaderFields;
using test::MakeHeader;
using test::TempDir;
using test::WriteBackup;
using test::WriteFile;
using test::WritePartSet;

using Lines = std::vector<std::string>;

// Bytes that stand before the data in a backup part. A file shorter than this is reported as too
// short.
constexpr std::int64_t kHeader = 273;

// 1-based position in the part of data offset \p dataOffset.
std::string pos(std::size_t dataOffset) {
    // Data offset 0 is byte 273 of the file counted from 0, so it comes out as 274, because the
    // notes count from 1.
    return std::to_string(kHeader + static_cast<std::int64_t>(dataOffset) + 1);
}

// The checks in here are EXPECT because a gtest ASSERT cannot be used in a function that returns a
// value. A failed listing therefore still hands its lines to the caller, whose comparison then
// shows them.
Lines listData(const std::string& data) {
    TempDir dir;
    WriteBackup(dir.file("S.001"), {}, data);
    BackupInfo info;
    EXPECT_TRUE(ListBackupContents(dir.file("S.001"), info));
    // ContentsCount counts entries only, while ContentsLines also holds the summary at index 0,
    // hence the one line more.
    EXPECT_EQ(static_cast<std::size_t>(info.ContentsCount) + 1, info.ContentsLines.size());
    return info.ContentsLines;
}

TEST(ListBackupContents, EntriesNotesAndSummary) {
    // Each case lays down its data and returns its expected lines from one function, because the
    // positions in the notes are known only while the data is being built.
    struct Case {
        const char* name;
        std::function<Lines(DataBuilder&)> build; // fills the data, returns the expected lines
    };
    const Case cases[] = {
        {"no entry",
         [](DataBuilder& d) {
             // Data without an entry still gives a summary line, with 0 as the name size.
             d.filler(2000);
             return Lines{"0 file names found - Max name size is 0"};
         }},
        {"one entry",
         [](DataBuilder& d) {
             d.versionEntry(0x88, 0x29).filler(100);
             return Lines{"1 file name found - Max name size is 18", "\\ACCDATA\\SETUP.DTA"};
         }},
        {"265 zeros leave the entry clean",
         [](DataBuilder& d) {
             // 265 zeros is the longest run that passes without a note. This case and the next
             // hold that limit from both sides.
             d.entry("\\ACCDATA\\SALES.DTA").filler(10).zeros(265).filler(10);
             return Lines{"1 file name found - Max name size is 18", "\\ACCDATA\\SALES.DTA"};
         }},
        {"266 zeros mark it",
         [](DataBuilder& d) {
             d.entry("\\ACCDATA\\SALES.DTA").filler(10);
             // The record takes 266 bytes and the filler 10, so the run starts at data offset 276
             // and its note reads 550/266.
             const std::size_t at = d.size();
             d.zeros(266).filler(10);
             return Lines{"1 file name found of which 1 is CORRUPT - Max name size is 18",
                          "\\ACCDATA\\SALES.DTA <== CORRUPT " + pos(at) + "/266"};
         }},
        {"two runs after one entry count once",
         [](DataBuilder& d) {
             d.entry("\\ACCDATA\\SALES.DTA").filler(10);
             const std::size_t first = d.size();
             d.zeros(300).filler(20);
             // The first run counts here too: 276 + 300 + 20 = 596, so the notes read 550/300 and
             // 870/280. Both go on one line, and the summary counts marked entries, not runs.
             const std::size_t second = d.size();
             d.zeros(280).filler(5).entry("\\ACCDATA\\A.DTA");
             return Lines{"2 file names found of which 1 is CORRUPT - Max name size is 18",
                          "\\ACCDATA\\SALES.DTA <== CORRUPT " + pos(first) + "/300 " + pos(second) + "/280",
                          "\\ACCDATA\\A.DTA"};
         }},
        {"three marked entries",
         [](DataBuilder& d) {
             // Index 0 keeps the place of the summary, which is filled in after the loop.
             Lines lines{""};
             for (const char* n : {"\\A\\ONE.DTA", "\\A\\TWO.DTA", "\\A\\THREE.DTA"}) {
                 d.entry(n).filler(3);
                 // Each round adds 266 + 3 + 400 + 1 = 670 bytes, so the runs start at data
                 // offsets 269, 939 and 1609 and are noted at 543, 1213 and 1883.
                 const std::size_t at = d.size();
                 d.zeros(400).filler(1);
                 lines.push_back(std::string(n) + " <== CORRUPT " + pos(at) + "/400");
             }
             lines[0] = "3 file names found of which 3 are CORRUPT - Max name size is 12";
             return lines;
         }},
        {"run before the first entry and at the very end are ignored",
         [](DataBuilder& d) {
             // A run is noted only if an entry stands before it, to be charged with it, and a
             // nonzero byte comes after it to end it. The 1000 zeros lack the first and the 5000
             // lack the second, so their length does not matter.
             d.zeros(1000).filler(3).entry("\\ACCDATA\\SALES.DTA").filler(3).zeros(5000);
             return Lines{"1 file name found - Max name size is 18", "\\ACCDATA\\SALES.DTA"};
         }},
        {"run right before an entry is charged to the one before",
         [](DataBuilder& d) {
             d.entry("\\ACCDATA\\ONE.DTA");
             // The zeros follow the 266-byte record directly, so the note reads 540/500. The run
             // is over before the next record begins, and so it belongs to ONE.DTA.
             const std::size_t at = d.size();
             d.zeros(500).entry("\\ACCDATA\\TWO.DTA");
             return Lines{"2 file names found of which 1 is CORRUPT - Max name size is 16",
                          "\\ACCDATA\\ONE.DTA <== CORRUPT " + pos(at) + "/500", "\\ACCDATA\\TWO.DTA"};
         }},
        {"name rules",
         [](DataBuilder& d) {
             // Only \A.DTA and \x.y.z are listed from this line. \ABCD has no dot, \.ABCDE has its
             // dot right after the backslash, and the remaining name holds a tab.
             d.entry("\\ABCD").entry("\\A.DTA").entry("\\.ABCDE").entry("\\AB\tC.DTA").entry("\\x.y.z");
             d.entry("\\" + std::string(254, 'N') + ".DAT"); // NUL at 259: longest name there is
             d.entry("\\" + std::string(255, 'N') + ".DAT"); // no NUL before 259: no entry
             // Bytes above 0x7F are accepted in a name and reach the line unchanged.
             d.entry("\\Caf\xE9\\M\xFCNZ.DTA");
             return Lines{"4 file names found - Max name size is 259", "\\A.DTA", "\\x.y.z",
                          "\\" + std::string(254, 'N') + ".DAT", "\\Caf\xE9\\M\xFCNZ.DTA"};
         }},
        {"backslash inside a name is tested again",
         [](DataBuilder& d) {
             // The inner "\" sees the record shifted by 8: its bytes 259 to 263 are filler, not zeros.
             d.entry("\\ACCDATA\\SALES.DTA").filler(50);
             return Lines{"1 file name found - Max name size is 18", "\\ACCDATA\\SALES.DTA"};
         }},
        {"record cut off by the end of the part",
         [](DataBuilder& d) {
             // The record is built apart so that it can be cut before it is added. FIRST.DTA shows
             // that a cut record does not disturb the entries found before it.
             DataBuilder e;
             e.entry("\\ACCDATA\\SALES.DTA");
             d.entry("\\ACCDATA\\FIRST.DTA").bytes(e.str().substr(0, 264)); // byte 264 lies past the end
             return Lines{"1 file name found - Max name size is 18", "\\ACCDATA\\FIRST.DTA"};
         }},
        {"record whose byte 264 is the last of the part",
         [](DataBuilder& d) {
             DataBuilder e;
             e.entry("\\ACCDATA\\SALES.DTA");
             // Bytes 0 to 264 are kept, one more than in the case above, and that is enough: the
             // record's last byte, 265, is not needed to recognise it.
             d.bytes(e.str().substr(0, 265));
             return Lines{"1 file name found - Max name size is 18", "\\ACCDATA\\SALES.DTA"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuilder data;
        const Lines expected = c.build(data);
        EXPECT_EQ(listData(data.str()), expected);
    }
}

TEST(ListBackupContents, RunAcrossABlockBoundaryIsOneNote) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    DataBuilder d;
    // Puts file offset 1 MiB inside the run. The run starts at 273 + 266 + (kBlock - 639) = kBlock
    // - 100, so 100 of its zeros lie before the boundary and 300 after it.
    d.entry("\\ACCDATA\\SALES.DTA").filler(kBlock - 273 - 266 - 100);
    const std::size_t at = d.size();
    d.zeros(400).filler(1);
    // A count that began again at the boundary would still find 300 zeros and write a note, but
    // with the wrong start and length. Only the full 400 from the run's first byte is right.
    EXPECT_EQ(listData(d.str()), (Lines{"1 file name found of which 1 is CORRUPT - Max name size is 18",
                                        "\\ACCDATA\\SALES.DTA <== CORRUPT " + pos(at) + "/400"}));
}

TEST(ListBackupContents, PartSets) {
    TempDir dir;
    DataBuilder d;
    d.entry("\\ACCDATA\\ONE.DTA").filler(100);
    // The cuts fall between records, at 366 and 732, so each part holds one entry and its name
    // tells which part was read.
    const std::size_t cut1 = d.size();
    d.entry("\\ACCDATA\\TWO.DTA").filler(100);
    const std::size_t cut2 = d.size();
    d.entry("\\ACCDATA\\THREE.DTA").filler(100);
    WritePartSet(dir.path(), "ACCOUNTS", {}, d.str(), {cut1, cut2});

    BackupInfo info;
    EXPECT_TRUE(ListBackupContents(dir.file("ACCOUNTS.001"), info));
    EXPECT_EQ(info.ContentsLines, (Lines{"3 file names found - Max name size is 18", "\\ACCDATA\\ONE.DTA",
                                         "\\ACCDATA\\TWO.DTA", "\\ACCDATA\\THREE.DTA"}));
    // Starting from the second part lists that part alone, without the entries of the parts on
    // either side.
    EXPECT_TRUE(ListBackupContents(dir.file("ACCOUNTS.002"), info));
    EXPECT_EQ(info.ContentsLines, (Lines{"1 file name found - Max name size is 16", "\\ACCDATA\\TWO.DTA"}));

    // A later part that is not there ends the list without a failure: the call gives true and an
    // ordinary summary of what was found.
    std::remove(dir.file("ACCOUNTS.003").c_str());
    EXPECT_TRUE(ListBackupContents(dir.file("ACCOUNTS.001"), info));
    EXPECT_EQ(info.ContentsLines,
              (Lines{"2 file names found - Max name size is 16", "\\ACCDATA\\ONE.DTA", "\\ACCDATA\\TWO.DTA"}));

    // A later part that is there but cannot be used is a failure. The message takes the summary's
    // place at index 0, while the entries already found stay below it and stay counted.
    WriteFile(dir.file("ACCOUNTS.003"), "too short");
    EXPECT_FALSE(ListBackupContents(dir.file("ACCOUNTS.001"), info));
    EXPECT_EQ(info.ContentsLines, (Lines{"File " + dir.file("ACCOUNTS.003") + " is too short", "\\ACCDATA\\ONE.DTA",
                                         "\\ACCDATA\\TWO.DTA"}));
    EXPECT_EQ(info.ContentsCount, 2);

    // An empty file counts as not available, not as too short. The listing stops at it, so part 3,
    // still too short, is not mentioned.
    WriteFile(dir.file("ACCOUNTS.002"), "");
    EXPECT_FALSE(ListBackupContents(dir.file("ACCOUNTS.001"), info));
    EXPECT_EQ(info.ContentsLines,
              (Lines{"File " + dir.file("ACCOUNTS.002") + " is not available", "\\ACCDATA\\ONE.DTA"}));
}

TEST(ListBackupContents, RunCarriesIntoTheNextPart) {
    TempDir dir;
    DataBuilder d;
    d.entry("\\ACCDATA\\ONE.DTA").filler(10);
    // Neither piece would be noted by itself: 200 zeros end part 1 and 100 begin part 2. Together
    // they make 300, noted at 550, where the run began in part 1.
    const std::size_t at = d.size();
    d.zeros(200);
    // moreParts is set here by hand because the second part is written as raw bytes and not by
    // WritePartSet.
    WriteBackup(dir.file("A.001"), HeaderFields{.moreParts = 1}, d.str());
    // A second part that starts with zeros (the listing does not look at signatures) continues the run.
    WriteFile(dir.file("A.002"), std::string(100, '\0') + "x" + std::string(300, 'y'));
    BackupInfo info;
    EXPECT_TRUE(ListBackupContents(dir.file("A.001"), info));
    EXPECT_EQ(info.ContentsLines, (Lines{"1 file name found of which 1 is CORRUPT - Max name size is 16",
                                         "\\ACCDATA\\ONE.DTA <== CORRUPT " + pos(at) + "/300"}));
}

TEST(ListBackupContents, FailuresOnTheChosenFile) {
    TempDir dir;
    BackupInfo info;
    // Old contents are put in first to show that a failed call replaces the lines and the count
    // but leaves StatusText alone.
    info.ContentsLines = {"old", "\\OLD.DTA"};
    info.ContentsCount = 1;
    info.StatusText = "untouched";
    EXPECT_FALSE(ListBackupContents("   ", info));
    EXPECT_EQ(info.ContentsLines, Lines{"File name is blank"});
    EXPECT_EQ(info.ContentsCount, 0);
    EXPECT_EQ(info.StatusText, "untouched");

    // Spaces around the path are dropped before the file is looked for, and the message gives the
    // path without them.
    EXPECT_FALSE(ListBackupContents(" " + dir.file("none.001") + " ", info));
    EXPECT_EQ(info.ContentsLines, Lines{"File " + dir.file("none.001") + " not found"});
    WriteFile(dir.file("empty.001"), "");
    EXPECT_FALSE(ListBackupContents(dir.file("empty.001"), info));
    EXPECT_EQ(info.ContentsLines, Lines{"File " + dir.file("empty.001") + " is not available"});
    // 272 bytes is one less than the header, the longest file that is still too short.
    WriteFile(dir.file("short.001"), std::string(272, 'x'));
    EXPECT_FALSE(ListBackupContents(dir.file("short.001"), info));
    EXPECT_EQ(info.ContentsLines, Lines{"File " + dir.file("short.001") + " is too short"});
}

TEST(ListBackupContents, RepeatedCallsDoNotAccumulate) {
    TempDir dir;
    WriteBackup(dir.file("S.001"), {}, DataBuilder().entry("\\ACCDATA\\ONE.DTA").str());
    BackupInfo info;
    ListBackupContents(dir.file("S.001"), info);
    // The second call gets the same BackupInfo, so lines that were appended instead of replaced
    // would show up twice.
    ListBackupContents(dir.file("S.001"), info);
    EXPECT_EQ(info.ContentsLines, (Lines{"1 file name found - Max name size is 16", "\\ACCDATA\\ONE.DTA"}));
    EXPECT_EQ(info.ContentsCount, 1);
}

// Every line the listing writes splits back into the stored name it found and the notes it added, however the name
// looks: one that holds the mark, and a damaged one whose name ends as a marked entry would, included.
TEST(ListBackupContents, LinesSplitBackIntoNameAndNotes) {
    const struct {
        const char* name;
        std::size_t zerosAfter; // a run above 265 bytes marks the entry
    } entries[] = {
        {"\\ACCDATA\\SALES.DTA", 300},    {"\\ACCDATA\\STOCK.DTA", 0},          {"\\A <== CORRUPT X.DTA", 0},
        {"\\A.DTA <== CORRUPT 1/2", 400}, {"\\B.DTA <== CORRUPT 1/2 3/4", 280},
    };
    DataBuilder d;
    for (const auto& e : entries) {
        // With zerosAfter at 0 the two fillers join into 8 plain bytes and there is no run. After
        // the first entry the run starts at data offset 270, so its note reads 544/300.
        d.entry(e.name).filler(4).zeros(e.zerosAfter).filler(4);
    }
    const Lines lines = listData(d.str());
    // This has to be an ASSERT, as the loop reads lines[i + 1] and would run past the end if a
    // line were missing.
    ASSERT_EQ(lines.size(), std::size(entries) + 1);
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(entries[i].name);
        // A marked line must be split at its last mark. In \B.DTA <== CORRUPT 1/2 3/4 the name
        // already holds one, and the 280 zeros put another behind it.
        const ListingLine split = SplitListingLine(lines[i + 1]);
        EXPECT_EQ(split.name, entries[i].name);
        if (entries[i].zerosAfter > 265) {
            EXPECT_EQ(lines[i + 1],
                      std::string(entries[i].name) + std::string(kDamageMark) + std::string(split.damage));
            // What follows the first slash is the run's length, as /300 in 544/300. This works
            // because no entry here has more than one run.
            EXPECT_EQ(split.damage.substr(split.damage.find('/')), "/" + std::to_string(entries[i].zerosAfter));
        } else {
            EXPECT_EQ(split.damage, "");
        }
    }
}

TEST(ListFile, OnlyAListThisProgramWroteIsRecognised) {
    struct Case {
        const char* name;
        std::string text;
        bool list;
    };
    // Two entry lines shared by several rows. The summaries above them claim 2 or 57 names, so the
    // count in a summary need not match the lines that follow.
    const std::string entries = "\\ACCDATA\\SALES.DTA <== CORRUPT 601/300 931/280\r\n\\ACCDATA\\SETUP.DTA";
    // The first line may be a summary or one of the listing's failure messages, since a failed
    // listing is also text of this program. Each line after it must look like an entry, so one
    // foreign line is enough to make the text no list.
    const Case cases[] = {
        {"empty", "", true},
        {"summary alone", "0 file names found - Max name size is 0", true},
        {"summary and entries", "2 file names found of which 1 is CORRUPT - Max name size is 18\r\n" + entries, true},
        {"three marked", "57 file names found of which 3 are CORRUPT - Max name size is 27\r\n" + entries, true},
        {"one name", "1 file name found - Max name size is 18\r\n\\ACCDATA\\SETUP.DTA", true},
        {"a line end after the last line", "1 file name found - Max name size is 18\r\n\\A\\B.DTA\r\n", true},
        {"blank path", "File name is blank", true},
        {"a part too short", "File /data/ACCOUNTS.003 is too short\r\n" + entries, true},
        {"not found", "File /data/X.001 not found", true},
        {"not available", "File C:\\Data\\X.002 is not available\r\n" + entries, true},
        {"someone's notes", "my own notes, keep me", false},
        {"notes after a summary", "1 file name found - Max name size is 18\r\nremember to call Anna", false},
        {"summary with more after it", "1 file name found - Max name size is 18 (checked)", false},
        {"count missing", " file names found - Max name size is 0", false},
        {"a blank line between entries", "2 file names found - Max name size is 9\r\n\\A\\B.DTA\r\n\r\n\\C.DTA", false},
        {"a control byte in an entry", "1 file name found - Max name size is 9\r\n\\A\\B\tDTA", false},
        {"a lone CR at the end", "0 file names found - Max name size is 0\r", false},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01",
                     6),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsListFileText(c.text), c.list);
    }
}

TEST(ListFile, AFileThatIsNoListIsKeptUnlessAnyFileMayGo) {
    TempDir dir;
    DataBuilder d;
    d.entry("\\ACCDATA\\SALES.DTA").filler(10).zeros(300).filler(10).entry("\\ACCDATA\\SETUP.DTA").filler(10);
    const std::string backup = dir.file("SAGEBACK.001");
    WriteBackup(backup, {}, d.str());
    // ListFileRefusal is given the backup's path, but what it judges is the file at this path. An
    // empty answer means the list may be written; other text is the reason against it.
    const std::string list = ListFilePath(backup);

    // No file there, or a list this program wrote (the listing's own text, damage notes and all): written.
    EXPECT_EQ(ListFileRefusal(backup), "");
    BackupInfo info;
    ASSERT_TRUE(ListBackupContents(backup, info));
    ASSERT_EQ(info.ContentsCount, 2);
    // The text comes from a real listing through ListFileText, so the code that writes a list and
    // the code that recognises one are held to the same form.
    WriteFile(list, ListFileText(info));
    EXPECT_EQ(ListFileRefusal(backup), "");

    // Someone's own file of that name is kept, unless any file may be replaced.
    WriteFile(list, "my own notes, keep me");
    EXPECT_EQ(ListFileRefusal(backup), kNotAListFile);
    EXPECT_EQ(ListFileRefusal(backup, ListFileReplace::AnyFile), "");
    // A large file of someone else's is refused at its first line, without reading it all.
    WriteFile(list, "1 file name found - Max name size is 9\r\n\\A\\B.DTA\r\nnotes" + std::string(1 << 20, 'x'));
    EXPECT_EQ(ListFileRefusal(backup), kNotAListFile);

    // Whatever may be replaced, a part of the backup never is, list-like or not.
    EXPECT_EQ(WriteTargetRefusal(backup, backup), "it is the backup itself");
}

} // namespace
} // namespace quorvix

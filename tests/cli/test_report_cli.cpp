// quorvix-cli report as a process: where the report goes, what it never replaces, and what it says on standard
// output and standard error. Every case runs with a snapshot of the whole folder before and after.

#include "backup_builder.h"
#include "child_process.h"
#include "folder_snapshot.h"
#include "overview_folder.h"
#include "page_checks.h"
#include "shared/file_helpers.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

using quorvix::ReadTextFile;
using quorvix::test::DataBuilder;
using quorvix::test::HeaderFields;
using quorvix::test::RunChild;
using quorvix::test::TempDir;
using quorvix::test::WriteBackup;
using quorvix::test::WriteFile;
using quorvix::test::WritePartSet;

// The 400 zero bytes sit between two stored files, with filler on both sides, so they form one
// separate run. The damaged case below expects exactly that on standard error: 1 region of zero
// bytes, 400 bytes.
std::string Entries() {
    return DataBuilder()
        .entry("\\ACCDATA\\SALES.DTA")
        .filler(10)
        .zeros(400)
        .filler(3)
        .entry("\\ACCDATA\\STOCK.DTA")
        .str();
}

// The same without the damage: the sound backup a report says nothing against.
std::string Sound() {
    return DataBuilder()
        .versionEntry(0x88, 0x29)
        .entry("\\ACCDATA\\SALES.DTA")
        .filler(10)
        .entry("\\ACCDATA\\STOCK.DTA")
        .filler(10)
        .str();
}

// One row of the table that WritesWhereItMayAndNowhereElse runs. The exit codes in the rows follow
// one pattern: 0 for a sound backup, 1 when the backup is damaged, incomplete, missing or no
// backup at all, and 3 when no report could be put where it was to go.
struct ReportCase {
    const char* what;
    /// Writes the files; returns the arguments after "report".
    std::function<std::vector<std::string>(const TempDir&)> setUp;
    int exitCode;
    const char* changes;   ///< what FolderChanges must report
    // An empty string is a demand, not a wildcard: the test then requires the whole stream to be
    // empty. The same holds for errHas.
    const char* outHas;    ///< a piece of standard output, "" for none
    const char* errHas;    ///< a piece of standard error, "" for none
    const char* reportHas; ///< a piece of the report written (the first file the changes name), or nullptr
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The functions in it capture nothing; each works only on the TempDir it is handed.
const std::vector<ReportCase>& Cases() {
    static const std::vector<ReportCase> cases = {
        {"a complete backup: the report goes beside it",
         [](const TempDir& d) { return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Sound())}; }, 0,
         "added S.html\n", "The report has been written to ", "", "<svg class=\"damage-map\""},
        {"a damaged backup: the report, and the status of a backup that needs attention",
         [](const TempDir& d) { return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries())}; }, 1,
         "added S.html\n", "The report has been written to ", "S.001: damaged: 1 region of zero bytes, 400 bytes",
         "<svg class=\"damage-map\""},
        {"an existing file is kept",
         [](const TempDir& d) {
             // Files made here exist before the first snapshot, so an untouched page shows up as
             // no change and a replaced one as "changed S.html".
             WriteFile(d.file("S.html"), "my own page");
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries())};
         },
         3, "", "", "S.html: the file exists (--force replaces it)", nullptr},
        {"--force replaces it",
         [](const TempDir& d) {
             WriteFile(d.file("S.html"), "my own page");
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Sound()), "--force"};
         },
         0, "changed S.html\n", "The report has been written to ", "", "<h2>Damage map</h2>"},
        {"-o puts it elsewhere",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("out"));
             // The option stands before the backup here and after it in other rows, so both orders
             // are covered.
             return std::vector<std::string>{"-o", d.file("out/r.html"), WriteBackup(d.file("S.001"), {}, Sound())};
         },
         0, "added out/r.html\n", "written to ", "", "\\ACCDATA\\STOCK.DTA"},
        {"-o naming the backup itself, even with --force",
         [](const TempDir& d) {
             // --force only permits replacing an unrelated file. Here the target is the input
             // itself, so the expected result is status 3 and a folder without changes.
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries()), "-o", d.file("S.001"),
                                             "--force"};
         },
         3, "", "", "no report written to ", nullptr},
        {"-o naming part 2 of the set, even with --force",
         [](const TempDir& d) {
             // The returned list counts from 0 and the file names from 1: parts[0] is S.001, the
             // file given to the command, and parts[1] is S.002. Only part 1 is named as input, so
             // the command has to work out the rest of the set before it can refuse part 2 as a
             // target.
             const auto parts = WritePartSet(d.path(), "S", {}, Entries() + Entries(), {500});
             return std::vector<std::string>{parts[0], "--output", parts[1], "--force"};
         },
         3, "", "", "it is part 2 of the backup", nullptr},
        {"the report's name linked to part 2, even with --force",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "S", {}, Entries() + Entries(), {500});
             // No -o is given, so the report would go to S.html, and writing through that link
             // would destroy part 2. The relative target is looked up in the link's own folder,
             // where S.002 lies. The message must name S.html, the path the user would recognise,
             // not the file behind it.
             std::filesystem::create_symlink("S.002", d.file("S.html"));
             return std::vector<std::string>{parts[0], "--force"};
         },
         3, "", "", "S.html: it is part 2 of the backup", nullptr},
        {"a folder where the report goes",
         [](const TempDir& d) {
             // --force replaces files only. A folder with the report's name still leads to status
             // 3.
             std::filesystem::create_directory(d.file("S.html"));
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries()), "--force"};
         },
         3, "", "", "S.html: it is a folder", nullptr},
        {"a text file gets a report that says what it is",
         [](const TempDir& d) {
             // The default name comes from replacing the extension, so notes.txt gives notes.html.
             // A file that is no backup still gets its page, but the status is 1.
             WriteFile(d.file("notes.txt"), std::string(700, 'n'));
             return std::vector<std::string>{d.file("notes.txt")};
         },
         1, "added notes.html\n", "written to ", "notes.txt: File is not a Sage Backup",
         "This file is not a Sage 50 Accounts backup: File is not a Sage Backup"},
        {"a set with its second part missing is reported as far as it goes",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "S", {}, Entries() + Entries(), {500, 1000});
             // Part 2 is removed before the first snapshot, so its absence is not counted as a
             // change made by the command. The page is still expected, because part 1 can be read.
             std::filesystem::remove(parts[1]);
             return std::vector<std::string>{parts[0]};
         },
         1, "added S.html\n", "written to ", "S.002 not found", "The set on disk is not complete"},
        {"a backup that is not there gets nothing",
         [](const TempDir& d) { return std::vector<std::string>{d.file("none.001")}; }, 1, "", "", "none.001 not found",
         nullptr},
        {"a FIFO has no place beside it",
         [](const TempDir& d) {
             ::mkfifo(d.file("x.001").c_str(), 0644);
             // Opening a FIFO for an ordinary blocking read waits until some process opens it for
             // writing, and none does here. The refusal therefore has to come before any attempt
             // to read the contents.
             return std::vector<std::string>{d.file("x.001")};
         },
         3, "", "", "it is not a regular file (name the report with -o)", nullptr},
    };
    return cases;
}

// Each row gets a fresh folder, so no row sees another's files. The checks are mostly non-fatal,
// so one failing row still lets the remaining rows run, and the trace names the row that failed.
TEST(CliReport, WritesWhereItMayAndNowhereElse) {
    for (const ReportCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args{QUORVIX_CLI, "report"};
        // The loop keeps the returned vector alive until it ends, so moving the strings out of it
        // is allowed.
        for (std::string& a : c.setUp(dir)) {
            args.push_back(std::move(a));
        }
        // This must come after setUp and before the child starts. Taken earlier, the row's own
        // input files would be reported as additions.
        const auto before = quorvix::test::SnapshotFolder(dir.path());
        const auto run = RunChild(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Kept in a variable because the name of the written report is cut out of it further down.
        const std::string changes = quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path()));
        EXPECT_EQ(changes, c.changes);
        EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
        // Searching for an empty string succeeds at position 0 in any text, so the search above
        // proves nothing when no output is expected. This line closes that gap: with "" in the
        // row, the stream must be empty, and with any other piece it must not be.
        EXPECT_EQ(run.out.empty(), *c.outHas == '\0') << run.out;
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
        EXPECT_EQ(run.err.empty(), *c.errHas == '\0') << run.err;
        // Every line on standard error names the program and a cause.
        for (std::size_t at = 0; at < run.err.size();) {
            // The prefix is 13 characters long, including the space after the colon. A shorter
            // last line makes compare look at fewer characters, which counts as a mismatch and not
            // as an error.
            EXPECT_EQ(run.err.compare(at, 13, "quorvix-cli: "), 0) << run.err;
            const std::size_t end = run.err.find('\n', at);
            // This has to be fatal. Without a line end, end is npos, and npos + 1 wraps round to
            // 0, so the loop would start again from the beginning without end.
            ASSERT_NE(end, std::string::npos) << run.err;
            at = end + 1;
        }
        if (c.reportHas != nullptr) {
            // Takes the text between the first space and the first line end. For "added
            // out/r.html\n" the space is at 5 and the line end at 16, so 10 characters from
            // position 6 give "out/r.html". If nothing was written, the wrapped npos values give
            // an empty name instead of an exception.
            const std::string written =
                changes.substr(changes.find(' ') + 1, changes.find('\n') - changes.find(' ') - 1);
            const std::string page = ReadTextFile(dir.file(written));
            EXPECT_NE(page.find(c.reportHas), std::string::npos);
            // Standard output must give the full path of the page, not just its name.
            EXPECT_NE(run.out.find(dir.file(written)), std::string::npos) << run.out;
        }
    }
}

TEST(CliReport, TheSampleAndTheCommandLine) {
    TempDir dir;
    // The page is sent to the temporary folder with -o, because the default place would be beside
    // the sample in its own folder.
    const auto run = RunChild(
        {QUORVIX_CLI, "report", std::string(QUORVIX_SAMPLE_DIR) + "/SAGEBACK.001", "-o", dir.file("sample.html")});
    // The sample is damaged on purpose.
    ASSERT_EQ(run.exitCode, 1) << run.err;
    // Status 1 also covers a backup that is not found, so the status alone does not prove that the
    // sample was read. This message does.
    EXPECT_NE(run.err.find("SAGEBACK.001: damaged: 1 region of zero bytes"), std::string::npos) << run.err;
    const std::string page = ReadTextFile(dir.file("sample.html"));
    EXPECT_NE(page.find("40 file names found of which 1 is CORRUPT - Max name size is 21"), std::string::npos);
    // Only part 1 is named on the command line, so the part count and the name of the last part
    // show that the rest of the set was followed.
    EXPECT_NE(page.find("Part 1 of 3"), std::string::npos);
    EXPECT_NE(page.find("SAGEBACK.003"), std::string::npos);

    struct Usage {
        std::vector<std::string> args;
        int exitCode;
        const char* errHas;
    };
    // The test creates none of the files named here. A missing backup would give status 1, so
    // status 2 shows that the command line was turned down for its form. The two --stale-after
    // rows cover a number that is too small, 0, and a word that is no number.
    const Usage usages[] = {
        {{"report"}, 2, "path is required"},
        {{"report", "a.001", "b.001"}, 2, "an overview of several backups needs -o FILE.html"},
        {{"report", "a.001", "-o", "x.html", "--stale-after", "0"}, 2, "--stale-after"},
        {{"report", "a.001", "-o", "x.html", "--stale-after", "soon"}, 2, "--stale-after"},
        {{"report", "a.001", "-o"}, 2, "-o"},
        {{"reprot", "a.001"}, 2, "the commands are analyse, contents and report"},
    };
    for (const Usage& u : usages) {
        std::vector<std::string> args{QUORVIX_CLI};
        args.insert(args.end(), u.args.begin(), u.args.end());
        const auto bad = RunChild(args);
        EXPECT_EQ(bad.exitCode, u.exitCode);
        EXPECT_NE(bad.err.find(u.errHas), std::string::npos) << bad.err;
    }
    // Help that was asked for is a success: it goes to standard output with status 0, unlike the
    // usage errors above, which are looked for on standard error.
    const auto help = RunChild({QUORVIX_CLI, "report", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--force"), std::string::npos);
    EXPECT_NE(help.out.find("3 the check could not be completed"), std::string::npos);
}

// Every line on standard error names the program and a cause.
void ExpectDiagnosticLines(const std::string& err) {
    // Empty text passes, so callers can use this for silent runs too. The last line must also end
    // with a line break.
    for (std::size_t at = 0; at < err.size();) {
        EXPECT_EQ(err.compare(at, 13, "quorvix-cli: "), 0) << err;
        const std::size_t end = err.find('\n', at);
        // A fatal check leaves only this function, and the calling test carries on. Such checks
        // also need a function that returns void, which is why the lines are not returned to the
        // caller.
        ASSERT_NE(end, std::string::npos) << err;
        at = end + 1;
    }
}

// The rows of an overview page, as the paths they show, in their order; each must link to a section that is there.
std::vector<std::string> RowPaths(const std::string& page) {
    std::vector<std::string> paths;
    // The text stops right after the # of the link, so whatever follows, up to the closing quote,
    // is the id of the section linked to.
    const std::string cell = R"(<td class="path"><a href="#)";
    for (std::size_t at = page.find(cell); at != std::string::npos; at = page.find(cell, at + 1)) {
        const std::size_t id = at + cell.size();
        const std::string section = page.substr(id, page.find('"', id) - id);
        // Equal counts mean that no backup section lacks its id and no such id stands elsewhere.
        // The next check then requires the id of this row to occur exactly once, since a browser
        // would send a duplicate to the first match.
        EXPECT_EQ(quorvix::test::Count(page, "<section class=\"backup"), quorvix::test::Count(page, " id=\"backup-"));
        EXPECT_EQ(quorvix::test::Count(page, " id=\"" + section + "\">"), 1U) << section;
        // The link's text without its markup: the folder and the file name apart.
        const std::size_t text = page.find('>', id) + 1;
        std::string shown;
        bool inTag = false;
        for (const char c : page.substr(text, page.find("</a>", text) - text)) {
            // The closing > ends the tag but is no text itself, hence the second test below. For
            // "<span>sub/</span>a.001" the result is "sub/a.001". Entities such as &amp; are not
            // decoded, so names with special characters come out in their escaped form.
            inTag = c == '<' || (inTag && c != '>');
            if (!inTag && c != '>') {
                shown += c;
            }
        }
        paths.push_back(shown);
    }
    return paths;
}

TEST(CliReportOverview, AFolderOfEveryKind) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("backups"));
    std::filesystem::create_directory(dir.file("out"));
    // The helper returns, along with the folder, the verdict and the row order the page must show,
    // so those expectations are kept with the files they describe.
    const auto folder = quorvix::test::WriteEveryKindFolder(dir.file("backups"));
    const auto before = quorvix::test::SnapshotFolder(dir.path());
    // With three jobs the backups may finish in any order. The comparison with rowOrder below
    // therefore also shows that the order of the rows does not depend on which one finishes first.
    const auto run = RunChild({QUORVIX_CLI, "report", folder.folder, "-o", dir.file("out/overview.html"),
                               "--stale-after", "30", "--jobs", "3"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The page and nothing else, beside it or among the backups.
    EXPECT_EQ(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path())),
              "added out/overview.html\n");
    EXPECT_EQ(run.out, "The overview has been written to " + dir.file("out/overview.html") + "\n");
    const std::string page = ReadTextFile(dir.file("out/overview.html"));
    quorvix::test::ExpectSelfContained(page);
    EXPECT_NE(page.find("<p class=\"verdict damaged\" id=\"verdict\">" + folder.verdict + "</p>"), std::string::npos);
    std::vector<std::string> expected;
    // Paths relative to the folder checked.
    EXPECT_EQ(RowPaths(page), folder.rowOrder);
    // Eight sections against five lines on standard error: backups with nothing wrong appear on
    // the page but are not mentioned in the diagnostics.
    EXPECT_EQ(quorvix::test::Count(page, "<section class=\"backup"), 8U);
    EXPECT_EQ(quorvix::test::Count(page, "<span class=\"standing stale\">Stale</span>"), 1U);
    // What is wrong, one line each: the damage, the missing part, the two files that are no accounts backups, and the
    // stale client with its newest backup.
    ExpectDiagnosticLines(run.err);
    // The list must have a single element type to be looped over, so the plain literals are
    // wrapped in std::string to match the entries that are joined with +.
    for (const std::string& line :
         {std::string(
              "b-damaged.001: damaged: 1 region of zero bytes, 1,500 bytes in all, at least 1 stored file damaged\n"),
          "c-incomplete.001: File " + folder.folder + "/c-incomplete.002 not found\n",
          std::string("d-payroll.001: File is a Payroll Backup\n"),
          std::string("e-notes.001: File is not a Sage Backup\n"),
          "quorvix-cli: Fenwick: no backup in the last 30 days; the newest, " + folder.folder +
              "/f-stale.001, is 40.0 days old\n"}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    }
    // Five different lines were found above, so a count of five leaves no room for a sixth that
    // nobody expected.
    EXPECT_EQ(quorvix::test::Count(run.err, "\n"), 5U) << run.err;
}

// Like ReportCase, but without a field for standard output: the test expects output exactly when
// pageHas is set.
struct NightlyCase {
    const char* what;
    /// Writes the backups; returns the arguments after "report". The page named "page.html" goes to the folder "out".
    std::function<std::vector<std::string>(const TempDir&)> setUp;
    int exitCode;
    const char* changes; ///< what FolderChanges must report
    const char* errHas;  ///< a piece of standard error, "" for none
    const char* pageHas; ///< a piece of the page, or nullptr for none written
};

// Creates the folders on the way, so a name such as "in/sub/a.001" works directly, and returns the
// path for use as an argument. Clients are told apart by company, so two backups with the default
// name count as one client.
std::string Sound(const TempDir& d, const std::string& name, const std::string& company = "Acme Ltd") {
    std::filesystem::create_directories(std::filesystem::path(d.file(name)).parent_path());
    return WriteBackup(d.file(name), HeaderFields{.company = company},
                       DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(900).str());
}

TEST(CliReportOverview, WhatANightlyCheckSees) {
    // Used by the setups and again after the run, so both sides mean the same file.
    const auto page = [](const TempDir& d) { return d.file("out/page.html"); };
    // Not static, unlike the table in Cases: the functions hold a reference to the local page,
    // which would dangle once the test returned.
    const NightlyCase cases[] = {
        {"sound backups only",
         [&](const TempDir& d) {
             Sound(d, "in/a.001");
             Sound(d, "in/b.001", "Bolt plc");
             return std::vector<std::string>{d.file("in"), "-o", page(d), "--stale-after", "7"};
         },
         0, "added out/page.html\n", "",
         "2 clients, 2 backups: 2 sound, 0 damaged, 0 incomplete; none stale (each has a backup from the last 7 "
         "days)."},
        {"a company stale",
         [&](const TempDir& d) {
             Sound(d, "in/a.001");
             // Both backups are sound, so the status of 1 comes from age alone: 9 days against a
             // limit of 7. The next row has the same files without the limit and expects 0.
             quorvix::test::AgeFile(Sound(d, "in/b.001", "Bolt plc"), 9);
             return std::vector<std::string>{d.file("in"), "-o", page(d), "--stale-after", "7"};
         },
         1, "added out/page.html\n", "quorvix-cli: Bolt plc: no backup in the last 7 days; the newest, ",
         "; 1 stale (no backup in the last 7 days)."},
        {"the same without --stale-after",
         [&](const TempDir& d) {
             Sound(d, "in/a.001");
             quorvix::test::AgeFile(Sound(d, "in/b.001", "Bolt plc"), 9);
             return std::vector<std::string>{d.file("in"), "-o", page(d)};
         },
         0, "added out/page.html\n", "", "2 clients, 2 backups: 2 sound, 0 damaged, 0 incomplete.</p>"},
        {"several backups named one by one",
         [&](const TempDir& d) {
             return std::vector<std::string>{Sound(d, "in/a.001"), Sound(d, "in/b.001"), "-o", page(d)};
         },
         0, "added out/page.html\n", "", "1 client, 2 backups: 1 sound"},
        {"one backup with an option of the overview",
         [&](const TempDir& d) {
             return std::vector<std::string>{Sound(d, "in/a.001"), "--full", "-o", page(d)};
         },
         0, "added out/page.html\n", "", "<h3>Stored files</h3>"},
        {"an empty folder",
         [&](const TempDir& d) {
             // The test has already created "in", so it exists and is empty. The page is written
             // all the same, but finding no backups gives status 1, so a nightly job pointed at
             // the wrong folder does not pass unnoticed.
             return std::vector<std::string>{d.file("in"), "-o", page(d)};
         },
         1, "added out/page.html\n", "quorvix-cli: no .001 files found in the folders given\n", "No backups found."},
        {"backups in a sub-folder only",
         [&](const TempDir& d) {
             Sound(d, "in/sub/a.001");
             return std::vector<std::string>{d.file("in"), "-o", page(d)};
         },
         1, "added out/page.html\n", "(their sub-folders hold some: add --recursive)", "No backups found."},
        {"--recursive finds them",
         [&](const TempDir& d) {
             Sound(d, "in/sub/a.001");
             return std::vector<std::string>{d.file("in"), "-o", page(d), "--recursive"};
         },
         0, "added out/page.html\n", "", "1 client, 1 backup: 1 sound"},
        {"a folder that is not there",
         [&](const TempDir& d) {
             // The missing folder is listed as one file that is not an accounts backup. The folder
             // that does exist is empty and adds nothing to the counts.
             return std::vector<std::string>{d.file("gone"), d.file("in"), "-o", page(d)};
         },
         1, "added out/page.html\n", "gone: File ", "1 file not an accounts backup"},
        {"no page named", [&](const TempDir& d) { return std::vector<std::string>{d.file("in")}; }, 2, "",
         "an overview of several backups needs -o FILE.html", nullptr},
        {"the page exists",
         [&](const TempDir& d) {
             // A sound backup would give status 0, so the 3 can only come from the page that is in
             // the way. The folder row below relies on the same thing.
             Sound(d, "in/a.001");
             WriteFile(page(d), "my page");
             return std::vector<std::string>{d.file("in"), "-o", page(d)};
         },
         3, "", "page.html: the file exists (--force replaces it)", nullptr},
        {"--force replaces it",
         [&](const TempDir& d) {
             Sound(d, "in/a.001");
             WriteFile(page(d), "my page");
             return std::vector<std::string>{d.file("in"), "-o", page(d), "--force"};
         },
         0, "changed out/page.html\n", "", "1 client, 1 backup: 1 sound"},
        {"a folder where the page goes",
         [&](const TempDir& d) {
             Sound(d, "in/a.001");
             std::filesystem::create_directory(page(d));
             return std::vector<std::string>{d.file("in"), "-o", page(d), "--force"};
         },
         3, "", "page.html: it is a folder", nullptr},
        {"part 2 of a backup as the page, even with --force",
         [&](const TempDir& d) {
             // Only the folder is named, so part 2 has to be recognised from the set found while
             // searching it.
             const auto parts = WritePartSet(d.file("in"), "S", {}, Entries() + Entries(), {500});
             return std::vector<std::string>{d.file("in"), "-o", parts[1], "--force"};
         },
         3, "", "it is part 2 of the backup", nullptr},
        {"the page's name linked to part 2 of a backup, even with --force",
         [&](const TempDir& d) {
             WritePartSet(d.file("in"), "S", {}, Entries() + Entries(), {500});
             // The link lies in "out" and the part in "in". A bare "S.002", as used in the single
             // report case, would be looked up beside the link and lead nowhere.
             std::filesystem::create_symlink(d.file("in/S.002"), page(d));
             return std::vector<std::string>{d.file("in"), "-o", page(d), "--force"};
         },
         3, "", "page.html: it is part 2 of the backup", nullptr},
        {"the page a second name of part 2 of a backup, even with --force",
         [&](const TempDir& d) {
             WritePartSet(d.file("in"), "S", {}, Entries() + Entries(), {500});
             // A hard link has no target to resolve, and its path has nothing in common with the
             // part's. Comparing paths would miss it; only the identity of the file itself shows
             // that both names are the same data.
             std::filesystem::create_hard_link(d.file("in/S.002"), page(d));
             return std::vector<std::string>{d.file("in"), "-o", page(d), "--force"};
         },
         3, "", "page.html: it is part 2 of the backup", nullptr},
        {"a backup named as the page, even with --force",
         [&](const TempDir& d) {
             // Files named one by one need no .001 ending, so this one is an input as well as the
             // target. The second backup makes the command an overview.
             const std::string backup = Sound(d, "in/a.bak");
             return std::vector<std::string>{backup, Sound(d, "in/b.001"), "-o", backup, "--force"};
         },
         3, "", "a.bak: it is the backup itself", nullptr},
    };
    for (const NightlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Both folders are made before setUp, which writes into them, and before the first
        // snapshot, so the page is the only change that may appear.
        std::filesystem::create_directories(dir.file("in"));
        std::filesystem::create_directories(dir.file("out"));
        std::vector<std::string> args{QUORVIX_CLI, "report"};
        for (std::string& a : c.setUp(dir)) {
            args.push_back(std::move(a));
        }
        const auto before = quorvix::test::SnapshotFolder(dir.path());
        const auto run = RunChild(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path())), c.changes);
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
        EXPECT_EQ(run.err.empty(), *c.errHas == '\0') << run.err;
        ExpectDiagnosticLines(run.err);
        EXPECT_EQ(run.out.empty(), c.pageHas == nullptr) << run.out;
        if (c.pageHas != nullptr) {
            const std::string written = ReadTextFile(page(dir));
            EXPECT_NE(written.find(c.pageHas), std::string::npos) << written;
            quorvix::test::ExpectSelfContained(written);
        }
    }
}

// File names and company names made to break out of the page or the terminal stay text in both.
TEST(CliReportOverview, HostileNamesStayText) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("in"));
    // Holds markup, both kinds of quote, an escape sequence that sets a terminal's title, and the
    // byte FF, which never occurs in valid UTF-8. Unix file names may contain any byte except the
    // slash and NUL, so such a name can really exist.
    const std::string hostileFile = "<svg onload=alert('x')>&\"\x1b]0;owned\x07\xff.001";
    WriteBackup(dir.file("in/" + hostileFile),
                HeaderFields{.company = "</td></tr><h1>Acme\x1b[2J", .description = "<img alt=x onerror=alert(1)>"},
                DataBuilder().entry("\\ACCDATA\\<b>SALES\x9b.DTA").filler(6).zeros(400).filler(6).str());
    WriteFile(dir.file("in/\x1b[31mred.001"),
              "not a backup at all, but long enough to be read as one" + std::string(400, '.'));
    const auto run = RunChild({QUORVIX_CLI, "report", dir.file("in"), "-o", dir.file("page.html")});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string page = ReadTextFile(dir.file("page.html"));
    quorvix::test::ExpectSelfContained(page);
    // The pieces are longer than a bare tag where the page may use that tag itself: its damage map
    // is an svg element, so only "<svg onload" is ruled out. The last piece is U+009B in UTF-8, a
    // single character that some terminals treat like ESC followed by [.
    for (const char* raw : {"<h1>Acme", "<img", "<svg onload", "<b>SALES", "\x1b", "\x07", "\xff", "\xC2\x9B"}) {
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    }
    // The bytes EF BF BD are U+FFFD, the replacement character, which stands here for ESC and for
    // BEL. The printable rest of the sequence, "]0;owned", stays visible as text.
    EXPECT_NE(page.find("&lt;svg onload=alert(&#39;x&#39;)&gt;&amp;&quot;\xEF\xBF\xBD]0;owned\xEF\xBF\xBD"),
              std::string::npos);
    EXPECT_NE(page.find("&lt;/td&gt;&lt;/tr&gt;&lt;h1&gt;Acme\xEF\xBF\xBD[2J"), std::string::npos);
    EXPECT_NE(page.find("&lt;img alt=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(page.find("\\ACCDATA\\&lt;b&gt;SALES"), std::string::npos);
    // Two rows, each linked to its own section, whatever the names.
    EXPECT_EQ(RowPaths(page).size(), 2U);
    // On the terminal the control characters are shown, never sent.
    ExpectDiagnosticLines(run.err);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    // The doubled backslash means that the output holds the four visible characters \x1b in place
    // of the single ESC byte, so the odd name can still be recognised.
    EXPECT_NE(run.err.find("\\x1b[31mred.001: File is not a Sage Backup"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\x1b]0;owned\\x07"), std::string::npos) << run.err;
}

} // namespace

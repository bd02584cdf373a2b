// quorvix-cli report as a process: where the report goes, what it never replaces, and what it says on standard
// output and standard error. Every case runs with a snapshot of the whole folder before and after.

#include "backup_builder.h"
#include "child_process.h"
#include "folder_snapshot.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace {

using quorvix::test::DataBuilder;
using quorvix::test::HeaderSpec;
using quorvix::test::RunChild;
using quorvix::test::TempDir;
using quorvix::test::WriteBackup;
using quorvix::test::WriteFile;
using quorvix::test::WritePartSet;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Entries() {
    return DataBuilder()
        .entry("\\ACCDATA\\SALES.DTA")
        .filler(10)
        .zeros(400)
        .filler(3)
        .entry("\\ACCDATA\\STOCK.DTA")
        .str();
}

struct ReportCase {
    const char* what;
    /// Writes the files; returns the arguments after "report".
    std::function<std::vector<std::string>(const TempDir&)> setUp;
    int exitCode;
    const char* changes;   ///< what FolderChanges must report
    const char* outHas;    ///< a piece of standard output, "" for none
    const char* errHas;    ///< a piece of standard error, "" for none
    const char* reportHas; ///< a piece of the report written (the first file the changes name), or nullptr
};

const std::vector<ReportCase>& Cases() {
    static const std::vector<ReportCase> cases = {
        {"a complete backup: the report goes beside it",
         [](const TempDir& d) { return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries())}; }, 0,
         "added S.html\n", "The report has been written to ", "", "<svg class=\"damage-map\""},
        {"an existing file is kept",
         [](const TempDir& d) {
             WriteFile(d.file("S.html"), "my own page");
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries())};
         },
         1, "", "", "S.html: the file exists (--force replaces it)", nullptr},
        {"--force replaces it",
         [](const TempDir& d) {
             WriteFile(d.file("S.html"), "my own page");
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries()), "--force"};
         },
         0, "changed S.html\n", "The report has been written to ", "", "<h2>Damage map</h2>"},
        {"-o puts it elsewhere",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("out"));
             return std::vector<std::string>{"-o", d.file("out/r.html"), WriteBackup(d.file("S.001"), {}, Entries())};
         },
         0, "added out/r.html\n", "written to ", "", "\\ACCDATA\\STOCK.DTA"},
        {"-o naming the backup itself, even with --force",
         [](const TempDir& d) {
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries()), "-o", d.file("S.001"),
                                             "--force"};
         },
         1, "", "", "no report written to ", nullptr},
        {"-o naming part 2 of the set, even with --force",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "S", {}, Entries() + Entries(), {500});
             return std::vector<std::string>{parts[0], "--output", parts[1], "--force"};
         },
         1, "", "", "it is part 2 of the backup", nullptr},
        {"the report's name linked to part 2, even with --force",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "S", {}, Entries() + Entries(), {500});
             std::filesystem::create_symlink("S.002", d.file("S.html"));
             return std::vector<std::string>{parts[0], "--force"};
         },
         1, "", "", "S.html: it is part 2 of the backup", nullptr},
        {"a folder where the report goes",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("S.html"));
             return std::vector<std::string>{WriteBackup(d.file("S.001"), {}, Entries()), "--force"};
         },
         1, "", "", "S.html: it is a folder", nullptr},
        {"a text file gets a report that says what it is",
         [](const TempDir& d) {
             WriteFile(d.file("notes.txt"), std::string(700, 'n'));
             return std::vector<std::string>{d.file("notes.txt")};
         },
         1, "added notes.html\n", "written to ", "notes.txt: File is not a Sage Backup",
         "This file is not a Sage 50 Accounts backup: File is not a Sage Backup"},
        {"a set with its second part missing is reported as far as it goes",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "S", {}, Entries() + Entries(), {500, 1000});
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
             return std::vector<std::string>{d.file("x.001")};
         },
         1, "", "", "it is not a regular file (name the report with -o)", nullptr},
    };
    return cases;
}

TEST(CliReport, WritesWhereItMayAndNowhereElse) {
    for (const ReportCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args{QUORVIX_CLI, "report"};
        for (std::string& a : c.setUp(dir)) {
            args.push_back(std::move(a));
        }
        const auto before = quorvix::test::SnapshotFolder(dir.path());
        const auto run = RunChild(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string changes = quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path()));
        EXPECT_EQ(changes, c.changes);
        EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
        EXPECT_EQ(run.out.empty(), *c.outHas == '\0') << run.out;
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
        EXPECT_EQ(run.err.empty(), *c.errHas == '\0') << run.err;
        // Every line on standard error names the program and a cause.
        for (std::size_t at = 0; at < run.err.size();) {
            EXPECT_EQ(run.err.compare(at, 13, "quorvix-cli: "), 0) << run.err;
            const std::size_t end = run.err.find('\n', at);
            ASSERT_NE(end, std::string::npos) << run.err;
            at = end + 1;
        }
        if (c.reportHas != nullptr) {
            const std::string written =
                changes.substr(changes.find(' ') + 1, changes.find('\n') - changes.find(' ') - 1);
            const std::string page = Read(dir.file(written));
            EXPECT_NE(page.find(c.reportHas), std::string::npos);
            EXPECT_NE(run.out.find(dir.file(written)), std::string::npos) << run.out;
        }
    }
}

TEST(CliReport, TheSampleAndTheCommandLine) {
    TempDir dir;
    const auto run = RunChild(
        {QUORVIX_CLI, "report", std::string(QUORVIX_SAMPLE_DIR) + "/SAGEBACK.001", "-o", dir.file("sample.html")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string page = Read(dir.file("sample.html"));
    EXPECT_NE(page.find("40 file names found of which 1 is CORRUPT - Max name size is 21"), std::string::npos);
    EXPECT_NE(page.find("Part 1 of 3"), std::string::npos);
    EXPECT_NE(page.find("SAGEBACK.003"), std::string::npos);

    struct Usage {
        std::vector<std::string> args;
        int exitCode;
        const char* errHas;
    };
    const Usage usages[] = {
        {{"report"}, 2, "path is required"},
        {{"report", "a.001", "b.001"}, 2, "b.001"},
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
    const auto help = RunChild({QUORVIX_CLI, "report", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--force"), std::string::npos);
}

} // namespace

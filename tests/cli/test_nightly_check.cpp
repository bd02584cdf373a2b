// The folder check as a support person runs it every night: one folder per client, each client's backup written
// over every night, a history between the nights, the summary mailed, the page kept under its night. A week of
// nights over a changing folder, each with the exit status, the summary's lines and the page's verdict it must give;
// then what the check writes, under the user's umask.

#include "backup_builder.h"
#include "child_process.h"
#include "folder_snapshot.h"
#include "page_checks.h"
#include "shared/file_helpers.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

using quorvix::test::DataBuilder;
using quorvix::test::HeaderFields;
using quorvix::test::RunChild;
using quorvix::test::TempDir;
using quorvix::test::WriteBackup;

// The file's bytes; empty when it is not there.
std::string Read(const std::string& path) {
    return quorvix::ReadTextFile(path);
}

// A client's backup of \p files stored files, written over the one before; with \p damaged a region of zeros in it.
void Backup(const TempDir& d, const std::string& client, int files, bool damaged = false) {
    DataBuilder data = DataBuilder().versionEntry(0x88, 0x29);
    for (int i = 0; i < files; ++i) {
        data.entry("\\ACCDATA\\FILE" + std::to_string(i) + ".DTA").filler(400);
        if (damaged && i == files / 2) {
            data.zeros(2000).filler(10);
        }
    }
    const std::filesystem::path folder = d.file("backups/" + client);
    std::filesystem::create_directories(folder);
    WriteBackup((folder / "SAGEBACK.001").string(), HeaderFields{.company = client, .description = "Nightly"},
                data.str());
}

// Another night has passed for every backup not written tonight.
void NightPasses(const TempDir& d) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(d.file("backups"))) {
        if (entry.is_regular_file()) {
            std::filesystem::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours{24});
        }
    }
}

struct Night {
    const char* what;
    std::function<void(const TempDir&)> change; ///< what happened to the folder since the night before
    int exitCode;
    std::vector<std::string> summaryHas; ///< lines of the summary on stdout; none for a night that says nothing
    const char* verdictHas;              ///< a piece of the page's verdict; nullptr when no page may be written
    const char* errHas;                  ///< a piece of standard error, "" for none at all
};

TEST(NightlyCheck, AWeekOfNightsOverAChangingFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("checks"));
    const std::vector<Night> nights = {
        {"three sound clients, the first check",
         [](const TempDir& d) {
             Backup(d, "Abbey Plumbing", 40);
             Backup(d, "Bolt Joinery", 40);
             Backup(d, "Crane & Co", 40);
         },
         0,
         {},
         "3 clients, 3 backups: 3 sound, 0 damaged, 0 incomplete; none stale",
         ""},
        {"Abbey's backup damaged",
         [](const TempDir& d) {
             Backup(d, "Abbey Plumbing", 40, true);
             Backup(d, "Bolt Joinery", 40);
             Backup(d, "Crane & Co", 40);
         },
         1,
         {"Since the last check:", "  newly damaged: Abbey Plumbing (",
          "Needs attention:", "  Abbey Plumbing: damaged: 1 damaged region: "},
         "3 clients, 3 backups: 2 sound, 1 damaged",
         "damaged: 1 region of zero bytes"},
        {"Abbey mended, Bolt's backup cut short",
         [](const TempDir& d) {
             Backup(d, "Abbey Plumbing", 40);
             Backup(d, "Bolt Joinery", 23);
             Backup(d, "Crane & Co", 40);
         },
         1,
         {"  newly shrunk: Bolt Joinery (", "  mended: Abbey Plumbing, was damaged (",
          "  Bolt Joinery: shrunk: ", "; 24 stored files where it had 41 (previous: "},
         "1 shrunk or cut short",
         "SAGEBACK.001: shrunk: "},
        {"Crane gone, Bolt whole again, Abbey not written tonight",
         [](const TempDir& d) {
             NightPasses(d);
             std::filesystem::remove_all(d.file("backups/Crane & Co"));
             Backup(d, "Bolt Joinery", 40);
         },
         1,
         {"  gone since the last check: Crane & Co (last seen: "},
         "2 clients, 2 backups: 2 sound",
         "gone since the last check: Crane & Co"},
        {"the page's folder missing: nothing written, the history kept",
         [](const TempDir& d) { std::filesystem::remove_all(d.file("checks/pages")); },
         3,
         {},
         nullptr,
         "night-5.html: No such file or directory"},
        {"a new client, and Abbey three nights old",
         [](const TempDir& d) {
             std::filesystem::create_directories(d.file("checks/pages"));
             NightPasses(d);
             NightPasses(d);
             Backup(d, "Bolt Joinery", 40);
             Backup(d, "Dale Farms", 40);
         },
         1,
         {"  newly stale: Abbey Plumbing (", "  new: Dale Farms (",
          "  Abbey Plumbing: stale: the newest backup is 3.0 days old"},
         "3 clients, 3 backups: 2 sound, 0 damaged, 0 incomplete; 1 stale",
         "Abbey Plumbing: no backup in the last 2 days"},
        {"every client written and sound: a good night says nothing",
         [](const TempDir& d) {
             Backup(d, "Abbey Plumbing", 40);
             Backup(d, "Bolt Joinery", 40);
             Backup(d, "Dale Farms", 40);
         },
         0,
         {},
         "3 clients, 3 backups: 3 sound, 0 damaged, 0 incomplete; none stale",
         ""},
    };
    std::filesystem::create_directories(dir.file("checks/pages"));
    const std::string history = dir.file("checks/history.db");
    for (std::size_t n = 0; n < nights.size(); ++n) {
        const Night& night = nights[n];
        SCOPED_TRACE(night.what);
        night.change(dir);
        const std::string page = dir.file("checks/pages/night-" + std::to_string(n + 1) + ".html");
        const std::string historyBefore = Read(history);
        const auto run = RunChild({QUORVIX_CLI, "report", dir.file("backups"), "--recursive", "--stale-after", "2",
                                   "--history", history, "--summary", "-", "-q", "-o", page});
        EXPECT_EQ(run.exitCode, night.exitCode) << run.err << run.out;
        // The summary alone on stdout, and on a good night nothing at all.
        if (night.summaryHas.empty()) {
            EXPECT_EQ(run.out, "");
        }
        for (const std::string& line : night.summaryHas) {
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        }
        EXPECT_NE(run.err.find(night.errHas), std::string::npos) << run.err;
        EXPECT_EQ(run.err.empty(), *night.errHas == '\0') << run.err;
        if (night.verdictHas == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(page));
            EXPECT_EQ(Read(history), historyBefore);
        } else {
            const std::string written = Read(page);
            const std::size_t verdict = written.find("id=\"verdict\">");
            ASSERT_NE(verdict, std::string::npos);
            EXPECT_NE(written.substr(verdict, written.find("</p>", verdict) - verdict).find(night.verdictHas),
                      std::string::npos)
                << written.substr(verdict, 300);
            if (!night.summaryHas.empty()) {
                // The first line of the summary is the page's verdict.
                EXPECT_NE(written.find(run.out.substr(0, run.out.find('\n') - 1)), std::string::npos);
            }
        }
        // Nothing is left beside the page or the history.
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("checks"))) {
            EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".db") << entry.path();
        }
    }
    // The table of the last night, as another program takes it: a row per backup, all sound.
    const auto table =
        RunChild({QUORVIX_CLI, "report", dir.file("backups"), "--recursive", "--format", "csv", "-o", "-"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(quorvix::test::Count(table.out, ",sound,"), 3U) << table.out;
    EXPECT_EQ(quorvix::test::Count(table.out, "\r\n"), 4U);
}

// What the check writes follows the user's umask, as a new file does; the history holds company names and paths
// and is its owner's alone.
TEST(NightlyCheck, WhatItWritesFollowsTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        Backup(dir, "Abbey Plumbing", 3);
        const mode_t before = ::umask(mask);
        const auto run =
            RunChild({QUORVIX_CLI, "report", dir.file("backups"), "--recursive", "-o", dir.file("page.html"),
                      "--summary", dir.file("summary.txt"), "--history", dir.file("history.db")});
        const auto table = RunChild(
            {QUORVIX_CLI, "report", dir.file("backups"), "--recursive", "--format", "json", "-o", dir.file("t.json")});
        ::umask(before);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(table.exitCode, 0) << table.err;
        for (const char* name : {"page.html", "summary.txt", "t.json"}) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name;
        }
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("history.db").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600U);
    }
}

// A client's folder the check may not open: named with the system's reason on stderr, on the page and in the
// summary, the walk going on past it, and the check incomplete whatever else it found. The tests run as root, which
// may open any folder, so the program runs as nobody then.
TEST(NightlyCheck, AFolderThatCannotBeReadMakesTheCheckIncomplete) {
    TempDir dir;
    Backup(dir, "Abbey Plumbing", 3, true);
    Backup(dir, "Bolt Joinery", 3);
    const std::string locked = dir.file("backups/Abbey Plumbing");
    ::chmod(locked.c_str(), 0);
    for (const std::string& folder : {dir.path(), dir.file("backups"), dir.file("backups/Bolt Joinery")}) {
        ::chmod(folder.c_str(), 0777);
    }
    // The backup is opened as its program opens it, for writing too.
    ::chmod(dir.file("backups/Bolt Joinery/SAGEBACK.001").c_str(), 0666);
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    for (const std::string& arg :
         {std::string(QUORVIX_CLI), std::string("report"), dir.file("backups"), std::string("--recursive"),
          std::string("--summary"), std::string("-"), std::string("-o"), dir.file("page.html")}) {
        argv.push_back(arg);
    }
    const auto run = RunChild(argv);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::string reason = "could not read the folder " + locked + ": Permission denied";
    EXPECT_NE(run.err.find("quorvix-cli: " + reason), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Check incomplete: 1 place could not be read. 1 client, 1 backup: 1 sound"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Not checked:\n  " + reason), std::string::npos) << run.out;
    const std::string page = Read(dir.file("page.html"));
    EXPECT_NE(page.find("<ul class=\"not-read\" id=\"not-read\">\n<li>" + reason), std::string::npos);
    EXPECT_NE(page.find("<p class=\"verdict partial\" id=\"verdict\">Check incomplete"), std::string::npos);
}

// A check stopped part-way (a scheduler's time-out sends SIGTERM, Ctrl-C SIGINT, a closed terminal SIGHUP) leaves
// nothing beside the page it was writing, and its history and last page as they were.
TEST(NightlyCheck, ACheckStoppedPartWayLeavesNothingBehind) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("backups"));
    std::filesystem::create_directories(dir.file("out"));
    // A damaged backup found first, whose line on stderr says the check is under way, and enough after it that
    // the check is still reading when it is stopped.
    WriteBackup(dir.file("backups/0000.001"), HeaderFields{.company = "Abbey"},
                DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(9).zeros(900).filler(9).str());
    const std::string sound = DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(90).str();
    for (int i = 1; i < 20000; ++i) {
        WriteBackup(dir.file("backups/" + std::to_string(10000 + i) + ".001"), HeaderFields{.company = "Bolt"}, sound);
    }
    quorvix::test::WriteFile(dir.file("out/page.html"), "the last good page");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const auto before = quorvix::test::SnapshotFolder(dir.file("out"));
        quorvix::test::ChildOptions options;
        options.stopWhenErrorHolds = "damaged: 1 region";
        options.stopSignal = signal;
        const auto run = RunChild({QUORVIX_CLI, "report", dir.file("backups"), "--jobs", "1", "--force", "-o",
                                   dir.file("out/page.html"), "--history", dir.file("out/history.db")},
                                  options);
        EXPECT_EQ(run.signal, signal) << run.err;
        // The history is made before the first backup is read; nothing else is left.
        const std::string changes =
            quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.file("out")));
        EXPECT_TRUE(changes.empty() || changes == "added history.db\n") << changes;
    }
    EXPECT_EQ(Read(dir.file("out/page.html")), "the last good page");
}

// A history that is not one of this program's is refused, and nothing is checked or written: never a fresh start
// over it.
TEST(NightlyCheck, AHistoryThatIsNotOursIsRefused) {
    TempDir dir;
    Backup(dir, "Abbey Plumbing", 3);
    quorvix::test::WriteFile(dir.file("notes.db"), "my own notes, not a database\n");
    const auto before = quorvix::test::SnapshotFolder(dir.path());
    const auto run = RunChild({QUORVIX_CLI, "report", dir.file("backups"), "--recursive", "-o", dir.file("page.html"),
                               "--history", dir.file("notes.db")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "quorvix-cli: " + dir.file("notes.db") +
                           " is not a history of this program: it is not a SQLite database; nothing was checked or "
                           "written\n");
    EXPECT_EQ(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path())), "");
}

} // namespace

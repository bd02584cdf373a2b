// The history between runs, on real SQLite files: what it gives back, the files it refuses and why, and each step
// of a recording, and of a new history's creation, made to fail in turn through a VFS over SQLite's own.

#include "folder_snapshot.h"
#include "history_steps.h"
#include "shared/file_helpers.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quorvix::cli {
namespace {

using namespace history_test;
using test::FolderChanges;
using test::SnapshotFolder;
using test::TempDir;
using test::WriteFile;

// ---- What it gives back.

TEST(History, ANewHistoryHoldsNothing) {
    TempDir dir;
    const std::string path = dir.file("history.db");
    auto history = OpenOrFail(path);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->lastRunNs(), std::nullopt);
    EXPECT_TRUE(history->lastRun().empty());
    EXPECT_EQ(history->runCount(), 0);
    EXPECT_EQ(history->previousBackup("", kJan1), std::nullopt);
    EXPECT_EQ(history->readError(), "");
    ASSERT_TRUE(history->recordRun(kJan1, Many("abbey", 3), nullptr));
    // Checked while the history is still open, so a journal or other side file left after the
    // commit would show up here.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
}

// Records are written through one History and read back through a second one on the same path, so
// the equalities prove what reached the file, not what an object kept in memory.
TEST(History, GivesBackEachRecordAsRecorded) {
    HistoryRecord full = Backup("zoë café ltd", "/srv/Zoë/Backup 1.001", kJan1 - 3 * kDayNs);
    full.clientName = "Zoë Café Ltd";
    // 2^40 needs more than 32 bits: cut down to 32 it would come back as 0.
    full.sizeBytes = std::int64_t{1} << 40;
    full.parts = 3;
    full.storedFiles = 1234;
    full.damagedRegions = 7;
    full.damagedBytes = 499;
    full.standing = "damaged";
    full.stale = true;
    full.shrunk = true;
    HistoryRecord bare; // no client, no date, no version
    // A lone 0xE9 followed by a slash is not valid UTF-8, so the path has to come back byte for
    // byte, without conversion or rejection. The hex escape ends at the slash because that is no
    // hex digit.
    bare.path = "/srv/Caf\xe9/not UTF-8.001";
    bare.standing = "not-a-backup";
    HistoryRecord numeric = Backup("0042", "/srv/0042.001", -5); // a text that looks like a number stays a text
    // Stored as a number this would come back as 29.1, losing the leading and the trailing zero,
    // just as the key 0042 would become 42.
    numeric.version = "029.10";
    numeric.standing = "payroll";
    // The same record stands first and last: a run keeps duplicates and the order given, since
    // lastRun is compared with this whole vector.
    const std::vector<HistoryRecord> records{full, bare, numeric, full};

    TempDir dir;
    const std::string path = dir.file("history.db");
    {
        auto history = OpenOrFail(path);
        ASSERT_NE(history, nullptr);
        std::string why;
        ASSERT_TRUE(history->recordRun(kJan1, records, &why)) << why;
    }
    auto history = OpenOrFail(path);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->lastRunNs(), kJan1);
    EXPECT_EQ(history->lastRun(), records);
    EXPECT_EQ(history->runCount(), 1);
    EXPECT_EQ(history->previousBackup("zoë café ltd", kJan1), full);
    // The date -5 lies before the bound 0, so negative dates are ordinary dates and a bound of 0
    // does not mean "no bound".
    EXPECT_EQ(history->previousBackup("0042", 0), numeric);
}

TEST(History, TheLastRunIsTheOneRecordedLast) {
    TempDir dir;
    auto history = OpenOrFail(dir.file("history.db"));
    ASSERT_NE(history, nullptr);
    const auto first = Many("abbey", 2);
    const auto second = Many("hartley", 3);
    ASSERT_TRUE(history->recordRun(kJan1 + kDayNs, first, nullptr));
    EXPECT_EQ(history->lastRunNs(), kJan1 + kDayNs);
    EXPECT_EQ(history->lastRun(), first);
    // The clock was put back between the runs: the run recorded last is still the last.
    ASSERT_TRUE(history->recordRun(kJan1, second, nullptr));
    EXPECT_EQ(history->lastRunNs(), kJan1);
    EXPECT_EQ(history->lastRun(), second);
    // A run that found nothing is a run too.
    ASSERT_TRUE(history->recordRun(kJan1 + 2 * kDayNs, {}, nullptr));
    EXPECT_EQ(history->lastRunNs(), kJan1 + 2 * kDayNs);
    // The newest run is empty, so the answer must be empty too, without falling back to the three
    // records of the run before.
    EXPECT_TRUE(history->lastRun().empty());
    EXPECT_EQ(history->runCount(), 3);
}

TEST(History, PreviousBackupIsTheClientsNewestBeforeTheDate) {
    TempDir dir;
    auto history = OpenOrFail(dir.file("history.db"));
    ASSERT_NE(history, nullptr);
    const std::int64_t d10 = kJan1 + 10 * kDayNs;
    const std::int64_t d20 = kJan1 + 20 * kDayNs;
    const std::int64_t d30 = kJan1 + 30 * kDayNs;
    // Two runs saw a2; the second found fewer stored files in it, which tells the copies apart.
    ASSERT_TRUE(history->recordRun(kJan1,
                                   {Backup("abbey", "a1", d10), Backup("abbey", "a2", d20, 40),
                                    Backup("hartley", "h1", d10 + 5), Backup("abbey", "undated", std::nullopt),
                                    Backup("", "no client", d10)},
                                   nullptr));
    ASSERT_TRUE(
        history->recordRun(kJan1 + kDayNs, {Backup("abbey", "a2", d20, 39), Backup("abbey", "a3", d30)}, nullptr));
    struct Case {
        const char* client;
        std::int64_t beforeNs;
        const char* path; // nullptr for none
        std::int64_t storedFiles;
    };
    // Take abbey before d20 + 1: a1 (d10) and a2 (d20) qualify and a2 is newer. Its two copies
    // share that date, so the later run decides and 39 stored files come back, not 40. One
    // nanosecond less, at d20, leaves only a1.
    const Case cases[] = {
        {"abbey", d30 + 1, "a3", 40},
        {"abbey", d30, "a2", 39}, // strictly before: not a3 itself; the newest run's copy
                                  // of a2
        {"abbey", d20 + 1, "a2", 39},
        {"abbey", d20, "a1", 40},
        {"abbey", d10 + 1, "a1", 40},
        {"abbey", d10, nullptr, 0}, // nothing older; the undated one never counts
        {"hartley", d30, "h1", 40},
        {"ABBEY", d30, nullptr, 0}, // the key is compared as given
        {"", d30, "no client", 40},
        {"nobody", d30, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Whole-day division drops the extra nanosecond, so d30 + 1 and d30 both read as "before
        // day 30" in a failure; the expected path tells them apart.
        SCOPED_TRACE(std::string(c.client) + " before day " + std::to_string((c.beforeNs - kJan1) / kDayNs));
        const auto found = history->previousBackup(c.client, c.beforeNs);
        // Checked before the result, so that a read that failed cannot pass for "no earlier
        // backup" in the cases that expect none.
        EXPECT_EQ(history->readError(), "");
        if (c.path == nullptr) {
            EXPECT_EQ(found, std::nullopt);
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->path, c.path);
        EXPECT_EQ(found->storedFiles, c.storedFiles);
    }
}

TEST(History, AnEmptyFileIsTakenAsANewHistory) {
    TempDir dir;
    const std::string path = dir.file("history.db");
    // SQLite itself takes a file of zero bytes as an empty database, so there is no header here by
    // which to tell whose file it is.
    WriteFile(path, "");
    auto history = OpenOrFail(path);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->runCount(), 0);
    EXPECT_TRUE(history->recordRun(kJan1, Many("abbey", 2), nullptr));
    EXPECT_EQ(history->lastRun().size(), 2U);
}

// ---- What it refuses.

// Runs SQL on a database of the test's own at \p path.
void WithSqlite(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // ASSERT leaves only this helper, not the test that called it; the test goes on with the
    // failure recorded.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // EXPECT rather than ASSERT, so that the message is still freed and the database closed when
    // the SQL fails. sqlite3_free accepts the null left by a success.
    EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

void Truncate(const std::string& path, std::uintmax_t size) {
    // This overload throws when the file cannot be resized, so a case cannot go on with an uncut
    // file.
    std::filesystem::resize_file(path, size);
}

TEST(History, RefusesWhatIsNotAUsableHistoryAndLeavesItAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* message; // the end of the message after the path
    };
    const Case cases[] = {
        {"a text file", [](const std::string& p) { WriteFile(p, "client,path\nAbbey,/srv/a.001\n"); },
         " is not a history of this program: it is not a SQLite database"},
        {"random bytes",
         [](const std::string& p) {
             std::string bytes(8192, '\0');
             // The seed must not be zero, or the shifts and XORs below would yield zeros for ever.
             // Being constant, it gives the same bytes in each run of the test.
             std::uint32_t x = 2463534242U;
             for (char& c : bytes) {
                 x ^= x << 13U;
                 x ^= x >> 17U;
                 x ^= x << 5U;
                 c = static_cast<char>(x);
             }
             WriteFile(p, bytes);
         },
         " is not a history of this program: it is not a SQLite database"},
        {"another program's database",
         [](const std::string& p) { WithSqlite(p, "CREATE TABLE runs(x); INSERT INTO runs VALUES (1);"); },
         " is not a history of this program: it is a SQLite database of another program"},
        {"another program's with an id of its own",
         [](const std::string& p) { WithSqlite(p, "PRAGMA application_id = 1234; CREATE TABLE t(x);"); },
         " is not a history of this program: it is a SQLite database of another program"},
        {"a newer version's",
         [](const std::string& p) {
             // A real history is made first and only its format number raised, so the application
             // id still matches and the refusal has to come from the format.
             WriteHistory(p, 1);
             WithSqlite(p, "PRAGMA user_version = 2;");
         },
         " was written by a newer version of this program (format 2; this version reads up to format 1)"},
        {"ours without its tables",
         [](const std::string& p) {
             // The right application id gets the file past the question of whose it is; what is
             // missing is the tables, hence "damaged" and not "another program".
             const std::string sql = "PRAGMA application_id = " + std::to_string(History::kApplicationId) + ";";
             WithSqlite(p, (sql + "CREATE TABLE t(x);").c_str());
         },
         " is damaged: its tables are not those of a history"},
        {"cut in half",
         [](const std::string& p) {
             WriteHistory(p);
             Truncate(p, std::filesystem::file_size(p) / 2);
         },
         " is damaged: it is cut short"},
        {"cut to its first page",
         [](const std::string& p) {
             WriteHistory(p);
             // The first page survives whole, with the header that records how many pages the
             // database has, so the file is shorter than its own header says.
             Truncate(p, 4096);
         },
         " is damaged: it is cut short"},
        {"cut inside its header",
         [](const std::string& p) {
             WriteHistory(p);
             // SQLite's header takes 100 bytes. Cutting at 60 keeps the signature at its start but
             // loses the application id, which lies further on, and the file must still be
             // reported as cut short, not as another program's.
             Truncate(p, 60);
         },
         " is damaged: it is cut short"},
        {"a page overwritten",
         [](const std::string& p) {
             WriteHistory(p);
             std::string bytes = ReadTextFile(p);
             ASSERT_GT(bytes.size(), 12U * 4096);
             // Bytes 40960 to 45055, the eleventh page, are overwritten in place. The length stays
             // right and the header intact, so the damage is found only by looking at the pages;
             // the size check above ensures this page is not the last.
             std::fill(bytes.begin() + std::ptrdiff_t{10} * 4096, bytes.begin() + std::ptrdiff_t{11} * 4096, '\x5a');
             WriteFile(p, bytes);
         },
         " is damaged"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         " is a folder, not a history file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("history.db");
        c.make(path);
        // Taken after the case has made its file and before Open, so the comparison below also
        // catches a journal or any other file that a refusal leaves in the folder.
        const auto before = SnapshotFolder(dir.path());
        std::string why;
        EXPECT_EQ(History::Open(path, &why), nullptr);
        // The path and the message are sought as one piece, so the message must follow the path
        // directly, while more text may come after it.
        EXPECT_NE(why.find(path + c.message), std::string::npos) << why;
        EXPECT_EQ(FolderChanges(before, SnapshotFolder(dir.path())), "");
    }
}

// ---- A recording, or a creation, that fails at each of its steps.

TEST(History, ARecordingThatFailsAtAnyStepLeavesTheHistoryAsItWas) {
    RegisterStepsVfs();
    const Sweep sweep;
    // With an empty last run, the comparison after each failure would hold even for a history that
    // had lost its records.
    ASSERT_FALSE(sweep.lastRun.empty());
    const int steps = sweep.steps();
    ASSERT_GT(steps, 10); // the journal, its syncs, the pages, the file's sync, the journal's removal
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(steps));
        // Opened before the steps are armed, so the count starts with the recording and step 1 is
        // not spent on opening.
        auto history = OpenOrFail(sweep.path, kStepsVfs);
        ASSERT_NE(history, nullptr);
        ArmSteps(step);
        std::string why;
        EXPECT_FALSE(sweep.recordThird(*history, &why));
        // Disarmed before anything is checked, so that the reads and the second recording below
        // run without an induced failure.
        DisarmSteps();
        EXPECT_NE(why.find("the run could not be recorded in the history " + sweep.path + ": "), std::string::npos)
            << why;
        // As it was while still open, byte for byte, and nothing beside it.
        EXPECT_EQ(Entries(sweep.dir.path()), std::vector<std::string>{"history.db"});
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole databases.
        EXPECT_TRUE(ReadTextFile(sweep.path) == sweep.bytes);
        EXPECT_EQ(history->lastRun(), sweep.lastRun);
        // The history is still usable afterwards.
        ASSERT_TRUE(history->recordRun(kJan1 + 3 * kDayNs, Many("fourth", 2), &why)) << why;
        // Closed before the file is put back underneath it. The recording that just succeeded
        // added a run, and restoring removes it, so the next step starts from the same bytes.
        history.reset();
        sweep.restore();
        sweep.expectAsBefore();
    }
}

TEST(History, ACreationThatFailsAtAnyStepLeavesAFileTakenAsNew) {
    RegisterStepsVfs();
    // The number of steps in a creation is not known beforehand: the loop ends at the first step
    // that Open never reaches.
    for (int step = 1;; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        TempDir dir;
        const std::string path = dir.file("history.db");
        ArmSteps(step);
        std::string why;
        auto history = History::Open(path, &why, kStepsVfs);
        // DisarmSteps gives the number of steps taken. If a creation takes 9, arming step 10 gives
        // 9 >= 10, false: nothing failed and Open must have succeeded.
        const bool reached = DisarmSteps() >= step;
        if (!reached) {
            ASSERT_NE(history, nullptr) << why;
            // Ending at step 4 or later means at least three steps were made to fail. It also
            // catches a VFS that counts nothing, which would end the loop at step 1.
            ASSERT_GT(step, 3);
            break;
        }
        EXPECT_EQ(history, nullptr);
        EXPECT_NE(why.find("the history " + path + " cannot be used: "), std::string::npos) << why;
        history.reset();
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
        // No half-made tables may remain: an empty file is taken as new by the next opening, here
        // through the default VFS, where a partial one could be refused as damaged.
        EXPECT_EQ(std::filesystem::file_size(path), 0U);
        history = OpenOrFail(path);
        ASSERT_NE(history, nullptr);
        EXPECT_TRUE(history->recordRun(kJan1, Many("abbey", 2), nullptr));
    }
}

} // namespace
} // namespace quorvix::cli

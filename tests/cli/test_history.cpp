// The history between runs, on real SQLite files: what it gives back, the files it refuses and why, its mode, two
// processes recording at once, a process killed at each step of a recording, and each write of a recording made to
// fail in turn through a VFS that wraps SQLite's own.

#include "backup_builder.h"
#include "folder_snapshot.h"
#include "history.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvix::cli {
namespace {

using test::FolderChanges;
using test::SnapshotFolder;
using test::TempDir;
using test::WriteFile;

constexpr std::int64_t kDayNs = std::int64_t{86400} * 1000000000;
constexpr std::int64_t kJan1 = std::int64_t{1798761600} * 1000000000; // 2027-01-01 00:00 UTC

HistoryRecord Backup(std::string client, std::string path, std::optional<std::int64_t> modifiedNs,
                     std::int64_t storedFiles = 40) {
    HistoryRecord r;
    r.clientKey = client;
    r.clientName = std::move(client);
    r.path = std::move(path);
    r.modifiedNs = modifiedNs;
    r.sizeBytes = 1000000;
    r.parts = 1;
    r.storedFiles = storedFiles;
    r.version = "29.0";
    r.standing = "sound";
    return r;
}

// \p count records of \p client, dated a second apart from \p firstNs.
std::vector<HistoryRecord> Many(const std::string& client, int count, std::int64_t firstNs = kJan1) {
    std::vector<HistoryRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        records.push_back(Backup(client, "/srv/backups/" + client + "/" + std::to_string(i) + ".001",
                                 firstNs + std::int64_t{i} * 1000000000, i));
    }
    return records;
}

std::unique_ptr<History> OpenOrFail(const std::string& path, const std::string& vfs = {}) {
    std::string why;
    auto history = History::Open(path, &why, vfs);
    EXPECT_NE(history, nullptr) << why;
    return history;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            bytes.append(buffer, n);
        }
        std::fclose(f);
    }
    return bytes;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs \p body in a child process; its exit status, or 128 + the signal that ended it.
template <typename Body> int InChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- A VFS over SQLite's own that counts the steps of a write (a journal opened, a write, a sync, a truncation,
// a file deleted) once armed, and fails the step numbered failAt, or at the step numbered pauseAt tells pauseFd
// and waits to be killed.

struct Steps {
    bool armed = false;
    int count = 0;
    int failAt = 0;
    int pauseAt = 0;
    int pauseFd = -1;
};
Steps g_steps;
sqlite3_vfs* g_base = nullptr;

void Arm(int failAt, int pauseAt = 0, int pauseFd = -1) {
    g_steps = Steps{true, 0, failAt, pauseAt, pauseFd};
}

// Whether this step fails.
bool Step() {
    if (!g_steps.armed) {
        return false;
    }
    ++g_steps.count;
    if (g_steps.count == g_steps.pauseAt) {
        const char paused = 'p';
        (void)(::write(g_steps.pauseFd, &paused, 1) == 1);
        for (;;) {
            ::pause();
        }
    }
    return g_steps.count == g_steps.failAt;
}

struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file)->real;
}

int ShimClose(sqlite3_file* f) {
    return Real(f)->pMethods->xClose(Real(f));
}
int ShimRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}
int ShimWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return Step() ? SQLITE_IOERR_WRITE : Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}
int ShimTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return Step() ? SQLITE_IOERR_TRUNCATE : Real(f)->pMethods->xTruncate(Real(f), size);
}
int ShimSync(sqlite3_file* f, int flags) {
    return Step() ? SQLITE_IOERR_FSYNC : Real(f)->pMethods->xSync(Real(f), flags);
}
int ShimFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int ShimLock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xLock(Real(f), level);
}
int ShimUnlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int ShimCheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int ShimFileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int ShimSectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int ShimDeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}

const sqlite3_io_methods kShimMethods = {1,
                                         ShimClose,
                                         ShimRead,
                                         ShimWrite,
                                         ShimTruncate,
                                         ShimSync,
                                         ShimFileSize,
                                         ShimLock,
                                         ShimUnlock,
                                         ShimCheckReservedLock,
                                         ShimFileControl,
                                         ShimSectorSize,
                                         ShimDeviceCharacteristics,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};

int ShimOpen(sqlite3_vfs* /*vfs*/, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && Step()) {
        return SQLITE_CANTOPEN;
    }
    const int rc = g_base->xOpen(g_base, name, shim->real, flags, outFlags);
    if (shim->real->pMethods != nullptr) {
        shim->base.pMethods = &kShimMethods;
    }
    return rc;
}
int ShimDelete(sqlite3_vfs* /*vfs*/, const char* name, int syncDir) {
    return Step() ? SQLITE_IOERR_DELETE : g_base->xDelete(g_base, name, syncDir);
}

const char* const kShimName = "history-steps";

void RegisterShim() {
    static sqlite3_vfs shim = [] {
        g_base = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v = *g_base;
        v.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_base->szOsFile;
        v.zName = kShimName;
        v.pNext = nullptr;
        v.xOpen = ShimOpen;
        v.xDelete = ShimDelete;
        return v;
    }();
    static const int registered = sqlite3_vfs_register(&shim, 0);
    ASSERT_EQ(registered, SQLITE_OK);
}

// ---- What it gives back.

TEST(History, ANewHistoryHoldsNothingAndIsPrivateWhateverTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0277}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const std::string path = dir.file("history.db");
        const mode_t old = ::umask(mask);
        auto history = OpenOrFail(path);
        ::umask(old);
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->lastRunNs(), std::nullopt);
        EXPECT_TRUE(history->lastRun().empty());
        EXPECT_EQ(history->runCount(), 0);
        EXPECT_EQ(history->previousBackup("", kJan1), std::nullopt);
        EXPECT_EQ(history->readError(), "");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600U);
        ASSERT_TRUE(history->recordRun(kJan1, Many("abbey", 3), nullptr));
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600U);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
    }
}

TEST(History, GivesBackEachRecordAsRecorded) {
    HistoryRecord full = Backup("zoë café ltd", "/srv/Zoë/Backup 1.001", kJan1 - 3 * kDayNs);
    full.clientName = "Zoë Café Ltd";
    full.sizeBytes = std::int64_t{1} << 40;
    full.parts = 3;
    full.storedFiles = 1234;
    full.damagedRegions = 7;
    full.damagedBytes = 499;
    full.standing = "damaged";
    full.stale = true;
    full.shrunk = true;
    HistoryRecord bare; // no client, no date, no version
    bare.path = "/srv/Caf\xe9/not UTF-8.001";
    bare.standing = "not-a-backup";
    HistoryRecord numeric = Backup("0042", "/srv/0042.001", -5); // a text that looks like a number stays a text
    numeric.version = "029.10";
    numeric.standing = "payroll";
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
        SCOPED_TRACE(std::string(c.client) + " before day " + std::to_string((c.beforeNs - kJan1) / kDayNs));
        const auto found = history->previousBackup(c.client, c.beforeNs);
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

TEST(History, AnEmptyFileIsTakenAsANewHistoryAndMadePrivate) {
    TempDir dir;
    const std::string path = dir.file("history.db");
    WriteFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    auto history = OpenOrFail(path);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->runCount(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
}

// ---- What it refuses.

// Runs SQL on a database of the test's own at \p path.
void WithSqlite(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A history of \p runs runs of 500 records each.
void WriteHistory(const std::string& path, int runs = 4) {
    auto history = OpenOrFail(path);
    ASSERT_NE(history, nullptr);
    for (int i = 0; i < runs; ++i) {
        ASSERT_TRUE(history->recordRun(kJan1 + i * kDayNs, Many("client" + std::to_string(i), 500), nullptr));
    }
}

void Truncate(const std::string& path, std::uintmax_t size) {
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
             WriteHistory(p, 1);
             WithSqlite(p, "PRAGMA user_version = 2;");
         },
         " was written by a newer version of this program (format 2; this version reads up to format 1)"},
        {"ours without its tables",
         [](const std::string& p) {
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
             Truncate(p, 4096);
         },
         " is damaged: it is cut short"},
        {"cut inside its header",
         [](const std::string& p) {
             WriteHistory(p);
             Truncate(p, 60);
         },
         " is damaged: it is cut short"},
        {"a page overwritten",
         [](const std::string& p) {
             WriteHistory(p);
             std::string bytes = ReadAll(p);
             ASSERT_GT(bytes.size(), 12U * 4096);
             std::fill(bytes.begin() + std::ptrdiff_t{10} * 4096, bytes.begin() + std::ptrdiff_t{11} * 4096, '\x5a');
             WriteFile(p, bytes);
         },
         " is damaged"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         " is a folder, not a history file"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         " is not a regular file, so not a history file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("history.db");
        c.make(path);
        const auto before = SnapshotFolder(dir.path());
        std::string why;
        EXPECT_EQ(History::Open(path, &why), nullptr);
        EXPECT_NE(why.find(path + c.message), std::string::npos) << why;
        EXPECT_EQ(FolderChanges(before, SnapshotFolder(dir.path())), "");
    }
}

TEST(History, RefusesWhatCannotBeCreatedOpenedOrWritten) {
    struct Case {
        const char* what;
        const char* name;
        mode_t mode;         // of the file, made before the test; 0 for none made
        const char* message; // a piece of it
    };
    const Case cases[] = {
        {"a folder that is not there", "missing/history.db", 0, "cannot be created: No such file or directory"},
        {"a file it may not open", "history.db", 0200, "cannot be opened: Permission denied"},
        {"a file it may only read", "history.db", 0444, "can be read but not written by this user"},
        {"in a folder it may not write", "locked/history.db", 0, "cannot be created: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        std::filesystem::create_directory(dir.file("locked"));
        const std::string path = dir.file(c.name);
        if (c.mode != 0) {
            WriteHistory(path, 1);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        if (::geteuid() == 0) {
            // root may open anything: the files are another user's to it, as they would be to an ordinary one.
            ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0755), 0);
        } else {
            ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0555), 0);
        }
        const auto before = SnapshotFolder(dir.path());
        const int result = InChild([&] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                return 2;
            }
            std::string why;
            const bool refused = History::Open(path, &why) == nullptr;
            std::fprintf(stderr, "%s\n", why.c_str());
            return refused && why.find(c.message) != std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(FolderChanges(before, SnapshotFolder(dir.path())), "");
    }
}

// ---- Several processes.

TEST(History, RunsRecordingAtOnceAllLand) {
    constexpr int kRuns = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        const std::string path = dir.file("history.db"); // made by whichever comes first
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kRuns; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(gate[1]);
                char byte = 0;
                (void)(::read(gate[0], &byte, 1) == 0); // all start when the gate closes
                std::string why;
                auto history = History::Open(path, &why);
                if (history == nullptr) {
                    std::fprintf(stderr, "%s\n", why.c_str());
                    ::_exit(1);
                }
                const std::string client = "client" + std::to_string(i);
                if (!history->recordRun(kJan1 + i, Many(client, 2000), &why)) {
                    std::fprintf(stderr, "%s\n", why.c_str());
                    ::_exit(1);
                }
                history.reset();
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        auto history = OpenOrFail(path);
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->runCount(), kRuns);
        EXPECT_EQ(history->lastRun().size(), 2000U);
        for (int i = 0; i < kRuns; ++i) {
            const auto newest = history->previousBackup("client" + std::to_string(i), kJan1 + kDayNs);
            ASSERT_TRUE(newest.has_value());
            EXPECT_EQ(newest->storedFiles, 1999);
        }
        history.reset();
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
    }
}

// ---- A recording that fails or is killed at each of its steps.

// A history of two runs, and a third run to record over it.
struct Sweep {
    TempDir dir;
    std::string path = dir.file("history.db");
    std::vector<HistoryRecord> third = Many("third", 3000, kJan1 + 2 * kDayNs);
    std::string bytes;
    std::vector<HistoryRecord> lastRun;

    Sweep() {
        WriteHistory(path, 2);
        bytes = ReadAll(path);
        auto history = OpenOrFail(path);
        if (history != nullptr) {
            lastRun = history->lastRun();
        }
    }
    void restore() const {
        WriteFile(path, bytes);
        ::chmod(path.c_str(), 0600);
    }
    // The history opens as it was before the third run, and then nothing is beside it.
    void expectAsBefore() const {
        auto history = OpenOrFail(path);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->runCount(), 2);
        EXPECT_EQ(history->lastRunNs(), kJan1 + kDayNs);
        EXPECT_EQ(history->lastRun(), lastRun);
        EXPECT_EQ(history->previousBackup("third", kJan1 + 3 * kDayNs), std::nullopt);
        history.reset();
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
    }
    // How many steps recording the third run takes.
    [[nodiscard]] int steps() const {
        auto history = OpenOrFail(path, kShimName);
        if (history == nullptr) {
            return 0;
        }
        Arm(0);
        const bool recorded = history->recordRun(kJan1 + 2 * kDayNs, third, nullptr);
        const int count = g_steps.count;
        g_steps = {};
        restore();
        return recorded ? count : 0;
    }
};

TEST(History, ARecordingThatFailsAtAnyStepLeavesTheHistoryAsItWas) {
    RegisterShim();
    const Sweep sweep;
    ASSERT_FALSE(sweep.lastRun.empty());
    const int steps = sweep.steps();
    ASSERT_GT(steps, 10); // the journal, its syncs, the pages, the file's sync, the journal's removal
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(steps));
        auto history = OpenOrFail(sweep.path, kShimName);
        ASSERT_NE(history, nullptr);
        Arm(step);
        std::string why;
        EXPECT_FALSE(history->recordRun(kJan1 + 2 * kDayNs, sweep.third, &why));
        g_steps = {};
        EXPECT_NE(why.find("the run could not be recorded in the history " + sweep.path + ": "), std::string::npos)
            << why;
        // As it was while still open, byte for byte, and nothing beside it.
        EXPECT_EQ(Entries(sweep.dir.path()), std::vector<std::string>{"history.db"});
        EXPECT_TRUE(ReadAll(sweep.path) == sweep.bytes);
        EXPECT_EQ(history->lastRun(), sweep.lastRun);
        // The history is still usable afterwards.
        ASSERT_TRUE(history->recordRun(kJan1 + 3 * kDayNs, Many("fourth", 2), &why)) << why;
        history.reset();
        sweep.restore();
        sweep.expectAsBefore();
    }
}

TEST(History, ARecordingKilledAtAnyStepLeavesTheHistoryAsItWas) {
    RegisterShim();
    const Sweep sweep;
    const int steps = sweep.steps();
    ASSERT_GT(steps, 10);
    int journalsLeft = 0; // a kill after the journal was begun leaves it, for the next opening to play back
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(steps));
        int paused[2];
        ASSERT_EQ(::pipe(paused), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(paused[0]);
            auto history = History::Open(sweep.path, nullptr, kShimName);
            if (history == nullptr) {
                ::_exit(1);
            }
            Arm(0, step, paused[1]);
            (void)history->recordRun(kJan1 + 2 * kDayNs, sweep.third, nullptr);
            ::_exit(3); // not paused: the step was never reached
        }
        ::close(paused[1]);
        char byte = 0;
        const bool reached = ::read(paused[0], &byte, 1) == 1;
        ::close(paused[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(reached) << "the child ended with " << status;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        journalsLeft += std::filesystem::exists(sweep.path + "-journal") ? 1 : 0;
        sweep.expectAsBefore();
        sweep.restore();
    }
    EXPECT_GT(journalsLeft, steps / 2);
}

TEST(History, ACreationThatFailsAtAnyStepLeavesAFileTakenAsNew) {
    RegisterShim();
    for (int step = 1;; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        TempDir dir;
        const std::string path = dir.file("history.db");
        Arm(step);
        std::string why;
        auto history = History::Open(path, &why, kShimName);
        const bool reached = g_steps.count >= step;
        g_steps = {};
        if (!reached) {
            ASSERT_NE(history, nullptr) << why;
            ASSERT_GT(step, 3);
            break;
        }
        EXPECT_EQ(history, nullptr);
        EXPECT_NE(why.find("the history " + path + " cannot be used: "), std::string::npos) << why;
        history.reset();
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
        EXPECT_EQ(std::filesystem::file_size(path), 0U);
        history = OpenOrFail(path);
        ASSERT_NE(history, nullptr);
        EXPECT_TRUE(history->recordRun(kJan1, Many("abbey", 2), nullptr));
    }
}

} // namespace
} // namespace quorvix::cli

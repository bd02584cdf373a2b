/*
 * Puts a VFS of its own between SQLite and the default one, so that the changes a history makes on
 * disk can be counted, refused or interrupted one by one. Writes, truncations, syncs, deletions
 * and the opening of a main journal pass through one counter; other calls are forwarded uncounted.
 * The counter and the underlying VFS are globals, so RegisterStepsVfs must run before a history is
 * opened by that VFS's name, and counting lasts from ArmSteps to DisarmSteps. Sweep builds a
 * two-run history, keeps its bytes, and records a third run over it that can be undone and
 * checked.
 */
#include "history_steps.h"

#include "shared/file_helpers.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quorvix::cli::history_test {

using test::WriteFile;

namespace {

// The count is raised before it is compared, so the first step is 1 and a failAt or stopAt of 0
// matches no step.
struct Steps {
    bool armed = false;
    int count = 0;
    int failAt = 0;
    int stopAt = 0;
    void (*stop)() = nullptr;
};
Steps g_steps;
sqlite3_vfs* g_base = nullptr;

// Whether this step fails.
bool Step() {
    if (!g_steps.armed) {
        return false;
    }
    ++g_steps.count;
    // The stop comes before the result is returned, so the file operation of this step has not
    // been made yet when it is called.
    if (g_steps.count == g_steps.stopAt && g_steps.stop != nullptr) {
        g_steps.stop();
    }
    return g_steps.count == g_steps.failAt;
}

// SQLite sees only a pointer to base, which must therefore stay the first member for the cast in
// Real to hold.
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
// A failing step returns before the real call, so none of its bytes reach the file.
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

// Version 1 tells SQLite that the shared-memory and memory-mapping methods, null here, are not to
// be called.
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
    // SQLite closes a file after a failed open only if its methods are set, so a refused journal
    // must leave them null.
    shim->base.pMethods = nullptr;
    // The real file lives directly behind the shim in the same block, which SQLite allocates by
    // szOsFile.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // The flag is tested first, so opening the database itself does not count as a step.
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && Step()) {
        return SQLITE_CANTOPEN;
    }
    const int rc = g_base->xOpen(g_base, name, shim->real, flags, outFlags);
    // The real open may set methods even when it fails; the shim then needs its own, so that the
    // close is passed on.
    if (shim->real->pMethods != nullptr) {
        shim->base.pMethods = &kShimMethods;
    }
    return rc;
}
int ShimDelete(sqlite3_vfs* /*vfs*/, const char* name, int syncDir) {
    return Step() ? SQLITE_IOERR_DELETE : g_base->xDelete(g_base, name, syncDir);
}

} // namespace

void RegisterStepsVfs() {
    // Static because SQLite keeps the pointer after registration; the copied VFS supplies every
    // function not replaced here.
    static sqlite3_vfs shim = [] {
        g_base = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v = *g_base;
        v.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_base->szOsFile;
        v.zName = kStepsVfs;
        v.pNext = nullptr;
        v.xOpen = ShimOpen;
        v.xDelete = ShimDelete;
        return v;
    }();
    // The 0 keeps SQLite's default VFS in place, so only connections that name this one are
    // counted.
    static const int registered = sqlite3_vfs_register(&shim, 0);
    ASSERT_EQ(registered, SQLITE_OK);
}
HistoryRecord Backup(std::string client, std::string path, std::optional<std::int64_t> modifiedNs,
                     std::int64_t storedFiles) {
    HistoryRecord r;
    // Copied here, before the next line moves the string away.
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
std::vector<HistoryRecord> Many(const std::string& client, int count, std::int64_t firstNs) {
    std::vector<HistoryRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The offset is widened before multiplying: at i = 3 it is already 3000000000, too large
        // for a 32-bit int.
        records.push_back(Backup(client, "/srv/backups/" + client + "/" + std::to_string(i) + ".001",
                                 firstNs + std::int64_t{i} * 1000000000, i));
    }
    return records;
}

// Refusal is a non-fatal failure and still returns null, so callers check the pointer before using
// it.
std::unique_ptr<History> OpenOrFail(const std::string& path, const std::string& vfs) {
    std::string why;
    auto history = History::Open(path, &why, vfs);
    EXPECT_NE(history, nullptr) << why;
    return history;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, and callers compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteHistory(const std::string& path, int runs) {
    auto history = OpenOrFail(path);
    ASSERT_NE(history, nullptr);
    for (int i = 0; i < runs; ++i) {
        // Run i is dated i days after kJan1 and has a client of its own: two runs give client0 on
        // 1 January and client1 on the 2nd.
        ASSERT_TRUE(history->recordRun(kJan1 + i * kDayNs, Many("client" + std::to_string(i), 500), nullptr));
    }
}

void ArmSteps(int failAt, int stopAt, void (*stop)()) {
    g_steps = Steps{true, 0, failAt, stopAt, stop};
}

int DisarmSteps() {
    const int count = g_steps.count;
    g_steps = {};
    return count;
}

Sweep::Sweep() {
    WriteHistory(path, 2);
    // WriteHistory has closed its history by now, so these are the bytes of a finished file.
    bytes = ReadTextFile(path);
    auto history = OpenOrFail(path);
    if (history != nullptr) {
        lastRun = history->lastRun();
    }
}

void Sweep::restore() const {
    WriteFile(path, bytes);
}

void Sweep::expectAsBefore() const {
    // Opened before the folder is listed, so that recovery from an interrupted write can take
    // place first.
    auto history = OpenOrFail(path);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->runCount(), 2);
    EXPECT_EQ(history->lastRunNs(), kJan1 + kDayNs);
    EXPECT_EQ(history->lastRun(), lastRun);
    // Asked for a day after the third run's date, so a backup of that run left behind would be
    // found.
    EXPECT_EQ(history->previousBackup("third", kJan1 + 3 * kDayNs), std::nullopt);
    history.reset();
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
}

int Sweep::steps() const {
    auto history = OpenOrFail(path, kStepsVfs);
    if (history == nullptr) {
        return 0;
    }
    // Armed only after opening, with no step to fail, so the count covers the recording alone.
    ArmSteps(0);
    const bool recorded = recordThird(*history, nullptr);
    const int count = DisarmSteps();
    // The history is closed before its file is overwritten.
    history.reset();
    restore();
    return recorded ? count : 0;
}

bool Sweep::recordThird(History& history, std::string* why) const {
    return history.recordRun(kJan1 + 2 * kDayNs, third, why);
}

} // namespace quorvix::cli::history_test

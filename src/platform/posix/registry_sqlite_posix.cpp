#include "platform/posix/registry_sqlite_posix.h"

#include "platform/environment.h"
#include "platform/posix/environment_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace quorvix::platform::sqlite {
namespace {

constexpr int kBusyTimeoutMs = 10000;

const char* const kSchema = "CREATE TABLE IF NOT EXISTS keys("
                            " id INTEGER PRIMARY KEY,"
                            " parent INTEGER NOT NULL,"
                            " name BLOB NOT NULL,"
                            " folded BLOB NOT NULL,"
                            " UNIQUE(parent, folded));"
                            "CREATE TABLE IF NOT EXISTS vals("
                            " key INTEGER NOT NULL,"
                            " name BLOB NOT NULL,"
                            " folded BLOB NOT NULL,"
                            " type INTEGER NOT NULL,"
                            " data BLOB NOT NULL,"
                            " PRIMARY KEY(key, folded)) WITHOUT ROWID;";

std::string RootFolder(RegistryRoot root) {
    if (std::string dir = EnvironmentText("QUORVIX_REGISTRY_DIR"); !dir.empty()) {
        return dir;
    }
    if (root == RegistryRoot::CurrentUser) {
        std::string config = EnvironmentText("XDG_CONFIG_HOME");
        if (config.empty() || config.front() != '/') {
            config = HomeFolder() + "/.config";
        }
        return config + "/quorvix/registry";
    }
    return "/var/lib/quorvix/registry";
}

// The variable that chose the per-user folder, as RootFolder reads them.
const char* WhatChoseTheUserFolder() {
    if (!EnvironmentText("QUORVIX_REGISTRY_DIR").empty()) {
        return "QUORVIX_REGISTRY_DIR";
    }
    const std::string config = EnvironmentText("XDG_CONFIG_HOME");
    return !config.empty() && config.front() == '/' ? "XDG_CONFIG_HOME" : "HOME";
}

std::string DatabasePath(RegistryRoot root) {
    return RootFolder(root) + "/" + std::string(RootName(root)) + ".db";
}

// The owner of the first of \p path and the folders above it that exists; none when that cannot be told.
std::optional<uid_t> OwnerOfNearest(std::string path) {
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            return st.st_uid;
        }
        const std::size_t slash = path.find_last_of('/');
        if ((errno != ENOENT && errno != ENOTDIR) || slash == std::string::npos) {
            return std::nullopt;
        }
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

// Whether the per-user store is this user's to use: its database and folder (or, before they exist, the nearest
// folder they would be made in) belong to this user or to the administrator. A program started by root with a
// user's HOME (sudo -E, su without -) would otherwise take that user's settings as its own, an open command
// planted there included, and leave files of root's in the user's folder. Such a store is left alone, as ssh
// leaves a configuration it does not own, and the program says so once.
bool UserStoreIsOwn() {
    const uid_t self = ::geteuid();
    const std::string database = DatabasePath(RegistryRoot::CurrentUser);
    for (const std::string& path : {database, RootFolder(RegistryRoot::CurrentUser)}) {
        const std::optional<uid_t> owner = OwnerOfNearest(path);
        if (owner && *owner != self && *owner != 0) {
            static std::once_flag told;
            std::call_once(told, [&] {
                std::fprintf(stderr,
                             "quorvix: the user settings at %s belong to another user (uid %u) and are not used: "
                             "this program runs as uid %u; run it as that user, or with a %s of this user's own\n",
                             RootFolder(RegistryRoot::CurrentUser).c_str(), static_cast<unsigned>(*owner),
                             static_cast<unsigned>(self), WhatChoseTheUserFolder());
            });
            return false;
        }
    }
    return true;
}

RegStatus ErrnoStatus(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return kErrorFileNotFound;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    default:
        return kErrorRegistryIoFailed;
    }
}

// Makes \p folder and the folders above it; a folder made here gets \p mode.
RegStatus MakeFolders(const std::string& folder, mode_t mode) {
    std::string path;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        path = folder.substr(0, pos);
        if (path.empty()) {
            continue;
        }
        if (::mkdir(path.c_str(), mode) == 0) {
            (void)::chmod(path.c_str(), mode); // whatever the umask says
        } else if (errno != EEXIST) {
            // A folder that cannot be made is a root that cannot be written.
            const RegStatus status = ErrnoStatus(errno);
            return status == kErrorFileNotFound ? kErrorAccessDenied : status;
        }
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return ErrnoStatus(errno);
    }
    return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorAccessDenied;
}

// A writer killed in the middle of a commit leaves a hot journal behind, which a read-only connection cannot roll
// back: it refuses to read at all. A read-write connection rolls it back on its first read, where this user may
// write the database; false where not.
bool RollBackHotJournal(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const Connection recovering(db);
    if (rc != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1) {
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Sets the journal mode, waiting for a second process within the busy timeout as every other statement does. The
// first switch of a new database to write-ahead logging reads its header and then writes it: SQLite never calls
// the busy handler for a read that becomes a write (waiting there could deadlock two such connections), so a
// second process making the same switch at the same moment gets SQLITE_BUSY at once. The switch holds no
// transaction of this connection's, so trying it again later is safe.
RegStatus SetJournalMode(Connection& connection, const char* statement) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const int rc = sqlite3_exec(connection.db(), statement, nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
            return SqliteStatus(connection.db(), rc);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

RegStatus SqliteStatus(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return kErrorSuccess;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return kErrorAccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kErrorBusy;
    case SQLITE_FULL:
        return kErrorDiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return kErrorRegistryCorrupt;
    case SQLITE_CANTOPEN:
        return db != nullptr ? ErrnoStatus(sqlite3_system_errno(db)) : kErrorRegistryIoFailed;
    default:
        return kErrorRegistryIoFailed;
    }
}

RegStatus OpenForWriting(RegistryRoot root, std::shared_ptr<Connection>& connection) {
    if (RootRefusedByEnvironment(root) || (root == RegistryRoot::CurrentUser && !UserStoreIsOwn())) {
        return kErrorAccessDenied;
    }
    // The per-user folder is the user's own; the machine-wide one must stay readable by every user.
    const mode_t folderMode = root == RegistryRoot::CurrentUser ? 0700 : 0755;
    if (const RegStatus made = MakeFolders(RootFolder(root), folderMode); made != kErrorSuccess) {
        return made;
    }
    sqlite3* db = nullptr;
    const std::string path = DatabasePath(root);
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto opened = std::make_shared<Connection>(db);
    if (rc != SQLITE_OK) {
        return SqliteStatus(db, rc);
    }
    if (sqlite3_db_readonly(db, "main") == 1) {
        return kErrorAccessDenied;
    }
    // Every user reads the machine-wide settings, whatever umask their writer had.
    if (root != RegistryRoot::CurrentUser) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0644) != 0644) {
            (void)::chmod(path.c_str(), (st.st_mode & 07777) | 0644);
        }
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // The per-user database takes write-ahead logging, so readers and a writer never wait for each other. The
    // machine-wide ones keep a rollback journal: users who may not write their folder can still read them,
    // which a write-ahead log's shared-memory file would not allow.
    const char* const mode =
        root == RegistryRoot::CurrentUser ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE";
    if (const RegStatus status = SetJournalMode(*opened, mode); status != kErrorSuccess) {
        return status;
    }
    if (const RegStatus status = opened->exec("PRAGMA synchronous = FULL"); status != kErrorSuccess) {
        return status;
    }
    bool present = false;
    if (const RegStatus status = opened->hasSchema(present); status != kErrorSuccess) {
        return status;
    }
    if (!present) {
        if (const RegStatus status = opened->exec("BEGIN IMMEDIATE"); status != kErrorSuccess) {
            return status;
        }
        if (const RegStatus status = opened->exec(kSchema); status != kErrorSuccess) {
            (void)opened->exec("ROLLBACK");
            return status;
        }
        if (const RegStatus status = opened->exec("COMMIT"); status != kErrorSuccess) {
            (void)opened->exec("ROLLBACK");
            return status;
        }
    }
    connection = std::move(opened);
    return kErrorSuccess;
}

RegStatus OpenForReading(RegistryRoot root, std::shared_ptr<Connection>& connection) {
    if (root == RegistryRoot::CurrentUser && !UserStoreIsOwn()) {
        return kErrorSuccess; // another user's settings: none for this program
    }
    const std::string path = DatabasePath(root);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const RegStatus status = ErrnoStatus(errno);
        return status == kErrorFileNotFound ? kErrorSuccess : status;
    }
    for (int attempt = 0;; ++attempt) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        auto opened = std::make_shared<Connection>(db);
        if (rc != SQLITE_OK) {
            return SqliteStatus(db, rc);
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        bool present = false;
        if (const RegStatus status = opened->hasSchema(present); status != kErrorSuccess) {
            if (attempt == 0 && sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK && RollBackHotJournal(path)) {
                continue;
            }
            return status;
        }
        if (present) {
            connection = std::move(opened);
        }
        return kErrorSuccess;
    }
}

} // namespace quorvix::platform::sqlite

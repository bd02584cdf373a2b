// The registry of this side: a SQLite-backed store, one database per root. Keys form a tree of rows; values
// belong to a key. Names keep the letter case they were created with and are found by a folded form, so lookups
// ignore ASCII letter case as the Windows registry does for the names this program uses.
//
// HKEY_CLASSES_ROOT is two stores seen as one, as on Windows: the machine's classes (a database of their own)
// and the user's classes (HKEY_CURRENT_USER\Software\Classes). A key is read from the user's classes first,
// value by value, then from the machine's. A write goes to the user's classes when they already hold the key,
// else to the machine's classes, or to the user's classes when the machine's refuse it with access denied.

#include "platform/registry.h"

#include "platform/environment.h"
#include "platform/posix/environment_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quorvix::platform {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr std::int64_t kRootKeyId = 0;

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

std::string rootFolder(RegistryRoot root) {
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

std::string databasePath(RegistryRoot root) {
    return rootFolder(root) + "/" + std::string(RootName(root)) + ".db";
}

// The owner of the first of \p path and the folders above it that exists; none when that cannot be told.
std::optional<uid_t> ownerOfNearest(std::string path) {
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
bool userStoreIsOwn() {
    const uid_t self = ::geteuid();
    const std::string database = databasePath(RegistryRoot::CurrentUser);
    for (const std::string& path : {database, rootFolder(RegistryRoot::CurrentUser)}) {
        const std::optional<uid_t> owner = ownerOfNearest(path);
        if (owner && *owner != self && *owner != 0) {
            static std::once_flag told;
            std::call_once(told, [&] {
                std::fprintf(stderr,
                             "quorvix: the user settings at %s belong to another user (uid %u) and are not used: "
                             "this program runs as uid %u; run it as that user, or with a HOME of this user's own\n",
                             rootFolder(RegistryRoot::CurrentUser).c_str(), static_cast<unsigned>(*owner),
                             static_cast<unsigned>(self));
            });
            return false;
        }
    }
    return true;
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

RegStatus errnoStatus(int error) {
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

RegStatus sqliteStatus(sqlite3* db, int rc) {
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
        return db != nullptr ? errnoStatus(sqlite3_system_errno(db)) : kErrorRegistryIoFailed;
    default:
        return kErrorRegistryIoFailed;
    }
}

// Makes \p folder and the folders above it; a folder made here gets \p mode.
RegStatus makeFolders(const std::string& folder, mode_t mode) {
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
            const RegStatus status = errnoStatus(errno);
            return status == kErrorFileNotFound ? kErrorAccessDenied : status;
        }
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return errnoStatus(errno);
    }
    return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorAccessDenied;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] int prepared() const { return m_rc; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, std::string_view bytes) { bindBytes(index, bytes.data(), bytes.size()); }
    void bindBytes(int index, const void* data, std::size_t size) {
        if (size == 0) {
            sqlite3_bind_zeroblob(m_stmt, index, 0); // a zero-length blob, never NULL
        } else {
            sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT);
        }
    }
    int step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    [[nodiscard]] std::string_view blob(int column) const {
        const void* data = sqlite3_column_blob(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data != nullptr ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                               : std::string_view();
    }
    [[nodiscard]] RegStatus status(int rc) const { return sqliteStatus(m_db, rc); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// One open database, shared by the keys opened through it and closed with the last of them.
class Connection {
public:
    explicit Connection(sqlite3* db) : m_db(db) {}
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] sqlite3* db() const { return m_db; }

    RegStatus exec(const char* sql) { return sqliteStatus(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr)); }

    // Whether the database holds the tables at all (an empty file does not).
    RegStatus hasSchema(bool& present) {
        Statement query(m_db, "SELECT count(*) FROM sqlite_master WHERE name = 'keys'");
        const int rc = query.step();
        if (rc != SQLITE_ROW) {
            return query.status(rc);
        }
        present = query.integer(0) > 0;
        return kErrorSuccess;
    }

    // The id of the sub-key \p name of \p parent, if there is one.
    RegStatus findChild(std::int64_t parent, std::string_view name, std::optional<std::int64_t>& id) {
        Statement query(m_db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
        query.bind(1, parent);
        query.bind(2, folded(name));
        const int rc = query.step();
        if (rc == SQLITE_ROW) {
            id = query.integer(0);
            return kErrorSuccess;
        }
        id.reset();
        return query.status(rc);
    }

    RegStatus addChild(std::int64_t parent, std::string_view name, std::int64_t& id) {
        Statement insert(m_db, "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)");
        insert.bind(1, parent);
        insert.bind(2, name);
        insert.bind(3, folded(name));
        const int rc = insert.step();
        if (rc != SQLITE_DONE) {
            return insert.status(rc);
        }
        id = sqlite3_last_insert_rowid(m_db);
        return kErrorSuccess;
    }

private:
    sqlite3* m_db;
};

// "A\B\C" as its names. A leading backslash or an empty name in between is a bad path; "" is the root.
RegStatus splitPath(const std::string& subKey, std::vector<std::string_view>& names) {
    names.clear();
    if (subKey.empty()) {
        return kErrorSuccess;
    }
    std::string_view rest(subKey);
    // One trailing backslash is accepted, as the system accepts it.
    if (rest.back() == '\\') {
        rest.remove_suffix(1);
    }
    while (true) {
        const std::size_t slash = rest.find('\\');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty()) {
            return kErrorBadPathname;
        }
        names.push_back(name);
        if (slash == std::string_view::npos) {
            return kErrorSuccess;
        }
        rest.remove_prefix(slash + 1);
    }
}

// Opens the root's database for writing, creating its folder and tables when they are missing.
RegStatus openForWriting(RegistryRoot root, std::shared_ptr<Connection>& connection) {
    if (RootRefusedByEnvironment(root) || (root == RegistryRoot::CurrentUser && !userStoreIsOwn())) {
        return kErrorAccessDenied;
    }
    // The per-user folder is the user's own; the machine-wide one must stay readable by every user.
    const mode_t folderMode = root == RegistryRoot::CurrentUser ? 0700 : 0755;
    if (const RegStatus made = makeFolders(rootFolder(root), folderMode); made != kErrorSuccess) {
        return made;
    }
    sqlite3* db = nullptr;
    const std::string path = databasePath(root);
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto opened = std::make_shared<Connection>(db);
    if (rc != SQLITE_OK) {
        return sqliteStatus(db, rc);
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
    if (const RegStatus status = opened->exec(mode); status != kErrorSuccess) {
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

// A writer killed in the middle of a commit leaves a hot journal behind, which a read-only connection cannot roll
// back: it refuses to read at all. A read-write connection rolls it back on its first read, where this user may
// write the database; false where not.
bool rollBackHotJournal(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const Connection recovering(db);
    if (rc != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1) {
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens the root's database for reading. A database that does not exist yet leaves \p connection empty: the
// root then holds nothing.
RegStatus openForReading(RegistryRoot root, std::shared_ptr<Connection>& connection) {
    if (root == RegistryRoot::CurrentUser && !userStoreIsOwn()) {
        return kErrorSuccess; // another user's settings: none for this program
    }
    const std::string path = databasePath(root);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const RegStatus status = errnoStatus(errno);
        return status == kErrorFileNotFound ? kErrorSuccess : status;
    }
    for (int attempt = 0;; ++attempt) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        auto opened = std::make_shared<Connection>(db);
        if (rc != SQLITE_OK) {
            return sqliteStatus(db, rc);
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        bool present = false;
        if (const RegStatus status = opened->hasSchema(present); status != kErrorSuccess) {
            if (attempt == 0 && sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK && rollBackHotJournal(path)) {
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

class SqliteKey final : public RegistryKey {
public:
    SqliteKey(std::shared_ptr<Connection> connection, std::int64_t id, std::uint32_t access)
        : m_connection(std::move(connection)), m_id(id), m_access(access) {}

    RegStatus queryValue(const std::string& name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size) override {
        if ((m_access & kKeyQueryValue) == 0) {
            return kErrorAccessDenied;
        }
        if (data != nullptr && size == nullptr) {
            return kErrorInvalidParameter;
        }
        if (!m_connection) {
            return kErrorFileNotFound; // the root of a database not made yet
        }
        Statement query(m_connection->db(), "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
        query.bind(1, m_id);
        query.bind(2, folded(name));
        const int rc = query.step();
        if (rc != SQLITE_ROW) {
            const RegStatus status = query.status(rc);
            return status == kErrorSuccess ? kErrorFileNotFound : status;
        }
        const std::string_view stored = query.blob(1);
        if (stored.size() > UINT32_MAX) {
            return kErrorRegistryCorrupt;
        }
        const auto length = static_cast<std::uint32_t>(stored.size());
        if (type != nullptr) {
            *type = static_cast<std::uint32_t>(query.integer(0));
        }
        if (data != nullptr) {
            if (*size < length) {
                *size = length;
                return kErrorMoreData;
            }
            if (length > 0) {
                std::memcpy(data, stored.data(), length);
            }
        }
        if (size != nullptr) {
            *size = length;
        }
        return kErrorSuccess;
    }

    RegStatus setValue(const std::string& name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size) override {
        if ((m_access & kKeySetValue) == 0 || !m_connection) {
            return kErrorAccessDenied;
        }
        if (data == nullptr && size > 0) {
            return kErrorInvalidParameter;
        }
        // One statement: the value is replaced whole or not at all.
        Statement upsert(m_connection->db(),
                         "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                         "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        upsert.bind(1, m_id);
        upsert.bind(2, name);
        upsert.bind(3, folded(name));
        upsert.bind(4, static_cast<std::int64_t>(type));
        upsert.bindBytes(5, data, size);
        return upsert.status(upsert.step());
    }

private:
    std::shared_ptr<Connection> m_connection;
    std::int64_t m_id;
    std::uint32_t m_access;
};

// Finds or makes every key of \p names below the root, inside whatever transaction is open on the connection.
RegStatus createPath(Connection& connection, const std::vector<std::string_view>& names, std::int64_t& id) {
    id = kRootKeyId;
    for (const std::string_view name : names) {
        std::optional<std::int64_t> child;
        if (const RegStatus status = connection.findChild(id, name, child); status != kErrorSuccess) {
            return status;
        }
        if (child) {
            id = *child;
        } else if (const RegStatus status = connection.addChild(id, name, id); status != kErrorSuccess) {
            return status;
        }
    }
    return kErrorSuccess;
}

class SqliteTransaction final : public RegistryTransaction {
public:
    /// Writes to \p root, every key path below \p prefix.
    explicit SqliteTransaction(RegistryRoot root, std::vector<std::string_view> prefix = {})
        : m_prefix(std::move(prefix)) {
        m_status = openForWriting(root, m_connection);
        if (m_status == kErrorSuccess) {
            m_status = m_connection->exec("BEGIN IMMEDIATE");
            m_open = m_status == kErrorSuccess;
        }
    }

    ~SqliteTransaction() override {
        if (m_open) {
            (void)m_connection->exec("ROLLBACK");
        }
    }

    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    RegStatus createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) override {
        std::vector<std::string_view> names;
        if (const RegStatus status = splitPath(subKey, names); status != kErrorSuccess) {
            return status;
        }
        return createNames(names, access, key);
    }

    /// The status the transaction started with: access denied for a root that cannot be written.
    [[nodiscard]] RegStatus startStatus() const { return m_open ? kErrorSuccess : m_status; }

    /// As createKey, with the path already split.
    RegStatus createNames(const std::vector<std::string_view>& subKeyNames, std::uint32_t access, RegistryKeyPtr& key) {
        if (!m_open) {
            return m_status != kErrorSuccess ? m_status : kErrorInvalidParameter;
        }
        std::vector<std::string_view> names = m_prefix;
        names.insert(names.end(), subKeyNames.begin(), subKeyNames.end());
        // A savepoint, so a key path that fails half-way leaves nothing behind in the transaction either.
        if (const RegStatus status = m_connection->exec("SAVEPOINT create_key"); status != kErrorSuccess) {
            return status;
        }
        std::int64_t id = kRootKeyId;
        const RegStatus status = createPath(*m_connection, names, id);
        if (status != kErrorSuccess) {
            (void)m_connection->exec("ROLLBACK TO create_key");
        }
        (void)m_connection->exec("RELEASE create_key");
        if (status == kErrorSuccess) {
            key = std::make_unique<SqliteKey>(m_connection, id, access);
        }
        return status;
    }

    RegStatus commit() override {
        if (!m_open) {
            return m_status != kErrorSuccess ? m_status : kErrorInvalidParameter;
        }
        const RegStatus status = m_connection->exec("COMMIT");
        if (status != kErrorSuccess) {
            (void)m_connection->exec("ROLLBACK");
        }
        m_open = false;
        m_status = status == kErrorSuccess ? kErrorInvalidParameter : status; // nothing more goes through it
        return status;
    }

private:
    std::vector<std::string_view> m_prefix;
    std::shared_ptr<Connection> m_connection;
    RegStatus m_status = kErrorSuccess;
    bool m_open = false;
};

// Creates or opens the key \p names of the database of \p root.
RegStatus createIn(RegistryRoot root, const std::vector<std::string_view>& names, std::uint32_t access,
                   RegistryKeyPtr& key) {
    std::shared_ptr<Connection> connection;
    if (const RegStatus status = openForWriting(root, connection); status != kErrorSuccess) {
        return status;
    }
    if (const RegStatus status = connection->exec("BEGIN IMMEDIATE"); status != kErrorSuccess) {
        return status;
    }
    std::int64_t id = kRootKeyId;
    RegStatus status = createPath(*connection, names, id);
    status = status == kErrorSuccess ? connection->exec("COMMIT") : status;
    if (status != kErrorSuccess) {
        (void)connection->exec("ROLLBACK");
        return status;
    }
    key = std::make_unique<SqliteKey>(std::move(connection), id, access);
    return kErrorSuccess;
}

// Opens the existing key \p names of the database of \p root.
RegStatus openIn(RegistryRoot root, const std::vector<std::string_view>& names, std::uint32_t access,
                 RegistryKeyPtr& key) {
    std::shared_ptr<Connection> connection;
    const bool writing = (access & kKeyWriteRights) != 0;
    const RegStatus opened = writing ? openForWriting(root, connection) : openForReading(root, connection);
    if (opened != kErrorSuccess) {
        return opened;
    }
    if (!connection) {
        if (!names.empty()) {
            return kErrorFileNotFound;
        }
        key = std::make_unique<SqliteKey>(nullptr, kRootKeyId, access); // an empty root
        return kErrorSuccess;
    }
    std::int64_t id = kRootKeyId;
    for (const std::string_view name : names) {
        std::optional<std::int64_t> child;
        if (const RegStatus status = connection->findChild(id, name, child); status != kErrorSuccess) {
            return status;
        }
        if (!child) {
            return kErrorFileNotFound;
        }
        id = *child;
    }
    key = std::make_unique<SqliteKey>(std::move(connection), id, access);
    return kErrorSuccess;
}

// The machine's classes are the database of HKEY_CLASSES_ROOT; the user's are a key of HKEY_CURRENT_USER.
constexpr RegistryRoot kMachineClasses = RegistryRoot::ClassesRoot;
constexpr RegistryRoot kUserClassesRoot = RegistryRoot::CurrentUser;
const std::vector<std::string_view> kUserClassesPrefix = {"Software", "Classes"};

std::vector<std::string_view> userClassesPath(const std::vector<std::string_view>& names) {
    std::vector<std::string_view> path = kUserClassesPrefix;
    path.insert(path.end(), names.begin(), names.end());
    return path;
}

// \p key, or nothing when the open found no such key; any other failure is passed on.
RegStatus optionalKey(RegStatus opened, RegistryKeyPtr& key) {
    if (opened == kErrorFileNotFound) {
        key.reset();
        return kErrorSuccess;
    }
    return opened;
}

// A key of HKEY_CLASSES_ROOT: the user's key over the machine's, either of which may be missing. A value the
// user's key holds hides the machine's value of the same name; every other value shows through. Writes go to
// the one key chosen for them when the key was opened.
class ClassesKey final : public RegistryKey {
public:
    ClassesKey(RegistryKeyPtr user, RegistryKeyPtr machine, bool writesToUser)
        : m_user(std::move(user)), m_machine(std::move(machine)),
          m_writer(writesToUser ? m_user.get() : m_machine.get()) {}

    RegStatus queryValue(const std::string& name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size) override {
        for (RegistryKey* key : {m_user.get(), m_machine.get()}) {
            if (key == nullptr) {
                continue;
            }
            if (const RegStatus status = key->queryValue(name, type, data, size); status != kErrorFileNotFound) {
                return status;
            }
        }
        return kErrorFileNotFound;
    }

    RegStatus setValue(const std::string& name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size) override {
        return m_writer != nullptr ? m_writer->setValue(name, type, data, size) : kErrorAccessDenied;
    }

private:
    RegistryKeyPtr m_user;
    RegistryKeyPtr m_machine;
    RegistryKey* m_writer;
};

// Whether the user's classes hold the key \p names.
bool userClassesHold(const std::vector<std::string_view>& names) {
    RegistryKeyPtr probe;
    return openIn(kUserClassesRoot, userClassesPath(names), kKeyQueryValue, probe) == kErrorSuccess;
}

// A key of HKEY_CLASSES_ROOT whose writes go to \p writer, a key of the user's classes when \p writerIsUser,
// else of the machine's; the other store's key of the same path, if there is one, is read beside it.
RegStatus classesKeyAround(RegistryKeyPtr writer, bool writerIsUser, const std::vector<std::string_view>& names,
                           std::uint32_t access, RegistryKeyPtr& key) {
    const std::uint32_t readAccess = access & ~kKeyWriteRights;
    RegistryKeyPtr other;
    const RegStatus opened = writerIsUser ? openIn(kMachineClasses, names, readAccess, other)
                                          : openIn(kUserClassesRoot, userClassesPath(names), readAccess, other);
    if (const RegStatus status = optionalKey(opened, other); status != kErrorSuccess) {
        return status;
    }
    key = writerIsUser ? std::make_unique<ClassesKey>(std::move(writer), std::move(other), true)
                       : std::make_unique<ClassesKey>(std::move(other), std::move(writer), false);
    return kErrorSuccess;
}

RegStatus createClassesKey(const std::vector<std::string_view>& names, std::uint32_t access, RegistryKeyPtr& key) {
    RegistryKeyPtr writer;
    bool writerIsUser = userClassesHold(names);
    RegStatus status = kErrorAccessDenied;
    if (!writerIsUser) {
        status = createIn(kMachineClasses, names, access, writer);
        writerIsUser = status == kErrorAccessDenied;
    }
    if (writerIsUser) {
        status = createIn(kUserClassesRoot, userClassesPath(names), access, writer);
    }
    if (status != kErrorSuccess) {
        return status;
    }
    return classesKeyAround(std::move(writer), writerIsUser, names, access, key);
}

RegStatus openClassesKey(const std::vector<std::string_view>& names, std::uint32_t access, RegistryKeyPtr& key) {
    const std::uint32_t readAccess = access & ~kKeyWriteRights;
    RegistryKeyPtr user;
    RegistryKeyPtr machine;
    if (const RegStatus status = optionalKey(openIn(kUserClassesRoot, userClassesPath(names), readAccess, user), user);
        status != kErrorSuccess) {
        return status;
    }
    if (const RegStatus status = optionalKey(openIn(kMachineClasses, names, readAccess, machine), machine);
        status != kErrorSuccess) {
        return status;
    }
    if (!user && !machine) {
        return kErrorFileNotFound;
    }
    if ((access & kKeyWriteRights) == 0) {
        key = std::make_unique<ClassesKey>(std::move(user), std::move(machine), false);
        return kErrorSuccess;
    }
    // Opened for writing: the user's key when there is one, else the machine's, else a user's key of the same
    // path made to take the writes.
    RegistryKeyPtr writer;
    if (user) {
        if (const RegStatus status = openIn(kUserClassesRoot, userClassesPath(names), access, writer);
            status != kErrorSuccess) {
            return status;
        }
        return classesKeyAround(std::move(writer), true, names, access, key);
    }
    const RegStatus opened = openIn(kMachineClasses, names, access, writer);
    if (opened != kErrorAccessDenied) {
        return opened == kErrorSuccess ? classesKeyAround(std::move(writer), false, names, access, key) : opened;
    }
    if (const RegStatus status = createIn(kUserClassesRoot, userClassesPath(names), access, writer);
        status != kErrorSuccess) {
        return status;
    }
    return classesKeyAround(std::move(writer), true, names, access, key);
}

// A transaction of HKEY_CLASSES_ROOT writes to one store, which it chooses by the first key made through it:
// the user's classes when they hold that key, else the machine's classes unless they refuse with access
// denied, else the user's classes.
class ClassesTransaction final : public RegistryTransaction {
public:
    RegStatus createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) override {
        std::vector<std::string_view> names;
        if (const RegStatus status = splitPath(subKey, names); status != kErrorSuccess) {
            return status;
        }
        if (!m_store) {
            choose(names);
        }
        RegistryKeyPtr writer;
        if (const RegStatus status = m_store->createNames(names, access, writer); status != kErrorSuccess) {
            return status;
        }
        return classesKeyAround(std::move(writer), m_user, names, access, key);
    }

    RegStatus commit() override {
        if (!m_store) {
            choose({});
        }
        return m_store->commit();
    }

private:
    void choose(const std::vector<std::string_view>& first) {
        if (first.empty() || !userClassesHold(first)) {
            m_store = std::make_unique<SqliteTransaction>(kMachineClasses);
            if (m_store->startStatus() != kErrorAccessDenied) {
                return;
            }
        }
        m_store = std::make_unique<SqliteTransaction>(kUserClassesRoot, kUserClassesPrefix);
        m_user = true;
    }

    std::unique_ptr<SqliteTransaction> m_store;
    bool m_user = false;
};

class SqliteRegistry final : public Registry {
public:
    RegStatus createKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                        RegistryKeyPtr& key) override {
        std::vector<std::string_view> names;
        if (const RegStatus status = splitPath(subKey, names); status != kErrorSuccess) {
            return status;
        }
        return root == RegistryRoot::ClassesRoot ? createClassesKey(names, access, key)
                                                 : createIn(root, names, access, key);
    }

    RegStatus openKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                      RegistryKeyPtr& key) override {
        std::vector<std::string_view> names;
        if (const RegStatus status = splitPath(subKey, names); status != kErrorSuccess) {
            return status;
        }
        return root == RegistryRoot::ClassesRoot ? openClassesKey(names, access, key)
                                                 : openIn(root, names, access, key);
    }

    std::unique_ptr<RegistryTransaction> beginTransaction(RegistryRoot root) override {
        if (root == RegistryRoot::ClassesRoot) {
            return std::make_unique<ClassesTransaction>();
        }
        return std::make_unique<SqliteTransaction>(root);
    }
};

} // namespace

std::unique_ptr<Registry> MakeRegistry() {
    return std::make_unique<SqliteRegistry>();
}

} // namespace quorvix::platform

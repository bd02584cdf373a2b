#include "cli/history.h"

#include "cli/private_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorvix::cli {
namespace {

// A second run waits this long for the first to finish recording.
constexpr int kBusyTimeoutMs = 30000;

// The backups' table keeps its text as given: STRICT keeps SQLite from turning a text that looks like a number
// into one. The client index serves previousBackup's search and its order (the row id is its last column).
const char* const kSchema = "CREATE TABLE runs("
                            " id INTEGER PRIMARY KEY,"
                            " made_ns INTEGER NOT NULL) STRICT;"
                            "CREATE TABLE backups("
                            " id INTEGER PRIMARY KEY,"
                            " run INTEGER NOT NULL REFERENCES runs(id),"
                            " client_key TEXT NOT NULL,"
                            " client_name TEXT NOT NULL,"
                            " path TEXT NOT NULL,"
                            " modified_ns INTEGER,"
                            " size_bytes INTEGER NOT NULL,"
                            " parts INTEGER NOT NULL,"
                            " stored_files INTEGER NOT NULL,"
                            " damaged_regions INTEGER NOT NULL,"
                            " damaged_bytes INTEGER NOT NULL,"
                            " version TEXT,"
                            " standing TEXT NOT NULL,"
                            " stale INTEGER NOT NULL,"
                            " shrunk INTEGER NOT NULL) STRICT;"
                            "CREATE INDEX backups_by_run ON backups(run);"
                            "CREATE INDEX backups_by_client ON backups(client_key, modified_ns, run);";

const char* const kColumns = "client_key, client_name, path, modified_ns, size_bytes, parts, stored_files,"
                             " damaged_regions, damaged_bytes, version, standing, stale, shrunk";

constexpr std::uintmax_t kHeaderBytes = 100;
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        m_rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] int prepared() const { return m_rc; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, const std::string& text) {
        sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void bind(int index, const std::optional<std::int64_t>& value) {
        if (value) {
            bind(index, *value);
        } else {
            sqlite3_bind_null(m_stmt, index);
        }
    }
    void bind(int index, const std::optional<std::string>& text) {
        if (text) {
            bind(index, *text);
        } else {
            sqlite3_bind_null(m_stmt, index);
        }
    }
    int step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    void reset() { sqlite3_reset(m_stmt); }
    [[nodiscard]] bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    [[nodiscard]] std::string text(int column) const {
        const auto* data = sqlite3_column_text(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data != nullptr ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                               : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// The record in the columns kColumns names, from column 0 on.
HistoryRecord RecordOf(const Statement& row) {
    HistoryRecord r;
    r.clientKey = row.text(0);
    r.clientName = row.text(1);
    r.path = row.text(2);
    if (!row.isNull(3)) {
        r.modifiedNs = row.integer(3);
    }
    r.sizeBytes = row.integer(4);
    r.parts = row.integer(5);
    r.storedFiles = row.integer(6);
    r.damagedRegions = row.integer(7);
    r.damagedBytes = row.integer(8);
    if (!row.isNull(9)) {
        r.version = row.text(9);
    }
    r.standing = row.text(10);
    r.stale = row.integer(11) != 0;
    r.shrunk = row.integer(12) != 0;
    return r;
}

// \p path, UTF-8, as the file system library takes it on every system.
std::filesystem::path FsPath(const std::string& path) {
    return {std::u8string(path.begin(), path.end())};
}

// The text of the error number SQLite had from the system (errno, or GetLastError's on Windows).
std::string SystemText(int error) {
    return std::system_category().message(error);
}

// What SQLite's result \p rc on \p db says went wrong, as the end of a sentence.
std::string SqliteCause(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
        return "it is not a SQLite database";
    case SQLITE_CORRUPT:
        return "it is damaged (SQLite: " + std::string(sqlite3_errmsg(db)) + ")";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "another run has been writing it for more than " + std::to_string(kBusyTimeoutMs / 1000) + " seconds";
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return "it cannot be written (read-only)";
    case SQLITE_NOMEM:
        return "out of memory";
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        if (const int error = sqlite3_system_errno(db); error != 0) {
            return SystemText(error);
        }
        return sqlite3_errmsg(db);
    default:
        return sqlite3_errmsg(db);
    }
}

bool Fail(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
    return false;
}

// The first bytes of the file at \p path, up to \p count.
std::string FileHead(const std::string& path, std::size_t count) {
    std::ifstream in(FsPath(path), std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

std::uint32_t BigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes) {
        value = (value << 8U) | static_cast<unsigned char>(c);
    }
    return value;
}

// Why SQLite found the file at \p path damaged or unreadable, as the whole message.
std::string DamageOf(const std::string& path, sqlite3* db, int rc) {
    const std::string head = FileHead(path, kHeaderBytes);
    if (head.size() < kSqliteMagic.size() || std::string_view(head).substr(0, kSqliteMagic.size()) != kSqliteMagic) {
        return path + " is not a history of this program: it is not a SQLite database";
    }
    // The length the header gives (page size at 16, 1 for 65536; page count at 28), when it reaches that far.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(FsPath(path), ec);
    if (!ec && head.size() >= 32) {
        const std::uint32_t pageSize = BigEndian(std::string_view(head).substr(16, 2));
        const std::uintmax_t expected =
            std::uintmax_t{pageSize == 1 ? 65536U : pageSize} * BigEndian(std::string_view(head).substr(28, 4));
        if (size < expected) {
            return "the history " + path + " is damaged: it is cut short (" + std::to_string(size) + " of " +
                   std::to_string(expected) + " bytes)";
        }
    }
    if ((rc & 0xFF) == SQLITE_NOTADB) {
        return "the history " + path + " is damaged: SQLite cannot read its header";
    }
    return "the history " + path + " is damaged (SQLite: " + sqlite3_errmsg(db) + ")";
}

// The single integer a pragma such as "PRAGMA user_version" gives; rc is SQLite's result.
int PragmaValue(sqlite3* db, const char* sql, std::int64_t& value) {
    Statement query(db, sql);
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
        value = query.integer(0);
        return SQLITE_OK;
    }
    return rc;
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A write that failed half-way through a commit can leave the journal behind, the pager waiting to play it back
// at the next read; a read now does that, so the file is as it was and nothing is left beside it.
void PlayBackJournal(sqlite3* db) {
    (void)Exec(db, "SELECT count(*) FROM sqlite_schema");
}

} // namespace

History::History(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}

History::~History() {
    sqlite3_close_v2(m_db);
}

std::unique_ptr<History> History::Open(const std::string& path, std::string* why) {
    return Open(path, why, std::string());
}

std::unique_ptr<History> History::Open(const std::string& path, std::string* why, const std::string& vfs) {
    if (path.empty()) {
        Fail(why, "no history file was named");
        return nullptr;
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(FsPath(path), ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        if (const std::optional<std::string> error = CreatePrivateFile(path)) {
            Fail(why, "the history " + path + " cannot be created: " + *error);
            return nullptr;
        }
    } else if (ec) {
        Fail(why, "the history " + path + " cannot be opened: " + ec.message());
        return nullptr;
    } else if (status.type() == std::filesystem::file_type::directory) {
        Fail(why, path + " is a folder, not a history file");
        return nullptr;
    } else if (status.type() != std::filesystem::file_type::regular) {
        Fail(why, path + " is not a regular file, so not a history file");
        return nullptr;
    }

    // Never created here by SQLite, whose new files would follow the umask.
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                       vfs.empty() ? nullptr : vfs.c_str());
    std::unique_ptr<History> history(new History(db, path));
    if (opened != SQLITE_OK) {
        Fail(why, "the history " + path + " cannot be opened: " + SqliteCause(db, opened));
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    if (sqlite3_db_readonly(db, "main") == 1) {
        Fail(why, "the history " + path + " can be read but not written by this user");
        return nullptr;
    }

    // What is wrong with the file, once it is known to be there and a file; rc is SQLite's result.
    const auto refuse = [&](int rc) {
        // SQLite read the header under its lock, so no writer was half-way through it.
        if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) {
            Fail(why, DamageOf(path, db, rc));
        } else {
            Fail(why, "the history " + path + " cannot be used: " + SqliteCause(db, rc));
        }
        if (sqlite3_get_autocommit(db) == 0) {
            (void)Exec(db, "ROLLBACK");
        }
        PlayBackJournal(db);
        return nullptr;
    };
    const auto refuseWith = [&](std::string text) {
        (void)Exec(db, "ROLLBACK");
        Fail(why, std::move(text));
        return nullptr;
    };

    // A rollback journal: nothing beside the file but while a run is being recorded. A file another program
    // switched to write-ahead logging is switched back (a change it can make only when no one else uses it).
    {
        Statement mode(db, "PRAGMA journal_mode = DELETE");
        const int rc = mode.step();
        if (rc != SQLITE_ROW) {
            return refuse(rc);
        }
        if (mode.text(0) != "delete") {
            Fail(why, "the history " + path + " cannot be used: its journal cannot be made a rollback journal now (" +
                          mode.text(0) + ")");
            return nullptr;
        }
    }
    if (const int rc = Exec(db, "PRAGMA synchronous = FULL"); rc != SQLITE_OK) {
        return refuse(rc);
    }

    // The header is read and a new history set up under the write lock: two runs creating one history at the same
    // moment set it up once, the second waiting for the first and then finding it set up.
    if (const int rc = Exec(db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        return refuse(rc);
    }
    // The file's length under the lock, which no writer can change while it is held.
    const std::uintmax_t size = std::filesystem::file_size(FsPath(path), ec);
    if (ec) {
        (void)Exec(db, "ROLLBACK");
        Fail(why, "the history " + path + " cannot be opened: " + ec.message());
        return nullptr;
    }
    std::int64_t pages = 0;
    std::int64_t pageSize = 0;
    std::int64_t applicationId = 0;
    std::int64_t format = 0;
    for (const auto& [sql, value] :
         {std::pair{"PRAGMA page_count", &pages}, std::pair{"PRAGMA page_size", &pageSize},
          std::pair{"PRAGMA application_id", &applicationId}, std::pair{"PRAGMA user_version", &format}}) {
        if (const int rc = PragmaValue(db, sql, *value); rc != SQLITE_OK) {
            return refuse(rc);
        }
    }
    const auto expected = static_cast<std::uintmax_t>(pages * pageSize);
    if (size == 0) {
        const std::string setUp = std::string(kSchema) + "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                  "; PRAGMA user_version = " + std::to_string(kFormat) + ";";
        if (const int rc = Exec(db, setUp.c_str()); rc != SQLITE_OK) {
            return refuse(rc);
        }
        // An empty file made by someone else becomes private too before anything is written into it.
        std::filesystem::permissions(FsPath(path),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ec);
    } else {
        // A header cut off leaves SQLite reading zeros for the rest of it.
        const bool headerWhole = size >= kHeaderBytes;
        if (headerWhole && applicationId != kApplicationId) {
            return refuseWith(path + " is not a history of this program: it is a SQLite database of another program");
        }
        if (pages == 0 || size < expected) {
            return refuseWith("the history " + path + " is damaged: it is cut short (" + std::to_string(size) +
                              " bytes" + (pages > 0 ? " of " + std::to_string(expected) : std::string()) + ")");
        }
        if (format > kFormat) {
            return refuseWith("the history " + path + " was written by a newer version of this program (format " +
                              std::to_string(format) + "; this version reads up to format " + std::to_string(kFormat) +
                              ")");
        }
        std::int64_t tables = 0;
        const char* const countTables =
            "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('runs', 'backups')";
        if (const int rc = PragmaValue(db, countTables, tables); rc != SQLITE_OK) {
            return refuse(rc);
        }
        if (format < 1 || tables != 2) {
            return refuseWith("the history " + path + " is damaged: its tables are not those of a history");
        }
        Statement check(db, "PRAGMA quick_check(1)");
        if (const int rc = check.step(); rc != SQLITE_ROW) {
            return refuse(rc);
        }
        if (const std::string verdict = check.text(0); verdict != "ok") {
            return refuseWith("the history " + path + " is damaged (SQLite: " + verdict + ")");
        }
        // A run killed before its journal held anything leaves that journal, which SQLite does not play back
        // (there is nothing to play back) and leaves where it is. Under this lock no other run is recording; a
        // change of nothing lets SQLite take the journal over and remove it at the commit, as every commit does.
        if (std::filesystem::exists(FsPath(path + "-journal"), ec)) {
            const std::string same = "PRAGMA user_version = " + std::to_string(kFormat);
            if (const int rc = Exec(db, same.c_str()); rc != SQLITE_OK) {
                return refuse(rc);
            }
        }
    }
    if (const int rc = Exec(db, "COMMIT"); rc != SQLITE_OK) {
        return refuse(rc);
    }
    return history;
}

std::optional<std::int64_t> History::lastRunNs() const {
    m_readError.clear();
    Statement query(m_db, "SELECT made_ns FROM runs ORDER BY id DESC LIMIT 1");
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
        return query.integer(0);
    }
    if (rc != SQLITE_DONE) {
        m_readError = "the history " + m_path + " cannot be read: " + SqliteCause(m_db, rc);
    }
    return std::nullopt;
}

std::vector<HistoryRecord> History::lastRun() const {
    m_readError.clear();
    std::vector<HistoryRecord> records;
    Statement query(m_db, std::string("SELECT ") + kColumns +
                              " FROM backups WHERE run = (SELECT max(id) FROM runs) ORDER BY id");
    int rc = 0;
    while ((rc = query.step()) == SQLITE_ROW) {
        records.push_back(RecordOf(query));
    }
    if (rc != SQLITE_DONE) {
        m_readError = "the history " + m_path + " cannot be read: " + SqliteCause(m_db, rc);
        records.clear();
    }
    return records;
}

std::optional<HistoryRecord> History::previousBackup(const std::string& clientKey, std::int64_t beforeNs) const {
    m_readError.clear();
    Statement query(m_db, std::string("SELECT ") + kColumns +
                              " FROM backups WHERE client_key = ?1 AND modified_ns < ?2"
                              " ORDER BY modified_ns DESC, run DESC, id DESC LIMIT 1");
    query.bind(1, clientKey);
    query.bind(2, beforeNs);
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
        return RecordOf(query);
    }
    if (rc != SQLITE_DONE) {
        m_readError = "the history " + m_path + " cannot be read: " + SqliteCause(m_db, rc);
    }
    return std::nullopt;
}

std::int64_t History::runCount() const {
    m_readError.clear();
    std::int64_t count = 0;
    if (const int rc = PragmaValue(m_db, "SELECT count(*) FROM runs", count); rc != SQLITE_OK) {
        m_readError = "the history " + m_path + " cannot be read: " + SqliteCause(m_db, rc);
    }
    return count;
}

bool History::recordRun(std::int64_t madeNs, const std::vector<HistoryRecord>& records, std::string* why,
                        const std::function<bool(std::string*)>& beforeCommit) {
    std::size_t at = 0;
    return recordRunFrom(
        madeNs,
        [&](HistoryRecord& record) {
            if (at == records.size()) {
                return false;
            }
            record = records[at++];
            return true;
        },
        why, beforeCommit);
}

bool History::recordRunFrom(std::int64_t madeNs, const std::function<bool(HistoryRecord&)>& next, std::string* why,
                            const std::function<bool(std::string*)>& beforeCommit) {
    const auto fail = [&](int rc) {
        Fail(why, "the run could not be recorded in the history " + m_path + ": " + SqliteCause(m_db, rc));
        if (sqlite3_get_autocommit(m_db) == 0) {
            (void)Exec(m_db, "ROLLBACK");
        }
        PlayBackJournal(m_db);
        return false;
    };
    if (const int rc = Exec(m_db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        return fail(rc);
    }
    std::int64_t run = 0;
    {
        Statement insert(m_db, "INSERT INTO runs(made_ns) VALUES (?1)");
        insert.bind(1, madeNs);
        if (const int rc = insert.step(); rc != SQLITE_DONE) {
            return fail(rc);
        }
        run = sqlite3_last_insert_rowid(m_db);
    }
    Statement insert(m_db, std::string("INSERT INTO backups(run, ") + kColumns +
                               ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    for (HistoryRecord r; next(r);) {
        insert.bind(1, run);
        insert.bind(2, r.clientKey);
        insert.bind(3, r.clientName);
        insert.bind(4, r.path);
        insert.bind(5, r.modifiedNs);
        insert.bind(6, r.sizeBytes);
        insert.bind(7, r.parts);
        insert.bind(8, r.storedFiles);
        insert.bind(9, r.damagedRegions);
        insert.bind(10, r.damagedBytes);
        insert.bind(11, r.version);
        insert.bind(12, r.standing);
        insert.bind(13, std::int64_t{r.stale ? 1 : 0});
        insert.bind(14, std::int64_t{r.shrunk ? 1 : 0});
        if (const int rc = insert.step(); rc != SQLITE_DONE) {
            return fail(rc);
        }
        insert.reset();
    }
    if (beforeCommit) {
        std::string whyNot;
        if (!beforeCommit(&whyNot)) {
            (void)Exec(m_db, "ROLLBACK");
            PlayBackJournal(m_db);
            Fail(why, whyNot);
            return false;
        }
    }
    if (const int rc = Exec(m_db, "COMMIT"); rc != SQLITE_OK) {
        return fail(rc);
    }
    return true;
}

} // namespace quorvix::cli

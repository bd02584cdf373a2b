#pragma once

// The SQLite plumbing under the registry of this side: where each root's database lives, the statements and the
// shared connection, the errors of SQLite and of the system as Win32 codes, and the databases opened for reading
// or for writing (with their folders, their tables and a writer's leftovers dealt with).

#include "platform/registry.h"
#include "shared/text_helpers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace quorvix::platform::sqlite {

/// The id the root key of every database has; its sub-keys are rows of the keys table.
inline constexpr std::int64_t kRootKeyId = 0;

/// SQLite's result \p rc on \p db as a Win32 error code.
RegStatus SqliteStatus(sqlite3* db, int rc);

/// A prepared statement, finalised with the object.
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
    [[nodiscard]] RegStatus status(int rc) const { return SqliteStatus(m_db, rc); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

/// One open database, shared by the keys opened through it and closed with the last of them.
class Connection {
public:
    explicit Connection(sqlite3* db) : m_db(db) {}
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] sqlite3* db() const { return m_db; }

    RegStatus exec(const char* sql) { return SqliteStatus(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr)); }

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
        query.bind(2, AsciiLower(name));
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
        insert.bind(3, AsciiLower(name));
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

/// Opens the root's database for writing, creating its folder and tables when they are missing.
RegStatus OpenForWriting(RegistryRoot root, std::shared_ptr<Connection>& connection);

/// Opens the root's database for reading. A database that does not exist yet leaves \p connection empty: the
/// root then holds nothing.
RegStatus OpenForReading(RegistryRoot root, std::shared_ptr<Connection>& connection);

} // namespace quorvix::platform::sqlite

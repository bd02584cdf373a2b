/*
 * Keeps registry keys and values as rows of a SQLite database, one for each root. A path is split
 * into names, the names are followed from the root's id down through the keys table, and the id
 * reached goes into a key object together with the shared connection and the access rights. That
 * object then reads and writes the vals table by id. Keys are made inside a transaction, either
 * one opened for a single path or a longer one that lasts until its commit. Lookups compare
 * lower-cased names, so letter case does not matter.
 */
#include "platform/posix/registry_store_posix.h"

#include "shared/text_helpers.h"

#include <cstring>
#include <optional>

namespace quorvix::platform::sqlite {
namespace {

// Holds a row id and no prepared statement between calls; the rights asked for at opening are
// checked again on each call.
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
        query.bind(2, AsciiLower(name));
        const int rc = query.step();
        if (rc != SQLITE_ROW) {
            const RegStatus status = query.status(rc);
            // A query that ends without a row is not an SQLite error, so it becomes the not-found
            // code here; real errors pass through.
            return status == kErrorSuccess ? kErrorFileNotFound : status;
        }
        // The view points into memory owned by the statement, so the bytes must be copied before
        // query is stepped again or destroyed.
        const std::string_view stored = query.blob(1);
        if (stored.size() > UINT32_MAX) {
            return kErrorRegistryCorrupt;
        }
        const auto length = static_cast<std::uint32_t>(stored.size());
        if (type != nullptr) {
            *type = static_cast<std::uint32_t>(query.integer(0));
        }
        if (data != nullptr) {
            // The type has already been handed out at this point. With a 4-byte buffer and a
            // 10-byte value, size becomes 10 and nothing is copied.
            if (*size < length) {
                *size = length;
                return kErrorMoreData;
            }
            // An empty value may come back as a null pointer, which memcpy must not be given even
            // for zero bytes.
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
        // A key without a connection stands for an empty root opened for reading, so there is no
        // database to write to.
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
        // The folded name decides the conflict and the update leaves the name column alone: "Path"
        // followed by "PATH" stays one row, still named "Path".
        upsert.bind(3, AsciiLower(name));
        upsert.bind(4, static_cast<std::int64_t>(type));
        upsert.bindBytes(5, data, size);
        return upsert.status(upsert.step());
    }

private:
    // Null only for the root of a database not made yet. Otherwise it keeps the database open for
    // as long as the key lives.
    std::shared_ptr<Connection> m_connection;
    std::int64_t m_id;
    std::uint32_t m_access;
};

// Finds or makes every key of \p names below the root, inside whatever transaction is open on the connection.
RegStatus CreatePath(Connection& connection, const std::vector<std::string_view>& names, std::int64_t& id) {
    id = kRootKeyId;
    for (const std::string_view name : names) {
        std::optional<std::int64_t> child;
        if (const RegStatus status = connection.findChild(id, name, child); status != kErrorSuccess) {
            return status;
        }
        if (child) {
            // Passing id as both parent and result works because addChild takes the parent by
            // value and sets the result only after the insert.
            id = *child;
        } else if (const RegStatus status = connection.addChild(id, name, id); status != kErrorSuccess) {
            return status;
        }
    }
    return kErrorSuccess;
}

} // namespace

// The names are views into subKey, which must outlive them. "A\B\" gives A and B, while "\" alone
// leaves an empty name and fails. After a failure names may hold the parts already read.
RegStatus SplitPath(const std::string& subKey, std::vector<std::string_view>& names) {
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

// A constructor cannot return a status, so a failed start is kept in m_status and reported by the
// later calls. The prefix holds views, whose text must live as long as the transaction.
SqliteTransaction::SqliteTransaction(RegistryRoot root, std::vector<std::string_view> prefix)
    : m_prefix(std::move(prefix)) {
    m_status = OpenForWriting(root, m_connection);
    if (m_status == kErrorSuccess) {
        // IMMEDIATE takes the write lock at once, so no other writer can add a key between looking
        // for it and inserting it.
        m_status = m_connection->exec("BEGIN IMMEDIATE");
        m_open = m_status == kErrorSuccess;
    }
}

// Rolls back explicitly, since a key still sharing the connection would keep the database, and
// with it the open transaction, alive.
SqliteTransaction::~SqliteTransaction() {
    if (m_open) {
        (void)m_connection->exec("ROLLBACK");
    }
}

RegStatus SqliteTransaction::createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) {
    std::vector<std::string_view> names;
    if (const RegStatus status = SplitPath(subKey, names); status != kErrorSuccess) {
        return status;
    }
    return createNames(names, access, key);
}

RegStatus SqliteTransaction::createNames(const std::vector<std::string_view>& subKeyNames, std::uint32_t access,
                                         RegistryKeyPtr& key) {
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
    const RegStatus status = CreatePath(*m_connection, names, id);
    // ROLLBACK TO undoes the changes but leaves the savepoint in place, so the RELEASE that
    // follows is needed after failure as well as success.
    if (status != kErrorSuccess) {
        (void)m_connection->exec("ROLLBACK TO create_key");
    }
    (void)m_connection->exec("RELEASE create_key");
    if (status == kErrorSuccess) {
        key = std::make_unique<SqliteKey>(m_connection, id, access);
    }
    return status;
}

RegStatus SqliteTransaction::commit() {
    if (!m_open) {
        return m_status != kErrorSuccess ? m_status : kErrorInvalidParameter;
    }
    const RegStatus status = m_connection->exec("COMMIT");
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open, so it is ended here.
    if (status != kErrorSuccess) {
        (void)m_connection->exec("ROLLBACK");
    }
    m_open = false;
    m_status = status == kErrorSuccess ? kErrorInvalidParameter : status; // nothing more goes through it
    return status;
}

RegStatus CreateIn(RegistryRoot root, const std::vector<std::string_view>& names, std::uint32_t access,
                   RegistryKeyPtr& key) {
    std::shared_ptr<Connection> connection;
    if (const RegStatus status = OpenForWriting(root, connection); status != kErrorSuccess) {
        return status;
    }
    if (const RegStatus status = connection->exec("BEGIN IMMEDIATE"); status != kErrorSuccess) {
        return status;
    }
    std::int64_t id = kRootKeyId;
    RegStatus status = CreatePath(*connection, names, id);
    // A failed path and a failed commit both end in the rollback below, and key is left untouched.
    status = status == kErrorSuccess ? connection->exec("COMMIT") : status;
    if (status != kErrorSuccess) {
        (void)connection->exec("ROLLBACK");
        return status;
    }
    // The transaction is over by now, so each setValue through this key commits by itself.
    key = std::make_unique<SqliteKey>(std::move(connection), id, access);
    return kErrorSuccess;
}

RegStatus OpenIn(RegistryRoot root, const std::vector<std::string_view>& names, std::uint32_t access,
                 RegistryKeyPtr& key) {
    std::shared_ptr<Connection> connection;
    // One right that can change a key is enough to need the writing open: kKeyRead shares no bit
    // with kKeyWriteRights, kKeyAllAccess does.
    const bool writing = (access & kKeyWriteRights) != 0;
    const RegStatus opened = writing ? OpenForWriting(root, connection) : OpenForReading(root, connection);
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
    // Each id found is the parent of the next lookup: for "A\B", A is sought under id 0, then B
    // under A's id. A missing name ends the walk and nothing is created.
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

} // namespace quorvix::platform::sqlite

#pragma once

// The key store of one root's database: keys found and made along a path, their values read and written, and
// writes that take effect together.

#include "platform/posix/registry_sqlite_posix.h"
#include "platform/registry.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::platform::sqlite {

/// "A\B\C" as its names. A leading backslash or an empty name in between is a bad path; "" is the root.
RegStatus SplitPath(const std::string& subKey, std::vector<std::string_view>& names);

/// Creates or opens the key \p names of the database of \p root.
RegStatus CreateIn(RegistryRoot root, const std::vector<std::string_view>& names, std::uint32_t access,
                   RegistryKeyPtr& key);

/// Opens the existing key \p names of the database of \p root.
RegStatus OpenIn(RegistryRoot root, const std::vector<std::string_view>& names, std::uint32_t access,
                 RegistryKeyPtr& key);

/// Writes to one root's database that take effect together or not at all.
class SqliteTransaction final : public RegistryTransaction {
public:
    /// Writes to \p root, every key path below \p prefix.
    explicit SqliteTransaction(RegistryRoot root, std::vector<std::string_view> prefix = {});
    ~SqliteTransaction() override;

    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    RegStatus createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) override;

    /// The status the transaction started with: access denied for a root that cannot be written.
    [[nodiscard]] RegStatus startStatus() const { return m_open ? kErrorSuccess : m_status; }

    /// As createKey, with the path already split.
    RegStatus createNames(const std::vector<std::string_view>& subKeyNames, std::uint32_t access, RegistryKeyPtr& key);

    RegStatus commit() override;

private:
    std::vector<std::string_view> m_prefix;
    std::shared_ptr<Connection> m_connection;
    RegStatus m_status = kErrorSuccess;
    bool m_open = false;
};

} // namespace quorvix::platform::sqlite

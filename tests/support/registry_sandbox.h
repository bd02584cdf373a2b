#pragma once

// A registry of the test's own: every root's database in a fresh temporary folder, none read-only, for the life
// of the object. The environment is put back afterwards.

#include "backup_builder.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvix::test {

class RegistrySandbox {
public:
    RegistrySandbox() : m_savedDir(get("QUORVIX_REGISTRY_DIR")), m_savedReadOnly(get("QUORVIX_REGISTRY_READ_ONLY")) {
        ::setenv("QUORVIX_REGISTRY_DIR", m_dir.path().c_str(), 1);
        ::unsetenv("QUORVIX_REGISTRY_READ_ONLY");
    }
    ~RegistrySandbox() {
        restore("QUORVIX_REGISTRY_DIR", m_savedDir);
        restore("QUORVIX_REGISTRY_READ_ONLY", m_savedReadOnly);
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    /// The folder holding the databases.
    [[nodiscard]] const std::string& folder() const { return m_dir.path(); }
    /// The database file of a root: "HKEY_CURRENT_USER" and so on.
    [[nodiscard]] std::string database(const std::string& rootName) const { return m_dir.file(rootName + ".db"); }
    /// Refuses writes to the roots listed ("HKCR,HKLM"); the empty text allows all again.
    static void setReadOnly(const std::string& roots) {
        if (roots.empty()) {
            ::unsetenv("QUORVIX_REGISTRY_READ_ONLY");
        } else {
            ::setenv("QUORVIX_REGISTRY_READ_ONLY", roots.c_str(), 1);
        }
    }

private:
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::optional<std::string> m_savedDir;
    std::optional<std::string> m_savedReadOnly;
    TempDir m_dir;
};

} // namespace quorvix::test

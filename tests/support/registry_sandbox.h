#pragma once

// A registry of the test's own for the life of the object, which the programs the test starts use too: on this
// side every root's database in a fresh temporary folder, on Windows a fresh key under the user's own standing in
// for the three roots. None is read-only. The environment is put back afterwards.

#include "backup_builder.h"
#include "folder_snapshot.h"

#include <map>
#include <string>

namespace quorvix::test {

class RegistrySandbox {
public:
    RegistrySandbox();
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    /// Everything the sandbox holds, to compare before and after a command.
    [[nodiscard]] std::map<std::string, EntrySnapshot> snapshot() const;
    /// Refuses writes to the roots listed ("HKCR,HKLM"); the empty text allows all again.
    static void setReadOnly(const std::string& roots);

    // The SQLite store's side only.
    /// The folder holding the databases.
    [[nodiscard]] const std::string& folder() const { return m_dir.path(); }
    /// The database file of a root: "HKEY_CURRENT_USER" and so on.
    [[nodiscard]] std::string database(const std::string& rootName) const { return m_dir.file(rootName + ".db"); }

private:
    std::string m_savedLocation;
    std::string m_savedReadOnly;
    TempDir m_dir;
};

} // namespace quorvix::test

#pragma once

// What a folder holds, byte for byte, to show that a command changed nothing it should not have.

#include <map>
#include <string>

namespace quorvix::test {

struct EntrySnapshot {
    std::string kind;  ///< "file", "folder", "link" or "other"
    std::string bytes; ///< a file's content, a link's target
    unsigned mode = 0; ///< permission bits
    bool operator==(const EntrySnapshot&) const = default;
};

/// Every entry under \p folder (links not followed), keyed by its path relative to the folder.
std::map<std::string, EntrySnapshot> SnapshotFolder(const std::string& folder);

/// The entries that differ between two snapshots, one line each ("added X", "changed X", "removed X"); empty
/// when they are the same.
std::string FolderChanges(const std::map<std::string, EntrySnapshot>& before,
                          const std::map<std::string, EntrySnapshot>& after);

} // namespace quorvix::test

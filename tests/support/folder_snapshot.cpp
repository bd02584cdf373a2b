/*
 * Records the kind, content and permission bits of what a folder holds, and compares two such
 * records by name to tell what was removed, changed or added between them.
 */
#include "folder_snapshot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvix::test {

std::map<std::string, EntrySnapshot> SnapshotFolder(const std::string& folder) {
    namespace stdfs = std::filesystem;
    std::map<std::string, EntrySnapshot> entries;
    // A folder that is missing makes the iterator throw, so it never passes for an empty one.
    for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
        EntrySnapshot s;
        // The link itself is looked at, not its target; a status that followed links would never
        // report one.
        const stdfs::file_status st = e.symlink_status();
        s.mode = static_cast<unsigned>(st.permissions()) & 07777U;
        if (stdfs::is_symlink(st)) {
            s.kind = "link";
            s.bytes = stdfs::read_symlink(e.path()).string();
            s.mode = 0; // a link's own bits mean nothing
        } else if (stdfs::is_regular_file(st)) {
            s.kind = "file";
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            s.bytes = content.str();
        } else if (stdfs::is_directory(st)) {
            s.kind = "folder";
        } else {
            s.kind = "other";
        }
        entries.emplace(stdfs::relative(e.path(), folder).string(), std::move(s));
    }
    return entries;
}

std::string FolderChanges(const std::map<std::string, EntrySnapshot>& before,
                          const std::map<std::string, EntrySnapshot>& after) {
    std::string changes;
    // Removed and changed names come first, in name order, then the added ones; a renamed file
    // shows up as one removed and one added line.
    for (const auto& [name, entry] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            changes += "removed " + name + "\n";
        } else if (!(it->second == entry)) {
            changes += "changed " + name + "\n";
        }
    }
    for (const auto& [name, entry] : after) {
        if (!before.contains(name)) {
            changes += "added " + name + "\n";
        }
    }
    return changes;
}

} // namespace quorvix::test

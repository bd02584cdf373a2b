#include "cli/batch.h"

#include "cli/cli_core.h"
#include "fs/file_system.h"
#include "shared/path_helpers.h"

#include <algorithm>

namespace quorvix::cli {

ExpandedPaths ExpandPaths(const std::vector<std::string>& arguments, bool recursive) {
    ExpandedPaths expanded;
    for (const std::string& argument : arguments) {
        if (fs::QueryEntry(argument).kind != fs::EntryKind::Directory) {
            expanded.paths.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        std::vector<FolderFailure> failures;
        // Folders still to list: each is listed whole and closed before any below it is opened, so the walk holds
        // one descriptor however deep the folders go.
        std::vector<std::string> toList{argument};
        std::vector<fs::FolderEntry> entries;
        while (!toList.empty()) {
            const std::string folder = std::move(toList.back());
            toList.pop_back();
            entries.clear();
            std::string whyNot;
            if (!fs::ListFolder(folder, entries, &whyNot)) {
                // What was listed before the failure is still worked on.
                failures.push_back({folder, whyNot});
            }
            for (fs::FolderEntry& entry : entries) {
                if (entry.regularFile && PathPart(entry.path, PathComponent::Extension) == "001") {
                    found.push_back(std::move(entry.path));
                } else if (recursive && entry.folder) {
                    toList.push_back(std::move(entry.path));
                }
            }
        }
        std::sort(found.begin(), found.end());
        expanded.paths.insert(expanded.paths.end(), found.begin(), found.end());
        std::sort(failures.begin(), failures.end(),
                  [](const FolderFailure& a, const FolderFailure& b) { return a.folder < b.folder; });
        expanded.failures.insert(expanded.failures.end(), failures.begin(), failures.end());
    }
    return expanded;
}

std::string FolderFailureText(const FolderFailure& failure) {
    return "quorvix-cli: could not read the folder " + ShownBytes(failure.folder) + ": " + ShownBytes(failure.reason) +
           "; backups in it were not checked\n";
}

std::string NothingFoundText(const std::vector<std::string>& arguments, bool recursive, const ExpandedPaths& expanded) {
    // A folder that could not be read may hold some.
    std::string text = expanded.failures.empty() ? "quorvix-cli: no .001 files found in the folders given"
                                                 : "quorvix-cli: no .001 files found in the folders that could be read";
    if (!recursive && !ExpandPaths(arguments, true).paths.empty()) {
        text += " (their sub-folders hold some: add --recursive)";
    }
    return text + "\n";
}

} // namespace quorvix::cli

#include "batch.h"

#include "platform/file_system.h"
#include "shared/path_helpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorvix::cli {

ExpandedPaths ExpandPaths(const std::vector<std::string>& arguments, bool recursive) {
    namespace stdfs = std::filesystem;
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        const stdfs::path folder = fs::ToNativePath(argument);
        if (folder.empty() || !stdfs::is_directory(folder, ec)) {
            paths.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        const auto consider = [&found](const stdfs::directory_entry& entry) {
            std::error_code typeError;
            if (!entry.is_regular_file(typeError)) {
                return;
            }
            std::string path = fs::FromNativePath(entry.path());
            if (PathPart(path, PathComponent::Extension) == "001") {
                found.push_back(std::move(path));
            }
        };
        // Unreadable sub-folders are passed over rather than ending the whole listing.
        const auto options = stdfs::directory_options::skip_permission_denied;
        if (recursive) {
            for (auto it = stdfs::recursive_directory_iterator(folder, options, ec);
                 !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
                consider(*it);
            }
        } else {
            for (auto it = stdfs::directory_iterator(folder, options, ec); !ec && it != stdfs::directory_iterator();
                 it.increment(ec)) {
                consider(*it);
            }
        }
        std::sort(found.begin(), found.end());
        paths.insert(paths.end(), found.begin(), found.end());
    }
    return {paths, {}};
}

std::string FolderFailureText(const FolderFailure& failure) {
    return "quorvix-cli: could not read the folder " + failure.folder + ": " + failure.reason + "\n";
}

} // namespace quorvix::cli

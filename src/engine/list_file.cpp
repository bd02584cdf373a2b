#include "engine/list_file.h"

#include "engine/part_set.h"
#include "platform/file_system.h"
#include "shared/path_helpers.h"

#include "shared/text_helpers.h"
#include <algorithm>

namespace quorvix {

std::string ListFilePath(const std::string& backupPath) {
    const std::string path = TrimSpaces(backupPath);
    return SiblingPath(path, PathPart(path, PathComponent::BaseName) + ".txt");
}

std::string ListFileRefusal(const std::string& backupPath) {
    return WriteTargetRefusal(backupPath, ListFilePath(backupPath));
}

std::string WriteTargetRefusal(const std::string& backupPath, const std::string& target) {
    const std::string chosen = TrimSpaces(backupPath);
    if (!FileExists(target)) {
        return {};
    }
    if (fs::SameFile(target, chosen)) {
        return "it is the backup itself";
    }
    // Any file beside it named like a part of the same set: base.001 to base.999, whichever file was chosen.
    const std::string extension = PathPart(chosen, PathComponent::Extension);
    const bool numbered = extension.size() == 3 &&
                          std::all_of(extension.begin(), extension.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered) {
        return {};
    }
    const std::string base = SiblingPath(chosen, PathPart(chosen, PathComponent::BaseName) + ".");
    for (int k = 1; k <= kLastPartNumber; ++k) {
        const std::string part = base + PadNumber(k, 3);
        if (FileExists(part) && fs::SameFile(target, part)) {
            return "it is part " + std::to_string(k) + " of the backup";
        }
    }
    return {};
}

std::string ListFileText(const BackupInfo& info) {
    std::string text;
    for (std::size_t i = 0; i < info.ContentsLines.size(); ++i) {
        if (i > 0) {
            text += "\r\n";
        }
        text += info.ContentsLines[i];
    }
    return text;
}

} // namespace quorvix

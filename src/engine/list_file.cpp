#include "engine/list_file.h"

#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

namespace quorvix {

std::string ListFilePath(const std::string& backupPath) {
    const std::string path = TrimSpaces(backupPath);
    return SiblingPath(path, PathPart(path, PathComponent::BaseName) + ".txt");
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

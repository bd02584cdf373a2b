#include "shared/file_helpers.h"

#include "fs/file_system.h"

namespace quorvix {

bool WriteTextFile(const std::string& path, std::string_view content, std::string* whyNot) {
    return fs::ReplaceFileAtomically(path, content, whyNot);
}

std::string ReadTextFile(const std::string& path) {
    std::string content;
    if (!fs::ReadWholeFile(path, content)) {
        // Drops whatever was read before the failure; an empty file gives the same result.
        return {};
    }
    return content;
}

} // namespace quorvix

#include "shared/file_helpers.h"

#include "platform/file_system.h"

namespace quorvix {

bool WriteTextFile(const std::string& path, std::string_view content) {
    return fs::ReplaceFileAtomically(path, content);
}

std::string ReadTextFile(const std::string& path) {
    std::string content;
    if (!fs::ReadWholeFile(path, content)) {
        return {};
    }
    return content;
}

} // namespace quorvix

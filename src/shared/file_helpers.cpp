#include "shared/file_helpers.h"

#include "platform/file_system.h"

namespace quorvix {

std::string ReadTextFile(const std::string& path) {
    std::string content;
    if (!fs::ReadWholeFile(path, content)) {
        return {};
    }
    return content;
}

} // namespace quorvix

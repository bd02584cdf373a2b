#include "platform/sage_folder.h"

#include <windows.h>

namespace quorvix::platform {
namespace {

std::string envText(const char* name) {
    const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::string value(needed, '\0');
    const DWORD length = GetEnvironmentVariableA(name, value.data(), needed);
    value.resize(length < needed ? length : 0);
    return value;
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '\\') {
        folder += '\\';
    }
    return folder;
}

} // namespace

std::string GetSageFolder() {
    try {
        if (const std::string configured = envText("QUORVIX_SAGE_FOLDER"); !configured.empty()) {
            return isFolder(configured) ? withSeparator(configured) : configured;
        }
        for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
            const std::string programFiles = envText(variable);
            if (!programFiles.empty() && isFolder(programFiles + "\\Sage\\Accounts")) {
                return programFiles + "\\Sage\\Accounts\\";
            }
        }
        return {};
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform

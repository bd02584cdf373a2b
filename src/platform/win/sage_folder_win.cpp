#include "fs/win/wide_text_win.h"
#include "platform/environment.h"
#include "platform/sage_folder_backend.h"

#include <windows.h>

namespace quorvix::platform::sage_backend {

using fs::ToWide;

std::string InstalledSageFolder() {
    // The x86 folder wins when both hold the folder; an unset variable is skipped.
    for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
        const std::string programFiles = EnvironmentText(variable);
        if (!programFiles.empty() && IsFolder(programFiles + "\\Sage\\Accounts")) {
            return programFiles + "\\Sage\\Accounts\\";
        }
    }
    return {};
}

bool IsFolder(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !ToWide(path, wide)) {
        return false; // no folder has a name that is not Unicode text
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string WithSeparator(std::string folder) {
    // An empty folder becomes a lone backslash; either slash counts as a separator.
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) {
        folder += '\\';
    }
    return folder;
}

} // namespace quorvix::platform::sage_backend

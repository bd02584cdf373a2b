#include "platform/system_folder.h"

#include "platform/environment.h"

namespace quorvix::platform {

std::string GetSystemFolder() {
    try {
        std::string folder = EnvironmentText("QUORVIX_SYSTEM_FOLDER");
        if (!folder.empty() && folder.front() == '/') {
            while (folder.size() > 1 && folder.back() == '/') {
                folder.pop_back();
            }
            return folder;
        }
        // No system folder of Windows' kind here: callers use a folder of the program's own.
        return {};
    } catch (...) {
        return {};
    }
}

std::vector<std::string> UserOwnFolders() {
    try {
        std::string home = EnvironmentText("HOME");
        while (home.size() > 1 && home.back() == '/') {
            home.pop_back();
        }
        if (home.size() > 1 && home.front() == '/') {
            return {home};
        }
        return {};
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform

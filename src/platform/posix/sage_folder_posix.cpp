#include "platform/sage_folder.h"
#include "platform/system_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvix::platform {
namespace {

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string wineprefix() {
    std::string prefix = envText("WINEPREFIX");
    if (!prefix.empty() && prefix.front() == '/') {
        return prefix;
    }
    std::string home = envText("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    return home.empty() ? std::string() : home + "/.wine";
}

} // namespace

std::string GetSageFolder() {
    try {
        if (const std::string configured = envText("QUORVIX_SAGE_FOLDER"); !configured.empty()) {
            // A folder is searched from inside; a file's path is searched from its folder.
            return isFolder(configured) ? withSeparator(configured) : configured;
        }
        const std::string prefix = wineprefix();
        if (prefix.empty()) {
            return {};
        }
        for (const char* programFiles : {"/drive_c/Program Files (x86)", "/drive_c/Program Files"}) {
            const std::string folder = prefix + programFiles + "/Sage/Accounts";
            if (isFolder(folder)) {
                return withSeparator(folder);
            }
        }
        return {};
    } catch (...) {
        return {};
    }
}

std::string GetSystemFolder() {
    try {
        const char* configured = std::getenv("QUORVIX_SYSTEM_FOLDER");
        if (configured != nullptr && configured[0] == '/') {
            std::string folder = configured;
            while (folder.size() > 1 && folder.back() == '/') {
                folder.pop_back();
            }
            return folder;
        }
        return "/usr/sbin";
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform

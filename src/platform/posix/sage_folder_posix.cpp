#include "platform/environment.h"
#include "platform/posix/environment_posix.h"
#include "platform/sage_folder_backend.h"

#include <sys/stat.h>

namespace quorvix::platform::sage_backend {
namespace {

std::string Wineprefix() {
    std::string prefix = EnvironmentText("WINEPREFIX");
    if (!prefix.empty() && prefix.front() == '/') {
        return prefix;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.wine";
}

} // namespace

// Sage installed under Wine: the program-files folders of the user's Wine prefix.
std::string InstalledSageFolder() {
    const std::string prefix = Wineprefix();
    if (prefix.empty()) {
        return {};
    }
    for (const char* programFiles : {"/drive_c/Program Files (x86)", "/drive_c/Program Files"}) {
        const std::string folder = prefix + programFiles + "/Sage/Accounts";
        if (IsFolder(folder)) {
            return WithSeparator(folder);
        }
    }
    return {};
}

// stat follows symbolic links, so a link to a folder counts.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty string becomes "/".
std::string WithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace quorvix::platform::sage_backend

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

} // namespace quorvix::platform

#include "platform/sage_folder.h"

#include "platform/environment.h"
#include "platform/sage_folder_backend.h"

namespace quorvix::platform {

std::string GetSageFolder() {
    try {
        if (const std::string configured = EnvironmentText("QUORVIX_SAGE_FOLDER"); !configured.empty()) {
            // A folder is searched from inside; a file's path is searched from its folder.
            return sage_backend::IsFolder(configured) ? sage_backend::WithSeparator(configured) : configured;
        }
        return sage_backend::InstalledSageFolder();
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform

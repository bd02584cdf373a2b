#include "platform/desktop_handler.h"

#include "platform/file_names.h"
#include "platform/posix/desktop_registration_posix.h"

namespace quorvix::platform {

// A freedesktop.org desktop: the registration in the user's XDG folders.
bool RegisterWithDesktop(const std::string& programPath, std::string& whyNot) {
    const DesktopRegistrationResult result =
        RegisterDesktopHandler(DesktopFoldersFromEnvironment(), FromFileLayer(programPath));
    whyNot = result.errorText.toStdString();
    return result.ok;
}

} // namespace quorvix::platform

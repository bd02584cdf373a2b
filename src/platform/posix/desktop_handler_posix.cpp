#include "platform/desktop_handler.h"

#include "platform/posix/desktop_registration_posix.h"

namespace quorvix::platform {

// A freedesktop.org desktop: the registration in the user's XDG folders.
bool RegisterWithDesktop(const QString& programPath, QString& whyNot) {
    const DesktopRegistrationResult result = RegisterDesktopHandler(DesktopFoldersFromEnvironment(), programPath);
    whyNot = result.errorText;
    return result.ok;
}

} // namespace quorvix::platform

/*
 * Forwards the registration to RegisterDesktopHandler with folders taken from the environment;
 * whyNot is overwritten on success as well as on failure.
 */
#include "association/desktop_handler.h"

#include "association/desktop_registration.h"

namespace quorvix::association {

bool RegisterWithDesktop(const QString& programPath, QString& whyNot) {
    const DesktopRegistrationResult result = RegisterDesktopHandler(DesktopFoldersFromEnvironment(), programPath);
    whyNot = result.errorText;
    return result.ok;
}

} // namespace quorvix::association

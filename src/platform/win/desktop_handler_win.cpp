#include "platform/desktop_handler.h"

namespace quorvix::platform {

// Explorer reads the association from the registry keys already written.
bool RegisterWithDesktop(const QString& /*programPath*/, QString& whyNot) {
    whyNot.clear();
    return true;
}

} // namespace quorvix::platform

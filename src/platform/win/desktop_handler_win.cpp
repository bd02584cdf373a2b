#include "platform/desktop_handler.h"

#include <windows.h>

#include <shlobj.h>

namespace quorvix::platform {

// Explorer reads the association from the registry keys already written, once it is told that associations
// changed: files already shown take their new icon and open command without a new logon.
bool RegisterWithDesktop(const std::string& /*programPath*/, std::string& whyNot) {
    whyNot.clear();
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return true;
}

} // namespace quorvix::platform

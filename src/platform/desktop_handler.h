#pragma once

// The desktop's own registration of the program as the handler of backup files. Standard C++ interface (paths and
// texts in UTF-8); exactly one backend (posix/ or win/) is compiled.

#include <string>

namespace quorvix::platform {

/// Makes the desktop open backup files with \p programPath for this user, once the file association is in
/// the registry. Where the desktop reads its file types from the registry, that is all it takes and this
/// does nothing; a freedesktop.org desktop needs a MIME type, a launcher and a default-application entry of
/// its own. False with the reason in \p whyNot when the desktop could not be told; nothing is left half-done.
bool RegisterWithDesktop(const std::string& programPath, std::string& whyNot);

} // namespace quorvix::platform

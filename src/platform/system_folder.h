#pragma once

// The Windows system folder. Standard C++ interface; exactly one backend (posix/ or win/) is compiled.

#include <string>

namespace quorvix::platform {

/// The folder of the system's programs without a trailing separator, as the file layer takes paths (UTF-8 on
/// Windows): the Windows system folder; elsewhere $QUORVIX_SYSTEM_FOLDER when that names an absolute folder, else
/// empty (there is none: a caller that needs one uses a folder of the program's own, never the system's). Empty
/// when it cannot be told. Never fails.
std::string GetSystemFolder();

} // namespace quorvix::platform

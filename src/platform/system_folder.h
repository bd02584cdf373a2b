#pragma once

// The Windows system folder. Standard C++ interface; exactly one backend (posix/ or win/) is compiled.

#include <string>

namespace quorvix::platform {

/// The Windows system folder without a trailing separator, as the file layer takes paths (UTF-8 on Windows).
/// Elsewhere the system32 folder of the user's Wine prefix ($WINEPREFIX, else ~/.wine), whether or not it exists.
/// Empty when it cannot be told. Never fails.
std::string GetSystemFolder();

} // namespace quorvix::platform

#pragma once

// The Windows system folder and the user's own folders. Standard C++ interface; exactly one backend (posix/ or win/)
// is compiled.

#include <string>
#include <vector>

namespace quorvix::platform {

/// The folder of the system's programs without a trailing separator, as the file layer takes paths (UTF-8 on
/// Windows): the Windows system folder; elsewhere $QUORVIX_SYSTEM_FOLDER when that names an absolute folder, else
/// empty (there is none: a caller that needs one uses a folder of the program's own, never the system's). Empty
/// when it cannot be told. Never fails.
std::string GetSystemFolder();

/// The folders that belong to the current user alone, where a program installed for that user lives, without
/// trailing separators, as the file layer takes paths: on Windows the profile, the local and roaming application
/// data and the user's program files (%LOCALAPPDATA%\Programs); elsewhere $HOME when it is absolute. Those that
/// cannot be told are left out.
std::vector<std::string> UserOwnFolders();

} // namespace quorvix::platform

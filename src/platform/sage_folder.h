#pragma once

// Where the Sage 50 Accounts software is installed. Standard C++ interface: the configured folder is read in
// sage_folder.cpp for both systems, the system's own lookup in exactly one backend (posix/ or win/).

#include <string>

namespace quorvix::platform {

/// A folder of the installed Sage 50 Accounts software, ending with the folder separator, or a path of a file or
/// folder inside the folder that holds the Sage program; the empty text when Sage is not found. The environment
/// variable QUORVIX_SAGE_FOLDER, when set, names it. Otherwise: on Windows the Sage\Accounts folder under the
/// program-files folders; elsewhere the same folder inside the user's Wine prefix ($WINEPREFIX, else ~/.wine).
/// Never fails.
std::string GetSageFolder();

} // namespace quorvix::platform

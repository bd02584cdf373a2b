#pragma once

// A new file that only its owner may read and write from the moment it exists: what the command line keeps of the
// user's clients is no other user's to read, whatever the umask. One backend per system.

#include <optional>
#include <string>

namespace quorvix::cli {

/// Creates the empty file \p path (UTF-8) for its owner alone: mode 0600 on POSIX systems; on Windows the folder's
/// own permissions, which a user's profile keeps to the user. None when the file is there afterwards, made here or
/// by another process at the same moment; otherwise the system's text for why it could not be made.
std::optional<std::string> CreatePrivateFile(const std::string& path);

} // namespace quorvix::cli

#pragma once

#include <string>

namespace quorvix {

/// True when the file exists, is not empty and can be opened for exclusive read/write access at this
/// moment. Never fails; the file is never written.
bool IsFileAvailable(const std::string& path);

/// Why IsFileAvailable is false for \p path: "not a regular file", "empty", "read-only", "permission denied",
/// "locked by another process", or "cannot be opened: " and the system's text. Empty when the file is
/// available, or does not exist at all.
std::string UnavailableReason(const std::string& path);

} // namespace quorvix

#pragma once

// The process's environment as the backends read it. Standard C++ interface; exactly one backend (posix/ or
// win/) is compiled.

#include <string>

namespace quorvix::platform {

/// The value of the environment variable \p name as UTF-8 (on Windows converted from the system's wide text);
/// the empty text when it is unset or empty, or on Windows when its value is not Unicode text.
std::string EnvironmentText(const char* name);

/// Sets the environment variable \p name to \p value (UTF-8) for this process and the programs it starts; the
/// empty text removes it. False when the system refused, or on Windows when \p name or \p value is not UTF-8.
bool SetEnvironmentText(const char* name, const std::string& value);

} // namespace quorvix::platform

#pragma once

#include <string>
#include <string_view>

namespace quorvix {

/// Creates or replaces the file at \p path with \p content, atomically: an existing file is either replaced
/// whole or left as it was, and a replaced file keeps its permission bits. Never fails visibly; the result tells
/// whether the file was written, and \p whyNot, when given, receives the system's reason when it was not.
bool WriteTextFile(const std::string& path, std::string_view content, std::string* whyNot = nullptr);

/// The whole content of the file at \p path, one character per byte; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

} // namespace quorvix

#pragma once

#include <string>
#include <string_view>

namespace quorvix {

/// Creates or replaces the file at \p path with \p content, atomically: an existing file is either replaced
/// whole or left as it was. Never fails visibly; the result tells whether the file was written.
bool WriteTextFile(const std::string& path, std::string_view content);

/// The whole content of the file at \p path, one character per byte; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

} // namespace quorvix

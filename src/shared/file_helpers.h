#pragma once

#include <string>
#include <string_view>

namespace quorvix {

/// The whole content of the file at \p path, one character per byte; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

} // namespace quorvix

#pragma once

#include <string>

namespace quorvix::platform {

/// The text of the program's command line after the program's own path, as the system gives it, in UTF-8. Where
/// the system passes an argument vector, the arguments joined with single spaces. Call after QApplication exists.
std::string CommandLineText();

} // namespace quorvix::platform

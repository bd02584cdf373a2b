#pragma once

#include <QString>

namespace quorvix::platform {

/// The text of the program's command line after the program's own path, as the system gives it. Where the
/// system passes an argument vector, the arguments joined with single spaces. Call after QApplication exists.
QString CommandLineText();

} // namespace quorvix::platform

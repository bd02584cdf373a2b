#pragma once

// Whether the window program has a display to show its windows on. Standard C++ interface; exactly one backend
// (posix/ or win/) is compiled.

#include <string>

namespace quorvix::platform {

/// Empty when the program's windows can be shown: a display server is named in the environment, or Qt is asked
/// (by `-platform NAME` among \p argv or by QT_QPA_PLATFORM) for a platform that needs none, such as offscreen,
/// minimal or vnc. Otherwise why there is no display, as a short phrase. Call before QApplication exists: Qt
/// ends the process when it cannot reach the display it looks for.
std::string WhyNoDisplay(int argc, const char* const* argv);

/// What to type on this system's command line instead of starting the window with \p argv: `quorvix-cli analyse`
/// (the quorvix-cli beside this program, or in the build's folder for it, by its full path when it is there) and the
/// path the window would have analysed (the arguments after the program's path joined with single
/// spaces, as the window joins them, without `-platform NAME`), made one word of the shell; `PATH` when none
/// was given.
std::string CommandLineInstead(int argc, const char* const* argv);

} // namespace quorvix::platform

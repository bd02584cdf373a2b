#pragma once

// What a command-line program needs of its console. Standard C++ interface; exactly one backend (posix/ or win/)
// is compiled.

#include <string>
#include <vector>

namespace quorvix::platform {

/// The program's arguments, \p argv[0] first, in the encoding the file layer takes paths in: on Windows UTF-8,
/// taken from the wide-character command line (main's own \p argv is in the ANSI code page and loses every
/// character outside it); elsewhere exactly as given. On Windows an argument that is not Unicode text (half of a
/// surrogate pair, which a file name may hold) throws std::runtime_error saying which, rather than reaching the file
/// layer as the name of another file.
std::vector<std::string> ProgramArguments(int argc, char** argv);

/// Makes std::cout and std::cerr, which the program writes UTF-8 to, show every character as written. On Windows a
/// stream that is a console gets its text as UTF-16 through WriteConsoleW, whatever the console's code page; a pipe
/// or a file gets the UTF-8 bytes unchanged. Elsewhere the bytes go out as they are. Called once, before the first
/// output; text that is not UTF-8 makes a console's stream fail.
void WriteTextToConsoles();

/// Whether standard error goes to a terminal (a console on Windows) rather than a file, a pipe or the null device.
bool StandardErrorIsTerminal() noexcept;

} // namespace quorvix::platform

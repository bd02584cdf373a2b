#pragma once

// What a command-line program needs of its console. Standard C++ interface; exactly one backend (posix/ or win/)
// is compiled.

#include <string>
#include <vector>

namespace quorvix::platform {

/// The program's arguments, \p argv[0] first, in the encoding the file layer takes paths in: on Windows UTF-8,
/// taken from the wide-character command line (main's own \p argv is in the ANSI code page and loses every
/// character outside it); elsewhere exactly as given.
std::vector<std::string> ProgramArguments(int argc, char** argv);

/// Whether standard error goes to a terminal (a console window on Windows) rather than a file or a pipe.
bool StandardErrorIsTerminal() noexcept;

} // namespace quorvix::platform

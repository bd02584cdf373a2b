/*
 * Copies argv into strings and tests standard error with isatty.
 */
#include "platform/console.h"

#include <unistd.h>

namespace quorvix::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // Stops before argv's closing null pointer.
    return {argv, argv + argc};
}

bool StandardErrorIsTerminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace quorvix::platform

#include "platform/console.h"

#include <unistd.h>

namespace quorvix::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // Stops before argv's closing null pointer.
    return {argv, argv + argc};
}

void WriteTextToConsoles() {
    // A terminal here reads the UTF-8 bytes themselves.
}

bool StandardErrorIsTerminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace quorvix::platform

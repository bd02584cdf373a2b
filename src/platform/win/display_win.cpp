#include "platform/display.h"

namespace quorvix::platform {

// Every Windows session that can start the program has a desktop to show it on.
std::string WhyNoDisplay(int /*argc*/, const char* const* /*argv*/) {
    return {};
}

// Never said on Windows, where there is always a display.
std::string CommandLineInstead(int /*argc*/, const char* const* /*argv*/) {
    return "quorvix-cli analyse PATH";
}

} // namespace quorvix::platform

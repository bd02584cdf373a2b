#include "platform/display.h"

#include "shared/text_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace quorvix::platform {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool IsPlatformOption(std::string_view argument) {
    return argument == "-platform" || argument == "--platform";
}

// The platforms Qt is asked for: the argument of -platform (Qt also takes --platform), else QT_QPA_PLATFORM,
// which may list several, separated by semicolons, to be tried in turn.
std::string_view RequestedPlatforms(int argc, const char* const* argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (IsPlatformOption(argv[i])) {
            return argv[i + 1];
        }
    }
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    return variable != nullptr ? std::string_view(variable) : std::string_view();
}

// Whether Qt's platform \p name (options may follow a colon) is a client of an X or Wayland server; none named
// means Qt's default, which is one.
bool NeedsDisplayServer(std::string_view name) {
    name = name.substr(0, name.find(':'));
    return name.empty() || name == "xcb" || name.starts_with("wayland");
}

// The quorvix-cli that goes with this program, as a word of the shell: beside it once installed, or in the build's
// folder for it when this program runs from the build; the bare name, for the PATH to find, when neither is there.
std::string CommandLineProgram() {
    namespace stdfs = std::filesystem;
    std::error_code error;
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe", error);
    if (error) {
        return "quorvix-cli";
    }
    const stdfs::path folder = self.parent_path();
    for (const stdfs::path& candidate : {folder / "quorvix-cli", folder.parent_path() / "cli" / "quorvix-cli"}) {
        if (stdfs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return ShellWord(candidate.string());
        }
    }
    return "quorvix-cli";
}

} // namespace

std::string WhyNoDisplay(int argc, const char* const* argv) {
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
        return {};
    }
    std::string_view platforms = RequestedPlatforms(argc, argv);
    for (;;) {
        const std::size_t end = platforms.find(';');
        if (!NeedsDisplayServer(platforms.substr(0, end))) {
            return {};
        }
        if (end == std::string_view::npos) {
            break;
        }
        platforms.remove_prefix(end + 1);
    }
    return "no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

std::string CommandLineInstead(int argc, const char* const* argv) {
    std::string path;
    bool first = true;
    for (int i = 1; i < argc; ++i) {
        // Qt takes its option and the platform's name out of the arguments before the window reads them.
        if (IsPlatformOption(argv[i]) && i + 1 < argc) {
            ++i;
            continue;
        }
        if (!first) {
            path += ' ';
        }
        path += argv[i];
        first = false;
    }
    return CommandLineProgram() + " analyse " + (path.empty() ? std::string("PATH") : ShellWord(path));
}

} // namespace quorvix::platform

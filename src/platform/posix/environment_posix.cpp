/*
 * Reads and writes environment variables as strings, with unset and empty treated alike, and looks
 * up the home folder on top of that.
 */
#include "platform/posix/environment_posix.h"

#include "platform/environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace quorvix::platform {

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool SetEnvironmentText(const char* name, const std::string& value) {
    // An empty value removes the variable; otherwise the 1 lets setenv replace an existing one.
    return (value.empty() ? ::unsetenv(name) : ::setenv(name, value.c_str(), 1)) == 0;
}

std::string HomeFolder() {
    std::string home = EnvironmentText("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            // Copied at once, since getpwuid's entry is static storage that a later call may
            // overwrite.
            home = entry->pw_dir;
        }
    }
    return home;
}

} // namespace quorvix::platform

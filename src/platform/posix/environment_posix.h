#pragma once

// What the POSIX backends know of the user beyond the environment.

#include <string>

namespace quorvix::platform {

/// The user's home folder: $HOME, else the user's entry in the password database; empty when neither says.
std::string HomeFolder();

} // namespace quorvix::platform

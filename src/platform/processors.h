#pragma once

// How many processors this process may run on. Standard C++ interface; exactly one backend (posix/ or win/) is
// compiled.

namespace quorvix::platform {

/// The processors the system lets this process run on (its affinity), at least 1; never throws.
unsigned UsableProcessors() noexcept;

} // namespace quorvix::platform

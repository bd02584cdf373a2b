#pragma once

// The system's default beep behind a small interface, so tests can count beeps. Exactly one backend (posix/ or
// win/) is compiled.

#include <memory>

namespace quorvix::platform {

class Beeper {
public:
    virtual ~Beeper() = default;
    /// Sounds the system's default beep; returns at once.
    virtual void beep() = 0;
};

/// The system's beep.
std::unique_ptr<Beeper> MakeBeeper();

} // namespace quorvix::platform

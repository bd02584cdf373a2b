#pragma once

// How the file layer's backends hand a failure's reason to a caller that asked for it.

#include "fs/file_system.h"

#include <string>

namespace quorvix::fs {

/// Gives \p reason to the caller through \p whyNot, when it asked for one; always false.
inline bool Failed(std::string* whyNot, const std::string& reason) noexcept {
    if (whyNot != nullptr) {
        try {
            *whyNot = reason;
        } catch (...) {
        }
    }
    return false;
}

/// Gives the system's text for the error number \p error (errno, or a Win32 error code) to the caller through
/// \p whyNot, when it asked for one; always false.
template <typename ErrorNumber> bool FailedWith(std::string* whyNot, ErrorNumber error) noexcept {
    if (whyNot != nullptr) {
        try {
            *whyNot = SystemErrorText(static_cast<int>(error));
        } catch (...) {
        }
    }
    return false;
}

} // namespace quorvix::fs

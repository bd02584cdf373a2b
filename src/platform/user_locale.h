#pragma once

// The user's default locale, asked one item at a time. Standard C++ interface; exactly one backend (posix/ or
// win/) is compiled.

#include <cstdint>
#include <string>

namespace quorvix::platform {

/// The text of locale information item \p item (numbered as Windows numbers its LCTYPE values) for the current
/// user's default locale, as the system gives it, in UTF-8. Empty for an item the backend does not know and on any
/// failure; never throws.
std::string UserLocaleInfo(std::uint32_t item) noexcept;

} // namespace quorvix::platform

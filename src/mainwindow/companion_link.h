#pragma once

// What the main window and the companion program agree on: the companion's link name and the message codes.

#include <QLatin1String>
#include <cstdint>

namespace quorvix::mainwindow::companion {

/// The name the companion program is registered under.
inline constexpr QLatin1String kLinkName("Velmor Sage 50 Vaultrix");
/// Carried with every message the window sends.
inline constexpr std::int32_t kSendOption = 1;

// To the companion.
inline constexpr std::int16_t kAnnounce = 1; ///< the window started (text: its backup path)
inline constexpr std::int16_t kLoad = 2;     ///< take this backup (text: its path)

// From the companion.
inline constexpr std::int32_t kReady = 10; ///< ready (text shown)
inline constexpr std::int32_t kGone = 19;  ///< going away (text shown)
inline constexpr std::int32_t kClose = 20; ///< close the window that shows this backup (text: a path)

} // namespace quorvix::mainwindow::companion

#pragma once

// Reading a program setting where a settings store that fails must not stop the caller (a window, an update).

#include <string>

namespace quorvix {

/// One of the settings reads: GetProgramSetting, GetUserProgramSetting and the like.
using SettingRead = std::string (*)(const std::string& key, const std::string& defaultValue);

/// \p read of \p key with \p defaultValue. When the store fails (unreadable, a value of the wrong type), the value
/// counts as absent: \p defaultValue is returned, and the cause goes to stderr with \p whenUnread, which says what
/// is used instead.
std::string ReadSettingOr(SettingRead read, const std::string& key, const std::string& defaultValue,
                          const char* whenUnread);

} // namespace quorvix

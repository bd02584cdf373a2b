#pragma once

// The program's settings store over the per-user and the machine-wide stores (settings/m_registry.h): its values
// in the section "GlobalSettings", shared with the maker's other programs, and in the program's own section, whose
// reads fall back to "GlobalSettings". The stores' RegistryError passes to the caller unchanged.

#include <string>

namespace quorvix {

/// The name both stores file this program's settings under.
std::string SettingsAppName();
/// The name of this program's own section.
std::string ProgramSection();

/// Whether \p key (any letter case) is one of the settings that follow the machine-wide value: the update's
/// trusted key and server ("UpdatePublicKey", "UpdateServerHost"). A user's own value of them still comes first,
/// but a value read from the machine-wide store or "GlobalSettings" is never copied into the user's settings, so
/// that a later change of the machine-wide value reaches every user who did not set their own.
bool FollowsMachineWideValue(const std::string& key);

/// Saves in "GlobalSettings" of both stores, the per-user store first.
void SaveGlobalSetting(const std::string& key, const std::string& value);
/// From "GlobalSettings": the per-user store, else the machine-wide one (copied into the per-user store unless the
/// key follows the machine-wide value), else \p defaultValue.
std::string GetGlobalSetting(const std::string& key, const std::string& defaultValue);
/// Saves in the program's section of both stores, the per-user store first.
void SaveProgramSetting(const std::string& key, const std::string& value);
/// From the program's section: the per-user store, else the machine-wide one (copied into the per-user store),
/// else GetGlobalSetting, whose text is copied into the program's section of both stores unless
/// \p defaultValue is the marker kSettingNotFound (settings/m_registry.h); else \p defaultValue. Nothing is
/// copied for a key that follows the machine-wide value.
std::string GetProgramSetting(const std::string& key, const std::string& defaultValue);
/// Saves in the program's section of the per-user store only.
void SaveUserProgramSetting(const std::string& key, const std::string& value);
/// From the program's section of the per-user store only, else \p defaultValue.
std::string GetUserProgramSetting(const std::string& key, const std::string& defaultValue);

} // namespace quorvix

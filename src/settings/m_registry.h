#pragma once

// The program's settings: text values addressed by application, section and key, kept in the registry.
//
// Two stores hold them. The per-user store (HKEY_CURRENT_USER\Software\{application}\{section}) is read first;
// the machine-wide store (HKEY_LOCAL_MACHINE\SOFTWARE\{application}\{section}) is the fall-back, and a value
// found only there is copied into the per-user store when it is read. Values live in the section
// "GlobalSettings" and in the program's own section, whose reads fall back to "GlobalSettings".
//
// Errors travel as RegistryError exceptions carrying a number (built on kRegistryErrorBase) and a message; the
// settings operations pass them on unchanged.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvix {

/// The base of the error numbers: hexadecimal 80040000 as a signed 32-bit number.
inline constexpr std::int32_t kRegistryErrorBase = -2147221504;
inline constexpr std::int32_t kErrorAppNameEmpty = kRegistryErrorBase + 1000;
inline constexpr std::int32_t kErrorSectionEmpty = kRegistryErrorBase + 1001;
inline constexpr std::int32_t kErrorKeyEmpty = kRegistryErrorBase + 1002;
/// Plus the system's error code ("Could not open registry section") or the value's type code ("Registry data
/// not a string").
inline constexpr std::int32_t kErrorRegistryBase = kRegistryErrorBase + 2000;

/// A registry failure a caller has to see: number and message.
class RegistryError : public std::runtime_error {
public:
    RegistryError(std::int32_t number, const std::string& message) : std::runtime_error(message), m_number(number) {}
    [[nodiscard]] std::int32_t number() const noexcept { return m_number; }
    [[nodiscard]] std::string message() const { return what(); }

private:
    std::int32_t m_number;
};

/// The marker passed as a store's default, to tell a missing value from any stored text.
inline constexpr std::string_view kSettingNotFound = "GETSETTINGNOTFOUND";
/// The section shared with the maker's other programs.
inline constexpr std::string_view kGlobalSection = "GlobalSettings";

// ---- The machine-wide store ----

/// Stores \p value under \p key in HKEY_LOCAL_MACHINE\SOFTWARE\{application}\{section} (application and
/// section trimmed of spaces, the key used as given). Never fails visibly: an empty argument, missing rights or
/// any registry error leave the value unwritten.
void WriteMachineSetting(const std::string& application, const std::string& section, const std::string& key,
                         const std::string& value);

/// The string stored under \p key in HKEY_LOCAL_MACHINE\SOFTWARE\{application}\{section}, or \p defaultValue when
/// the key or the value does not exist. A key argument of "(default)" (any case, spaces around) reads the key's
/// unnamed value. Throws RegistryError: kErrorAppNameEmpty, kErrorSectionEmpty, kErrorKeyEmpty for an empty or
/// all-space argument (checked in that order); kErrorRegistryBase + the system's code, "Could not open registry
/// section"; kErrorRegistryBase + the type code, "Registry data not a string".
std::string ReadMachineSetting(const std::string& application, const std::string& section, const std::string& key,
                               const std::string& defaultValue);

// ---- The per-user store ----

/// Stores \p value under \p key in HKEY_CURRENT_USER\Software\{application}\{section}, creating the keys as
/// needed. Throws RegistryError: the three argument errors; kErrorRegistryBase + the system's code, "Could not
/// open registry section" or "Could not write registry value".
void SaveSetting(const std::string& application, const std::string& section, const std::string& key,
                 const std::string& value);

/// The string stored under \p key in HKEY_CURRENT_USER\Software\{application}\{section}, or \p defaultValue when
/// there is none. Throws RegistryError as ReadMachineSetting does.
std::string GetSetting(const std::string& application, const std::string& section, const std::string& key,
                       const std::string& defaultValue);

// ---- The program's settings ----

/// The name both stores file this program's settings under.
std::string SettingsAppName();
/// The name of this program's own section.
std::string ProgramSection();

/// Saves in "GlobalSettings" of both stores, the per-user store first.
void SaveGlobalSetting(const std::string& key, const std::string& value);
/// From "GlobalSettings": the per-user store, else the machine-wide one (copied into the per-user store), else
/// \p defaultValue.
std::string GetGlobalSetting(const std::string& key, const std::string& defaultValue);
/// Saves in the program's section of both stores, the per-user store first.
void SaveProgramSetting(const std::string& key, const std::string& value);
/// From the program's section: the per-user store, else the machine-wide one (copied into the per-user store),
/// else GetGlobalSetting, whose text is copied into the program's section of both stores unless
/// \p defaultValue is the marker; else \p defaultValue.
std::string GetProgramSetting(const std::string& key, const std::string& defaultValue);
/// Saves in the program's section of the per-user store only.
void SaveUserProgramSetting(const std::string& key, const std::string& value);
/// From the program's section of the per-user store only, else \p defaultValue.
std::string GetUserProgramSetting(const std::string& key, const std::string& defaultValue);

} // namespace quorvix

#pragma once

// The program's settings: text values addressed by application, section and key, kept in the registry.
//
// Two stores hold them: the per-user store (HKEY_CURRENT_USER\Software\{application}\{section}) and the
// machine-wide store (HKEY_LOCAL_MACHINE\SOFTWARE\{application}\{section}). The program's own operations over
// both, which read the per-user store first and fall back to the machine-wide one, are the settings store's
// (settings/settings_store.h).
//
// Errors travel as RegistryError exceptions carrying a number (built on kRegistryErrorBase) and a message; the
// settings store's operations pass them on unchanged.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/// Why the call behind \p error failed, in a few words ("permission denied", "not a settings database"), for a
/// diagnostic beside the error's own message; empty when its message says all there is.
std::string RegistryFailureCause(const RegistryError& error);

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

// ---- Both stores at once ----

/// Stores every (key, value) of \p values in the per-user store's {application}\{section} and, with
/// \p machineWide, in the machine-wide store's too, all or nothing: when one write fails, none of them remains.
/// Returns false, with nothing written, when the machine-wide store refused. Throws RegistryError, with nothing
/// written: the three argument errors (for any key); kErrorRegistryBase + the system's code, "Could not open
/// registry section" or "Could not write registry value", when the per-user store refused.
bool SaveSettingsTogether(const std::string& application, const std::string& section,
                          const std::vector<std::pair<std::string, std::string>>& values, bool machineWide);

} // namespace quorvix

#pragma once

#include <cstdint>
#include <string>

namespace quorvix {

/// Locale information items the program asks for (the values of Windows' LOCALE_* constants).
inline constexpr std::uint32_t kLocaleEnglishCountryName = 0x1002; ///< LOCALE_SENGCOUNTRY, "United Kingdom"
inline constexpr std::uint32_t kLocaleCountryCode = 0x5;           ///< LOCALE_ICOUNTRY, dialling code "44"

/// One item of the current user's default locale as text, without surrounding spaces. Never fails: an unknown
/// item or any failure of the system gives the empty text.
std::string GetLocaleText(std::uint32_t item);

} // namespace quorvix

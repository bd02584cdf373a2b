#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvix {

/// The stored name whose record carries the data version.
inline constexpr std::string_view kVersionKeyName = "ACCDATA\\SETUP.DTA";

/// Whether byte \p x equals key byte \p k once a lower-case ASCII letter in x is made upper case.
constexpr bool ByteMatchesUpper(std::uint8_t x, std::uint8_t k) {
    if (x >= 0x61 && x <= 0x7A) {
        x = static_cast<std::uint8_t>(x - 0x20);
    }
    return x == k;
}

/// The version key of two version bytes: each in upper-case hexadecimal without leading zeros.
std::string VersionKey(std::uint8_t firstByte, std::uint8_t secondByte);

/// The Sage version text of a key, or "h" followed by the key when the table does not hold it.
std::string VersionForKey(std::string_view key);

/// Searches the backup (every part of a .001 set) for ACCDATA\SETUP.DTA and translates the two version
/// bytes after it. Empty when no version could be read.
std::string GetDataVersion(const std::string& path);

} // namespace quorvix

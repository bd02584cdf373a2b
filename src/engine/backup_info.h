#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvix {

/// Result of ValidateBackup: below 10 the chosen file is a readable accounts backup.
using StatusCode = std::int16_t;

namespace status {
inline constexpr StatusCode kSinglePart001 = 1;
inline constexpr StatusCode kSinglePartOther = 2;
inline constexpr StatusCode kMultiPart001 = 3;
inline constexpr StatusCode kPartOfSetOther = 4;
inline constexpr StatusCode kLaterPartNotFound = 5;
inline constexpr StatusCode kLaterPartNotAvailable = 6;
inline constexpr StatusCode kLaterPartTooShort = 7;
inline constexpr StatusCode kPartNumberMismatch = 8;
inline constexpr StatusCode kNotFound = 10;
inline constexpr StatusCode kNotAvailable = 11;
inline constexpr StatusCode kTooShort = 12;
inline constexpr StatusCode kPayrollBackup = 13;
inline constexpr StatusCode kNotSageBackup = 14;
inline constexpr StatusCode kBlankName = 15;
/// Codes below this one mean the chosen file is a readable accounts backup.
inline constexpr StatusCode kFirstFailure = 10;
} // namespace status

/// The record through which the engine reports: the caller's, kept as long as it wants the results (the window
/// keeps one for its whole life; each call replaces the fields it fills). Text fields hold the bytes as read from the
/// backup (single-byte Windows-1252 text) or, in status and error texts, the path as given.
struct BackupInfo {
    std::string CompanyName;
    std::string Description;
    std::string PartLabel;
    std::int16_t PartNumber = 0;
    std::string StatusText;
    /// Why the part named in StatusText is "not available" ("read-only", "locked by another process" ...);
    /// empty for every other status.
    std::string StatusDetail;
    /// Number of entries found by the last listing; may exceed 32 bits only on hostile input, so 64-bit.
    std::int64_t ContentsCount = 0;
    /// Element 0: summary line or error text; elements 1..ContentsCount: one line per entry.
    std::vector<std::string> ContentsLines;
    /// Why the part named in element 0 is "not available", when the listing stopped there; empty otherwise.
    std::string ContentsDetail;
};

} // namespace quorvix

#pragma once

// Text as the report pages write it: escaped for HTML, numbers with their digits grouped, dates, file names.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvix::cli {

/// \p text with the characters HTML gives a meaning to (& < > " ') written as references, and control characters
/// as U+FFFD. \p text is UTF-8.
std::string HtmlEscape(std::string_view text);

/// Bytes of unknown encoding (a path, a status text naming one) as HTML text.
std::string HtmlOfBytes(std::string_view bytes);

/// Text read from a backup (Windows-1252, every byte a character) as HTML text.
std::string HtmlOfBackupText(std::string_view cp1252);

/// \p value with a comma between each group of three digits: "1,234,567".
std::string Grouped(std::int64_t value);

/// "1 stored file", "1,200 stored files".
std::string Plural(std::int64_t count, std::string_view one, std::string_view many);

/// When a page was made, as it says: "2024-02-29 13:05:09 UTC".
std::string MadeAtText(std::chrono::system_clock::time_point made);
/// A file's date (nanoseconds since 1970-01-01 UTC) as the overview's table gives it: "2024-02-29 13:05" (UTC).
std::string FileDateText(std::int64_t modifiedNs);
/// The same in ISO 8601, for the table other programs read: "2024-02-29T13:05:09Z".
std::string IsoDateText(std::int64_t modifiedNs);

/// The last name of \p path, with its extension.
std::string FileNameOf(const std::string& path);

} // namespace quorvix::cli

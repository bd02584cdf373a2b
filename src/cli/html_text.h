#pragma once

// Text as the report pages write it: escaped for HTML, numbers with their digits grouped, file names.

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

/// The last name of \p path, with its extension.
std::string FileNameOf(const std::string& path);

} // namespace quorvix::cli

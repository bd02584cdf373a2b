#pragma once

// Between the engine's byte texts and the windows' QString. A path goes between the two through the file layer's
// own conversion (platform/file_names.h).

#include <QString>
#include <string>

namespace quorvix::ui {

/// Text read from a backup (company, description, stored names): single-byte Windows-1252.
QString FromCp1252(const std::string& bytes);

/// Lower-cased \p path where that still names the same file, else \p path: on a file system that tells letter
/// cases apart the path keeps its capitals, or the file would not be found.
QString LowerCaseIfSameFile(const QString& path);

/// \p text without leading and trailing spaces (the space character only): TrimSpaces' rule, as the engine
/// trims.
QString TrimmedSpaces(const QString& text);

} // namespace quorvix::ui

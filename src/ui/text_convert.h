#pragma once

// Between the engine's byte texts and the windows' QString.

#include <QString>
#include <string>

namespace quorvix::ui {

/// Text read from a backup (company, description, stored names): single-byte Windows-1252.
QString FromCp1252(const std::string& bytes);

/// A path, or a text that holds one, as the file system's bytes.
QString FromFileSystem(const std::string& bytes);

/// A path typed or chosen in the window, as the file system's bytes for the engine.
std::string ToFileSystem(const QString& path);

/// Lower-cased \p path where that still names the same file, else \p path: on a file system that tells letter
/// cases apart the path keeps its capitals, or the file would not be found.
QString LowerCaseIfSameFile(const QString& path);

/// \p text without leading and trailing spaces (the space character only): TrimSpaces' rule, as the engine
/// trims.
QString TrimmedSpaces(const QString& text);

} // namespace quorvix::ui

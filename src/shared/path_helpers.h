#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvix {

/// Which piece of a path PathPart returns.
enum class PathComponent : int { Folder = 1, BaseName = 2, Extension = 3 };

/// Index of the last folder separator of \p path, npos when it has none.
std::size_t LastSeparator(std::string_view path);

/// True exactly when a file (not a folder) exists at \p path, taken as given. Never fails.
bool FileExists(const std::string& path);

/// Folder without its trailing separator, file name without extension, or the extension without the dot
/// (the text after the last "." of the file name). Copes with any text; a bare file name has an empty folder.
std::string PathPart(std::string_view path, PathComponent component);
inline std::string PathPart(std::string_view path, int component) {
    return PathPart(path, static_cast<PathComponent>(component));
}

/// \p fileName placed in the folder of \p path: folder + separator + fileName, or fileName alone when
/// \p path names no folder (a bare name stays relative to the current folder).
std::string SiblingPath(std::string_view path, std::string_view fileName);

/// The decimal digits of \p value padded on the left with "0" to \p width characters.
std::string PadNumber(std::int32_t value, std::int16_t width);

/// \p path followed by the folder separator unless it already ends with one.
std::string AddTrailingBackslash(std::string_view path);

} // namespace quorvix

#pragma once

// A path between Qt's text and the file layer, which takes UTF-8 on every system (the Windows file layer turns it
// into UTF-16 at each call; on this side Qt's 8-bit form of a file name is UTF-8 too). One conversion each way, and
// never the ANSI code page, through which a Windows user called Zoë would lose her files.

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvix::platform {

/// \p path as the file layer takes it.
inline std::string ToFileLayer(const QString& path) {
    return path.toStdString();
}

/// A path of the file layer as Qt's text.
inline QString FromFileLayer(std::string_view path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

/// \p path as a path of the standard library, on either system.
inline std::filesystem::path ToStdPath(const QString& path) {
    return {path.toStdU16String()};
}

} // namespace quorvix::platform

#include "shared/path_helpers.h"

#include "fs/file_system.h"

namespace quorvix {

std::size_t LastSeparator(std::string_view path) {
    // Counts one above the index, since an unsigned index could not go below zero to end the loop.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (fs::IsSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

bool FileExists(const std::string& path) {
    const fs::EntryKind kind = fs::QueryEntry(path).kind;
    return kind == fs::EntryKind::Regular || kind == fs::EntryKind::Other;
}

std::string PathPart(std::string_view path, PathComponent component) {
    const std::size_t sep = LastSeparator(path);
    const std::string_view folder = sep == std::string_view::npos ? std::string_view{} : path.substr(0, sep);
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    // Searched in the name alone, so a dot in a folder is ignored: "v1.2/readme" has no extension,
    // and "a.tar.gz" splits into "a.tar" and "gz".
    const std::size_t dot = name.rfind('.');
    switch (component) {
    case PathComponent::Folder:
        return std::string(folder);
    case PathComponent::BaseName:
        return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
    case PathComponent::Extension:
        return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
    }
    return {};
}

std::string SiblingPath(std::string_view path, std::string_view fileName) {
    const std::size_t sep = LastSeparator(path);
    if (sep == std::string_view::npos) {
        return std::string(fileName);
    }
    std::string result(path.substr(0, sep));
    result += fs::PreferredSeparator();
    result += fileName;
    return result;
}

std::string PadNumber(std::int32_t value, std::int16_t width) {
    std::string digits = std::to_string(value);
    // Testing width first keeps a negative one from turning into a huge size. 7 at width 3 gives
    // "007", 1234 stays whole.
    if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

std::string AddTrailingBackslash(std::string_view path) {
    std::string result(path);
    // Calling back() on an empty string is undefined, hence the test before it.
    if (result.empty() || !fs::IsSeparator(result.back())) {
        result += fs::PreferredSeparator();
    }
    return result;
}

} // namespace quorvix

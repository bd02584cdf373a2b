#include "engine/data_version.h"

#include "engine/part_walk.h"
#include "engine/version_table.h"
#include "shared/text_helpers.h"

namespace quorvix {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHex(std::string& out, std::uint8_t b) {
    if (b >= 0x10) {
        out += kHexDigits[b >> 4];
    }
    out += kHexDigits[b & 0x0F];
}

// The version bytes lie 249 and 250 bytes after the last character of the name.
constexpr std::size_t kVersionByteDistance = 249;
constexpr int kFolderMatched = 8; // "ACCDATA\" just matched

} // namespace

std::string VersionKey(std::uint8_t b0, std::uint8_t b1) {
    std::string key;
    appendHex(key, b0);
    appendHex(key, b1);
    return key;
}

std::string VersionForKey(std::string_view key) {
    for (const VersionTableRow& row : kVersionTable) {
        if (row.key == key) {
            return std::string(row.version);
        }
    }
    return "h" + std::string(key);
}

std::string GetDataVersion(const std::string& path) {
    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        return {};
    }
    const auto* key = reinterpret_cast<const std::uint8_t*>(kVersionKeyName.data());
    const auto keyLength = static_cast<int>(kVersionKeyName.size());
    int matched = 0; // carried across blocks and parts
    bool found = false;
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;
    WalkParts(chosen, [&](const Block& block) {
        for (std::size_t i = 0; i < block.length; ++i) {
            const std::uint8_t x = block.data[i];
            if (matched > 0 && ByteMatchesUpper(x, key[matched])) {
                if (++matched == keyLength) {
                    b0 = block.data[i + kVersionByteDistance];
                    b1 = block.data[i + kVersionByteDistance + 1];
                    found = true;
                    return false;
                }
            } else if (ByteMatchesUpper(x, key[0])) {
                // After "ACCDATA\" an "A" does not restart the match: the count falls to 0.
                matched = matched == kFolderMatched ? 0 : 1;
            } else {
                matched = 0;
            }
        }
        return true;
    });
    if (!found) {
        return {};
    }
    return VersionForKey(VersionKey(b0, b1));
}

} // namespace quorvix

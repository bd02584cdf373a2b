#include "engine/contents_listing.h"

#include "engine/part_walk.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <cstdint>

namespace quorvix {
namespace {

constexpr std::uint8_t kBackslash = 0x5C;
// Runs longer than this many zero bytes mark damage.
constexpr std::int64_t kLongestHarmlessRun = 265;

// Length of the entry name anchored at \p r ("\" included), or 0 when the record is no entry.
std::size_t entryNameLength(const std::uint8_t* r) {
    if (r[264] == 0 || r[259] != 0 || r[260] != 0 || r[261] != 0 || r[262] != 0 || r[263] != 0) {
        return 0;
    }
    bool dot = false;
    std::size_t i = 1;
    for (; r[i] != 0; ++i) { // ends at r[259] at the latest
        if (r[i] < 0x20) {
            return 0;
        }
        if (r[i] == '.' && i >= 2) {
            dot = true;
        }
    }
    return i >= 6 && dot ? i : 0;
}

struct ListingScan {
    BackupInfo& info;
    std::int64_t zeroRun = 0;
    std::int64_t zeroRunStart = 0; // 1-based position in the part where the run began
    std::int64_t markedEntries = 0;
    std::size_t longestName = 0;
    bool currentMarked = false;

    void damageCheck() {
        if (zeroRun > kLongestHarmlessRun && info.ContentsCount > 0) {
            std::string& line = info.ContentsLines.back();
            line += currentMarked ? " " : " <== CORRUPT ";
            line += std::to_string(zeroRunStart);
            line += '/';
            line += std::to_string(zeroRun);
            if (!currentMarked) {
                ++markedEntries;
                currentMarked = true;
            }
        }
    }

    void entryCheck(const std::uint8_t* r) {
        const std::size_t length = entryNameLength(r);
        if (length == 0) {
            return;
        }
        longestName = std::max(longestName, length);
        info.ContentsLines.emplace_back(reinterpret_cast<const char*>(r), length);
        ++info.ContentsCount;
        currentMarked = false;
    }

    bool operator()(const Block& block) {
        for (std::size_t i = 0; i < block.length; ++i) {
            const std::uint8_t x = block.data[i];
            if (x == 0) {
                if (zeroRun == 0) {
                    zeroRunStart = block.offset + static_cast<std::int64_t>(i) + 1;
                }
                ++zeroRun;
                continue;
            }
            damageCheck();
            zeroRun = 0;
            if (x == kBackslash) {
                entryCheck(block.data + i);
            }
        }
        return true;
    }

    [[nodiscard]] std::string summary() const {
        std::string text =
            std::to_string(info.ContentsCount) + " file name" + (info.ContentsCount == 1 ? "" : "s") + " found";
        if (markedEntries > 0) {
            text +=
                " of which " + std::to_string(markedEntries) + (markedEntries == 1 ? " is CORRUPT" : " are CORRUPT");
        }
        text += " - Max name size is " + std::to_string(longestName);
        return text;
    }
};

} // namespace

bool ListBackupContents(const std::string& path, BackupInfo& info) {
    info.ContentsLines.assign(1, std::string());
    info.ContentsCount = 0;

    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        info.ContentsLines[0] = "File name is blank";
        return false;
    }
    ListingScan scan{info};
    const PartWalkEnd end = WalkParts(chosen, scan);
    if (end.problem != PartCheck::Ok) {
        info.ContentsLines[0] = PartCheckText(end.problem, end.path);
        return false;
    }
    info.ContentsLines[0] = scan.summary();
    return true;
}

bool ListBackupContents(const std::string& path) {
    return ListBackupContents(path, TheBackupInfo());
}

} // namespace quorvix

#include "engine/contents_listing.h"

#include "engine/file_availability.h"
#include "engine/listing_line.h"
#include "engine/part_walk.h"
#include "engine/scan_options.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace quorvix {
namespace {

// What follows a damaged entry's name in its line, before the first run's place and length.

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

bool listContents(const std::string& chosen, BackupInfo& info, ContentsMap* map, const ScanOptions& options,
                  void (*loop)(ListingState&, const Block&)) {
    ListingState state(info, map);
    const PartWalkEnd end = WalkParts(chosen,
                                      [&](const Block& block) {
                                          loop(state, block);
                                          return true;
                                      },
                                      options.blockSize, {options.bytesRead, options.partNumber, options.stop});
    if (map != nullptr) {
        const PartSet parts(chosen);
        for (std::size_t i = 0; i < map->parts.size(); ++i) {
            map->parts[i].path = parts.partPath(static_cast<int>(i) + 1);
        }
    }
    if (end.problem != PartCheck::Ok) {
        info.ContentsLines[0] = PartCheckText(end.problem, end.path);
        if (end.problem == PartCheck::NotAvailable) {
            // Empty when the part passed the tests and then could not be read.
            info.ContentsDetail = UnavailableReason(end.path);
            if (info.ContentsDetail.empty()) {
                info.ContentsDetail = "it could not be read";
            }
        }
        return false;
    }
    info.ContentsLines[0] = state.summary();
    return true;
}

} // namespace

void ListingState::startPart(const Block& first) {
    if (currentPart > 0) {
        // The run the part just read ended in began in it, unless it had begun in a part before it.
        if (zeroRunBegin >= partsBefore) {
            carriedRunPart = partIndex;
        }
        ++partIndex;
    }
    partsBefore += currentPart;
    currentPart = first.partSize;
    if (map != nullptr) {
        map->parts.push_back({{}, first.partSize, {}});
    }
}

void ListingState::damageCheck(std::int64_t start, std::int64_t length, bool inEarlierPart) {
    if (length > kLongestHarmlessRun && info.ContentsCount > 0) {
        if (map != nullptr) {
            map->runs.push_back({inEarlierPart ? carriedRunPart : partIndex, start, length, info.ContentsCount});
        }
        // A hostile part can hold millions of notes: each is put together here and appended in one piece.
        char note[kDamageMark.size() + 2 * std::size_t{20} + 1]; // two 64-bit numbers and the "/"
        // A further note after the first is set off by the mark's leading space alone.
        char* end = currentMarked ? note + 1 : note + kDamageMark.size();
        std::copy(kDamageMark.begin(), kDamageMark.begin() + (end - note), note);
        end = std::to_chars(end, note + sizeof note - 1, start).ptr; // room kept for the "/"
        *end++ = '/';
        end = std::to_chars(end, note + sizeof note, length).ptr;
        info.ContentsLines.back().append(note, static_cast<std::size_t>(end - note));
        if (!currentMarked) {
            ++markedEntries;
            currentMarked = true;
        }
    }
}

void ListingState::entryCheck(const std::uint8_t* record) {
    const std::size_t length = entryNameLength(record);
    if (length == 0) {
        return;
    }
    longestName = std::max(longestName, length);
    if (map != nullptr) {
        map->parts.back().entryOffsets.push_back(block->offset + (record - block->data));
    }
    info.ContentsLines.emplace_back(reinterpret_cast<const char*>(record), length);
    ++info.ContentsCount;
    currentMarked = false;
}

std::string ListingState::summary() const {
    std::string text =
        std::to_string(info.ContentsCount) + " file name" + (info.ContentsCount == 1 ? "" : "s") + " found";
    if (markedEntries > 0) {
        text += " of which " + std::to_string(markedEntries) + (markedEntries == 1 ? " is CORRUPT" : " are CORRUPT");
    }
    text += " - Max name size is " + std::to_string(longestName);
    return text;
}

bool ListBackupContents(const std::string& path, BackupInfo& info, const ScanOptions& options, ContentsMap* map) {
    info.ContentsLines.assign(1, std::string());
    info.ContentsCount = 0;
    info.ContentsDetail.clear();
    if (map != nullptr) {
        *map = ContentsMap{};
    }

    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        info.ContentsLines[0] = "File name is blank";
        return false;
    }
    return listContents(chosen, info, map, options, LoopsFor(options.kernel).listing);
}

bool MarksDamage(std::string_view line) {
    return !SplitListingLine(line).damage.empty();
}

bool ListBackupContents(const std::string& path, BackupInfo& info, ContentsMap* map) {
    return ListBackupContents(path, info, ScanOptions{}, map);
}

} // namespace quorvix

#include "engine/data_version.h"

#include "engine/part_walk.h"
#include "engine/scan_options.h"
#include "engine/version_table.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvix {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, std::uint8_t b) {
    if (b >= 0x10) {
        out += kHexDigits[b >> 4];
    }
    out += kHexDigits[b & 0x0F];
}

constexpr int kKeyLength = static_cast<int>(kVersionKeyName.size());
// The version bytes lie 249 and 250 bytes after the last character of the name.
constexpr std::int64_t kVersionByteDistance = 249;
constexpr int kFolderMatched = 8; // "ACCDATA\" just matched

constexpr std::uint8_t KeyByte(int i) {
    return static_cast<std::uint8_t>(kVersionKeyName[static_cast<std::size_t>(i)]);
}

// Bytes that can take part in a match. Any other byte leaves the match count at 0, so the search can be
// resumed exactly after such a byte without knowing anything that came before it.
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> table{};
    for (int x = 0; x < 256; ++x) {
        for (int i = 0; i < kKeyLength; ++i) {
            if (ByteMatchesUpper(static_cast<std::uint8_t>(x), KeyByte(i))) {
                table[static_cast<std::size_t>(x)] = true;
            }
        }
    }
    return table;
}();

// The search as a walk's scan, whose ranges are searched on their own, each as if no name had begun before it.
struct VersionScan {
    VersionState state;
    bool (*loop)(VersionState&, const Block&);
    std::size_t blockSize;

    bool operator()(const Block& block) { return loop(state, block); }

    struct Range {
        VersionState state;
        bool (*loop)(VersionState&, const Block&);
        std::int64_t begin;
        /// The range's first bytes, each with the bytes a name ending there reads: enough to follow a name that
        /// began before the range to where the range's own count agrees with it.
        std::vector<std::uint8_t> prefix;

        bool scan(const Block& block) {
            constexpr std::size_t kWanted = kPrefixBytes + PartReader::kLookAhead;
            const auto at = static_cast<std::size_t>(block.offset - begin);
            const std::size_t have = prefix.size();
            const std::size_t last = std::min(kWanted, at + block.length + PartReader::kLookAhead);
            if (have >= at && last > have) {
                prefix.insert(prefix.end(), block.data + (have - at), block.data + (last - at));
            }
            return loop(state, block);
        }
    };
    static constexpr std::size_t kPrefixBytes = 4096;

    [[nodiscard]] Range range(std::int64_t begin) const {
        Range r{{}, loop, begin, {}};
        r.state.run = begin;
        return r;
    }

    RangeJoin join(Range& range, const fs::InputFile& file, std::int64_t begin, std::int64_t end, bool failed) {
        // The count so far has seen the bytes before state.run, a few of them perhaps in the range already (a name
        // followed into the look-ahead). The range's own count, begun at its start as if no name had begun before
        // it, is brought to the same byte; from where the two agree on, the range's search is this one's.
        if (state.run != begin || state.matched != 0) {
            const VersionState before = state;
            const std::size_t usable =
                range.prefix.size() > PartReader::kLookAhead ? range.prefix.size() - PartReader::kLookAhead : 0;
            const std::int64_t prefixEnd = begin + static_cast<std::int64_t>(usable);
            Block prefix;
            prefix.data = range.prefix.data();
            prefix.length = usable;
            prefix.offset = begin;
            prefix.partSize = file.size();
            VersionState own;
            own.run = begin;
            // A name the range found before state.run is one this count passed over: they cannot agree.
            bool agree = state.run <= prefixEnd && !own.advance(prefix, begin, state.run - 1);
            agree = agree && own.matched == state.matched;
            for (std::int64_t at = state.run; !agree && at < prefixEnd; ++at) {
                if (state.advance(prefix, at, at)) {
                    return RangeJoin::Done;
                }
                if (own.advance(prefix, at, at)) {
                    break;
                }
                agree = own.matched == state.matched;
            }
            if (!agree) {
                // Rare: the range is searched again from its start with the count it began with.
                state = before;
                PartReader reader(blockSize);
                reader.openRange(file, begin, end);
                Block block;
                while (reader.next(block)) {
                    if (!loop(state, block)) {
                        return RangeJoin::Done;
                    }
                }
                return reader.failed() ? RangeJoin::Failed : RangeJoin::GoOn;
            }
        }
        state = range.state;
        if (state.found) {
            return RangeJoin::Done;
        }
        return failed ? RangeJoin::Failed : RangeJoin::GoOn;
    }
};

} // namespace

bool VersionState::startPart(const Block& block) {
    run = 0;
    return matched > 0 && advance(block, 0, std::min<std::int64_t>(kKeyLength - 2, block.partSize - 1));
}

// Every byte is counted at most once: the work stays linear even on hostile input.
bool VersionState::advance(const Block& block, std::int64_t resumeBefore, std::int64_t target) {
    if (target < run) {
        return false;
    }
    // The byte at part offset \p at; the block holds every offset from block.offset to target + 250.
    const auto byteAt = [&block](std::int64_t at) { return block.data[static_cast<std::size_t>(at - block.offset)]; };
    for (std::int64_t r = resumeBefore - 1; r >= run; --r) {
        if (!kNameBytes[byteAt(r)]) {
            matched = 0;
            run = r + 1;
            break;
        }
    }
    for (; run <= target; ++run) {
        const std::uint8_t x = byteAt(run);
        if (matched > 0 && ByteMatchesUpper(x, KeyByte(matched))) {
            if (++matched == kKeyLength) {
                firstVersionByte = byteAt(run + kVersionByteDistance);
                secondVersionByte = byteAt(run + kVersionByteDistance + 1);
                found = true;
                return true;
            }
        } else if (ByteMatchesUpper(x, KeyByte(0))) {
            // After "ACCDATA\" an "A" does not restart the match: the count falls to 0.
            matched = matched == kFolderMatched ? 0 : 1;
        } else {
            matched = 0;
        }
    }
    return false;
}

std::string VersionKey(std::uint8_t firstByte, std::uint8_t secondByte) {
    std::string key;
    AppendHex(key, firstByte);
    AppendHex(key, secondByte);
    return key;
}

std::string VersionForKey(std::string_view key) {
    for (const VersionTableRow& row : kVersionTable) {
        if (row.key == key) {
            return std::string(row.version);
        }
    }
    std::string unknown = "h";
    unknown += key;
    return unknown;
}

std::string GetDataVersion(const std::string& path, const ScanOptions& options) {
    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        return {};
    }
    const auto versionBlock = LoopsFor(options.kernel).version;
    VersionScan scan{{}, versionBlock, options.blockSize};
    WalkParts(chosen, scan, PlanFor(options), {options.bytesRead, options.partNumber, options.stop});
    const VersionState& state = scan.state;
    return state.found ? VersionForKey(VersionKey(state.firstVersionByte, state.secondVersionByte)) : std::string();
}

std::string GetDataVersion(const std::string& path) {
    return GetDataVersion(path, ScanOptions{});
}

} // namespace quorvix

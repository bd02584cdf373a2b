#include "engine/contents_listing.h"

#include "engine/file_availability.h"
#include "engine/listing_line.h"
#include "engine/part_walk.h"
#include "engine/scan_options.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quorvix {
namespace {

// What follows a damaged entry's name in its line, before the first run's place and length.

// Length of the entry name anchored at \p r ("\" included), or 0 when the record is no entry.
std::size_t EntryNameLength(const std::uint8_t* r) {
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

// The listing as a walk's scan, whose ranges are listed on their own and joined in order.
struct ListingScan {
    ListingState& state;
    void (*loop)(ListingState&, const Block&);
    std::size_t blockSize;

    bool operator()(const Block& block) {
        loop(state, block);
        return true;
    }

    struct RangeParts {
        explicit RangeParts(std::int64_t begin) : local(info) {
            record.rangeStart = begin;
            local.rangeRecord = &record;
            // As if the byte before the range were not zero: the join puts a run that goes on across its start
            // together.
            local.zeroRunBegin = begin;
            local.zeroRunStart = begin + 1;
        }
        RangeParts(const RangeParts&) = delete;
        RangeParts& operator=(const RangeParts&) = delete;
        RangeParts(RangeParts&&) = delete;
        RangeParts& operator=(RangeParts&&) = delete;
        ~RangeParts() = default;

        BackupInfo info; // unused: the record takes what the range holds
        ListingRecord record;
        ListingState local;
    };
    struct Range {
        std::unique_ptr<RangeParts> parts;
        void (*loop)(ListingState&, const Block&);

        [[nodiscard]] bool scan(const Block& block) const {
            ListingRecord& record = parts->record;
            if (record.leadingZeros < 0) {
                const std::uint8_t* const first =
                    std::find_if(block.data, block.data + block.length, [](std::uint8_t b) { return b != 0; });
                if (first != block.data + block.length) {
                    record.leadingZeros = block.offset + (first - block.data) - record.rangeStart;
                }
            }
            loop(parts->local, block);
            return true;
        }
    };

    [[nodiscard]] Range range(std::int64_t begin) const { return {std::make_unique<RangeParts>(begin), loop}; }

    RangeJoin join(Range& range, const fs::InputFile& file, std::int64_t begin, std::int64_t end, bool failed) {
        const ListingRecord& record = range.parts->record;
        if (record.overflow && state.info.ContentsCount > 0) {
            // The runs it no longer kept mark the entry before it: the range is listed again, here.
            PartReader reader(blockSize);
            reader.openRange(file, begin, end);
            Block block;
            while (reader.next(block)) {
                loop(state, block);
            }
            return reader.failed() ? RangeJoin::Failed : RangeJoin::GoOn;
        }
        const std::int64_t edge = state.partsBefore + begin;
        // The listing so far ended in a run of zeros: the run the range begins with is its end.
        const bool runGoesOn = state.zeroRunBegin < edge;
        if (runGoesOn && record.leadingZeros >= 0) {
            const std::int64_t runBegin = state.zeroRunBegin;
            const std::int64_t start =
                runBegin >= state.partsBefore ? runBegin - state.partsBefore + 1 : state.zeroRunStart;
            state.damageCheck(start, edge + record.leadingZeros - runBegin, runBegin < state.partsBefore);
        }
        std::size_t name = 0;
        for (const ListingRecord::Event& e : record.events) {
            if (e.entry) {
                const auto length = static_cast<std::size_t>(e.length);
                state.addEntry(e.at, record.names.data() + name, length);
                name += length;
            } else if (!runGoesOn || e.at != begin + 1) {
                state.damageCheck(e.at, e.length, false);
            }
        }
        // A range of zeros alone leaves the run where it was.
        if (record.leadingZeros >= 0) {
            state.zeroRunBegin = state.partsBefore + range.parts->local.zeroRunBegin;
            state.zeroRunStart = range.parts->local.zeroRunStart;
        }
        return failed ? RangeJoin::Failed : RangeJoin::GoOn;
    }
};

bool ListContents(const std::string& chosen, BackupInfo& info, ContentsMap* map, const ScanOptions& options,
                  void (*loop)(ListingState&, const Block&)) {
    ListingState state(info, map);
    const PartWalkEnd end = WalkParts(chosen, ListingScan{state, loop, options.blockSize}, PlanFor(options),
                                      {options.bytesRead, options.partNumber, options.stop});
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
    if (rangeRecord != nullptr) {
        // Every long run, and the one the range begins with, which may go on a run begun before the range.
        if (length <= kLongestHarmlessRun && start != rangeRecord->rangeStart + 1) {
            return;
        }
        if (!rangeRecord->entryMet) {
            // Before the range's first entry the events are runs alone: a hostile part can hold millions.
            if (rangeRecord->overflow) {
                return;
            }
            if (rangeRecord->events.size() == ListingRecord::kMostRunsBeforeEntry) {
                rangeRecord->overflow = true;
                std::vector<ListingRecord::Event>().swap(rangeRecord->events);
                return;
            }
        }
        rangeRecord->events.push_back({start, length, false});
        return;
    }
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
    const std::size_t length = EntryNameLength(record);
    if (length == 0) {
        return;
    }
    const std::int64_t offset = block->offset + (record - block->data);
    const auto* name = reinterpret_cast<const char*>(record);
    if (rangeRecord != nullptr) {
        rangeRecord->entryMet = true;
        rangeRecord->events.push_back({offset, static_cast<std::int64_t>(length), true});
        rangeRecord->names.append(name, length);
        return;
    }
    addEntry(offset, name, length);
}

void ListingState::addEntry(std::int64_t offset, const char* name, std::size_t length) {
    longestName = std::max(longestName, length);
    if (map != nullptr) {
        map->parts.back().entryOffsets.push_back(offset);
    }
    info.ContentsLines.emplace_back(name, length);
    ++info.ContentsCount;
    currentMarked = false;
}

std::string ListingState::summary() const {
    // Three entries, one marked, longest name 12 bytes: "3 file names found of which 1 is CORRUPT
    // - Max name size is 12".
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
    return ListContents(chosen, info, map, options, LoopsFor(options.kernel).listing);
}

bool MarksDamage(std::string_view line) {
    return !SplitListingLine(line).damage.empty();
}

bool ListBackupContents(const std::string& path, BackupInfo& info, ContentsMap* map) {
    return ListBackupContents(path, info, ScanOptions{}, map);
}

} // namespace quorvix

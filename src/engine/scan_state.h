#pragma once

// The state the two scans carry across blocks and parts. The per-block loops (scan_loops.inc) are built
// once per kernel, some in a translation unit compiled for AVX2; everything they call that is not a
// vector instruction lives in these classes, defined out of line in ordinary code.

#include "engine/backup_info.h"
#include "engine/contents_map.h"
#include "engine/part_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvix {

/// The search for ACCDATA\SETUP.DTA: its byte-by-byte match count, run only where a match can end.
struct VersionState {
    int matched = 0;      // the match count, carried across blocks and parts
    std::int64_t run = 0; // part offset of the next byte the count has not seen
    bool found = false;
    std::uint8_t firstVersionByte = 0; // the two bytes the version key is made of, once found
    std::uint8_t secondVersionByte = 0;

    /// At the first block of a part: a name begun in the previous part can only end in its first bytes.
    bool startPart(const Block& block);
    /// Brings the count up to part offset \p target (inclusive); the bytes in [run, resumeBefore) may be
    /// skipped up to the last one that resets the count. True when the name was completed.
    bool advance(const Block& block, std::int64_t resumeBefore, std::int64_t target);
};

/// What the listing found in one range of a part, scanned on its own as if the byte before the range were not
/// zero, for joining to the listing of what came before it.
struct ListingRecord {
    struct Event {
        std::int64_t at;     // an entry's part offset, or a run's 1-based position in the part
        std::int64_t length; // the entry name's, or the run's
        bool entry;
    };
    std::int64_t rangeStart = 0;
    std::vector<Event> events; // in the order the listing meets them
    std::string names;         // of the entries, one after the other
    /// The zero bytes the range starts with, once a byte that is not zero has been read; -1 before.
    std::int64_t leadingZeros = -1;
    /// The long runs before the range's first entry mark the entry before the range, if there is one. Past this
    /// many of them they are no longer kept (overflow): the join then lists the range again where they count.
    static constexpr std::size_t kMostRunsBeforeEntry = std::size_t{1} << 12;
    bool entryMet = false;
    bool overflow = false;
};

/// The contents listing: zero runs, entries and damage notes.
struct ListingState {
    explicit ListingState(BackupInfo& target, ContentsMap* where = nullptr) : info(target), map(where) {}

    BackupInfo& info;
    /// Filled only when a caller asked for it; written to only where a note or an entry is added.
    ContentsMap* map;
    const Block* block = nullptr;   // the block the loop is in, for the map's offsets
    std::size_t partIndex = 0;      // of the current part, counted from 0
    std::size_t carriedRunPart = 0; // where a run that began before the current part began
    // The run of zeros the last block ended in, kept between blocks by the block loops; it is empty when
    // the block ended in a non-zero byte.
    std::int64_t zeroRunBegin = 0; // the byte after the last non-zero one, counted across all parts
    std::int64_t zeroRunStart = 0; // the same byte's 1-based position in its part
    std::int64_t partsBefore = 0;  // bytes of the parts before the current one
    std::int64_t currentPart = 0;  // size of the current part
    std::int64_t markedEntries = 0;
    std::size_t longestName = 0;
    bool currentMarked = false;
    /// When set, the entries and the runs that may be long are noted there instead (the scan of one range).
    ListingRecord* rangeRecord = nullptr;

    void startPart(const Block& first);
    /// A run of \p length zeros that began at the 1-based position \p start (in its part, an earlier one
    /// when \p inEarlierPart) has ended: a damage note for the latest entry when the run is long.
    void damageCheck(std::int64_t start, std::int64_t length, bool inEarlierPart);
    /// The "\" at \p record (266 readable bytes) may begin an entry.
    void entryCheck(const std::uint8_t* record);
    /// The entry of \p length name bytes at \p name, found at part offset \p offset.
    void addEntry(std::int64_t offset, const char* name, std::size_t length);
    [[nodiscard]] std::string summary() const;
};

/// Runs longer than this many zero bytes mark damage.
inline constexpr std::int64_t kLongestHarmlessRun = 265;

/// The per-block loops of one kernel.
struct ScanLoops {
    /// False once the version name was completed: the walk stops there.
    bool (*version)(VersionState& state, const Block& block);
    void (*listing)(ListingState& state, const Block& block);
};

} // namespace quorvix

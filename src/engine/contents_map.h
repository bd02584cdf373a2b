#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvix {

/// One part file as the listing read it.
struct ContentsMapPart {
    std::string path;
    /// Length of the part when it was opened.
    std::int64_t size = 0;
    /// 0-based offsets, in this part, of the "\" of every entry recognised in it, in file order.
    std::vector<std::int64_t> entryOffsets;

    friend bool operator==(const ContentsMapPart&, const ContentsMapPart&) = default;
};

/// A run of zeros the listing reported as a damage note.
struct DamageRun {
    /// Index into ContentsMap::parts of the part where the run began; a run can go on into the parts after it.
    std::size_t part = 0;
    /// 1-based position of the run's first byte in that part, as the note gives it.
    std::int64_t start = 0;
    std::int64_t length = 0;
    /// The line (1 to ContentsCount) the note was appended to.
    std::int64_t line = 0;

    friend bool operator==(const DamageRun&, const DamageRun&) = default;
};

/// Where a listing found its entries and damage: what a picture of the backup needs. Parts that were not
/// read (missing, refused) are not in it.
struct ContentsMap {
    std::vector<ContentsMapPart> parts;
    /// In the order of the notes in the listing.
    std::vector<DamageRun> runs;

    friend bool operator==(const ContentsMap&, const ContentsMap&) = default;
};

} // namespace quorvix

#pragma once

// The entry lines of a listing (BackupInfo::ContentsLines after the summary): a stored name, and for a damaged
// entry the mark and the damage notes after it.

#include <string_view>

namespace quorvix {

/// What the listing puts after a damaged entry's stored name, before its notes.
inline constexpr std::string_view kDamageMark = " <== CORRUPT ";

/// A listing line split into the stored name and its damage notes ("544/300 1200/400": where each long run of
/// zeros after the entry starts in its part, and its length); the notes are empty when the entry is not marked.
struct ListingLine {
    std::string_view name;
    std::string_view damage;
};

/// \p line split after its stored name: the notes follow the last kDamageMark when what follows it is notes
/// ("start/length" pairs, one space between them), as no note holds the mark. A stored name that itself ends like
/// a marked entry reads as one: the listing line is the same.
ListingLine SplitListingLine(std::string_view line);

} // namespace quorvix

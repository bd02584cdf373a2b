/*
 * Splits a listing line at its last damage mark, provided the text after the mark parses to its
 * end as number pairs; otherwise the whole line becomes the name.
 */
#include "engine/listing_line.h"

#include <cstddef>

namespace quorvix {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether \p text is what the listing appends after its mark: "start/length" pairs, one space between them.
bool IsDamageNotes(std::string_view text) {
    std::size_t i = 0;
    const auto number = [&] {
        const std::size_t from = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        return i > from;
    };
    for (;;) {
        if (!number() || i == text.size() || text[i] != '/') {
            return false;
        }
        ++i;
        if (!number()) {
            return false;
        }
        if (i == text.size()) {
            return true;
        }
        if (text[i] != ' ') {
            return false;
        }
        // Another pair must follow the space, so "544/300 " with nothing after it is refused.
        ++i;
    }
}

} // namespace

ListingLine SplitListingLine(std::string_view line) {
    const std::size_t mark = line.rfind(kDamageMark);
    if (mark != std::string_view::npos && IsDamageNotes(line.substr(mark + kDamageMark.size()))) {
        // Both views point into the caller's text, which must outlive the result.
        return {line.substr(0, mark), line.substr(mark + kDamageMark.size())};
    }
    return {line, {}};
}

} // namespace quorvix

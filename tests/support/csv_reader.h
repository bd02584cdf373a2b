#pragma once

// A strict reader of RFC 4180 text, for tests of what quorvix-cli writes as CSV.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::test {

using CsvRows = std::vector<std::vector<std::string>>;

/// The rows of \p text, or nothing when it is not RFC 4180 as written strictly: every row ends in CR LF; a
/// field is either plain (no comma, quote, CR or LF) or quoted, with each quote inside doubled and nothing
/// between its closing quote and the next comma or row end.
std::optional<CsvRows> ReadCsv(std::string_view text);

} // namespace quorvix::test

#pragma once

// quorvix-cli's results as CSV (RFC 4180): a header row, then rows whose fields are quoted where they hold a
// comma, a quote, CR or LF, every row ending in CR LF, all of it UTF-8. The rows of many backups follow one
// header and form one table.

#include "cli/cli_core.h"
#include "engine/listing_line.h"

#include <string>
#include <string_view>

namespace quorvix::cli {

/// Appends \p field to \p out as one CSV field: as it is, or in quotes with each quote doubled.
void AppendCsvField(std::string& out, std::string_view field);

/// Appends the text value \p text as one CSV field; a value that a spreadsheet would take for a formula (one
/// that starts with "=", "+", "-", "@", a tab or CR) gets an apostrophe in front, which spreadsheets hide.
void AppendCsvText(std::string& out, std::string_view text);

/// analyse: one row per backup, with the keys of its JSON object as the columns, path first.
std::string AnalyseCsvHeader();
/// The row of \p result: its JSON values, text with its control characters shown as ShownText shows them, numbers
/// in figures, null as an empty field.
std::string ToCsvRow(const AnalyseResult& result);

/// contents: one row per stored entry: the backup's path, the entry's name, "yes" or "no" for damaged, and the
/// damage notes ("544/300 1200/400": where each long run of zeros after the entry starts in its part, and its
/// length).
std::string ContentsCsvHeader();
/// The rows of \p result's entries, paths and names shown as ShownText shows them; a listing that found no entry
/// has none.
void WriteCsvRows(const ContentsResult& result, const TextSink& out);

/// The engine's split of a listing line, as the rows use it.
using ListedEntry = ListingLine;
using quorvix::SplitListingLine;

} // namespace quorvix::cli

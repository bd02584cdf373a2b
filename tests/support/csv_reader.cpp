/*
 * Reads the text in a single pass with one index that moves over fields and row ends, and gives up
 * on the whole text at the first breach of the format.
 */
#include "csv_reader.h"

namespace quorvix::test {

std::optional<CsvRows> ReadCsv(std::string_view text) {
    CsvRows rows;
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> row;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                // Inside quotes, commas and line breaks are plain content. For "a""b" the doubled
                // quote adds one quote and is stepped over, which gives a"b.
                for (++i;; ++i) {
                    if (i == text.size()) {
                        return std::nullopt; // a quote never closed
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i];
                }
            } else {
                for (; i < text.size() && text[i] != ',' && text[i] != '\r'; ++i) {
                    if (text[i] == '"' || text[i] == '\n') {
                        return std::nullopt;
                    }
                    field += text[i];
                }
            }
            row.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // At the end of the text substr gives an empty view rather than throwing, so a missing
            // row end is refused here too.
            if (text.substr(i, 2) != "\r\n") {
                return std::nullopt; // text after a closing quote, a bare CR, or no row end at the end
            }
            i += 2;
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace quorvix::test

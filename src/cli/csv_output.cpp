#include "cli/csv_output.h"

#include "shared/text_helpers.h"

#include <array>

namespace quorvix::cli {
namespace {

// analyse's columns: the keys of its JSON object, in the order a reader of the row wants them.
constexpr std::array<const char*, 9> kAnalyseColumns = {"path",       "status_code",  "status_text",
                                                        "detail",     "company_name", "description",
                                                        "part_label", "part_number",  "data_version"};

constexpr std::string_view kRowEnd = "\r\n";

std::string HeaderRow(const char* const* columns, std::size_t count) {
    std::string row;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            row += ',';
        }
        AppendCsvField(row, columns[i]);
    }
    row += kRowEnd;
    return row;
}

} // namespace

void AppendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void AppendCsvText(std::string& out, std::string_view text) {
    // A spreadsheet takes a field that starts with one of these for a formula, and a company name or a file name
    // comes from whoever made the backup.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        AppendCsvField(out, std::string("'").append(text));
        return;
    }
    AppendCsvField(out, text);
}

std::string AnalyseCsvHeader() {
    return HeaderRow(kAnalyseColumns.data(), kAnalyseColumns.size());
}

std::string ToCsvRow(const AnalyseResult& result) {
    // Through the JSON object, so that the row holds the same values, decoded the same way.
    const nlohmann::json j = ToJson(result);
    std::string row;
    for (std::size_t i = 0; i < kAnalyseColumns.size(); ++i) {
        if (i > 0) {
            row += ',';
        }
        const nlohmann::json& value = j.at(kAnalyseColumns[i]);
        if (value.is_string()) {
            AppendCsvText(row, ShownText(value.get_ref<const std::string&>()));
        } else if (!value.is_null()) {
            AppendCsvField(row, value.dump());
        }
    }
    row += kRowEnd;
    return row;
}

std::string ContentsCsvHeader() {
    static constexpr const char* kColumns[] = {"path", "name", "damaged", "damage_notes"};
    return HeaderRow(kColumns, std::size(kColumns));
}

void WriteCsvRows(const ContentsResult& result, const TextSink& out) {
    constexpr std::size_t kPiece = std::size_t{64} * 1024;
    std::string path;
    AppendCsvText(path, ShownBytes(result.path));
    std::string piece;
    std::string utf8;
    std::string name;
    // Element 0 is the summary line; the entries follow.
    for (std::size_t i = 1; i < result.info.ContentsLines.size(); ++i) {
        const ListedEntry entry = SplitListingLine(result.info.ContentsLines[i]);
        utf8.clear();
        AppendCp1252AsUtf8(utf8, entry.name);
        name.clear();
        AppendShownText(name, utf8);
        piece += path;
        piece += ',';
        AppendCsvText(piece, name);
        piece += entry.damage.empty() ? ",no," : ",yes,";
        // Digits, slashes and spaces only: never quoted, and handed on as they are, since a hostile backup can
        // give one entry megabytes of them.
        if (entry.damage.size() > kPiece) {
            out(piece);
            piece.clear();
            out(entry.damage);
        } else {
            piece += entry.damage;
        }
        piece += kRowEnd;
        if (piece.size() >= kPiece) {
            out(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) {
        out(piece);
    }
}

} // namespace quorvix::cli

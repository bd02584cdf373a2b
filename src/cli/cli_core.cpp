#include "cli/cli_core.h"

#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/list_file.h"
#include "engine/scan_options.h"
#include "engine/validate_backup.h"
#include "shared/text_helpers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace quorvix::cli {
namespace {

// Why no list file is written beside a file that was not read as an accounts backup, in the JSON and on
// standard error alike.
constexpr std::string_view kNotABackupWhoseHeaderWasRead =
    "the file is not an accounts backup whose header could be read";
// Why no list file is written beside a file that is not there; standard error says so in the status alone.
constexpr std::string_view kNotThere = "the file was not found";

nlohmann::json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(BytesToUtf8(text));
}

// A status as a diagnostic line shows it.
std::string StatusWithDetail(const std::string& status, const std::string& detail) {
    return ShownBytes(status) + (detail.empty() ? std::string() : " (" + ShownBytes(detail) + ")");
}

// The characters of \p utf8 (valid UTF-8) as they stand inside a JSON string, appended to \p out.
void AppendJsonCharacters(std::string& out, std::string_view utf8) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kTopBits = 0x8080808080808080;
    // Whether a byte of \p w is below 0x20 or is " or \ (each test is exact for bytes below 0x80, and
    // bytes from 0x80 on have their top bit set in w, which masks them out).
    const auto needsEscape = [](std::uint64_t w) {
        const std::uint64_t quote = w ^ ('"' * kOnes);
        const std::uint64_t backslash = w ^ ('\\' * kOnes);
        return (((w - 0x20 * kOnes) | (quote - kOnes) | (backslash - kOnes)) & ~w & kTopBits) != 0;
    };
    std::size_t plain = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Eight bytes at a time where none needs escaping, which is nearly everywhere.
        std::uint64_t word = 0;
        while (i + sizeof word <= utf8.size()) {
            std::memcpy(&word, utf8.data() + i, sizeof word);
            if (needsEscape(word)) {
                break;
            }
            i += sizeof word;
        }
        if (i == utf8.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(utf8.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            AppendHexByte(out, c);
        }
    }
    out.append(utf8.substr(plain));
}

} // namespace

void AppendShownText(std::string& out, std::string_view utf8) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0;
        if (c < 0x20 || c == 0x7F) {
            code = c;
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, which a terminal may take as C1 controls (U+009B starts a sequence as ESC [ does).
            code = static_cast<unsigned char>(utf8[i + 1]);
        } else {
            continue;
        }
        out.append(utf8.substr(plain, i - plain));
        out += "\\x";
        AppendHexByte(out, static_cast<unsigned char>(code));
        i += code >= 0x80 ? 1 : 0;
        plain = i + 1;
    }
    out.append(utf8.substr(plain));
}

std::string ShownText(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    AppendShownText(text, utf8);
    return text;
}

std::string ShownBytes(std::string_view bytes) {
    return ShownText(BytesToUtf8(bytes));
}

AnalyseResult Analyse(const std::string& path, std::atomic<std::int64_t>* bytesRead) {
    AnalyseResult result;
    result.path = path;
    result.code = ValidateBackup(path, result.info);
    if (result.code < status::kFirstFailure) {
        // A search that found nothing (no version record, or the set ends before it) says so as "no version".
        if (std::string version = GetDataVersion(path, ScanOptions{.bytesRead = bytesRead}); !version.empty()) {
            result.dataVersion = std::move(version);
        }
    }
    return result;
}

ContentsResult Contents(const std::string& path, bool writeListFile, std::atomic<std::int64_t>* bytesRead,
                        ListFileReplace replace) {
    ContentsResult result;
    result.path = path;
    result.listFileWanted = writeListFile;
    result.listFileReplace = replace;
    result.code = ValidateBackup(path, result.info);
    result.summaryWritten = ListBackupContents(path, result.info, ScanOptions{.bytesRead = bytesRead});
    return result;
}

void WriteListFile(ContentsResult& result) {
    if (!result.listFileWanted) {
        return;
    }
    if (!result.headerRead()) {
        result.listFileError = result.code == status::kNotFound ? kNotThere : kNotABackupWhoseHeaderWasRead;
        return;
    }
    std::string whyNot;
    if (WriteListFile(result.path, result.info, result.listFileReplace, whyNot)) {
        result.listFile = ListFilePath(result.path);
    } else {
        result.listFileError = whyNot == kNotAListFile ? whyNot + " (--force replaces it)" : whyNot;
    }
}

nlohmann::json ToJson(const AnalyseResult& r) {
    nlohmann::json j;
    j["path"] = BytesToUtf8(r.path);
    j["status_code"] = r.code;
    j["status_text"] = BytesToUtf8(r.info.StatusText);
    j["detail"] = TextOrNull(r.info.StatusDetail);
    j["company_name"] = Cp1252ToUtf8(r.info.CompanyName);
    j["description"] = Cp1252ToUtf8(r.info.Description);
    j["part_label"] = r.info.PartLabel;
    j["part_number"] = r.info.PartNumber;
    j["data_version"] = r.dataVersion ? nlohmann::json(*r.dataVersion) : nlohmann::json(nullptr);
    return j;
}

namespace {

// Every value of a contents result but its lines, which can run to megabytes.
nlohmann::json FieldsBesideLines(const ContentsResult& r) {
    nlohmann::json j;
    j["path"] = BytesToUtf8(r.path);
    j["count"] = r.info.ContentsCount;
    j["detail"] = TextOrNull(r.info.ContentsDetail);
    j["status_code"] = r.code;
    j["status_text"] = BytesToUtf8(r.info.StatusText);
    j["status_detail"] = TextOrNull(r.info.StatusDetail);
    j["list_file"] = r.listFile ? nlohmann::json(BytesToUtf8(*r.listFile)) : nlohmann::json(nullptr);
    j["list_file_error"] = TextOrNull(r.listFileError);
    return j;
}

} // namespace

nlohmann::json ToJson(const ContentsResult& r) {
    nlohmann::json lines = nlohmann::json::array();
    for (std::size_t i = 0; i < r.info.ContentsLines.size(); ++i) {
        // Element 0 is ours (a summary, or an error naming the path); the rest are names from the backup.
        lines.push_back(i == 0 ? BytesToUtf8(r.info.ContentsLines[i]) : Cp1252ToUtf8(r.info.ContentsLines[i]));
    }
    nlohmann::json j = FieldsBesideLines(r);
    j["lines"] = std::move(lines);
    return j;
}

std::string ToJsonText(const AnalyseResult& r) {
    return ToJson(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Hands text to a sink in pieces of about kPiece bytes.
class PieceWriter {
public:
    explicit PieceWriter(const TextSink& sink) : m_sink(sink) { m_piece.reserve(kPiece + 64); }
    ~PieceWriter() { flush(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    std::string& piece() { return m_piece; }
    void maybeFlush() {
        if (m_piece.size() >= kPiece) {
            flush();
        }
    }
    void add(std::string_view text) {
        m_piece.append(text);
        maybeFlush();
    }
    // A line read from a backup, as UTF-8, escaped for JSON or with its control characters shown, in slices so
    // no copy of it is ever whole (a slice ends between two bytes, each of them a character of its own).
    void addBackupText(std::string_view bytes, bool json) {
        for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
            m_utf8.clear();
            AppendCp1252AsUtf8(m_utf8, bytes.substr(at, kSlice));
            if (json) {
                AppendJsonCharacters(m_piece, m_utf8);
            } else {
                AppendShownText(m_piece, m_utf8);
            }
            maybeFlush();
        }
    }
    void flush() {
        if (!m_piece.empty()) {
            m_sink(m_piece);
            m_piece.clear();
        }
    }

private:
    static constexpr std::size_t kPiece = std::size_t{64} * 1024;
    static constexpr std::size_t kSlice = std::size_t{16} * 1024;
    const TextSink& m_sink;
    std::string m_piece;
    std::string m_utf8;
};

} // namespace

void WriteJsonText(const ContentsResult& r, const TextSink& out) {
    // Every other value is small: they go through the JSON library, the lines are written here.
    nlohmann::json rest = FieldsBesideLines(r);
    const auto value = [&rest](const char* key) {
        return rest[key].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    PieceWriter w(out);
    w.add("{\n  \"count\": " + value("count") + ",\n  \"detail\": " + value("detail") + ",\n  \"lines\": [");
    for (std::size_t i = 0; i < r.info.ContentsLines.size(); ++i) {
        w.add(i == 0 ? "\n    \"" : ",\n    \"");
        if (i == 0) {
            AppendJsonCharacters(w.piece(), BytesToUtf8(r.info.ContentsLines[i]));
        } else {
            w.addBackupText(r.info.ContentsLines[i], true);
        }
        w.add("\"");
    }
    w.add(r.info.ContentsLines.empty() ? "]" : "\n  ]");
    for (const char* key : {"list_file", "list_file_error", "path", "status_code", "status_detail", "status_text"}) {
        w.add(std::string(",\n  \"") + key + "\": " + value(key));
    }
    w.add("\n}");
}

std::string ToJsonText(const ContentsResult& r) {
    std::string text;
    WriteJsonText(r, [&text](std::string_view piece) { text.append(piece); });
    return text;
}

void WriteText(const ContentsResult& r, const TextSink& out, bool named) {
    PieceWriter w(out);
    if (named) {
        w.add(ShownBytes(r.path) + "\n");
    }
    for (std::size_t i = 0; i < r.info.ContentsLines.size(); ++i) {
        if (i == 0) {
            w.add(ShownBytes(r.info.ContentsLines[i]));
        } else {
            w.addBackupText(r.info.ContentsLines[i], false);
        }
        w.add("\n");
    }
    if (r.listFile) {
        w.add("This list has been written to " + ShownBytes(*r.listFile) + "\n");
    }
}

std::string ToText(const AnalyseResult& r) {
    std::string text = ShownBytes(r.path) + "\n";
    // With its detail, as the diagnostic gives it: "is not available (empty)".
    text += "  Status:          " + StatusWithDetail(r.info.StatusText, r.info.StatusDetail) + "\n";
    text += "  Part:            " + ShownBytes(r.info.PartLabel) + "\n";
    text += "  Company:         " + ShownText(Cp1252ToUtf8(r.info.CompanyName)) + "\n";
    text += "  Description:     " + ShownText(Cp1252ToUtf8(r.info.Description)) + "\n";
    text += "  Sage 50 Version: " + (r.dataVersion ? ShownBytes(*r.dataVersion) : std::string("?")) + "\n";
    return text;
}

std::string ToText(const ContentsResult& r, bool named) {
    std::string text;
    WriteText(
        r, [&text](std::string_view piece) { text.append(piece); }, named);
    return text;
}

std::string Diagnostics(const AnalyseResult& r) {
    if (r.ok()) {
        return {};
    }
    return "quorvix-cli: " + ShownBytes(r.path) + ": " + StatusWithDetail(r.info.StatusText, r.info.StatusDetail) +
           "\n";
}

std::string Diagnostics(const ContentsResult& r) {
    const std::string prefix = "quorvix-cli: " + ShownBytes(r.path) + ": ";
    std::string text;
    const std::string validation = StatusWithDetail(r.info.StatusText, r.info.StatusDetail);
    if (!r.summaryWritten && !r.info.ContentsDetail.empty()) {
        const std::string listing = StatusWithDetail(r.info.ContentsLines.front(), r.info.ContentsDetail);
        // The validation usually stops at the same part for the same reason: say it once.
        if (r.setComplete() || listing != validation) {
            text += prefix + listing + "\n";
        }
    }
    if (!r.setComplete()) {
        // Names the missing or refused part, or says why the chosen file is no backup.
        text += prefix + validation + "\n";
    }
    if (r.listFileWanted && !r.listFile) {
        if (!r.headerRead()) {
            // For a file that is not there the status has said all: there is nothing to write a list beside.
            if (r.code != status::kNotFound) {
                text += prefix + "no list file written: " + std::string(kNotABackupWhoseHeaderWasRead) + "\n";
            }
        } else {
            text += "quorvix-cli: This list could not be written to " + ShownBytes(ListFilePath(r.path)) + ": " +
                    ShownBytes(r.listFileError) + "\n";
        }
    }
    return text;
}

} // namespace quorvix::cli

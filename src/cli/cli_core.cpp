#include "cli_core.h"

#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/list_file.h"
#include "engine/validate_backup.h"
#include "shared/file_helpers.h"
#include "shared/text_helpers.h"

namespace quorvix::cli {
namespace {

nlohmann::json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(BytesToUtf8(text));
}

std::string statusWithDetail(const std::string& status, const std::string& detail) {
    return BytesToUtf8(status) + (detail.empty() ? std::string() : " (" + detail + ")");
}

} // namespace

AnalyseResult Analyse(const std::string& path) {
    AnalyseResult result;
    result.path = path;
    result.code = ValidateBackup(path, result.info);
    if (result.code < status::kFirstFailure) {
        result.dataVersion = GetDataVersion(path);
    }
    return result;
}

ContentsResult Contents(const std::string& path, bool writeListFile) {
    ContentsResult result;
    result.path = path;
    result.listFileWanted = writeListFile;
    result.code = ValidateBackup(path, result.info);
    result.summaryWritten = ListBackupContents(path, result.info);
    return result;
}

void WriteListFile(ContentsResult& result) {
    if (!result.listFileWanted) {
        return;
    }
    if (!result.headerRead()) {
        result.listFileError = BytesToUtf8(result.info.StatusText);
        return;
    }
    const std::string listPath = ListFilePath(result.path);
    if (const std::string refusal = ListFileRefusal(result.path); !refusal.empty()) {
        result.listFileError = refusal;
        return;
    }
    std::string whyNot;
    if (WriteTextFile(listPath, ListFileText(result.info), &whyNot)) {
        result.listFile = listPath;
    } else {
        result.listFileError = whyNot;
    }
}

nlohmann::json ToJson(const AnalyseResult& r) {
    nlohmann::json j;
    j["path"] = BytesToUtf8(r.path);
    j["status_code"] = r.code;
    j["status_text"] = BytesToUtf8(r.info.StatusText);
    j["detail"] = textOrNull(r.info.StatusDetail);
    j["company_name"] = Cp1252ToUtf8(r.info.CompanyName);
    j["description"] = Cp1252ToUtf8(r.info.Description);
    j["part_label"] = r.info.PartLabel;
    j["part_number"] = r.info.PartNumber;
    j["data_version"] = r.dataVersion ? nlohmann::json(*r.dataVersion) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json ToJson(const ContentsResult& r) {
    nlohmann::json lines = nlohmann::json::array();
    for (std::size_t i = 0; i < r.info.ContentsLines.size(); ++i) {
        // Element 0 is ours (a summary, or an error naming the path); the rest are names from the backup.
        lines.push_back(i == 0 ? BytesToUtf8(r.info.ContentsLines[i]) : Cp1252ToUtf8(r.info.ContentsLines[i]));
    }
    nlohmann::json j;
    j["path"] = BytesToUtf8(r.path);
    j["count"] = r.info.ContentsCount;
    j["lines"] = std::move(lines);
    j["detail"] = textOrNull(r.info.ContentsDetail);
    j["status_code"] = r.code;
    j["status_text"] = BytesToUtf8(r.info.StatusText);
    j["status_detail"] = textOrNull(r.info.StatusDetail);
    j["list_file"] = r.listFile ? nlohmann::json(BytesToUtf8(*r.listFile)) : nlohmann::json(nullptr);
    j["list_file_error"] = textOrNull(r.listFileError);
    return j;
}

std::string ToText(const AnalyseResult& r) {
    std::string text = BytesToUtf8(r.path) + "\n";
    text += "  Status:          " + BytesToUtf8(r.info.StatusText) + "\n";
    text += "  Part:            " + r.info.PartLabel + "\n";
    text += "  Company:         " + Cp1252ToUtf8(r.info.CompanyName) + "\n";
    text += "  Description:     " + Cp1252ToUtf8(r.info.Description) + "\n";
    text += "  Sage 50 Version: " + (r.dataVersion ? *r.dataVersion : std::string("?")) + "\n";
    return text;
}

std::string ToText(const ContentsResult& r) {
    std::string text;
    std::size_t size = 0;
    for (const std::string& line : r.info.ContentsLines) {
        size += line.size() + 1;
    }
    text.reserve(size + size / 8);
    for (std::size_t i = 0; i < r.info.ContentsLines.size(); ++i) {
        if (i == 0) {
            text += BytesToUtf8(r.info.ContentsLines[i]);
        } else {
            AppendCp1252AsUtf8(text, r.info.ContentsLines[i]);
        }
        text += '\n';
    }
    if (r.listFile) {
        text += "This list has been written to " + BytesToUtf8(*r.listFile) + "\n";
    }
    return text;
}

std::string Diagnostics(const AnalyseResult& r) {
    if (r.ok()) {
        return {};
    }
    return "quorvix-cli: " + BytesToUtf8(r.path) + ": " + statusWithDetail(r.info.StatusText, r.info.StatusDetail) +
           "\n";
}

std::string Diagnostics(const ContentsResult& r) {
    const std::string prefix = "quorvix-cli: " + BytesToUtf8(r.path) + ": ";
    std::string text;
    if (!r.summaryWritten && !r.info.ContentsDetail.empty()) {
        text += prefix + statusWithDetail(r.info.ContentsLines.front(), r.info.ContentsDetail) + "\n";
    }
    if (!r.setComplete()) {
        // Names the missing or refused part, or says why the chosen file is no backup.
        text += prefix + statusWithDetail(r.info.StatusText, r.info.StatusDetail) + "\n";
    }
    if (r.listFileWanted && !r.listFile) {
        if (!r.headerRead()) {
            text += prefix + "no list file written: the file is not a backup whose header could be read\n";
        } else {
            text += "quorvix-cli: This list could not be written to " + BytesToUtf8(ListFilePath(r.path)) + ": " +
                    r.listFileError + "\n";
        }
    }
    return text;
}

} // namespace quorvix::cli

#pragma once

// What quorvix-cli does for one backup, apart from parsing its arguments: run the engine, render the
// result as text or JSON.

#include "engine/backup_info.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quorvix::cli {

struct AnalyseResult {
    std::string path; ///< as given
    StatusCode code = 0;
    BackupInfo info;
    /// Set only when the version search ran (the code was below 10).
    std::optional<std::string> dataVersion;
    /// A readable accounts backup.
    [[nodiscard]] bool ok() const { return code >= 1 && code <= 4; }
};

struct ContentsResult {
    std::string path; ///< as given
    BackupInfo info;
    bool summaryWritten = false;
    bool listFileWanted = true;
    /// Set only when the list file was written.
    std::optional<std::string> listFile;
    [[nodiscard]] bool ok() const { return summaryWritten && (!listFileWanted || listFile.has_value()); }
};

AnalyseResult Analyse(const std::string& path);
ContentsResult Contents(const std::string& path, bool writeListFile);

nlohmann::json ToJson(const AnalyseResult& result);
nlohmann::json ToJson(const ContentsResult& result);
std::string ToText(const AnalyseResult& result);
std::string ToText(const ContentsResult& result);

} // namespace quorvix::cli

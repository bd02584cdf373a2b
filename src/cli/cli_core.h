#pragma once

// What quorvix-cli does for one backup, apart from parsing its arguments: run the engine, render the
// result as text or JSON.

#include "engine/backup_info.h"
#include "engine/list_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::cli {

struct AnalyseResult {
    std::string path; ///< as given
    StatusCode code = 0;
    BackupInfo info;
    /// Set only when the version search ran (the code was below 10) and found a version.
    std::optional<std::string> dataVersion;
    /// A readable accounts backup.
    [[nodiscard]] bool ok() const { return code >= 1 && code <= 4; }
};

struct ContentsResult {
    std::string path; ///< as given
    /// The listing in ContentsLines, and the validation of the same path in the status fields.
    BackupInfo info;
    StatusCode code = 0;
    bool summaryWritten = false;
    bool listFileWanted = true;
    /// Whether the list may replace a file there that is not a list this program wrote.
    ListFileReplace listFileReplace = ListFileReplace::OnlyAList;
    /// Set only when the list file was written.
    std::optional<std::string> listFile;
    /// Why the list file was not written, when it was wanted.
    std::string listFileError;

    /// Whether the chosen file's header was read as an accounts backup's: only then is a list file written
    /// beside it, so that a file that is no backup is never replaced by a list.
    [[nodiscard]] bool headerRead() const { return code < status::kFirstFailure || !info.PartLabel.empty(); }
    /// The chosen file and, for a .001 file, every part of its set are there and consistent.
    [[nodiscard]] bool setComplete() const { return code >= 1 && code <= 4; }
    [[nodiscard]] bool ok() const {
        return summaryWritten && setComplete() && (!listFileWanted || listFile.has_value());
    }
};

/// The scans add the bytes they read to \p bytesRead when it is given.
AnalyseResult Analyse(const std::string& path, std::atomic<std::int64_t>* bytesRead = nullptr);
/// Lists the backup and validates it; writes nothing.
ContentsResult Contents(const std::string& path, bool writeListFile, std::atomic<std::int64_t>* bytesRead = nullptr,
                        ListFileReplace replace = ListFileReplace::OnlyAList);
/// Writes the list file of \p result beside its backup when it was wanted and may be written, and records
/// where it went or why not.
void WriteListFile(ContentsResult& result);

nlohmann::json ToJson(const AnalyseResult& result);
nlohmann::json ToJson(const ContentsResult& result);
/// Takes output piece by piece: a listing can run to millions of lines and damage notes, so its text is
/// handed over in pieces of a few kilobytes and never built whole.
using TextSink = std::function<void(std::string_view)>;

/// The JSON text of a result, indented by two spaces with the keys in order, as ToJson(result).dump(2) gives
/// it; a listing's lines are written straight to \p out rather than through a JSON document.
void WriteJsonText(const ContentsResult& result, const TextSink& out);
/// The same, as one string.
std::string ToJsonText(const AnalyseResult& result);
std::string ToJsonText(const ContentsResult& result);
/// What ToText gives, piece by piece; with \p named, a first line names the backup's path.
void WriteText(const ContentsResult& result, const TextSink& out, bool named = false);
/// What goes to standard output.
std::string ToText(const AnalyseResult& result);
std::string ToText(const ContentsResult& result, bool named = false);
/// What goes to standard error: one line for each problem, each starting with the program's name.
std::string Diagnostics(const AnalyseResult& result);
std::string Diagnostics(const ContentsResult& result);

/// \p utf8 (valid UTF-8) with each control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) written as
/// "\x" and two hex digits, appended to \p out: text and CSV output never hand a terminal or a spreadsheet a
/// control character from a backup or a file name, which could retitle a window or rewrite a line shown.
void AppendShownText(std::string& out, std::string_view utf8);
/// The same, as a string.
std::string ShownText(std::string_view utf8);
/// Bytes of unknown encoding (a path, a status text naming one) as UTF-8, control characters escaped.
std::string ShownBytes(std::string_view bytes);

} // namespace quorvix::cli

#pragma once

#include "engine/backup_info.h"

#include <string>
#include <string_view>

namespace quorvix {

/// The list file of a backup: beside it, named after it with the extension ".txt"
/// (/backups/SAGEBACK.001 gives /backups/SAGEBACK.txt). Surrounding spaces of \p backupPath are ignored.
std::string ListFilePath(const std::string& backupPath);

/// Whether a file already at the list file's place may be replaced by a new list.
enum class ListFileReplace {
    OnlyAList, ///< only a list this program wrote (recognised by its content); any other file is kept
    AnyFile,   ///< any regular file that is not a part of the backup
};

/// Why the list file of \p backupPath must not be written, or empty when it may be: a list file that is the
/// backup itself, or one of the parts of its set (the same file under another letter case, or through a link),
/// would destroy the backup it lists; and unless \p replace says otherwise, a file there that is not a list
/// written by this program is someone's own and is kept.
std::string ListFileRefusal(const std::string& backupPath, ListFileReplace replace = ListFileReplace::OnlyAList);

/// The refusal of ListFileRefusal for a file at the list file's place that is not a list this program wrote.
inline constexpr const char* kNotAListFile = "a file there is not a list this program wrote";

/// Whether \p text reads as a list file: a summary line or a listing's error text, then entry lines only
/// (each a stored name beginning with "\"), separated by CR LF. An empty text counts: nothing is lost with it.
bool IsListFileText(std::string_view text);

/// IsListFileText for the content of the file at \p path, read in pieces (a large file of someone else's is
/// refused at its first line that is not a list's, without reading the rest); false when it cannot be read.
bool IsListFile(const std::string& path);

/// Why a file written about \p backupPath must not go to \p target, or empty when it may: \p target is the backup
/// itself or a part of its set.
std::string WriteTargetRefusal(const std::string& backupPath, const std::string& target);

/// The list file's content: elements 0 to ContentsCount of ContentsLines joined with CR LF, bytes as read.
std::string ListFileText(const BackupInfo& info);

/// Writes the list of \p info beside the backup at \p backupPath (ListFilePath), atomically, unless ListFileRefusal
/// refuses it. True when it was written; otherwise \p whyNot says why (the refusal, or the system's reason).
bool WriteListFile(const std::string& backupPath, const BackupInfo& info, ListFileReplace replace, std::string& whyNot);

} // namespace quorvix

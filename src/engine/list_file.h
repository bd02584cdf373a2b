#pragma once

#include "engine/backup_info.h"

#include <string>

namespace quorvix {

/// The list file of a backup: beside it, named after it with the extension ".txt"
/// (/backups/SAGEBACK.001 gives /backups/SAGEBACK.txt). Surrounding spaces of \p backupPath are ignored.
std::string ListFilePath(const std::string& backupPath);

/// Why the list file of \p backupPath must not be written, or empty when it may be: a list file that is the
/// backup itself, or one of the parts of its set (the same file under another letter case, or through a link),
/// would destroy the backup it lists.
std::string ListFileRefusal(const std::string& backupPath);

/// Why a file written about \p backupPath must not go to \p target, or empty when it may: \p target is the backup
/// itself or a part of its set.
std::string WriteTargetRefusal(const std::string& backupPath, const std::string& target);

/// The list file's content: elements 0 to ContentsCount of ContentsLines joined with CR LF, bytes as read.
std::string ListFileText(const BackupInfo& info);

} // namespace quorvix

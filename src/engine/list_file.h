#pragma once

#include "engine/backup_info.h"

#include <string>

namespace quorvix {

/// The list file of a backup: beside it, named after it with the extension ".txt"
/// (/backups/SAGEBACK.001 gives /backups/SAGEBACK.txt). Surrounding spaces of \p backupPath are ignored.
std::string ListFilePath(const std::string& backupPath);

/// The list file's content: elements 0 to ContentsCount of ContentsLines joined with CR LF, bytes as read.
std::string ListFileText(const BackupInfo& info);

} // namespace quorvix

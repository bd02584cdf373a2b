#pragma once

#include "engine/backup_info.h"

#include <string>

namespace quorvix {

/// Lists the entries stored in the backup (every part of a .001 set) into ContentsLines and ContentsCount
/// of \p info, marking entries followed by a run of more than 265 zero bytes. Element 0 gets the summary
/// line, or the error text when the listing stopped early. True when the summary line was written.
bool ListBackupContents(const std::string& path, BackupInfo& info);
/// The same, reporting through the engine's own record.
bool ListBackupContents(const std::string& path);

} // namespace quorvix

#pragma once

#include "engine/backup_info.h"

#include <string>

namespace quorvix {

/// Examines the chosen backup file and, for a .001 file, the whole part set. Fills CompanyName,
/// Description, PartLabel, PartNumber and StatusText of \p info and returns the matching code.
StatusCode ValidateBackup(const std::string& path, BackupInfo& info);

} // namespace quorvix

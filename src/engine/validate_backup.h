#pragma once

#include "engine/backup_info.h"

#include <string>

namespace quorvix {

/// True when the file exists, is not empty and can be opened for exclusive read/write access at this
/// moment. Never fails; the file is never written.
bool IsFileAvailable(const std::string& path);

/// Examines the chosen backup file and, for a .001 file, the whole part set. Fills CompanyName,
/// Description, PartLabel, PartNumber and StatusText of \p info and returns the matching code.
StatusCode ValidateBackup(const std::string& path, BackupInfo& info);
/// The same, reporting through the engine's own record.
StatusCode ValidateBackup(const std::string& path);

} // namespace quorvix

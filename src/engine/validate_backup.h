#pragma once

#include "engine/backup_info.h"
#include "engine/part_set.h"

#include <cstddef>
#include <string>

namespace quorvix {

/// The longest company name a header holds: the bytes from offset 17 to 76.
inline constexpr std::size_t kCompanyNameMaxLength = 60;
/// The longest description: from offset 49 to the header's end, when the company name leaves it all.
inline constexpr std::size_t kDescriptionMaxLength = static_cast<std::size_t>(kHeaderLength) - 49;

/// Examines the chosen backup file and, for a .001 file, the whole part set. Fills CompanyName,
/// Description, PartLabel, PartNumber and StatusText of \p info and returns the matching code.
StatusCode ValidateBackup(const std::string& path, BackupInfo& info);

} // namespace quorvix

#pragma once

#include "engine/backup_info.h"
#include "engine/contents_map.h"

#include <string>
#include <string_view>

namespace quorvix {

/// Lists the entries stored in the backup (every part of a .001 set) into ContentsLines and ContentsCount
/// of \p info, marking entries followed by a run of more than 265 zero bytes. Element 0 gets the summary
/// line, or the error text when the listing stopped early. True when the summary line was written. With
/// \p map, also where the entries and the reported zero runs lie in each part read.
bool ListBackupContents(const std::string& path, BackupInfo& info, ContentsMap* map = nullptr);

/// Whether \p line, one of the ContentsLines after the summary, marks its entry as damaged.
bool MarksDamage(std::string_view line);

} // namespace quorvix

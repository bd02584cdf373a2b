#pragma once

// The scans done the plain way: every byte in turn, 10,000-byte blocks, and a positioned read of the
// 266-byte record at every "\". Slow, and kept because it is obviously right: the engine's scans must
// give the same results on every input.

#include "engine/backup_info.h"
#include "engine/contents_map.h"

#include <string>

namespace quorvix::test {

std::string ReferenceGetDataVersion(const std::string& path);
void ReferenceListBackupContents(const std::string& path, BackupInfo& info, ContentsMap* map = nullptr);

} // namespace quorvix::test

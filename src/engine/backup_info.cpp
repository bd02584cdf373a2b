/*
 * Hands out one BackupInfo for the whole program, built on first use.
 */
#include "engine/backup_info.h"

namespace quorvix {

BackupInfo& TheBackupInfo() {
    static BackupInfo info;
    return info;
}

} // namespace quorvix

// ValidateBackup on any bytes: a defined code with its text, never a crash.

#include "engine/validate_backup.h"
#include "fuzz_common.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quorvix::fuzz::WriteInput(data, size);
    quorvix::BackupInfo info;
    const quorvix::StatusCode code = quorvix::ValidateBackup(path, info);
    const bool known = (code >= 1 && code <= 8) || (code >= 10 && code <= 15);
    if (!known || info.StatusText.empty() || info.CompanyName.size() > 60 || info.Description.size() > 224) {
        std::abort();
    }
    if (code < 10 && info.PartLabel.rfind("Part ", 0) != 0) {
        std::abort();
    }
    return 0;
}

// ValidateBackup on any bytes: a defined code with its text, never a crash.

#include "engine/validate_backup.h"
#include "fuzz_common.h"

#include <cstdlib>

// Turns each input into a backup on disk, validates it once and aborts when the result breaks a
// rule, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quorvix::fuzz::WriteInput(data, size);
    quorvix::BackupInfo info;
    const quorvix::StatusCode code = quorvix::ValidateBackup(path, info);
    namespace status = quorvix::status;
    const bool known = (code >= status::kSinglePart001 && code <= status::kPartNumberMismatch) ||
                       (code >= status::kFirstFailure && code <= status::kBlankName);
    // Checked for failure codes too; a name or description exactly at its maximum length passes.
    if (!known || info.StatusText.empty() || info.CompanyName.size() > quorvix::kCompanyNameMaxLength ||
        info.Description.size() > quorvix::kDescriptionMaxLength) {
        std::abort();
    }
    // Searching back from position 0 can match only at the start: "Part 1" gives 0, "A Part 1"
    // gives npos.
    if (code < status::kFirstFailure && info.PartLabel.rfind("Part ", 0) != 0) {
        std::abort();
    }
    return 0;
}

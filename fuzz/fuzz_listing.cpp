// ListBackupContents on any bytes, as one part or a part set: never a crash, and always the lines of the
// plain byte-by-byte listing, with the kernel the input picks.

#include "engine/contents_listing.h"
#include "engine/scan_options.h"
#include "fuzz_common.h"
#include "reference_scans.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quorvix::fuzz::WriteInput(data, size);
    quorvix::BackupInfo expected;
    quorvix::test::ReferenceListBackupContents(path, expected);
    // One kernel per input, chosen by its last byte; tiny blocks (read ahead on the reader's thread) and one
    // block for the whole part.
    const auto& kernels = quorvix::kEveryKernel;
    const quorvix::ScanKernel kernel = kernels[size == 0 ? 0 : data[size - 1] % std::size(quorvix::kEveryKernel)];
    if (quorvix::ScanKernelAvailable(kernel)) {
        for (const std::size_t blockSize : {std::size_t{61}, quorvix::PartReader::kDefaultBlockSize}) {
            quorvix::BackupInfo got;
            quorvix::ListBackupContents(path, got, quorvix::ScanOptions{blockSize, kernel});
            if (got.ContentsLines != expected.ContentsLines || got.ContentsCount != expected.ContentsCount) {
                std::abort();
            }
        }
    }
    return 0;
}

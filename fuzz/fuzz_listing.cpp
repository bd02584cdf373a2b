// ListBackupContents on any bytes, as one part or a part set: never a crash, and always the lines (and, asked
// for, the map) of the plain byte-by-byte listing, with the kernel the input picks.

#include "engine/contents_listing.h"
#include "engine/scan_options.h"
#include "fuzz_common.h"
#include "reference_scans.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quorvix::fuzz::WriteInput(data, size);
    quorvix::BackupInfo expected;
    quorvix::ContentsMap expectedMap;
    quorvix::test::ReferenceListBackupContents(path, expected, &expectedMap);
    // One kernel per input, chosen by its last byte; tiny blocks, whose look-ahead is carried from block to
    // block as in a large part, and the default block, which holds a small part whole.
    const auto& kernels = quorvix::kEveryKernel;
    const quorvix::ScanKernel kernel = kernels[size == 0 ? 0 : data[size - 1] % std::size(quorvix::kEveryKernel)];
    if (quorvix::ScanKernelAvailable(kernel)) {
        // In ranges of a few 61-byte blocks too, read and scanned on several threads at once.
        quorvix::ScanOptions ranges{61, kernel};
        ranges.threads = 4;
        ranges.rangeSize = 1;
        quorvix::BackupInfo inRanges;
        quorvix::ContentsMap rangesMap;
        quorvix::ListBackupContents(path, inRanges, ranges, &rangesMap);
        if (inRanges.ContentsLines != expected.ContentsLines || rangesMap != expectedMap) {
            std::abort();
        }
        for (const std::size_t blockSize : {std::size_t{61}, quorvix::PartReader::kDefaultBlockSize}) {
            quorvix::BackupInfo got;
            quorvix::ListBackupContents(path, got, quorvix::ScanOptions{blockSize, kernel});
            if (got.ContentsLines != expected.ContentsLines || got.ContentsCount != expected.ContentsCount) {
                std::abort();
            }
            // The same listing with its map of entries and damage runs.
            quorvix::BackupInfo mapped;
            quorvix::ContentsMap map;
            quorvix::ListBackupContents(path, mapped, quorvix::ScanOptions{blockSize, kernel}, &map);
            if (mapped.ContentsLines != expected.ContentsLines || map != expectedMap) {
                std::abort();
            }
        }
    }
    return 0;
}

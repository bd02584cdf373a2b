// GetDataVersion on any bytes, as one part or a part set: never a crash, and always the result of the
// plain byte-by-byte search, with the kernel the input picks.

#include "engine/data_version.h"
#include "engine/scan_options.h"
#include "fuzz_common.h"
#include "reference_scans.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quorvix::fuzz::WriteInput(data, size);
    const std::string expected = quorvix::test::ReferenceGetDataVersion(path);
    // One kernel per input, chosen by its last byte; tiny blocks, whose look-ahead is carried from block to
    // block as in a large part, and the default block, which holds a small part whole.
    const auto& kernels = quorvix::kEveryKernel;
    const quorvix::ScanKernel kernel = kernels[size == 0 ? 0 : data[size - 1] % std::size(quorvix::kEveryKernel)];
    if (quorvix::ScanKernelAvailable(kernel)) {
        // In ranges of a few 61-byte blocks too, read and scanned on several threads at once.
        quorvix::ScanOptions ranges{61, kernel};
        ranges.threads = 4;
        ranges.rangeSize = 1;
        if (quorvix::GetDataVersion(path, ranges) != expected) {
            std::abort();
        }
        for (const std::size_t blockSize : {std::size_t{61}, quorvix::PartReader::kDefaultBlockSize}) {
            if (quorvix::GetDataVersion(path, quorvix::ScanOptions{blockSize, kernel}) != expected) {
                std::abort();
            }
        }
    }
    return 0;
}

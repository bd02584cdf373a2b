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
    // One kernel per input, chosen by its last byte; tiny blocks (read ahead on the reader's thread) and one
    // block for the whole part.
    const auto& kernels = quorvix::kEveryKernel;
    const quorvix::ScanKernel kernel = kernels[size == 0 ? 0 : data[size - 1] % std::size(quorvix::kEveryKernel)];
    if (quorvix::ScanKernelAvailable(kernel)) {
        for (const std::size_t blockSize : {std::size_t{61}, quorvix::PartReader::kDefaultBlockSize}) {
            if (quorvix::GetDataVersion(path, quorvix::ScanOptions{blockSize, kernel}) != expected) {
                std::abort();
            }
        }
    }
    return 0;
}

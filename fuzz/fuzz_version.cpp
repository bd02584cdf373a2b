// GetDataVersion on any bytes, as one part or a part set: never a crash, and always the result of the
// plain byte-by-byte search, with every kernel.

#include "engine/data_version.h"
#include "engine/scan_options.h"
#include "fuzz_common.h"
#include "reference_scans.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quorvix::fuzz::WriteInput(data, size);
    const std::string expected = quorvix::test::ReferenceGetDataVersion(path);
    for (const auto kernel : {quorvix::ScanKernel::Portable, quorvix::ScanKernel::Sse2, quorvix::ScanKernel::Avx2}) {
        if (!quorvix::ScanKernelAvailable(kernel)) {
            continue;
        }
        for (const std::size_t blockSize : {std::size_t{61}, std::size_t{4096}}) {
            if (quorvix::GetDataVersion(path, quorvix::ScanOptions{blockSize, kernel}) != expected) {
                std::abort();
            }
        }
    }
    return 0;
}

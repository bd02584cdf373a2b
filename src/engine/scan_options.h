#pragma once

// Knobs of the scans for tests, benchmarks and progress displays; the public entry points use the defaults.

#include "engine/backup_info.h"
#include "engine/part_reader.h"
#include "engine/part_walk.h"
#include "engine/scan_state.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvix {

/// Which byte-classification code the scans run.
enum class ScanKernel {
    Best,     ///< the fastest this processor has
    Portable, ///< plain C++, on every processor
    Sse2,     ///< x86-64 vector code (SSE2 is part of x86-64)
    Avx2,     ///< x86-64 with AVX2, where the processor has it
};

/// Every kernel, for tests that compare them.
inline constexpr ScanKernel kEveryKernel[] = {ScanKernel::Portable, ScanKernel::Sse2, ScanKernel::Avx2};

struct ScanOptions {
    std::size_t blockSize = PartReader::kDefaultBlockSize;
    ScanKernel kernel = ScanKernel::Best;
    /// When set, each block's length is added to it once the block is scanned, so that another thread can
    /// show how far the scan has come. Several scans may share one counter.
    std::atomic<std::int64_t>* bytesRead = nullptr;
    /// When set, the number of the part being read (1 for the chosen file), for the same display.
    std::atomic<int>* partNumber = nullptr;
    /// When set, the scan stops before its next read once it holds true; what it found by then is its result.
    const std::atomic<bool>* stop = nullptr;
    /// Whether each part is read on a thread of its own while the scan works; the results are the same. Off by
    /// default: where the copy from the page cache is the larger part of the time, handing each block to another
    /// processor's cache costs more than the overlap gains.
    bool readAhead = false;
    /// How many threads may read and scan the ranges of one large part at once, each its own range; 0 for as many
    /// as this process has processors. The results are those of one thread.
    unsigned threads = 0;
    /// The shortest range worth a thread of its own.
    std::int64_t rangeSize = std::int64_t{8} << 20;
};

/// How the scans read the parts for \p options.
inline ReadPlan PlanFor(const ScanOptions& options) {
    return {options.blockSize, options.readAhead, options.threads, options.rangeSize};
}

/// Whether \p kernel can run here.
bool ScanKernelAvailable(ScanKernel kernel);
/// The kernel the scans run for \p kernel: Best becomes the fastest available one, one that is not
/// available here the portable one.
ScanKernel ResolveKernel(ScanKernel kernel);
/// The per-block loops the scans run for \p kernel: the one place where a kernel is chosen.
ScanLoops LoopsFor(ScanKernel kernel);

std::string GetDataVersion(const std::string& path, const ScanOptions& options);
bool ListBackupContents(const std::string& path, BackupInfo& info, const ScanOptions& options,
                        ContentsMap* map = nullptr);

} // namespace quorvix

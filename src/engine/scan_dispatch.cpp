// The one place where the scans choose their kernel, and where each kernel's loops are compiled for its
// instruction set.

#include "engine/scan_kernels.h"
#include "engine/scan_options.h"
#include "engine/scan_state.h"

#include <cstdint>

namespace quorvix {
namespace baseline {
#include "engine/scan_loops.inc"
} // namespace baseline

#if defined(QUORVIX_HAVE_SSE2)
// The region must close before the functions below: they run on processors without AVX2 too, and
// could otherwise be compiled to instructions those lack. The separate namespace keeps these loops
// from clashing with the baseline copy.
QUORVIX_BEGIN_TARGET_AVX2
namespace avx2 {
// The same loops again, compiled for AVX2.
#include "engine/scan_loops.inc" // NOLINT(readability-duplicate-include)
} // namespace avx2
QUORVIX_END_TARGET
#endif

bool ScanKernelAvailable(ScanKernel kernel) {
    switch (kernel) {
    case ScanKernel::Best:
    case ScanKernel::Portable:
#if defined(QUORVIX_HAVE_SSE2)
    // Needs no test at run time, since SSE2 belongs to every x86-64 processor.
    case ScanKernel::Sse2:
        return true;
    case ScanKernel::Avx2:
        // The loops are compiled for bmi and bmi2 as well, so AVX2 alone is not enough.
        return static_cast<bool>(__builtin_cpu_supports("avx2")) && static_cast<bool>(__builtin_cpu_supports("bmi")) &&
               static_cast<bool>(__builtin_cpu_supports("bmi2"));
#else
    case ScanKernel::Sse2:
    case ScanKernel::Avx2:
        return false;
#endif
    }
    return false;
}

ScanKernel ResolveKernel(ScanKernel kernel) {
    if (kernel != ScanKernel::Best) {
        // An unavailable kernel asked for by name falls back to Portable, not to the next fastest:
        // Avx2 gives Portable even where Sse2 would run.
        return ScanKernelAvailable(kernel) ? kernel : ScanKernel::Portable;
    }
    // The processor is asked once, on the first call that gets here; later calls reuse the answer.
    static const ScanKernel best = ScanKernelAvailable(ScanKernel::Avx2)   ? ScanKernel::Avx2
                                   : ScanKernelAvailable(ScanKernel::Sse2) ? ScanKernel::Sse2
                                                                           : ScanKernel::Portable;
    return best;
}

ScanLoops LoopsFor(ScanKernel kernel) {
    // Resolving first ensures that the AVX2 loops are handed out only where the processor passed
    // the test.
    switch (ResolveKernel(kernel)) {
#if defined(QUORVIX_HAVE_SSE2)
    case ScanKernel::Avx2:
        return {avx2::VersionBlock<kernels::Avx2>, avx2::ListingBlock<kernels::Avx2>};
    case ScanKernel::Sse2:
        return {baseline::VersionBlock<kernels::Sse2>, baseline::ListingBlock<kernels::Sse2>};
#endif
    default:
        return {baseline::VersionBlock<kernels::Portable>, baseline::ListingBlock<kernels::Portable>};
    }
}

} // namespace quorvix

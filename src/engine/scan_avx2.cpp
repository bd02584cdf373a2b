// Built with AVX2 enabled; called only after the processor was found to have it.

#include "engine/scan_kernels.h"
#include "engine/scan_loops.h"

namespace quorvix {

bool VersionBlockAvx2(VersionState& state, const Block& block) {
    return versionBlock<kernels::Avx2>(state, block);
}

void ListingBlockAvx2(ListingState& state, const Block& block) {
    listingBlock<kernels::Avx2>(state, block);
}

} // namespace quorvix

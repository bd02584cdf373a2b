#include "platform/heap.h"

namespace quorvix::platform {

// The Windows heap keeps freed blocks for reuse by itself; huge pages there need a privilege that ordinary
// users do not hold.
bool PrepareHeapForLargeResults() noexcept {
    return false;
}

} // namespace quorvix::platform

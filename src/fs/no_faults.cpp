// The real file layer: no fault is ever armed.

#include "fs/fault_plan.h"

namespace quorvix::fs::faults {

Faults FaultsFor(const std::string& /*path*/) noexcept {
    return {};
}

void WaitWhileHeld(std::int64_t /*offset*/, std::size_t /*count*/) noexcept {}

} // namespace quorvix::fs::faults

// The real file layer: no fault is ever armed.

#include "platform/fs/fault_plan.h"

namespace quorvix::fs::faults {

Faults FaultsFor(const std::string& /*path*/) noexcept {
    return {};
}

void WaitWhileHeld() noexcept {}

} // namespace quorvix::fs::faults

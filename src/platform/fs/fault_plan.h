#pragma once

// Inside the file layer's backends: the plan armed through platform/file_system_faults.h, in the test
// variant of the layer only.

#include "platform/file_system_faults.h"

#include <string>

namespace quorvix::fs::faults {

/// The armed plan for \p path, or a plan without faults.
Plan PlanFor(const std::string& path);

} // namespace quorvix::fs::faults

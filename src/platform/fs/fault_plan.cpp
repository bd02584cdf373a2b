/*
 * Holds one process-wide fault plan, which Arm replaces, Disarm resets and FaultsFor looks up by
 * path. One mutex guards it, so a lookup never sees a half-copied plan.
 */
#include "platform/fs/fault_plan.h"
#include "platform/file_system_faults.h"

#include <mutex>

namespace quorvix::fs::faults {
namespace {

std::mutex g_planMutex;
Plan g_plan;

} // namespace

void Arm(const Plan& plan) {
    const std::lock_guard lock(g_planMutex);
    g_plan = plan;
}

void Disarm() {
    const std::lock_guard lock(g_planMutex);
    g_plan = Plan{};
}

Faults FaultsFor(const std::string& path) noexcept {
    try {
        const std::lock_guard lock(g_planMutex);
        // Paths are compared as plain text: a plan for "a" does not match "./a", and a plan with
        // an empty path matches nothing.
        if (g_plan.path.empty() || g_plan.path != path) {
            return {};
        }
        return {g_plan.failOpen, g_plan.failReadAt,           g_plan.failWrite, g_plan.failReplace, g_plan.failLink,
                g_plan.failList, g_plan.readDelayMicroseconds};
    } catch (...) {
        return {true, 0, true, true, true, true, 0};
    }
}

} // namespace quorvix::fs::faults

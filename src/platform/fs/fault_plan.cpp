#include "platform/fs/fault_plan.h"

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

Plan PlanFor(const std::string& path) {
    const std::lock_guard lock(g_planMutex);
    return !g_plan.path.empty() && g_plan.path == path ? g_plan : Plan{};
}

} // namespace quorvix::fs::faults

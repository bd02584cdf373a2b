/*
 * Keeps one armed fault plan behind a mutex. Arm and Disarm replace it, and FaultsFor turns it
 * into the faults of one path. A held read blocks in WaitWhileHeld until ReleaseHeldReads, Disarm
 * or an Arm without holding clears the flag and wakes it.
 */
#include "fs/fault_plan.h"
#include "fs/file_system_faults.h"

#include <condition_variable>
#include <mutex>

namespace quorvix::fs::faults {
namespace {

std::mutex g_planMutex;
std::condition_variable g_released;
Plan g_plan;
bool g_holding = false; // reads are held now
int g_heldReads = 0;

} // namespace

void Arm(const Plan& plan) {
    {
        const std::lock_guard lock(g_planMutex);
        g_plan = plan;
        g_holding = plan.holdReads;
    }
    g_released.notify_all();
}

void Disarm() {
    {
        const std::lock_guard lock(g_planMutex);
        g_plan = Plan{};
        g_holding = false;
    }
    g_released.notify_all();
}

void ReleaseHeldReads() {
    {
        const std::lock_guard lock(g_planMutex);
        g_holding = false;
    }
    g_released.notify_all();
}

int HeldReads() {
    const std::lock_guard lock(g_planMutex);
    return g_heldReads;
}

void WaitWhileHeld(std::int64_t offset, std::size_t count) noexcept {
    try {
        std::unique_lock lock(g_planMutex);
        // A read that ends exactly at holdReadsFrom passes: with 100, 50 bytes from offset 50 go
        // on, but from 51 they wait.
        if (offset + static_cast<std::int64_t>(count) <= g_plan.holdReadsFrom) {
            return;
        }
        ++g_heldReads;
        // Waiting gives up the mutex, so HeldReads can see the raised count and another thread can
        // release the read.
        g_released.wait(lock, [] { return !g_holding; });
        --g_heldReads;
    } catch (...) {
        // A lock that cannot be taken holds nothing: the read goes on.
    }
}

Faults FaultsFor(const std::string& path) noexcept {
    try {
        const std::lock_guard lock(g_planMutex);
        // The separator must follow the folder's name, so "/a/b" covers "/a/b/c" but not "/a/bc";
        // the size test keeps that index inside the path.
        const bool inFolder = !g_plan.folder.empty() && path.size() > g_plan.folder.size() &&
                              path.compare(0, g_plan.folder.size(), g_plan.folder) == 0 &&
                              (path[g_plan.folder.size()] == '/' || path[g_plan.folder.size()] == '\\');
        if (!inFolder && (g_plan.path.empty() || g_plan.path != path)) {
            return {};
        }
        return {g_plan.failOpen,
                g_plan.failReadAt,
                g_plan.failWrite,
                g_plan.failReplace,
                g_plan.failLink,
                g_plan.failList,
                g_plan.holdReads ? kHeld : g_plan.readDelayMicroseconds};
    } catch (...) {
        return {true, 0, true, true, true, true, 0};
    }
}

} // namespace quorvix::fs::faults

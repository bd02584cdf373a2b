#pragma once

// Inside the file layer's backends: the faults armed through fs/file_system_faults.h. Only the test
// variant of the layer (quorvix_fs_faulty, with fault_plan.cpp) arms any; the real one is built with
// no_faults.cpp, where nothing is ever armed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace quorvix::fs::faults {

/// The faults armed for one file.
struct Faults {
    bool failOpen = false;
    std::int64_t failReadAt = -1; ///< reads reaching this offset fail; -1 for none
    bool failWrite = false;
    bool failReplace = false;
    bool failLink = false;
    bool failList = false;
    std::int64_t readDelayMicroseconds = 0; ///< each read waits this long first; 0 for none, kHeld until released
};

/// The read delay of a file whose reads are held until the test releases them.
inline constexpr std::int64_t kHeld = -1;

/// Waits until the held reads are released, when a read of \p count bytes from \p offset reaches the offset the
/// reads are held from.
void WaitWhileHeld(std::int64_t offset, std::size_t count) noexcept;

/// The faults armed for \p path. When they cannot be looked up (memory ran out), every step on the file fails,
/// as it would have anyway.
Faults FaultsFor(const std::string& path) noexcept;

/// Whether a read of \p count bytes from \p offset reaches \p failReadAt (-1: no read fails).
inline bool ReadFails(std::int64_t failReadAt, std::int64_t offset, std::size_t count) noexcept {
    return failReadAt >= 0 && offset + static_cast<std::int64_t>(count) > failReadAt;
}

/// Waits \p microseconds before a read of \p count bytes from \p offset, as a slow disk would (0: at once; kHeld:
/// until released).
inline void DelayRead(std::int64_t microseconds, std::int64_t offset, std::size_t count) noexcept {
    if (microseconds == kHeld) {
        WaitWhileHeld(offset, count);
    } else if (microseconds > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
}

} // namespace quorvix::fs::faults

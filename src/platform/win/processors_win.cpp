#include "platform/processors.h"

#include <bit>
#include <thread>
#include <windows.h>

namespace quorvix::platform {

unsigned UsableProcessors() noexcept {
    // The affinity, not the machine's count: a program started with an affinity mask has only those processors.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

} // namespace quorvix::platform

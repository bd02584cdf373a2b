#include "platform/processors.h"

#include <sched.h>
#include <thread>

namespace quorvix::platform {

unsigned UsableProcessors() noexcept {
    // The affinity, not the machine's count: a program started under taskset has only the processors it was given.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

} // namespace quorvix::platform

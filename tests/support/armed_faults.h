#pragma once

// A fault plan armed for the file layer of a test program built with the faulty layer, disarmed however the test
// ends.

#include "fs/file_system_faults.h"

namespace quorvix::test {

class ArmedFaults {
public:
    explicit ArmedFaults(const fs::faults::Plan& plan) { fs::faults::Arm(plan); }
    ~ArmedFaults() { fs::faults::Disarm(); }
    ArmedFaults(const ArmedFaults&) = delete;
    ArmedFaults& operator=(const ArmedFaults&) = delete;
    ArmedFaults(ArmedFaults&&) = delete;
    ArmedFaults& operator=(ArmedFaults&&) = delete;
};

} // namespace quorvix::test

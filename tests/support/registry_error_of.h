#pragma once

// The error a settings call raises, for the tests of the settings over the registry.

#include "settings/m_registry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace quorvix::test {

/// The RegistryError \p call raises, as number and message; {0, ""} when it raises none.
inline std::pair<std::int32_t, std::string> RegistryErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RegistryError& error) {
        return {error.number(), error.message()};
    }
    return {0, ""};
}

} // namespace quorvix::test

#include "settings/setting_fallback.h"

#include "settings/m_registry.h"

#include <cstdio>

namespace quorvix {

std::string ReadSettingOr(SettingRead read, const std::string& key, const std::string& defaultValue,
                          const char* whenUnread) {
    try {
        return read(key, defaultValue);
    } catch (const RegistryError& error) {
        const std::string cause = RegistryFailureCause(error);
        std::fprintf(stderr, "The setting %s could not be read (%s%s%s); %s.\n", key.c_str(), error.what(),
                     cause.empty() ? "" : ": ", cause.c_str(), whenUnread);
        return defaultValue;
    }
}

} // namespace quorvix

#include "platform/registry.h"

#include <vector>

namespace quorvix::platform {

Registry& SystemRegistry() {
    static const std::unique_ptr<Registry> registry = MakeRegistry();
    return *registry;
}

RegStatus SetStringValue(RegistryKey& key, const std::string& name, const std::string& text) {
    if (text.size() >= UINT32_MAX) {
        return kErrorInvalidParameter;
    }
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return key.setValue(name, kRegSz, data.data(), static_cast<std::uint32_t>(data.size()));
}

} // namespace quorvix::platform

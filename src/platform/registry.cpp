#include "platform/registry.h"

#include "platform/environment.h"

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

std::string_view RootName(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    }
    return {};
}

std::string_view RootShortName(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::ClassesRoot:
        return "HKCR";
    case RegistryRoot::CurrentUser:
        return "HKCU";
    case RegistryRoot::LocalMachine:
        return "HKLM";
    }
    return {};
}

bool RootRefusedByEnvironment(RegistryRoot root) {
    const std::string list = EnvironmentText("QUORVIX_REGISTRY_READ_ONLY");
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string item = list.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') {
            item.erase(0, 1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.pop_back();
        }
        for (char& c : item) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        if (item == RootName(root) || item == RootShortName(root)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace quorvix::platform

/*
 * Holds the registry code that does not depend on the backend: the process-wide instance, string
 * and byte access built on a key's two virtual calls, the root names, and the check for roots made
 * read-only by the environment. GetStringValue goes through QueryValueBytes, which asks a key for
 * the length before the data.
 */
#include "platform/registry.h"

#include "platform/environment.h"
#include "shared/text_helpers.h"

#include <vector>

namespace quorvix::platform {

// A local static is initialised once even when several threads make the first call together.
Registry& SystemRegistry() {
    static const std::unique_ptr<Registry> registry = MakeRegistry();
    return *registry;
}

RegStatus SetStringValue(RegistryKey& key, const std::string& name, const std::string& text) {
    // The terminating zero must fit into the 32-bit length too, so the longest text is UINT32_MAX
    // - 1 bytes. "abc" is stored as 4.
    if (text.size() >= UINT32_MAX) {
        return kErrorInvalidParameter;
    }
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return key.setValue(name, kRegSz, data.data(), static_cast<std::uint32_t>(data.size()));
}

RegStatus QueryValueBytes(RegistryKey& key, const std::string& name, std::string& data, std::uint32_t* type) {
    data.clear();
    std::uint32_t size = 0;
    if (const RegStatus sized = key.queryValue(name, type, nullptr, &size); sized != kErrorSuccess) {
        return sized;
    }
    if (size == 0) {
        return kErrorSuccess;
    }
    std::string fetched(size, '\0');
    if (const RegStatus read = key.queryValue(name, type, reinterpret_cast<std::uint8_t*>(fetched.data()), &size);
        read != kErrorSuccess) {
        return read;
    }
    // The second query sets size to what it copied, so a value that shrank in between loses the
    // unused tail.
    fetched.resize(size);
    data = std::move(fetched);
    return kErrorSuccess;
}

RegStatus GetStringValue(RegistryKey& key, const std::string& name, std::string& text, std::uint32_t* type) {
    std::uint32_t found = kRegNone;
    std::string data;
    const RegStatus read = QueryValueBytes(key, name, data, &found);
    // Given out before the checks, so the caller learns the type even when it is the wrong one.
    if (type != nullptr) {
        *type = found;
    }
    text.clear();
    if (read != kErrorSuccess) {
        return read;
    }
    if (found != kRegSz) {
        return kErrorUnsupportedType;
    }
    // Drops one zero at most; a value stored without one keeps all its bytes.
    if (!data.empty() && data.back() == '\0') {
        data.pop_back();
    }
    text = std::move(data);
    return kErrorSuccess;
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
    // The last item sets start to the size plus one, which ends the loop. An empty list yields one
    // empty item, which matches no root.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        // Root names are matched without regard to letter case.
        const std::string item = AsciiLower(TrimSpaces(std::string_view(list).substr(start, end - start)));
        if (item == AsciiLower(RootName(root)) || item == AsciiLower(RootShortName(root))) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace quorvix::platform

#include "settings/m_registry.h"

#include "platform/registry.h"
#include "shared/text_helpers.h"

namespace quorvix {
namespace {

using platform::RegistryKeyPtr;
using platform::RegistryRoot;
using platform::RegStatus;

const char* const kCouldNotOpen = "Could not open registry section";
const char* const kNotAString = "Registry data not a string";
const char* const kCouldNotWrite = "Could not write registry value";

bool isBlank(const std::string& text) {
    return TrimSpaces(text).empty();
}

// kErrorRegistryBase plus a code, wrapping as the 32-bit number does.
std::int32_t registryErrorNumber(std::uint32_t code) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(kErrorRegistryBase) + code);
}

void checkArguments(const std::string& application, const std::string& section, const std::string& key) {
    if (isBlank(application)) {
        throw RegistryError(kErrorAppNameEmpty, "AppName may not be empty");
    }
    if (isBlank(section)) {
        throw RegistryError(kErrorSectionEmpty, "Section may not be empty");
    }
    if (isBlank(key)) {
        throw RegistryError(kErrorKeyEmpty, "Key may not be empty");
    }
}

std::string sectionPath(const char* parent, const std::string& application, const std::string& section) {
    return std::string(parent) + "\\" + TrimSpaces(application) + "\\" + TrimSpaces(section);
}

// The REG_SZ value \p name of the key \p path, without its terminating zero; \p defaultValue when the key or the
// value is not there.
std::string readString(RegistryRoot root, const std::string& path, const std::string& name,
                       const std::string& defaultValue) {
    RegistryKeyPtr key;
    const RegStatus opened = platform::SystemRegistry().openKey(root, path, platform::kKeyRead, key);
    if (opened == platform::kErrorFileNotFound) {
        return defaultValue;
    }
    if (opened != platform::kErrorSuccess) {
        throw RegistryError(registryErrorNumber(static_cast<std::uint32_t>(opened)), kCouldNotOpen);
    }
    std::uint32_t type = platform::kRegNone;
    std::uint32_t size = 0;
    if (key->queryValue(name, &type, nullptr, &size) != platform::kErrorSuccess) {
        return defaultValue;
    }
    if (type != platform::kRegSz) {
        throw RegistryError(registryErrorNumber(type), kNotAString);
    }
    if (size == 0) {
        return {};
    }
    // Exactly the reported length: a value that grew in between does not fit and counts as not readable.
    std::string data(size, '\0');
    std::uint32_t fetched = size;
    if (key->queryValue(name, &type, reinterpret_cast<std::uint8_t*>(data.data()), &fetched) !=
        platform::kErrorSuccess) {
        return defaultValue;
    }
    data.resize(fetched);
    if (!data.empty() && data.back() == '\0') {
        data.pop_back();
    }
    return data;
}

} // namespace

void WriteMachineSetting(const std::string& application, const std::string& section, const std::string& key,
                         const std::string& value) {
    if (isBlank(application) || isBlank(section) || isBlank(key)) {
        return;
    }
    RegistryKeyPtr opened;
    if (platform::SystemRegistry().createKey(RegistryRoot::LocalMachine, sectionPath("SOFTWARE", application, section),
                                             platform::kKeyAllAccess, opened) != platform::kErrorSuccess) {
        return;
    }
    (void)platform::SetStringValue(*opened, key, value);
}

std::string ReadMachineSetting(const std::string& application, const std::string& section, const std::string& key,
                               const std::string& defaultValue) {
    checkArguments(application, section, key);
    std::string name = key;
    std::string lowered = TrimSpaces(key);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (lowered == "(default)") {
        name.clear(); // the key's unnamed value
    }
    return readString(RegistryRoot::LocalMachine, sectionPath("SOFTWARE", application, section), name, defaultValue);
}

void SaveSetting(const std::string& application, const std::string& section, const std::string& key,
                 const std::string& value) {
    checkArguments(application, section, key);
    RegistryKeyPtr opened;
    const RegStatus created = platform::SystemRegistry().createKey(
        RegistryRoot::CurrentUser, sectionPath("Software", application, section), platform::kKeyAllAccess, opened);
    if (created != platform::kErrorSuccess) {
        throw RegistryError(registryErrorNumber(static_cast<std::uint32_t>(created)), kCouldNotOpen);
    }
    const RegStatus written = platform::SetStringValue(*opened, key, value);
    if (written != platform::kErrorSuccess) {
        throw RegistryError(registryErrorNumber(static_cast<std::uint32_t>(written)), kCouldNotWrite);
    }
}

std::string GetSetting(const std::string& application, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    checkArguments(application, section, key);
    return readString(RegistryRoot::CurrentUser, sectionPath("Software", application, section), key, defaultValue);
}

} // namespace quorvix

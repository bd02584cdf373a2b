#include "settings/m_registry.h"

#include "platform/registry.h"
#include "shared/text_helpers.h"

#include <memory>
#include <string>

namespace quorvix {
namespace {

using platform::RegistryKeyPtr;
using platform::RegistryRoot;
using platform::RegStatus;

const char* const kCouldNotOpen = "Could not open registry section";
const char* const kNotAString = "Registry data not a string";
const char* const kCouldNotWrite = "Could not write registry value";

bool IsBlank(const std::string& text) {
    return TrimSpaces(text).empty();
}

// kErrorRegistryBase plus a code, wrapping as the 32-bit number does.
std::int32_t RegistryErrorNumber(std::uint32_t code) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(kErrorRegistryBase) + code);
}

void CheckArguments(const std::string& application, const std::string& section, const std::string& key) {
    if (IsBlank(application)) {
        throw RegistryError(kErrorAppNameEmpty, "AppName may not be empty");
    }
    if (IsBlank(section)) {
        throw RegistryError(kErrorSectionEmpty, "Section may not be empty");
    }
    if (IsBlank(key)) {
        throw RegistryError(kErrorKeyEmpty, "Key may not be empty");
    }
}

std::string SectionPath(const char* parent, const std::string& application, const std::string& section) {
    return std::string(parent) + "\\" + TrimSpaces(application) + "\\" + TrimSpaces(section);
}

// The REG_SZ value \p name of the key \p path, without its terminating zero; \p defaultValue when the key or the
// value is not there.
std::string ReadString(RegistryRoot root, const std::string& path, const std::string& name,
                       const std::string& defaultValue) {
    RegistryKeyPtr key;
    const RegStatus opened = platform::SystemRegistry().openKey(root, path, platform::kKeyRead, key);
    if (opened == platform::kErrorFileNotFound) {
        return defaultValue;
    }
    if (opened != platform::kErrorSuccess) {
        throw RegistryError(RegistryErrorNumber(static_cast<std::uint32_t>(opened)), kCouldNotOpen);
    }
    // Exactly the length first reported: a value that grew in between does not fit and counts as not readable.
    std::uint32_t type = platform::kRegNone;
    std::string text;
    const RegStatus read = platform::GetStringValue(*key, name, text, &type);
    if (read == platform::kErrorUnsupportedType) {
        throw RegistryError(RegistryErrorNumber(type), kNotAString);
    }
    return read == platform::kErrorSuccess ? text : defaultValue;
}

} // namespace

std::string RegistryFailureCause(const RegistryError& error) {
    if (error.message() != kCouldNotOpen && error.message() != kCouldNotWrite) {
        return {}; // the argument errors, and a value's type: the message says it
    }
    const auto status = static_cast<RegStatus>(static_cast<std::uint32_t>(error.number()) -
                                               static_cast<std::uint32_t>(kErrorRegistryBase));
    switch (status) {
    case platform::kErrorAccessDenied:
        return "permission denied";
    case platform::kErrorRegistryCorrupt:
        return "not a settings database";
    case platform::kErrorBusy:
        return "another program kept the settings busy";
    case platform::kErrorDiskFull:
        return "the disk is full";
    case platform::kErrorRegistryIoFailed:
        return "an input or output error";
    case platform::kErrorFileNotFound:
        return "a folder of the settings is missing";
    default:
        return "system error " + std::to_string(status);
    }
}

void WriteMachineSetting(const std::string& application, const std::string& section, const std::string& key,
                         const std::string& value) {
    if (IsBlank(application) || IsBlank(section) || IsBlank(key)) {
        return;
    }
    RegistryKeyPtr opened;
    if (platform::SystemRegistry().createKey(RegistryRoot::LocalMachine, SectionPath("SOFTWARE", application, section),
                                             platform::kKeyAllAccess, opened) != platform::kErrorSuccess) {
        return;
    }
    (void)platform::SetStringValue(*opened, key, value);
}

std::string ReadMachineSetting(const std::string& application, const std::string& section, const std::string& key,
                               const std::string& defaultValue) {
    CheckArguments(application, section, key);
    std::string name = key;
    if (AsciiLower(TrimSpaces(key)) == "(default)") {
        name.clear(); // the key's unnamed value
    }
    return ReadString(RegistryRoot::LocalMachine, SectionPath("SOFTWARE", application, section), name, defaultValue);
}

void SaveSetting(const std::string& application, const std::string& section, const std::string& key,
                 const std::string& value) {
    CheckArguments(application, section, key);
    RegistryKeyPtr opened;
    const RegStatus created = platform::SystemRegistry().createKey(
        RegistryRoot::CurrentUser, SectionPath("Software", application, section), platform::kKeyAllAccess, opened);
    if (created != platform::kErrorSuccess) {
        throw RegistryError(RegistryErrorNumber(static_cast<std::uint32_t>(created)), kCouldNotOpen);
    }
    const RegStatus written = platform::SetStringValue(*opened, key, value);
    if (written != platform::kErrorSuccess) {
        throw RegistryError(RegistryErrorNumber(static_cast<std::uint32_t>(written)), kCouldNotWrite);
    }
}

std::string GetSetting(const std::string& application, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    CheckArguments(application, section, key);
    return ReadString(RegistryRoot::CurrentUser, SectionPath("Software", application, section), key, defaultValue);
}

bool SaveSettingsTogether(const std::string& application, const std::string& section,
                          const std::vector<std::pair<std::string, std::string>>& values, bool machineWide) {
    for (const auto& [key, value] : values) {
        CheckArguments(application, section, key);
    }
    // Each root's writes in a transaction of its own, either one left uncommitted undoing its writes. The per-user
    // one, staged first, commits only once the machine-wide one has: the machine-wide store is the one that may
    // refuse (a user who is not the administrator).
    const char* failedStep = kCouldNotOpen;
    const auto stage = [&](RegistryRoot root, const char* parent,
                           std::unique_ptr<platform::RegistryTransaction>& transaction) -> RegStatus {
        transaction = platform::SystemRegistry().beginTransaction(root);
        RegistryKeyPtr opened; // closed before its transaction ends
        failedStep = kCouldNotOpen;
        if (const RegStatus created =
                transaction->createKey(SectionPath(parent, application, section), platform::kKeyAllAccess, opened);
            created != platform::kErrorSuccess) {
            return created;
        }
        failedStep = kCouldNotWrite;
        for (const auto& [key, value] : values) {
            if (const RegStatus written = platform::SetStringValue(*opened, key, value);
                written != platform::kErrorSuccess) {
                return written;
            }
        }
        return platform::kErrorSuccess;
    };
    std::unique_ptr<platform::RegistryTransaction> user;
    if (const RegStatus staged = stage(RegistryRoot::CurrentUser, "Software", user);
        staged != platform::kErrorSuccess) {
        throw RegistryError(RegistryErrorNumber(static_cast<std::uint32_t>(staged)), failedStep);
    }
    if (machineWide) {
        std::unique_ptr<platform::RegistryTransaction> machine;
        if (stage(RegistryRoot::LocalMachine, "SOFTWARE", machine) != platform::kErrorSuccess ||
            machine->commit() != platform::kErrorSuccess) {
            return false;
        }
    }
    if (const RegStatus committed = user->commit(); committed != platform::kErrorSuccess) {
        throw RegistryError(RegistryErrorNumber(static_cast<std::uint32_t>(committed)), kCouldNotWrite);
    }
    return true;
}

} // namespace quorvix

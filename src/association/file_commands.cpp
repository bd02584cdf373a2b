#include "association/file_commands.h"

#include "platform/registry.h"
#include "platform/system_folder.h"
#include "shared/text_helpers.h"

#include <memory>
#include <optional>

namespace quorvix::association {
namespace {

// \p path with one kind of separator and ASCII letters in lower case, for comparing names of folders.
std::string FoldedPath(std::string_view path) {
    std::string folded = AsciiLower(path);
    for (char& c : folded) {
        if (c == '\\') {
            c = '/';
        }
    }
    return folded;
}

} // namespace

platform::ClassesScope AssociationScope(const std::string& programPath, const std::vector<std::string>& userFolders) {
    const std::string program = FoldedPath(programPath);
    for (const std::string& folder : userFolders) {
        std::string inside = FoldedPath(folder);
        if (inside.empty()) {
            continue;
        }
        if (inside.back() != '/') {
            inside += '/';
        }
        if (program.size() > inside.size() && program.compare(0, inside.size(), inside) == 0) {
            return platform::ClassesScope::User;
        }
    }
    return platform::ClassesScope::Machine;
}

bool WriteFileAssociation(const ShowMessage& showMessage, const std::string& extension, const std::string& programPath,
                          const std::string& fileType, const std::string& description, const std::string& iconPath) {
    struct Step {
        std::string key;
        std::optional<std::string> value;
    };
    const std::string shell = fileType + "\\shell";
    const Step steps[] = {
        {extension, fileType},
        {fileType, description},
        {fileType + "\\DefaultIcon", iconPath},
        {shell, std::nullopt},
        {shell + "\\open", std::nullopt},
        {shell + "\\open\\command", "\"" + programPath + R"(" "%1")"},
    };

    // Every write goes into one transaction, so a failure leaves the previous association whole; the transaction
    // decides where all of them go before the first.
    const std::unique_ptr<platform::RegistryTransaction> transaction =
        platform::SystemRegistry().beginClassesTransaction(AssociationScope(programPath, platform::UserOwnFolders()));
    bool clean = true;
    for (const Step& step : steps) {
        platform::RegistryKeyPtr key;
        if (transaction->createKey(step.key, platform::kKeyAllAccess, key) != platform::kErrorSuccess) {
            showMessage("Error: Creating Key!");
            clean = false;
            key.reset();
        }
        if (step.value && (!key || platform::SetStringValue(*key, "", *step.value) != platform::kErrorSuccess)) {
            showMessage("Error Setting String Value!");
            return false; // the transaction undoes the earlier steps
        }
    }
    if (transaction->commit() != platform::kErrorSuccess) {
        // Nothing of it was stored.
        showMessage("Error Setting String Value!");
        return false;
    }
    return clean;
}

} // namespace quorvix::association

/*
 * Writes the registry keys of a file association from a fixed table of steps, inside a single
 * transaction that is committed only after the loop has run through.
 */
#include "association/file_commands.h"

#include "platform/registry.h"

#include <memory>
#include <optional>

namespace quorvix::association {

bool WriteFileAssociation(const ShowMessage& showMessage, const std::string& extension, const std::string& programPath,
                          const std::string& fileType, const std::string& description, const std::string& iconPath) {
    struct Step {
        std::string key;
        std::optional<std::string> value;
    };
    const std::string shell = fileType + "\\shell";
    // Parents stand before their children. With ".001" and "001_ext", the first step makes .001
    // name 001_ext, and the last fills 001_ext\shell\open\command. The quotes around %1 keep a
    // path with spaces as one argument.
    const Step steps[] = {
        {extension, fileType},
        {fileType, description},
        {fileType + "\\DefaultIcon", iconPath},
        {shell, std::nullopt},
        {shell + "\\open", std::nullopt},
        {shell + "\\open\\command", "\"" + programPath + R"(" "%1")"},
    };

    // Every write goes into one transaction, so a failure leaves the previous association whole.
    const std::unique_ptr<platform::RegistryTransaction> transaction =
        platform::SystemRegistry().beginTransaction(platform::RegistryRoot::ClassesRoot);
    bool clean = true;
    for (const Step& step : steps) {
        platform::RegistryKeyPtr key;
        // A key that fails but has no value to store lets the loop go on, with the result already
        // false. One that has a value also fails the next test, so the user sees both messages and
        // the call ends.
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

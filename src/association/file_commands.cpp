#include "association/file_commands.h"

#include "app_identity.h"
#include "platform/message_box.h"
#include "platform/registry.h"

#include <optional>

namespace quorvix::association {
namespace {

void showMessage(platform::MessageBoxes& messages, const char* text) {
    platform::MessageRequest request;
    request.title = QString::fromUtf8(identity::kAppTitle.data(), static_cast<qsizetype>(identity::kAppTitle.size()));
    request.text = QString::fromLatin1(text);
    request.buttons = platform::MessageButtons::Ok;
    request.icon = platform::MessageIcon::None;
    (void)messages.show(nullptr, request);
}

} // namespace

bool WriteFileAssociation(platform::MessageBoxes& messages, const std::string& extension,
                          const std::string& programPath, const std::string& fileType, const std::string& description,
                          const std::string& iconPath) {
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
        {shell + "\\open\\command", "\"" + programPath + "\" \"%1\""},
    };

    // Every write goes into one transaction, so a failure leaves the previous association whole.
    const std::unique_ptr<platform::RegistryTransaction> transaction =
        platform::SystemRegistry().beginTransaction(platform::RegistryRoot::ClassesRoot);
    bool clean = true;
    for (const Step& step : steps) {
        platform::RegistryKeyPtr key;
        if (transaction->createKey(step.key, platform::kKeyAllAccess, key) != platform::kErrorSuccess) {
            showMessage(messages, "Error: Creating Key!");
            clean = false;
            key.reset();
        }
        if (step.value && (!key || platform::SetStringValue(*key, "", *step.value) != platform::kErrorSuccess)) {
            showMessage(messages, "Error Setting String Value!");
            return false; // the transaction undoes the earlier steps
        }
    }
    if (transaction->commit() != platform::kErrorSuccess) {
        // Nothing of it was stored.
        showMessage(messages, "Error Setting String Value!");
        return false;
    }
    return clean;
}

} // namespace quorvix::association

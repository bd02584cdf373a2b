#pragma once

// What the Associate command's tests share: files made in temporary folders and the chooser's controls
// (icon_chooser.h), environment variables set for a while, the icon chooser driven once the command shows it, and
// the association read back through the registry layer.

#include "association/association_command.h"
#include "backup_builder.h"
#include "fake_platform.h"
#include "icon_chooser.h"
#include "on_modal.h"
#include "platform/registry.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvix::test::association_test {

using namespace quorvix::test::icon_test;

// Sets environment variables for the life of the object and puts them back afterwards.
class Environment {
public:
    Environment() = default;
    ~Environment() {
        // The latest setting of a variable first, so that the earliest saved value is the one left.
        std::for_each(m_saved.rbegin(), m_saved.rend(), [](const auto& saved) {
            if (saved.second) {
                qputenv(saved.first.c_str(), QByteArray::fromStdString(*saved.second));
            } else {
                qunsetenv(saved.first.c_str());
            }
        });
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void set(const char* name, const std::string& value) {
        save(name);
        qputenv(name, QByteArray::fromStdString(value));
    }
    void unset(const char* name) {
        save(name);
        qunsetenv(name);
    }

private:
    void save(const char* name) {
        const QByteArray value = qgetenv(name);
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional<std::string>(value.toStdString())
                                                                   : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Where the Sage folder search starts: exactly \p sageFolder, and no Wine prefix to fall back on.
inline void useSageFolder(Environment& env, const TempDir& home, const std::string& sageFolder) {
    env.set("HOME", home.path());
    env.unset("WINEPREFIX");
    if (sageFolder.empty()) {
        env.unset("QUORVIX_SAGE_FOLDER");
    } else {
        env.set("QUORVIX_SAGE_FOLDER", sageFolder);
    }
}

// Runs \p act on the icon chooser as soon as the command shows it modally. Whatever \p act leaves open is
// cancelled, so a failed check cannot hang the test.
inline void onChooser(const std::function<void(frmIcon*)>& act) {
    OnModal<frmIcon>(act,
                     [](frmIcon* chooser) { chooser->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click(); });
}

// The default value of \p path under \p root in \p registry, text without its closing NUL; nullopt when there is
// none.
inline std::optional<std::string> defaultValue(quorvix::platform::Registry& registry,
                                               quorvix::platform::RegistryRoot root, const std::string& path) {
    using namespace quorvix::platform;
    RegistryKeyPtr key;
    if (registry.openKey(root, path, kKeyRead, key) != kErrorSuccess) {
        return std::nullopt;
    }
    std::string text;
    if (GetStringValue(*key, "", text) != kErrorSuccess) {
        return std::nullopt;
    }
    return text;
}

inline std::optional<std::string> classesValue(const std::string& path) {
    return defaultValue(quorvix::platform::SystemRegistry(), quorvix::platform::RegistryRoot::ClassesRoot, path);
}

// The command with its scripted seams.
struct Command {
    FakeFileDialog dialog;
    FakeMessageBoxes messages;
    FakeBeeper beeper;
    void run() { quorvix::association::RunAssociationCommand(dialog, messages, beeper); }
};

inline QString expectedConfirmation(const QString& icon) {
    return QStringLiteral("Do you want to associate file type .001 with this program ?\r\n"
                          "\r\n"
                          "Doing this will have the following effects:\r\n"
                          "\r\n"
                          "1. When you double click a Sage Backup file in Windows Explorer this program\r\n"
                          "      will automatically start up and analyse the Backup for you.\r\n"
                          "\r\n"
                          "2. Sage Backup files will be displayed with a Sage icon\r\n"
                          "\r\n"
                          "Prog File: ") +
           quorvix::association::ProgFile() + QStringLiteral("\r\nIcon File: ") + shownName(icon);
}

} // namespace quorvix::test::association_test

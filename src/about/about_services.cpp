#include "about/about_services.h"

#include "app_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace quorvix::about {

AboutServices ProgramAboutServices(platform::MessageBoxes& messageBoxes, platform::Desktop& desktop) {
    AboutServices services;
    services.messageBoxes = &messageBoxes;
    services.desktop = &desktop;
    services.programFolder = QCoreApplication::applicationDirPath();
    services.runningExecutable = QCoreApplication::applicationFilePath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QString exeName =
            QString::fromUtf8(identity::kExeName.data(), static_cast<qsizetype>(identity::kExeName.size()));
        services.updateUserStateFolder = QDir(data).filePath(exeName + QStringLiteral("/update"));
    }
    return services;
}

} // namespace quorvix::about

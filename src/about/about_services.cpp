/*
 * Gathers what the About command works with from the running application. Only the addresses of
 * the message boxes and the desktop are kept, so both must outlive the result, and the application
 * object must exist first, as Qt derives the program's paths from it.
 */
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
    services.update.programFolder = QCoreApplication::applicationDirPath();
    services.update.runningExecutable = QCoreApplication::applicationFilePath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With no writable data location, userStateFolder keeps its initial value.
    if (!data.isEmpty()) {
        const QString exeName =
            QString::fromUtf8(identity::kExeName.data(), static_cast<qsizetype>(identity::kExeName.size()));
        services.update.userStateFolder = QDir(data).filePath(exeName + QStringLiteral("/update"));
    }
    return services;
}

} // namespace quorvix::about

#include "association/association_command.h"

#include "app_identity.h"
#include "association/file_commands.h"
#include "fs/file_system.h"
#include "icon/frm_icon.h"
#include "platform/beeper.h"
#include "platform/desktop_handler.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/sage_folder.h"
#include "shared/path_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace quorvix::association {
namespace {

// Registers backup files for this program once the user has confirmed. True when the association was written
// whole.
bool RegisterBackupFileType(platform::MessageBoxes& messages, const QString& progFile, const QString& iconFile) {
    if (!WriteFileAssociation(MessageBoxShower(messages), ".001", platform::ToFileLayer(progFile), "001_ext",
                              "Sage Backup", platform::ToFileLayer(iconFile))) {
        return false;
    }
    std::string whyNot;
    if (!platform::RegisterWithDesktop(platform::ToFileLayer(progFile), whyNot)) {
        platform::MessageRequest failure;
        failure.title =
            QString::fromUtf8(identity::kAppTitle.data(), static_cast<qsizetype>(identity::kAppTitle.size()));
        failure.text = QStringLiteral("The desktop could not be set to open backup files with this program: ") +
                       QString::fromStdString(whyNot);
        messages.show(nullptr, failure);
        return false;
    }
    return true;
}

} // namespace

// The returned function keeps a reference to the message boxes, so it must not be called after
// they are gone.
ShowMessage MessageBoxShower(platform::MessageBoxes& messages) {
    return [&messages](const std::string& text) {
        platform::MessageRequest request;
        request.title =
            QString::fromUtf8(identity::kAppTitle.data(), static_cast<qsizetype>(identity::kAppTitle.size()));
        request.text = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        request.buttons = platform::MessageButtons::Ok;
        request.icon = platform::MessageIcon::None;
        (void)messages.show(nullptr, request);
    };
}

QString ProgFile() {
    // The running executable's real path, with the system's separators.
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

std::string FindSageProgram(const std::string& sageFolder) {
    std::string p = sageFolder;
    const std::string separator(1, fs::PreferredSeparator());
    // Each pass cuts the path at its last separator, so it gets shorter until none is left.
    // "C:\Sage\Accounts" is first cut to "C:\Sage", then to "C:"; with a separator at its end, the
    // first cut gives "C:\Sage\Accounts" itself.
    for (std::size_t last = LastSeparator(p); last != std::string::npos; last = LastSeparator(p)) {
        p.resize(last);
        for (const char* name : {"sage.exe", "sfw.exe"}) {
            std::string candidate = p + separator + name;
            if (FileExists(candidate)) {
                return candidate;
            }
        }
    }
    return {};
}

QString ConfirmationText(const QString& progFile, const QString& iconFile) {
    const QStringList lines = {
        QStringLiteral("Do you want to associate file type .001 with this program ?"),
        QString(),
        QStringLiteral("Doing this will have the following effects:"),
        QString(),
        QStringLiteral("1. When you double click a Sage Backup file in Windows Explorer this program"),
        QStringLiteral("      will automatically start up and analyse the Backup for you."),
        QString(),
        QStringLiteral("2. Sage Backup files will be displayed with a Sage icon"),
        QString(),
        QStringLiteral("Prog File: ") + progFile,
        QStringLiteral("Icon File: ") + iconFile,
    };
    return lines.join(QLatin1String("\r\n"));
}

void RunAssociationCommand(platform::FileOpenDialog& fileDialog, platform::MessageBoxes& messages,
                           platform::Beeper& beeper, const std::function<bool()>& programEnded) {
    const auto ended = [&programEnded] { return programEnded && programEnded(); };
    const std::string sageFolder = platform::GetSageFolder();
    // The file whose icon the desktop is to show for backup files: the one found, as the chooser leaves it.
    QString iconFile = platform::FromFileLayer(FindSageProgram(sageFolder));
    const QString progFile = ProgFile();

    {
        icon::frmIcon chooser(iconFile, fileDialog);
        chooser.exec();
    }
    if (ended()) {
        return;
    }

    if (iconFile.isEmpty()) {
        beeper.beep();
        return;
    }

    platform::MessageRequest confirmation;
    confirmation.title = QStringLiteral("File Association");
    confirmation.text = ConfirmationText(progFile, iconFile);
    confirmation.buttons = platform::MessageButtons::YesNo;
    confirmation.icon = platform::MessageIcon::Exclamation;
    if (messages.show(nullptr, confirmation) == platform::MessageAnswer::Yes && !ended()) {
        (void)RegisterBackupFileType(messages, progFile, iconFile);
    }
}

} // namespace quorvix::association

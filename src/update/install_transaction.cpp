#include "update/install_transaction.h"

#include "platform/file_system.h"
#include "platform/file_transaction.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

namespace quorvix::update {
namespace {

// The file layer takes UTF-8 on Windows and the bytes as they are elsewhere, which Qt writes as UTF-8 too.
std::string FsPath(const QString& path) {
    return path.toUtf8().toStdString();
}

QByteArray Sha256(const std::string& content) {
    return QCryptographicHash::hash(QByteArrayView(content.data(), static_cast<qsizetype>(content.size())),
                                    QCryptographicHash::Sha256);
}

void SetInstalledAttributes(const QString& path, const UpdateFileItem& item, bool existed) {
    if (!existed) {
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                      (item.executable ? QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                                       : QFileDevice::Permissions()));
    }
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) {
        file.setFileTime(item.NewDate, QFileDevice::FileModificationTime);
        file.close();
    }
}

} // namespace

InstallOutcome InstallStaged(const QList<UpdateFileItem>& files, const QStringList& staged, const InstallPlace& place) {
    InstallOutcome outcome;
    if (files.isEmpty()) {
        outcome.code = kUpdateNothingToDo;
        outcome.failure = QStringLiteral("Nothing has been downloaded to install.");
        return outcome;
    }
    fs::FileTransaction transaction;
    QString failure;
    bool replacedOwn = false;
    for (qsizetype i = 0; i < files.size() && i < staged.size(); ++i) {
        const UpdateFileItem& item = files[i];
        if (!PathAllowed(item, place)) {
            failure = QStringLiteral("Refused to install %1 at %2: outside the program folder.")
                          .arg(item.FileName, QDir::toNativeSeparators(item.LocalPath));
            break;
        }
        if (failure = OlderThanRunning(item, place); !failure.isEmpty()) {
            break;
        }
        // Checked once more: what is installed is the staged copy that was verified, and nothing else.
        std::string content;
        if (!fs::ReadWholeFile(FsPath(staged[i]), content) || Sha256(content) != item.sha256) {
            failure = QStringLiteral("The staged copy of %1 changed after it was verified.").arg(item.FileName);
            break;
        }
        const QString targetPath = QFileInfo(item.LocalPath).absoluteFilePath();
        const bool existed = QFileInfo::exists(targetPath);
        fs::FileTransaction::Failure why;
        if (!transaction.write(FsPath(targetPath), content, &why)) {
            failure = why.step == fs::FileTransaction::Step::ReadPrevious
                          ? QStringLiteral("Could not keep the current %1 for the way back.").arg(item.FileName)
                          : QStringLiteral("Could not write %1: %2")
                                .arg(QDir::toNativeSeparators(targetPath), QString::fromStdString(why.reason));
            break;
        }
        SetInstalledAttributes(targetPath, item, existed);
        replacedOwn = replacedOwn || IsRunningExecutable(item, place);
    }
    if (!failure.isEmpty()) {
        transaction.rollBack();
        outcome.code = kUpdateInstall;
        outcome.failure = failure;
        return outcome;
    }
    transaction.commit();
    outcome.replacedOwn = replacedOwn;
    return outcome;
}

} // namespace quorvix::update

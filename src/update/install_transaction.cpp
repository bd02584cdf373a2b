#include "update/install_transaction.h"

#include "platform/file_transaction.h"
#include "update/manifest_review.h"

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
        if (FileSha256(staged[i]) != item.sha256) {
            failure = QStringLiteral("The staged copy of %1 changed after it was verified.").arg(item.FileName);
            break;
        }
        const QString targetPath = QFileInfo(item.LocalPath).absoluteFilePath();
        fs::FileTransaction::Installed installed;
        installed.executable = item.executable;
        if (item.NewDate.isValid()) {
            installed.modifiedNs = item.NewDate.toMSecsSinceEpoch() * 1000000;
        }
        fs::FileTransaction::Failure why;
        if (!transaction.install(FsPath(targetPath), FsPath(staged[i]), installed, &why)) {
            const QString reason = QString::fromStdString(why.reason);
            switch (why.step) {
            case fs::FileTransaction::Step::ReadPrevious:
                failure = QStringLiteral("Could not keep the current %1 for the way back.").arg(item.FileName);
                break;
            case fs::FileTransaction::Step::Replace:
                failure = QStringLiteral("Could not replace %1: %2").arg(QDir::toNativeSeparators(targetPath), reason);
                break;
            case fs::FileTransaction::Step::CreateFolder:
            case fs::FileTransaction::Step::Write:
                failure = QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(targetPath), reason);
                break;
            }
            break;
        }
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

#include "update/install_transaction.h"

#include "platform/file_names.h"
#include "platform/file_transaction.h"
#include "update/manifest_review.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <string>

namespace quorvix::update {
namespace {

/// Adds \p key to \p set; false when it was there already.
bool Insert(QSet<QString>& set, const QString& key) {
    const qsizetype before = set.size();
    set.insert(key);
    return set.size() != before;
}

} // namespace

InstallOutcome InstallStaged(const QList<UpdateFileItem>& files, const QStringList& staged, const InstallPlace& place) {
    InstallOutcome outcome;
    if (files.isEmpty()) {
        outcome.code = kUpdateNothingToDo;
        outcome.failure = QStringLiteral("Nothing has been downloaded to install.");
        return outcome;
    }
    // Every file checked before any is touched: a place the update may write, not a program made older, the very
    // bytes that were verified, and no file given twice (two names of one file would share what is kept of it for
    // the way back).
    QSet<QString> targets;
    const auto refusal = [&](const UpdateFileItem& item, const QString& stagedPath) -> QString {
        if (!PathAllowed(item, place)) {
            return QStringLiteral("Refused to install %1 at %2: outside the program folder.")
                .arg(item.FileName, QDir::toNativeSeparators(item.LocalPath));
        }
        if (QString older = OlderThanInstalled(item, place); !older.isEmpty()) {
            return older;
        }
        if (FileSha256(stagedPath) != item.sha256) {
            return QStringLiteral("The staged copy of %1 changed after it was verified.").arg(item.FileName);
        }
        const QFileInfo target(item.LocalPath);
        if (!Insert(targets,
                    QDir::cleanPath(target.absolutePath()) + QLatin1Char('/') + FileNameKey(target.fileName()))) {
            return QStringLiteral("Refused to install %1: the release gives that file twice.").arg(item.FileName);
        }
        return {};
    };
    for (qsizetype i = 0; i < files.size() && i < staged.size(); ++i) {
        if (QString failure = refusal(files[i], staged[i]); !failure.isEmpty()) {
            outcome.code = kUpdateInstall;
            outcome.failure = failure;
            return outcome;
        }
    }

    // The service program's folder may not exist yet (one of the program's own, on a system without a system
    // folder): made here, and removed again, if still empty, when the installation fails.
    QStringList madeFolders;
    for (const UpdateFileItem& item : files) {
        const QString folder = QFileInfo(item.LocalPath).absolutePath();
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder)) {
            madeFolders << folder;
        }
    }

    fs::FileTransaction transaction;
    QString failure;
    bool replacedOwn = false;
    for (qsizetype i = 0; i < files.size() && i < staged.size(); ++i) {
        const UpdateFileItem& item = files[i];
        const QString targetPath = QFileInfo(item.LocalPath).absoluteFilePath();
        fs::FileTransaction::Installed installed;
        installed.executable = item.executable;
        if (item.NewDate.isValid()) {
            installed.modifiedNs = item.NewDate.toMSecsSinceEpoch() * 1000000;
        }
        fs::FileTransaction::Failure why;
        if (!transaction.install(platform::ToFileLayer(targetPath), platform::ToFileLayer(staged[i]), installed,
                                 &why)) {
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
        for (const QString& folder : std::as_const(madeFolders)) {
            QDir().rmdir(folder);
        }
        outcome.code = kUpdateInstall;
        outcome.failure = failure;
        return outcome;
    }
    transaction.commit();
    outcome.replacedOwn = replacedOwn;
    return outcome;
}

} // namespace quorvix::update

#include "update/install_transaction.h"

#include "fs/file_transaction.h"
#include "platform/file_names.h"
#include "update/manifest_review.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <optional>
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
    const auto failed = [&outcome](const UpdateProblem& problem) {
        outcome.code = problem.code();
        outcome.failure = problem.message();
        return outcome;
    };
    if (files.isEmpty()) {
        return failed({UpdateFailure::NothingDownloaded, {}});
    }
    // Every file checked before any is touched: a place the update may write, not a program made older, the very
    // bytes that were verified, and no file given twice (two names of one file would share what is kept of it for
    // the way back).
    QSet<QString> targets;
    const auto refusal = [&](const UpdateFileItem& item, const QString& stagedPath) -> std::optional<UpdateProblem> {
        if (std::optional<UpdateProblem> refused = InstallRefusal(item, place)) {
            return refused;
        }
        if (FileSha256(stagedPath) != item.sha256) {
            return UpdateProblem{UpdateFailure::StagedCopyChanged, {item.FileName}};
        }
        const QFileInfo target(item.LocalPath);
        if (!Insert(targets,
                    QDir::cleanPath(target.absolutePath()) + QLatin1Char('/') + FileNameKey(target.fileName()))) {
            return UpdateProblem{UpdateFailure::FileGivenTwice, {item.FileName}};
        }
        return std::nullopt;
    };
    for (qsizetype i = 0; i < files.size() && i < staged.size(); ++i) {
        if (const std::optional<UpdateProblem> refused = refusal(files[i], staged[i])) {
            return failed(*refused);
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
    std::optional<UpdateProblem> failure;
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
            const QStringList details{QDir::toNativeSeparators(targetPath), QString::fromStdString(why.reason)};
            switch (why.step) {
            case fs::FileTransaction::Step::ReadPrevious:
                failure = UpdateProblem{UpdateFailure::PreviousNotKept,
                                        {item.FileName, why.reason.empty() ? QStringLiteral("it could not be read")
                                                                           : QString::fromStdString(why.reason)}};
                break;
            case fs::FileTransaction::Step::Replace:
                failure = UpdateProblem{UpdateFailure::TargetNotReplaced, details};
                break;
            case fs::FileTransaction::Step::CreateFolder:
                failure = UpdateProblem{UpdateFailure::FolderNotCreated, details};
                break;
            case fs::FileTransaction::Step::Write:
                failure = UpdateProblem{UpdateFailure::TargetNotWritten, details};
                break;
            }
            break;
        }
        replacedOwn = replacedOwn || IsRunningExecutable(item, place);
    }
    if (failure) {
        transaction.rollBack();
        for (const QString& folder : std::as_const(madeFolders)) {
            QDir().rmdir(folder);
        }
        return failed(*failure);
    }
    transaction.commit();
    outcome.replacedOwn = replacedOwn;
    return outcome;
}

} // namespace quorvix::update

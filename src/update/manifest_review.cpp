#include "update/manifest_review.h"

#include "platform/file_names.h"
#include "platform/file_system.h"
#include "shared/text_helpers.h"
#include "update/manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace quorvix::update {
namespace {

int CompareVersions(const QString& a, const QString& b) {
    return quorvix::CompareVersions(a.toStdString(), b.toStdString());
}

QString CanonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

ManifestVerdict Refused(qint32 code, const QString& why) {
    ManifestVerdict verdict;
    verdict.code = code;
    verdict.why = why;
    return verdict;
}

} // namespace

QByteArray FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return {};
    }
    return hash.result();
}

QString ExistingPathIgnoringCase(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name))) {
        return dir.filePath(name);
    }
    QString found;
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (SameFileName(entry, name)) {
            if (!found.isEmpty()) {
                return dir.filePath(name); // two files that differ only in case: neither is taken for it
            }
            found = entry;
        }
    }
    return dir.filePath(found.isEmpty() ? name : found);
}

bool IsRunningExecutable(const UpdateFileItem& item, const InstallPlace& place) {
    // Compared by name only: the file to be installed need not exist yet.
    return !place.runningExecutable.isEmpty() && !item.LocalPath.isEmpty() &&
           fs::SameFileName(platform::ToFileLayer(QFileInfo(item.LocalPath).absoluteFilePath()),
                            platform::ToFileLayer(QFileInfo(place.runningExecutable).absoluteFilePath()));
}

QString OlderThanInstalled(const UpdateFileItem& item, const InstallPlace& place) {
    if (!IsProgramFile(item) || CompareVersions(item.NewVersion, place.ownVersion) >= 0) {
        return {};
    }
    if (IsRunningExecutable(item, place)) {
        return QStringLiteral("Refused to install %1 %2: older than the version %3 running.")
            .arg(item.FileName, item.NewVersion, place.ownVersion);
    }
    if (QFileInfo(item.LocalPath).isFile()) {
        return QStringLiteral("Refused to install %1 %2: older than the version %3 installed.")
            .arg(item.FileName, item.NewVersion, place.ownVersion);
    }
    return {}; // new to the system: nothing made older
}

bool PathAllowed(const UpdateFileItem& item, const InstallPlace& place) {
    if (!IsBareFileName(item.FileName) || item.LocalPath.isEmpty()) {
        return false;
    }
    const QFileInfo target(item.LocalPath);
    if (!target.isAbsolute() || !SameFileName(target.fileName(), item.FileName)) {
        return false;
    }
    const QString folder = CanonicalFolder(target.absolutePath());
    if (folder == CanonicalFolder(place.programFolder)) {
        return true;
    }
    return IsServiceProgram(item.FileName) && folder == CanonicalFolder(place.systemFolder);
}

ManifestVerdict ReviewManifest(const QByteArray& envelope, const QUrl& base, const ManifestRules& rules,
                               const QDateTime& nowUtc) {
    const std::optional<QByteArray> json = VerifyEnvelope(envelope, rules.publicKey);
    if (!json) {
        return Refused(
            kUpdateSignature,
            QStringLiteral("The release manifest's signature is missing or not valid; nothing was updated."));
    }
    QString why;
    const std::optional<ReleaseManifest> manifest = ParseManifest(*json, &why);
    if (!manifest) {
        return Refused(kUpdateManifest, why);
    }
    if (manifest->product != rules.product) {
        return Refused(kUpdateManifest,
                       QStringLiteral("The release manifest is for %1, not for this program.").arg(manifest->product));
    }
    if (manifest->expires < nowUtc) {
        return Refused(kUpdateExpired,
                       QStringLiteral("The release manifest expired on %1; the update server is not up to date.")
                           .arg(manifest->expires.toString(Qt::ISODate)));
    }
    if (manifest->sequence < rules.acceptedSequence) {
        return Refused(kUpdateOlderRelease,
                       QStringLiteral("The update server offers release %1, older than release %2 already accepted.")
                           .arg(manifest->sequence)
                           .arg(rules.acceptedSequence));
    }

    const QByteArray digest = QCryptographicHash::hash(*json, QCryptographicHash::Sha256);
    if (manifest->sequence == rules.acceptedSequence && !rules.acceptedManifests.isEmpty() &&
        !rules.acceptedManifests.contains(digest)) {
        return Refused(kUpdateOlderRelease,
                       QStringLiteral("The update server offers release %1 with other content than the release %1 "
                                      "already accepted.")
                           .arg(manifest->sequence));
    }

    const InstallPlace& place = rules.place;
    ManifestVerdict verdict;
    verdict.sequence = manifest->sequence;
    verdict.manifestSha256 = digest;
    for (const ManifestFile& file : manifest->files) {
        UpdateFileItem item;
        item.FileName = file.name;
        item.NewVersion = file.version;
        item.NewSize = static_cast<qint32>(file.size);
        item.NewDate = file.date.toLocalTime();
        item.sha256 = file.sha256;
        item.executable = file.executable;
        item.location = base.resolved(QUrl(file.location));
        if (item.location.scheme() != QLatin1String("http") && item.location.scheme() != QLatin1String("https")) {
            return Refused(
                kUpdateManifest,
                QStringLiteral("The release manifest's address for %1 is not a web address.").arg(file.name));
        }
        item.LocalPath = ExistingPathIgnoringCase(
            IsServiceProgram(item.FileName) ? place.systemFolder : place.programFolder, file.name);
        const QFileInfo local(item.LocalPath);
        if (IsRunningExecutable(item, place)) {
            item.executable = true;
        }
        if (IsProgramFile(item) && (local.isFile() || IsRunningExecutable(item, place))) {
            // No installed program is replaced by an older one: a release that carries one is older than what is
            // installed, whatever its sequence says. The installed programs are the running one's version or
            // newer.
            if (CompareVersions(item.NewVersion, place.ownVersion) < 0) {
                return Refused(kUpdateOlderRelease,
                               QStringLiteral("The update server offers %1 %2, older than the version %3 %4.")
                                   .arg(file.name, item.NewVersion, place.ownVersion,
                                        IsRunningExecutable(item, place) ? QStringLiteral("running")
                                                                         : QStringLiteral("installed")));
            }
            item.CurrentVersion = place.ownVersion;
        }
        if (!local.isFile()) {
            item.NeedsReplacing = true;
        } else if (FileSha256(item.LocalPath) == item.sha256) {
            item.NeedsReplacing = false;
            item.CurrentVersion = item.NewVersion;
        } else {
            // A different copy: replaced unless it is known to be newer than the server's.
            item.NeedsReplacing =
                item.CurrentVersion.isEmpty() || CompareVersions(item.NewVersion, item.CurrentVersion) >= 0;
        }
        item.NeedsReplacing = item.NeedsReplacing || rules.replaceAll;
        verdict.files.append(item);
    }
    return verdict;
}

} // namespace quorvix::update

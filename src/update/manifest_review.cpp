#include "update/manifest_review.h"

#include "fs/file_system.h"
#include "platform/file_names.h"
#include "shared/text_helpers.h"
#include "update/manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace quorvix::update {
namespace {

// The call is qualified because this function hides the one it forwards to. A negative result
// means a is older than b, zero or more that it is not.
int CompareVersions(const QString& a, const QString& b) {
    return quorvix::CompareVersions(a.toStdString(), b.toStdString());
}

// canonicalFilePath resolves links and gives an empty string for a folder that does not exist. The
// cleaned absolute path then stands in, so two missing folders do not compare equal merely because
// both came out empty.
QString CanonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// Sets only the code and the message; the file list stays empty and the sequence 0. The details
// must follow the order of the placeholders in the failure's text.
ManifestVerdict Refused(UpdateFailure failure, const QStringList& details = {}) {
    ManifestVerdict verdict;
    verdict.code = ErrorCode(failure);
    verdict.why = ErrorMessage(failure, details);
    return verdict;
}

} // namespace

// A failure gives an empty array, which equals no real digest, so ReviewManifest treats an
// unreadable installed file as a different copy. An empty file still has a full 32-byte digest.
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

// An exact match wins before the folder is listed, even if another entry differs from it only in
// case. Hidden and system entries are listed too, since such a file would otherwise count as
// missing.
QString ExistingPathIgnoringCase(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name))) {
        return dir.filePath(name);
    }
    QString found;
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (SameFileName(entry, name)) {
            // With "tool.exe" and "TOOL.exe" present and "Tool.exe" asked for, the second match
            // ends the search and the path for "Tool.exe" itself is returned.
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

// With ownVersion 2.5, a program file at 2.4 gives Running for the running executable, Installed
// where a file exists at LocalPath, and Nothing where none does. The running executable is tested
// first, so it is reported even if its file is gone from the disk.
MadeOlder OlderThanInstalled(const UpdateFileItem& item, const InstallPlace& place) {
    if (!IsProgramFile(item) || CompareVersions(item.NewVersion, place.ownVersion) >= 0) {
        return MadeOlder::Nothing;
    }
    if (IsRunningExecutable(item, place)) {
        return MadeOlder::Running;
    }
    // The installed programs are the running one's version or newer.
    return QFileInfo(item.LocalPath).isFile() ? MadeOlder::Installed : MadeOlder::Nothing;
}

bool PathAllowed(const UpdateFileItem& item, const InstallPlace& place) {
    if (!IsBareFileName(item.FileName) || item.LocalPath.isEmpty()) {
        return false;
    }
    // The last part of LocalPath must agree with FileName, otherwise a harmless name could be
    // paired with the path of another file.
    const QFileInfo target(item.LocalPath);
    if (!target.isAbsolute() || !SameFileName(target.fileName(), item.FileName)) {
        return false;
    }
    const QString folder = CanonicalFolder(target.absolutePath());
    // The folders must be equal, so a subfolder of the program folder is refused as well. Both
    // sides are made canonical, which lets a link to the folder match the folder itself.
    if (folder == CanonicalFolder(place.programFolder)) {
        return true;
    }
    return IsServiceProgram(item.FileName) && folder == CanonicalFolder(place.systemFolder);
}

// The place is judged before the version, so an item wrong in both respects is reported as outside
// the program folder.
std::optional<UpdateProblem> InstallRefusal(const UpdateFileItem& item, const InstallPlace& place) {
    if (!PathAllowed(item, place)) {
        return UpdateProblem{UpdateFailure::OutsideProgramFolder,
                             {item.FileName, QDir::toNativeSeparators(item.LocalPath)}};
    }
    switch (OlderThanInstalled(item, place)) {
    case MadeOlder::Running:
        return UpdateProblem{UpdateFailure::OlderThanRunning, {item.FileName, item.NewVersion, place.ownVersion}};
    case MadeOlder::Installed:
        return UpdateProblem{UpdateFailure::OlderThanInstalled, {item.FileName, item.NewVersion, place.ownVersion}};
    case MadeOlder::Nothing:
        break;
    }
    return std::nullopt;
}

ManifestVerdict ReviewManifest(const QByteArray& envelope, const QUrl& base, const ManifestRules& rules,
                               const QDateTime& nowUtc) {
    const std::optional<QByteArray> json = VerifyEnvelope(envelope, rules.publicKey);
    if (!json) {
        return Refused(UpdateFailure::SignatureInvalid);
    }
    QString why;
    // Parses the bytes VerifyEnvelope returned, not the envelope, so what is read is exactly what
    // was signed.
    const std::optional<ReleaseManifest> manifest = ParseManifest(*json, &why);
    if (!manifest) {
        ManifestVerdict verdict;
        verdict.code = kUpdateManifest; // the code of every failure ParseManifest reports
        verdict.why = why;
        return verdict;
    }
    if (manifest->product != rules.product) {
        return Refused(UpdateFailure::ManifestOtherProduct, {manifest->product});
    }
    // A manifest that expires exactly at nowUtc still passes.
    if (manifest->expires < nowUtc) {
        return Refused(UpdateFailure::ManifestExpired, {manifest->expires.toString(Qt::ISODate)});
    }
    if (manifest->sequence < rules.acceptedSequence) {
        return Refused(UpdateFailure::OlderSequence,
                       {QString::number(manifest->sequence), QString::number(rules.acceptedSequence)});
    }

    // The digest covers the manifest's bytes without the signature. With 41 accepted, sequence 40
    // is already refused, 42 passes, and 41 passes only if its digest is recorded or no digest is.
    // The same content written with other spacing counts as another manifest.
    const QByteArray digest = QCryptographicHash::hash(*json, QCryptographicHash::Sha256);
    if (manifest->sequence == rules.acceptedSequence && !rules.acceptedManifests.isEmpty() &&
        !rules.acceptedManifests.contains(digest)) {
        return Refused(UpdateFailure::OtherContentSameSequence, {QString::number(manifest->sequence)});
    }

    const InstallPlace& place = rules.place;
    ManifestVerdict verdict;
    verdict.sequence = manifest->sequence;
    verdict.manifestSha256 = digest;
    for (const ManifestFile& file : manifest->files) {
        UpdateFileItem item;
        item.FileName = file.name;
        item.NewVersion = file.version;
        // The cast loses nothing, because ParseManifest refuses sizes above 2147483647.
        item.NewSize = static_cast<qint32>(file.size);
        item.NewDate = file.date.toLocalTime();
        item.sha256 = file.sha256;
        item.executable = file.executable;
        // The scheme is checked after resolving, since a relative location takes its scheme from
        // base. One unsuitable address refuses the whole manifest, not just its file.
        item.location = base.resolved(QUrl(file.location));
        if (item.location.scheme() != QLatin1String("http") && item.location.scheme() != QLatin1String("https")) {
            return Refused(UpdateFailure::ManifestNotWebAddress, {file.name});
        }
        item.LocalPath = ExistingPathIgnoringCase(
            IsServiceProgram(item.FileName) ? place.systemFolder : place.programFolder, file.name);
        const QFileInfo local(item.LocalPath);
        if (IsRunningExecutable(item, place)) {
            item.executable = true;
        }
        if (IsProgramFile(item) && (local.isFile() || IsRunningExecutable(item, place))) {
            // No installed program is replaced by an older one: a release that carries one is older than what is
            // installed, whatever its sequence says.
            if (const MadeOlder older = OlderThanInstalled(item, place); older != MadeOlder::Nothing) {
                return Refused(UpdateFailure::OfferedOlderProgram,
                               {file.name, item.NewVersion, place.ownVersion,
                                older == MadeOlder::Running ? QStringLiteral("running") : QStringLiteral("installed")});
            }
            // The running program's version stands for every installed program; the file's own
            // version is not read.
            item.CurrentVersion = place.ownVersion;
        }
        if (!local.isFile()) {
            item.NeedsReplacing = true;
        } else if (FileSha256(item.LocalPath) == item.sha256) {
            item.NeedsReplacing = false;
            // Equal digests prove that the installed copy is the offered one, so its version
            // replaces the assumed one.
            item.CurrentVersion = item.NewVersion;
        } else {
            // A different copy: replaced unless it is known to be newer than the server's.
            item.NeedsReplacing =
                item.CurrentVersion.isEmpty() || CompareVersions(item.NewVersion, item.CurrentVersion) >= 0;
        }
        // replaceAll can only add the mark, and it comes after the refusals above, so it does not
        // let an older program through.
        item.NeedsReplacing = item.NeedsReplacing || rules.replaceAll;
        verdict.files.append(item);
    }
    return verdict;
}

} // namespace quorvix::update
